// The one exception that ends the program: a failing step raises it with its
// error code, quitting raises it with code 0, the break key with the break marker.
// It is caught once, in main, which runs the end sequence.
#pragma once

#include <cstdint>

namespace slotput {

// Pending error code values that are not error codes.
inline constexpr std::uint16_t kQuitCode = 0;
inline constexpr std::uint16_t kBreakMarker = 0x0100;

struct Stop {
  std::uint16_t code = kQuitCode;
  // Offset of the installer's call site that the failure is reported at; set by
  // the installer as the stop passes through its step (see installer/call_sites.h).
  std::uint16_t site = 0;
  bool has_site = false;
};

// Raises error `code` (1 to 255). Never returns.
[[noreturn]] inline void raise_error(std::uint16_t code) {
  throw Stop{code, 0, false};
}

}  // namespace slotput
