// Draws the text screen on a character terminal: keeps its own picture of what
// the terminal shows and produces the bytes that bring the terminal to the wanted
// cells, cursor and shape, sending only what differs. Makes no host calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/cell_grid.h"
#include "platform/display.h"
#include "platform/terminal_device.h"

namespace slotput::platform {

// What the terminal should show now. `cells` has the renderer's rows and columns;
// the cursor is a cell of it (column 1 to columns). `text_area_scrolls` counts
// the scrolls of rows 1 to R - 1 that `cells` already holds since the last
// render, `bells` the bells sounded since then.
struct Frame {
  const CellGrid& cells;
  int cursor_row = 1;
  int cursor_column = 1;
  CursorShape shape = CursorShape::hidden;
  int text_area_scrolls = 0;
  int bells = 0;
};

class TerminalRenderer {
 public:
  // At most this many bells go out in one render.
  static constexpr int kMostBells = 8;

  // `linux_console`: the Linux console, which sets the cursor's shape its own way.
  TerminalRenderer(int rows, int columns, bool linux_console);

  // Sent once before the first render: colours, scroll region of the text area,
  // autowrap off, Alt as an ESC prefix, cursor hidden.
  std::string start();
  // The bytes that bring the terminal from its picture to `frame`, for one write.
  // Empty when nothing differs.
  std::string render(const Frame& frame);
  // The terminal was resized and now has `visible` cells (0 where it does not
  // tell): the picture is lost; the next render sets the terminal up again and
  // draws the part of the screen that fits.
  void forget(ScreenSize visible);
  // Asks the terminal for its cursor style (DECRQSS "SP q"); the reply comes
  // among the keys. Not for the Linux console, which has no such reply.
  static constexpr std::string_view kCursorStyleQuery = "\x1bP$q q\x1b\\";
  // The cursor style that the terminal reported: it is put back at the end.
  void set_reported_style(int style) { reported_style_ = style; }

  // What puts the terminal back at the end of the run: scroll region, colours,
  // autowrap and cursor, the cursor left where the last frame had it, in the
  // style that the terminal reported (else its default).
  std::string finish_sequence() const;
  // The same, as the last thing sent.
  std::string finish();

 private:
  // The terminal's cursor and colours as far as they are known (0 and -1: unknown).
  struct Pen {
    int row = 0;
    int column = 0;
    int attribute = -1;
  };
  enum class Visibility { unknown, hidden, shown };

  std::string setup();
  void draw_row(std::string& out, Pen& pen, const CellGrid& wanted, int row, bool erase_tail) const;
  void move(std::string& out, Pen& pen, const CellGrid& wanted, int row, int column) const;
  bool resend(std::string& out, Pen& pen, const CellGrid& wanted, int row, int to_column,
              std::size_t limit) const;
  void put(std::string& out, Pen& pen, Cell cell) const;
  bool line_feed_safe(int row) const;

  int rows_;
  int columns_;
  bool linux_console_;
  // The part of the screen that the terminal shows, and the last row of the text
  // area among it; the scroll region is set only when it spans two rows or more.
  int shown_rows_;
  int shown_columns_;
  int text_bottom_;
  bool region_set_;

  CellGrid picture_;
  bool picture_known_ = false;
  bool resized_ = false;
  Pen pen_;
  Visibility visibility_ = Visibility::unknown;
  std::optional<CursorShape> style_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  std::optional<int> reported_style_;
};

}  // namespace slotput::platform
