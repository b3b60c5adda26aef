// The signals' room: which signals it ignores and puts back, what a signal that
// ends the program writes and closes first, and that a descriptor that takes
// nothing cannot hold the end up. Each case runs in a child process, since it
// changes the process's own signal actions and descriptors, and ends it.
#include "host/signal_handling.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/posix_file_system.h"
#include "host/posix_standard_streams.h"
#include "support/child_process.h"
#include "support/ending_signals.h"
#include "support/wait_status.h"

namespace slotput::host {
namespace {

using test_support::Child;
using test_support::EndingSignal;
using test_support::every_ending_signal;
using test_support::exited;
using test_support::killed_by;
using test_support::read_all;

// Names each case of a table by its `name`.
constexpr auto by_name = [](const auto& info) { return std::string(info.param.name); };

using Clock = std::chrono::steady_clock;

// Far more than the handlers' deadline of about a second: a child that needs
// longer hangs, and is given up when it has had the helper's patience.
constexpr auto kEndsWithin = std::chrono::milliseconds(2500);

bool is_closed(int fd) {
  return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Bytes whose every stretch is told from the others by its place in the text,
// so that a part written twice shows.
std::string numbered_bytes(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < length; ++i) bytes += std::to_string(i) + ",";
  bytes.resize(length);
  return bytes;
}

// A pipe that holds as much as it can take, so that the next write blocks.
void fill(int write_end) {
  const int flags = ::fcntl(write_end, F_GETFL);
  ::fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'f');
  while (::write(write_end, block.data(), block.size()) > 0) {
  }
  const std::string byte(1, 'f');
  while (::write(write_end, byte.data(), 1) > 0) {
  }
  ::fcntl(write_end, F_SETFL, flags);
}

// What the handlers write out before the end: exactly the bytes still held,
// once, and every listed file closed, no other.
TEST(SignalHandling, CleanUpWritesWhatIsHeldOnceAndClosesTheListedFiles) {
  Child child([]() -> std::string {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    {
      HeldOutput held(out[1], 64);
      held.hold("written ");
      held.write_out();
      held.hold("held");
      const int listed = ::open("/dev/null", O_RDONLY);
      const int forgotten = ::open("/dev/null", O_RDONLY);
      const int unlisted = ::open("/dev/null", O_RDONLY);
      track_open_file(listed);
      track_open_file(forgotten);
      forget_open_file(forgotten);
      clean_up_before_ending();
      if (!is_closed(listed)) return "the listed file is still open";
      if (is_closed(forgotten)) return "a file taken off the list was closed";
      if (is_closed(unlisted)) return "a file never listed was closed";
      // A second time there is nothing left to write or close.
      clean_up_before_ending();
      if (is_closed(unlisted)) return "the second clean-up closed a file never listed";
      // Files listed and taken off again, far more than are ever open at once, leave room
      // for the next.
      for (int i = 0; i < 1000; ++i) {
        track_open_file(forgotten);
        forget_open_file(forgotten);
      }
      track_open_file(unlisted);
      clean_up_before_ending();
      if (!is_closed(unlisted)) return "a file listed after many were taken off was left open";
      if (is_closed(forgotten)) return "a file taken off the list many times was closed";
    }
    ::close(out[1]);
    const std::string written = read_all(out[0]);
    return written == "written held" ? "" : "wrote \"" + written + "\", not \"written held\"";
  });
  EXPECT_EQ(child.ending(), exited(0));
}

// An output held and dropped with its holder leaves nothing behind: the next
// holder's bytes are all that the handlers write, from their first.
TEST(SignalHandling, ANewHeldOutputStartsEmpty) {
  Child child([]() -> std::string {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    {
      HeldOutput gone(out[1], 64);
      gone.hold("old");
    }
    {
      HeldOutput held(out[1], 64);
      if (held.hold("new") != 3) return "the new output did not take its three bytes";
      clean_up_before_ending();
    }
    ::close(out[1]);
    const std::string written = read_all(out[0]);
    return written == "new" ? "" : "wrote \"" + written + "\", not \"new\"";
  });
  EXPECT_EQ(child.ending(), exited(0));
}

// What the standard streams hold is what a handler writes; once flushed,
// nothing is held, so nothing is written twice. The files the host file system
// opens are listed until they are closed.
TEST(SignalHandling, StandardStreamsAndFilesAreRegistered) {
  // The scratch file in the temporary directory, made before the fork.
  std::string path = (std::filesystem::temp_directory_path() / "signal_handling_XXXXXX").string();
  const int made = ::mkstemp(path.data());
  ASSERT_GE(made, 0) << path << ": " << std::strerror(errno);
  ::close(made);
  Child child([&]() -> std::string {
    int out[2];
    if (::pipe(out) != 0 || ::dup2(out[1], STDOUT_FILENO) < 0) return "no pipe on standard output";
    ::close(out[1]);
    PosixFileSystem files;
    int kept = -1;
    int closed = -1;
    const bool opened = files.open(path, OpenMode::read_only, kept) == 0 &&
                        files.open(path, OpenMode::read_only, closed) == 0;
    ::unlink(path.c_str());
    if (!opened) return "could not open " + path;
    files.close(closed);
    const int reused = ::open("/dev/null", O_RDONLY);  // takes the number just freed
    {
      PosixStandardStreams streams;
      streams.write_output("flushed ");
      streams.flush_output();
      streams.write_output("held");
      clean_up_before_ending();
      if (!is_closed(kept)) return "a file the file system keeps open was not closed";
      if (reused == closed && is_closed(reused)) return "a closed file's number was closed again";
      // Written once: the streams' own flush at their end finds nothing held.
    }
    ::close(STDOUT_FILENO);
    const std::string written = read_all(out[0]);
    return written == "flushed held" ? "" : "wrote \"" + written + "\", not \"flushed held\"";
  });
  EXPECT_EQ(child.ending(), exited(0));
  ::unlink(path.c_str());
}

// While the handling lives the ignored signals are ignored and every other
// signal but those left alone (and SIGKILL) handled, the real-time ones
// included; afterwards every action is the one it found, and only one handling
// may live at a time.
TEST(SignalHandling, IgnoresItsSignalsAndPutsEveryActionBack) {
  Child child([]() -> std::string {
    std::vector<int> all;
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
      const auto& alone = test_support::kSignalsLeftAlone;
      struct sigaction probe {};
      // Between the classic signals and SIGRTMIN lie the C library's own, which it refuses.
      const bool ours = ::sigaction(signal, nullptr, &probe) == 0;
      if (ours && signal != SIGKILL &&
          std::find(std::begin(alone), std::end(alone), signal) == std::end(alone))
        all.push_back(signal);
    }
    // One action of the caller's own, which must come back as it was.
    struct sigaction own {};
    own.sa_handler = [](int) {};
    own.sa_flags = SA_RESTART;
    sigemptyset(&own.sa_mask);
    sigaction(SIGHUP, &own, nullptr);
    stack_t stack_before{};
    sigaltstack(nullptr, &stack_before);
    std::vector<struct sigaction> found(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) sigaction(all[i], nullptr, &found[i]);
    {
      SignalHandling handling;
      for (const int signal : kIgnoredSignals) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        if (now.sa_handler != SIG_IGN) return "signal " + std::to_string(signal) + " not ignored";
      }
      for (const int signal : all) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        if (now.sa_handler == SIG_DFL) return "signal " + std::to_string(signal) + " not handled";
      }
      try {
        SignalHandling second;
        return "a second handling was let begin";
      } catch (const std::logic_error&) {
      }
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
      struct sigaction now {};
      sigaction(all[i], nullptr, &now);
      // The C library adds a flag of its own (SA_RESTORER) to every action it installs.
      constexpr int kLibraryFlag = 0x04000000;
      if (now.sa_handler != found[i].sa_handler ||
          (now.sa_flags | kLibraryFlag) != (found[i].sa_flags | kLibraryFlag))
        return "signal " + std::to_string(all[i]) + "'s action not put back";
    }
    // The alternate stack as it was (a sanitizer runtime may have one of its own).
    stack_t stack{};
    if (sigaltstack(nullptr, &stack) != 0 || stack.ss_sp != stack_before.ss_sp ||
        stack.ss_flags != stack_before.ss_flags)
      return "the alternate signal stack not put back";
    // Once it has gone, another may begin; an alternate stack of the caller's own is theirs
    // and stays in place after it.
    static char own_stack[64 * 1024];
    stack_t own_alternate{};
    own_alternate.ss_sp = own_stack;
    own_alternate.ss_size = sizeof own_stack;
    if (stack_before.ss_flags == SS_DISABLE && sigaltstack(&own_alternate, nullptr) != 0)
      return "no alternate stack of the caller's own";
    { SignalHandling again; }
    const stack_t theirs = stack_before.ss_flags == SS_DISABLE ? own_alternate : stack_before;
    if (sigaltstack(nullptr, &stack) != 0 || stack.ss_sp != theirs.ss_sp ||
        (stack.ss_flags & SS_DISABLE) != 0)
      return "the caller's own alternate stack was taken away";
    return "";
  });
  EXPECT_EQ(child.ending(), exited(0));
}

