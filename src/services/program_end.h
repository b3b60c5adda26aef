// The way out: the failure report or the break message, closing every file, and
// on a console the key prompt before the program ends.
#pragma once

#include "platform/keyboard.h"
#include "platform/stop.h"
#include "services/console.h"
#include "services/record_files.h"

namespace slotput::services {

// Whether each standard handle is the console, fixed at start-up.
struct ConsoleFlags {
  bool input_is_console = false;
  bool output_is_console = false;
};

// The installer's module in the report's address.
inline constexpr std::uint16_t kInstallerModule = 0x0001;

// Writes the report line of a failure: a line break, the message, the module and
// the address, a line break.
void write_failure_report(const Stop& failure, Console& console);

// Everything that follows a stop up to the process exit, which the caller makes
// with status 0. A file that fails to close after a plain quit is reported as a
// failure of its own; after a failure or a break, such a refusal adds nothing.
void run_end_sequence(const Stop& stop, Console& console, RecordFiles& files,
                      platform::Keyboard& keyboard, ConsoleFlags flags);

}  // namespace slotput::services
