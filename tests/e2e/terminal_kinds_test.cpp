// The binary on a pseudo-terminal under each kind of TERM: what it sends is read back through a
// small terminal emulator, to see that each terminal gets only the sequences it takes, that the
// screen is right on one that erases with its own colour, and that a terminal that cannot move
// the cursor gets plain lines and types its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/run_fixture.h"
#include "support/vt_screen.h"

namespace slotput_e2e {
namespace {

using slotput::test_support::VtScreen;

const std::string kFilePrompt = "*.ICN FILE OR ENTER TO QUIT? ";
const std::string kSlotPrompt = "SLOT NUMBER (1-49 Except 24/34/39)? ";
constexpr std::string_view kStyleQuery = "\x1bP$q q\x1b\\";

// The program on a pty of 25 rows by 80 columns with TERM `term`, the pty's own settings
// (cooked) as a new terminal has them; with `output_file`, standard output goes there.
class PtyRun {
 public:
  PtyRun(const ScratchDir& dir, const char* term, std::string style_reply = {},
         std::optional<std::string> output_file = std::nullopt)
      : style_reply_(std::move(style_reply)) {
    winsize window{25, 80, 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &window);
    if (pid_ == 0) {
      if (::chdir(dir.drive().c_str()) != 0) ::_exit(126);
      ::setenv("TERM", term, 1);
      ::unsetenv("TERMINFO");
      ::unsetenv("TERMINFO_DIRS");
      ::alarm(30);
      if (output_file) {
        const int fd = ::open(output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(125);
        ::close(fd);
      }
      ::execl(SLOTPUT_BINARY, SLOTPUT_BINARY, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  const std::string& output() const { return output_; }
  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `text` has come after `from`; false after 10 s.
  bool wait_for_text(const std::string& text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !read_some(50)) return false;
    }
    return true;
  }
  // Reads what comes for `ms` milliseconds.
  void read_for(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) read_some(10);
  }
  // The wait status once the program has ended, having read all it sent.
  std::optional<int> wait_for_end() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        while (read_some(0)) {
        }
        return status;
      }
      read_some(20);
    }
    return std::nullopt;
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd entry{master_, POLLIN, 0};
    if (::poll(&entry, 1, timeout_ms) <= 0) return false;
    char bytes[4096];
    const ssize_t count = ::read(master_, bytes, sizeof bytes);
    if (count <= 0) return false;
    output_.append(bytes, static_cast<std::size_t>(count));
    if (!answered_ && !style_reply_.empty() && output_.find(kStyleQuery) != std::string::npos) {
      answered_ = true;
      type(style_reply_);
    }
    return true;
  }

  std::string style_reply_;
  bool answered_ = false;
  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
};

void make_drive(const ScratchDir& dir) {
  dir.write("VELK.TLB", pattern_bytes(65536, 1));
  dir.write("CAT.ICN", pattern_bytes(200, 2));
}

// A terminal that cannot move the cursor gets no escape sequence at all: the lines as redirected
// output has them, each answer echoed and edited by the terminal itself and not written again,
// Enter ending it (the pty turns it into a line feed, as a cooked terminal does).
TEST(TerminalKinds, ADumbTerminalGetsLinesAndTypesItsOwn) {
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, "dumb");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(kFilePrompt));
  run.type("CAX\x7f");  // the terminal's own erase takes the X back
  run.type("T\r");
  ASSERT_TRUE(run.wait_for_text(kSlotPrompt));
  run.type("1\r");
  const std::size_t second = run.output().find(kSlotPrompt) + kSlotPrompt.size();
  ASSERT_TRUE(run.wait_for_text(kFilePrompt, second));
  run.type("\r");
  const std::optional<int> status = run.wait_for_end();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  const std::string& out = run.output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << printable(out);
  // The echoed answer, ended by the terminal's line end, and the next prompt at once.
  EXPECT_NE(out.find(kFilePrompt + "CAX\b \bT\r\n" + kSlotPrompt), std::string::npos)
      << printable(out);
  EXPECT_NE(out.find(kSlotPrompt + "1\r\n"), std::string::npos) << printable(out);
  EXPECT_EQ(out.find("CAT\r"), std::string::npos) << "never written a second time";
  EXPECT_NE(dir.read("VELK.TLB"), pattern_bytes(65536, 1)) << "the icon went in";
}

