/*
 * Gives monotonic clock readings as whole milliseconds.
 */
#include "host/monotonic_clock.h"

#include <time.h>

namespace slotput::host {

long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Rounds down: 2 s and 1,999,999 ns give 2001.
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace slotput::host
