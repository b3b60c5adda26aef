#include "services/line_editor.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/stop.h"
#include "services/answer_line.h"
#include "services/error_catalogue.h"

namespace slotput::services {
namespace {

using platform::PcKey;
namespace scan = platform::scan;

constexpr std::size_t kGroupLimit = 16;

// What a key does in the editor.
enum class Action {
  enter_char,
  enter,
  nothing_but_overtype,  // Ctrl-Enter
  backspace,
  del,
  left,
  right,
  word_left,
  word_right,
  home,
  end,
  cut_to_end,
  clear,
  tab,
  toggle_mode,
  toggle_labels,
  brk,
  nothing,  // function keys
  beep,
  ignore,
};

// The control characters 00h to 1Fh as keys: Ctrl-@ to Ctrl-_, four a line.
// clang-format off
constexpr Action kControlKeys[32] = {
    Action::beep,          Action::enter_char, Action::word_left,            Action::brk,
    Action::enter_char,    Action::cut_to_end, Action::word_right,           Action::beep,
    Action::backspace,     Action::tab,        Action::nothing_but_overtype, Action::home,
    Action::beep,          Action::enter,      Action::end,                  Action::enter_char,
    Action::enter_char,    Action::enter_char, Action::toggle_mode,          Action::enter_char,
    Action::toggle_labels, Action::clear,      Action::enter_char,           Action::enter_char,
    Action::enter_char,    Action::enter_char, Action::enter_char,           Action::clear,
    Action::right,         Action::left,       Action::beep,                 Action::beep,
};
// clang-format on

bool in(std::uint8_t code, std::uint8_t first, std::uint8_t last) {
  return code >= first && code <= last;
}

Action extended_action(std::uint8_t code) {
  switch (code) {
    case scan::kCtrlBreak:
      return Action::brk;
    case scan::kLeft:
      return Action::left;
    case scan::kRight:
      return Action::right;
    case scan::kCtrlLeft:
      return Action::word_left;
    case scan::kCtrlRight:
      return Action::word_right;
    case scan::kHome:
      return Action::home;
    case scan::kEnd:
      return Action::end;
    case scan::kCtrlEnd:
      return Action::cut_to_end;
    case scan::kInsert:
      return Action::toggle_mode;
    case scan::kDelete:
      return Action::del;
    case scan::kF11:
    case scan::kF12:
      return Action::nothing;
    case scan::kUp:
    case scan::kDown:
    case scan::kPageUp:
    case scan::kPageDown:
    case scan::kCtrlHome:
    case scan::kCtrlPageUp:
    case scan::kCtrlPageDown:
    case scan::kShiftTab:
    case scan::kCtrlPrintScreen:
    case scan::kCtrl2:
      return Action::beep;
    default:
      break;
  }
  if (in(code, scan::kF1, scan::kF10)) return Action::nothing;
  // Alt with a letter (the letter keys' rows), with a digit, minus or equals;
  // function keys with Shift, Ctrl or Alt.
  if (in(code, 0x10, 0x19) || in(code, 0x1E, 0x26) || in(code, 0x2C, 0x32) ||
      in(code, scan::kAlt1, scan::kAltEquals) || in(code, scan::kShiftF1, 0x71) ||
      in(code, scan::kShiftF11, scan::kAltF12))
    return Action::beep;
  return Action::ignore;
}

Action action_of(PcKey key) {
  if (key.character == 0) return extended_action(key.scan);
  if (key.character < 0x20) return kControlKeys[key.character];
  return Action::enter_char;  // 20h up, 7Fh and the bytes above it included
}

// Keys that switch insert mode off before they act.
bool ends_insert_mode(Action a) {
  switch (a) {
    case Action::enter:
    case Action::nothing_but_overtype:
    case Action::clear:
    case Action::home:
    case Action::end:
    case Action::left:
    case Action::right:
    case Action::word_left:
    case Action::word_right:
    case Action::cut_to_end:
      return true;
    default:
      return false;
  }
}

// The answer line on the screen: from the cell where it began, wrapping at the
// right edge; rows it needs below the text area scroll the text area up.
class AnswerView {
 public:
  explicit AnswerView(Screen& screen)
      : screen_(screen),
        start_row_(screen.cursor_row()),
        start_offset_(screen.cursor_column() - 1) {}

  // Writes the text again from its first change on and blanks the cells it freed. The caller
  // may say that the text before `same_before` is as it was drawn: the line is drawn after
  // every key, and then only what changed is looked at.
  void redraw(const std::string& text, std::size_t same_before = 0) {
    std::size_t first = std::min(same_before, std::min(text.size(), drawn_.size()));
    while (first < text.size() && first < drawn_.size() && text[first] == drawn_[first]) ++first;
    const std::size_t end = std::max(text.size(), drawn_.size());
    if (first == end) return;  // nothing changed
    for (std::size_t i = first; i < end; ++i) {
      const auto [row, column] = cell_of(i);
      screen_.put_at(row, column, i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
    }
    drawn_ = text;
  }

  // The cursor at `index` of the text last drawn. Just past a character in
  // column W, with no character there yet, it stands in column W + 1 of that
  // row, shown in column W: the next row is not needed, nor scrolled in, until
  // a character goes there.
  void show_cursor_at(std::size_t index) {
    const int width = screen_.width();
    const long position = start_offset_ + static_cast<long>(index);
    if (index == drawn_.size() && position > 0 && position % width == 0) {
      screen_.move_cursor(start_row_ + static_cast<int>(position / width) - 1, width + 1);
      return;
    }
    const auto [row, column] = cell_of(index);
    screen_.move_cursor(row, column);
  }

  // The cursor right after the text's last character (column W + 1 after a
  // character in column W), or where the line began when it is empty; on the
  // top row when the text has scrolled that far away.
  void leave_cursor_after(const std::string& text) {
    redraw(text);
    show_cursor_at(text.size());
    if (screen_.cursor_row() < 1) screen_.move_cursor(1, screen_.cursor_column());
  }

 private:
  struct ScreenCell {
    int row;
    int column;
  };

  // Where character `index` goes, scrolling first when its row is below the text area.
  ScreenCell cell_of(std::size_t index) {
    const int width = screen_.width();
    const long position = start_offset_ + static_cast<long>(index);
    int row = start_row_ + static_cast<int>(position / width);
    while (row > screen_.text_bottom()) {
      screen_.scroll_text_area();
      --start_row_;
      --row;
    }
    return {row, static_cast<int>(position % width) + 1};
  }

  Screen& screen_;
  int start_row_;
  int start_offset_;  // 0 to W: W when the line began in column W + 1
  std::string drawn_;
};

class KeyboardEditor {
 public:
  KeyboardEditor(Screen& screen, platform::Keyboard& keyboard)
      : screen_(screen), keyboard_(keyboard), view_(screen) {}

