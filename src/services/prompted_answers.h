// ask_text and ask_number: a prompt, one answer line typed with the line editor,
// and the answer read out of it; an invalid line is complained about and asked again.
#pragma once

#include <string>
#include <string_view>

#include "services/console.h"

namespace slotput::services {

std::string ask_text(std::string_view prompt, Console& console);
float ask_number(std::string_view prompt, Console& console);

}  // namespace slotput::services
