#include "host/terminal_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "host/monotonic_clock.h"
#include "host/signal_handling.h"
#include "platform/stop.h"

namespace slotput::host {

namespace {

// Reads that discarding the waiting keys makes at most before it flushes the rest.
constexpr int kMostDiscardReads = 64;
constexpr int kPauseMs = 250;

// Waits on `entries` (none: a pause) for up to `timeout_ms` (-1: without
// limit), letting in the signals that cut a wait short.
int wait_with_signals(pollfd* entries, nfds_t count, int timeout_ms) {
  const sigset_t mask = waiting_signal_mask();
  const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  return ::ppoll(entries, count, timeout_ms < 0 ? nullptr : &timeout, &mask);
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, std::uint8_t erase_byte, KeyFamily family,
                                   Conversation* conversation)
    : fd_(fd), conversation_(conversation), decoder_(erase_byte, family, conversation) {}

TerminalKeyboard::Ready TerminalKeyboard::wait_readable(int timeout_ms) {
  looked_ = false;
  for (;;) {
    pollfd entry{fd_, POLLIN, 0};
    const int ready = wait_with_signals(&entry, 1, timeout_ms);
    if (ready > 0) return Ready::yes;  // bytes, or a hang-up or error that the read reports
    if (ready == 0) return Ready::no;
    if (errno != EINTR) {
      ended_ = true;  // the terminal can no longer be waited on
      return Ready::yes;
    }
    // A signal (a resize) cut the wait short: the screen catches up before the
    // next wait. A mere look goes on at once.
    interrupted_ = true;
    if (timeout_ms != 0) return Ready::interrupted;
  }
}

std::vector<PcKey>& TerminalKeyboard::keys_to_add() {
  if (queue_empty()) {
    queue_.clear();
    next_ = 0;
  }
  return queue_;
}

void TerminalKeyboard::read_bytes(std::size_t most) {
  if (ended_) return;
  std::uint8_t bytes[kReadSize];
  ssize_t count = ::read(fd_, bytes, std::min(most, sizeof bytes));
  if (count < 0) {
    // A non-blocking terminal that had none: the next wait polls for them.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno == EINTR)
      interrupted_ = true;  // a resize: the screen catches up before the next wait
    else
      ended_ = true;
    return;
  }
  if (count == 0) {
    ended_ = true;  // a blocking read, or the poll said readable: the end of input
    return;
  }
  std::vector<PcKey>& keys = keys_to_add();
  sequence_deadline_ms_ = 0;  // the rest of a sequence gets its time from the last bytes
  for (ssize_t i = 0; i < count; ++i) decoder_.feed(bytes[i], keys);
  bytes_fed_ += static_cast<std::size_t>(count);
}

// While the fence is outstanding, a sequence that may still be an awaited reply
// is held up to the conversation's deadline, however long the gaps between its
// bytes; a control string that can no longer be one is the keys it was typed
// as at once.
long long TerminalKeyboard::sequence_deadline(long long now) {
  if (sequence_deadline_ms_ == 0) sequence_deadline_ms_ = now + kSequenceTimeoutMs;
  if (conversation_ == nullptr || !conversation_->awaiting()) return sequence_deadline_ms_;
  const std::optional<std::string_view> bytes = decoder_.pending_bytes();
  if (bytes && conversation_->may_be_reply(*bytes))
    return std::max(sequence_deadline_ms_, conversation_->deadline());
  return decoder_.in_control_string() ? now : sequence_deadline_ms_;
}

// The conversation's deadline and a sequence's are measured by one clock.
long long TerminalKeyboard::clock_now() const {
  return conversation_ != nullptr ? conversation_->now() : monotonic_ms();
}

bool TerminalKeyboard::decode_more() {
  if (ended_) {
    if (!decoder_.pending()) return false;
    // No more bytes can come to complete the sequence.
    decoder_.time_out(keys_to_add());
    return true;
  }
  if (!decoder_.pending()) {
    // A resize that came after the screen was last drawn: the screen catches up
    // before the wait, not after the next key.
    if (resize_pending_ && !std::exchange(resize_told_, true) && resize_pending_()) {
      interrupted_ = true;
      return true;
    }
    resize_told_ = false;
    // The wait lets in the resize and the continue, blocked until then: one
    // that came since the check above ends it at once. Then one read of what
    // is there, on a blocking terminal as on one left non-blocking.
    const std::size_t fed_before = bytes_fed_;
    if (wait_readable(-1) == Ready::yes) read_bytes();
    // Fewer bytes than asked for: the terminal had no more, and the first look
    // for a waiting key, an instant later, needs no poll of its own.
    const std::size_t fed = bytes_fed_ - fed_before;
    looked_ = fed > 0 && fed < kReadSize;
  } else {
    const long long now = clock_now();
    const long long left = sequence_deadline(now) - now;
    const Ready ready = left > 0 ? wait_readable(static_cast<int>(left)) : Ready::no;
    if (ready == Ready::yes) {
      read_bytes();
    } else if (ready == Ready::no) {
      sequence_deadline_ms_ = 0;
      decoder_.time_out(keys_to_add());
    }
  }
  return true;
}

std::optional<PcKey> TerminalKeyboard::read_key() {
  while (queue_empty()) {
    if (std::exchange(interrupted_, false)) return std::nullopt;
    if (!decode_more()) raise_error(error::kInputPastEndOfFile);
  }
  return queue_[next_++];
}

bool TerminalKeyboard::key_waiting() {
  if (!queue_empty() || ended_) return !queue_empty();
  if (std::exchange(looked_, false)) return false;
  if (wait_readable(0) == Ready::yes) read_bytes();
  return !queue_empty();
}

// The bytes that have arrived are read through the decoder and their keys
// dropped, so that a terminal's reply among them is still taken and one cut
// short is still swallowed when its rest comes.
void TerminalKeyboard::discard_waiting_keys() {
  int reads = 0;
  while (!ended_ && reads < kMostDiscardReads && wait_readable(0) == Ready::yes) {
    read_bytes();
    ++reads;
  }
  if (reads == kMostDiscardReads) ::tcflush(fd_, TCIFLUSH);
  queue_.clear();
  next_ = 0;
  decoder_.discard_typed();
  if (!decoder_.pending()) sequence_deadline_ms_ = 0;
  looked_ = false;
}

void TerminalKeyboard::take_outstanding_replies() {
  while (!ended_ && conversation_ != nullptr && conversation_->awaiting()) {
    const long long left = conversation_->deadline() - conversation_->now();
    if (left <= 0) break;
    if (wait_readable(static_cast<int>(left)) == Ready::yes) read_bytes(1);
  }
  queue_.clear();
  next_ = 0;
}

// A resize or a continue during the pause is handled at once (raw mode taken
// again) and told at the next wait.
void TerminalKeyboard::pause_briefly() {
  const long long end = monotonic_ms() + kPauseMs;
  for (long long left = kPauseMs; left > 0; left = end - monotonic_ms()) {
    if (wait_with_signals(nullptr, 0, static_cast<int>(left)) < 0 && errno == EINTR)
      interrupted_ = true;
  }
}

Wait TerminalKeyboard::wait_for_key() {
  // Any key press ends the wait, also one whose sequence gives no key here; a
  // terminal's reply does not, nor does an interruption, after which the same
  // wait goes on.
  if (!inputs_before_wait_) inputs_before_wait_ = decoder_.inputs();
  while (queue_empty()) {
    if (std::exchange(interrupted_, false)) return Wait::interrupted;
    if (!decode_more() ||
        (queue_empty() && decoder_.inputs() != *inputs_before_wait_ && !decoder_.pending())) {
      inputs_before_wait_.reset();
      return Wait::ended;
    }
  }
  ++next_;
  inputs_before_wait_.reset();
  return Wait::ended;
}

}  // namespace slotput::host
