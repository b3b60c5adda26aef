// A text screen in memory: rows by columns of cells, each a byte and an attribute.
// Rows and columns count from 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace slotput::platform {

inline constexpr std::uint8_t kLightGreyOnBlack = 0x07;

struct Cell {
  std::uint8_t byte = 0x20;
  std::uint8_t attribute = kLightGreyOnBlack;
  friend bool operator==(Cell, Cell) = default;
};

class CellGrid {
 public:
  CellGrid(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  Cell& at(int row, int column) { return cells_[index(row, column)]; }
  const Cell& at(int row, int column) const { return cells_[index(row, column)]; }

  // Rows top + 1 to bottom move up one row; row bottom becomes blank. The rows lie one after
  // the other, so they move as one stretch of cells.
  void scroll_up(int top, int bottom) {
    if (top < bottom) std::copy(row_start(top + 1), row_start(bottom + 1), row_start(top));
    blank_row(bottom);
  }
  // Rows top to bottom - 1 move down one row; row top becomes blank.
  void scroll_down(int top, int bottom) {
    if (top < bottom) std::copy_backward(row_start(top), row_start(bottom), row_start(bottom + 1));
    blank_row(top);
  }
  void blank_row(int row) { std::fill(row_start(row), row_start(row + 1), Cell{}); }
  void blank() { cells_.assign(cells_.size(), Cell{}); }

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
  }
  std::vector<Cell>::iterator row_start(int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(index(row, 1));
  }

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
};

}  // namespace slotput::platform
