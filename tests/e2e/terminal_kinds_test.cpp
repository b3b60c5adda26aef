// The binary on a pseudo-terminal under each kind of TERM: what it sends is read back through a
// small terminal emulator, to see that each terminal gets only the sequences it takes, that the
// screen is right on one that erases with its own colour, and that a terminal that cannot move
// the cursor gets plain lines and types its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "e2e/program_texts.h"
#include "e2e/pty_run.h"
#include "e2e/run_fixture.h"
#include "support/vt_screen.h"

namespace slotput_e2e {
namespace {

using slotput::test_support::VtScreen;

void make_drive(const ScratchDir& dir) {
  dir.write(kLibraryName, pattern_bytes(65536, 1));
  dir.write("CAT.ICN", pattern_bytes(200, 2));
}

// A terminal that cannot move the cursor gets no escape sequence at all: the lines as redirected
// output has them, each answer echoed and edited by the terminal itself and not written again,
// Enter ending it (the pty turns it into a line feed, as a cooked terminal does).
TEST(TerminalKinds, ADumbTerminalGetsLinesAndTypesItsOwn) {
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, {.term = "dumb"});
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
  EXPECT_NE(dir.read(kLibraryName), pattern_bytes(65536, 1)) << "the icon went in";
}

// With the keys on a terminal that cannot move the cursor and the output in a file, the terminal
// shows only its own echo: the file gets each answer written after its prompt.
TEST(TerminalKinds, ADumbTerminalsAnswersAreWrittenToRedirectedOutput) {
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, {.term = "dumb", .output_file = dir.io() / "out"});
  ASSERT_TRUE(run.started());
  run.type("CAT\r1\r\r");
  const std::optional<int> status = run.wait_for_end();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  std::ifstream file(dir.io() / "out", std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), {}};
  EXPECT_NE(written.find(kFilePrompt + "CAT\r\n" + kSlotPrompt + "1\r\n"), std::string::npos)
      << printable(written);
  EXPECT_NE(dir.read(kLibraryName), pattern_bytes(65536, 1)) << "the icon went in";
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
    {"screen",
     false,
     {"1036", "\x1bP", "$p", "\x1b[K"},
     {"\x1b[3 q", "\x1b[0 q", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"}},
    // tmux erases with the current background but its own foreground.
    {"tmux-256color",
     false,
     {"1036", "\x1bP", "$p", "\x1b[K"},
     {"\x1b[3 q", "\x1b[0 q", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"}},
    {"alacritty", true, {"1036", "\x1bP", "$p", "\x1b[3 q"}, {"\x1b[4 q", "\x1b[0 q"}},
    {"mlterm", true, {}, {"\x1b[?1036$p"}},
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
  PtyRun run(dir, {.term = kind.term});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(kFilePrompt));
  run.read_until_waiting();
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
  PtyRun run(dir, {.style_reply = "\x1bP1$r2 q\x1b\\", .output_file = dir.io() / "out"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(std::string(kStyleQuery)));
  run.read_for(200);
  run.type("\r");
  ASSERT_TRUE(run.wait_for_end());
  EXPECT_EQ(last_cursor_style(run.output()), 2) << printable(run.output());
  std::ifstream file(dir.io() / "out", std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), {}};
  EXPECT_NE(written.find(kFilePrompt), std::string::npos);
}

}  // namespace
}  // namespace slotput_e2e
