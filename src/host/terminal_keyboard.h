// The keyboard of a terminal that is already in raw mode: the bytes it delivers
// are decoded into PC key presses and kept, in the order typed, until read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace slotput::platform {

class TerminalKeyboard : public Keyboard {
 public:
  // `fd` is the terminal to read keys from; `erase_byte` is its erase character,
  // which is Backspace too. The terminal's settings are left as they are.
  TerminalKeyboard(int fd, std::uint8_t erase_byte);

  // Raises 62 when the terminal is gone and no key is left.
  PcKey read_key() override;
  // Keys whose bytes have all arrived. A sequence still incomplete (a lone ESC,
  // half an arrow key) is not waiting yet: the next read_key completes it or
  // waits out its time. Right after a wait whose read emptied the terminal,
  // the first look answers from that read.
  bool key_waiting() override;
  void discard_waiting_keys() override;
  void pause_briefly() override;
  void wait_for_key() override;

  // Called when a signal (a resize) interrupts a wait for a key, so that the
  // screen can be drawn again before the wait goes on.
  void on_interrupted_wait(std::function<void()> hook) { interrupted_ = std::move(hook); }
  // Called with the cursor style that the terminal reported, whenever its reply
  // has been read, among the keys or on its own.
  void on_cursor_style(std::function<void(int)> hook) { cursor_style_ = std::move(hook); }

  // How long a control string (a terminal's reply) may take to arrive whole
  // before it is given up and the bytes after it are keys again.
  static constexpr int kControlStringTimeoutMs = 1000;

 private:
  // Waits up to `timeout_ms` (-1: without limit) until the terminal has bytes or
  // is gone; false when the time ran out.
  bool wait_readable(int timeout_ms);
  // One read of the bytes available (blocking until some come), fed to the
  // decoder; notes the end of input. False when a non-blocking terminal had none.
  bool read_bytes();
  // Waits for the next whole key or sequence, queueing the keys it gives.
  // Returns false once the terminal is gone; true when input was decoded, which
  // may be a sequence that gives no key.
  bool decode_more();

  int fd_;
  std::function<void()> interrupted_;
  std::function<void(int)> cursor_style_;
  long long string_deadline_ms_ = 0;  // while the decoder is inside a control string
  KeyDecoder decoder_;
  std::deque<PcKey> queue_;  // filled only when empty, so one read's worth at most
  std::vector<PcKey> decoded_;
  std::size_t bytes_fed_ = 0;  // bytes read so far, to tell how much the last wait's read took
  bool ended_ = false;
  // The last wait's read emptied the terminal: the next look for a waiting key
  // is answered without a poll.
  bool looked_ = false;
};

}  // namespace slotput::platform
