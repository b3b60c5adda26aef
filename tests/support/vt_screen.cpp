/*
 * Plays the terminal's side of a byte stream: it decodes UTF-8, control bytes and escape sequences
 * into a grid of coloured glyphs that a test can read back. feed() runs a state machine byte by
 * byte and passes finished pieces to glyph(), control() or sequence(), which change the cursor,
 * the scrolling region, the colours and the modes they share. Input outside the small set
 * understood goes to reject() instead of being skipped silently. difference() then compares the
 * result with the cell grid that the program meant to show. Rows and columns count from 1
 * throughout.
 */
#include "support/vt_screen.h"

#include <algorithm>
#include <cstdio>

#include "support/printable.h"
#include "terminal/code_page_437.h"

namespace slotput::test_support {

namespace {

// Terminal colour numbers against the PC's: the same exchange both ways.
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Has forms for code points up to U+FFFF. U+2588, for example, becomes E2 96 88.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The numbers of a parameter string; an empty one counts as 0.
std::vector<int> numbers(const std::string& parameters) {
  // Starting with one 0 means that the result is never empty: "" gives {0}, ";5" gives {0, 5} and
  // "5;10" gives {5, 10}. The caller has to let only digits and semicolons through, as each other
  // character is taken for a digit.
  std::vector<int> values{0};
  for (char c : parameters) {
    if (c == ';')
      values.push_back(0);
    else
      values.back() = values.back() * 10 + (c - '0');
  }
  return values;
}

}  // namespace

// The scrolling region's bottom starts at the last row, so a line feed there scrolls until a
// sequence sets another region.
VtScreen::VtScreen(int rows, int columns, bool erases_with_colour)
    : rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows * columns)),
      region_bottom_(rows),
      erases_with_colour_(erases_with_colour) {}

// Cells lie row after row: on 80 columns, row 2 column 1 is index 80. Nothing is checked here, so
// callers keep row and column within the screen.
const VtScreen::Glyph& VtScreen::at(int row, int column) const {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

VtScreen::Glyph& VtScreen::cell(int row, int column) {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

// Blanks are trimmed while the row is still code points, before the encoding makes some glyphs
// several bytes long.
std::string VtScreen::row_text(int row) const {
  std::u32string glyphs;
  for (int column = 1; column <= columns_; ++column) glyphs += at(row, column).code_point;
  while (!glyphs.empty() && glyphs.back() == U' ') glyphs.pop_back();
  std::string text;
  for (char32_t code_point : glyphs) append_utf8(text, code_point);
  return text;
}

// Keeps the top left part that both sizes share and gives the other cells a default Glyph. The
// copy has to come before rows_ and columns_ change, because at() computes its index from the old
// width.
void VtScreen::resize(int rows, int columns) {
  std::vector<Glyph> cells(static_cast<std::size_t>(rows * columns));
  for (int row = 1; row <= std::min(rows, rows_); ++row)
    for (int column = 1; column <= std::min(columns, columns_); ++column)
      cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))] = at(row, column);
  cells_ = std::move(cells);
  rows_ = rows;
  columns_ = columns;
  // A region set for the old height could reach past the new last row, so it goes back to the
  // whole screen.
  region_top_ = 1;
  region_bottom_ = rows;
  row_ = std::min(row_, rows);
  column_ = std::min(column_, columns);
  wrap_pending_ = false;
}

// Gives a PC attribute byte, or kDefaultColours as long as either colour is unset (-1). Bright
// foreground 1 on background 4 gives 4 | 8 | 1 << 4 = 1Ch. The background has no bright form, so
// bit 7 stays clear.
int VtScreen::attribute() const {
  if (foreground_ < 0 || background_ < 0) return kDefaultColours;
  return kPcColour[foreground_] | (bright_ || bold_ ? 0x08 : 0) | kPcColour[background_] << 4;
}

