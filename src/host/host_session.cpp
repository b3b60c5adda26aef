#include "host/host_session.h"

#include <csignal>

namespace slotput::host {

HostSession::HostSession() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved_interrupt_);
  // A file-size limit then arrives as EFBIG, which is a full disk.
  sigaction(SIGXFSZ, &ignore, nullptr);
  // A reader of standard output that goes away must not stop a copy halfway.
  sigaction(SIGPIPE, &ignore, nullptr);
}

HostSession::~HostSession() {
  sigaction(SIGINT, &saved_interrupt_, nullptr);
}

}  // namespace slotput::host
