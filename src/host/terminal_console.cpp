#include "host/terminal_console.h"

#include <algorithm>

#include "host/monotonic_clock.h"
#include "host/signal_handling.h"

namespace slotput::host {

// The terminal is asked questions only where its replies come back among the keys.
TerminalConsole::TerminalConsole(TerminalSession& session, const TerminalDescription& description)
    : keys_fd_(session.keys_fd()),
      conversation_(description, session.screen_answers_to_keys(), monotonic_ms) {
  const platform::ScreenSize size = session.size();
  const int rows = std::max(size.rows, 2);
  const int columns = std::max(size.columns, 1);
  if (session.screen_fd() >= 0) {
    device_.emplace(session);
    auto shown = std::make_unique<terminal::TerminalDisplay>(*device_, rows, columns, description,
                                                             &conversation_);
    shown_ = shown.get();
    display_ = std::move(shown);
  } else {
    display_ = std::make_unique<platform::UnseenDisplay>(rows, columns);
  }
  if (keys_fd_ >= 0) {
    // The keys are read in the forms of the terminal's family.
    keys_.emplace(keys_fd_, session.erase_byte(), description.keys, &conversation_);
    // The display takes the resize at its next refresh, which the ended wait brings.
    if (shown_ != nullptr) keys_->on_resize_check([&session] { return session.resize_pending(); });
  }
  conversation_.on_change([this] { tell_signal_handling(); });
}

void TerminalConsole::tell_signal_handling() const {
  if (conversation_.awaiting())
    await_replies_at_exit(keys_fd_, conversation_.deadline());
  else
    await_replies_at_exit(-1, 0);
}

void TerminalConsole::finish() {
  if (keys_) keys_->take_outstanding_replies();
  await_replies_at_exit(-1, 0);
  if (shown_ != nullptr) shown_->finish();
}

}  // namespace slotput::host
