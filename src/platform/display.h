// The text screen as the video services give it: cells written with an
// attribute, a block of rows scrolled up, the cursor's place and shape, the bell,
// and a refresh that brings the real screen up to date. Rows and columns count
// from 1; writes outside the screen are dropped.
#pragma once

#include "platform/cell_grid.h"

namespace slotput::platform {

enum class CursorShape : std::uint8_t { hidden, underline, block };

class Display {
 public:
  virtual ~Display() = default;
  virtual int rows() const = 0;
  virtual int columns() const = 0;
  virtual Cell cell(int row, int column) const = 0;
  virtual void put_cell(int row, int column, Cell cell) = 0;
  // Rows top + 1 to bottom move up one row; row bottom becomes blank.
  virtual void scroll_up(int top, int bottom) = 0;
  // The cursor's cell: column 1 to columns().
  virtual void set_cursor(int row, int column) = 0;
  virtual void set_cursor_shape(CursorShape shape) = 0;
  virtual void bell() = 0;
  // Sends what changed to the real screen: done before every wait for a key.
  virtual void refresh() = 0;
};

// A display whose cells live in a grid in memory; what it shows, if anything,
// is up to the display built on it.
class GridDisplay : public Display {
 public:
  GridDisplay(int rows, int columns) : grid_(rows, columns) {}
  int rows() const override { return grid_.rows(); }
  int columns() const override { return grid_.columns(); }
  Cell cell(int row, int column) const override {
    return inside(row, column) ? grid_.at(row, column) : Cell{};
  }
  void put_cell(int row, int column, Cell cell) override {
    if (inside(row, column)) grid_.at(row, column) = cell;
  }
  void scroll_up(int top, int bottom) override {
    if (top >= 1 && top <= bottom && bottom <= grid_.rows()) grid_.scroll_up(top, bottom);
  }

 protected:
  bool inside(int row, int column) const {
    return row >= 1 && row <= grid_.rows() && column >= 1 && column <= grid_.columns();
  }
  CellGrid grid_;
};

// The display when there is no screen: a grid that nobody sees.
class UnseenDisplay : public GridDisplay {
 public:
  using GridDisplay::GridDisplay;
  void set_cursor(int, int) override {}
  void set_cursor_shape(CursorShape) override {}
  void bell() override {}
  void refresh() override {}
};

}  // namespace slotput::platform