// The state, the collected parameters and a half-read character are members, so a sequence or a
// character may be split between two calls.
void VtScreen::feed(std::string_view bytes) {
  for (unsigned char byte : bytes) {
    switch (state_) {
      case State::ground:
        if (pending_continuations_ > 0) {
          pending_bytes_ += static_cast<char>(byte);
          if ((byte & 0xC0) != 0x80) {
            reject("bad UTF-8 " + printable(pending_bytes_));
            pending_continuations_ = 0;
            break;
          }
          // Each continuation byte adds six bits: E2 94 80 goes 2h, 94h, 2500h, and the glyph is
          // drawn when the count reaches 0.
          pending_code_point_ = pending_code_point_ << 6 | (byte & 0x3F);
          if (--pending_continuations_ == 0) glyph(pending_code_point_);
        } else if (byte == 0x1B) {
          state_ = State::escape;
        } else if (byte < 0x20 || byte == 0x7F) {
          control(byte);
        } else if (byte < 0x80) {
          glyph(byte);
        } else {
          pending_bytes_ = std::string(1, static_cast<char>(byte));
          // The lead byte's high bits tell how many continuation bytes follow, and its low bits
          // begin the code point.
          if ((byte & 0xE0) == 0xC0) {
            pending_code_point_ = byte & 0x1F;
            pending_continuations_ = 1;
          } else if ((byte & 0xF0) == 0xE0) {
            pending_code_point_ = byte & 0x0F;
            pending_continuations_ = 2;
          } else if ((byte & 0xF8) == 0xF0) {
            pending_code_point_ = byte & 0x07;
            pending_continuations_ = 3;
          } else {
            reject("bad UTF-8 " + printable(pending_bytes_));
          }
        }
        break;
      case State::escape:
        if (byte == '[') {
          state_ = State::control_sequence;
          parameters_.clear();
          intermediates_.clear();
        } else if (byte == 'P') {
          state_ = State::device_control;
          parameters_.clear();
        } else if (byte == 'M') {
          reverse_index();
          state_ = State::ground;
        } else if (byte == '=' || byte == '>') {
          application_keypad_ = byte == '=';
          state_ = State::ground;
        } else {
          reject("ESC " + printable(std::string(1, static_cast<char>(byte))));
          state_ = State::ground;
        }
        break;
      case State::control_sequence:
        // Parameter bytes are taken only ahead of the intermediates; one that comes after them
        // falls through to the broken sequence below.
        if (byte >= 0x30 && byte <= 0x3F && intermediates_.empty()) {
          parameters_ += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte <= 0x2F) {
          intermediates_ += static_cast<char>(byte);
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::ground;
          sequence(parameters_, intermediates_, static_cast<char>(byte));
        } else {
          reject("broken sequence ESC[" + printable(parameters_ + intermediates_) +
                 printable(std::string(1, static_cast<char>(byte))));
          state_ = State::ground;
        }
        break;
      case State::device_control:
        // Up to ST; the only request understood is the cursor style's.
        parameters_ += static_cast<char>(byte);
        // The two bytes of ST are collected like the rest and cut off again once both are there,
        // so an ESC inside the string does not end it by itself.
        if (parameters_.ends_with("\x1b\\")) {
          parameters_.resize(parameters_.size() - 2);
          if (parameters_ == "$q q")
            ++style_queries_;
          else
            reject("DCS " + printable(parameters_));
          state_ = State::ground;
        }
        break;
    }
  }
}

void VtScreen::control(unsigned char byte) {
  switch (byte) {
    case 0x07:
      ++bells_;
      break;
    case 0x0D:
      column_ = 1;
      wrap_pending_ = false;
      break;
    case 0x0A:
      // A line feed alone keeps the column; only a carriage return goes back to column 1.
      line_feed();
      break;
    case 0x08:
      if (column_ > 1) --column_;
      wrap_pending_ = false;
      break;
    default:
      reject("control " + printable(std::string(1, static_cast<char>(byte))));
  }
}

// Wrapping is put off: a glyph in the last column leaves the cursor there, and only the next glyph
// moves to a new row. Without this, filling the bottom right cell would scroll the screen at once.
// With autowrap off, further glyphs overwrite the last column.
void VtScreen::glyph(char32_t code_point) {
  if (wrap_pending_) {
    column_ = 1;
    line_feed();
  }
  cell(row_, column_) = Glyph{code_point, attribute()};
  if (column_ < columns_)
    ++column_;
  else
    wrap_pending_ = autowrap_;
}

