/*
 * Ends the program in a fixed order: report the stop, close the record files, hold the screen for
 * a key, flush. The pending code carries the outcome between these steps, so a quit whose closing
 * is refused goes on as a failure.
 */
#include "services/program_end.h"

#include <cstdio>

#include "services/error_catalogue.h"

namespace slotput::services {
namespace {

constexpr std::string_view kModuleNameField = "SLOTPUT ";

bool is_failure(std::uint16_t pending) {
  return pending != kQuitCode && pending != kBreakMarker;
}

}  // namespace

void write_failure_report(const Stop& failure, Console& console) {
  char address[16];
  // Short values are padded with zeros: a site of 0x2A prints as 002A.
  std::snprintf(address, sizeof address, "%04X:%04X", unsigned{kInstallerModule},
                unsigned{failure.site});
  console.end_line();
  console.write_text(error_message(failure.code));
  console.write_text(" in ");
  console.write_text("module ");
  console.write_text(kModuleNameField);
  console.write_text(" at address ");
  console.write_text(address);
  console.end_line();
}

void run_end_sequence(const Stop& stop, Console& console, RecordFiles& files,
                      platform::Keyboard& keyboard, ConsoleFlags flags) {
  std::uint16_t pending = stop.code;
  if (is_failure(pending)) write_failure_report(stop, console);
  if (pending == kBreakMarker) {
    keyboard.discard_waiting_keys();
    console.write_text("*Break*");
  }

  // Each round closes at least the file whose refusal it met.
  for (;;) {
    try {
      files.close_record_file();
      break;
    } catch (const Stop& refusal) {
      // With a failure or break already pending, a refusal is passed over and closing is tried
      // again.
      if (pending == kQuitCode) {
        pending = refusal.code;
        Stop late = refusal;
        // The report shows where the program stopped, not where closing was refused.
        late.site = stop.site;
        write_failure_report(late, console);
      }
    }
  }

  if (pending != kQuitCode && flags.input_is_console && flags.output_is_console) {
    console.end_line();
    console.write_text("Hit any key to return to system");
    console.flush();
    keyboard.pause_briefly();
    // Keys typed before the prompt must not answer it.
    keyboard.discard_waiting_keys();
    // An interrupted wait (a resize) has the screen drawn again, then goes on.
    while (keyboard.wait_for_key() == platform::Wait::interrupted) console.flush();
    console.end_line();
  }
  console.flush();
}

}  // namespace slotput::services
