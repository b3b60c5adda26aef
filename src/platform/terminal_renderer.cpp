#include "platform/terminal_renderer.h"

#include <algorithm>

#include "platform/code_page_437.h"

namespace slotput::platform {

namespace {

// Blink (bit 7) is not shown; every other bit of an attribute is.
int shown_attribute(std::uint8_t attribute) {
  return attribute & 0x7F;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    // Every glyph of the code page lies below U+10000.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Two cells that the terminal draws alike (00h and 20h are both blank).
bool looks_same(Cell a, Cell b) {
  return cp437_to_unicode(a.byte) == cp437_to_unicode(b.byte) &&
         shown_attribute(a.attribute) == shown_attribute(b.attribute);
}

// A cell that erasing with the normal colours leaves.
bool is_erased_blank(Cell cell) {
  return cp437_to_unicode(cell.byte) == U' ' &&
         shown_attribute(cell.attribute) == kLightGreyOnBlack;
}

// The PC's colour numbers (blue 1, red 4) against the terminal's (red 1, blue 4).
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Sets every colour, so that nothing of an earlier setting lingers: 07h is
// "ESC[0;37;40m".
std::string select_graphic_rendition(int attribute) {
  const int foreground = kTerminalColour[attribute & 7];
  const int background = kTerminalColour[(attribute >> 4) & 7];
  const bool bright = (attribute & 0x08) != 0;
  return "\x1b[0;" + std::to_string((bright ? 90 : 30) + foreground) + ";" +
         std::to_string(40 + background) + "m";
}

std::string cursor_position(int row, int column) {
  if (column == 1) return row == 1 ? "\x1b[H" : "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

TerminalRenderer::TerminalRenderer(int rows, int columns, bool linux_console)
    : rows_(rows),
      columns_(columns),
      linux_console_(linux_console),
      shown_rows_(rows),
      shown_columns_(columns),
      text_bottom_(rows - 1),
      region_set_(rows - 1 >= 2),
      picture_(rows, columns) {}

std::string TerminalRenderer::setup() {
  std::string out = select_graphic_rendition(kLightGreyOnBlack);
  pen_.attribute = kLightGreyOnBlack;
  out += region_set_ ? "\x1b[1;" + std::to_string(text_bottom_) + "r" : "\x1b[r";
  // Setting the scroll region homes the cursor.
  pen_.row = 1;
  pen_.column = 1;
  out += "\x1b[?7l\x1b[?1036h";
  return out;
}

std::string TerminalRenderer::start() {
  std::string out = setup();
  out += "\x1b[?25l";
  visibility_ = Visibility::hidden;
  picture_known_ = false;
  return out;
}

void TerminalRenderer::forget(ScreenSize visible) {
  shown_rows_ = std::min(rows_, visible.rows > 0 ? visible.rows : rows_);
  shown_columns_ = std::min(columns_, visible.columns > 0 ? visible.columns : columns_);
  text_bottom_ = std::min(rows_ - 1, shown_rows_);
  region_set_ = text_bottom_ >= 2;
  picture_known_ = false;
  resized_ = true;
  pen_ = Pen{};
  visibility_ = Visibility::unknown;
  style_.reset();
}

std::string TerminalRenderer::render(const Frame& frame) {
  std::string out(static_cast<std::size_t>(std::clamp(frame.bells, 0, kMostBells)), '\a');
  auto normal_colours = [&] {
    if (pen_.attribute == kLightGreyOnBlack) return;
    out += select_graphic_rendition(kLightGreyOnBlack);
    pen_.attribute = kLightGreyOnBlack;
  };

  if (!picture_known_) {
    if (resized_) out += setup();
    normal_colours();
    out += "\x1b[2J\x1b[H";
    pen_.row = 1;
    pen_.column = 1;
    picture_.blank();
    picture_known_ = true;
    resized_ = false;
  } else if (region_set_ && frame.text_area_scrolls > 0) {
    // A line feed at the region's last row scrolls the shown text area as the
    // screen did; after text_bottom_ of them it is blank.
    const int feeds = std::min(frame.text_area_scrolls, text_bottom_);
    if (pen_.row != text_bottom_) {
      out += cursor_position(text_bottom_, 1);
      pen_.row = text_bottom_;
      pen_.column = 1;
    }
    normal_colours();  // the row that comes in takes the current background
    out.append(static_cast<std::size_t>(feeds), '\n');
    for (int i = 0; i < feeds; ++i) picture_.scroll_up(1, text_bottom_);
  }

  for (int row = 1; row <= shown_rows_; ++row) {
    std::string plain;
    Pen plain_pen = pen_;
    draw_row(plain, plain_pen, frame.cells, row, false);
    std::string erased;
    Pen erased_pen = pen_;
    draw_row(erased, erased_pen, frame.cells, row, true);
    if (erased.size() < plain.size()) {
      out += erased;
      pen_ = erased_pen;
    } else {
      out += plain;
      pen_ = plain_pen;
    }
    for (int column = 1; column <= shown_columns_; ++column)
      picture_.at(row, column) = frame.cells.at(row, column);
  }

  cursor_row_ = std::clamp(frame.cursor_row, 1, rows_);
  cursor_column_ = std::clamp(frame.cursor_column, 1, columns_);
  if (frame.shape == CursorShape::hidden) {
    if (visibility_ != Visibility::hidden) out += "\x1b[?25l";
    visibility_ = Visibility::hidden;
  } else {
    move(out, pen_, frame.cells, std::min(cursor_row_, shown_rows_),
         std::min(cursor_column_, shown_columns_));
    if (visibility_ != Visibility::shown) out += "\x1b[?25h";
    visibility_ = Visibility::shown;
    if (style_ != frame.shape) {
      const bool block = frame.shape == CursorShape::block;
      if (linux_console_)
        out += block ? "\x1b[?8c" : "\x1b[?2c";
      else
        out += block ? "\x1b[1 q" : "\x1b[3 q";
      style_ = frame.shape;
    }
  }
  return out;
}

// The changed cells of `row`, left to right. With `erase_tail`, a changed cell
// in the run of blanks that ends the row is erased with the rest of the row.
void TerminalRenderer::draw_row(std::string& out, Pen& pen, const CellGrid& wanted, int row,
                                bool erase_tail) const {
  int tail = shown_columns_ + 1;
  if (erase_tail)
    while (tail > 1 && is_erased_blank(wanted.at(row, tail - 1))) --tail;
  for (int column = 1; column <= shown_columns_; ++column) {
    if (looks_same(picture_.at(row, column), wanted.at(row, column))) continue;
    move(out, pen, wanted, row, column);
    if (column >= tail) {
      if (pen.attribute != kLightGreyOnBlack) {
        out += select_graphic_rendition(kLightGreyOnBlack);
        pen.attribute = kLightGreyOnBlack;
      }
      out += "\x1b[K";
      return;
    }
    put(out, pen, wanted.at(row, column));
  }
}

// Puts the terminal's cursor at (row, column) the shortest way: where it is,
// a cursor position, or CR and LF, each followed by the cells up to the column
// written again when they are few and in the current colours.
void TerminalRenderer::move(std::string& out, Pen& pen, const CellGrid& wanted, int row,
                            int column) const {
  if (pen.row == row && pen.column == column) return;
  std::string best = cursor_position(row, column);
  Pen best_pen{row, column, pen.attribute};
  auto consider = [&](const char* lead, int from_column) {
    std::string candidate = lead;
    if (candidate.size() >= best.size()) return;
    Pen candidate_pen{row, from_column, pen.attribute};
    if (!resend(candidate, candidate_pen, wanted, row, column, best.size())) return;
    best = std::move(candidate);
    best_pen = candidate_pen;
  };
  // Along the row: backspaces or a relative move, with nothing written again.
  auto consider_plain = [&](std::string candidate) {
    if (candidate.size() >= best.size()) return;
    best = std::move(candidate);
    best_pen = Pen{row, column, pen.attribute};
  };
  if (pen.row == row && pen.column > column) {
    const int steps = pen.column - column;
    consider_plain(steps <= 3 ? std::string(static_cast<std::size_t>(steps), '\b')
                              : "\x1b[" + std::to_string(steps) + "D");
  }
  if (pen.row == row && pen.column > 0 && pen.column < column) {
    consider_plain("\x1b[" + std::to_string(column - pen.column) + "C");
    consider("", pen.column);
  }
  if (pen.row == row) consider("\r", 1);
  if (pen.row > 0 && pen.row == row - 1 && line_feed_safe(pen.row)) {
    if (pen.column > 0 && pen.column <= column) consider("\n", pen.column);
    consider("\r\n", 1);
  }
  out += best;
  pen = best_pen;
}

// Writes the wanted cells from the pen's column up to `to_column` again; false
// when one needs other colours or `out` would reach `limit` bytes.
bool TerminalRenderer::resend(std::string& out, Pen& pen, const CellGrid& wanted, int row,
                              int to_column, std::size_t limit) const {
  for (int column = pen.column; column < to_column; ++column) {
    const Cell cell = wanted.at(row, column);
    if (pen.attribute != shown_attribute(cell.attribute)) return false;
    append_utf8(out, cp437_to_unicode(cell.byte));
    if (out.size() >= limit) return false;
    pen.column = column + 1;
  }
  return true;
}

void TerminalRenderer::put(std::string& out, Pen& pen, Cell cell) const {
  const int attribute = shown_attribute(cell.attribute);
  if (pen.attribute != attribute) {
    out += select_graphic_rendition(attribute);
    pen.attribute = attribute;
  }
  append_utf8(out, cp437_to_unicode(cell.byte));
  // With autowrap off the cursor stays in the terminal's last column, which may
  // lie beyond the screen's: past the last shown column it is not known.
  pen.column = pen.column > 0 && pen.column < shown_columns_ ? pen.column + 1 : 0;
}

// Whether a line feed at `row` moves the cursor down without scrolling anything.
bool TerminalRenderer::line_feed_safe(int row) const {
  return row < shown_rows_ && !(region_set_ && row == text_bottom_);
}

std::string TerminalRenderer::finish_sequence() const {
  // Resetting the scroll region homes the cursor; it goes back afterwards.
  std::string out = "\x1b[r";
  const int row = std::min(cursor_row_, shown_rows_);
  const int column = std::min(cursor_column_, shown_columns_);
  if (row != 1 || column != 1) out += cursor_position(row, column);
  out += "\x1b[0m\x1b[?7h\x1b[?1036l\x1b[?25h";
  if (linux_console_)
    out += "\x1b[?0c";
  else
    out += "\x1b[" + std::to_string(reported_style_.value_or(0)) + " q";
  return out;
}

std::string TerminalRenderer::finish() {
  std::string out = finish_sequence();
  pen_ = Pen{std::min(cursor_row_, shown_rows_), std::min(cursor_column_, shown_columns_), -1};
  visibility_ = Visibility::shown;
  style_.reset();
  return out;
}

}  // namespace slotput::platform
