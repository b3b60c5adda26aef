// The console on the terminals of a session: the display drawn on the screen
// terminal, the keyboard read from the keys terminal, and the conversation with
// the terminal that answers the program's questions, put together from the
// session and the terminal's description. Where a terminal is missing, its part
// is the one that stands for none.
#pragma once

#include <memory>
#include <optional>

#include "host/terminal_keyboard.h"
#include "host/terminal_session.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "terminal/conversation.h"
#include "terminal/description.h"
#include "terminal/terminal_display.h"

namespace slotput::host {

using terminal::TerminalDescription;

class TerminalConsole {
 public:
  // The layout keeps the size the screen had at the start, with a row for the
  // text area above the bottom row.
  TerminalConsole(TerminalSession& session, const TerminalDescription& description);
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  platform::Display& display() { return *display_; }
  platform::Keyboard& keyboard() {
    return keys_ ? static_cast<platform::Keyboard&>(*keys_) : absent_keys_;
  }

  // The way out: the replies still on their way are taken, so that the shell
  // does not read them, and the screen terminal is put back.
  void finish();

 private:
  // Tells the signals' way out whether replies are still on their way.
  void tell_signal_handling() const;

  int keys_fd_;
  terminal::Conversation conversation_;
  std::optional<PosixTerminalDevice> device_;
  terminal::TerminalDisplay* shown_ = nullptr;
  std::unique_ptr<platform::Display> display_;
  // The keyboard of the keys terminal, where there is one; else no key ever comes.
  std::optional<TerminalKeyboard> keys_;
  platform::AbsentKeyboard absent_keys_;
};

}  // namespace slotput::host
