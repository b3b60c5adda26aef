#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/printable.h"
#include "support/vt_screen.h"
#include "terminal/description.h"
#include "terminal/renderer.h"

namespace slotput::terminal {
namespace {

using namespace platform;

using test_support::difference;
using test_support::printable;
using test_support::VtScreen;

// A screen model, the renderer drawing it, and an emulated terminal that is fed
// everything the renderer sends.
struct Rig {
  Rig(int rows, int columns, bool linux_console = false)
      : Rig(rows, columns, describe_terminal(linux_console ? "linux" : "xterm", nullptr)) {}
  // A terminal as `description` says, emulated with its way of erasing.
  Rig(int rows, int columns, const TerminalDescription& description)
      : grid(rows, columns),
        renderer(rows, columns, description),
        vt(rows, columns, description.erases_with_colour),
        drawn(rows, columns),
        also_touched(static_cast<std::size_t>(rows), 0) {}

  // Starts the renderer and draws the screen as it stands.
  void start() {
    vt.feed(renderer.start());
    render();
  }
  // The cells that differ from the last render's are given as touched, from the
  // first to the last in each row, as the display does; a row in `also_touched`
  // is given as touched from its first column to its last.
  std::string render() {
    std::vector<TouchedColumns> touched(static_cast<std::size_t>(grid.rows()));
    for (int row = 1; row <= grid.rows(); ++row) {
      TouchedColumns& span = touched[static_cast<std::size_t>(row - 1)];
      if (also_touched[static_cast<std::size_t>(row - 1)] != 0) span = {1, grid.columns()};
      for (int column = 1; column <= grid.columns(); ++column)
        if (grid.at(row, column) != drawn.at(row, column)) span.add(column);
    }
    const Frame frame{grid, cursor_row, cursor_column, shape, bells, &touched};
    std::string bytes = renderer.render(frame);
    vt.feed(bytes);
    drawn = grid;
    std::fill(also_touched.begin(), also_touched.end(), 0);
    bells = 0;
    return bytes;
  }
  // Puts `text` into row `row` from `column` on.
  void write(int row, int column, const std::string& text, std::uint8_t attribute = 0x07) {
    for (unsigned char byte : text) grid.at(row, column++) = Cell{byte, attribute};
  }
  // Row `row` becomes `text`, blank after it.
  void set_row(int row, const std::string& text) {
    grid.blank_row(row);
    write(row, 1, text);
  }
  void scroll_text_area() { grid.scroll_up(1, grid.rows() - 1); }
  void resize_terminal(int rows, int columns) {
    vt.resize(rows, columns);
    renderer.forget(ScreenSize{rows, columns});
  }

