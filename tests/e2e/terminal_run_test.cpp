// End-to-end runs of slotput in a real terminal (a tmux pane): what the screen shows row by row,
// where the cursor stands, how keys edit an answer, the ways out, and that the terminal's
// settings are put back however the program ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/fault_support.h"
#include "e2e/program_texts.h"
#include "e2e/run_fixture.h"
#include "e2e/shell_command.h"
#include "e2e/tmux_terminal.h"
#include "support/library_layout.h"

namespace slotput_e2e {
namespace {

using namespace slotput::test_support::layout;

using slotput_e2e::PrintTo;

const std::string kHeading = "C:\\";
const std::string kFreeRow = " {FREE} Bytes free";
constexpr std::size_t kLibraryLength = 65536;
constexpr int kRows = 25;

// How long the pane must stay unchanged before a program that waits for a key is taken to be
// waiting for good (past the key prompt's pause).
constexpr std::chrono::milliseconds kSettled{600};

const std::string kLabels80 =
    "1       2       3       4       5       6       7       8       9       10";
const std::string kLabels40 = "1       2       3       4       5";

// A cursor that must be hidden, wherever it stands.
constexpr Cursor kHiddenCursor{0, 0, false};

// A cursor shown at this column and row.
Cursor at(int column, int row) {
  return Cursor{column, row, true};
}

int prompt_end(const std::string& prompt) {
  return static_cast<int>(prompt.size()) + 1;
}

// One 18-character listing field: name field of 8, extension field of 4, marker field of 6.
std::string field(const std::string& name) {
  const auto dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  base.resize(8, ' ');
  extension.resize(4, ' ');
  return base + extension + "      ";
}

std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// An expected row with {FREE} standing for a free-space figure and {ADDR} for a report's address.
bool row_matches(const std::string& expected, const std::string& actual) {
  const std::string want = trimmed(expected);
  if (want.find('{') == std::string::npos) return want == actual;
  std::string pattern;
  for (std::size_t i = 0; i < want.size();) {
    if (want.compare(i, 6, "{FREE}") == 0) {
      pattern += "(0|[1-9][0-9]*)";
      i += 6;
    } else if (want.compare(i, 6, "{ADDR}") == 0) {
      pattern += "[0-9A-F]{4}:[0-9A-F]{4}";
      i += 6;
    } else {
      if (std::string("\\^$.|?*+()[]{}").find(want[i]) != std::string::npos) pattern += '\\';
      pattern += want[i++];
    }
  }
  return std::regex_match(actual, std::regex(pattern));
}

bool pane_matches(const std::vector<std::string>& rows, const std::optional<Cursor>& cursor,
                  const PaneSnapshot& pane) {
  if (rows.size() > pane.rows.size()) return false;
  for (std::size_t r = 0; r < pane.rows.size(); ++r) {
    if (!row_matches(r < rows.size() ? rows[r] : std::string(), pane.rows[r])) return false;
  }
  if (!cursor) return true;
  if (cursor->column == 0) return pane.cursor.visible == cursor->visible;
  return pane.cursor == *cursor;
}

// Waits until the pane shows `rows` from the top, every later row blank, and the cursor (when
// given); otherwise tells both pictures apart.
::testing::AssertionResult shows(const TmuxTerminal& term, const std::vector<std::string>& rows,
                                 std::optional<Cursor> cursor = std::nullopt) {
  PaneSnapshot last;
  if (TmuxTerminal::wait_until([&] {
        last = term.snapshot();
        return pane_matches(rows, cursor, last);
      })) {
    return ::testing::AssertionSuccess();
  }
  std::ostringstream expected;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    expected << (r + 1 < 10 ? " " : "") << r + 1 << "|" << trimmed(rows[r]) << "\n";
  }
  if (cursor && cursor->column == 0) {
    expected << "cursor hidden\n";
  } else if (cursor) {
    expected << "cursor at column " << cursor->column << ", row " << cursor->row << ", "
             << (cursor->visible ? "shown" : "hidden") << "\n";
  }
  return ::testing::AssertionFailure() << "the pane did not come to show\n"
                                       << expected.str() << "(all later rows blank); it shows\n"
                                       << TmuxTerminal::describe(last);
}

// The program has ended with `status` and left the terminal's settings as it found them, with
// the cursor shown.
void expect_ended_and_restored(const TmuxTerminal& term, int status) {
  ASSERT_TRUE(term.wait_for_end()) << "the program did not end; the pane shows\n"
                                   << TmuxTerminal::describe(term.snapshot());
  EXPECT_EQ(term.exit_status(), status);
  EXPECT_EQ(term.stty_after(), term.stty_before()) << "the terminal's settings were not put back";
  EXPECT_TRUE(term.snapshot().cursor.visible) << "the cursor stays hidden after the program";
}

// At the key prompt: the program keeps waiting once everything typed before has been thrown
// away, and one key then ends it.
void expect_key_prompt_ends_with_one_key(const TmuxTerminal& term) {
  ASSERT_TRUE(term.wait_until_quiet(kSettled));
  ASSERT_TRUE(term.program_running()) << "the program ended without a key pressed at the prompt";
  term.type("q");
  ASSERT_TRUE(term.wait_for_end()) << "one key did not end the key prompt; the pane shows\n"
                                   << TmuxTerminal::describe(term.snapshot());
}

// The library, the icon files and other files of a drive directory.
struct Drive {
  ScratchDir dir;
  Bytes library = pattern_bytes(kLibraryLength, 1);
  Bytes dog = pattern_bytes(kIconLength, 2);

  // DOG.ICN (when named) is a full icon; the other icon files are short ones. Two files that
  // do not match the pattern are never listed.
  explicit Drive(const std::vector<std::string>& icons = {"DOG.ICN", "CAT.ICN", "OWL.ICN"}) {
    dir.write(kLibraryName, library);
    unsigned seed = 3;
    for (const std::string& name : icons) {
      dir.write(name, name == "DOG.ICN" ? dog : pattern_bytes(100 + seed, seed));
      ++seed;
    }
    dir.write("README", "not an icon");
    dir.write("NOTES.TXT", "not an icon either");
  }

  // The library after DOG.ICN went into slot 1: its body (all but the first 33 and the last 8
  // bytes) at the slot's position.
  Bytes library_with_dog_at_slot_1() const {
    Bytes installed = library;
    const std::size_t body = kIconLength - 33 - 8;
    installed.replace(kSlot1 - 1, body, dog.substr(33, body));
    return installed;
  }

  // The icon files in the order the directory keeps them, which is the order listed.
  std::vector<std::string> icons() const {
    std::vector<std::string> names;
    for (const std::string& name : dir.entries()) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ICN") == 0) names.push_back(name);
    }
    return names;
  }

