// The terminal session on a real pseudo-terminal: a child process runs the
// session with the pty as its controlling terminal and the program's signal
// handling installed, as main has it, and the parent watches the pty's
// settings, what was written to it and how the child ended.
#include "host/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/signal_handling.h"
#include "support/child_process.h"
#include "support/ending_signals.h"
#include "support/refused_calls.h"
#include "support/wait_status.h"

namespace slotput::host {
namespace {

using test_support::ending_of;
using test_support::exited;
using test_support::killed_by;

// Names each case of a table by its `name`.
constexpr auto by_name = [](const auto& info) { return std::string(info.param.name); };

// How long the parent waits for the child before calling the test failed; the
// child is killed by its alarm if it hangs.
constexpr int kPatienceMs = 10000;
constexpr unsigned kChildAlarmSeconds = 30;

constexpr std::string_view kEarlierExitSequence = "[earlier exit sequence]";
constexpr std::string_view kExitSequence = "\x1b[r\x1b[0m\x1b[?7h\x1b[?25h\x1b[0 q[exit]";
// Written to the pty by the child after the session has ended normally.
constexpr std::string_view kDoneMarker = "[done]";

// Waits until `entry` is ready or `timeout_ms` (-1: for ever) has passed, as
// the keyboard waits for a key: in a ppoll that lets in the resize and the
// continue. A ppoll that finds its descriptor ready at once lets no signal
// in, so a look without a descriptor follows, which lets in those held back.
int wait_with_signals(pollfd& entry, int timeout_ms) {
  const sigset_t mask = waiting_signal_mask();
  const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  const int ready = ::ppoll(&entry, 1, timeout_ms < 0 ? nullptr : &timeout, &mask);
  if (ready > 0) {
    const timespec now{0, 0};
    ::ppoll(nullptr, 0, &now, &mask);
  }
  return ready;
}

// One direction of talk between parent and child over a pipe.
class Channel {
 public:
  Channel() = default;
  Channel(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}

