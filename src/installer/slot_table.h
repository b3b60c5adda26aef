// The slot table: which slot numbers are accepted, the library position of each
// slot's entry, the companion entries of slots 27 and 36, and each entry's region.
#pragma once

#include <cstdint>
#include <optional>

namespace slotput::installer {

inline constexpr int kSlotEntries = 49;

bool slot_accepted(float s);
// The entry that an accepted s selects: s rounded to the nearest whole number,
// halves to the even one.
int slot_entry(float s);
// Library position of the entry that s selects.
float slot_position(float s);
// Entry 50 for exactly 27, entry 52 for exactly 36, none otherwise.
std::optional<float> companion_position(float s);
// The first position after the region of slot entry `entry` (1 to 49): the
// next entry's position, or 1168 past the last one.
std::int32_t region_end(int entry);

}  // namespace slotput::installer
