#include "platform/host_session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

namespace slotput::platform {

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

ScreenSize HostSession::screen_size(bool input_is_console, bool output_is_console) {
  ScreenSize size;
  int fd = -1;
  bool opened = false;
  if (output_is_console) {
    fd = STDOUT_FILENO;
  } else if (input_is_console) {
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    opened = fd >= 0;
  }
  winsize ws{};
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    size.rows = ws.ws_row;
    size.columns = ws.ws_col;
  }
  if (opened) ::close(fd);
  return size;
}

}  // namespace slotput::platform