  void send(const void* bytes, std::size_t length) const {
    const char* at = static_cast<const char*>(bytes);
    while (length > 0) {
      const ssize_t n = ::write(write_fd_, at, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      at += n;
      length -= static_cast<std::size_t>(n);
    }
  }
  template <typename T>
  void send(const T& value) const {
    send(&value, sizeof value);
  }

  // Waits up to `timeout_ms` (-1: for ever) for all the bytes; false when
  // they did not come. The wait lets in the signals that the program's own
  // waits let in (the resize, the continue), so that the child's handlers
  // have run for those sent before the parent's word came.
  bool receive(void* bytes, std::size_t length, int timeout_ms = kPatienceMs) const {
    char* at = static_cast<char*>(bytes);
    while (length > 0) {
      pollfd readable{read_fd_, POLLIN, 0};
      const int ready = wait_with_signals(readable, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      const ssize_t n = ::read(read_fd_, at, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }
  template <typename T>
  std::optional<T> receive(int timeout_ms = kPatienceMs) const {
    T value{};
    if (!receive(&value, sizeof value, timeout_ms)) return std::nullopt;
    return value;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// What the child's body gets: the channels to the parent.
struct ChildSide {
  Channel to_parent;
  Channel from_parent;
};

enum class Stream { kTerminal, kNull };

struct Layout {
  Stream input = Stream::kTerminal;
  Stream output = Stream::kTerminal;
};

void apply(const Layout& layout) {
  if (layout.input == Stream::kNull) ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
  if (layout.output == Stream::kNull) ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
}

TerminalSession make_session() {
  return TerminalSession(::isatty(STDIN_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1);
}

// Settings that differ from a fresh pty's in ways a careless restore would lose.
termios distinctive_settings() {
  termios settings = test_support::fresh_pty_settings();
  settings.c_iflag |= ISTRIP | INLCR | IXANY;
  settings.c_lflag |= ECHOE | ECHOK | ECHOCTL;
  settings.c_cc[VERASE] = 0x08;
  settings.c_cc[VINTR] = 0x01;
  settings.c_cc[VMIN] = 5;
  settings.c_cc[VTIME] = 3;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  return settings;
}

// A child on a new pty, which is its controlling terminal and its standard
// input, output and error, with the program's signal handling installed. The
// parent keeps a descriptor on the pty's slave side to read its settings. The
// body gives "" when its checks held, else what went wrong.
class PtyChild {
 public:
  PtyChild(const std::function<std::string(ChildSide&)>& body,
           termios settings = distinctive_settings(), winsize window = {24, 80, 0, 0})
      : pty_(settings, window) {
    int to_child[2];
    int to_parent[2];
    if (!pty_.opened() || ::pipe(to_child) != 0 || ::pipe(to_parent) != 0) return;
    // The settings of the pty before the child does anything to it.
    found_ = pty_.settings_now();
    child_.emplace(
        [&]() -> std::string {
          ::close(to_child[1]);
          ::close(to_parent[0]);
          ChildSide side{Channel(-1, to_parent[1]), Channel(to_child[0], -1)};
          const SignalHandling handling;
          return body(side);
        },
        &pty_);
    ::close(to_child[0]);
    ::close(to_parent[1]);
    talk_ = ChildSide{Channel(to_parent[0], -1), Channel(-1, to_child[1])};
    to_child_ = to_child[1];
    to_parent_ = to_parent[0];
  }

  ~PtyChild() {
    child_.reset();
    for (const int fd : {to_child_, to_parent_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool started() const { return child_ && child_->started(); }
  pid_t pid() const { return child_->pid(); }
  const Channel& from_child() const { return talk_.to_parent; }
  const Channel& to_child() const { return talk_.from_parent; }
  // The settings of the pty before the child did anything to it.
  const termios& found() const { return found_; }

  termios settings_now() const { return pty_.settings_now(); }
  void set_settings(const termios& settings) const { pty_.set_settings(settings); }
  void resize(unsigned short rows, unsigned short columns) const { pty_.resize(rows, columns); }

  // Types `bytes` on the terminal, as its keys or its replies.
  void type(std::string_view bytes) const { pty_.type(bytes); }

  // Whether `count` bytes typed wait to be read on the raw terminal.
  bool delivered(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    int queued = 0;
    while (::ioctl(pty_.slave(), FIONREAD, &queued) == 0 &&
           static_cast<std::size_t>(queued) < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // What is left to read on the terminal, as the shell would read it after the
  // child: taken without waiting for a line's end.
  std::string input_left() const { return pty_.unread_input(); }

  // Hangs the terminal up, as a closed terminal window does.
  void hang_up() { pty_.close_master(); }

  // How the child ended, in words: its failed check, or its wait status.
  std::string ending() { return child_ ? child_->ending() : "no child"; }

  // Everything the child wrote to the pty, read until `wanted` has come or
  // the child's writes have stopped for a while.
  std::string output_until(std::string_view wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (output_.find(wanted) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 ||
          test_support::read_some(pty_.master(), output_, static_cast<int>(left.count())) !=
              test_support::Read::bytes)
        break;
    }
    return output_;
  }

 private:
  test_support::Pty pty_;
  std::optional<test_support::Child> child_;
  int to_child_ = -1;
  int to_parent_ = -1;
  ChildSide talk_;
  termios found_{};
  std::string output_;
};

void expect_same_settings(const termios& now, const termios& found) {
  EXPECT_EQ(now.c_iflag, found.c_iflag);
  EXPECT_EQ(now.c_oflag, found.c_oflag);
  EXPECT_EQ(now.c_cflag, found.c_cflag);
  EXPECT_EQ(now.c_lflag, found.c_lflag);
  EXPECT_EQ(now.c_line, found.c_line);
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(now.c_cc[i], found.c_cc[i]) << "c_cc[" << i << "]";
  EXPECT_EQ(cfgetispeed(&now), cfgetispeed(&found));
  EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found));
}

void expect_raw(const termios& now, const termios& found) {
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(now.c_iflag & (IXON | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(now.c_oflag & OPOST, 0u);
  EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(now.c_cc[VMIN], 1);
  EXPECT_EQ(now.c_cc[VTIME], 0);
  // Characters the run does not use keep their values.
  EXPECT_EQ(now.c_cc[VERASE], found.c_cc[VERASE]);
  EXPECT_EQ(now.c_cc[VINTR], found.c_cc[VINTR]);
  EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found));
}

// Receives one byte from the parent, over interruptions by the session's
// handlers.
char command_from(const ChildSide& side) {
  char command = 0;
  side.from_parent.receive(&command, 1, -1);
  return command;
}

void write_done_marker() {
  // Standard error stays on the pty in every layout.
  Channel(-1, STDERR_FILENO).send(kDoneMarker.data(), kDoneMarker.size());
}

// The common child: a session in `layout` with the exit sequence stored; it
// reports 'r' when running, then ends on the parent's command: 'e' ends
// normally, 't' calls std::terminate. Signals may end it any time.
std::string session_child(ChildSide& side, Layout layout) {
  apply(layout);
  {
    TerminalSession session = make_session();
    PosixTerminalDevice device(session);
    device.set_exit_sequence(kEarlierExitSequence);
    device.set_exit_sequence(kExitSequence);
    side.to_parent.send('r');
    if (command_from(side) == 't') std::terminate();
  }
  write_done_marker();
  return "";
}

// The child started and reported that it runs.
::testing::AssertionResult running(PtyChild& child) {
  if (!child.started()) return ::testing::AssertionFailure() << "the child did not start";
  if (child.from_child().receive<char>() != 'r')
    return ::testing::AssertionFailure() << "the child did not report that it runs";
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------

enum class Screen { kStandardOutput, kControllingTerminal, kNone };

struct LayoutCase {
  const char* name;
  Layout layout;
  bool keys_from_input;
  Screen screen;
  bool raw_while_running;  // some terminal is taken, so the pty is raw
  bool asked;              // the terminal may be asked a question: its answer is read
};

const LayoutCase kLayouts[] = {
    {"both_terminals",
     {Stream::kTerminal, Stream::kTerminal},
     true,
     Screen::kStandardOutput,
     true,
     true},
    {"output_redirected",
     {Stream::kTerminal, Stream::kNull},
     true,
     Screen::kControllingTerminal,
     true,
     true},
    {"input_redirected",
     {Stream::kNull, Stream::kTerminal},
     false,
     Screen::kStandardOutput,
     true,
     false},
    {"both_redirected", {Stream::kNull, Stream::kNull}, false, Screen::kNone, false, false},
};

class TerminalSessionLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

struct ChoiceReport {
  int keys_fd;
  int screen_fd;
  bool asked;
};

constexpr std::string_view kDrawn = "[drawn]";

TEST_P(TerminalSessionLayoutTest, ChoosesTheKeysAndTheScreenTerminal) {
  const LayoutCase& c = GetParam();
  PtyChild child([&](ChildSide& side) {
    apply(c.layout);
    {
      TerminalSession session = make_session();
      side.to_parent.send(
          ChoiceReport{session.keys_fd(), session.screen_fd(), session.screen_answers_to_keys()});
      PosixTerminalDevice(session).write_all(kDrawn);
    }
    write_done_marker();
    return "";
  });
  ASSERT_TRUE(child.started());
  const std::optional<ChoiceReport> report = child.from_child().receive<ChoiceReport>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->keys_fd, c.keys_from_input ? STDIN_FILENO : -1);
  EXPECT_EQ(report->asked, c.asked);
  switch (c.screen) {
    case Screen::kStandardOutput:
      EXPECT_EQ(report->screen_fd, STDOUT_FILENO);
      break;
    case Screen::kControllingTerminal:
      EXPECT_GT(report->screen_fd, STDERR_FILENO);
      break;
    case Screen::kNone:
      EXPECT_EQ(report->screen_fd, -1);
      break;
  }
  // What is drawn reaches the terminal, unless there is no screen.
  const std::string drawn = c.screen == Screen::kNone ? "" : std::string(kDrawn);
  EXPECT_EQ(child.output_until(kDoneMarker), drawn + std::string(kDoneMarker));
  EXPECT_EQ(child.ending(), exited(0));
}

TEST_P(TerminalSessionLayoutTest, RawWhileRunningAndAsFoundAfterANormalEnd) {
  const LayoutCase& c = GetParam();
  PtyChild child([&](ChildSide& side) { return session_child(side, c.layout); });
  ASSERT_TRUE(running(child));
  if (c.raw_while_running) {
    expect_raw(child.settings_now(), child.found());
  } else {
    expect_same_settings(child.settings_now(), child.found());
  }
  child.to_child().send('e');
  const std::string output = child.output_until(kDoneMarker);
  EXPECT_EQ(child.ending(), exited(0));
  expect_same_settings(child.settings_now(), child.found());
  // At a normal end the display writes its own finish; the session writes nothing.
  EXPECT_EQ(output, kDoneMarker);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TerminalSessionLayoutTest, ::testing::ValuesIn(kLayouts),
                         by_name);

// The keys on one terminal, the screen on another: each is raw while the
// session lives, and each has its own settings back after it.
TEST(TerminalSessionTwoTerminalsTest, BothAreRawWhileRunningAndBothAsFoundAfter) {
  test_support::Pty screen(distinctive_settings(), {24, 80, 0, 0});
  ASSERT_TRUE(screen.opened());
  const termios screen_found = screen.settings_now();
  PtyChild child([&](ChildSide& side) {
    ::dup2(screen.slave(), STDOUT_FILENO);
    return session_child(side, {});
  });
  ASSERT_TRUE(running(child));
  {
    SCOPED_TRACE("the keys terminal while running");
    expect_raw(child.settings_now(), child.found());
  }
  {
    SCOPED_TRACE("the screen terminal while running");
    expect_raw(screen.settings_now(), screen_found);
  }
  child.to_child().send('e');
  child.output_until(kDoneMarker);
  EXPECT_EQ(child.ending(), exited(0));
  {
    SCOPED_TRACE("the keys terminal after");
    expect_same_settings(child.settings_now(), child.found());
  }
  {
    SCOPED_TRACE("the screen terminal after");
    expect_same_settings(screen.settings_now(), screen_found);
  }
}

// The shell puts its own settings back on both terminals while the run is
// stopped: the continue takes each of them raw again, and nothing else.
TEST(TerminalSessionTwoTerminalsTest, AContinueTakesBothAgain) {
  test_support::Pty screen(distinctive_settings(), {24, 80, 0, 0});
  ASSERT_TRUE(screen.opened());
  const termios screen_found = screen.settings_now();
  PtyChild child([&](ChildSide& side) {
    ::dup2(screen.slave(), STDOUT_FILENO);
    TerminalSession session = make_session();
    PosixTerminalDevice(session).set_exit_sequence(kExitSequence);
    side.to_parent.send('r');
    // The continue is handled in this wait, before the word is read.
    command_from(side);
    side.to_parent.send('c');
    command_from(side);
    return "";
  });
  ASSERT_TRUE(running(child));
  child.set_settings(child.found());
  screen.set_settings(screen_found);
  ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
  child.to_child().send('w');
  ASSERT_EQ(child.from_child().receive<char>(), 'c');
  {
    SCOPED_TRACE("the keys terminal after the continue");
    expect_raw(child.settings_now(), child.found());
  }
  {
    SCOPED_TRACE("the screen terminal after the continue");
    expect_raw(screen.settings_now(), screen_found);
  }
  child.to_child().send('e');
  EXPECT_EQ(child.ending(), exited(0));
  expect_same_settings(screen.settings_now(), screen_found);
}

// ---------------------------------------------------------------------------

struct SizeCase {
  const char* name;
  Layout layout;
  winsize window;
  int rows;
  int columns;
};

const SizeCase kSizes[] = {
    {"of_standard_output", {}, {30, 100, 0, 0}, 30, 100},
    {"of_the_controlling_terminal", {Stream::kTerminal, Stream::kNull}, {40, 120, 0, 0}, 40, 120},
    {"unknown", {}, {0, 0, 0, 0}, 25, 80},
    {"no_rows", {}, {0, 100, 0, 0}, 25, 80},
    {"no_columns", {}, {30, 0, 0, 0}, 25, 80},
    {"a_single_cell", {}, {1, 1, 0, 0}, 1, 1},
    {"without_a_screen", {Stream::kNull, Stream::kNull}, {30, 100, 0, 0}, 25, 80},
};

class TerminalSessionSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TerminalSessionSizeTest, IsTheScreenSizeAtTheStart) {
  const SizeCase& c = GetParam();
  PtyChild child(
      [&](ChildSide& side) {
        apply(c.layout);
        const ScreenSize size = make_session().size();
        side.to_parent.send(size);
        return "";
      },
      distinctive_settings(), c.window);
  ASSERT_TRUE(child.started());
  const std::optional<ScreenSize> size = child.from_child().receive<ScreenSize>();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->rows, c.rows);
  EXPECT_EQ(size->columns, c.columns);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSessionSizeTest, ::testing::ValuesIn(kSizes), by_name);

// ---------------------------------------------------------------------------

struct EraseCase {
  const char* name;
  Layout layout;
  cc_t erase;
  std::uint8_t expected;
};

const EraseCase kErases[] = {
    {"backspace", {}, 0x08, 0x08},
    {"delete", {}, 0x7F, 0x7F},
    {"other_byte", {}, 0x17, 0x17},
    {"disabled", {}, _POSIX_VDISABLE, 0x7F},
    {"keys_not_from_a_terminal", {Stream::kNull, Stream::kTerminal}, 0x08, 0x7F},
};

class TerminalSessionEraseTest : public ::testing::TestWithParam<EraseCase> {};

TEST_P(TerminalSessionEraseTest, IsTheKeysTerminalsEraseCharacter) {
  const EraseCase& c = GetParam();
  termios settings = distinctive_settings();
  settings.c_cc[VERASE] = c.erase;
  PtyChild child(
      [&](ChildSide& side) {
        apply(c.layout);
        side.to_parent.send(make_session().erase_byte());
        return "";
      },
      settings);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.from_child().receive<std::uint8_t>(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Erases, TerminalSessionEraseTest, ::testing::ValuesIn(kErases), by_name);

// ---------------------------------------------------------------------------

struct SignalCase {
  std::string name;
  int signal;
  Layout layout;
};

// Every ending signal with both streams on the terminal, and SIGTERM in the other layouts.
std::vector<SignalCase> ending_signal_cases() {
  std::vector<SignalCase> cases;
  for (const test_support::EndingSignal& ending : test_support::every_ending_signal())
    cases.push_back({ending.name, ending.signal, {}});
  cases.push_back(
      {"term_screen_on_controlling_terminal", SIGTERM, {Stream::kTerminal, Stream::kNull}});
  cases.push_back({"term_keys_redirected", SIGTERM, {Stream::kNull, Stream::kTerminal}});
  return cases;
}

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalSessionSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminalSessionSignalTest, PutsTheTerminalBackAndEndsByTheSignal) {
  const SignalCase& c = GetParam();
  PtyChild child([&](ChildSide& side) { return session_child(side, c.layout); });
  ASSERT_TRUE(running(child));
  ASSERT_EQ(::kill(child.pid(), c.signal), 0);
  const std::string output = child.output_until(kExitSequence);
  EXPECT_EQ(child.ending(), killed_by(c.signal));
  expect_same_settings(child.settings_now(), child.found());
  EXPECT_EQ(output, kExitSequence);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSessionSignalTest,
                         ::testing::ValuesIn(ending_signal_cases()), by_name);

// ---------------------------------------------------------------------------
// Replies still on their way at a signal's way out: read and dropped up to the
// fence's reply (Primary Device Attributes), nothing typed after it.

constexpr std::string_view kFenceReply = "\x1b[?62;22c";

long long monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Whether `pid` waits in a poll(2), as the way out does for the replies.
bool in_poll(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  return syscall >> number && number == std::to_string(SYS_poll);
}

enum class Awaited { kYes, kNever, kForgotten, kPastItsDeadline };

struct RepliesCase {
  const char* name;
  Awaited awaited;
  std::string before_the_signal;  // typed before SIGTERM
  std::string after_the_signal;   // typed once the way out waits
  std::string left;               // for the shell to read afterwards
  std::string style_after = "";   // the reported cursor style, put back after the exit sequence
};

const RepliesCase kRepliesCases[] = {
    {"arriving_after_the_signal", Awaited::kYes, "", std::string(kFenceReply) + "k", "k"},
    {"already_there", Awaited::kYes, "\x1bP1$r2 q\x1b\\" + std::string(kFenceReply) + "k", "", "k",
     "\x1b[2 q"},
    {"a_style_of_two_digits", Awaited::kYes, "\x1bP1$r12 q\x1b\\" + std::string(kFenceReply) + "k",
     "", "k", "\x1b[12 q"},
    // Keys typed before the replies that end as a style reply does are no style.
    {"keys_like_a_style_before_it", Awaited::kYes,
     "ar4 q\x1bP1$r2 q\x1b\\" + std::string(kFenceReply) + "k", "", "k", "\x1b[2 q"},
    // A status string of another setting (the graphic rendition's) is no style.
    {"another_settings_reply_before_it", Awaited::kYes,
     "\x1bP1$r0m\x1b\\\x1bP1$r2 q\x1b\\" + std::string(kFenceReply) + "k", "", "k", "\x1b[2 q"},
    {"begun_before_the_keyboard_stopped_reading", Awaited::kYes, "62;22ck", "", "k"},
    {"not_awaited", Awaited::kNever, std::string(kFenceReply) + "k", "",
     std::string(kFenceReply) + "k"},
    {"forgotten", Awaited::kForgotten, std::string(kFenceReply) + "k", "",
     std::string(kFenceReply) + "k"},
    {"past_its_deadline", Awaited::kPastItsDeadline, std::string(kFenceReply) + "k", "",
     std::string(kFenceReply) + "k"},
    {"style_zero_reported", Awaited::kYes, "\x1bP1$r0 q\x1b\\" + std::string(kFenceReply) + "k", "",
     "k", "\x1b[0 q"},
    {"keys_typed_between_the_replies", Awaited::kYes,
     "\x1bP1$r4 q\x1b\\" + std::string(300, 'x') + std::string(kFenceReply) + "k", "", "k",
     "\x1b[4 q"},
};

void PrintTo(const RepliesCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalSessionRepliesTest : public ::testing::TestWithParam<RepliesCase> {};

TEST_P(TerminalSessionRepliesTest, ASignalsWayOutReadsTheAwaitedRepliesAndNoMore) {
  const RepliesCase& c = GetParam();
  PtyChild child([&](ChildSide& side) {
    TerminalSession session = make_session();
    PosixTerminalDevice(session).set_exit_sequence(kExitSequence);
    const long long now = monotonic_ms();
    if (c.awaited != Awaited::kNever)
      await_replies_at_exit(session.keys_fd(),
                            c.awaited == Awaited::kPastItsDeadline ? now - 1 : now + 20000);
    if (c.awaited == Awaited::kForgotten) await_replies_at_exit(-1, 0);
    side.to_parent.send('r');
    command_from(side);
    return "";
  });
  ASSERT_TRUE(running(child));
  child.type(c.before_the_signal);
  ASSERT_TRUE(child.delivered(c.before_the_signal.size()));
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  if (!c.after_the_signal.empty()) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!in_poll(child.pid()) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    child.type(c.after_the_signal);
  }
  EXPECT_EQ(child.ending(), killed_by(SIGTERM));
  expect_same_settings(child.settings_now(), child.found());
  const std::string way_out = std::string(kExitSequence) + c.style_after;
  EXPECT_EQ(child.output_until(way_out), way_out);
  EXPECT_EQ(child.input_left(), c.left);
}

INSTANTIATE_TEST_SUITE_P(Replies, TerminalSessionRepliesTest, ::testing::ValuesIn(kRepliesCases),
                         by_name);

// Goes deeper until the stack runs out: each frame is written after the call
// below it returns, so no frame can be reused.
int exhaust_stack(volatile char* caller) {
  volatile char frame[1024];
  frame[0] = caller == nullptr ? 0 : caller[0];
  if (frame[0] == 1) return 0;
  const int below = exhaust_stack(frame);
  frame[1] = static_cast<char>(below);
  return frame[1];
}

TEST(TerminalSessionFaultTest, AnExhaustedStackStillPutsTheTerminalBack) {
  PtyChild child([](ChildSide& side) {
    TerminalSession session = make_session();
    PosixTerminalDevice(session).set_exit_sequence(kExitSequence);
    side.to_parent.send('r');
    exhaust_stack(nullptr);
    return "the stack did not run out";
  });
  ASSERT_TRUE(running(child));
  const std::string output = child.output_until(kExitSequence);
  EXPECT_EQ(child.ending(), killed_by(SIGSEGV));
  expect_same_settings(child.settings_now(), child.found());
  EXPECT_NE(output.find(kExitSequence), std::string::npos);
}

TEST(TerminalSessionFaultTest, TerminateEndsWithStatus255AndTheTerminalPutBack) {
  PtyChild child([](ChildSide& side) { return session_child(side, {}); });
  ASSERT_TRUE(running(child));
  child.to_child().send('t');
  const std::string output = child.output_until(kExitSequence);
  EXPECT_EQ(child.ending(), exited(255));
  expect_same_settings(child.settings_now(), child.found());
  EXPECT_EQ(output, kExitSequence);
}

TEST(TerminalSessionHangupTest, AClosedTerminalEndsTheRunByHangup) {
  PtyChild child([](ChildSide& side) { return session_child(side, {}); });
  ASSERT_TRUE(running(child));
  child.hang_up();
  EXPECT_EQ(child.ending(), killed_by(SIGHUP));
}

// A run that holds the hangup back (blocked, as its parent left it) still ends
// when its terminal is gone: the settings that can no longer be put back are
// given up, not tried for ever.
TEST(TerminalSessionHangupTest, AGoneTerminalStillLetsTheSessionEnd) {
  PtyChild child([](ChildSide& side) {
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &hangup, nullptr);
    {
      TerminalSession session = make_session();
      side.to_parent.send('r');
      // The hang-up, waited for with the signal held back as the run holds it.
      pollfd terminal{STDIN_FILENO, POLLIN, 0};
      while (::poll(&terminal, 1, -1) < 0 && errno == EINTR) {
      }
    }
    side.to_parent.send('e');
    return "";
  });
  ASSERT_TRUE(running(child));
  child.hang_up();
  EXPECT_EQ(child.from_child().receive<char>(), 'e') << "the session did not end";
  EXPECT_EQ(child.ending(), exited(0));
}

TEST(TerminalSessionExitSequenceTest, AFullLengthSequenceArrivesWhole) {
  std::string full(kExitSequenceCapacity - 1, 'x');
  full.push_back('$');
  PtyChild child([&](ChildSide& side) {
    TerminalSession session = make_session();
    PosixTerminalDevice device(session);
    device.set_exit_sequence(std::string(kExitSequenceCapacity, 'o'));
    device.set_exit_sequence(full);
    side.to_parent.send('r');
    command_from(side);
    return "";
  });
  ASSERT_TRUE(running(child));
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.output_until(full), full);
  EXPECT_EQ(child.ending(), killed_by(SIGTERM));
}

// ---------------------------------------------------------------------------
// One session at a time: the signal handlers serve the active one.

struct SecondReport {
  bool refused;
  bool first_still_resized;  // a resize after the refusal still reaches the first
};

TEST(TerminalSessionOnlyOneTest, ASecondIsRefusedAndTheFirstKeepsTheTerminal) {
  PtyChild child([](ChildSide& side) {
    TerminalSession session = make_session();
    PosixTerminalDevice device(session);
    device.set_exit_sequence(kExitSequence);
    bool refused = false;
    try {
      TerminalSession second = make_session();
    } catch (const std::logic_error&) {
      refused = true;
    }
    side.to_parent.send('r');
    command_from(side);  // sent after a resize
    side.to_parent.send(SecondReport{refused, device.take_resized()});
    command_from(side);
    return "";
  });
  ASSERT_TRUE(running(child));
  expect_raw(child.settings_now(), child.found());
  child.resize(30, 100);
  child.to_child().send('w');
  const std::optional<SecondReport> report = child.from_child().receive<SecondReport>();
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->refused);
  EXPECT_TRUE(report->first_still_resized);
  // The first session's handlers still put the terminal back.
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.output_until(kExitSequence), kExitSequence);
  EXPECT_EQ(child.ending(), killed_by(SIGTERM));
  expect_same_settings(child.settings_now(), child.found());
}

TEST(TerminalSessionOnlyOneTest, AnotherMayBeginOnceTheFirstHasEnded) {
  PtyChild child([](ChildSide& side) {
    { TerminalSession first = make_session(); }
    TerminalSession again = make_session();
    PosixTerminalDevice(again).set_exit_sequence(kExitSequence);
    side.to_parent.send('r');
    command_from(side);
    return "";
  });
  ASSERT_TRUE(running(child));
  expect_raw(child.settings_now(), child.found());
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.output_until(kExitSequence), kExitSequence);
  EXPECT_EQ(child.ending(), killed_by(SIGTERM));
  expect_same_settings(child.settings_now(), child.found());
}

// ---------------------------------------------------------------------------

struct ResizeReport {
  bool resized_before;
  bool resized;
  bool resized_again;
  ScreenSize size_now;
  bool size_known;
  ScreenSize session_size;
};

TEST(TerminalSessionResizeTest, IsTakenOnceAndTheSizeIsTheNewOne) {
  PtyChild child(
      [](ChildSide& side) {
        TerminalSession session = make_session();
        PosixTerminalDevice device(session);
        const bool before = device.take_resized();
        side.to_parent.send('r');
        command_from(side);
        ResizeReport report{before, device.take_resized(), device.take_resized(), {},
                            false,  session.size()};
        if (const std::optional<ScreenSize> now = device.current_size()) {
          report.size_now = *now;
          report.size_known = true;
        }
        side.to_parent.send(report);
        return "";
      },
      distinctive_settings(), {24, 80, 0, 0});
  ASSERT_TRUE(running(child));
  // The resize signals the child before the command reaches it.
  child.resize(50, 132);
  child.to_child().send('w');
  const std::optional<ResizeReport> report = child.from_child().receive<ResizeReport>();
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->resized_before);
  EXPECT_TRUE(report->resized);
  EXPECT_FALSE(report->resized_again);
  ASSERT_TRUE(report->size_known);
  EXPECT_EQ(report->size_now.rows, 50);
  EXPECT_EQ(report->size_now.columns, 132);
  // The layout's size stays as it was when the run started.
  EXPECT_EQ(report->session_size.rows, 24);
  EXPECT_EQ(report->session_size.columns, 80);
}

struct ReadReport {
  int result;
  int error;
};

// The program's wait for a key on the keys terminal.
ReadReport wait_for_a_key(const TerminalSession& session) {
  pollfd entry{session.keys_fd(), POLLIN, 0};
  const int result = wait_with_signals(entry, -1);
  return ReadReport{result, errno};
}

// Whether it lands before the child's wait or during it, the resize ends the
// wait: outside it the signal is held back until the wait.
TEST(TerminalSessionResizeTest, CutsTheWaitForAKeyShort) {
  PtyChild child([](ChildSide& side) {
    TerminalSession session = make_session();
    side.to_parent.send('r');
    side.to_parent.send(wait_for_a_key(session));
    return "";
  });
  ASSERT_TRUE(running(child));
  child.resize(30, 90);
  const std::optional<ReadReport> report = child.from_child().receive<ReadReport>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->result, -1);
  EXPECT_EQ(report->error, EINTR);
}

// The terminal's settings in the child and whether the screen is to be drawn anew.
struct SettingsReport {
  termios settings;
  bool resized;
};

// A continue that comes while errno still holds the EINTR of a wait that a
// resize cut short (as the keyboard's wait leaves it) takes raw mode again and
// the run goes on.
TEST(TerminalSessionResizeTest, AContinueAfterAnInterruptedWaitTakesTheTerminalAgain) {
  PtyChild child([](ChildSide& side) {
    TerminalSession session = make_session();
    PosixTerminalDevice device(session);
    side.to_parent.send('r');
    side.to_parent.send(wait_for_a_key(session));
    side.to_parent.send(wait_for_a_key(session));
    termios settings{};
    ::tcgetattr(STDIN_FILENO, &settings);
    side.to_parent.send(SettingsReport{settings, device.take_resized()});
    return "";
  });
  ASSERT_TRUE(running(child));
  child.resize(30, 90);
  const std::optional<ReadReport> resized = child.from_child().receive<ReadReport>();
  ASSERT_TRUE(resized);
  ASSERT_EQ(resized->error, EINTR);
  child.set_settings(child.found());
  ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
  const std::optional<ReadReport> continued = child.from_child().receive<ReadReport>();
  ASSERT_TRUE(continued) << "the continue did not end the wait";
  EXPECT_EQ(continued->error, EINTR);
  const std::optional<SettingsReport> report = child.from_child().receive<SettingsReport>();
  ASSERT_TRUE(report);
  expect_raw(report->settings, child.found());
  EXPECT_TRUE(report->resized);
  EXPECT_EQ(child.ending(), exited(0));
}

// ---------------------------------------------------------------------------

// SIGTSTP stops only a process group that is not orphaned; the pty child is a
// session leader whose group is orphaned, so the session runs in a grandchild
// in its own foreground group while the child watches it and reports a stop.
struct StopReport {
  termios settings;
  bool resized;
};

void stopping_grandchild(ChildSide& side, int foreground_read_fd) {
  char ready = 0;
  while (::read(foreground_read_fd, &ready, 1) < 0 && errno == EINTR) {
  }
  {
    TerminalSession session = make_session();
    PosixTerminalDevice device(session);
    device.set_exit_sequence(kExitSequence);
    side.to_parent.send('r');
    side.to_parent.send(::getpid());
    command_from(side);
    termios settings{};
    ::tcgetattr(STDIN_FILENO, &settings);
    side.to_parent.send(StopReport{settings, device.take_resized()});
  }
  write_done_marker();
}

// The grandchild is watched for its stops, so it is forked here rather than
// by the helper, which waits for an end alone.
std::string stop_watching_child(ChildSide& side) {
  int foreground[2];
  if (::pipe(foreground) != 0) return "no pipe";
  const pid_t grandchild = ::fork();
  if (grandchild == 0) {
    ::alarm(kChildAlarmSeconds);
    ::setpgid(0, 0);
    stopping_grandchild(side, foreground[0]);
    _exit(0);
  }
  ::setpgid(grandchild, grandchild);
  ::tcsetpgrp(STDIN_FILENO, grandchild);
  if (::write(foreground[1], "f", 1) != 1) return "could not put the session's process in front";
  int status = 0;
  for (;;) {
    if (::waitpid(grandchild, &status, WUNTRACED) < 0) return "could not wait for the session";
    if (WIFSTOPPED(status)) {
      side.to_parent.send('s');
      continue;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    return "the session's process " + ending_of(status);
  }
}

TEST(TerminalSessionStopTest, PutsTheTerminalBackWhileStoppedAndTakesItAgainAfter) {
  PtyChild child(stop_watching_child);
  ASSERT_TRUE(running(child));
  const std::optional<pid_t> grandchild = child.from_child().receive<pid_t>();
  ASSERT_TRUE(grandchild);

  ASSERT_EQ(::kill(*grandchild, SIGTSTP), 0);
  ASSERT_EQ(child.from_child().receive<char>(), 's');
  expect_same_settings(child.settings_now(), child.found());
  EXPECT_EQ(child.output_until(kExitSequence), kExitSequence);

  ASSERT_EQ(::kill(*grandchild, SIGCONT), 0);
  child.to_child().send('q');
  const std::optional<StopReport> report = child.from_child().receive<StopReport>();
  ASSERT_TRUE(report);
  expect_raw(report->settings, child.found());
  // The display repaints what the stop left on the screen.
  EXPECT_TRUE(report->resized);

  EXPECT_EQ(child.ending(), exited(0));
  expect_same_settings(child.settings_now(), child.found());
}

// Stops the running child, whose stop the kernel discards (it leads its own session), and has
// it go on to its next step once the stop's handler has run.
::testing::AssertionResult stop_that_the_kernel_discards(PtyChild& child) {
  if (::testing::AssertionResult started = running(child); !started) return started;
  if (::kill(child.pid(), SIGTSTP) != 0) return ::testing::AssertionFailure() << "no SIGTSTP sent";
  child.to_child().send('w');
  return ::testing::AssertionSuccess();
}

// The pty child leads its own session, so its process group is orphaned and
// the kernel discards the stop that the handler raises: the handler, which put
// the terminal back for it, takes raw mode again and has the screen drawn
// anew, so that the run goes on as if no stop had come.
TEST(TerminalSessionStopTest, AStopThatTheKernelDiscardsLeavesRawModeAndARepaint) {
  PtyChild child([](ChildSide& side) {
    TerminalSession session = make_session();
    PosixTerminalDevice device(session);
    device.set_exit_sequence(kExitSequence);
    side.to_parent.send('r');
    // Sent after the stop, which is handled before the word is read.
    command_from(side);
    termios settings{};
    ::tcgetattr(STDIN_FILENO, &settings);
    side.to_parent.send(StopReport{settings, device.take_resized()});
    command_from(side);
    return "";
  });
  ASSERT_TRUE(stop_that_the_kernel_discards(child));
  const std::optional<StopReport> report = child.from_child().receive<StopReport>();
  ASSERT_TRUE(report);
  expect_raw(report->settings, child.found());
  EXPECT_TRUE(report->resized);
  // The way back for the stop was written, and the way out still is.
  EXPECT_EQ(child.output_until(kExitSequence), kExitSequence);
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.ending(), killed_by(SIGTERM));
  expect_same_settings(child.settings_now(), child.found());
}

// After a stop that the kernel discarded the run waits for its key as before:
// nothing the stop's way back set going cuts the wait short.
TEST(TerminalSessionStopTest, AfterADiscardedStopTheWaitLastsUntilAKey) {
  PtyChild child([](ChildSide& side) {
    TerminalSession session = make_session();
    PosixTerminalDevice device(session);
    device.set_exit_sequence(kExitSequence);
    side.to_parent.send('r');
    command_from(side);
    side.to_parent.send('s');
    side.to_parent.send(wait_for_a_key(session));
    return "";
  });
  ASSERT_TRUE(stop_that_the_kernel_discards(child));
  ASSERT_EQ(child.from_child().receive<char>(), 's');
  // Long enough for anything repeating to have cut the wait short first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.type("k");
  const std::optional<ReadReport> report = child.from_child().receive<ReadReport>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->result, 1) << "the wait ended by " << std::strerror(report->error);
  EXPECT_EQ(child.ending(), exited(0));
}

// A stop that no handler sees (SIGSTOP, from a debugger or a frozen control
// group), during which the shell puts its own settings back, as a job-control
// shell does when it takes the terminal: continued, the run takes raw mode
// again at once, its wait for a key is cut short and the screen is to be drawn
// anew; its end puts the terminal back as it was found.
struct ContinueReport {
  int result;
  int error;
  termios settings;
  bool resized;
};

// Whether `pid` waits in a ppoll(2).
bool in_wait(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  return syscall >> number && number == std::to_string(SYS_ppoll);
}

TEST(TerminalSessionStopTest, AStopItCouldNotSeeIsFollowedByRawModeAndARepaint) {
  PtyChild child([](ChildSide& side) {
    {
      TerminalSession session = make_session();
      PosixTerminalDevice device(session);
      device.set_exit_sequence(kExitSequence);
      side.to_parent.send('r');
      const ReadReport waited = wait_for_a_key(session);
      termios settings{};
      ::tcgetattr(STDIN_FILENO, &settings);
      side.to_parent.send(
          ContinueReport{waited.result, waited.error, settings, device.take_resized()});
      command_from(side);
    }
    write_done_marker();
    return "";
  });
  ASSERT_TRUE(running(child));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!in_wait(child.pid()) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(in_wait(child.pid()));
  expect_raw(child.settings_now(), child.found());

  ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid(), &status, WUNTRACED), child.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  // The shell's settings, put back while the run is stopped.
  child.set_settings(child.found());
  ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);

  const std::optional<ContinueReport> report = child.from_child().receive<ContinueReport>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->result, -1);
  EXPECT_EQ(report->error, EINTR);
  expect_raw(report->settings, child.found());
  EXPECT_TRUE(report->resized);

  child.to_child().send('q');
  EXPECT_NE(child.output_until(kDoneMarker).find(kDoneMarker), std::string::npos);
  EXPECT_EQ(child.ending(), exited(0));
  expect_same_settings(child.settings_now(), child.found());
}