// Only the region's bottom row scrolls. A cursor below the region moves down to the last row and
// then stays there.
void VtScreen::line_feed() {
  wrap_pending_ = false;
  if (row_ == region_bottom_)
    scroll_region_up();
  else if (row_ < rows_)
    ++row_;
}

// ESC M: up a row, or at the region's top row the region scrolls down.
void VtScreen::reverse_index() {
  wrap_pending_ = false;
  if (row_ == region_top_)
    scroll_region_down();
  else if (row_ > 1)
    --row_;
}

void VtScreen::scroll_region_up() {
  // Goes from the top down, so that each row is read before it is overwritten.
  for (int row = region_top_; row < region_bottom_; ++row)
    for (int column = 1; column <= columns_; ++column) cell(row, column) = at(row + 1, column);
  for (int column = 1; column <= columns_; ++column) cell(region_bottom_, column) = blank();
}

void VtScreen::scroll_region_down() {
  // Goes from the bottom up; the other way, the top row would be copied into every row of the
  // region.
  for (int row = region_bottom_; row > region_top_; --row)
    for (int column = 1; column <= columns_; ++column) cell(row, column) = at(row - 1, column);
  for (int column = 1; column <= columns_; ++column) cell(region_top_, column) = blank();
}

void VtScreen::sequence(const std::string& parameters, const std::string& intermediates,
                        char final) {
  const std::string whole = "ESC[" + printable(parameters + intermediates + final);
  const bool is_private = !parameters.empty() && parameters[0] == '?';
  const std::string digits = is_private ? parameters.substr(1) : parameters;
  // Lets numbers() rely on digits and semicolons only, and turns away private marks other than one
  // leading '?'.
  if (digits.find_first_not_of("0123456789;") != std::string::npos) return reject(whole);
  const std::vector<int> values = numbers(digits);

  if (intermediates == " " && final == 'q' && !is_private && values.size() == 1) {
    cursor_style_ = values[0];
    return;
  }
  if (intermediates == "$" && final == 'p' && is_private && values.size() == 1 &&
      values[0] == 1036) {
    ++meta_mode_queries_;
    return;
  }
  if (!intermediates.empty()) return reject(whole);
  // numbers() turns an empty string into {0}, so ESC[c and ESC[0c both count as the query.
  if (final == 'c' && !is_private && (values.empty() || values == std::vector<int>{0})) {
    ++attribute_queries_;
    return;
  }

  if (is_private) {
    if (final == 'c' && values.size() == 1) {
      linux_cursor_ = values[0];
      return;
    }
    if ((final == 'h' || final == 'l') && values.size() == 1) {
      const bool on = final == 'h';
      switch (values[0]) {
        case 7:
          autowrap_ = on;
          wrap_pending_ = false;
          return;
        case 25:
          cursor_visible_ = on;
          return;
        case 1036:
          alt_sends_escape_ = on;
          return;
        case 1:
          application_cursor_keys_ = on;
          return;
      }
    }
    return reject(whole);
  }

  wrap_pending_ = false;
  switch (final) {
    case 'H': {
      // A missing or zero coordinate means 1, so ESC[;5H goes to row 1, column 5; one past the
      // edge stops at the edge.
      const int row = values.size() > 0 && values[0] > 0 ? values[0] : 1;
      const int column = values.size() > 1 && values[1] > 0 ? values[1] : 1;
      if (values.size() > 2) return reject(whole);
      row_ = std::min(row, rows_);
      column_ = std::min(column, columns_);
      return;
    }
    case 'C':
    case 'D': {
      if (values.size() > 1) return reject(whole);
      const int steps = values.empty() || values[0] == 0 ? 1 : values[0];
      column_ = final == 'C' ? std::min(column_ + steps, columns_) : std::max(column_ - steps, 1);
      return;
    }
    case 'K': {
      if (values.size() != 1 || values[0] > 2) return reject(whole);
      // 0 erases from the cursor to the row's end, 1 from its start to the cursor, 2 the whole
      // row. The cursor's own cell is erased in all three.
      const int from = values[0] == 0 ? column_ : 1;
      const int to = values[0] == 1 ? column_ : columns_;
      for (int column = from; column <= to; ++column) cell(row_, column) = blank();
      return;
    }
    case 'J': {
      if (values.size() != 1 || values[0] > 2) return reject(whole);
      for (int row = 1; row <= rows_; ++row)
        for (int column = 1; column <= columns_; ++column) {
          // Both tests include the cursor's cell, so modes 0 and 1 each blank it.
          const bool after = row > row_ || (row == row_ && column >= column_);
          const bool before = row < row_ || (row == row_ && column <= column_);
          if (values[0] == 2 || (values[0] == 0 && after) || (values[0] == 1 && before))
            cell(row, column) = blank();
        }
      return;
    }
    case 'S':
    case 'T': {
      // Scrolls the region up (SU) or down (SD), wherever the cursor is.
      if (values.size() > 1) return reject(whole);
      const int lines = values[0] == 0 ? 1 : values[0];
      // After as many steps as the region has rows, nothing of it is left to move, so a huge count
      // is capped there.
      for (int i = 0; i < std::min(lines, region_bottom_ - region_top_ + 1); ++i) {
        if (final == 'S')
          scroll_region_up();
        else
          scroll_region_down();
      }
      return;
    }
    case 'm':
      return select_graphic_rendition(values);
    case 'r': {
      if (values.size() > 2) return reject(whole);
      // ESC[r arrives as {0} and so sets the region to the whole screen. A region needs at least
      // two rows; otherwise the request changes nothing, and the cursor does not go home.
      const int top = values[0] > 0 ? values[0] : 1;
      const int bottom = std::min(values.size() > 1 && values[1] > 0 ? values[1] : rows_, rows_);
      if (top < bottom) {
        region_top_ = top;
        region_bottom_ = bottom;
        row_ = 1;
        column_ = 1;
      }
      return;
    }
  }
  reject(whole);
}

