// The keyboard as the line editor and the end sequence need it: reading key
// presses in the order typed, telling whether one is already waiting, dropping
// the keys typed so far, a short pause, and waiting for one key press.
//
// A wait for a key may be cut short by a signal (the screen was resized, or the
// run went on after a stop): the keyboard says so instead of giving a key, and
// the caller brings the screen up to date before it asks again.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pc_key.h"
#include "platform/stop.h"

namespace slotput::platform {

// How a wait for one key press ended.
enum class Wait : std::uint8_t { ended, interrupted };

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for the next key press; nothing when the wait was interrupted. A
  // keyboard that can deliver no more keys (its terminal is gone) raises 62.
  virtual std::optional<PcKey> read_key() = 0;
  // Whether a key press has already arrived, without waiting.
  virtual bool key_waiting() = 0;
  virtual void discard_waiting_keys() = 0;
  virtual void pause_briefly() = 0;
  // Waits for one key press and drops it; ends at once when no more keys can
  // come. After an interruption, the next call goes on with the same wait.
  virtual Wait wait_for_key() = 0;
};

// The keyboard when standard input is not a terminal: no key ever comes.
class AbsentKeyboard : public Keyboard {
 public:
  std::optional<PcKey> read_key() override { raise_error(error::kInputPastEndOfFile); }
  bool key_waiting() override { return false; }
  void discard_waiting_keys() override {}
  void pause_briefly() override {}
  Wait wait_for_key() override { return Wait::ended; }
};

}  // namespace slotput::platform
