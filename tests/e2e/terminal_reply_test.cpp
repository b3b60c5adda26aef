// The binary on a pseudo-terminal that this test plays the part of: it answers the program's
// question for the cursor style as xterm does (or stays silent, as urxvt and tmux do), types
// keys, and reads every byte the program sends, to see which cursor style each way out leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "e2e/fault_support.h"
#include "e2e/program_texts.h"
#include "e2e/pty_run.h"
#include "e2e/run_fixture.h"
#include "support/ending_signals.h"

namespace slotput_e2e {
namespace {

// A drive with the library and one short icon file.
void make_drive(const ScratchDir& dir) {
  dir.write(kLibraryName, pattern_bytes(65536, 1));
  dir.write("CAT.ICN", pattern_bytes(200, 2));
}

struct WayOut {
  const char* name;
  std::function<void(PtyRun&)> end;  // from the file prompt to the program's end
  int signal;                        // that ends it; 0 for an exit with status 0
};

void PrintTo(const WayOut& way, std::ostream* out) {
  *out << way.name;
}

// The key prompt after a failure or a break: one key ends it.
void press_at_key_prompt(PtyRun& run) {
  ASSERT_TRUE(run.wait_for_text(kHitAnyKey));
  usleep(400'000);  // past its pause, after which keys count
  run.type("q");
}

const WayOut kWaysOut[] = {
    {"Quit", [](PtyRun& run) { run.type("\r"); }, 0},
    {"Break",
     [](PtyRun& run) {
       run.type("\x03");
       press_at_key_prompt(run);
     },
     0},
    {"Failure",
     [](PtyRun& run) {
       run.type("A+B\r");
       ASSERT_TRUE(run.wait_for_text("SLOT NUMBER"));
       run.type("1\r");
       press_at_key_prompt(run);
     },
     0},
    {"Term", [](PtyRun& run) { ::kill(run.pid(), SIGTERM); }, SIGTERM},
    {"Hangup", [](PtyRun& run) { ::kill(run.pid(), SIGHUP); }, SIGHUP},
    {"Quit signal", [](PtyRun& run) { ::kill(run.pid(), SIGQUIT); }, SIGQUIT},
};

struct Terminal {
  const char* name;
  std::string reply;
  int style;  // that the way out must leave
};

const Terminal kTerminals[] = {
    {"steady block", "\x1bP1$r2 q\x1b\\", 2},
    {"steady bar, with 0 first", "\x1bP0$r6 q\x1b\\", 6},
    {"no answer", "", 0},
};

void PrintTo(const Terminal& terminal, std::ostream* out) {
  *out << terminal.name;
}

class CursorStyle : public ::testing::TestWithParam<std::tuple<Terminal, WayOut>> {};

TEST_P(CursorStyle, EveryWayOutPutsTheReportedStyleBack) {
  const auto& [terminal, way] = GetParam();
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, {.style_reply = terminal.reply});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(kFilePrompt));
  EXPECT_NE(run.output().find(kStyleQuery), std::string::npos) << "asked at the start";
  ASSERT_TRUE(run.wait_for([](const std::string& out) { return out.ends_with("\x1b[3 q"); }))
      << "the underline of the editor comes with the first screen";
  usleep(100'000);  // the reply has been read by now
  way.end(run);
  const std::optional<int> status = run.wait_for_end();
  ASSERT_TRUE(status) << "the program did not end";
  if (way.signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), way.signal);
  } else {
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
  EXPECT_EQ(last_cursor_style(run.output()), terminal.style) << printable(run.output());
  EXPECT_TRUE(run.output().rfind("\x1b[?25h") > run.output().rfind("\x1b[?25l"))
      << "the cursor is shown at the end";
}

INSTANTIATE_TEST_SUITE_P(Terminals, CursorStyle,
                         ::testing::Combine(::testing::ValuesIn(kTerminals),
                                            ::testing::ValuesIn(kWaysOut)),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param).name) + "_" +
                                              std::get<1>(info.param).name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Every signal whose default action ends a process ends the program by that signal, with the
// terminal as the program found it: its settings, the cursor shown in the style it reported,
// mode 1036 as it reported it (reset: the program had set it).
class SignalWayOut : public ::testing::TestWithParam<slotput::test_support::EndingSignal> {};

