// The keyboard as the end sequence needs it: a short pause, dropping the keys
// typed so far, and waiting for one key press.
#pragma once

namespace slotput::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual void pause_briefly() = 0;
  virtual void discard_waiting_keys() = 0;
  virtual void wait_for_key() = 0;
};

}  // namespace slotput::platform
