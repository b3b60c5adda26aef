// make_full_path: a file name or pattern made absolute ("C:\ICONS\DOG.ICN"),
// upper-cased and checked against the name rules.
#pragma once

#include <string>
#include <string_view>

#include "platform/disk.h"

namespace slotput::services {

struct FullPath {
  std::string path;      // at most 128 characters
  int drive_number = 0;  // 1 for A, 2 for B, ...
};

// Raises 64 "Bad file name" or 68 "Device unavailable".
FullPath make_full_path(std::string_view pattern, const platform::Disk& disk);

}  // namespace slotput::services
