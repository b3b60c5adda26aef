/*
 * Drives the program through a pseudo-terminal: the constructor starts the child, and the waiting
 * methods loop on read_some, which appends what has come to output_ and lets answer send the
 * replies that are due. The first sight of the style query in output_ sets questions_at_, the
 * clock for the schedule. Nothing is read or answered between calls, so a program waiting for a
 * reply gets it only while the test is inside one of the waits.
 */
#include "e2e/pty_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace slotput_e2e {
namespace {

constexpr std::chrono::seconds kDeadline{10};

}  // namespace

PtyRun::PtyRun(const ScratchDir& dir, PtyOptions options)
    : style_reply_(std::move(options.style_reply)),
      // A new pty's own settings, given to this one, so that they are known before the program
      // runs.
      found_(slotput::test_support::fresh_pty_settings()),
      schedule_(std::move(options.schedule)),
      pty_(found_, winsize{25, 80, 0, 0}) {
  if (!pty_.opened()) return;
  // The pty is the controlling terminal of a session of its own, on 0, 1 and 2.
  child_.emplace(
      [&]() -> std::string {
        // This comes before the redirections below, so a relative output_file or input_file is
        // taken from dir.drive().
        if (::chdir(dir.drive().c_str()) != 0) return "could not go to " + dir.drive().string();
        ::setenv("TERM", options.term.c_str(), 1);
        ::unsetenv("TERMINFO");
        ::unsetenv("TERMINFO_DIRS");
        // A sanitizer's leak checker cannot run under a tracer.
        if (!options.wrapper.empty()) ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // Only this one descriptor leaves the pty; the others stay on it, so the program can still
        // reach its terminal through them.
        if (options.output_file) {
          const int fd = ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
            return "could not open " + options.output_file->string();
          ::close(fd);
        }
        if (options.input_file) {
          const int fd = ::open(options.input_file->c_str(), O_RDONLY);
          if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0)
            return "could not open " + options.input_file->string();
          ::close(fd);
        }
        std::vector<std::string> words = options.wrapper;
        words.push_back(SLOTPUT_BINARY);
        return slotput::test_support::exec(words);
      },
      &pty_);
  // A copy of the program's side held open here would keep the pty from reading as closed once the
  // program has ended.
  if (!options.keep_input || !child_->started()) pty_.close_slave();
}

PtyRun::~PtyRun() {
  child_.reset();  // killed if it still runs, before its pty closes
}

termios PtyRun::settings_now() const {
  termios now{};
  ::tcgetattr(pty_.master(), &now);
  return now;
}

// The assertion leaves only this function: a failed write marks the test as failed, but its caller
// runs on.
void PtyRun::type(std::string_view bytes) const {
  ASSERT_TRUE(pty_.type(bytes));
}

bool PtyRun::wait_for(const std::function<bool(const std::string&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  // The condition is tried before the first read, so output that has already come succeeds at
  // once; a closed pty fails without waiting out the deadline.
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
  // Until the first question comes since_questions is zero, so a positive `at` also waits for the
  // question, up to the deadline.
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

namespace {

// The number of the system call the process is blocked in, or nothing when it runs or the
// kernel does not say.
std::optional<long> blocking_call(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(file >> first) || first == "running") return std::nullopt;
  char* end = nullptr;
  const long number = std::strtol(first.c_str(), &end, 10);
  // The whole first word has to be a number: "7 0x3 ..." gives 7, and a word with anything after
  // its digits gives nothing.
  if (end == first.c_str() || *end != '\0') return std::nullopt;
  return number;
}

}  // namespace

void PtyRun::read_until_waiting(int fallback_ms) {
  if (!std::ifstream("/proc/" + std::to_string(pid()) + "/syscall")) {
    read_for(fallback_ms);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (blocking_call(pid()) != SYS_ppoll && std::chrono::steady_clock::now() < deadline &&
         read_some(10) != Read::closed) {
  }
  // What the program wrote before its wait is all in the terminal's queue now.
  while (read_some(0) == Read::bytes) {
  }
}

std::optional<int> PtyRun::wait_for_end() {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    // The end is checked before reading, and the queue is then drained, because the program's last
    // output can still be there after it has exited.
    if (const std::optional<int> status = child_->ended()) {
      while (read_some(0) == Read::bytes) {
      }
      if (!child_->failure().empty())
        ADD_FAILURE() << "the program could not be started: " << child_->failure();
      return status;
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
      // A closed pty no longer makes read_some wait, so this sleep, milliseconds turned into
      // microseconds, keeps the loop from spinning until the next send.
      if (wait) ::usleep(static_cast<useconds_t>(*wait) * 1000);
    }
  }
}

std::string PtyRun::unread_input() {
  if (pty_.slave() < 0) return "";
  return pty_.unread_input();
}

std::optional<int> PtyRun::answer() {
  const auto now = std::chrono::steady_clock::now();
  // The search covers all output so far, so a query split between two reads is still found.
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
    // With entries at 0 and 50 ms, a call 20 ms after the question sends the first and returns 30.
    // Rounding up keeps the caller from waking just before the entry is due. An entry never
    // overtakes the one before it, even with an earlier time.
    const auto due = *questions_at_ + (*schedule_)[sent_].at;
    if (due > now)
      return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    type((*schedule_)[sent_].bytes);
  }
  return std::nullopt;
}

PtyRun::Read PtyRun::read_some(int timeout_ms) {
  // A wait of 50 ms with a send due in 12 becomes 12. The second call to answer below handles
  // questions in the bytes just read.
  if (const auto next = answer()) timeout_ms = std::min(timeout_ms, *next);
  const Read got = slotput::test_support::read_some(pty_.master(), output_, timeout_ms);
  if (got != Read::closed) answer();
  return got;
}

int last_cursor_style(const std::string& output) {
  static const std::regex style("\x1b\\[([0-9]*) q");
  int last = -1;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), style);
       it != std::sregex_iterator(); ++it) {
    // A sequence without a number counts as style 0, so "CSI 5 SP q" followed by "CSI SP q" gives
    // 0.
    last = (*it)[1].str().empty() ? 0 : std::stoi((*it)[1].str());
  }
  return last;
}

}  // namespace slotput_e2e
