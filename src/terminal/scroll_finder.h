// Finds the scroll of the text area that brings the most rows of what the
// terminal shows to what is wanted, from a hash of each row: the renderer then
// weighs the scroll's bytes against drawing the rows without it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/cell_grid.h"

namespace slotput::terminal {

using platform::CellGrid;

class ScrollFinder {
 public:
  // A hash of the glyph and shown colours of columns 1 to `columns` of `row`,
  // so that rows the terminal draws alike hash alike.
  static std::uint64_t row_hash(const CellGrid& grid, int row, int columns);
  // The hash of a row of blanks in the normal colours.
  static std::uint64_t blank_row_hash(int columns);

  // The shift of rows 1 to picture.size() that makes the most rows of
  // `picture` equal to `wanted` (up above 0, down below), or 0 when none beats
  // leaving them. The rows that a scroll brings in hash as `incoming`; nothing
  // where they match no wanted row (a terminal that fills them with its own
  // background).
  static int best_shift(const std::vector<std::uint64_t>& picture,
                        const std::vector<std::uint64_t>& wanted,
                        std::optional<std::uint64_t> incoming);
};

}  // namespace slotput::terminal
