// The text screen as the console services use it: R rows by W columns, the text
// area of rows 1 to R - 1 that all writing and scrolling stays in, the bottom
// row kept for the function-key label line, and the cursor with its column W + 1
// state (a character has just gone into column W; the next goes to the next row).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/display.h"

namespace slotput::services {

class Screen {
 public:
  explicit Screen(platform::Display& display);

  int rows() const { return rows_; }
  int width() const { return width_; }
  // The last row of the text area.
  int text_bottom() const { return rows_ - 1; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool labels_on() const { return labels_on_; }

  void write_char(std::uint8_t c);
  // Each character as write_char writes it, wrapping and scrolling alike.
  void write_text(std::string_view text);
  void end_line();
  void clear();
  // Scrolls rows 1 to R - 1 up by one row; the bottom row stays.
  void scroll_text_area();
  // A cell of the text area, written without moving the cursor.
  void put_at(int row, int column, std::uint8_t c);
  // The cursor's place: column 1 to W + 1.
  void move_cursor(int row, int column);
  // Ctrl-T: the function-key label line on the bottom row, on or off.
  void toggle_labels();

  // Shows the cursor in the given shape, or hides it; the display shows it in
  // column W while the cursor stands at W + 1.
  void show_cursor(platform::CursorShape shape) { display_.set_cursor_shape(shape); }
  void bell() { display_.bell(); }
  void refresh() { display_.refresh(); }

 private:
  void draw_bottom_row();
  void place_cursor();

  platform::Display& display_;
  int rows_;
  int width_;
  int row_ = 1;
  int column_ = 1;
  bool labels_on_ = false;
};

}  // namespace slotput::services
