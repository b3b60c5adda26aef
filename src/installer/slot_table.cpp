/*
 * Maps a typed slot number to positions in the library through one table whose entries count from
 * 1. Callers first filter the number, then round it to an entry, and use that entry's region end
 * as the limit for what they write.
 */
#include "installer/slot_table.h"

#include <array>
#include <cmath>

namespace slotput::installer {
namespace {

// Entries 1 to 49 are the slots; 50 to 52 the second places of slots 27, 34, 36.
constexpr std::array<float, 52> kSlotTable = {
    972,   2140,  3308,  4476,  5644,  6812,  7980,  9148,  10316, 11484, 12652, 13820, 14988,
    16156, 17324, 18492, 19660, 20828, 21996, 23164, 24332, 25500, 26668, 27836, 30156, 31324,
    32492, 34812, 35980, 37148, 38316, 39484, 40652, 41820, 44140, 45308, 47628, 48796, 49964,
    52284, 53452, 54620, 55788, 56956, 58124, 59292, 60460, 61628, 62796, 33652, 42980, 46468};

constexpr std::int32_t kSingleRegion = 1168;

float entry_position(int entry) {
  return kSlotTable[static_cast<std::size_t>(entry - 1)];
}

}  // namespace

bool slot_accepted(float s) {
  // Tested before rounding: 0.6 is refused although it would round to 1.
  if (s < 1) return false;
  if (s > 49) return false;
  return !(s == 34 || s == 24 || s == 39);
}

int slot_entry(float s) {
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int>(std::nearbyint(s));
}

float slot_position(float s) {
  return entry_position(slot_entry(s));
}

std::optional<float> companion_position(float s) {
  if (s == 27) return entry_position(50);
  if (s == 36) return entry_position(52);
  return std::nullopt;
}

std::int32_t region_end(int entry) {
  // The table goes on with second places after entry 49, so its end is computed: 62796 + 1168 =
  // 63964.
  if (entry == kSlotEntries)
    return static_cast<std::int32_t>(entry_position(entry)) + kSingleRegion;
  return static_cast<std::int32_t>(entry_position(entry + 1));
}

}  // namespace slotput::installer
