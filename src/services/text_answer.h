// Reading a text answer out of a finished answer line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace slotput::services {

// The text that `line` holds, or nullopt when the line breaks the text rules
// ("Redo from start").
std::optional<std::string> read_text_answer(std::string_view line);

}  // namespace slotput::services
