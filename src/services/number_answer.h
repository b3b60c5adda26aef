// Reading a number answer out of a finished answer line.
#pragma once

#include <optional>
#include <string_view>

namespace slotput::services {

// The single-precision number that `line` holds, or nullopt when the line breaks
// the number rules ("Redo from start"). Raises 6 "Overflow" or 13 "Type
// mismatch" for a conversion that fails.
std::optional<float> read_number_answer(std::string_view line);

}  // namespace slotput::services
