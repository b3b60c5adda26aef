// The binary on a pseudo-terminal that this test plays the part of: it answers the program's
// question for the cursor style as xterm does (or stays silent, as urxvt and tmux do), types
// keys, and reads every byte the program sends, to see which cursor style each way out leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/fault_support.h"
#include "e2e/run_fixture.h"

namespace slotput_e2e {
namespace {

constexpr std::string_view kStyleQuery = "\x1bP$q q\x1b\\";
const std::string kFilePrompt = "*.ICN FILE OR ENTER TO QUIT? ";
const std::string kHitAnyKey = "Hit any key to return to system";

// The program on a pty, 25 rows by 80 columns, in dir.drive(), with TERM=xterm.
class PtyRun {
 public:
  // `reply`: what the terminal answers to the cursor style question (empty: no answer).
  // `wrapper`: words put before the binary (a tracer).
  PtyRun(const ScratchDir& dir, std::string reply, std::vector<std::string> wrapper = {})
      : reply_(std::move(reply)) {
    winsize window{25, 80, 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &window);
    if (pid_ == 0) {
      if (::chdir(dir.drive().c_str()) != 0) ::_exit(126);
      ::setenv("TERM", "xterm", 1);
      ::alarm(30);
      // A sanitizer's leak checker cannot run under a tracer.
      if (!wrapper.empty()) ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      wrapper.push_back(SLOTPUT_BINARY);
      std::vector<char*> argv;
      for (std::string& word : wrapper) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads what the program sends until `done` holds of all of it; false after 10 s.
  bool wait_for(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(output_)) {
      if (std::chrono::steady_clock::now() > deadline || !read_some(50)) return false;
    }
    return true;
  }
  bool wait_for_text(const std::string& text) {
    return wait_for([&](const std::string& out) { return out.find(text) != std::string::npos; });
  }

  // Waits for the program's end, reading what it still sends; its wait status.
  std::optional<int> wait_for_end() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        while (read_some(0)) {
        }
        status_ = status;
        return status_;
      }
      read_some(20);
    }
    return std::nullopt;
  }

 private:
  // One read of what has come within `timeout_ms`; answers the question when it has come.
  bool read_some(int timeout_ms) {
    pollfd entry{master_, POLLIN, 0};
    if (::poll(&entry, 1, timeout_ms) <= 0) return true;
    char bytes[4096];
    const ssize_t count = ::read(master_, bytes, sizeof bytes);
    if (count <= 0) return false;
    output_.append(bytes, static_cast<std::size_t>(count));
    if (!answered_ && output_.find(kStyleQuery) != std::string::npos) {
      answered_ = true;
      if (!reply_.empty()) type(reply_);
    }
    return true;
  }

  std::string reply_;
  bool answered_ = false;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  std::optional<int> status_;
};

// The last cursor style set in `output` (CSI n SP q), -1 when none.
int last_cursor_style(const std::string& output) {
  static const std::regex style("\x1b\\[([0-9]*) q");
  int last = -1;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), style);
       it != std::sregex_iterator(); ++it)
    last = (*it)[1].str().empty() ? 0 : std::stoi((*it)[1].str());
  return last;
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
  dir.write("VELK.TLB", pattern_bytes(65536, 1));
  dir.write("CAT.ICN", pattern_bytes(200, 2));
  PtyRun run(dir, terminal.reply);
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

// Nothing reaches the terminal before the first screen: the set-up, the question and the screen
// go out in the one write made before the program first waits for a key or reads one.
TEST(TerminalWrites, OneWriteBeforeTheFirstWait) {
  if (const auto why = strace_unavailable()) GTEST_SKIP() << *why;
  ScratchDir dir;
  dir.write("VELK.TLB", pattern_bytes(65536, 1));
  dir.write("CAT.ICN", pattern_bytes(200, 2));
  const std::filesystem::path trace = dir.io() / "trace";
  PtyRun run(dir, "\x1bP1$r2 q\x1b\\",
             {strace_path(), "-f", "-o", trace.string(), "-e", "trace=write,poll,read"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(kFilePrompt));
  usleep(100'000);
  run.type("\r");
  ASSERT_TRUE(run.wait_for_end());
  int writes = 0;
  bool waited = false;
  for (const TracedCall& call : read_trace(trace)) {
    // The program waits for a key in a blocking read of the terminal (a poll without a time
    // limit on a terminal left non-blocking); nothing is read from it before the first screen.
    if ((call.name == "poll" && call.line.find(", -1)") != std::string::npos) ||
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