  std::string run() {
    for (;;) {
      view_.show_cursor_at(line_.index());
      screen_.show_cursor(line_.insert_mode() ? platform::CursorShape::block
                                              : platform::CursorShape::underline);
      const PcKey key = next_key();
      const Action action = action_of(key);
      if (ends_insert_mode(action)) line_.overtype();
      if (act(action, key)) break;
      view_.redraw(line_.text(), line_.take_first_change());
    }
    finish();
    return line_.text();
  }

 private:
  // Acts on one key; true when the answer is ended.
  bool act(Action action, PcKey key) {
    switch (action) {
      case Action::enter_char:
        place_gathered(key.character);
        break;
      case Action::enter:
        line_.move_end();
        return true;
      case Action::backspace:
        line_.delete_back();
        break;
      case Action::del:
        line_.delete_at();
        break;
      case Action::left:
        line_.move_left();
        break;
      case Action::right:
        if (!line_.move_right()) place(" ");
        break;
      case Action::word_left:
        line_.word_left();
        break;
      case Action::word_right:
        line_.word_right();
        break;
      case Action::home:
        line_.move_home();
        break;
      case Action::end:
        line_.move_end();
        break;
      case Action::cut_to_end:
        line_.cut_to_end();
        break;
      case Action::clear:
        line_.clear();
        break;
      case Action::tab:
        place(std::string(line_.tab_width(), ' '));
        break;
      case Action::toggle_mode:
        line_.toggle_mode();
        break;
      case Action::toggle_labels:
        screen_.toggle_labels();
        break;
      case Action::brk:
        finish();
        throw Stop{kBreakMarker};
      case Action::beep:
        screen_.bell();
        break;
      case Action::nothing_but_overtype:
      case Action::nothing:
      case Action::ignore:
        break;
    }
    return false;
  }

  // A character, with those whose keys are already waiting, up to 16 in all.
  void place_gathered(std::uint8_t first) {
    char group[kGroupLimit];
    std::size_t size = 0;
    group[size++] = static_cast<char>(first);
    while (size < kGroupLimit) {
      if (!ahead_ && !keyboard_.key_waiting()) {
        // The next key is asked for at once: no need to look again before it.
        none_waiting_ = true;
        break;
      }
      const PcKey key = next_key();
      if (action_of(key) != Action::enter_char) {
        ahead_ = key;
        break;
      }
      group[size++] = static_cast<char>(key.character);
    }
    place(std::string_view(group, size));
  }

  void place(std::string_view group) {
    if (!line_.place(group)) screen_.bell();
  }

  PcKey next_key() {
    if (ahead_) {
      const PcKey key = *ahead_;
      ahead_.reset();
      return key;
    }
    // The line is drawn after every key; the terminal catches up before a wait.
    const bool none_waiting = std::exchange(none_waiting_, false);
    if (none_waiting || !keyboard_.key_waiting()) screen_.refresh();
    try {
      for (;;) {
        if (const std::optional<PcKey> key = keyboard_.read_key()) return *key;
        // The wait was interrupted (a resize): the screen is drawn again first.
        screen_.refresh();
      }
    } catch (const Stop&) {
      finish();
      throw;
    }
  }

  // The cursor goes after the whole text, wherever it stood in it, and is hidden.
  void finish() {
    view_.leave_cursor_after(line_.text());
    screen_.show_cursor(platform::CursorShape::hidden);
  }

  Screen& screen_;
  platform::Keyboard& keyboard_;
  AnswerView view_;
  AnswerLine line_;
  std::optional<PcKey> ahead_;
  // Set when the keyboard was just found to have no key waiting.
  bool none_waiting_ = false;
};

}  // namespace

std::string edit_with_keyboard(Screen& screen, platform::Keyboard& keyboard) {
  KeyboardEditor editor(screen, keyboard);
  return editor.run();
}

std::string read_redirected_line(platform::StandardStreams& streams, Screen& screen, bool echo) {
  AnswerView view(screen);
  std::string line;
  for (;;) {
    if (echo && !streams.input_buffered()) {
      view.redraw(line);
      view.show_cursor_at(line.size());
      screen.refresh();
    }
    const int byte = streams.read_input_byte();
    if (byte < 0 || byte == '\r') {
      if (echo) view.leave_cursor_after(line);
      if (byte < 0) raise_error(error::kInputPastEndOfFile);
      return line;
    }
    if (line.size() >= AnswerLine::kMaxLength) {
      screen.bell();
      continue;
    }
    line.push_back(static_cast<char>(byte));
  }
}

}  // namespace slotput::services