// The process's own handling is left in place when it goes, since the process
// ends right after it: a signal that comes then still ends it by that signal.
TEST(SignalHandling, TheProcesssOwnHandlingStaysToItsEnd) {
  Child child([]() -> std::string {
    { SignalHandling handling(SignalHandling::Lifetime::process); }
    struct sigaction now {};
    sigaction(SIGUSR1, nullptr, &now);
    if (now.sa_handler == SIG_DFL) return "its handlers were taken down when it went";
    ::kill(::getpid(), SIGUSR1);
    return "the signal did not end the child";
  });
  EXPECT_EQ(child.ending(), killed_by(SIGUSR1));
}

// While a guard lives, the signals whose handlers touch the terminals are blocked, so that none
// finds them half taken; afterwards the mask is the one it found.
TEST(SignalHandling, AGuardBlocksTheAsynchronousSignalsAndPutsTheMaskBack) {
  Child child([]() -> std::string {
    sigset_t marker;
    sigemptyset(&marker);
    sigaddset(&marker, SIGUSR2);
    sigprocmask(SIG_BLOCK, &marker, nullptr);
    {
      const AsynchronousSignalsBlocked blocked;
      sigset_t now;
      sigprocmask(SIG_BLOCK, nullptr, &now);
      for (const int signal : {SIGTERM, SIGHUP, SIGUSR1, SIGTSTP, SIGCONT, SIGWINCH, SIGRTMIN + 3})
        if (sigismember(&now, signal) != 1) return "signal " + std::to_string(signal) + " let in";
    }
    sigset_t after;
    sigprocmask(SIG_BLOCK, nullptr, &after);
    if (sigismember(&after, SIGUSR2) != 1) return "the mask it found was not put back";
    if (sigismember(&after, SIGTERM) != 0) return "SIGTERM still blocked";
    return "";
  });
  EXPECT_EQ(child.ending(), exited(0));
}

