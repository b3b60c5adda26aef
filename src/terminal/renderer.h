// Draws the text screen on a character terminal: keeps its own picture of what
// the terminal shows and produces the bytes that bring the terminal to the wanted
// cells, cursor and shape, sending only what differs. Makes no host calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/display.h"
#include "platform/terminal_device.h"
#include "terminal/description.h"
#include "terminal/vocabulary.h"

namespace slotput::terminal {

// The platform's cells, cursor shapes and terminal that the renderer draws with.
using platform::Cell;
using platform::CellGrid;
using platform::CursorShape;
using platform::kLightGreyOnBlack;
using platform::ScreenSize;

// The columns of one row that may have changed since the last render, first to
// last; none when first > last.
struct TouchedColumns {
  int first = 1;
  int last = 0;

  bool any() const { return first <= last; }
  void add(int column) {
    if (!any()) {
      first = last = column;
    } else {
      first = column < first ? column : first;
      last = column > last ? column : last;
    }
  }
};

// What the terminal should show now. `cells` has the renderer's rows and columns;
// the cursor is a cell of it (column 1 to columns). `bells` counts the bells
// sounded since the last render. `touched`, where given, has an entry per row
// (index row - 1): the columns that may have changed since the last render;
// every other cell holds what that render was given.
struct Frame {
  const CellGrid& cells;
  int cursor_row = 1;
  int cursor_column = 1;
  CursorShape shape = CursorShape::hidden;
  int bells = 0;
  const std::vector<TouchedColumns>* touched = nullptr;
};

class TerminalRenderer {
 public:
  // At most this many bells go out in one render.
  static constexpr int kMostBells = 8;

  // Draws on a terminal as `description` says it is; it must move the cursor.
  TerminalRenderer(int rows, int columns, const TerminalDescription& description);

  // Sent once before the first render: colours, scroll region of the text area,
  // autowrap off, the keypad-transmit mode where the keys need it, cursor hidden.
  std::string start();
  // The bytes that bring the terminal from its picture to `frame`, for one write.
  // Empty when nothing differs.
  std::string render(const Frame& frame);
  // The terminal was resized and now has `visible` cells (0 where it does not
  // tell): the picture is lost; the next render sets the terminal up again and
  // draws the part of the screen that fits.
  void forget(ScreenSize visible);
  // The words this terminal is spoken to with.
  const Vocabulary& vocabulary() const { return words_; }
  // The cursor style that the terminal reported: it is put back at the end.
  void set_reported_style(int style) { reported_style_ = style; }
  // The terminal reported mode 1036 (DECRQM: 1 set, 2 reset): where it was
  // reset the next render sets it, and the way out resets it again. Other
  // values, and a terminal that never reports, leave the mode alone.
  void meta_mode_reported(int value);

  // Where the way out leaves the cursor: where the last frame had it, or at
  // column 1 of the row below the last row of text (the text area scrolled
  // where that is its last row), as after a signal.
  enum class ExitPlace { cursor, below_text };
  // What puts the terminal back at the end of the run: scroll region, colours,
  // autowrap, the modes the run changed and the cursor, shown in the style that
  // the terminal reported (else its default). The bytes stay valid until the
  // next call.
  std::string_view finish_sequence(ExitPlace place = ExitPlace::cursor);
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
  // The columns of `wanted` in `spans` (index row), drawn over the picture.
  void draw_rows(std::string& out, Pen& pen, const CellGrid& wanted,
                 const std::vector<TouchedColumns>& spans);
  void draw_row(std::string& out, Pen& pen, const CellGrid& wanted, int row, int first, int last);
  void draw_cells(std::string& out, Pen& pen, const CellGrid& wanted, int row, int first, int last,
                  int tail) const;
  // Scrolls the shown text area, and the picture with it, by `shift` rows (up
  // above 0, down below), with line feeds or reverse indexes, or with SU or SD.
  void scroll(std::string& out, Pen& pen, int shift, bool line_feeds);
  // Every cell of `row` from `first` to `last`, over a row the terminal filled
  // with its own background.
  void draw_all_cells(std::string& out, Pen& pen, const CellGrid& wanted, int row, int first,
                      int last) const;
  // The last row of the text area that holds anything but blanks, at or below
  // `from`; `from` - 1 when none does.
  int last_text_row(int from) const;
  void move(std::string& out, Pen& pen, const CellGrid& wanted, int row, int column) const;
  bool resend(std::string& out, Pen& pen, const CellGrid& wanted, int row, int to_column,
              std::size_t limit) const;
  // The colours of `attribute` (a shown one), set only where the pen has others.
  static void use_colours(std::string& out, Pen& pen, int attribute);
  void put(std::string& out, Pen& pen, Cell cell) const;
  bool line_feed_safe(int row) const;

  int rows_;
  int columns_;
  Vocabulary words_;
  // The part of the screen that the terminal shows, and the last row of the text
  // area among it; the scroll region is set only when it spans two rows or more.
  int shown_rows_;
  int shown_columns_;
  int text_bottom_;
  bool region_set_;

  CellGrid picture_;
  bool picture_known_ = false;
  // Rows of the picture that the terminal filled with its own background (a
  // clear or a scroll on a terminal that does not erase with the current
  // colour), index row: every cell of them is drawn. Only within a render.
  std::vector<std::uint8_t> foreign_rows_;
  std::uint64_t blank_hash_ = 0;
  // Scratch space kept from render to render: the hashes of the text area's rows
  // in the picture and in the frame, the columns of each row to draw (index row).
  std::vector<std::uint64_t> picture_hash_;
  std::vector<std::uint64_t> wanted_hash_;
  std::vector<TouchedColumns> to_draw_;
  std::string plain_;
  std::string erased_;
  bool resized_ = false;
  Pen pen_;
  Visibility visibility_ = Visibility::unknown;
  std::optional<CursorShape> style_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  std::optional<int> reported_style_;
  enum class MetaMode { untouched, to_set, set };
  MetaMode meta_mode_ = MetaMode::untouched;
  // Room for finish_sequence: three positions, the modes and a style of ten
  // digits fit.
  std::array<char, 192> exit_text_{};
};

}  // namespace slotput::terminal
