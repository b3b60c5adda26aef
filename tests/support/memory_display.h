// A display in memory that keeps what a test needs to look at: the cells, the
// cursor, its shape, the bells and the refreshes.
#pragma once

#include <string>

#include "platform/display.h"

namespace slotput::test_support {

class MemoryDisplay : public platform::GridDisplay {
 public:
  MemoryDisplay(int rows, int columns) : GridDisplay(rows, columns) {}

  void set_cursor(int row, int column) override {
    cursor_row_ = row;
    cursor_column_ = column;
  }
  void set_cursor_shape(platform::CursorShape shape) override { shape_ = shape; }
  void bell() override { ++bells_; }
  void refresh() override { ++refreshes_; }
  // A cell outside the screen is dropped, as every display drops it, and counted: no service
  // should ask for one.
  void put_cell(int row, int column, platform::Cell cell) override {
    if (row < 1 || row > rows() || column < 1 || column > columns()) ++cells_off_screen_;
    GridDisplay::put_cell(row, column, cell);
  }

  // Row `row` as text, trailing blanks left out.
  std::string row_text(int row) const {
    std::string text;
    for (int column = 1; column <= columns(); ++column)
      text.push_back(static_cast<char>(cell(row, column).byte));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Every row, trailing blanks left out, one per line.
  std::string picture() const {
    std::string text;
    for (int row = 1; row <= rows(); ++row) text += row_text(row) + "\n";
    return text;
  }

  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  platform::CursorShape shape() const { return shape_; }
  int bells() const { return bells_; }
  int refreshes() const { return refreshes_; }
  int cells_off_screen() const { return cells_off_screen_; }

 private:
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  platform::CursorShape shape_ = platform::CursorShape::hidden;
  int bells_ = 0;
  int refreshes_ = 0;
  int cells_off_screen_ = 0;
};

}  // namespace slotput::test_support
