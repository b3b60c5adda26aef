#include "services/screen.h"

#include <string>

namespace slotput::services {
namespace {

constexpr int kLabelField = 8;

}  // namespace

Screen::Screen(platform::Display& display)
    : display_(display), rows_(display.rows()), width_(display.columns()) {
  display_.set_cursor_shape(platform::CursorShape::hidden);
}

void Screen::write_char(std::uint8_t c) {
  // The wrap waits for the next character: at width 80 the 80th leaves the cursor at column 81,
  // and only the 81st starts a new row, so a full last row does not scroll early.
  if (column_ == width_ + 1) end_line();
  display_.put_cell(row_, column_, {c, platform::kLightGreyOnBlack});
  ++column_;
  place_cursor();
}

void Screen::end_line() {
  // The cursor stays in the text area, so past its last row the text scrolls.
  if (row_ < text_bottom()) {
    ++row_;
  } else {
    scroll_text_area();
  }
  column_ = 1;
  place_cursor();
}

void Screen::clear() {
  for (int row = 1; row <= text_bottom(); ++row)
    for (int column = 1; column <= width_; ++column) display_.put_cell(row, column, {});
  draw_bottom_row();
  row_ = 1;
  column_ = 1;
  place_cursor();
}

void Screen::scroll_text_area() {
  display_.scroll_up(1, text_bottom());
}

void Screen::write_text(std::string_view text) {
  for (const char c : text) write_char(static_cast<std::uint8_t>(c));
}

void Screen::put_at(int row, int column, std::uint8_t c) {
  // Places outside the text area are ignored, which keeps the label row intact.
  if (row < 1 || row > text_bottom() || column < 1 || column > width_) return;
  display_.put_cell(row, column, {c, platform::kLightGreyOnBlack});
}

void Screen::move_cursor(int row, int column) {
  row_ = row;
  column_ = column;
  place_cursor();
}

void Screen::toggle_labels() {
  labels_on_ = !labels_on_;
  draw_bottom_row();
}

// Fields of 8 columns, one per function key from 1 on: its number, the text
// assigned to it (never any here) padded to 7 columns with the number, a blank.
void Screen::draw_bottom_row() {
  const int bottom = rows_;
  // Blanked first, so switching the labels off also erases them.
  for (int column = 1; column <= width_; ++column) display_.put_cell(bottom, column, {});
  if (!labels_on_) return;
  // Width 80 gives ten fields, the last starting at column 73.
  for (int key = 1; key <= width_ / kLabelField; ++key) {
    const std::string number = std::to_string(key);
    int column = (key - 1) * kLabelField + 1;
    for (const char digit : number)
      display_.put_cell(bottom, column++,
                        {static_cast<std::uint8_t>(digit), platform::kLightGreyOnBlack});
  }
}

void Screen::place_cursor() {
  display_.set_cursor(row_, column_ > width_ ? width_ : column_);
}

}  // namespace slotput::services