  // The listing's rows: the heading, rows of fields (each row given by the indexes of its icons
  // in listed order; an empty row where the line end after a full row leaves one), the
  // free-space row.
  std::vector<std::string> listing(const std::vector<std::vector<std::size_t>>& layout) const {
    const std::vector<std::string> names = icons();
    std::vector<std::string> rows = {kHeading};
    for (const auto& indexes : layout) {
      std::string row;
      for (const std::size_t i : indexes) row += field(names.at(i));
      rows.push_back(row);
    }
    rows.push_back(kFreeRow);
    return rows;
  }
};

// The usual drive's three icon files: one row of three at 80 columns, two rows at 40.
std::vector<std::vector<std::size_t>> three_icons(int columns) {
  if (columns >= 80) return {{0, 1, 2}};
  return {{0, 1}, {2}};
}

// A run at one width on the usual drive, waiting at the file prompt of the first screen.
struct Session {
  // `wrapper`: a command that runs the program, such as strace (see TmuxTerminal).
  explicit Session(int columns, const std::string& wrapper = "")
      : term(drive.dir, columns, kRows, "", wrapper), rows(drive.listing(three_icons(columns))) {}

  int next_row() const { return static_cast<int>(rows.size()) + 1; }

  // The rows so far with `answer` at the file prompt below them, and the cursor `index`
  // characters into that answer.
  std::vector<std::string> rows_with_answer(const std::string& answer) const {
    std::vector<std::string> screen = rows;
    screen.push_back(kFilePrompt + answer);
    return screen;
  }
  Cursor answer_cursor(int index) const { return at(prompt_end(kFilePrompt) + index, next_row()); }
  // Waits for those rows with the cursor `index` characters into the answer.
  ::testing::AssertionResult shows_answer(const std::string& answer, int index) const {
    return shows(term, rows_with_answer(answer), answer_cursor(index));
  }

  // Waits for the file prompt below the rows shown so far.
  ::testing::AssertionResult at_file_prompt() const {
    std::vector<std::string> screen = rows;
    screen.push_back(kFilePrompt);
    return shows(term, screen, at(prompt_end(kFilePrompt), next_row()));
  }

  Drive drive;
  TmuxTerminal term;
  std::vector<std::string> rows;  // what is expected above the current prompt
};

std::string width_name(int columns) {
  return "At" + std::to_string(columns) + "Columns";
}

template <typename Param>
using TerminalTest = CasesNeeding<Param, TmuxTerminal::missing>;

// The plain tests in a real terminal.
class TerminalRunAt40Columns : public Needing<TmuxTerminal::missing> {};
class TerminalRunAt80Columns : public Needing<TmuxTerminal::missing> {};
class TerminalRunAtThePromptsWidth : public Needing<TmuxTerminal::missing> {};
class TerminalRunWithInputRedirected : public Needing<TmuxTerminal::missing> {};
class TerminalRunWithOutputRedirected : public Needing<TmuxTerminal::missing> {};

class TerminalRun : public TerminalTest<int> {};

INSTANTIATE_TEST_SUITE_P(Widths, TerminalRun, ::testing::Values(80, 40),
                         [](const auto& info) { return width_name(info.param); });

// ---------------------------------------------------------------------------------------------
// The first screen: the listing and the file prompt, nothing else.

struct FirstScreenCase {
  const char* label;
  int columns;
  std::vector<std::string> icons;
  std::vector<std::vector<std::size_t>> layout;
};

class FirstScreen : public TerminalTest<FirstScreenCase> {};

TEST_P(FirstScreen, ShowsTheListingAndWaitsAfterThePrompt) {
  const FirstScreenCase& c = GetParam();
  Drive drive(c.icons);
  TmuxTerminal term(drive.dir, c.columns);
  std::vector<std::string> rows = drive.listing(c.layout);
  rows.push_back(kFilePrompt);
  EXPECT_TRUE(shows(term, rows, at(prompt_end(kFilePrompt), static_cast<int>(rows.size()))));
}

