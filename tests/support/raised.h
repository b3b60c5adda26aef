// The error code that a step raised, for tests of services that raise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/stop.h"

namespace slotput::test_support {

// The code of the stop that `step` raised, or nullopt when it returned.
inline std::optional<std::uint16_t> raised(const std::function<void()>& step) {
  try {
    step();
  } catch (const Stop& stop) {
    return stop.code;
  }
  return std::nullopt;
}

}  // namespace slotput::test_support
