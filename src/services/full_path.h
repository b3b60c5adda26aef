// make_full_path: a file name or pattern made absolute ("C:\ICONS\DOG.ICN"),
// upper-cased and checked against the name rules, given as the value that the
// disk takes (platform/full_path.h).
#pragma once

#include <string_view>

#include "platform/disk.h"
#include "platform/full_path.h"

namespace slotput::services {

using platform::FullPath;

// At most 128 characters. Raises 64 "Bad file name" or 68 "Device unavailable".
FullPath make_full_path(std::string_view pattern, const platform::Disk& disk);

}  // namespace slotput::services
