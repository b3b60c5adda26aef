/*
 * Forks children that run test code and drives pseudo-terminals through raw descriptors. A child's
 * body returns a string; if it is not empty, the child writes it to a pipe and exits, and the
 * parent drains that pipe into failure_ when ended() reaps the child. wait() polls ended(), and
 * ending() goes through wait(), so the status is collected once and then kept in status_. A Pty
 * given to a Child has to be open before the fork, because the child inherits its descriptors.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "support/wait_status.h"

namespace slotput::test_support {

Read read_some(int fd, std::string& into, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  const int ready = ::poll(&entry, 1, timeout_ms);
  // An interrupted poll counts as nothing, so a caller can get control back before timeout_ms has
  // passed.
  if (ready < 0 && errno == EINTR) return Read::nothing;
  if (ready == 0) return Read::nothing;
  if (ready < 0) return Read::closed;
  char bytes[4096];
  ssize_t count = 0;
  while ((count = ::read(fd, bytes, sizeof bytes)) < 0 && errno == EINTR) {
  }
  // A pipe at its end reads 0, while on Linux a pty master whose slave side is fully closed fails
  // with EIO; both count as closed.
  if (count <= 0) return Read::closed;
  into.append(bytes, static_cast<std::size_t>(count));
  return Read::bytes;
}

std::string read_all(int fd) {
  std::string got;
  char bytes[4096];
  for (;;) {
    const ssize_t count = ::read(fd, bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return got;
    got.append(bytes, static_cast<std::size_t>(count));
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

termios fresh_pty_settings() {
  termios settings{};
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    ::tcgetattr(slave, &settings);
    ::close(master);
    ::close(slave);
  }
  return settings;
}

termios raw(termios settings) {
  ::cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

Pty::Pty(const termios& settings, winsize window) {
  // With both descriptors at -1, opened() is false and the close methods do nothing.
  if (::openpty(&master_, &slave_, nullptr, &settings, &window) != 0) master_ = slave_ = -1;
}

Pty::~Pty() {
  close_master();
  close_slave();
}

void Pty::close_master() {
  if (master_ >= 0) ::close(master_);
  // Forgetting the descriptor keeps the destructor from closing a reused number after an explicit
  // close.
  master_ = -1;
}

void Pty::close_slave() {
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}

termios Pty::settings_now() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

void Pty::set_settings(const termios& settings) const {
  ::tcsetattr(slave_, TCSANOW, &settings);
}

void Pty::resize(unsigned short rows, unsigned short columns) const {
  const winsize window{rows, columns, 0, 0};
  ::ioctl(master_, TIOCSWINSZ, &window);
}

bool Pty::type(std::string_view bytes) const {
  return write_all(master_, bytes);
}

std::string Pty::unread_input() const {
  std::string unread;
  termios settings{};
  if (::tcgetattr(slave_, &settings) != 0) return unread;
  const termios kept = settings;
  // Out of canonical mode, a line without its end is there to read as well.
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With VMIN and VTIME both 0, a read returns 0 at once when no input is queued, which ends the
  // loop below.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (::tcsetattr(slave_, TCSANOW, &settings) != 0) return unread;
  char bytes[4096];
  ssize_t count = 0;
  while ((count = ::read(slave_, bytes, sizeof bytes)) > 0)
    unread.append(bytes, static_cast<std::size_t>(count));
  ::tcsetattr(slave_, TCSANOW, &kept);
  return unread;
}

Child::Child(const std::function<std::string()>& body, const Pty* terminal) {
  int report[2];
  // Close-on-exec keeps a program that the body execs from holding the write end of the pipe.
  if (::pipe2(report, O_CLOEXEC) != 0) return;
  // Empties the stdio buffers first, so that the child does not inherit pending output and print
  // it a second time.
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(report[0]);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::alarm(30);
    std::string failure;
    if (terminal) {
      ::close(terminal->master());
      if (::login_tty(terminal->slave()) != 0) failure = "the pty could not be made the terminal";
    }
    if (failure.empty()) failure = body();
    // _exit skips the exit handlers and static destructors copied from the parent.
    if (failure.empty()) ::_exit(0);
    write_all(report[1], failure);
    ::_exit(kCheckFailed);
  }
  ::close(report[1]);
  if (pid_ > 0)
    report_ = report[0];
  else
    ::close(report[0]);
}

Child::~Child() {
  // A stored status means the pid has been reaped and may belong to another process, so it must
  // not be signalled.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (report_ >= 0) ::close(report_);
}

std::optional<int> Child::ended() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  status_ = status;
  // All the child sent is in the pipe by now; a grandchild may still hold the pipe open.
  ::fcntl(report_, F_SETFL, O_NONBLOCK);
  while (read_some(report_, failure_, 0) == Read::bytes) {
  }
  return status_;
}

std::optional<int> Child::wait(std::chrono::milliseconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (!ended()) {
    // The deadline is checked after ended(), so even a patience of 0 takes one look at the child.
    if (pid_ <= 0 || std::chrono::steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status_;
}

std::string Child::ending(std::chrono::milliseconds patience) {
  if (pid_ <= 0) return "no child: the fork failed";
  if (!wait(patience)) return "still running after " + std::to_string(patience.count()) + " ms";
  if (!failure_.empty()) return failed_check(failure_);
  return ending_of(*status_);
}

std::string exec(std::vector<std::string> words) {
  std::vector<char*> argv;
  // The pointers refer to the strings in words, which must stay unchanged until execv.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  return "could not run " + words.front() + ": " + std::strerror(errno);
}

}  // namespace slotput::test_support
