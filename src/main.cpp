// slotput: installs icon images into the icon library VELK.TLB of the current
// directory. Sets up the host around the program and ends with its status.
#include <cstdlib>

#include "host/command_line.h"
#include "host/posix_file_system.h"
#include "host/posix_standard_streams.h"
#include "host/signal_handling.h"
#include "host/standard_descriptors.h"
#include "host/terminal_console.h"
#include "host/terminal_database.h"
#include "host/terminal_session.h"
#include "installer/program.h"
#include "platform/disk.h"

namespace {

// Status for a fault below the services, which ends without the report.
constexpr int kFaultStatus = 255;

int run() {
  using namespace slotput;
  // No file of the program may take a standard number.
  host::open_closed_standard_descriptors();
  // Every signal's handling, for the whole run, terminal or not, to the process's end.
  host::SignalHandling signals(host::SignalHandling::Lifetime::process);
  host::PosixStandardStreams streams;
  // What the terminal can do, once, from TERM and the terminal database.
  const terminal::TerminalDescription description = host::describe_terminal_from_environment(
      streams.input_is_console() || streams.output_is_console());
  // A terminal that cannot move the cursor is written lines and types lines.
  if (!description.moves_cursor) streams.take_terminal_as_lines();
  // Raw mode on the terminals from here on; put back when this goes out of scope,
  // after the console below has drawn its last.
  host::TerminalSession terminal(streams.input_is_console(), streams.output_is_console());
  host::TerminalConsole console(terminal, description);
  // One drive, C:, whose root and current directory are where the program started.
  host::PosixFileSystem file_system;
  platform::Disk disk(file_system, {{'C', ".", ""}}, 'C');
  installer::run_program({streams, disk, console.keyboard(), console.display()});
  streams.flush_output();
  console.finish();
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // --help and --version are answered, anything else refused, before any file is opened.
    if (const auto status = slotput::host::answer_command_line(argc, argv)) return *status;
    return run();
  } catch (...) {
    return kFaultStatus;
  }
}