  CellGrid grid;
  TerminalRenderer renderer;
  VtScreen vt;
  int cursor_row = 1;
  int cursor_column = 1;
  CursorShape shape = CursorShape::hidden;
  int bells = 0;
  CellGrid drawn;                          // the grid as last rendered
  std::vector<std::uint8_t> also_touched;  // rows given as touched though the same
};

// The modes that the renderer sets on a terminal and puts back at its end, and
// the sequences the terminal did not understand; the defaults are those of a
// terminal put back.
struct Modes {
  bool autowrap = true;
  bool cursor_visible = true;
  bool alt_sends_escape = false;
  int region_bottom = 0;
  std::vector<std::string> not_understood = {};
  bool operator==(const Modes&) const = default;
};

void PrintTo(const Modes& modes, std::ostream* os) {
  *os << "autowrap " << modes.autowrap << ", cursor visible " << modes.cursor_visible
      << ", Alt sends ESC " << modes.alt_sends_escape << ", region to row " << modes.region_bottom
      << ", " << modes.not_understood.size() << " sequences not understood";
  for (const std::string& sequence : modes.not_understood) *os << " [" << sequence << "]";
}

Modes modes_of(const VtScreen& vt) {
  return {vt.autowrap(), vt.cursor_visible(), vt.alt_sends_escape(), vt.region_bottom(),
          vt.not_understood()};
}

// Colours 07h, scroll region of the text area, autowrap off, cursor hidden.
constexpr const char* kSetUp25 = "\x1b[0;37;40m\x1b[1;24r\x1b[?7l";

TEST(TerminalRendererTest, StartSetsTheTerminalUpAndTheFirstRenderClearsIt) {
  Rig rig(25, 80);
  EXPECT_EQ(rig.renderer.start(), std::string(kSetUp25) + "\x1b[?25l");
  rig.vt.feed(std::string(kSetUp25) + "\x1b[?25l");
  // What the shell left on the terminal goes.
  rig.vt.feed("\x1b[5;5Hleft over");
  rig.write(1, 1, "HI");
  EXPECT_EQ(rig.render(), "\x1b[2J\x1b[HHI");
  EXPECT_EQ(difference(rig.vt, rig.grid), "");
  // Mode 1036 waits for the terminal's report of it.
  EXPECT_EQ(modes_of(rig.vt), (Modes{.autowrap = false,
                                     .cursor_visible = false,
                                     .alt_sends_escape = false,
                                     .region_bottom = 24}));
}

TEST(TerminalRendererTest, ChangesSendOnlyTheDifference) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> before;  // rows as drawn first
    std::vector<std::pair<int, std::string>> after;   // rows changed then
    std::string expected;
  };
  const std::string full = "ABCDEFGHIJKLMNOPQRST";
  const std::vector<Case> cases = {
      {"one cell by cursor position", {}, {{3, "    x"}}, "\x1b[3;5Hx"},
      {"one row", {}, {{3, "HELLO"}}, "\x1b[3HHELLO"},
      {"short gap sent again", {{3, full}}, {{3, "ABCDEFGxIJyLMNOPQRST"}}, "\x1b[3;8HxIJy"},
      {"long gap moved over", {{3, full}}, {{3, "ABCDEFGxIJKLMNOPyRST"}}, "\x1b[3;8Hx\x1b[8Cy"},
      {"back along the row by backspaces", {{3, "HELLO"}}, {{3, "HELP"}}, "\b\bP "},
      {"back along the row by CR", {{3, "HELLO WORLD"}}, {{3, "xELLO WORLD"}}, "\rx"},
      {"far back along the row", {{3, full}}, {{3, "ABCDEFGxIJKLMNOPQRST"}}, "\x1b[3;8Hx"},
      {"right from the first column by a relative move", {}, {{1, "    x"}}, "\x1b[4Cx"},
      {"blanks to the end erased", {{3, full}}, {{3, "ABCDEFGH"}}, "\x1b[3;9H\x1b[K"},
      {"a blank in the last column written, not erased",
       {{3, full}},
       {{3, full.substr(0, 19)}},
       "\x1b[3;20H "},
      {"next row by CR LF", {}, {{1, full}, {2, "KL"}}, full + "\r\nKL"},
      {"down a row by LF", {}, {{2, "    x"}}, "\n    x"},
      {"no line feed at the region's last row",
       {},
       {{4, full}, {5, "Z"}},
       "\x1b[4H" + full + "\x1b[5HZ"},
      {"00h looks like a blank", {}, {{1, std::string(3, '\0')}}, ""},
      {"nothing changed", {{3, "SAME"}}, {{3, "SAME"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(5, 20);
    rig.start();
    for (const auto& [row, text] : c.before) rig.set_row(row, text);
    rig.render();
    for (const auto& [row, text] : c.after) rig.set_row(row, text);
    EXPECT_EQ(rig.render(), c.expected);
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
  }
}

TEST(TerminalRendererTest, ScrollOfTheTextAreaIsSentTheShortestWay) {
  for (const bool linux_console : {false, true}) {
    SCOPED_TRACE(linux_console ? "Linux console" : "xterm");
    Rig rig(5, 10, linux_console);
    for (int row = 1; row <= 4; ++row)
      rig.set_row(row, std::string("r").append(std::to_string(row)));
    rig.set_row(5, "BOTTOM");
    rig.start();

    // SU where the terminal has it, else a line feed at the region's last row.
    rig.scroll_text_area();
    EXPECT_EQ(rig.render(), linux_console ? "\x1b[4H\n" : "\x1b[S");
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
    EXPECT_EQ(rig.vt.row_text(5), "BOTTOM");

    // With a row to write at the region's last row, the line feed leaves the
    // cursor where it is needed.
    rig.scroll_text_area();
    rig.set_row(4, "r5");
    EXPECT_EQ(rig.render(), linux_console ? "\nr5" : "\x1b[4H\nr5");
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
  }
}

// Where the terminal has no scroll region (an entry without one), a scroll of
// the text area is drawn row by row: nothing scrolls the bottom row with it.
TEST(TerminalRendererTest, WithoutAScrollRegionTheTextAreaIsRedrawnNotScrolled) {
  for (const bool counted_scroll : {true, false}) {
    SCOPED_TRACE(counted_scroll ? "with SU and SD" : "without SU and SD");
    TerminalDescription description = describe_terminal("xterm", nullptr);
    description.scroll_region = false;
    description.counted_scroll = counted_scroll;
    Rig rig(5, 10, description);
    for (int row = 1; row <= 4; ++row) rig.set_row(row, "row" + std::to_string(row));
    rig.set_row(5, "BOTTOM");
    rig.start();
    rig.scroll_text_area();
    rig.set_row(4, "row5");
    rig.render();
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
    EXPECT_EQ(rig.vt.row_text(5), "BOTTOM");
  }
}

TEST(TerminalRendererTest, TheShiftThatKeepsMostRowsIsFound) {
  const int rows = 25;
  const int columns = 80;
  // Rows of four names that have little in common from row to row.
  auto listing_row = [](int n) {
    std::string text;
    unsigned seed = static_cast<unsigned>(n) * 2654435761u;
    for (int field = 0; field < 4; ++field) {
      for (int i = 0; i < 8; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>('A' + (seed >> 16) % 26);
      }
      text += ".ICN" + std::string(6, ' ');
    }
    return text;
  };
  for (const int shift : {1, 2, 5, 12, 23, 24}) {
    SCOPED_TRACE(shift);
    Rig rig(rows, columns);
    for (int row = 1; row <= rows - 1; ++row) rig.set_row(row, listing_row(row));
    rig.set_row(rows, "STATUS");
    rig.start();
    for (int i = 0; i < shift; ++i) {
      rig.scroll_text_area();
      rig.set_row(rows - 1, listing_row(rows - 1 + i + 1));
    }
    const std::string bytes = rig.render();
    // SU, or line feeds where a move to the region's last row and the feeds
    // cost less. Past half the rows, drawing over the old rows can cost less.
    const std::string scroll_up = "\x1b[" + (shift == 1 ? "" : std::to_string(shift)) + "S";
    const std::string line_feeds = "\x1b[24H" + std::string(static_cast<std::size_t>(shift), '\n');
    if (shift <= 12) {
      EXPECT_TRUE(bytes.starts_with(scroll_up) || bytes.starts_with(line_feeds)) << bytes;
    }
    // The scroll, then the new rows alone.
    EXPECT_LE(bytes.size(), 5 + static_cast<std::size_t>(shift) * (listing_row(1).size() + 8));
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
    EXPECT_EQ(rig.vt.row_text(rows), "STATUS");
  }
}

// Three new rows of a listing that fill their rows: SU where the terminal has
// it (kitty's blanks too are written, as it erases with its own colour), else
// line feeds at the region's last row.
TEST(TerminalRendererTest, AScrollOfSeveralRowsIsSentWithSuWhereTheTerminalHasIt) {
  struct Case {
    const char* term;
    std::string scroll;
  };
  const Case cases[] = {
      {"xterm", "\x1b[3S"},       {"kitty-direct", "\x1b[3S"}, {"xterm-kitty", "\x1b[3S"},
      {"vt100", "\x1b[4H\n\n\n"}, {"linux", "\x1b[4H\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Rig rig(5, 10, describe_terminal(c.term, nullptr));
    for (int row = 1; row <= 4; ++row)
      rig.set_row(row, std::string(10, static_cast<char>('A' + row)));
    rig.set_row(5, "BOTTOM");
    rig.start();
    for (int row = 5; row <= 7; ++row) {
      rig.scroll_text_area();
      rig.set_row(4, std::string(10, static_cast<char>('A' + row)));
    }
    const std::string bytes = rig.render();
    EXPECT_TRUE(bytes.starts_with(c.scroll)) << printable(bytes);
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
    EXPECT_EQ(rig.vt.row_text(5), "BOTTOM");
  }
}

// The listing drawn again from its start after one row more: the rows moved
// down by one and the first is new.
TEST(TerminalRendererTest, RowsMovedDownAreScrolledDown) {
  for (const bool linux_console : {false, true}) {
    SCOPED_TRACE(linux_console ? "Linux console" : "xterm");
    Rig rig(25, 80, linux_console);
    for (int row = 1; row <= 24; ++row)
      rig.set_row(row, "NAME" + std::to_string(1000 + 7 * row) + std::string(40, 'a' + row % 26));
    rig.start();
    rig.grid.scroll_down(1, 24);
    rig.set_row(1, "NEW FIRST ROW");
    const std::string bytes = rig.render();
    // A reverse index at the region's first row; SD would cost one byte more
    // here, with the move to the row still to come.
    EXPECT_TRUE(bytes.starts_with("\x1b[H\x1bMNEW FIRST ROW")) << bytes;
    EXPECT_LE(bytes.size(), 30u) << bytes;
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
    EXPECT_EQ(rig.vt.not_understood(), std::vector<std::string>{});
  }
}

TEST(TerminalRendererTest, AScrollThatCostsMoreThanTheCellsIsNotSent) {
  Rig rig(25, 80);
  rig.set_row(1, "A");
  rig.start();
  // Shifting the text area up by one would make every row equal, but erasing
  // the one cell costs less.
  rig.set_row(1, "");
  EXPECT_EQ(rig.render(), "\b ");
  EXPECT_EQ(difference(rig.vt, rig.grid), "");

  // Every row the same and the last one's text gone, the cursor going there:
  // SU would leave the cursor to be moved down after it, and costs more.
  for (int row = 1; row <= 24; ++row) rig.set_row(row, "A");
  rig.shape = CursorShape::underline;
  rig.render();
  rig.set_row(24, "");
  rig.cursor_row = 24;
  EXPECT_EQ(rig.render(), "\x1b[24H \b");
  EXPECT_EQ(difference(rig.vt, rig.grid), "");
}

TEST(TerminalRendererTest, CellsNotTouchedAreNotLookedAt) {
  CellGrid grid(5, 20);
  TerminalRenderer renderer(5, 20, describe_terminal("xterm", nullptr));
  VtScreen vt(5, 20);
  vt.feed(renderer.start());
  vt.feed(renderer.render(Frame{grid}));
  grid.at(2, 1) = Cell{'X', 0x07};
  grid.at(4, 1) = Cell{'Y', 0x07};
  // Only row 4 is said to have changed: row 2 is taken to be as drawn.
  const TouchedColumns none{};
  const TouchedColumns first_column{1, 1};
  std::vector<TouchedColumns> touched = {none, none, none, first_column, none};
  std::string bytes = renderer.render(Frame{grid, 1, 1, CursorShape::hidden, 0, &touched});
  EXPECT_EQ(bytes, "\x1b[4HY");
  vt.feed(bytes);
  EXPECT_EQ(vt.row_text(2), "");
  touched = {none, first_column, none, none, none};
  bytes = renderer.render(Frame{grid, 1, 1, CursorShape::hidden, 0, &touched});
  vt.feed(bytes);
  EXPECT_EQ(bytes, "\x1b[2HX");
  EXPECT_EQ(difference(vt, grid), "");
  // Only columns 12 to 18 of row 3 are said to have changed: column 2 is taken to be as drawn.
  grid.at(3, 2) = Cell{'A', 0x07};
  grid.at(3, 15) = Cell{'B', 0x07};
  touched = {none, none, TouchedColumns{12, 18}, none, none};
  bytes = renderer.render(Frame{grid, 1, 1, CursorShape::hidden, 0, &touched});
  EXPECT_EQ(bytes, "\x1b[3;15HB");
  vt.feed(bytes);
  touched = {none, none, TouchedColumns{2, 2}, none, none};
  vt.feed(renderer.render(Frame{grid, 1, 1, CursorShape::hidden, 0, &touched}));
  EXPECT_EQ(difference(vt, grid), "");
  // After the picture is lost every row is drawn, touched or not.
  renderer.forget(ScreenSize{5, 20});
  vt.feed("\x1b[2J");
  touched = {none, none, none, none, none};
  vt.feed(renderer.render(Frame{grid, 1, 1, CursorShape::hidden, 0, &touched}));
  EXPECT_EQ(difference(vt, grid), "");
}

TEST(TerminalRendererTest, WholeScreenRendersStayBounded) {
  const int rows = 25;
  const int columns = 80;
  const std::size_t bound = rows * (columns + 10);
  Rig rig(rows, columns);
  rig.start();

  // A listing of 2,500 full rows between two renders.
  for (int i = 0; i < 2500; ++i) {
    rig.scroll_text_area();
    std::string line = "ENTRY" + std::to_string(i);
    line.resize(columns, static_cast<char>('a' + i % 26));
    rig.set_row(rows - 1, line);
  }
  std::string bytes = rig.render();
  EXPECT_LE(bytes.size(), bound);
  EXPECT_EQ(difference(rig.vt, rig.grid), "");

  // Every cell changed, the bottom row included.
  for (int row = 1; row <= rows; ++row) {
    std::string line(columns, static_cast<char>('A' + row % 26));
    rig.set_row(row, line);
  }
  bytes = rig.render();
  EXPECT_LE(bytes.size(), bound);
  EXPECT_EQ(difference(rig.vt, rig.grid), "");
}

TEST(TerminalRendererTest, GlyphsAreCodePage437AsUtf8) {
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {0x01, "\xE2\x98\xBA"},  // ☺
      {0x1A, "\xE2\x86\x92"},  // →
      {0x7F, "\xE2\x8C\x82"},  // ⌂
      {0x80, "\xC3\x87"},      // Ç
      {0xB0, "\xE2\x96\x91"},  // ░
      {0xDB, "\xE2\x96\x88"},  // █
      {0xE0, "\xCE\xB1"},      // α
      {'A', "A"},
  };
  for (const auto& [byte, utf8] : cases) {
    SCOPED_TRACE(static_cast<int>(byte));
    Rig rig(5, 10);
    rig.start();
    rig.grid.at(3, 5) = Cell{byte, 0x07};
    EXPECT_EQ(rig.render(), "\x1b[3;5H" + utf8);
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
  }
}

TEST(TerminalRendererTest, ColoursAreSentOnlyWhenTheyChange) {
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {0x1F, "\x1b[0;97;44m"},  // bright white on blue
      {0x70, "\x1b[0;30;47m"},  // black on light grey
      {0x4E, "\x1b[0;93;41m"},  // yellow on red
      {0x36, "\x1b[0;33;46m"},  // brown on cyan
      {0x87, ""},               // 07h blinking: blink is not shown
  };
  for (const auto& [attribute, selection] : cases) {
    SCOPED_TRACE(static_cast<int>(attribute));
    Rig rig(5, 10);
    rig.start();
    rig.write(3, 5, "AB", attribute);
    rig.write(3, 7, "C");
    const std::string back = selection.empty() ? "" : "\x1b[0;37;40m";
    EXPECT_EQ(rig.render(), "\x1b[3;5H" + selection + "AB" + back + "C");
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
  }
}

TEST(TerminalRendererTest, BlanksInOtherColoursAreWrittenNotErased) {
  Rig rig(5, 20);
  rig.start();
  rig.set_row(3, "ABCDEFGHIJKLMNOPQRST");
  rig.render();
  rig.write(3, 9, std::string(12, ' '), 0x70);
  EXPECT_EQ(rig.render(), "\x1b[3;9H\x1b[0;30;47m" + std::string(12, ' '));
  EXPECT_EQ(difference(rig.vt, rig.grid), "");
}

TEST(TerminalRendererTest, CursorShapesAndTheirLinuxConsoleForms) {
  struct Case {
    const char* term;
    CursorShape shape;
    std::string selection;
    int vt_style;
    int vt_linux;
  };
  const std::vector<Case> cases = {
      {"xterm", CursorShape::underline, "\x1b[3 q", 3, -1},
      {"xterm", CursorShape::block, "\x1b[1 q", 1, -1},
      // GNU screen passes the shape on to its own terminal.
      {"screen", CursorShape::underline, "\x1b[3 q", 3, -1},
      {"screen", CursorShape::block, "\x1b[1 q", 1, -1},
      // alacritty's blinking shapes can stay in their hidden phase: steady ones.
      {"alacritty", CursorShape::underline, "\x1b[4 q", 4, -1},
      {"alacritty", CursorShape::block, "\x1b[2 q", 2, -1},
      {"linux", CursorShape::underline, "\x1b[?2c", -1, 2},
      {"linux", CursorShape::block, "\x1b[?4c", -1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.shape == CursorShape::block ? " block" : " underline"));
    Rig rig(5, 10, describe_terminal(c.term, nullptr));
    rig.start();
    rig.cursor_row = 3;
    rig.cursor_column = 4;
    rig.shape = c.shape;
    EXPECT_EQ(rig.render(), "\x1b[3;4H\x1b[?25h" + c.selection);
    EXPECT_TRUE(rig.vt.cursor_visible());
    EXPECT_EQ(rig.vt.cursor_row(), 3);
    EXPECT_EQ(rig.vt.cursor_column(), 4);
    EXPECT_EQ(rig.vt.cursor_style(), c.vt_style);
    EXPECT_EQ(rig.vt.linux_cursor(), c.vt_linux);
    EXPECT_EQ(rig.render(), "");

    // Hidden, it is not moved about.
    rig.shape = CursorShape::hidden;
    EXPECT_EQ(rig.render(), "\x1b[?25l");
    rig.cursor_row = 1;
    EXPECT_EQ(rig.render(), "");
    EXPECT_FALSE(rig.vt.cursor_visible());

    // Shown again in the same shape: only visibility, not the shape again.
    rig.shape = c.shape;
    EXPECT_EQ(rig.render(), "\x1b[1;4H\x1b[?25h");
  }
}

TEST(TerminalRendererTest, ChangeOfShapeAloneSendsOnlyTheShape) {
  Rig rig(5, 10);
  rig.start();
  rig.cursor_row = 2;
  rig.cursor_column = 3;
  rig.shape = CursorShape::underline;
  rig.render();
  rig.shape = CursorShape::block;
  EXPECT_EQ(rig.render(), "\x1b[1 q");
  rig.cursor_column = 5;
  rig.render();
  EXPECT_EQ(rig.vt.cursor_column(), 5);
  EXPECT_EQ(difference(rig.vt, rig.grid), "");
}

TEST(TerminalRendererTest, BellsGoOutFirstAndAreCapped) {
  Rig rig(5, 10);
  rig.start();
  rig.bells = 1;
  rig.write(3, 5, "x");
  EXPECT_EQ(rig.render(), "\a\x1b[3;5Hx");
  rig.bells = 1000;
  EXPECT_EQ(rig.render(), std::string(TerminalRenderer::kMostBells, '\a'));
  EXPECT_EQ(rig.vt.bells(), 1 + TerminalRenderer::kMostBells);
}

TEST(TerminalRendererTest, AfterAResizeItSetsUpAgainAndDrawsWhatFits) {
  Rig rig(5, 10);
  for (int row = 1; row <= 4; ++row) rig.set_row(row, "row" + std::to_string(row) + "abcdef");
  rig.set_row(5, "BOTTOMLINE");
  rig.shape = CursorShape::underline;
  rig.cursor_row = 4;
  rig.cursor_column = 9;
  rig.start();

  // Smaller: three rows of six columns show.
  rig.resize_terminal(3, 6);
  std::string bytes = rig.render();
  EXPECT_TRUE(bytes.starts_with("\x1b[0;37;40m\x1b[1;3r\x1b[?7l\x1b[2J\x1b[H")) << bytes;
  EXPECT_EQ(difference(rig.vt, rig.grid, 3, 6), "");
  EXPECT_EQ(rig.vt.cursor_row(), 3);
  EXPECT_EQ(rig.vt.cursor_column(), 6);
  EXPECT_EQ(rig.vt.cursor_style(), 3);
  rig.scroll_text_area();
  EXPECT_TRUE(rig.render().starts_with("\n"));  // the cursor is already on row 3
  EXPECT_EQ(difference(rig.vt, rig.grid, 3, 6), "");

  // Larger: all of it shows again, the rest of the terminal blank.
  rig.resize_terminal(8, 12);
  bytes = rig.render();
  EXPECT_TRUE(bytes.starts_with("\x1b[0;37;40m\x1b[1;4r\x1b[?7l\x1b[2J")) << bytes;
  EXPECT_EQ(difference(rig.vt, rig.grid), "");
  EXPECT_EQ(rig.vt.row_text(6), "");
  EXPECT_EQ(rig.vt.region_bottom(), 4);
  EXPECT_EQ(rig.vt.cursor_row(), 4);
  EXPECT_EQ(rig.vt.cursor_column(), 9);

  // A terminal that does not tell its size is taken to be the screen's size.
  rig.vt.resize(5, 10);
  rig.renderer.forget(ScreenSize{0, 0});
  bytes = rig.render();
  EXPECT_TRUE(bytes.starts_with("\x1b[0;37;40m\x1b[1;4r\x1b[?7l\x1b[2J")) << bytes;
  EXPECT_EQ(difference(rig.vt, rig.grid), "");
  EXPECT_EQ(rig.vt.not_understood(), std::vector<std::string>{});
}

// A terminal shrunk to one row has no text area to scroll: no region is set on
// it, and the way out leaves its one row as drawn.
TEST(TerminalRendererTest, OnATerminalShrunkToOneRowNoRegionIsSet) {
  Rig rig(5, 10);
  rig.set_row(1, "TOP");
  rig.start();
  rig.resize_terminal(1, 10);
  const std::string bytes = rig.render();
  EXPECT_TRUE(bytes.starts_with("\x1b[0;37;40m\x1b[r\x1b[?7l\x1b[2J\x1b[H")) << printable(bytes);
  EXPECT_EQ(difference(rig.vt, rig.grid, 1, 10), "");
  rig.vt.feed(rig.renderer.finish());
  EXPECT_EQ(rig.vt.row_text(1), "TOP");
}

// A text area of two rows is scrolled in its region, from the start and after a
// repaint: on a three-row terminal as started, on one painted again at the same
// size (as after a stop), and on a terminal shrunk to two rows.
TEST(TerminalRendererTest, ATextAreaOfTwoRowsIsScrolledAfterARepaint) {
  struct Case {
    const char* name;
    int rows;
    std::optional<ScreenSize> after;  // the size it is painted again at
  };
  const Case cases[] = {
      {"three rows, as started", 3, std::nullopt},
      {"three rows, painted again", 3, ScreenSize{3, 10}},
      {"five rows, shrunk to two", 5, ScreenSize{2, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.rows, 10);
    for (int row = 1; row < c.rows; ++row)
      rig.set_row(row, std::string(4, static_cast<char>('A' + row - 1)));
    rig.set_row(c.rows, "BOTTOM");
    rig.start();
    const ScreenSize shown = c.after.value_or(ScreenSize{c.rows, 10});
    if (c.after) {
      rig.resize_terminal(shown.rows, shown.columns);
      rig.render();
    }
    rig.scroll_text_area();
    rig.set_row(c.rows - 1, "new");
    const std::string bytes = rig.render();
    // The second row, moved to the first, is not written again.
    EXPECT_EQ(bytes.find("BBBB"), std::string::npos) << printable(bytes);
    EXPECT_EQ(difference(rig.vt, rig.grid, shown.rows, shown.columns), "");
  }
}

TEST(TerminalRendererTest, FinishPutsTheTerminalBackAndLeavesTheScreenAsDrawn) {
  struct Case {
    bool linux_console;
    int cursor_row;
    int cursor_column;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {false, 3, 4, "\x1b[r\x1b[3;4H\x1b[0m\x1b[?7h\x1b[?25h\x1b[0 q"},
      {true, 3, 4, "\x1b[r\x1b[3;4H\x1b[0m\x1b[?7h\x1b[?25h\x1b[?0c"},
      {false, 1, 1, "\x1b[r\x1b[0m\x1b[?7h\x1b[?25h\x1b[0 q"},
      // In the first column the short form of the position, as in every other move.
      {false, 4, 1, "\x1b[r\x1b[4H\x1b[0m\x1b[?7h\x1b[?25h\x1b[0 q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Rig rig(5, 10, c.linux_console);
    rig.set_row(2, "KEPT");
    rig.start();
    rig.cursor_row = c.cursor_row;
    rig.cursor_column = c.cursor_column;
    rig.render();
    EXPECT_EQ(rig.renderer.finish_sequence(), c.expected);
    const std::string bytes = rig.renderer.finish();
    EXPECT_EQ(bytes, c.expected);
    rig.vt.feed(bytes);
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
    EXPECT_EQ(rig.vt.cursor_row(), c.cursor_row);
    EXPECT_EQ(rig.vt.cursor_column(), c.cursor_column);
    EXPECT_EQ(modes_of(rig.vt), (Modes{.region_bottom = 5}));
  }
}

// Random changes, scrolls, cursor moves, bells and resizes: after every render
// the emulated terminal shows the wanted cells and cursor.
TEST(TerminalRendererTest, AnySequenceOfFramesLeavesTheTerminalShowingTheScreen) {
  struct Size {
    int rows;
    int columns;
    bool linux_console;
  };
  const std::vector<Size> sizes = {{25, 80, false}, {25, 40, true}, {5, 10, false},
                                   {3, 7, false},   {2, 4, true},   {1, 3, false}};
  std::mt19937 random(20240611);
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto random_cell = [&] {
    const int kind = between(0, 99);
    std::uint8_t byte = kind < 40   ? 0x20
                        : kind < 45 ? 0x00
                        : kind < 85 ? static_cast<std::uint8_t>(between(0x21, 0x7E))
                                    : static_cast<std::uint8_t>(between(0, 255));
    std::uint8_t attribute = chance(90) ? 0x07 : static_cast<std::uint8_t>(between(0, 255));
    return Cell{byte, attribute};
  };

  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    Rig rig(size.rows, size.columns, size.linux_console);
    rig.start();
    int terminal_rows = size.rows;
    int terminal_columns = size.columns;
    for (int frame = 0; frame < 300; ++frame) {
      SCOPED_TRACE(frame);
      if (chance(20) && size.rows >= 2) {
        const int scrolls = chance(10)   ? between(size.rows, 3 * size.rows)
                            : chance(50) ? between(1, size.rows - 1)
                                         : between(1, 3);
        for (int i = 0; i < scrolls; ++i) {
          rig.scroll_text_area();
          if (chance(70)) {
            for (int column = 1; column <= size.columns; ++column)
              rig.grid.at(size.rows - 1, column) = chance(60) ? random_cell() : Cell{};
          }
        }
      }
      if (chance(10)) {
        const int top = between(1, size.rows);
        rig.grid.scroll_up(top, between(top, size.rows));
      }
      if (chance(10) && size.rows >= 2) {
        const int shift = between(1, size.rows);
        for (int i = 0; i < shift; ++i) rig.grid.scroll_down(1, size.rows - 1);
        if (chance(50)) rig.grid.at(1, between(1, size.columns)) = random_cell();
      }
      if (chance(5)) rig.grid.blank();
      const int changes = chance(10) ? size.rows * size.columns : between(0, 6);
      for (int i = 0; i < changes; ++i)
        rig.grid.at(between(1, size.rows), between(1, size.columns)) = random_cell();
      if (chance(15)) {
        const int row = between(1, size.rows);
        const int from = between(1, size.columns);
        const Cell blank{static_cast<std::uint8_t>(chance(50) ? 0x20 : 0x00),
                         static_cast<std::uint8_t>(chance(70) ? 0x07 : between(0, 255))};
        for (int column = from; column <= size.columns; ++column) rig.grid.at(row, column) = blank;
      }
      rig.cursor_row = between(1, size.rows);
      rig.cursor_column = between(1, size.columns);
      if (chance(30)) rig.shape = static_cast<CursorShape>(between(0, 2));
      rig.bells = chance(10) ? between(1, 3) : 0;
      // Rows given as touched though they are not: they are compared and
      // nothing of them is sent.
      if (chance(20)) rig.also_touched[static_cast<std::size_t>(between(1, size.rows) - 1)] = 1;
      if (chance(3)) {
        // The picture is lost without a resize (the terminal kept its cells).
        rig.renderer.forget(ScreenSize{terminal_rows, terminal_columns});
      } else if (chance(4)) {
        terminal_rows = between(1, size.rows + 3);
        terminal_columns = between(1, size.columns + 5);
        rig.resize_terminal(terminal_rows, terminal_columns);
      }

      rig.render();
      const int shown_rows = std::min(size.rows, terminal_rows);
      const int shown_columns = std::min(size.columns, terminal_columns);
      ASSERT_EQ(difference(rig.vt, rig.grid, shown_rows, shown_columns), "");
      ASSERT_EQ(rig.vt.not_understood(), std::vector<std::string>{});
      ASSERT_FALSE(rig.vt.autowrap());
      ASSERT_EQ(rig.vt.cursor_visible(), rig.shape != CursorShape::hidden);
      if (rig.shape != CursorShape::hidden) {
        ASSERT_EQ(rig.vt.cursor_row(), std::min(rig.cursor_row, shown_rows));
        ASSERT_EQ(rig.vt.cursor_column(), std::min(rig.cursor_column, shown_columns));
        const bool block = rig.shape == CursorShape::block;
        if (size.linux_console)
          ASSERT_EQ(rig.vt.linux_cursor(), block ? 4 : 2);
        else
          ASSERT_EQ(rig.vt.cursor_style(), block ? 1 : 3);
      }
      // An unchanged frame sends nothing.
      ASSERT_EQ(rig.render(), "");
    }
  }
}

// Terminals as the program's table has them, without a database entry.
struct Kind {
  const char* term;
  TerminalDescription description;
};

std::vector<Kind> terminal_kinds() {
  std::vector<Kind> kinds;
  for (const char* term : {"xterm", "screen", "tmux-256color", "vt100", "linux", "xterm-kitty",
                           "st-256color", "rxvt", "frobnicator"})
    kinds.push_back({term, describe_terminal(term, nullptr)});
  return kinds;
}

// The sequences a terminal lacks never reach it: SU and SD, erasing (whose
// cells would take the terminal's own background), cursor visibility and shape,
// and no question or mode of xterm's.
void expect_only_what_it_takes(const std::string& bytes, const TerminalDescription& d) {
  static const std::regex counted_scroll("\x1b\\[[0-9]*[ST]");
  static const std::regex erase_row("\x1b\\[[0-9]*K");
  static const std::regex linux_shape("\x1b\\[\\?[0-9]+c");
  static const std::regex style("\x1b\\[[0-9]* q");
  if (!d.counted_scroll) {
    EXPECT_FALSE(std::regex_search(bytes, counted_scroll)) << printable(bytes);
  }
  if (!d.erases_with_colour) {
    EXPECT_FALSE(std::regex_search(bytes, erase_row)) << printable(bytes);
  }
  if (!d.hides_cursor) {
    EXPECT_EQ(bytes.find("\x1b[?25"), std::string::npos);
  }
  if (d.cursor_style != CursorStyleForm::decscusr) {
    EXPECT_FALSE(std::regex_search(bytes, style)) << printable(bytes);
  }
  if (d.cursor_style != CursorStyleForm::linux_console) {
    EXPECT_FALSE(std::regex_search(bytes, linux_shape)) << printable(bytes);
  }
  EXPECT_EQ(bytes.find("1036"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1bP"), std::string::npos);
}

// Every terminal shows every frame right, light grey on black where it does
// not erase with the current colour, and gets only what it takes.
TEST(TerminalRendererKindsTest, EachTerminalShowsEveryFrameWithWhatItTakes) {
  std::mt19937 random(20261221);
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (const Kind& kind : terminal_kinds()) {
    SCOPED_TRACE(kind.term);
    for (const ScreenSize size : {ScreenSize{25, 80}, ScreenSize{5, 10}}) {
      Rig rig(size.rows, size.columns, kind.description);
      std::string all = rig.renderer.start();
      rig.vt.feed(all);
      for (int frame = 0; frame < 150; ++frame) {
        SCOPED_TRACE(frame);
        const int kind_of_change = between(0, 9);
        if (kind_of_change < 3) {
          for (int i = between(1, 3); i > 0; --i) rig.scroll_text_area();
          rig.write(size.rows - 1, 1, "LINE " + std::to_string(frame));
        } else if (kind_of_change < 4) {
          for (int i = between(1, 2); i > 0; --i) rig.grid.scroll_down(1, size.rows - 1);
        } else if (kind_of_change < 5) {
          rig.grid.blank();
        } else {
          for (int i = between(1, 8); i > 0; --i)
            rig.grid.at(between(1, size.rows), between(1, size.columns)) =
                Cell{static_cast<std::uint8_t>(between(0x20, 0x7E)),
                     static_cast<std::uint8_t>(between(0, 9) == 0 ? 0x1F : 0x07)};
        }
        if (between(0, 4) == 0) {
          const int row = between(1, size.rows);
          for (int column = between(1, size.columns); column <= size.columns; ++column)
            rig.grid.at(row, column) = Cell{};
        }
        rig.cursor_row = between(1, size.rows);
        rig.cursor_column = between(1, size.columns);
        rig.shape = static_cast<CursorShape>(between(0, 2));
        const std::string bytes = rig.render();
        all += bytes;
        ASSERT_EQ(difference(rig.vt, rig.grid), "");
        ASSERT_EQ(rig.vt.not_understood(), std::vector<std::string>{});
        if (kind.description.hides_cursor) {
          ASSERT_EQ(rig.vt.cursor_visible(), rig.shape != CursorShape::hidden);
        }
        if (rig.shape != CursorShape::hidden) {
          ASSERT_EQ(rig.vt.cursor_row(), rig.cursor_row);
          ASSERT_EQ(rig.vt.cursor_column(), rig.cursor_column);
        }
      }
      expect_only_what_it_takes(all, kind.description);
    }
  }
}

// A screen is drawn in light grey on black whatever the terminal's own
// background: where it does not erase with the current colour the blanks are
// written, and a scroll of the text area still costs little.
TEST(TerminalRendererKindsTest, BlanksAreWrittenWhereTheTerminalErasesWithItsOwnColour) {
  struct Case {
    const char* term;
    bool erases_with_colour;
    std::size_t first_screen_ceiling;
    std::size_t scroll_ceiling;
  };
  // `erases_with_colour`: how the real terminal erases. tmux fills with the
  // current background but its own foreground, which an underline cursor takes.
  const Case cases[] = {
      {"xterm", true, 200, 24},
      {"vte-256color", true, 200, 24},
      {"gnome-256color", true, 200, 24},
      {"foot", true, 200, 24},
      {"mlterm", true, 200, 24},
      {"kitty-direct", false, 25 * 80 + 200, 110},
      {"screen", false, 25 * 80 + 200, 110},
      {"tmux-256color", false, 25 * 80 + 200, 110},
      {"vt100", false, 25 * 80 + 200, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Rig rig(25, 80, describe_terminal(c.term, nullptr));
    rig.vt = VtScreen(25, 80, c.erases_with_colour);
    rig.vt.feed(rig.renderer.start());
    for (int row = 1; row <= 24; ++row) rig.write(row, 1, "ROW " + std::to_string(row));
    const std::string first = rig.render();
    EXPECT_LE(first.size(), c.first_screen_ceiling);
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        ASSERT_EQ(rig.vt.at(row, column).attribute, 0x07) << row << "," << column;

    rig.scroll_text_area();
    rig.write(24, 1, "NEW");
    const std::string scrolled = rig.render();
    EXPECT_LE(scrolled.size(), c.scroll_ceiling) << printable(scrolled);
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(rig.vt.at(24, column).attribute, 0x07) << column;

    // A row cut short: its freed cells are blanks in the normal colours.
    rig.grid.blank_row(3);
    rig.write(3, 1, "R");
    rig.render();
    EXPECT_EQ(difference(rig.vt, rig.grid), "");
    EXPECT_EQ(rig.vt.at(3, 5).attribute, 0x07);
  }
}

// A stop sends the way out's sequence and the run, continued, has its picture
// forgotten: the repaint sets the terminal up again, every mode of the run
// included, not only the cells.
TEST(TerminalRendererKindsTest, TheRepaintAfterAStopSetsTheTerminalUpAgain) {
  Rig rig(5, 10, describe_terminal("xterm", nullptr));
  rig.start();
  rig.renderer.meta_mode_reported(2);
  rig.write(1, 1, "A");
  rig.shape = CursorShape::underline;
  rig.render();
  rig.vt.feed(rig.renderer.finish_sequence());
  ASSERT_TRUE(rig.vt.autowrap());
  ASSERT_FALSE(rig.vt.alt_sends_escape());
  rig.vt.feed("\x1b[2J");
  rig.renderer.forget(ScreenSize{5, 10});
  rig.render();
  EXPECT_EQ(difference(rig.vt, rig.grid), "");
  EXPECT_FALSE(rig.vt.autowrap());
  EXPECT_TRUE(rig.vt.alt_sends_escape());
  EXPECT_EQ(rig.vt.region_top(), 1);
  EXPECT_EQ(rig.vt.region_bottom(), 4);
  EXPECT_TRUE(rig.vt.cursor_visible());
  EXPECT_EQ(rig.vt.cursor_style(), 3);
  // Hidden again where the run hides it.
  rig.shape = CursorShape::hidden;
  rig.render();
  EXPECT_FALSE(rig.vt.cursor_visible());
}

// Mode 1036 is set only once the terminal reported it reset, and reset again
// at the way out; a report of "set", or none, leaves it alone.
TEST(TerminalRendererKindsTest, ModeTenThirtySixIsChangedOnlyWhereItWasReportedOff) {
  struct Case {
    const char* term;
    std::optional<int> reported;
    bool set;
  };
  const Case cases[] = {
      {"xterm", 2, true},  {"xterm", 1, false},  {"xterm", std::nullopt, false},
      {"xterm", 0, false}, {"xterm", 4, false},  {"screen", 2, false},
      {"linux", 2, false}, {"vt100", 2, false},  {"vte-256color", 2, true},
      {"mlterm", 2, true}, {"mlterm", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.reported.value_or(-1)));
    Rig rig(5, 10, describe_terminal(c.term, nullptr));
    rig.start();
    if (c.reported) rig.renderer.meta_mode_reported(*c.reported);
    rig.write(1, 1, "A");
    const std::string bytes = rig.render();
    EXPECT_EQ(bytes.find("\x1b[?1036h") != std::string::npos, c.set) << printable(bytes);
    EXPECT_EQ(rig.vt.alt_sends_escape(), c.set);
    // Reported again (a second report changes nothing).
    if (c.reported) rig.renderer.meta_mode_reported(*c.reported);
    rig.write(1, 2, "B");
    EXPECT_EQ(rig.render().find("1036"), std::string::npos);
    const std::string way_out(rig.renderer.finish_sequence());
    EXPECT_EQ(way_out.find("\x1b[?1036l") != std::string::npos, c.set) << printable(way_out);
    rig.vt.feed(way_out);
    EXPECT_FALSE(rig.vt.alt_sends_escape());
  }
}

// Where a terminal's keys need the keypad-transmit mode (st's editing keys,
// tmux's keypad Enter, a line feed without it), the run has it on and the way
// out off; the others never get it.
TEST(TerminalRendererKindsTest, KeypadTransmitForTheRunWhereTheKeysNeedIt) {
  struct Case {
    const char* term;
    bool keypad;
  };
  const Case cases[] = {
      {"st-256color", true}, {"tmux-256color", true}, {"tmux", true},
      {"screen", true},      {"xterm", false},        {"alacritty", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Rig rig(5, 10, describe_terminal(c.term, nullptr));
    rig.start();
    EXPECT_EQ(rig.vt.keypad_transmit(), c.keypad);
    rig.vt.feed(rig.renderer.finish());
    EXPECT_FALSE(rig.vt.keypad_transmit());
  }
}

// The way out of each terminal puts back what the run changed, with its own
// words: the cursor shown in the user's style, autowrap, the scroll region, the
// colours, the keypad mode; nothing it lacks.
TEST(TerminalRendererKindsTest, EachTerminalsWayOutPutsItBack) {
  struct Case {
    const char* term;
    std::optional<int> reported_style;
    int style;        // CSI n SP q after the way out; -1 none sent
    int linux_shape;  // CSI ? n c after it; -1 none sent
  };
  const Case cases[] = {
      {"xterm", 2, 2, -1},         {"xterm", std::nullopt, 0, -1}, {"xterm-kitty", 1, 0, -1},
      {"tmux-256color", 4, 0, -1}, {"st-256color", 6, 0, -1},      {"linux", 2, -1, 0},
      {"screen", 2, 0, -1},        {"vt100", 2, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const TerminalDescription description = describe_terminal(c.term, nullptr);
    Rig rig(5, 10, description);
    const std::string start = rig.renderer.start();
    rig.vt.feed(start);
    EXPECT_EQ(rig.vt.keypad_transmit(), !description.keypad_on.empty());
    rig.write(2, 1, "HI");
    rig.cursor_row = 2;
    rig.cursor_column = 3;
    rig.shape = CursorShape::block;
    rig.render();
    // The style is reported only where the terminal is asked; kitty's report
    // does not tell the user's shape, and it is not asked.
    if (c.reported_style && description.reports_cursor_style)
      rig.renderer.set_reported_style(*c.reported_style);
    const std::string way_out = rig.renderer.finish();
    rig.vt.feed(way_out);
    expect_only_what_it_takes(start + way_out, description);
    EXPECT_EQ(modes_of(rig.vt), (Modes{.region_bottom = 5}));
    EXPECT_FALSE(rig.vt.keypad_transmit());
    EXPECT_EQ(rig.vt.cursor_row(), 2);
    EXPECT_EQ(rig.vt.cursor_column(), 3);
    EXPECT_EQ(rig.vt.cursor_style(), c.style == -1 ? -1 : c.style);
    EXPECT_EQ(rig.vt.linux_cursor(), c.linux_shape);
  }
}

}  // namespace
}  // namespace slotput::terminal
