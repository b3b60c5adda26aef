// The time that the waits of the keyboard and of the conversation with the
// terminal are measured in: milliseconds of the monotonic clock.
#pragma once

namespace slotput::host {

long long monotonic_ms();

}  // namespace slotput::host
