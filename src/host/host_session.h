// What the program sets up on the host for its run and puts back at the end:
// the break key's signal ignored (the break is read as a key instead), a
// file-size limit reported as a full disk, a reader of standard output that
// goes away left to the write's own failure.
#pragma once

#include <signal.h>

namespace slotput::host {

class HostSession {
 public:
  HostSession();   // switches the break checking off
  ~HostSession();  // puts it back
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

 private:
  struct sigaction saved_interrupt_ {};
};

}  // namespace slotput::host
