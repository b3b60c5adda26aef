#include "terminal/scroll_finder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace slotput::terminal {
namespace {

using platform::Cell;

// Rows named by letters, '.' a blank row: their hashes as the finder sees them.
std::vector<std::uint64_t> hashes(const std::string& rows, int columns = 6) {
  CellGrid grid(static_cast<int>(rows.size()), columns);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] != '.')
      grid.at(static_cast<int>(i) + 1, 1) = Cell{static_cast<std::uint8_t>(rows[i]), 0x07};
  std::vector<std::uint64_t> out;
  for (int row = 1; row <= grid.rows(); ++row)
    out.push_back(ScrollFinder::row_hash(grid, row, columns));
  return out;
}

TEST(ScrollFinderTest, FindsTheShiftThatKeepsTheMostRows) {
  struct Case {
    const char* shown;
    const char* wanted;
    bool incoming_blank;  // the terminal erases with the current colour
    int shift;
  };
  const Case cases[] = {
      {"ABCDEF", "BCDEF.", true, 1},   // a line end at the foot of the text area
      {"ABCDEF", "CDEFGH", true, 2},   // two new rows
      {"ABCDEF", ".ABCDE", true, -1},  // down one
      {"ABCDEF", "ABCDEF", true, 0},   // nothing moved
      {"ABCDEF", "AXCDEF", true, 0},   // one row changed in place
      {"ABCDEF", "UVWXYZ", true, 0},   // nothing in common
      {"ABCDEF", "BCDEF.", false, 1},  // the blank row is drawn anyway: still one
      {"A.....", "......", true,
       1},  // the row that comes in is blank too: the renderer weighs the bytes
      {"ABC...", "BC....", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " to " + c.wanted);
    const std::optional<std::uint64_t> incoming =
        c.incoming_blank ? std::optional<std::uint64_t>(ScrollFinder::blank_row_hash(6))
                         : std::nullopt;
    EXPECT_EQ(ScrollFinder::best_shift(hashes(c.shown), hashes(c.wanted), incoming), c.shift);
  }
}

// Rows that the terminal draws alike hash alike: 00h and 20h are both blank, and
// blink is not shown; other colours and glyphs differ.
TEST(ScrollFinderTest, RowsThatLookAlikeHashAlike) {
  CellGrid grid(4, 3);
  grid.at(2, 2) = Cell{0x00, 0x07};
  grid.at(3, 2) = Cell{0x20, 0x87};
  grid.at(4, 2) = Cell{0x20, 0x17};
  const std::uint64_t blank = ScrollFinder::blank_row_hash(3);
  EXPECT_EQ(ScrollFinder::row_hash(grid, 1, 3), blank);
  EXPECT_EQ(ScrollFinder::row_hash(grid, 2, 3), blank);
  EXPECT_EQ(ScrollFinder::row_hash(grid, 3, 3), blank);
  EXPECT_NE(ScrollFinder::row_hash(grid, 4, 3), blank);
  // Only the shown columns count.
  grid.at(1, 3) = Cell{'X', 0x07};
  EXPECT_EQ(ScrollFinder::row_hash(grid, 1, 2), ScrollFinder::blank_row_hash(2));
}

}  // namespace
}  // namespace slotput::terminal