class SignalHandlingEndingTest : public ::testing::TestWithParam<EndingSignal> {};

// Each signal that ends the program writes the held output first and then ends
// it by that signal, as the shell expects.
TEST_P(SignalHandlingEndingTest, WritesTheHeldOutputAndEndsByTheSignal) {
  const EndingSignal& c = GetParam();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  Child child([&]() -> std::string {
    ::close(out[0]);
    SignalHandling handling;
    HeldOutput held(out[1], 64);
    held.hold("held");
    ::kill(::getpid(), c.signal);
    return "the signal did not end the child";
  });
  ::close(out[1]);
  const std::string got = read_all(out[0]);
  ::close(out[0]);
  EXPECT_EQ(child.ending(), killed_by(c.signal));
  EXPECT_EQ(got, "held");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalHandlingEndingTest,
                         ::testing::ValuesIn(every_ending_signal()), by_name);

// The program's own write of the held output blocks on a pipe that is full; a
// signal that ends the program cuts it short, and the ending goes on from the
// last byte the pipe took. Whether the reader reads on after the signal or
// never, the program ends within the deadline, and the pipe holds a prefix of
// the output with no byte twice: all of it when the reader reads.
struct StalledCase {
  const char* name;
  int signal;
  bool reader_reads_after_the_signal;
};

const StalledCase kStalled[] = {
    {"term_nobody_reads", SIGTERM, false},
    {"hangup_nobody_reads", SIGHUP, false},
    {"term_read_after_the_signal", SIGTERM, true},
    {"quit_read_after_the_signal", SIGQUIT, true},
    // A fault's signal sent by another process leaves the ending to the write as well.
    {"segmentation_sent_read_after_the_signal", SIGSEGV, true},
};

void PrintTo(const StalledCase& c, std::ostream* os) {
  *os << c.name;
}

class SignalHandlingStalledTest : public ::testing::TestWithParam<StalledCase> {};