// ---------------------------------------------------------------------------

// What a child wrote to a pipe through `body` (given the pipe's write end), read whole by the
// parent while the child writes, and how the child ended.
struct PipedWrite {
  std::string ending;
  std::string received;
};
PipedWrite written_through_a_pipe(const std::function<std::string(int)>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {"no pipe", ""};
  test_support::Child writer([&] {
    ::close(pipe_fds[0]);
    return body(pipe_fds[1]);
  });
  ::close(pipe_fds[1]);
  PipedWrite written;
  written.received = test_support::read_all(pipe_fds[0]);
  ::close(pipe_fds[0]);
  written.ending = writer.ending();
  return written;
}

TEST(PosixTerminalDeviceTest, WritesEveryByteOfALargeWrite) {
  // More than a pipe holds, so the writes come out partial while the reader reads.
  const std::string bytes(256 * 1024, 'b');
  const PipedWrite written = written_through_a_pipe([&](int fd) {
    PosixTerminalDevice(fd).write_all(bytes);
    return std::string();
  });
  EXPECT_EQ(written.ending, exited(0));
  EXPECT_EQ(written.received.size(), bytes.size());
  EXPECT_EQ(written.received, bytes);
}

// Descriptor 0 is a descriptor like the others: a terminal there is written to.
TEST(PosixTerminalDeviceTest, WritesOnDescriptorZero) {
  const PipedWrite written = written_through_a_pipe([](int fd) -> std::string {
    if (::dup2(fd, STDIN_FILENO) != STDIN_FILENO) return "no descriptor 0";
    ::close(fd);
    PosixTerminalDevice(STDIN_FILENO).write_all("[drawn]");
    return "";
  });
  EXPECT_EQ(written.ending, exited(0));
  EXPECT_EQ(written.received, "[drawn]");
}

