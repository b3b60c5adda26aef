#include "services/console.h"

#include <utility>

#include "services/line_editor.h"

namespace slotput::services {

Console::Console(platform::StandardStreams& streams, platform::Display& display,
                 platform::Keyboard& keyboard)
    : streams_(streams),
      keyboard_(keyboard),
      screen_(display),
      to_screen_(streams.output_is_console()) {}

int Console::current_column() const {
  return to_screen_ ? screen_.cursor_column() : output_column_;
}

void Console::write_char(std::uint8_t c) {
  if (to_screen_) {
    screen_.write_char(c);
    return;
  }
  const char byte = static_cast<char>(c);
  line_end_shown_ = false;
  streams_.write_output(std::string_view(&byte, 1));
  ++output_column_;
}

// Whole texts go on in one call: to the screen character by character with the
// screen's own rules, to standard output at once.
void Console::write_text(std::string_view text) {
  if (to_screen_) {
    screen_.write_text(text);
    return;
  }
  line_end_shown_ = false;
  streams_.write_output(text);
  output_column_ += static_cast<int>(text.size());
}

void Console::end_line() {
  if (to_screen_) {
    screen_.end_line();
    return;
  }
  output_column_ = 1;
  if (std::exchange(line_end_shown_, false)) return;
  streams_.write_output("\r\n");
}

void Console::clear_screen() {
  screen_.clear();
}

void Console::beep() {
  screen_.bell();
}

void Console::flush() {
  streams_.flush_output();
  screen_.refresh();
}

std::string Console::edit_answer_line() {
  // What redirected output holds is written before the keyboard is waited for.
  if (streams_.input_is_console()) streams_.flush_output();
  const std::string text = streams_.input_is_console()
                               ? edit_with_keyboard(screen_, keyboard_)
                               : read_redirected_line(streams_, screen_, to_screen_);
  if (!to_screen_ && streams_.answer_shown_on_output()) {
    // The terminal echoed the line as it was typed, Enter included.
    output_column_ += static_cast<int>(text.size());
    line_end_shown_ = true;
  } else if (!to_screen_) {
    streams_.write_output(text);
    output_column_ += static_cast<int>(text.size());
    // The screen shows only the typed answers then, each on a row of its own.
    if (streams_.input_is_console()) screen_.end_line();
  }
  return text;
}

}  // namespace slotput::services