TEST_P(SignalHandlingStalledTest, TheEndGoesOnFromWhereTheWriteStopped) {
  const StalledCase& c = GetParam();
  const std::string output = numbered_bytes(200 * 1024);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const int capacity = ::fcntl(out[0], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  Child child([&]() -> std::string {
    ::close(out[0]);
    SignalHandling handling;
    HeldOutput held(out[1], output.size());
    held.hold(output);
    held.write_out();  // blocks once the pipe is full
    return "the write ended before the signal";
  });
  ::close(out[1]);
  // The child's write has filled the pipe and waits for room.
  const auto give_up = Clock::now() + test_support::kChildPatience;
  int queued = 0;
  while ((::ioctl(out[0], FIONREAD, &queued) != 0 || queued < capacity) && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(queued, capacity);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const auto signalled = Clock::now();
  ASSERT_EQ(::kill(child.pid(), c.signal), 0);
  std::string got;
  if (c.reader_reads_after_the_signal) got = read_all(out[0]);
  const std::optional<int> status = child.wait();
  const auto took = Clock::now() - signalled;
  if (!c.reader_reads_after_the_signal) got = read_all(out[0]);
  ::close(out[0]);

  ASSERT_TRUE(status) << "the child did not end";
  EXPECT_EQ(child.ending(), killed_by(c.signal));
  EXPECT_LT(took, kEndsWithin);
  EXPECT_EQ(got, output.substr(0, got.size())) << "the pipe holds more than a prefix";
  if (c.reader_reads_after_the_signal)
    EXPECT_EQ(got.size(), output.size());
  else
    EXPECT_EQ(got.size(), static_cast<std::size_t>(capacity));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalHandlingStalledTest, ::testing::ValuesIn(kStalled),
                         by_name);

// Claims the terminals for a screen alone at `fd`, whose way out writes "[exit]"; false when
// another holder has them.
bool hold_screen(int fd) {
  if (!claim_terminals()) return false;
  hold_terminals({}, fd);
  set_exit_sequence("[exit]");
  return true;
}

// A stop that lands just after a call has failed leaves errno as that call set
// it, for the code it cut into to read, even when its own way back fails: here
// the screen takes no writes.
TEST(SignalHandling, AStopLeavesErrnoAsItFoundIt) {
  Child child([]() -> std::string {
    // A session of its own: the kernel discards the stop, and the raise returns.
    if (::setsid() < 0) return "no session of its own";
    SignalHandling handling;
    const int screen = ::open("/dev/null", O_RDONLY);
    if (screen < 0 || !hold_screen(screen)) return "no screen to hold";
    errno = EAGAIN;
    ::raise(SIGTSTP);
    const int after = errno;
    release_terminals();
    return after == EAGAIN ? "" : std::string("errno became ") + std::strerror(after);
  });
  EXPECT_EQ(child.ending(), exited(0));
}

// Held output and a screen terminal that both take nothing: the handler waits
// for each about as long as the deadline gives it, then closes the files and
// ends.
TEST(SignalHandling, AnOutputAndAScreenThatTakeNothingStillEnd) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  Child child([&]() -> std::string {
    ::close(ready[0]);
    int out[2];
    int screen[2];
    if (::pipe(out) != 0 || ::pipe(screen) != 0) return "no pipes";
    fill(out[1]);
    fill(screen[1]);
    SignalHandling handling;
    HeldOutput held(out[1], 64);
    held.hold("held");
    if (!hold_screen(screen[1])) return "the terminals could not be claimed";
    if (::write(ready[1], "r", 1) != 1) return "could not tell the parent it is ready";
    for (;;) ::pause();
  });
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  const auto signalled = Clock::now();
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  const std::optional<int> status = child.wait();
  const auto took = Clock::now() - signalled;
  ASSERT_TRUE(status) << "the child did not end";
  EXPECT_EQ(child.ending(), killed_by(SIGTERM));
  EXPECT_LT(took, kEndsWithin);
}

// A stop while the screen takes nothing: the way back for it is given up at
// the deadline, so that the screen cannot hold the stop up. The child leads its
// own session, so the kernel discards the stop and the run goes on.
TEST(SignalHandling, AStopWhileTheScreenTakesNothingIsNotHeldUp) {
  Child child([]() -> std::string {
    if (::setsid() < 0) return "no session of its own";
    int screen[2];
    if (::pipe(screen) != 0) return "no pipe";
    fill(screen[1]);
    SignalHandling handling;
    if (!hold_screen(screen[1])) return "the terminals could not be claimed";
    ::kill(::getpid(), SIGTSTP);
    release_terminals();
    return "";
  });
  EXPECT_EQ(child.ending(), exited(0));
}

// A program started with SIGALRM blocked has no cut-short timer that reaches
// it: a keys terminal whose awaited reply is begun but never ended still lets
// a signal's way out end, since the wait for the rest ends at the deadline by
// itself.
TEST(SignalHandling, AReplyNeverEndedLetsTheEndComeWithoutTheTimer) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  Child child([&]() -> std::string {
    ::close(ready[0]);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, nullptr);
    int keys[2];
    if (::pipe(keys) != 0 || ::write(keys[1], "\x1b[?6", 4) != 4) return "no keys pipe";
    SignalHandling handling;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    await_replies_at_exit(keys[0], static_cast<long long>(now.tv_sec) * 1000 + 20000);
    if (::write(ready[1], "r", 1) != 1) return "could not tell the parent it is ready";
    for (;;) ::pause();
  });
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.ending(), killed_by(SIGTERM));
}

}  // namespace
}  // namespace slotput::host
