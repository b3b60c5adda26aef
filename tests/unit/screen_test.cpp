// The screen model: the column W + 1 rule, scrolling only the text area,
// clearing, and the function-key label line.
#include "services/screen.h"

#include <gtest/gtest.h>

#include "support/memory_display.h"

namespace slotput::services {
namespace {

using test_support::MemoryDisplay;

// The cast keeps bytes from 80h up in the range 128 to 255 where char is signed.
void write(Screen& screen, const std::string& text) {
  for (const char c : text) screen.write_char(static_cast<std::uint8_t>(c));
}

TEST(Screen, ACharacterInTheLastColumnLeavesTheCursorInColumnWPlusOne) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  // Eighty characters fill row 1 exactly. The model then rests at 81, one past the edge, while the
  // display is given 80, a column that exists.
  write(screen, std::string(80, 'x'));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 81);
  EXPECT_EQ(display.cursor_column(), 80) << "shown in column W";
  screen.end_line();
  EXPECT_EQ(screen.cursor_row(), 2) << "a line end after column W moves down one row only";
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, TheNextCharacterAfterColumnWGoesToTheNextRow) {
  MemoryDisplay display(25, 40);
  Screen screen(display);
  // The wrap waits for the 41st character: b opens row 2 and leaves the cursor in column 2.
  write(screen, std::string(40, 'a') + "b");
  EXPECT_EQ(display.row_text(1), std::string(40, 'a'));
  EXPECT_EQ(display.row_text(2), "b");
  EXPECT_EQ(screen.cursor_column(), 2);
}

TEST(Screen, ALineEndOnTheLastTextRowScrollsTheTextAreaOnly) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  screen.toggle_labels();
  for (int row = 1; row <= 24; ++row) {
    write(screen, "row " + std::to_string(row));
    // Row 24 gets no line end here, since that would already scroll; the single scroll under test
    // comes after the labels are saved.
    if (row < 24) screen.end_line();
  }
  const std::string labels = display.row_text(25);
  screen.end_line();
  EXPECT_EQ(display.row_text(1), "row 2");
  EXPECT_EQ(display.row_text(23), "row 24");
  EXPECT_EQ(display.row_text(24), "");
  EXPECT_EQ(display.row_text(25), labels) << "the bottom row does not move";
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, ClearBlanksEveryCellAndHomesTheCursor) {
  for (const bool labels : {false, true}) {
    MemoryDisplay display(25, 80);
    Screen screen(display);
    write(screen, "some text");
    screen.end_line();
    write(screen, "more");
    screen.end_line();
    // Leaves the cursor in column 81 of row 3, so that clear is also tried with a wrap still
    // pending.
    write(screen, std::string(80, 'w'));  // up to the last column
    if (labels) screen.toggle_labels();
    screen.clear();
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(display.row_text(row), "") << row;
    // Row 25 must show text after the clear when the labels are on, and be blank when they are
    // off.
    EXPECT_EQ(display.row_text(25).empty(), !labels);
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(display.shape(), platform::CursorShape::hidden);
  }
}

TEST(Screen, LabelLineHasOneEightColumnFieldPerFunctionKey) {
  struct Case {
    int width;
    std::string row;
  };
  // Key n starts in column 8 * (n - 1) + 1, so key 10 starts in column 73, and a width of 40 holds
  // 40 / 8 = 5 keys. The expected rows stop at the last digit because row_text leaves trailing
  // blanks out.
  const Case cases[] = {
      {80, "1       2       3       4       5       6       7       8       9       10"},
      {40, "1       2       3       4       5"},
  };
  for (const Case& c : cases) {
    MemoryDisplay display(25, c.width);
    Screen screen(display);
    // Two characters put the cursor in column 3, away from home, so that a toggle that failed to
    // restore it would show.
    write(screen, "AB");
    screen.toggle_labels();
    EXPECT_EQ(display.row_text(25), c.row) << c.width;
    EXPECT_EQ(screen.cursor_column(), 3) << "the cursor returns to where it was";
    screen.toggle_labels();
    EXPECT_EQ(display.row_text(25), "") << c.width;
  }
}

}  // namespace
}  // namespace slotput::services
