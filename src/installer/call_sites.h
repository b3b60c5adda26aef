// The installer's call sites: each step that can fail has a fixed offset, which
// the failure report shows as its address, so that the same failure always
// names the same step.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/stop.h"

namespace slotput::installer {

namespace site {
// Start-up.
inline constexpr std::uint16_t kStartClearScreen = 0x0010;
inline constexpr std::uint16_t kOpenLibrary = 0x001A;
inline constexpr std::uint16_t kBindLibraryField = 0x0022;
// The cycle.
inline constexpr std::uint16_t kCycleClearScreen = 0x0025;
inline constexpr std::uint16_t kListIconFiles = 0x002A;
inline constexpr std::uint16_t kAskIconName = 0x0034;
inline constexpr std::uint16_t kJoinIconName = 0x003C;
inline constexpr std::uint16_t kQuit = 0x0041;
inline constexpr std::uint16_t kAskSlot = 0x004B;
inline constexpr std::uint16_t kOpenIconFile = 0x005D;
inline constexpr std::uint16_t kBindIconField = 0x0065;
// The transfer.
inline constexpr std::uint16_t kBodyLength = 0x0072;
inline constexpr std::uint16_t kSlotEntry = 0x0078;
inline constexpr std::uint16_t kRegionCheck = 0x007F;
inline constexpr std::uint16_t kReadBodyByte = 0x0089;
inline constexpr std::uint16_t kCopyBodyByte = 0x008F;
inline constexpr std::uint16_t kWriteBodyByte = 0x0096;
inline constexpr std::uint16_t kCompanionLength = 0x00A2;
inline constexpr std::uint16_t kReadCompanionByte = 0x00AB;
inline constexpr std::uint16_t kCopyCompanionByte = 0x00B1;
inline constexpr std::uint16_t kWriteCompanionByte = 0x00B8;
inline constexpr std::uint16_t kCommitLibrary = 0x00C0;
inline constexpr std::uint16_t kCloseIconFile = 0x00C8;
}  // namespace site

// Runs one step of the installer; a stop raised inside it leaves carrying the
// step's call site (the innermost site wins).
template <typename Step>
decltype(auto) at(std::uint16_t call_site, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (Stop& stop) {
    stop.mark_call_site(call_site);
    throw;
  }
}

}  // namespace slotput::installer
