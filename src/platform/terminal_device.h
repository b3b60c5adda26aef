// The terminal that the display draws on, as the renderer needs it: writing
// bytes, its size now, whether it was resized, and what to write to it should
// the program be ended by a signal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace slotput::platform {

struct ScreenSize {
  int rows = 25;
  int columns = 80;
};

class TerminalDevice {
 public:
  virtual ~TerminalDevice() = default;
  // Writes all the bytes in one go; a terminal that takes no more drops them.
  virtual void write_all(std::string_view bytes) = 0;
  // The terminal's size now, if it tells.
  virtual std::optional<ScreenSize> current_size() = 0;
  // Whether the terminal was resized since the last call.
  virtual bool take_resized() = 0;
  // Kept for the way out by a signal: the bytes that put the terminal back
  // (cursor, scroll region, modes). Replaced whenever they change.
  virtual void set_exit_sequence(std::string_view bytes) = 0;
};

}  // namespace slotput::platform