// bold_ and bright_ are kept apart because different codes end them: 22 clears bold but leaves a
// colour from 90 to 97 bright, while 30 to 37 and 39 clear bright but leave bold. attribute()
// lights the foreground for either. An unknown value is rejected by itself, and the others in the
// list still apply.
void VtScreen::select_graphic_rendition(const std::vector<int>& values) {
  for (int value : values) {
    if (value == 0) {
      foreground_ = background_ = -1;
      bright_ = bold_ = false;
    } else if (value == 1) {
      bold_ = true;
    } else if (value == 22) {
      bold_ = false;
    } else if (value >= 30 && value <= 37) {
      foreground_ = value - 30;
      bright_ = false;
    } else if (value == 39) {
      foreground_ = -1;
      bright_ = false;
    } else if (value >= 40 && value <= 47) {
      background_ = value - 40;
    } else if (value == 49) {
      background_ = -1;
    } else if (value >= 90 && value <= 97) {
      foreground_ = value - 90;
      bright_ = true;
    } else {
      reject("SGR " + std::to_string(value));
    }
  }
}

// Returns the first mismatch in reading order, or an empty string when the area agrees. An area
// larger than either side gives a message too, since at() on the screen checks no bounds.
std::string difference(const VtScreen& screen, const platform::CellGrid& grid, int rows,
                       int columns) {
  if (rows > screen.rows() || columns > screen.columns() || rows > grid.rows() ||
      columns > grid.columns())
    return "compared area larger than the screen or the grid";
  for (int row = 1; row <= rows; ++row)
    for (int column = 1; column <= columns; ++column) {
      const platform::Cell wanted = grid.at(row, column);
      const char32_t code_point = terminal::cp437_to_unicode(wanted.byte);
      // attribute() never sets bit 7, so the wanted cell's is masked off: F1h is compared as 71h.
      const int attribute = wanted.attribute & 0x7F;
      const VtScreen::Glyph shown = screen.at(row, column);
      if (shown.code_point == code_point && shown.attribute == attribute) continue;
      char text[160];
      std::snprintf(text, sizeof text,
                    "row %d column %d shows U+%04X in %d, wanted U+%04X in %d (byte %02Xh)", row,
                    column, static_cast<unsigned>(shown.code_point), shown.attribute,
                    static_cast<unsigned>(code_point), attribute, wanted.byte);
      return text;
    }
  return {};
}

}  // namespace slotput::test_support
