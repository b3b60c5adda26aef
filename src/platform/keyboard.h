// The keyboard as the line editor and the end sequence need it: reading key
// presses in the order typed, telling whether one is already waiting, dropping
// the keys typed so far, a short pause, and waiting for one key press.
#pragma once

#include "platform/pc_key.h"
#include "platform/stop.h"

namespace slotput::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for the next key press. A keyboard that can deliver no more keys
  // (its terminal is gone) raises 62.
  virtual PcKey read_key() = 0;
  // Whether a key press has already arrived, without waiting.
  virtual bool key_waiting() = 0;
  virtual void discard_waiting_keys() = 0;
  virtual void pause_briefly() = 0;
  // Waits for one key press and drops it; returns at once when no more keys can come.
  virtual void wait_for_key() = 0;
};

// The keyboard when standard input is not a terminal: no key ever comes.
class AbsentKeyboard : public Keyboard {
 public:
  PcKey read_key() override { raise_error(error::kInputPastEndOfFile); }
  bool key_waiting() override { return false; }
  void discard_waiting_keys() override {}
  void pause_briefly() override {}
  void wait_for_key() override {}
};

}  // namespace slotput::platform
