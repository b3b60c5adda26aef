// The keyboard of a terminal that is already in raw mode: the bytes it delivers
// are decoded into PC key presses and kept, in the order typed, until read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/keyboard.h"
#include "terminal/conversation.h"
#include "terminal/key_decoder.h"

namespace slotput::host {

// The platform's interfaces and values that this host part implements or uses.
using platform::Keyboard;
using platform::PcKey;
using platform::Wait;
using terminal::Conversation;
using terminal::KeyDecoder;
using terminal::KeyFamily;

class TerminalKeyboard : public Keyboard {
 public:
  // `fd` is the terminal to read keys from; `erase_byte` is its erase character,
  // which is Backspace too; `family` says which forms its keys send. The replies
  // among the keys go to `conversation`, where there is one. The terminal's
  // settings are left as they are.
  TerminalKeyboard(int fd, std::uint8_t erase_byte, KeyFamily family = KeyFamily::xterm,
                   Conversation* conversation = nullptr);

  // Raises 62 when the terminal is gone and no key is left. A signal that cut
  // any wait short since the last key (a resize) is told before the next wait.
  std::optional<PcKey> read_key() override;
  // Keys whose bytes have all arrived. A sequence still incomplete (a lone ESC,
  // half an arrow key) is not waiting yet: the next read_key completes it or
  // waits out its time. Right after a wait whose read emptied the terminal,
  // the first look answers from that read.
  bool key_waiting() override;
  void discard_waiting_keys() override;
  void pause_briefly() override;
  Wait wait_for_key() override;

  // At a way out, while the conversation still awaits its fence: reads what
  // the terminal sends, a byte at a time so that nothing typed after the
  // fence's reply is taken from the shell, until that reply or the
  // conversation's deadline; the keys typed meanwhile are dropped.
  void take_outstanding_replies();

  // Asked before each wait that blocks: true when a resize came that the screen
  // has not yet been drawn for (one that came after the last refresh, before
  // the wait began). The wait then ends at once, as if the signal had cut it
  // short, once per wait; a resize during the wait cuts it short itself.
  void on_resize_check(std::function<bool()> pending) { resize_pending_ = std::move(pending); }

  // How long the rest of a sequence may take after its last byte: an ESC
  // alone, or a control string whose bytes stop coming, is then typed keys;
  // a reply that the conversation awaits is held up to its deadline instead.
  static constexpr int kSequenceTimeoutMs = 40;

 private:
  enum class Ready : std::uint8_t { yes, no, interrupted };
  // Waits up to `timeout_ms` (-1: without limit) until the terminal has bytes or
  // is gone; no when the time ran out. A look (0) goes on over a signal; a
  // longer wait ends with it.
  Ready wait_readable(int timeout_ms);
  // One read of up to `most` bytes available (blocking until some come), fed
  // to the decoder; notes the end of input.
  void read_bytes(std::size_t most = kReadSize);
  // The time by the conversation's clock, where there is one.
  long long clock_now() const;
  // Until when the pending sequence may wait for its next byte.
  long long sequence_deadline(long long now);
  // Waits for the next whole key or sequence, queueing the keys it gives.
  // Returns false once the terminal is gone; true when input was decoded, which
  // may be a sequence that gives no key, or the wait was interrupted.
  bool decode_more();
  bool queue_empty() const { return next_ == queue_.size(); }
  // The queue for the decoder to add keys to; emptied first when all were read.
  std::vector<PcKey>& keys_to_add();

  static constexpr std::size_t kReadSize = 256;

  int fd_;
  Conversation* conversation_;
  std::function<bool()> resize_pending_;
  // The pending resize ended this wait already: the next blocking wait waits.
  bool resize_told_ = false;
  // While the rest of an escape sequence is waited for (0: not yet), so that a
  // wait interrupted by a signal goes on for what is left of its time.
  long long sequence_deadline_ms_ = 0;
  KeyDecoder decoder_;
  // The keys not yet read, from index next_ on; filled when empty, so one read's
  // worth at most, and its storage kept from read to read.
  std::vector<PcKey> queue_;
  std::size_t next_ = 0;
  std::size_t bytes_fed_ = 0;  // bytes read so far, to tell how much the last wait's read took
  bool ended_ = false;
  // The last wait's read emptied the terminal: the next look for a waiting key
  // is answered without a poll.
  bool looked_ = false;
  // A signal cut a wait or a look short since the last key: told before the next wait.
  bool interrupted_ = false;
  // The decoder's inputs when the current wait_for_key began, kept over interruptions.
  std::optional<std::size_t> inputs_before_wait_;
};

}  // namespace slotput::host
