// slotput: installs icon images into the icon library VELK.TLB of the current
// directory. Sets up the host around the program and ends with its status.
#include <cstdlib>

#include "installer/program.h"
#include "platform/disk.h"
#include "platform/display.h"
#include "platform/host_session.h"
#include "platform/posix_file_system.h"
#include "platform/posix_keyboard.h"
#include "platform/posix_standard_streams.h"

namespace {

// Status for a fault below the services, which ends without the report.
constexpr int kFaultStatus = 255;

int run() {
  using namespace slotput;
  platform::PosixStandardStreams streams;
  platform::HostSession session;
  const platform::ScreenSize screen =
      platform::HostSession::screen_size(streams.input_is_console(), streams.output_is_console());

  // One drive, C:, whose root and current directory are where the program started.
  platform::PosixFileSystem file_system;
  platform::Disk disk(file_system, {{'C', ".", ""}}, 'C');
  platform::PosixKeyboard keyboard;
  platform::UnseenDisplay display(screen.rows, screen.columns);
  installer::run_program({streams, disk, keyboard, display});
  streams.flush_output();
  return EXIT_SUCCESS;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (...) {
    return kFaultStatus;
  }
}
