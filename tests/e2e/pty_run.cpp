#include "e2e/pty_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>

namespace slotput_e2e {
namespace {

constexpr std::chrono::seconds kDeadline{10};

}  // namespace

PtyRun::PtyRun(const ScratchDir& dir, PtyOptions options)
    : style_reply_(std::move(options.style_reply)), schedule_(std::move(options.schedule)) {
  winsize window{25, 80, 0, 0};
  // A new pty's own settings, given to this one, so that they are known before the program runs.
  int fresh_master = -1;
  int fresh_slave = -1;
  if (::openpty(&fresh_master, &fresh_slave, nullptr, nullptr, nullptr) == 0) {
    ::tcgetattr(fresh_slave, &found_);
    ::close(fresh_master);
    ::close(fresh_slave);
  }
  int input = -1;
  if (::openpty(&master_, &input, nullptr, &found_, &window) != 0) {
    master_ = -1;
    return;
  }
  pid_ = ::fork();
  if (pid_ != 0) {
    if (options.keep_input && pid_ > 0)
      input_ = input;
    else
      ::close(input);
    return;
  }
  // The pty is the controlling terminal of a session of its own, on 0, 1 and 2.
  ::close(master_);
  if (::login_tty(input) != 0) ::_exit(124);
  if (::chdir(dir.drive().c_str()) != 0) ::_exit(126);
  ::setenv("TERM", options.term.c_str(), 1);
  ::unsetenv("TERMINFO");
  ::unsetenv("TERMINFO_DIRS");
  ::alarm(30);
  // No core file from a signal a test ends the program with.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  // A sanitizer's leak checker cannot run under a tracer.
  if (!options.wrapper.empty()) ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  if (options.output_file) {
    const int fd = ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(125);
    ::close(fd);
  }
  std::vector<std::string>& words = options.wrapper;
  words.push_back(SLOTPUT_BINARY);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

PtyRun::~PtyRun() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (input_ >= 0) ::close(input_);
}

termios PtyRun::settings_now() const {
  termios now{};
  ::tcgetattr(master_, &now);
  return now;
}

void PtyRun::type(std::string_view bytes) const {
  ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool PtyRun::wait_for(const std::function<bool(const std::string&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!done(output_)) {
    if (std::chrono::steady_clock::now() > deadline || read_some(50) == Read::closed) return false;
  }
  return true;
}

bool PtyRun::wait_for_text(const std::string& text, std::size_t from) {
  return wait_for(
      [&](const std::string& out) { return out.find(text, from) != std::string::npos; });
}

void PtyRun::read_until(std::chrono::milliseconds at) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (since_questions() < at && std::chrono::steady_clock::now() < deadline &&
         read_some(10) != Read::closed) {
  }
}

std::chrono::milliseconds PtyRun::since_questions() const {
  if (!questions_at_) return std::chrono::milliseconds{0};
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               *questions_at_);
}

void PtyRun::read_for(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline && read_some(10) != Read::closed) {
  }
}

std::optional<int> PtyRun::wait_for_end() {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      while (read_some(0) == Read::bytes) {
      }
      return status_;
    }
    read_some(20);
  }
  return std::nullopt;
}

void PtyRun::finish_schedule() {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (questions_at_ && schedule_ && sent_ < schedule_->size() &&
         std::chrono::steady_clock::now() < deadline) {
    if (read_some(10) == Read::closed) {
      // No one reads the program's side any more: only the sends are left to make.
      const auto wait = answer();
      if (wait) ::usleep(static_cast<useconds_t>(*wait) * 1000);
    }
  }
}

std::string PtyRun::unread_input() {
  std::string unread;
  if (input_ < 0) return unread;
  termios settings{};
  if (::tcgetattr(input_, &settings) != 0) return unread;
  // Out of canonical mode, a line without its end is there to read as well.
  ::cfmakeraw(&settings);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (::tcsetattr(input_, TCSANOW, &settings) != 0) return unread;
  char bytes[4096];
  ssize_t count = 0;
  while ((count = ::read(input_, bytes, sizeof bytes)) > 0)
    unread.append(bytes, static_cast<std::size_t>(count));
  return unread;
}

std::optional<int> PtyRun::answer() {
  const auto now = std::chrono::steady_clock::now();
  if (!questions_at_ && output_.find(kStyleQuery) != std::string::npos) questions_at_ = now;
  if (!schedule_) {
    if (!answered_ && questions_at_) {
      answered_ = true;
      if (!style_reply_.empty()) type(style_reply_);
    }
    if (!fence_answered_ && output_.find(kFence) != std::string::npos) {
      fence_answered_ = true;
      type(kFenceReply);
    }
    return std::nullopt;
  }
  if (!questions_at_) return std::nullopt;
  for (; sent_ < schedule_->size(); ++sent_) {
    const auto due = *questions_at_ + (*schedule_)[sent_].at;
    if (due > now)
      return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    type((*schedule_)[sent_].bytes);
  }
  return std::nullopt;
}

PtyRun::Read PtyRun::read_some(int timeout_ms) {
  if (const auto next = answer()) timeout_ms = std::min(timeout_ms, *next);
  pollfd entry{master_, POLLIN, 0};
  const int ready = ::poll(&entry, 1, timeout_ms);
  if (ready <= 0) {
    answer();
    return Read::nothing;
  }
  char bytes[4096];
  const ssize_t count = ::read(master_, bytes, sizeof bytes);
  if (count <= 0) return Read::closed;
  output_.append(bytes, static_cast<std::size_t>(count));
  answer();
  return Read::bytes;
}

int last_cursor_style(const std::string& output) {
  static const std::regex style("\x1b\\[([0-9]*) q");
  int last = -1;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), style);
       it != std::sregex_iterator(); ++it) {
    last = (*it)[1].str().empty() ? 0 : std::stoi((*it)[1].str());
  }
  return last;
}

}  // namespace slotput_e2e
