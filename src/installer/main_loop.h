// The installer: start-up, then the cycles in which the user names an icon file
// and a slot and the icon's body is copied into the library. Never returns: it
// ends by raising a stop (quit, failure or break).
#pragma once

#include "platform/disk.h"
#include "services/console.h"
#include "services/record_files.h"

namespace slotput::installer {

struct Services {
  services::Console& console;
  services::RecordFiles& files;
  platform::Disk& disk;
};

[[noreturn]] void run_installer(Services services);

}  // namespace slotput::installer
