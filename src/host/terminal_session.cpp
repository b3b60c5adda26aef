#include "host/terminal_session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>

#include "host/write_fully.h"

namespace slotput::host {

namespace {

// Only an interruption is tried again; another failure ends the loop and is not reported.
void set_settings(int fd, const termios& settings) {
  while (::tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

termios raw_from(const termios& found) {
  termios raw = found;
  // Without ICANON, bytes come without waiting for Enter; without ISIG, Ctrl-C arrives as a byte
  // instead of raising SIGINT.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  // ISTRIP too: typed UTF-8 needs all eight bits.
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  // A newline written is no longer expanded to CR LF, so the writer must send the carriage return
  // itself.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  // A read blocks until one byte is there, so the keyboard can take a count of zero as the end of
  // input.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

TerminalSession::TerminalSession(bool input_is_console, bool output_is_console) {
  if (!claim_terminals()) throw std::logic_error("a terminal session is already active");

  if (input_is_console) keys_fd_ = STDIN_FILENO;
  if (output_is_console) {
    screen_fd_ = STDOUT_FILENO;
  } else if (input_is_console) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      screen_fd_ = fd;
      opened_screen_ = true;
    }
  }
  winsize window{};
  if (screen_fd_ >= 0 && ::ioctl(screen_fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
      window.ws_col > 0) {
    size_.rows = window.ws_row;
    size_.columns = window.ws_col;
  }
  struct stat keys_status {};
  struct stat screen_status {};
  // The controlling terminal opened as /dev/tty has that file's own number; it is
  // the keys terminal when standard input is the controlling terminal, which is
  // when tcgetpgrp answers for it.
  screen_answers_to_keys_ = keys_fd_ >= 0 && screen_fd_ >= 0 &&
                            (opened_screen_ ? ::tcgetpgrp(keys_fd_) != -1
                                            : ::fstat(keys_fd_, &keys_status) == 0 &&
                                                  ::fstat(screen_fd_, &screen_status) == 0 &&
                                                  keys_status.st_rdev == screen_status.st_rdev);

  // No signal may find the terminals half taken; with none, there is nothing to guard.
  std::optional<AsynchronousSignalsBlocked> blocked;
  if (takes_a_terminal()) blocked.emplace();
  // Every terminal is read before any is changed: the two may be one device.
  for (const int fd : {keys_fd_, screen_fd_}) {
    termios found{};
    if (fd < 0 || ::tcgetattr(fd, &found) != 0) continue;
    modes_[mode_count_++] = TerminalModes{fd, found, raw_from(found)};
    if (fd == keys_fd_ && found.c_cc[VERASE] != _POSIX_VDISABLE) erase_byte_ = found.c_cc[VERASE];
  }
  hold_terminals(std::span(modes_, mode_count_), screen_fd_);
  for (std::size_t i = 0; i < mode_count_; ++i) set_settings(modes_[i].fd, modes_[i].raw);
}

TerminalSession::~TerminalSession() {
  {
    std::optional<AsynchronousSignalsBlocked> blocked;
    if (takes_a_terminal()) blocked.emplace();
    for (std::size_t i = mode_count_; i-- > 0;) set_settings(modes_[i].fd, modes_[i].found);
    release_terminals();
    // Signals that came meanwhile now take their own actions.
  }
  if (opened_screen_) ::close(screen_fd_);
}

bool TerminalSession::take_resized() {
  return host::take_resized();
}

bool TerminalSession::resize_pending() const {
  return host::resize_pending();
}

void TerminalSession::set_exit_sequence(std::string_view bytes) {
  host::set_exit_sequence(bytes);
}

void PosixTerminalDevice::write_all(std::string_view bytes) {
  if (fd_ >= 0) write_fully(fd_, bytes);
}

std::optional<ScreenSize> PosixTerminalDevice::current_size() {
  winsize window{};
  if (fd_ < 0 || ::ioctl(fd_, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 ||
      window.ws_col == 0) {
    return std::nullopt;
  }
  return ScreenSize{window.ws_row, window.ws_col};
}

bool PosixTerminalDevice::take_resized() {
  return session_ != nullptr && session_->take_resized();
}

void PosixTerminalDevice::set_exit_sequence(std::string_view bytes) {
  if (session_ != nullptr) session_->set_exit_sequence(bytes);
}

}  // namespace slotput::host
