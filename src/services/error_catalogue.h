// The message of each error code, from the table of failures (platform/failures.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/stop.h"

namespace slotput::services {

// The catalogue message of `code`, or "Unprintable error" for a code it lacks.
std::string_view error_message(std::uint16_t code);

}  // namespace slotput::services