// A write that takes nothing ends the writing, even with errno left EINTR by an
// earlier wait that a signal cut short: it is not tried for ever.
TEST(PosixTerminalDeviceTest, GivesUpOnATerminalThatTakesNothing) {
  const PipedWrite written = written_through_a_pipe([](int fd) -> std::string {
    // Every write to the pipe takes nothing and gives back 0.
    if (!test_support::refuse_call(__NR_write, 0, fd)) return "no filter for the writes";
    errno = EINTR;
    PosixTerminalDevice(fd).write_all("lost");
    return "";
  });
  EXPECT_EQ(written.ending, exited(0));
  EXPECT_EQ(written.received, "");
}

TEST(PosixTerminalDeviceTest, DropsWhatAGoneReaderCannotTake) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &before);
  PosixTerminalDevice(pipe_fds[1]).write_all("lost");  // returns instead of looping
  sigaction(SIGPIPE, &before, nullptr);
  ::close(pipe_fds[1]);
}

// A terminal of one row or one column has that size; one that says it has no
// rows or no columns has no size known.
TEST(PosixTerminalDeviceTest, HasTheTerminalsSizeWhereItHasOne) {
  struct Case {
    unsigned short rows, columns;
    std::optional<ScreenSize> size;
  };
  const Case cases[] = {
      {24, 80, ScreenSize{24, 80}}, {1, 1, ScreenSize{1, 1}}, {1, 80, ScreenSize{1, 80}},
      {24, 1, ScreenSize{24, 1}},   {0, 80, std::nullopt},    {24, 0, std::nullopt},
  };
  test_support::Pty pty;
  ASSERT_TRUE(pty.opened());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " by " + std::to_string(c.columns));
    pty.resize(c.rows, c.columns);
    const std::optional<ScreenSize> size = PosixTerminalDevice(pty.slave()).current_size();
    ASSERT_EQ(size.has_value(), c.size.has_value());
    if (!size) continue;
    EXPECT_EQ(size->rows, c.size->rows);
    EXPECT_EQ(size->columns, c.size->columns);
  }
}

// Descriptor 0 is a descriptor like the others: a terminal there has its size.
TEST(PosixTerminalDeviceTest, HasTheSizeOfATerminalOnDescriptorZero) {
  test_support::Pty pty;
  ASSERT_TRUE(pty.opened());
  pty.resize(30, 100);
  test_support::Child reader([&] {
    if (::dup2(pty.slave(), STDIN_FILENO) != STDIN_FILENO) return "no descriptor 0";
    const std::optional<ScreenSize> size = PosixTerminalDevice(STDIN_FILENO).current_size();
    if (!size) return "no size";
    return size->rows == 30 && size->columns == 100 ? "" : "another size";
  });
  EXPECT_EQ(reader.ending(), exited(0));
}

TEST(PosixTerminalDeviceTest, HasNoSizeWithoutATerminal) {
  EXPECT_FALSE(PosixTerminalDevice(-1).current_size());
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  EXPECT_FALSE(PosixTerminalDevice(null_fd).current_size());
  ::close(null_fd);
}

}  // namespace
}  // namespace slotput::host
