// The screen drawn on an emulated terminal: text that ends in column W, a prompt, an answer
// typed in the line editor, a report written through the console, shows cell for cell what the
// screen holds, with the cursor in column W and nothing moved to the next row before the next
// character.
#include <gtest/gtest.h>

#include <string>

#include "services/console.h"
#include "services/line_editor.h"
#include "services/screen.h"
#include "support/fake_standard_streams.h"
#include "support/fake_terminal_device.h"
#include "support/scripted_keyboard.h"
#include "support/vt_screen.h"
#include "terminal/terminal_display.h"

namespace slotput::services {
namespace {

using platform::CellGrid;
using terminal::TerminalDisplay;
using test_support::FakeTerminalDevice;
using test_support::ScriptedKeyboard;
using test_support::VtScreen;

constexpr int kRows = 25;

CellGrid cells_of(const platform::Display& display) {
  CellGrid grid(display.rows(), display.columns());
  for (int row = 1; row <= display.rows(); ++row)
    for (int column = 1; column <= display.columns(); ++column)
      grid.at(row, column) = display.cell(row, column);
  return grid;
}

// The terminal after every write so far, and how it compares with the display.
struct Terminal {
  Terminal(FakeTerminalDevice& device, int columns) : device(device), vt(kRows, columns) {}
  // Feeds the writes that came since the last look.
  void catch_up() {
    for (; fed < device.writes().size(); ++fed) vt.feed(device.writes()[fed]);
  }
  FakeTerminalDevice& device;
  VtScreen vt;
  std::size_t fed = 0;
};

struct Case {
  const char* name;
  int width;
  int row;             // where the prompt is written
  std::size_t prompt;  // its length: "?" and a blank at its end
  std::size_t typed;   // characters typed before the first look
};

// The prompt and the answer together end in column W; the label line is on.
const Case kCases[] = {
    {"answer at 80", 80, 5, 29, 51},
    {"answer at 40", 40, 5, 29, 11},
    {"answer at 80 on the last text row", 80, 24, 29, 51},
    {"answer at 40 on the last text row", 40, 24, 36, 4},
    {"prompt at 80", 80, 5, 80, 0},
    {"prompt at 40 on the last text row", 40, 24, 40, 0},
};

TEST(ScreenOnTerminal, TextEndingInColumnWIsShownCellForCellWithTheCursorThere) {
  for (const Case& c : kCases) {
    FakeTerminalDevice device;
    TerminalDisplay display(device, kRows, c.width, terminal::describe_terminal("xterm", nullptr));
    Terminal terminal(device, c.width);
    Screen screen(display);
    screen.toggle_labels();
    for (int row = 1; row < c.row; ++row) {
      for (const char ch : "row " + std::to_string(row)) screen.write_char(ch);
      screen.end_line();
    }
    for (std::size_t i = 0; i + 2 < c.prompt; ++i) screen.write_char('p');
    screen.write_char('?');
    screen.write_char(' ');

    ScriptedKeyboard keyboard;
    if (c.typed > 0) keyboard.type(std::string(c.typed, 'x'));
    keyboard.type("y");
    keyboard.press({'\r', 0x1C});
    int waits = 0;
    keyboard.on_wait([&] {
      ++waits;
      if (waits == 1 && c.typed > 0) return;  // before anything is typed
      terminal.catch_up();
      const bool before_y = waits == (c.typed > 0 ? 2 : 1);
      const int wanted_row = before_y ? c.row : std::min(c.row + 1, kRows - 1);
      SCOPED_TRACE(std::string(c.name) + (before_y ? ", before the y" : ", after the y"));
      EXPECT_EQ(difference(terminal.vt, cells_of(display)), "");
      EXPECT_EQ(terminal.vt.cursor_row(), wanted_row);
      EXPECT_EQ(terminal.vt.cursor_column(), before_y ? c.width : 2);
      EXPECT_TRUE(terminal.vt.cursor_visible());
      if (before_y && c.row > 1) {
        EXPECT_EQ(terminal.vt.row_text(1), "row 1") << "no scroll yet";
      }
      if (before_y && c.row < kRows - 1) {
        EXPECT_EQ(terminal.vt.row_text(c.row + 1), "");
      }
      EXPECT_EQ(terminal.vt.row_text(kRows).substr(0, 2), "1 ") << "the label line stays";
    });
    edit_with_keyboard(screen, keyboard);
    EXPECT_EQ(waits, c.typed > 0 ? 3 : 2) << c.name;
    EXPECT_EQ(terminal.vt.not_understood(), std::vector<std::string>{}) << c.name;
  }
}

// A report line that fills the row: the line end after it moves one row, so that the key
// prompt follows one empty row; on the last text row each line end scrolls once.
TEST(ScreenOnTerminal, AReportFillingItsRowIsFollowedByOneLineEnd) {
  for (const int row : {5, 24}) {
    const int width = 54;  // "File not found in module SLOTPUT  at address 0000:0000"
    FakeTerminalDevice device;
    TerminalDisplay display(device, kRows, width, terminal::describe_terminal("xterm", nullptr));
    Terminal terminal(device, width);
    test_support::FakeStandardStreams streams("", true, true);
    ScriptedKeyboard keyboard;
    Console console(streams, display, keyboard);
    for (int r = 1; r < row; ++r) {
      console.write_text("row " + std::to_string(r));
      console.end_line();
    }
    const std::string report = "File not found in module SLOTPUT  at address 0000:0000";
    console.write_text(report);
    console.flush();
    terminal.catch_up();
    EXPECT_EQ(difference(terminal.vt, cells_of(display)), "") << row;
    EXPECT_EQ(console.current_column(), width + 1) << row;
    EXPECT_EQ(terminal.vt.row_text(row), report) << row;
    console.end_line();
    console.end_line();
    console.write_text("Hit any key to return to system");
    console.flush();
    terminal.catch_up();
    EXPECT_EQ(difference(terminal.vt, cells_of(display)), "") << row;
    const int prompt_row = std::min(row + 2, kRows - 1);
    EXPECT_EQ(terminal.vt.row_text(prompt_row - 2), report) << row;
    EXPECT_EQ(terminal.vt.row_text(prompt_row - 1), "") << row;
    EXPECT_EQ(terminal.vt.row_text(prompt_row), "Hit any key to return to system") << row;
  }
}

}  // namespace
}  // namespace slotput::services