struct Kind {
  const char* term;
  bool erases_with_colour;
  // Sequences it must never get.
  std::vector<std::string> never;
  // Sequences it must get somewhere in the run.
  std::vector<std::string> always;
};

const Kind kKinds[] = {
    {"linux", true, {"1036", "\x1bP", "$p", " q", "\x1b[S", "\x1b[T"}, {"\x1b[?2c", "\x1b[?0c"}},
    {"vt100", false, {"1036", "\x1bP", "$p", " q", "?25", "\x1b[K", "c\x1b"}, {}},
    {"screen", false, {"1036", "\x1bP", "$p", " q", "\x1b[K"}, {}},
    {"tmux-256color", true, {"1036", "\x1bP", "$p"}, {"\x1b[3 q", "\x1b[0 q"}},
    {"xterm-kitty", false, {"1036", "\x1bP", "$p", "\x1b[K"}, {"\x1b[3 q", "\x1b[0 q"}},
    {"st-256color", true, {"1036", "\x1bP", "$p"}, {"\x1b[?1h\x1b=", "\x1b[?1l\x1b>"}},
    {"xterm", true, {}, {"\x1bP$q q\x1b\\", "\x1b[?1036$p"}},
};

void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.term;
}

class TerminalKind : public ::testing::TestWithParam<Kind> {};

// To the first prompt and out again: the screen is light grey on black in every cell the
// program drew, whatever the terminal erases with, and each terminal gets what it takes.
TEST_P(TerminalKind, GetsOnlyWhatItTakesAndShowsTheScreen) {
  const Kind& kind = GetParam();
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, kind.term);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(kFilePrompt));
  run.read_for(150);
  VtScreen vt(25, 80, kind.erases_with_colour);
  vt.feed(run.output());
  EXPECT_EQ(vt.not_understood(), std::vector<std::string>{});
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(vt.at(row, column).attribute, 0x07) << row << "," << column;
  bool prompt_shown = false;
  for (int row = 1; row <= 24; ++row)
    prompt_shown = prompt_shown || vt.row_text(row).starts_with(kFilePrompt.substr(0, 28));
  EXPECT_TRUE(prompt_shown);
  run.type("\r");
  ASSERT_TRUE(run.wait_for_end());
  const std::string& out = run.output();
  for (const std::string& never : kind.never)
    EXPECT_EQ(out.find(never), std::string::npos) << printable(never) << " in " << printable(out);
  for (const std::string& always : kind.always)
    EXPECT_NE(out.find(always), std::string::npos) << printable(always) << " missing";
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalKind, ::testing::ValuesIn(kKinds), [](const auto& info) {
  std::string name = info.param.term;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// With standard output redirected the keys still come from the terminal: its cursor style is
// asked there, and the reported style is what the way out puts back.
TEST(TerminalKinds, TheCursorStyleIsAskedWithOutputRedirected) {
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, "xterm", "\x1bP1$r2 q\x1b\\", (dir.io() / "out").string());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(std::string(kStyleQuery)));
  run.read_for(200);
  run.type("\r");
  ASSERT_TRUE(run.wait_for_end());
  static const std::regex style("\x1b\\[([0-9]*) q");
  int last = -1;
  const std::string& out = run.output();
  for (auto it = std::sregex_iterator(out.begin(), out.end(), style); it != std::sregex_iterator();
       ++it)
    last = (*it)[1].str().empty() ? 0 : std::stoi((*it)[1].str());
  EXPECT_EQ(last, 2) << printable(out);
  std::ifstream file(dir.io() / "out", std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), {}};
  EXPECT_NE(written.find(kFilePrompt), std::string::npos);
}

}  // namespace
}  // namespace slotput_e2e
