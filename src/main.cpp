// slotput: installs icon images into the icon library VELK.TLB of the current
// directory. Sets up the host around the program and ends with its status.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "host/command_line.h"
#include "host/posix_file_system.h"
#include "host/posix_standard_streams.h"
#include "host/signal_handling.h"
#include "host/standard_descriptors.h"
#include "host/terminal_database.h"
#include "host/terminal_keyboard.h"
#include "host/terminal_session.h"
#include "installer/program.h"
#include "platform/disk.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "terminal/terminal_display.h"

namespace {

// Status for a fault below the services, which ends without the report.
constexpr int kFaultStatus = 255;
// How long the way out waits for a terminal's reply still on its way.
constexpr int kReplyWaitMs = 200;

int run() {
  using namespace slotput;
  // No file of the program may take a standard number.
  host::open_closed_standard_descriptors();
  // Every signal's handling, for the whole run, terminal or not; put back last.
  host::SignalHandling signals;
  host::PosixStandardStreams streams;
  // What the terminal can do, once, from TERM and the terminal database.
  const terminal::TerminalDescription description = host::describe_terminal_from_environment(
      streams.input_is_console() || streams.output_is_console());
  // A terminal that cannot move the cursor is written lines and types lines.
  if (!description.moves_cursor) streams.take_terminal_as_lines();
  // Raw mode on the terminals from here on; put back when this goes out of scope,
  // after the display below has drawn its last.
  host::TerminalSession terminal(streams.input_is_console(), streams.output_is_console());

  // The layout keeps the size the screen had at the start; a text area needs a
  // row above the bottom row.
  const platform::ScreenSize size = terminal.size();
  const int rows = std::max(size.rows, 2);
  const int columns = std::max(size.columns, 1);
  std::optional<host::PosixTerminalDevice> device;
  std::unique_ptr<platform::Display> display;
  terminal::TerminalDisplay* terminal_display = nullptr;
  if (terminal.screen_fd() >= 0) {
    device.emplace(terminal);
    // The terminal is asked questions only where the replies come back as keys.
    auto shown = std::make_unique<terminal::TerminalDisplay>(*device, rows, columns, description,
                                                             terminal.screen_answers_to_keys());
    terminal_display = shown.get();
    display = std::move(shown);
  } else {
    display = std::make_unique<platform::UnseenDisplay>(rows, columns);
  }
  std::unique_ptr<platform::Keyboard> keyboard;
  host::TerminalKeyboard* terminal_keyboard = nullptr;
  if (terminal.keys_fd() >= 0) {
    // The keys are read in the forms of the terminal's family.
    auto keys = std::make_unique<host::TerminalKeyboard>(terminal.keys_fd(), terminal.erase_byte(),
                                                         description.keys);
    if (terminal_display != nullptr) {
      keys->on_cursor_style(
          [terminal_display](int style) { terminal_display->cursor_style_reported(style); });
      keys->on_mode_report([terminal_display](int mode, int value) {
        terminal_display->mode_reported(mode, value);
      });
      // The display takes the resize at its next refresh, which the ended wait brings.
      keys->on_resize_check([&terminal] { return terminal.resize_pending(); });
    }
    terminal_keyboard = keys.get();
    keyboard = std::move(keys);
  } else
    keyboard = std::make_unique<platform::AbsentKeyboard>();

  // One drive, C:, whose root and current directory are where the program started.
  host::PosixFileSystem file_system;
  platform::Disk disk(file_system, {{'C', ".", ""}}, 'C');
  installer::run_program({streams, disk, *keyboard, *display});
  streams.flush_output();
  if (terminal_display != nullptr) {
    // A reply still on its way is waited for a little and taken, so that the
    // shell does not read it; then the terminal is put back.
    if (terminal_keyboard != nullptr && terminal_display->awaiting_replies())
      terminal_keyboard->drain_replies(
          kReplyWaitMs, [terminal_display] { return terminal_display->awaiting_replies(); });
    terminal_display->finish();
  }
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
