/*
 * Builds the console and record files over the host's interfaces, runs the installer and turns the
 * stop that ends it into the end sequence.
 */
#include "installer/program.h"

#include "installer/main_loop.h"
#include "services/console.h"
#include "services/program_end.h"
#include "services/record_files.h"

namespace slotput::installer {

void run_program(Platform host) {
  // The console flags are fixed before the installer's first step.
  const services::ConsoleFlags flags{host.streams.input_is_console(),
                                     host.streams.output_is_console()};
  services::Console console(host.streams, host.display, host.keyboard);
  services::RecordFiles files(host.disk);
  // Console and files live outside the try block because the end sequence still uses them.
  try {
    run_installer({console, files, host.disk});
  } catch (const Stop& stop) {
    services::run_end_sequence(stop, console, files, host.keyboard, flags);
  }
}

}  // namespace slotput::installer