const FirstScreenCase kFirstScreens[] = {
    {"ThreeIconsInOneRowAt80", 80, {"DOG.ICN", "CAT.ICN", "OWL.ICN"}, {{0, 1, 2}}},
    {"FourIconsFillARowAndLeaveAnEmptyOne",
     80,
     {"DOG.ICN", "CAT.ICN", "OWL.ICN", "BEE.ICN"},
     {{0, 1, 2, 3}, {}}},
    {"FiveIconsInTwoRowsAt80",
     80,
     {"DOG.ICN", "CAT.ICN", "OWL.ICN", "BEE.ICN", "ANT.ICN"},
     {{0, 1, 2, 3}, {4}}},
    {"ThreeIconsTwoToARowAt40", 40, {"DOG.ICN", "CAT.ICN", "OWL.ICN"}, {{0, 1}, {2}}},
    {"TwoIconsFillARowAt40", 40, {"DOG.ICN", "CAT.ICN"}, {{0, 1}, {}}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, FirstScreen, ::testing::ValuesIn(kFirstScreens), by_label);

// Characters light grey on black; blanks between them black (a blank shows no foreground).
TEST_P(TerminalRun, TextIsDrawnLightGreyOnBlack) {
  Session run(GetParam());
  ASSERT_TRUE(run.at_file_prompt());
  const auto rows = run.term.styled_rows();
  for (int r = 0; r < run.next_row(); ++r) {
    for (std::size_t c = 0; c < rows.at(r).size(); ++c) {
      const StyledCell& cell = rows[r][c];
      EXPECT_TRUE((cell.glyph == " " || cell.foreground == 37) && cell.background == 40)
          << "row " << r + 1 << ", column " << c + 1 << " '" << cell.glyph << "' has SGR colours "
          << cell.foreground << ";" << cell.background;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Editing an answer at the file prompt: after each step the row shows the prompt and the answer,
// and the cursor stands at the answer's cursor index. An Escape ends its step, so that the next
// key is not taken for a sequence that begins with it.

struct EditStep {
  const char* keys;
  const char* answer;
  int index;
};

struct EditCase {
  const char* label;
  std::vector<EditStep> steps;
};

class Editing : public TerminalTest<std::tuple<int, EditCase>> {};

TEST_P(Editing, RowAndCursorFollowTheKeys) {
  const auto& [columns, c] = GetParam();
  Session run(columns);
  ASSERT_TRUE(run.at_file_prompt());
  for (const EditStep& step : c.steps) {
    SCOPED_TRACE(step.keys);
    run.term.send(step.keys);
    ASSERT_TRUE(run.shows_answer(step.answer, step.index));
  }
}

const EditCase kEditCases[] = {
    {"LettersAndDigitsAsTyped", {{"Dog 12", "Dog 12", 6}}},
    {"LeftThenOvertype", {{"ABC<Left><Left>", "ABC", 1}, {"x", "AxC", 2}}},
    {"LeftStopsAtTheStart", {{"AB<Left><Left><Left>", "AB", 0}, {"x", "xB", 1}}},
    {"RightAtTheEndEntersABlank", {{"AB<Right>", "AB", 3}, {"C", "AB C", 4}}},
    {"BackspaceDeletesBeforeTheCursor", {{"ABC<Left><BSpace>", "AC", 1}}},
    {"BackspaceAtTheStartDeletesAtTheCursor", {{"ABC<Home><BSpace>", "BC", 0}}},
    {"BackspaceOnAnEmptyLine", {{"<BSpace>A", "A", 1}}},
    {"DelDeletesAtTheCursor", {{"ABC<Left><Left><DC>", "AC", 1}, {"<End><DC>", "AC", 2}}},
    {"HomeAndEnd", {{"ABC<Home>", "ABC", 0}, {"Z", "ZBC", 1}, {"<End>D", "ZBCD", 4}}},
    {"InsInsertsUntilPressedAgain", {{"ABC<Home><IC>XY", "XYABC", 2}, {"<IC>Q", "XYQBC", 3}}},
    {"HomeLeavesInsertMode", {{"ABC<IC><Home>Z", "ZBC", 1}}},
    // The Escape is a step of its own: the empty line it leaves is what the screen showed
    // before ABC, so "ABC<Escape>" could be found done before the program had read a key.
    {"EscEmptiesTheLine", {{"ABC", "ABC", 3}, {"<Escape>", "", 0}, {"D", "D", 1}}},
    {"CtrlEndCutsAtTheCursor",
     {{"ABCDEF<Left><Left><Left><C-End>", "ABC", 3}, {"<Home><C-End>", "", 0}}},
    {"TabToTheNextMultipleOfEight", {{"ABC<Tab>D", "ABC     D", 9}}},
    {"CtrlLeftAndCtrlRightByWords",
     {{"AB, CD<C-Left>", "AB, CD", 4}, {"<C-Left>", "AB, CD", 0}, {"<C-Right>", "AB, CD", 4}}},
    {"KeysThatDoNothing", {{"AB<F1><C-j><Up>C", "ABC", 3}}},
};

INSTANTIATE_TEST_SUITE_P(
    Keys, Editing, ::testing::Combine(::testing::Values(80, 40), ::testing::ValuesIn(kEditCases)),
    [](const auto& info) {
      return std::string(std::get<1>(info.param).label) + width_name(std::get<0>(info.param));
    });

struct BellCase {
  const char* key;
  bool rings;
};

void PrintTo(const BellCase& c, std::ostream* os) {
  *os << c.key;
}

class Bell : public TerminalTest<BellCase> {};

// The terminal's bell rings, or, once the pane has settled, has not rung.
void expect_bell(const TmuxTerminal& term, bool rings) {
  if (rings) {
    EXPECT_TRUE(TmuxTerminal::wait_until([&] { return term.bell_rang(); }));
  } else {
    ASSERT_TRUE(term.wait_until_quiet(std::chrono::milliseconds(200)));
    EXPECT_FALSE(term.bell_rang());
  }
}

TEST_P(Bell, KeyRingsOrNotAndChangesNothing) {
  const BellCase& c = GetParam();
  Session run(80);
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send(std::string("AB") + c.key + "C");
  ASSERT_TRUE(run.shows_answer("ABC", 3));
  expect_bell(run.term, c.rings);
}

const BellCase kBellCases[] = {
    {"<Up>", true},  {"<Down>", true}, {"<NPage>", true}, {"<C-g>", true},
    {"<F1>", false}, {"<F10>", false}, {"<C-j>", false},
};

INSTANTIATE_TEST_SUITE_P(Keys, Bell, ::testing::ValuesIn(kBellCases), [](const auto& info) {
  std::string name = info.param.key;
  std::string label;
  for (const char ch : name) {
    if (std::isalnum(static_cast<unsigned char>(ch))) label += ch;
  }
  return label;
});

// ESC P and ESC X also begin a terminal's reply; typed alone, with nothing after them within the
// Esc time, they are Alt-P and Alt-X, which beep.
TEST_F(TerminalRunAt80Columns, AltPAndAltXTypedAloneAreAltKeys) {
  for (const char* key : {"M-P", "M-X"}) {
    SCOPED_TRACE(key);
    Session run(80);
    ASSERT_TRUE(run.at_file_prompt());
    run.term.type("AB");
    std::vector<std::string> rows = run.rows_with_answer("AB");
    ASSERT_TRUE(shows(run.term, rows, run.answer_cursor(2)));
    run.term.press({key});
    EXPECT_TRUE(TmuxTerminal::wait_until([&] { return run.term.bell_rang(); }));
    run.term.type("C");
    rows.back() += "C";
    EXPECT_TRUE(shows(run.term, rows, run.answer_cursor(3)));
  }
}

// A quick typist's rollover: Alt-Shift-P, Alt-Shift-X or Alt-] with the next keys, Enter
// included, within the Esc time, as a terminal's reply would begin. Every key counts: Alt-P and
// Alt-X beep, Alt-] is ignored, and the answer goes in.
TEST_F(TerminalRunAt80Columns, AnAltKeyThatBeginsAReplyLosesNoKeyTypedRightAfterIt) {
  struct Rollover {
    const char* name;
    const char* bytes;
    bool rings;
  };
  for (const Rollover& c :
       {Rollover{"Alt-Shift-P", "\x1bPDOG\r", true}, Rollover{"Alt-Shift-X", "\x1bXDOG\r", true},
        Rollover{"Alt-]", "\x1b]DOG\r", false}}) {
    SCOPED_TRACE(c.name);
    Session run(80);
    ASSERT_TRUE(run.at_file_prompt());
    run.term.send_bytes(c.bytes);
    std::vector<std::string> rows = run.rows_with_answer("DOG");
    rows.push_back(kSlotPrompt);
    EXPECT_TRUE(shows(run.term, rows, at(prompt_end(kSlotPrompt), static_cast<int>(rows.size()))));
    expect_bell(run.term, c.rings);
  }
}

// The answer's rows when the prompt and the text run over the row's end.
std::vector<std::string> wrapped(const std::string& text, int columns) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < text.size(); i += columns) rows.push_back(text.substr(i, columns));
  return rows;
}

TEST_P(TerminalRun, The256thCharacterIsRefusedWithABeep) {
  const int columns = GetParam();
  Session run(columns);
  ASSERT_TRUE(run.at_file_prompt());
  const std::string answer(255, 'A');
  run.term.type(answer);
  std::vector<std::string> rows = run.rows;
  for (const std::string& row : wrapped(kFilePrompt + answer, columns)) rows.push_back(row);
  const int length = static_cast<int>(kFilePrompt.size() + answer.size());
  const Cursor after_last = at(length % columns + 1, run.next_row() + length / columns);
  ASSERT_TRUE(shows(run.term, rows, after_last));
  EXPECT_FALSE(run.term.bell_rang());

  run.term.type("B");
  EXPECT_TRUE(TmuxTerminal::wait_until([&] { return run.term.bell_rang(); }));
  ASSERT_TRUE(run.term.wait_until_quiet(std::chrono::milliseconds(200)));
  EXPECT_TRUE(shows(run.term, rows, after_last));
}

TEST_F(TerminalRunAt40Columns, LongAnswerWrapsOntoTheNextRow) {
  Session run(40);
  ASSERT_TRUE(run.at_file_prompt());
  const int p = run.next_row();
  struct Step {
    const char* keys;
    std::vector<std::string> rows;
    Cursor cursor;
  };
  const Step steps[] = {
      {"ABCDEFGHIJKLMNO", {"*.ICN FILE OR ENTER TO QUIT? ABCDEFGHIJK", "LMNO"}, at(5, p + 1)},
      {"<Home>", {"*.ICN FILE OR ENTER TO QUIT? ABCDEFGHIJK", "LMNO"}, at(30, p)},
      {"<DC>", {"*.ICN FILE OR ENTER TO QUIT? BCDEFGHIJKL", "MNO"}, at(30, p)},
      {"<End>", {"*.ICN FILE OR ENTER TO QUIT? BCDEFGHIJKL", "MNO"}, at(4, p + 1)},
      {"<Left><Left><Left><Left>", {"*.ICN FILE OR ENTER TO QUIT? BCDEFGHIJKL", "MNO"}, at(40, p)},
      {"<BSpace>", {"*.ICN FILE OR ENTER TO QUIT? BCDEFGHIJLM", "NO"}, at(39, p)},
      {"<IC>xyz", {"*.ICN FILE OR ENTER TO QUIT? BCDEFGHIJxy", "zLMNO"}, at(2, p + 1)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    run.term.send(step.keys);
    std::vector<std::string> rows = run.rows;
    rows.insert(rows.end(), step.rows.begin(), step.rows.end());
    ASSERT_TRUE(shows(run.term, rows, step.cursor));
  }
}

// ---------------------------------------------------------------------------------------------
// Column W + 1: after a character in the last column the cursor is shown there, and the next
// row (scrolled in on the last text row) comes only with the next character.

TEST_P(TerminalRun, AnAnswerToTheLastColumnKeepsTheCursorThereUntilTheNextCharacter) {
  const int width = GetParam();
  Session run(width);
  ASSERT_TRUE(run.at_file_prompt());
  const int p = run.next_row();
  const std::string text(static_cast<std::size_t>(width) - kFilePrompt.size(), 'x');
  run.term.type(text);
  std::vector<std::string> rows = run.rows;
  rows.push_back(kFilePrompt + text);
  ASSERT_TRUE(shows(run.term, rows, at(width, p)));
  run.term.type("Z");
  rows.push_back("Z");
  ASSERT_TRUE(shows(run.term, rows, at(2, p + 1)));
  run.term.send("<BSpace>");
  rows.back() = "";
  EXPECT_TRUE(shows(run.term, rows, at(width, p))) << "Backspace brings it back to column W";
}

// The slot prompt on the last text row with the label line on: the answer fills the row, and
// only the next character scrolls the text area.
TEST_P(TerminalRun, AnAnswerToTheLastColumnOfTheLastTextRowScrollsOnlyWithTheNextCharacter) {
  const int width = GetParam();
  Session run(width);
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send("<C-t>DOG<Enter>");
  std::vector<std::string> rows = run.rows;
  rows.push_back(kFilePrompt + "DOG");
  while (static_cast<int>(rows.size()) < kRows - 2) {
    run.term.send("0<Enter>");
    rows.push_back(kSlotPrompt + "0");
  }
  const std::string& labels = width == 80 ? kLabels80 : kLabels40;
  const std::string text(static_cast<std::size_t>(width) - kSlotPrompt.size(), '7');
  run.term.type(text);
  rows.push_back(kSlotPrompt + text);
  std::vector<std::string> screen = rows;
  screen.push_back(labels);
  ASSERT_TRUE(shows(run.term, screen, at(width, kRows - 1)));

  run.term.type("8");
  rows.push_back("8");
  screen.assign(rows.begin() + 1, rows.end());
  screen.push_back(labels);
  EXPECT_TRUE(shows(run.term, screen, at(2, kRows - 1)));
}

// A prompt whose blank falls in the last column: the cursor waits there, the first character
// goes to the next row.
TEST_F(TerminalRunAtThePromptsWidth, APromptEndingInTheLastColumnKeepsTheCursorThere) {
  for (const std::string* prompt : {&kFilePrompt, &kSlotPrompt}) {
    SCOPED_TRACE(*prompt);
    const int width = static_cast<int>(prompt->size());
    Drive drive;
    TmuxTerminal term(drive.dir, width);
    // Waits until the last row that is not blank begins with `text` and the cursor is shown;
    // gives that row, 0 when it did not come.
    PaneSnapshot pane;
    auto row_of = [&](const std::string& text) {
      int row = 0;
      const bool came = TmuxTerminal::wait_until([&] {
        pane = term.snapshot();
        for (int r = static_cast<int>(pane.rows.size()); r >= 1; --r) {
          if (pane.rows[r - 1].empty()) continue;
          row = r;
          return pane.rows[r - 1].starts_with(text) && pane.cursor.visible;
        }
        return false;
      });
      return came ? row : 0;
    };
    if (prompt == &kSlotPrompt) {
      ASSERT_NE(row_of(trimmed(kFilePrompt)), 0) << TmuxTerminal::describe(pane);
      term.send("DOG<Enter>");
    }
    const int row = row_of(trimmed(*prompt));
    ASSERT_NE(row, 0) << TmuxTerminal::describe(pane);
    EXPECT_EQ(pane.rows[row - 1], trimmed(*prompt));
    EXPECT_EQ(pane.cursor, at(width, row)) << TmuxTerminal::describe(pane);
    term.type("Q");
    ASSERT_TRUE(TmuxTerminal::wait_until([&] {
      pane = term.snapshot();
      return static_cast<int>(pane.rows.size()) > row && pane.rows[row] == "Q";
    })) << TmuxTerminal::describe(pane);
    EXPECT_EQ(pane.cursor, at(2, row + 1));
    EXPECT_EQ(pane.rows[row - 1], trimmed(*prompt));
  }
}

// Replies that terminals send among the keys are no part of the answer.
TEST_F(TerminalRunAt80Columns, TerminalRepliesBetweenKeysAreNoPartOfTheAnswer) {
  const std::string replies[] = {
      "\x1bP1$r2 q\x1b\\",                 // the cursor style
      "\x1bP0$r\x1b\\",                    // a question not understood
      "\x1b]11;rgb:0000/0000/0000\x1b\\",  // the background colour, ended by ST
      "\x1b]11;rgb:0000/0000/0000\a",      // and by BEL
      "\x1b_application\x1b\\",
  };
  Session run(80);
  ASSERT_TRUE(run.at_file_prompt());
  std::string typed;
  for (const std::string& reply : replies) {
    run.term.type("A");
    run.term.send_bytes(reply);
    run.term.type("B");
    typed += "AB";
    ASSERT_TRUE(run.shows_answer(typed, static_cast<int>(typed.size()))) << printable(reply);
  }
}

// A terminal made narrower garbles what it shows; the program keeps its 80 columns and, when it
// next waits for a key, draws again the part of each row that fits.
TEST_F(TerminalRunAt80Columns, NarrowedTerminalIsRedrawnAtTheNextKey) {
  Session run(80);
  ASSERT_TRUE(run.at_file_prompt());
  run.term.resize(40, kRows);
  run.term.send("A");
  std::vector<std::string> rows;
  for (const std::string& row : run.rows) rows.push_back(row.substr(0, 40));
  rows.push_back(kFilePrompt + "A");
  EXPECT_TRUE(shows(run.term, rows, run.answer_cursor(1)));
}

// The rows as a terminal of `columns` shows them once they are drawn again: what fits.
std::vector<std::string> cut_to(const std::vector<std::string>& rows, int columns) {
  std::vector<std::string> cut;
  for (const std::string& row : rows) cut.push_back(row.substr(0, columns));
  return cut;
}

// A resize while the program waits for a key draws the screen again at once, with no key typed:
// at an answer's prompt and at the key prompt.
TEST_F(TerminalRunAt80Columns, NarrowedTerminalIsRedrawnAtOnceWhileWaitingForAKey) {
  Session run(80);
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send("AB");
  std::vector<std::string> rows = run.rows_with_answer("AB");
  ASSERT_TRUE(shows(run.term, rows, run.answer_cursor(2)));
  run.term.resize(40, kRows);
  ASSERT_TRUE(shows(run.term, cut_to(rows, 40), run.answer_cursor(2)));

  run.term.send("<C-c>");
  rows.back() += "*Break*";
  rows.push_back(kHitAnyKey);
  ASSERT_TRUE(shows(run.term, cut_to(rows, 40), kHiddenCursor));
  ASSERT_TRUE(run.term.wait_until_quiet(kSettled));
  run.term.resize(30, kRows);
  ASSERT_TRUE(shows(run.term, cut_to(rows, 30), kHiddenCursor));
  ASSERT_NO_FATAL_FAILURE(expect_key_prompt_ends_with_one_key(run.term));
  ASSERT_NO_FATAL_FAILURE(expect_ended_and_restored(run.term, 0));
}

// A resize that comes after a key's change was drawn and before the program waits for the next
// key is drawn without a key: strace holds the program for three seconds as the write of the
// typed character returns, and the terminal is narrowed meanwhile, so the signal is handled
// between that write and the next wait.
TEST_F(TerminalRunAt80Columns, ResizeJustAfterADrawIsDrawnWithoutAKey) {
  if (const auto why = strace_unavailable()) GTEST_SKIP() << *why;
  Session run(80, strace_path() +
                      " -qq -o /dev/null -e trace=write -e inject=write:delay_exit=3000000:when=2");
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send("A");
  std::vector<std::string> rows = run.rows_with_answer("A");
  ASSERT_TRUE(shows(run.term, rows, run.answer_cursor(1)));
  run.term.resize(40, kRows);
  ASSERT_TRUE(shows(run.term, cut_to(rows, 40), run.answer_cursor(1)));
}

// ---------------------------------------------------------------------------------------------
// The function-key label line on the bottom row.

TEST_P(TerminalRun, CtrlTShowsAndHidesTheFunctionKeyLabels) {
  const int columns = GetParam();
  Session run(columns);
  ASSERT_TRUE(run.at_file_prompt());
  std::vector<std::string> rows = run.rows_with_answer("AB");
  const Cursor cursor = run.answer_cursor(2);
  run.term.send("AB");
  ASSERT_TRUE(shows(run.term, rows, cursor));

  std::vector<std::string> with_labels = rows;
  with_labels.resize(kRows - 1);
  with_labels.push_back(columns >= 80 ? kLabels80 : kLabels40);
  run.term.send("<C-t>");
  ASSERT_TRUE(shows(run.term, with_labels, cursor));

  run.term.send("<C-t>");
  ASSERT_TRUE(shows(run.term, rows, cursor));
  // The answer goes on where it was.
  run.term.send("C");
  rows.back() += "C";
  EXPECT_TRUE(shows(run.term, rows, at(cursor.column + 1, cursor.row)));
}

TEST_F(TerminalRunAt40Columns, LabelLineStaysPutWhileTheTextAreaScrollsAndAcrossCycles) {
  Session run(40);
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send("<C-t>DOG<Enter>");
  std::vector<std::string> lines = run.rows;
  lines.push_back(kFilePrompt + "DOG");
  for (int i = 0; i < 20; ++i) {
    run.term.send("0<Enter>");
    lines.push_back(kSlotPrompt + "0");
  }
  lines.push_back(kSlotPrompt);
  // Rows 1 to 24 hold the last 24 lines written; the bottom row keeps the labels.
  std::vector<std::string> rows(lines.end() - (kRows - 1), lines.end());
  rows.push_back(kLabels40);
  ASSERT_TRUE(shows(run.term, rows, at(prompt_end(kSlotPrompt), kRows - 1)));

  // The next cycle's cleared screen still shows them.
  run.term.send("1<Enter>");
  rows = run.rows;
  rows.push_back(kFilePrompt);
  const Cursor cursor = at(prompt_end(kFilePrompt), static_cast<int>(rows.size()));
  rows.resize(kRows - 1);
  rows.push_back(kLabels40);
  EXPECT_TRUE(shows(run.term, rows, cursor));
}

// ---------------------------------------------------------------------------------------------
// Answers that are asked again.

struct RedoCase {
  const char* label;
  int columns;
  const char* keys;
  std::vector<std::string> rows;  // below the listing, before the prompt asked again
  const std::string* prompt;      // the prompt asked again
};

class Redo : public TerminalTest<RedoCase> {};

TEST_P(Redo, ComplaintBelowAnEmptyRowThenThePromptAgain) {
  const RedoCase& c = GetParam();
  Session run(c.columns);
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send(c.keys);
  std::vector<std::string> rows = run.rows;
  rows.insert(rows.end(), c.rows.begin(), c.rows.end());
  rows.push_back(*c.prompt);
  EXPECT_TRUE(shows(run.term, rows, at(prompt_end(*c.prompt), static_cast<int>(rows.size()))));
}

const RedoCase kRedoCases[] = {
    {"SlotWithLettersAfterItsDigits",
     80,
     "DOG<Enter>12ABC<Enter>",
     {kFilePrompt + "DOG", kSlotPrompt + "12ABC", "", "Redo from start"},
     &kSlotPrompt},
    {"SlotWithLettersAfterItsDigitsWrapsAt40",
     40,
     "DOG<Enter>12ABC<Enter>",
     {kFilePrompt + "DOG", kSlotPrompt + "12AB", "C", "", "Redo from start"},
     &kSlotPrompt},
    {"SlotWithAComma",
     80,
     "DOG<Enter>1,2<Enter>",
     {kFilePrompt + "DOG", kSlotPrompt + "1,2", "", "Redo from start"},
     &kSlotPrompt},
    {"SlotTooLarge",
     80,
     "DOG<Enter>1E39<Enter>",
     {kFilePrompt + "DOG", kSlotPrompt + "1E39", "", "Overflow", "Redo from start"},
     &kSlotPrompt},
    {"SlotWithASuffixThatDoesNotFit",
     80,
     "DOG<Enter>1.5%<Enter>",
     {kFilePrompt + "DOG", kSlotPrompt + "1.5%", "", "Type mismatch", "Redo from start"},
     &kSlotPrompt},
    {"FileNameWithAComma",
     80,
     "A,B<Enter>",
     {kFilePrompt + "A,B", "", "Redo from start"},
     &kFilePrompt},
    {"FileNameWithAComma40",
     40,
     "A,B<Enter>",
     {kFilePrompt + "A,B", "", "Redo from start"},
     &kFilePrompt},
    {"FileNameWithALetterAfterItsQuotes",
     80,
     "\"A\"B<Enter>",
     {kFilePrompt + "\"A\"B", "", "Redo from start"},
     &kFilePrompt},
};

INSTANTIATE_TEST_SUITE_P(Answers, Redo, ::testing::ValuesIn(kRedoCases), by_label);

TEST_P(TerminalRun, RefusedSlotsBringThePromptBackOnTheNextRowSilently) {
  Session run(GetParam());
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send("DOG<Enter>");
  std::vector<std::string> rows = run.rows;
  rows.push_back(kFilePrompt + "DOG");
  for (const char* slot : {"24", "34", "39", "0", "50", "-3"}) {
    SCOPED_TRACE(slot);
    std::vector<std::string> waiting = rows;
    waiting.push_back(kSlotPrompt);
    ASSERT_TRUE(
        shows(run.term, waiting, at(prompt_end(kSlotPrompt), static_cast<int>(waiting.size()))));
    run.term.send(std::string(slot) + "<Enter>");
    rows.push_back(kSlotPrompt + slot);
  }
  rows.push_back(kSlotPrompt);
  EXPECT_TRUE(shows(run.term, rows, at(prompt_end(kSlotPrompt), static_cast<int>(rows.size()))));
  EXPECT_FALSE(run.term.bell_rang());
}

// ---------------------------------------------------------------------------------------------
// A whole cycle, and quitting.

TEST_P(TerminalRun, CompletedCycleClearsTheScreenAndListsAgain) {
  Session run(GetParam());
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send("DOG<Enter>");
  std::vector<std::string> rows = run.rows;
  rows.push_back(kFilePrompt + "DOG");
  rows.push_back(kSlotPrompt);
  ASSERT_TRUE(shows(run.term, rows, at(prompt_end(kSlotPrompt), static_cast<int>(rows.size()))));

  run.term.send("1<Enter>");
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send("<Enter>");
  ASSERT_NO_FATAL_FAILURE(expect_ended_and_restored(run.term, 0));

  EXPECT_TRUE(same_bytes(run.drive.library_with_dog_at_slot_1(), run.drive.dir.read(kLibraryName)));
  EXPECT_TRUE(same_bytes(run.drive.dog, run.drive.dir.read("DOG.ICN")));
}

class Quit : public TerminalTest<std::tuple<int, const char*>> {};

TEST_P(Quit, EmptyAnswerEndsAtOnceAndPutsTheTerminalBack) {
  const auto& [columns, answer] = GetParam();
  Session run(columns);
  ASSERT_TRUE(run.at_file_prompt());
  const auto before = snapshot(run.drive.dir);
  run.term.send(std::string(answer) + "<Enter>");
  ASSERT_NO_FATAL_FAILURE(expect_ended_and_restored(run.term, 0));
  std::vector<std::string> rows = run.rows;
  rows.push_back(kFilePrompt + answer);
  rows.push_back(TmuxTerminal::end_line(0));
  EXPECT_TRUE(shows(run.term, rows));
  EXPECT_TRUE(same_directory(before, snapshot(run.drive.dir)));
}

INSTANTIATE_TEST_SUITE_P(Answers, Quit,
                         ::testing::Combine(::testing::Values(80, 40),
                                            ::testing::Values("", "   ", "\"\"")),
                         [](const auto& info) {
                           const std::string answer = std::get<1>(info.param);
                           const std::string kind = answer.empty()     ? "Empty"
                                                    : answer[0] == ' ' ? "Blanks"
                                                                       : "TwoQuotes";
                           return kind + width_name(std::get<0>(info.param));
                         });

// tmux sends a line feed for keypad Enter unless keypad-transmit mode is on, ESC O M with it:
// the run has it on, under the TERM that tmux sets (screen) and under its own entry's.
class KeypadEnter : public TerminalTest<const char*> {};

TEST_P(KeypadEnter, EndsTheAnswerAsEnterDoes) {
  Session run(80, GetParam());
  ASSERT_TRUE(run.at_file_prompt());
  run.term.press({"KPEnter"});
  ASSERT_NO_FATAL_FAILURE(expect_ended_and_restored(run.term, 0));
}

INSTANTIATE_TEST_SUITE_P(Terms, KeypadEnter, ::testing::Values("", "env TERM=tmux-256color"),
                         [](const auto& info) {
                           return std::string(*info.param ? "TmuxEntry" : "TmuxDefault");
                         });

// ---------------------------------------------------------------------------------------------
// The break key, and failures with their report: both end at the key prompt.

struct EndCase {
  const char* label;
  int columns;
  std::vector<std::string> icons;
  const char* keys;
  std::vector<std::string> rows;  // below the listing, up to the key prompt
};

class KeyPromptEnd : public TerminalTest<EndCase> {};

TEST_P(KeyPromptEnd, ShowsWhatHappenedThenWaitsForOneKey) {
  const EndCase& c = GetParam();
  Drive drive(c.icons);
  TmuxTerminal term(drive.dir, c.columns);
  std::vector<std::string> rows =
      c.icons.empty() ? std::vector<std::string>{kHeading} : drive.listing(three_icons(c.columns));
  if (!c.icons.empty()) {
    std::vector<std::string> first = rows;
    first.push_back(kFilePrompt);
    ASSERT_TRUE(shows(term, first, at(prompt_end(kFilePrompt), static_cast<int>(first.size()))));
  }
  const auto before = snapshot(drive.dir);

  term.send(c.keys);
  rows.insert(rows.end(), c.rows.begin(), c.rows.end());
  ASSERT_TRUE(shows(term, rows, kHiddenCursor));
  ASSERT_NO_FATAL_FAILURE(expect_key_prompt_ends_with_one_key(term));
  ASSERT_NO_FATAL_FAILURE(expect_ended_and_restored(term, 0));
  rows.push_back(TmuxTerminal::end_line(0));
  EXPECT_TRUE(shows(term, rows));
  EXPECT_TRUE(same_directory(before, snapshot(drive.dir)));
}

const std::vector<std::string> kThreeIcons = {"DOG.ICN", "CAT.ICN", "OWL.ICN"};

const EndCase kEndCases[] = {
    {"BreakAfterABCAtTheFilePrompt",
     80,
     kThreeIcons,
     "ABC<C-c>",
     {kFilePrompt + "ABC*Break*", kHitAnyKey}},
    {"BreakAfterABCAtTheFilePrompt40",
     40,
     kThreeIcons,
     "ABC<C-c>",
     {kFilePrompt + "ABC*Break*", kHitAnyKey}},
    {"BreakWithTheCursorInsideTheText",
     80,
     kThreeIcons,
     "ABC<Home><Right><C-c>",
     {kFilePrompt + "ABC*Break*", kHitAnyKey}},
    {"BreakAsTheFirstKey", 80, kThreeIcons, "<C-c>", {kFilePrompt + "*Break*", kHitAnyKey}},
    {"BreakAfter12AtTheSlotPrompt",
     80,
     kThreeIcons,
     "DOG<Enter>12<C-c>",
     {kFilePrompt + "DOG", kSlotPrompt + "12*Break*", kHitAnyKey}},
    {"BreakAfter12AtTheSlotPromptWrapsAt40",
     40,
     kThreeIcons,
     "DOG<Enter>12<C-c>",
     {kFilePrompt + "DOG", kSlotPrompt + "12*B", "reak*", kHitAnyKey}},
    // The keys typed after the failing answer are thrown away by the key prompt.
    {"BadFileNameWithKeysTypedAhead",
     80,
     kThreeIcons,
     "A+B<Enter>1<Enter>xy",
     {kFilePrompt + "A+B", kSlotPrompt + "1", "",
      "Bad file name in module SLOTPUT  at address {ADDR}", "", kHitAnyKey}},
    {"BadFileNameWrapsAt40",
     40,
     kThreeIcons,
     "A+B<Enter>1<Enter>xy",
     {kFilePrompt + "A+B", kSlotPrompt + "1", "", "Bad file name in module SLOTPUT  at addr",
      "ess {ADDR}", "", kHitAnyKey}},
    {"NoIconFileToList",
     80,
     {},
     "",
     {"", "File not found in module SLOTPUT  at address {ADDR}", "", kHitAnyKey}},
    // Reports that fill their row: one line end after them, then the empty row.
    {"NoIconFileToListReportFillsTheRow",
     54,
     {},
     "",
     {"", "File not found in module SLOTPUT  at address {ADDR}", "", kHitAnyKey}},
    {"BadFileNameReportFillsTheRow",
     53,
     kThreeIcons,
     "A+B<Enter>1<Enter>",
     {kFilePrompt + "A+B", kSlotPrompt + "1", "",
      "Bad file name in module SLOTPUT  at address {ADDR}", "", kHitAnyKey}},
};

INSTANTIATE_TEST_SUITE_P(Ways, KeyPromptEnd, ::testing::ValuesIn(kEndCases), by_label);

// A break key typed while an icon is copied waits for the next file prompt, which it ends before
// anything is typed there; the icon is installed all the same.
TEST_F(TerminalRunAt80Columns, BreakTypedAheadEndsTheNextFilePrompt) {
  Session run(80);
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send("DOG<Enter>1<Enter><C-c>");
  std::vector<std::string> rows = run.rows;
  rows.push_back(kFilePrompt + "*Break*");
  rows.push_back(kHitAnyKey);
  ASSERT_TRUE(shows(run.term, rows, kHiddenCursor));
  ASSERT_NO_FATAL_FAILURE(expect_key_prompt_ends_with_one_key(run.term));
  ASSERT_NO_FATAL_FAILURE(expect_ended_and_restored(run.term, 0));

  EXPECT_TRUE(same_bytes(run.drive.library_with_dog_at_slot_1(), run.drive.dir.read(kLibraryName)));
}

// ---------------------------------------------------------------------------------------------
// Signals that end the program while it waits: the terminal is put back and the shell sees the
// signal.

struct SignalCase {
  const char* label;
  int signal;
  const char* keys;
  std::vector<std::string> rows;  // below the listing, once the keys have been taken
  Cursor cursor;
};

class Signal : public TerminalTest<SignalCase> {};

TEST_P(Signal, TerminalIsPutBackAndTheProgramDiesOfIt) {
  const SignalCase& c = GetParam();
  Session run(80);
  ASSERT_TRUE(run.at_file_prompt());
  const auto before = snapshot(run.drive.dir);
  run.term.send(c.keys);
  std::vector<std::string> rows = run.rows;
  rows.insert(rows.end(), c.rows.begin(), c.rows.end());
  ASSERT_TRUE(shows(run.term, rows, c.cursor));

  run.term.signal_program(c.signal);
  ASSERT_NO_FATAL_FAILURE(expect_ended_and_restored(run.term, 128 + c.signal));
  EXPECT_TRUE(same_directory(before, snapshot(run.drive.dir)));
  // The shell's next words (its note of the signal, then the script's line) begin at
  // column 1 of the row below the last row of text, and the typed answer is left as it was.
  // The script's line comes after the status the wait above saw, so it is waited for.
  const std::size_t below = rows.size();
  const std::string end = TmuxTerminal::end_line(128 + c.signal);
  PaneSnapshot pane;
  TmuxTerminal::wait_until([&] {
    pane = run.term.snapshot();
    return pane.rows.size() > below + 1 && pane.rows[below + 1] == end;
  });
  ASSERT_GT(pane.rows.size(), below + 1) << TmuxTerminal::describe(pane);
  EXPECT_EQ(pane.rows[below + 1], end) << TmuxTerminal::describe(pane);
  EXPECT_FALSE(pane.rows[below].empty()) << TmuxTerminal::describe(pane);
  EXPECT_EQ(pane.rows[below - 1], rows.back()) << TmuxTerminal::describe(pane);
}

const int kP = 4;  // the file prompt's row below the usual listing at 80 columns

const SignalCase kSignalCases[] = {
    {"TermWhileTyping", SIGTERM, "AB", {kFilePrompt + "AB"}, at(32, kP)},
    {"TermInInsertMode", SIGTERM, "AB<Left><IC>", {kFilePrompt + "AB"}, at(31, kP)},
    {"HangupWhileTyping", SIGHUP, "AB", {kFilePrompt + "AB"}, at(32, kP)},
    {"QuitSignalWhileTyping", SIGQUIT, "AB", {kFilePrompt + "AB"}, at(32, kP)},
    {"HangupAtTheSlotPrompt",
     SIGHUP,
     "DOG<Enter>1",
     {kFilePrompt + "DOG", kSlotPrompt + "1"},
     at(38, kP + 1)},
    {"TermAtTheKeyPrompt",
     SIGTERM,
     "ABC<C-c>",
     {kFilePrompt + "ABC*Break*", kHitAnyKey},
     kHiddenCursor},
};

INSTANTIATE_TEST_SUITE_P(Signals, Signal, ::testing::ValuesIn(kSignalCases), by_label);

// ---------------------------------------------------------------------------------------------
// A stop that the program cannot see (kill -STOP, as a debugger or a frozen control group gives
// it), during which the shell takes the terminal back as a job-control shell does: its own
// settings put back, the screen cleared for its prompt. Continued, the program takes raw mode
// again and draws its screen anew at once, with no key typed; the answer then goes on where it
// was, and the way out puts the terminal back as it was found.

// The terminal the program's standard input is.
std::string terminal_of(pid_t pid) {
  char target[256] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/0";
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// The state letter of /proc/PID/stat: T while stopped.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : '?';
}

TEST_F(TerminalRunAt80Columns, AStopItCannotSeeIsFollowedByRawModeAndTheScreenAtOnce) {
  Session run(80);
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send("DO");
  ASSERT_TRUE(run.shows_answer("DO", 2));
  const pid_t pid = run.term.program_pid();
  const std::string tty = terminal_of(pid);
  ASSERT_FALSE(tty.empty());

  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(TmuxTerminal::wait_until([&] { return process_state(pid) == 'T'; }));
  const ShellResult shell = run_shell("stty " + run.term.stty_before() + " < " + tty +
                                          " && printf '\\033[H\\033[2J$ fg\\r\\n' > " + tty,
                                      run.drive.dir.io());
  ASSERT_TRUE(shell.exited && shell.exit_status == 0) << shell.err;
  ASSERT_TRUE(shows(run.term, {"$ fg"})) << "the shell's turn did not show";
  const auto stty_now = [&] {
    return trimmed(run_shell("stty -g < " + tty, run.drive.dir.io()).out);
  };
  ASSERT_EQ(stty_now(), run.term.stty_before() + "\n");

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(run.shows_answer("DO", 2)) << "the screen was not drawn again";
  EXPECT_NE(stty_now(), run.term.stty_before() + "\n") << "the terminal was not taken again";

  run.term.send("G<Enter>1");
  std::vector<std::string> rows = run.rows_with_answer("DOG");
  rows.push_back(kSlotPrompt + "1");
  ASSERT_TRUE(shows(run.term, rows, at(prompt_end(kSlotPrompt) + 1, run.next_row() + 1)));
  run.term.send("<Enter>");
  ASSERT_TRUE(run.at_file_prompt());
  run.term.send("<Enter>");
  ASSERT_NO_FATAL_FAILURE(expect_ended_and_restored(run.term, 0));
  EXPECT_TRUE(same_bytes(run.drive.library_with_dog_at_slot_1(), run.drive.dir.read(kLibraryName)));
}

// A stop that the kernel discards: the pane's shell has no job control, so the program's process
// group has no parent outside it in its session (it is orphaned), and SIGTSTP does not stop it.
// The program put the terminal back for the stop; it takes raw mode again and draws its screen
// anew at once, so that the keys typed next are keys: "T" is echoed once, by the program, and
// Enter gives the slot prompt.

// Whether `signal` has been taken from the process's pending signals and the program waits for
// a key again: its handler, and the screen drawn after it, are done.
bool handled_and_waiting_again(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool pending = true;
  while (std::getline(status, line)) {
    if (line.rfind("ShdPnd:", 0) == 0)
      pending = ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
  }
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  return !pending && syscall >> number && number == std::to_string(SYS_ppoll);
}

TEST_F(TerminalRunAt80Columns, AStopThatTheKernelDiscardsChangesNothing) {
  Session run(80);
  ASSERT_TRUE(run.at_file_prompt());
  const pid_t pid = run.term.program_pid();
  run.term.signal_program(SIGTSTP);
  ASSERT_TRUE(TmuxTerminal::wait_until([&] { return handled_and_waiting_again(pid, SIGTSTP); }));
  EXPECT_NE(process_state(pid), 'T') << "the stop was not discarded: the test needs an orphan";
  run.term.send("T<Enter>");
  std::vector<std::string> rows = run.rows_with_answer("T");
  rows.push_back(kSlotPrompt);
  EXPECT_TRUE(shows(run.term, rows, at(prompt_end(kSlotPrompt), run.next_row() + 1)));
}

// ---------------------------------------------------------------------------------------------
// One standard handle redirected, the other the terminal.

// The transcript that standard output gets for DOG at slot 1, then quitting, at 80 columns.
std::string transcript_of_one_cycle(const Drive& drive) {
  std::string listing = kHeading + "\r\n";
  for (const std::string& name : drive.icons()) listing += field(name);
  listing += "\r\n" + kFreeRow + "\r\n";
  return listing + kFilePrompt + "DOG\r\n" + kSlotPrompt + "1\r\n" + listing + kFilePrompt + "\r\n";
}

TEST_F(TerminalRunWithOutputRedirected, TypingIsEchoedOnTheTerminalAndTheTranscriptGoesToTheFile) {
  Drive drive;
  TmuxTerminal term(drive.dir, 80, kRows, ">\"$1/stdout\"");
  // A blank pane is also what the terminal shows before the program starts, so the keys wait
  // for the prompt in the file: it is written out before the first wait for a key.
  const auto out_file = drive.dir.io() / "stdout";
  ASSERT_TRUE(TmuxTerminal::wait_until([&] {
    std::ifstream in(out_file, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return held.ends_with(kFilePrompt);
  })) << "the prompt never reached the file";
  // The screen is cleared and only the answers show, each on a row of its own.
  ASSERT_TRUE(shows(term, {}, at(1, 1)));
  term.send("DOX<BSpace>G<Enter>");
  ASSERT_TRUE(shows(term, {"DOG"}, at(1, 2)));
  term.send("1<Enter>");
  ASSERT_TRUE(shows(term, {}, at(1, 1))) << "the next cycle clears the screen";
  term.send("<Enter>");
  ASSERT_NO_FATAL_FAILURE(expect_ended_and_restored(term, 0));

  std::ifstream in(out_file, std::ios::binary);
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printable(normalise(out).text), printable(transcript_of_one_cycle(drive)));
  EXPECT_TRUE(same_bytes(drive.library_with_dog_at_slot_1(), drive.dir.read(kLibraryName)));
}

TEST_F(TerminalRunWithInputRedirected, TheAnswersAreEchoedWhereTheyGoOnTheScreen) {
  Drive drive;
  {
    std::ofstream answers(drive.dir.io() / "stdin", std::ios::binary);
    answers << "DOG\r\n1\r\n\r\n";
  }
  TmuxTerminal term(drive.dir, 80, kRows, "<\"$1/stdin\"");
  ASSERT_TRUE(term.wait_for_end());
  // The second cycle's screen: the line feed after the first CR begins the last answer, shown
  // as its code page glyph.
  std::vector<std::string> rows = drive.listing(three_icons(80));
  rows.push_back(kFilePrompt + "\u25D9");
  rows.push_back(TmuxTerminal::end_line(0));
  EXPECT_TRUE(shows(term, rows));
  ASSERT_NO_FATAL_FAILURE(expect_ended_and_restored(term, 0));
  EXPECT_TRUE(same_bytes(drive.library_with_dog_at_slot_1(), drive.dir.read(kLibraryName)));
}

}  // namespace
}  // namespace slotput_e2e
