// What the program sets up on the host for its run and puts back at the end:
// the break key's signal ignored (the break is read as a key instead), a
// file-size limit reported as a full disk, the screen's size.
#pragma once

#include <signal.h>

namespace slotput::platform {

struct ScreenSize {
  int rows = 25;
  int columns = 80;
};

class HostSession {
 public:
  HostSession();   // switches the break checking off
  ~HostSession();  // puts it back
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The size of the terminal that is the screen (standard output, else the
  // terminal of standard input), 25 by 80 when there is none.
  static ScreenSize screen_size(bool input_is_console, bool output_is_console);

 private:
  struct sigaction saved_interrupt_ {};
};

}  // namespace slotput::platform
