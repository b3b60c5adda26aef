// The keyboard on the terminal of standard input, for the end sequence's key
// prompt. Does nothing when standard input is not a terminal.
#pragma once

#include "platform/keyboard.h"

namespace slotput::platform {

class PosixKeyboard : public Keyboard {
 public:
  PcKey read_key() override;
  bool key_waiting() override { return false; }
  void pause_briefly() override;
  void discard_waiting_keys() override;
  void wait_for_key() override;
};

}  // namespace slotput::platform
