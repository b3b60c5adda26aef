// list_files: the heading with the current directory, the entries that match a
// pattern in 18-character fields, and the free space.
#pragma once

#include <string_view>

#include "platform/disk.h"
#include "services/console.h"

namespace slotput::services {

// Raises 64 or 68 for a bad pattern, 53 when nothing matches.
void list_files(std::string_view pattern, Console& console, platform::Disk& disk);

}  // namespace slotput::services
