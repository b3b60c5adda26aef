/*
 * Turns drawing requests into escape sequences, as return values or appended to the caller's
 * string. Those that depend on the description come out empty where the terminal lacks the
 * feature, so callers can add them unconditionally. The static builders check nothing: a caller
 * asks counted_scroll() before using the builder of that name.
 */
#include "terminal/vocabulary.h"

namespace slotput::terminal {

namespace {

// The PC's colour numbers (blue 1, red 4) against the terminal's (red 1, blue 4).
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

Vocabulary::Vocabulary(const TerminalDescription& description) : description_(description) {}

std::string_view Vocabulary::hide_cursor() const {
  return description_.hides_cursor ? "\x1b[?25l" : "";
}

std::string_view Vocabulary::show_cursor() const {
  return description_.hides_cursor ? "\x1b[?25h" : "";
}

// The underline and the half-height block (the Linux console's lower half).
std::string_view Vocabulary::cursor_shape(CursorShape shape) const {
  // Every shape but block, hidden included, gets the underline; hiding takes hide_cursor().
  const bool block = shape == CursorShape::block;
  switch (description_.cursor_style) {
    case CursorStyleForm::decscusr:
      if (description_.steady_cursor) return block ? "\x1b[2 q" : "\x1b[4 q";
      return block ? "\x1b[1 q" : "\x1b[3 q";
    case CursorStyleForm::linux_console:
      return block ? "\x1b[?4c" : "\x1b[?2c";
    case CursorStyleForm::none:
      break;
  }
  return "";
}

void Vocabulary::scroll_region(std::string& out, int top, int bottom) const {
  if (!description_.scroll_region) return;
  out += "\x1b[";
  if (top > 0) {
    append_decimal(out, top);
    out += ';';
    append_decimal(out, bottom);
  }
  out += 'r';
}

void Vocabulary::counted_scroll(std::string& out, int count, bool down) {
  out += "\x1b[";
  // One is the default, so it is left out; a count of 0 would therefore still scroll one row.
  if (count > 1) append_decimal(out, count);
  out += down ? 'T' : 'S';
}

void Vocabulary::cursor_along(std::string& out, int count, char final_byte) {
  out += "\x1b[";
  // Terminals take 0 as 1, so callers must skip empty moves.
  append_decimal(out, count);
  out += final_byte;
}

void Vocabulary::colours(std::string& out, int attribute) {
  const int foreground = kTerminalColour[attribute & 7];
  // The mask drops bit 7: 1Eh and 9Eh both give "ESC[0;93;44m".
  const int background = kTerminalColour[(attribute >> 4) & 7];
  const bool bright = (attribute & 0x08) != 0;
  out += "\x1b[0;";
  append_decimal(out, (bright ? 90 : 30) + foreground);
  out += ';';
  append_decimal(out, 40 + background);
  out += 'm';
}

}  // namespace slotput::terminal
