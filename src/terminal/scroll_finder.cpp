/*
 * Reduces rows of cells to 64-bit hashes and picks the scroll under which the most rows already
 * hold what is wanted. A grid row and a blank row go through the same step, cell by cell, so their
 * hashes compare when both cover the same number of columns. best_shift sees hashes alone and
 * takes equal ones for equal rows.
 */
#include "terminal/scroll_finder.h"

#include "terminal/code_page_437.h"

namespace slotput::terminal {

namespace {

// FNV-1a over each cell's glyph and shown colours; blink (bit 7) is not shown.
constexpr std::uint64_t kRowHashStart = 0xCBF29CE484222325ULL;

std::uint64_t hash_with(std::uint64_t hash, char32_t glyph, int attribute) {
  // The attribute takes the low 8 bits and the glyph the bits above: U+0041 with 07h gives 4107h.
  const std::uint64_t value =
      static_cast<std::uint64_t>(glyph) << 8 | static_cast<std::uint64_t>(attribute);
  return (hash ^ value) * 0x100000001B3ULL;
}

}  // namespace

std::uint64_t ScrollFinder::row_hash(const CellGrid& grid, int row, int columns) {
  std::uint64_t hash = kRowHashStart;
  for (int column = 1; column <= columns; ++column) {
    const platform::Cell cell = grid.at(row, column);
    hash = hash_with(hash, cp437_to_unicode(cell.byte), cell.attribute & 0x7F);
  }
  return hash;
}

std::uint64_t ScrollFinder::blank_row_hash(int columns) {
  std::uint64_t hash = kRowHashStart;
  for (int column = 1; column <= columns; ++column)
    hash = hash_with(hash, U' ', platform::kLightGreyOnBlack);
  return hash;
}

int ScrollFinder::best_shift(const std::vector<std::uint64_t>& picture,
                             const std::vector<std::uint64_t>& wanted,
                             std::optional<std::uint64_t> incoming) {
  const int bottom = static_cast<int>(picture.size());
  auto shown = [&](int row) { return picture[static_cast<std::size_t>(row - 1)]; };
  auto want = [&](int row) { return wanted[static_cast<std::size_t>(row - 1)]; };
  auto comes_in = [&](int row) { return incoming && want(row) == *incoming ? 1 : 0; };
  int best = 0;
  int most_equal = 0;
  for (int row = 1; row <= bottom; ++row) most_equal += want(row) == shown(row) ? 1 : 0;
  // A later shift must beat the best count outright, so a tie goes to the smaller shift, and to up
  // before down. With A B C shown and B C D wanted, no row matches in place, while shift 1 up
  // matches two, or three when D is incoming.
  for (int shift = 1; shift <= bottom && most_equal < bottom; ++shift) {
    int up = 0;
    int down = 0;
    for (int row = 1; row <= bottom - shift; ++row) {
      up += want(row) == shown(row + shift) ? 1 : 0;
      down += want(row + shift) == shown(row) ? 1 : 0;
    }
    // Rows come in at the bottom for a scroll up and at the top for one down.
    for (int row = 1; row <= shift; ++row) {
      up += comes_in(bottom - shift + row);
      down += comes_in(row);
    }
    if (up > most_equal) {
      best = shift;
      most_equal = up;
    }
    if (down > most_equal) {
      best = -shift;
      most_equal = down;
    }
  }
  return best;
}

}  // namespace slotput::terminal