TEST_P(SignalWayOut, PutsTheTerminalBackAndEndsTheProgramByIt) {
  const int signal = GetParam().signal;
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, {.style_reply = "\x1bP1$r2 q\x1b\\\x1b[?1036;2$y\x1b[?62;22c"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(kFilePrompt));
  // A key after the replies: the screen drawn for it sets mode 1036.
  run.type("A");
  ASSERT_TRUE(run.wait_for_text("\x1b[?1036h")) << printable(run.output());
  const std::size_t before = run.output().size();
  ASSERT_EQ(::kill(run.pid(), signal), 0);
  const std::optional<int> status = run.wait_for_end();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "wait status " << *status;
  const termios now = run.settings_now();
  const termios& found = run.found_settings();
  EXPECT_EQ(now.c_iflag, found.c_iflag);
  EXPECT_EQ(now.c_oflag, found.c_oflag);
  EXPECT_EQ(now.c_lflag, found.c_lflag);
  EXPECT_EQ(now.c_cflag, found.c_cflag);
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(now.c_cc[i], found.c_cc[i]) << "c_cc[" << i << "]";
  const std::string way_out = run.output().substr(before);
  EXPECT_NE(way_out.find("\x1b[?25h"), std::string::npos) << "the cursor is shown";
  EXPECT_EQ(last_cursor_style(way_out), 2) << printable(way_out);
  EXPECT_NE(way_out.find("\x1b[?1036l"), std::string::npos) << printable(way_out);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWayOut,
                         ::testing::ValuesIn(slotput::test_support::every_ending_signal()),
                         [](const auto& info) { return info.param.name; });

// Answers from a file, the screen on a terminal: the terminal is asked nothing, since its replies
// would not come back, and after a failure the report shows and the program ends at once, with no
// keyboard to wait on.
TEST(TerminalWrites, AnswersFromAFileOnAScreenThatIsAskedNothing) {
  ScratchDir dir;
  make_drive(dir);
  {
    std::ofstream answers(dir.io() / "answers", std::ios::binary);
    answers << "A+B\r\n1\r\n";
  }
  PtyRun run(dir, {.input_file = dir.io() / "answers"});
  ASSERT_TRUE(run.started());
  const std::optional<int> status = run.wait_for_end();
  ASSERT_TRUE(status) << "the program did not end: " << printable(run.output());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  EXPECT_NE(run.output().find("Bad file name"), std::string::npos) << printable(run.output());
  EXPECT_EQ(run.output().find(std::string(kStyleQuery)), std::string::npos);
  EXPECT_EQ(run.output().find("\x1b[c"), std::string::npos) << "no fence without a question";
}

// Nothing reaches the terminal before the first screen: the set-up, the question and the screen
// go out in the one write made before the program first waits for a key or reads one.
TEST(TerminalWrites, OneWriteBeforeTheFirstWait) {
  if (const auto why = strace_unavailable()) GTEST_SKIP() << *why;
  ScratchDir dir;
  make_drive(dir);
  const std::filesystem::path trace = dir.io() / "trace";
  PtyRun run(dir, {.style_reply = "\x1bP1$r2 q\x1b\\",
                   .wrapper = {strace_path(), "-f", "-o", trace.string(), "-e",
                               "trace=write,ppoll,read"}});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(kFilePrompt));
  usleep(100'000);
  run.type("\r");
  ASSERT_TRUE(run.wait_for_end());
  int writes = 0;
  bool waited = false;
  for (const TracedCall& call : read_trace(trace)) {
    // The program waits for a key in a ppoll of the terminal without a time limit; nothing is
    // read from it before the first screen.
    if ((call.name == "ppoll" && call.line.find("fd=0,") != std::string::npos &&
         call.line.find(", NULL,") != std::string::npos) ||
        (call.name == "read" && call.line.find("read(0,") != std::string::npos)) {
      waited = true;
      break;
    }
    if (call.name == "write" && call.line.find("write(1,") != std::string::npos) ++writes;
  }
  EXPECT_TRUE(waited);
  EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace slotput_e2e
