// The whole program over the platform interfaces: the installer's run and the
// end sequence of whichever way it stopped. The host setup around it is main's.
#pragma once

#include "platform/disk.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/standard_streams.h"

namespace slotput::installer {

struct Platform {
  platform::StandardStreams& streams;
  platform::Disk& disk;
  platform::Keyboard& keyboard;
  platform::Display& display;
};

// Runs until the user quits, a step fails or the break key is read; every
// file is closed when it returns. The exit status is then 0.
void run_program(Platform host);

}  // namespace slotput::installer
