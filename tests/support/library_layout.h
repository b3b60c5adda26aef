// Where the installer writes an icon's body in the library, and the addresses that its failure
// reports give, as the tests know them. They are written out here, apart from the program's own
// slot table and call sites, so that a fault in those shows in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace slotput::test_support::layout {

// The library position (counted from 1) of a slot's entry: +1168 from one slot to the next,
// +2320 after the double-size slots 24, 27, 34, 36 and 39.
inline constexpr std::size_t kSlot1 = 972;
inline constexpr std::size_t kSlot2 = 2140;
inline constexpr std::size_t kSlot3 = 3308;
inline constexpr std::size_t kSlot5 = 5644;
inline constexpr std::size_t kSlot24 = 27836;
inline constexpr std::size_t kSlot25 = 30156;
inline constexpr std::size_t kSlot27 = 32492;
inline constexpr std::size_t kSlot28 = 34812;
inline constexpr std::size_t kSlot34 = 41820;
inline constexpr std::size_t kSlot36 = 45308;
inline constexpr std::size_t kSlot49 = 62796;
// Where the second (companion) pass of slots 27 and 36 writes from.
inline constexpr std::size_t kSlot27Companion = 33652;
inline constexpr std::size_t kSlot36Companion = 46468;
// The bytes of a single-size slot's region.
inline constexpr std::size_t kRegionLength = 1168;

// The installer's steps, by the address (after "0001:") that a failure report gives.
inline constexpr std::uint16_t kAtOpenLibrary = 0x001A;
inline constexpr std::uint16_t kAtListing = 0x002A;
inline constexpr std::uint16_t kAtAskIconName = 0x0034;
inline constexpr std::uint16_t kAtQuit = 0x0041;
inline constexpr std::uint16_t kAtOpenIcon = 0x005D;
inline constexpr std::uint16_t kAtBodyLength = 0x0072;
inline constexpr std::uint16_t kAtRegionCheck = 0x007F;
inline constexpr std::uint16_t kAtReadBody = 0x0089;
inline constexpr std::uint16_t kAtWriteBody = 0x0096;
inline constexpr std::uint16_t kAtCompanionLength = 0x00A2;
inline constexpr std::uint16_t kAtReadCompanion = 0x00AB;
inline constexpr std::uint16_t kAtWriteCompanion = 0x00B8;
inline constexpr std::uint16_t kAtCommit = 0x00C0;
inline constexpr std::uint16_t kAtCloseIcon = 0x00C8;

// An address as a report writes it: four upper-case hex digits, "002A".
inline std::string address_text(std::uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", unsigned{address});
  return text;
}

}  // namespace slotput::test_support::layout
