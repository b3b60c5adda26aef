// The sequences that one terminal is spoken to with, chosen once from its
// description: the renderer draws with them and the way out puts the terminal
// back with them, so that nothing the terminal lacks is ever sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "terminal/description.h"

namespace slotput::terminal {

using platform::CursorShape;

// Appends the decimal digits of `value` to `out` (a std::string, or anything
// that takes a std::string_view with +=).
template <typename Out>
void append_decimal(Out& out, int value) {
  char digits[12];
  char* const end = digits + sizeof digits;
  char* first = end;
  // Through unsigned, so that the most negative int has its digits too.
  unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  out += std::string_view(first, static_cast<std::size_t>(end - first));
}

class Vocabulary {
 public:
  explicit Vocabulary(const TerminalDescription& description);

  bool erases_with_colour() const { return description_.erases_with_colour; }
  bool scroll_region() const { return description_.scroll_region; }
  bool counted_scroll() const { return description_.counted_scroll; }
  // Whether the terminal has mode 1036 (Alt sends ESC), which the run turns on
  // where the terminal reports it off.
  bool has_meta_mode() const { return description_.reports_meta_mode; }

  // The whole screen erased, and the rest of a row from the cursor.
  static constexpr std::string_view kEraseScreen = "\x1b[2J";
  static constexpr std::string_view kEraseRow = "\x1b[K";
  static constexpr std::string_view kAutowrapOff = "\x1b[?7l";
  static constexpr std::string_view kAutowrapOn = "\x1b[?7h";
  static constexpr std::string_view kNormalColours = "\x1b[0m";
  static constexpr std::string_view kMetaModeOn = "\x1b[?1036h";
  static constexpr std::string_view kMetaModeOff = "\x1b[?1036l";
  static constexpr std::string_view kLineFeed = "\n";
  static constexpr std::string_view kCarriageReturn = "\r";
  static constexpr std::string_view kNewLine = "\r\n";
  static constexpr std::string_view kBackspace = "\b";
  static constexpr std::string_view kBell = "\a";
  static constexpr std::string_view kReverseIndex = "\x1bM";
  static constexpr std::string_view kCursorHome = "\x1b[H";
  // The scroll region back to the whole screen, which homes the cursor.
  static constexpr std::string_view kWholeScreenRegion = "\x1b[r";

  std::string_view hide_cursor() const;
  std::string_view show_cursor() const;
  // The cursor in `shape` (underline or block), blinking unless the terminal
  // takes steady shapes; empty where it has no form.
  std::string_view cursor_shape(CursorShape shape) const;
  std::string_view keypad_on() const { return description_.keypad_on; }
  std::string_view keypad_off() const { return description_.keypad_off; }

  // The scroll region over rows top to bottom; the whole screen when top is 0.
  void scroll_region(std::string& out, int top, int bottom) const;
  // Scrolls the region by `count` rows (SU), or down (SD) when `down`.
  static void counted_scroll(std::string& out, int count, bool down);
  // Moves the cursor `count` columns left (CUB) or right (CUF) along its row.
  static void cursor_left(std::string& out, int count) { cursor_along(out, count, 'D'); }
  static void cursor_right(std::string& out, int count) { cursor_along(out, count, 'C'); }

  // The shortest cursor position: the column left out when it is the first, the
  // row too for the home cell.
  template <typename Out>
  static void cursor_position(Out& out, int row, int column) {
    if (row == 1 && column == 1) {
      out += kCursorHome;
      return;
    }
    out += std::string_view("\x1b[");
    append_decimal(out, row);
    if (column != 1) {
      out += std::string_view(";");
      append_decimal(out, column);
    }
    out += std::string_view("H");
  }

  // Every colour of a PC attribute, so that nothing of an earlier setting
  // lingers: 07h is "ESC[0;37;40m".
  static void colours(std::string& out, int attribute);

  // Puts the user's cursor shape back: the style that the terminal reported,
  // else its default; on the Linux console its normal size.
  template <typename Out>
  void restore_cursor_shape(Out& out, std::optional<int> reported) const {
    switch (description_.cursor_style) {
      case CursorStyleForm::none:
        return;
      case CursorStyleForm::linux_console:
        out += std::string_view("\x1b[?0c");
        return;
      case CursorStyleForm::decscusr:
        out += std::string_view("\x1b[");
        append_decimal(out, reported.value_or(0));
        out += std::string_view(" q");
        return;
    }
  }

 private:
  static void cursor_along(std::string& out, int count, char final_byte);

  TerminalDescription description_;
};

}  // namespace slotput::terminal
