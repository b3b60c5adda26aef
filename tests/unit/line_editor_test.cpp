// The line editor through a scripted keyboard and a display in memory: the key
// table and its rules, the screen rows it leaves, and the redirected line.
#include "services/line_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/stop.h"
#include "support/fake_standard_streams.h"
#include "support/memory_display.h"
#include "support/raised.h"
#include "support/scripted_keyboard.h"

namespace slotput::services {
namespace {

using test_support::raised;

using platform::CursorShape;
using platform::PcKey;
using test_support::FakeStandardStreams;
using test_support::MemoryDisplay;
using test_support::ScriptedKeyboard;
namespace scan = platform::scan;

using Keys = std::vector<PcKey>;

// A key is a pair: the character first, then the code of a key that has no character. Here the
// second part is 0. The cast to an unsigned byte lets characters from 80h up keep their value
// where char is signed.
PcKey ch(char c) {
  return {static_cast<std::uint8_t>(c), 0};
}
// The mask keeps the low five bits, as Ctrl does with a letter: 'K' is 4Bh and gives 0Bh. Some
// results are the same key as a named one, so ctrl('H') equals ch('\b') and ctrl('I') equals
// ch('\t').
PcKey ctrl(char letter) {
  return {static_cast<std::uint8_t>(letter & 0x1F), 0};
}
// The reverse of ch: a zero character tells the editor to look at the code. ext(0x2D) is Alt-X in
// the key table below.
PcKey ext(std::uint8_t code) {
  return {0, code};
}
// Enter is 0Dh alone. Ctrl-Enter arrives as ch('\n'), 0Ah, and must not end the line, so the two
// can't be swapped in a script.
const PcKey kEnter = ch('\r');

// Goes through the screen and not straight to the display, so the screen's own cursor moves along.
// After the prompt "P? " it stands in column 4, which is where the editor takes the answer to
// begin.
void write(Screen& screen, const std::string& text) {
  for (const char c : text) screen.write_char(static_cast<std::uint8_t>(c));
}

// A row as MemoryDisplay::row_text gives it: trailing blanks left out.
std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  // A row of nothing but blanks comes back empty. The loop has to test for empty first, since
  // back() on an empty string is undefined.
  return row;
}

// Builds the keys only; how they are grouped into bursts depends on how the test hands them to the
// keyboard: press for one alone, add for the whole list at once.
Keys text(const std::string& s) {
  Keys keys;
  for (const char c : s) keys.push_back(ch(c));
  return keys;
}
// The left operand is taken by value, so a shared script such as `full` can be extended in case
// after case without being changed.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The sum is read from left to right and its left side must already be a Keys. That is why a
// script that opens with a special key starts with Keys{...}: two PcKey values have no operator+
// here.
Keys operator+(Keys a, PcKey b) {
  a.push_back(b);
  return a;
}

// What the editor showed while it waited for the key after the script, and what it ended with.
struct Edited {
  std::string text;     // the line, as far as it was typed
  int index = 0;        // the cursor index while waiting, from the cursor's cell
  CursorShape shape{};  // the cursor while waiting
  // Beeps over the whole edit, read after the editor has returned, whereas index and shape are
  // taken during the last wait.
  int bells = 0;
  std::string row;  // the answer's row
};

constexpr int kAnswerStart = 4;  // "P? " takes columns 1 to 3

// A screen of 25 rows by `columns` with the prompt "P? " written, and a keyboard
// with `keys` pressed, each alone (one burst each).
struct PromptRig {
  // No Enter is added here. The caller presses it, or leaves it out to see what the editor does
  // when the keys run out.
  PromptRig(int columns, const Keys& keys) : display(25, columns), screen(display) {
    write(screen, "P? ");
    for (const PcKey key : keys) keyboard.press(key);
  }

  // Must stay declared before screen: members are initialised in the order of their declaration,
  // and screen is built on this display.
  MemoryDisplay display;
  Screen screen;
  ScriptedKeyboard keyboard;
};

// Types each key alone, then Enter; the cursor and its shape are taken as the
// editor waits for that Enter.
Edited edit(const Keys& keys) {
  // The rig is new for each call, so text, insert mode and the count of beeps can't leak from one
  // case into the next.
  PromptRig rig(80, keys);
  rig.keyboard.press(kEnter);
  Edited edited;
  // The hook runs at each wait and overwrites what the one before stored. As each key is a burst
  // of its own, the values that remain are those of the last wait, the one for Enter.
  rig.keyboard.on_wait([&] {
    // Turns the cell back into a place in the text: after "abc" the cursor is in row 1, column 7,
    // and 0 * 80 + 7 - 4 = 3. This holds for lines that end short of column 80. A text that ends
    // exactly there shows the cursor on its last character, which would give one less.
    edited.index = (rig.display.cursor_row() - 1) * 80 + rig.display.cursor_column() - kAnswerStart;
    edited.shape = rig.display.shape();
  });
  edited.text = edit_with_keyboard(rig.screen, rig.keyboard);
  edited.bells = rig.display.bells();
  edited.row = rig.display.row_text(1);
  return edited;
}

// One row of the key table. The insert flag is the mode expected after the last key, while the
// editor waits for Enter; index counts from 0 at the first character of the answer.
struct KeyCase {
  const char* name;
  Keys keys;
  std::string text;
  int index;
  bool insert;
  int bells;
};

TEST(LineEditor, KeyTable) {
  // Tab stops count from the start of the answer, not from the screen's column: the answer starts
  // in column 4, yet a tab at index 3 adds 5 blanks to reach 8. Word moves stop at the first
  // character of a word: in "ab cd  ef" Ctrl-Right goes from 0 to 3 to 7, and Ctrl-Left from the
  // end at 9 to 7 to 3.
  const KeyCase cases[] = {
      {"characters", text("abc"), "abc", 3, false, 0},
      {"overtype replaces", text("abc") + ext(scan::kHome) + ch('X'), "Xbc", 1, false, 0},
      {"insert inserts", text("abc") + ext(scan::kHome) + ext(scan::kInsert) + ch('X'), "Xabc", 1,
       true, 0},
      {"backspace", text("abc") + ch('\b'), "ab", 2, false, 0},
      {"backspace at 0 deletes at the cursor", text("abc") + ext(scan::kHome) + ch('\b'), "bc", 0,
       false, 0},
      {"backspace on an empty line", Keys{ch('\b')}, "", 0, false, 0},
      {"del", text("abc") + ext(scan::kLeft) + ext(scan::kLeft) + ext(scan::kDelete), "ac", 1,
       false, 0},
      {"del at the end", text("abc") + ext(scan::kDelete), "abc", 3, false, 0},
      {"left at 0", Keys{ext(scan::kLeft)}, "", 0, false, 0},
      {"right within", text("abc") + ext(scan::kHome) + ext(scan::kRight), "abc", 1, false, 0},
      {"right at the end adds a blank", text("abc") + ext(scan::kRight), "abc ", 4, false, 0},
      {"home and end", text("abc") + ext(scan::kHome) + ext(scan::kEnd), "abc", 3, false, 0},
      {"ctrl-end cuts", text("abcdef") + ext(scan::kLeft) + ext(scan::kLeft) + ext(scan::kCtrlEnd),
       "abcd", 4, false, 0},
      {"esc empties", text("abc") + ch('\x1b'), "", 0, false, 0},
      {"tab at 3 enters 5 blanks", text("abc") + ch('\t'), "abc     ", 8, false, 0},
      {"tab at 8 enters 8 blanks", text("abcdefgh") + ch('\t'), "abcdefgh        ", 16, false, 0},
      {"tab from the text's start", Keys{ch('\t')} + text("x") + ch('\t'), "        x       ", 16,
       false, 0},
      {"ins then home leaves overtype on", Keys{ext(scan::kInsert), ext(scan::kHome)}, "", 0, false,
       0},
      {"ins twice", Keys{ext(scan::kInsert), ext(scan::kInsert)}, "", 0, false, 0},
      {"characters keep insert mode", Keys{ext(scan::kInsert)} + text("ab"), "ab", 2, true, 0},
      {"ctrl-enter ends insert mode and does nothing else",
       text("ab") + ext(scan::kInsert) + ch('\n'), "ab", 2, false, 0},
      {"up beeps", text("ab") + ext(scan::kUp), "ab", 2, false, 1},
      {"beeping keys keep insert mode", Keys{ext(scan::kInsert), ext(scan::kPageDown)}, "", 0, true,
       1},
      {"f1 does nothing", text("ab") + ext(scan::kF1) + ext(scan::kF12), "ab", 2, false, 0},
      {"alt-x and shift-f1 beep", Keys{ext(0x2D), ext(scan::kShiftF1), ext(scan::kAltEquals)}, "",
       0, false, 3},
      {"unknown keys are ignored silently", Keys{ext(scan::kCtrlUp), ext(scan::kAltLeft)}, "", 0,
       false, 0},
      {"ctrl-2 beeps", Keys{ext(scan::kCtrl2)}, "", 0, false, 1},
      {"control characters that are entered",
       Keys{ctrl('A'), ctrl('D'), ctrl('O'), ctrl('P'), ctrl('Q'), ctrl('S'), ctrl('V'), ctrl('W'),
            ctrl('X'), ctrl('Y'), ctrl('Z')},
       "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", 11, false, 0},
      {"control characters that beep", Keys{ctrl('G'), ctrl('L'), {0x1E, 0}, {0x1F, 0}}, "", 0,
       false, 4},
      {"7Fh and bytes above are characters", Keys{{0x7F, 0}, {0x82, 0}, {0xDB, 0}}, "\x7f\x82\xdb",
       3, false, 0},
      // The control-key twins.
      {"ctrl-k home, ctrl-n end", text("abc") + ctrl('K') + ch('X') + ctrl('N'), "Xbc", 3, false,
       0},
      {"ctrl-] left, ctrl-\\ right", text("abc") + ch('\x1d') + ch('\x1d') + ch('\x1c'), "abc", 2,
       false, 0},
      {"ctrl-\\ at the end adds a blank", text("a") + ch('\x1c'), "a ", 2, false, 0},
      {"ctrl-h backspace", text("abc") + ctrl('H'), "ab", 2, false, 0},
      {"ctrl-e cuts", text("abc") + ctrl('K') + ctrl('E'), "", 0, false, 0},
      {"ctrl-u empties", text("abc") + ctrl('U'), "", 0, false, 0},
      {"ctrl-i tabs", text("a") + ctrl('I'), "a       ", 8, false, 0},
      {"ctrl-r switches the mode", text("abc") + ctrl('K') + ctrl('R') + ch('X'), "Xabc", 1, true,
       0},
      // Words: runs of letters and digits.
      {"ctrl-right over a word and the blanks after it",
       text("ab cd  ef") + ext(scan::kHome) + ext(scan::kCtrlRight), "ab cd  ef", 3, false, 0},
      {"ctrl-right twice", text("ab cd  ef") + ext(scan::kHome) + ext(scan::kCtrlRight) + ctrl('F'),
       "ab cd  ef", 7, false, 0},
      {"ctrl-right to the end",
       text("ab cd") + ext(scan::kHome) + ctrl('F') + ctrl('F') + ctrl('F'), "ab cd", 5, false, 0},
      {"ctrl-right from the middle of a word",
       text("abc,;de") + ctrl('K') + ext(scan::kRight) + ctrl('F'), "abc,;de", 5, false, 0},
      {"ctrl-left", text("ab cd  ef") + ext(scan::kCtrlLeft), "ab cd  ef", 7, false, 0},
      {"ctrl-left twice", text("ab cd  ef") + ext(scan::kCtrlLeft) + ctrl('B'), "ab cd  ef", 3,
       false, 0},
      {"ctrl-left to the start", text("ab-cd") + ctrl('B') + ctrl('B') + ctrl('B'), "ab-cd", 0,
       false, 0},
      {"ctrl-left ends insert mode", text("ab") + ext(scan::kInsert) + ctrl('B'), "ab", 0, false,
       0},
  };
  for (const KeyCase& c : cases) {
    const Edited edited = edit(c.keys);
    EXPECT_EQ(edited.text, c.text) << c.name;
    EXPECT_EQ(edited.index, c.index) << c.name;
    // The mode can't be read from the editor, so the cursor's shape stands for it: a block while
    // inserting, an underline while overtyping.
    EXPECT_EQ(edited.shape, c.insert ? CursorShape::block : CursorShape::underline) << c.name;
    EXPECT_EQ(edited.bells, c.bells) << c.name;
  }
}

// Home comes before Enter on purpose. It puts the cursor back in column 1, so column 4 at the end
// shows that Enter itself moved it past the three characters. There is no prompt here, so the text
// begins in column 1.
TEST(LineEditor, EnterEndsTheAnswerWithTheCursorAfterTheText) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  ScriptedKeyboard keyboard;
  for (const PcKey key : text("abc") + ext(scan::kHome) + kEnter) keyboard.press(key);
  EXPECT_EQ(edit_with_keyboard(screen, keyboard), "abc");
  EXPECT_EQ(screen.cursor_column(), 4);
  EXPECT_EQ(display.shape(), CursorShape::hidden);
}

// What counts is the length that would result. Overtyping inside a full line is allowed because
// nothing grows, while inserting there beeps. A tab is placed whole or not at all: from 250 the
// next stop is 256, past 255, so none of its 6 blanks go in; from 247 it adds one blank and ends
// at 248.
TEST(LineEditor, LengthLimitOf255) {
  struct Case {
    const char* name;
    Keys keys;
    std::size_t length;
    int bells;
  };
  const Keys full = text(std::string(255, 'a'));
  const Case cases[] = {
      {"the 256th character", full + ch('b'), 255, 1},
      {"overtype inside a full line", full + ext(scan::kHome) + ch('b'), 255, 0},
      {"insert into a full line", full + ext(scan::kHome) + ext(scan::kInsert) + ch('b'), 255, 1},
      {"right at the end of a full line", full + ext(scan::kRight), 255, 1},
      {"tab past the limit is refused whole", text(std::string(250, 'a')) + ch('\t'), 250, 1},
      {"tab to the last multiple of 8", text(std::string(247, 'a')) + ch('\t'), 248, 0},
      {"tab from 248 would pass it", text(std::string(248, 'a')) + ch('\t'), 248, 1},
  };
  for (const Case& c : cases) {
    const Edited edited = edit(c.keys);
    EXPECT_EQ(edited.text.size(), c.length) << c.name;
    EXPECT_EQ(edited.bells, c.bells) << c.name;
  }
}

// Keys in one burst are waiting as the first is taken: they are placed in groups of 16.
TEST(LineEditor, WaitingCharactersArePlacedInGroupsOfSixteen) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  ScriptedKeyboard keyboard;
  // The two calls are separate bursts, and that matters to the result. The 250 characters go in as
  // 15 groups of 16 and one of 10. In one burst with the next text, that last group would take 6
  // of the "b" too, come to 256 and be refused, losing 10 of the "a".
  keyboard.type(std::string(250, 'a'));
  keyboard.type(std::string(20, 'b'));  // a group of 16 that does not fit, then 4 that do
  keyboard.press(kEnter);
  const std::string line = edit_with_keyboard(screen, keyboard);
  // 250 + 16 = 266 is past 255, so the first 16 "b" are dropped together; the 4 left over bring
  // the line to 254.
  EXPECT_EQ(line, std::string(250, 'a') + "bbbb");
  EXPECT_EQ(display.bells(), 1) << "a refused group beeps once";
}

TEST(LineEditor, APasteIsShownOnceWhenAllOfItIsPlaced) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  ScriptedKeyboard keyboard;
  // Enter belongs to the same burst as the text. Pressed by itself it would cause a second wait,
  // and with it a second refresh.
  keyboard.add(text(std::string(255, 'p')) + kEnter);
  EXPECT_EQ(edit_with_keyboard(screen, keyboard), std::string(255, 'p'));
  EXPECT_EQ(display.refreshes(), 1) << "only before waiting for the paste";
}

TEST(LineEditor, AnInterruptedWaitDrawsTheScreenAgainAndTheAnswerGoesOn) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  ScriptedKeyboard keyboard;
  keyboard.type("AB");
  keyboard.interrupt();  // a resize while waiting for the next key
  keyboard.interrupt();
  keyboard.type("C");
  keyboard.press(kEnter);
  std::vector<int> refreshes_at_waits;
  keyboard.on_wait([&] { refreshes_at_waits.push_back(display.refreshes()); });
  EXPECT_EQ(edit_with_keyboard(screen, keyboard), "ABC");
  // Five waits: for "AB", the two that are interrupted, for "C" and for Enter. The numbers rise by
  // one each time, so every wait has exactly one refresh before it, also after an interruption
  // that brought no key.
  EXPECT_EQ(refreshes_at_waits, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(display.row_text(1), "ABC");
}

// Keys typed one at a time, each arriving an instant after the editor looked and
// found none waiting.
class KeyAfterEachLook : public platform::Keyboard {
 public:
  explicit KeyAfterEachLook(Keys keys) : keys_(keys.begin(), keys.end()) {}
  std::function<void()> on_read;

  std::optional<PcKey> read_key() override {
    if (keys_.empty()) raise_error(62);
    if (on_read) on_read();
    arrived_ = false;
    const PcKey key = keys_.front();
    keys_.erase(keys_.begin());
    return key;
  }
  bool key_waiting() override {
    if (arrived_) return true;
    arrived_ = !keys_.empty();  // the next key comes an instant after this look
    return false;
  }
  void discard_waiting_keys() override {}
  void pause_briefly() override {}
  platform::Wait wait_for_key() override { return platform::Wait::ended; }

 private:
  Keys keys_;
  bool arrived_ = false;
};

// A look that found no key waiting has the screen drawn before the next key is
// taken, so the echo keeps up while keys keep coming one by one.
TEST(LineEditor, KeysArrivingOneByOneAreEachShownBeforeTheNextIsTaken) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  KeyAfterEachLook keyboard(text("abc") + kEnter);
  std::vector<int> refreshes_at_reads;
  keyboard.on_read = [&] { refreshes_at_reads.push_back(display.refreshes()); };
  EXPECT_EQ(edit_with_keyboard(screen, keyboard), "abc");
  EXPECT_EQ(refreshes_at_reads, (std::vector<int>{1, 2, 3, 4}));
}

TEST(LineEditor, AKeyOtherThanACharacterEndsAGroupAndStillActs) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  ScriptedKeyboard keyboard;
  // All in one burst, so Home is already waiting behind "abc" as that group is gathered. It has to
  // close the group and then act, or the "X" would not land on the "a".
  keyboard.add(text("abc") + ext(scan::kHome) + text("X") + kEnter);
  EXPECT_EQ(edit_with_keyboard(screen, keyboard), "Xbc");
}

TEST(LineEditor, TextWrapsOntoTheNextRowsAndFreedCellsAreBlanked) {
  MemoryDisplay display(25, 40);
  Screen screen(display);
  write(screen, "P? ");
  ScriptedKeyboard keyboard;
  // The prompt's 3 cells and 37 characters fill row 1 of 40 columns, and the six "b" start row 2.
  // Deleting the first "a" pulls one "b" up into column 40 and leaves five below, so column 6 of
  // row 2 must be cleared.
  keyboard.type(std::string(37, 'a') + "bbbbbb");
  keyboard.press(ctrl('K'));
  keyboard.press(ext(scan::kDelete));
  keyboard.press(kEnter);
  const std::string line = edit_with_keyboard(screen, keyboard);
  EXPECT_EQ(line, std::string(36, 'a') + "bbbbbb");
  EXPECT_EQ(display.row_text(1), "P? " + std::string(36, 'a') + "b");
  EXPECT_EQ(display.row_text(2), "bbbbb") << "the last cell of the old text is blanked";
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 6);
}

// A line whose last character, or whose prompt, fills column W: while waiting
// the cursor is shown in column W of that row, nothing has moved to the next
// row, and only the next character goes there (scrolling on the last text row).
TEST(LineEditor, TextEndingInColumnWKeepsTheCursorThereUntilTheNextCharacter) {
  struct Case {
    const char* name;
    int width;
    int row;  // of the prompt
    std::string prompt;
    std::size_t typed;  // characters typed before the wait
  };
  const Case cases[] = {
      {"answer to column 80", 80, 5, "File? ", 74},
      {"answer to column 40", 40, 5, "File? ", 34},
      {"answer to column 80 on the last text row", 80, 24, "File? ", 74},
      {"answer to column 40 on the last text row", 40, 24, "File? ", 34},
      {"answer over two rows to column 80", 80, 23, "File? ", 154},
      {"prompt to column 40", 40, 5, std::string(38, 'p') + "? ", 0},
      {"prompt to column 80 on the last text row", 80, 24, std::string(78, 'p') + "? ", 0},
  };
  for (const Case& c : cases) {
    MemoryDisplay display(25, c.width);
    Screen screen(display);
    screen.toggle_labels();
    // Kept as the picture of the bottom row with the labels on, to show afterwards that scrolling
    // the text area has not touched it.
    const std::string labels = display.row_text(25);
    // Marks the rows above the prompt, so that a scroll that came too early would show up as a
    // missing "row 1".
    for (int row = 1; row < c.row; ++row) {
      write(screen, "row " + std::to_string(row));
      screen.end_line();
    }
    write(screen, c.prompt);
    const std::string typed(c.typed, 'x');
    // The 1 is taken off so that a text filling its row exactly still counts as ending in that
    // row: 80 characters give 79 / 80 = 0 rows further, and 160 from row 23 give 159 / 80 = 1, row
    // 24.
    const int last_row = c.row + static_cast<int>((c.prompt.size() + c.typed - 1) / c.width);
    ScriptedKeyboard keyboard;
    keyboard.type(typed);
    // A burst of its own, so that the editor stops to wait with the row full and the "y" not yet
    // taken.
    keyboard.type("y");
    keyboard.press(kEnter);
    int waits = 0;
    std::string before_y;
    int row = 0, column = 0;
    keyboard.on_wait([&] {
      // The second wait is the one before the "y". The screen has to be copied here, since by the
      // time the editor returns the "y" and perhaps a scroll have changed it.
      if (++waits != 2) return;
      before_y = display.picture();
      row = display.cursor_row();
      column = display.cursor_column();
    });
    EXPECT_EQ(edit_with_keyboard(screen, keyboard), typed + "y") << c.name;
    EXPECT_EQ(row, last_row) << c.name;
    EXPECT_EQ(column, c.width) << c.name;
    // Cell for cell before the "y": the rows above kept, the text in place, the
    // row below still blank, the label line untouched.
    std::string wanted;
    for (int r = 1; r < c.row; ++r) wanted += "row " + std::to_string(r) + "\n";
    const std::string line = c.prompt + typed;
    // Cuts prompt and answer into rows of the screen's width. The blank rows down to 24 and the
    // label row then bring the expected picture to 25 lines.
    for (std::size_t at = 0; at < line.size(); at += static_cast<std::size_t>(c.width))
      wanted += trimmed(line.substr(at, static_cast<std::size_t>(c.width))) + "\n";
    for (int r = last_row + 1; r <= 24; ++r) wanted += "\n";
    wanted += labels + "\n";
    EXPECT_EQ(before_y, wanted) << c.name;
    // The "y" went to column 1 of the next row, scrolling on the last text row.
    const int y_row = std::min(last_row + 1, 24);
    EXPECT_EQ(display.row_text(y_row), "y") << c.name;
    // The row above the "y" must hold the last full row of the text. Prompt and typed text come to
    // a multiple of the width in each case, so the last `width` characters are exactly that row; a
    // new case has to keep to this.
    EXPECT_EQ(display.row_text(y_row - 1), trimmed(line.substr(line.size() - c.width))) << c.name;
    EXPECT_EQ(display.row_text(25), labels) << c.name;
    EXPECT_EQ(screen.cursor_row(), y_row) << c.name;
    EXPECT_EQ(screen.cursor_column(), 2) << c.name;
  }
}

TEST(LineEditor, EnterAfterColumnWLeavesColumnWPlusOneAndOneLineEndMovesOneRow) {
  for (const bool redirected : {false, true}) {
    MemoryDisplay display(25, 40);
    Screen screen(display);
    std::string line;
    if (redirected) {
      FakeStandardStreams streams(std::string(40, 'x') + "\r", false, false);
      // The last argument asks for the echo. Without it the text would not reach the screen and
      // the cursor would not move.
      line = read_redirected_line(streams, screen, true);
    } else {
      ScriptedKeyboard keyboard;
      keyboard.type(std::string(40, 'x'));
      keyboard.press(kEnter);
      line = edit_with_keyboard(screen, keyboard);
    }
    EXPECT_EQ(line, std::string(40, 'x'));
    EXPECT_EQ(screen.cursor_row(), 1) << "at the end the cursor stands right after the text";
    // The screen's cursor may stand one past the width, which means that the row is full and the
    // step to the next is still due. The display can only show it in column 40. The line end uses
    // up that step, so the cursor goes to row 2 and not to row 3.
    EXPECT_EQ(screen.cursor_column(), 41);
    EXPECT_EQ(display.cursor_column(), 40);
    screen.end_line();
    EXPECT_EQ(screen.cursor_row(), 2) << "and one line end moves down one row";
  }
}

// Keys at the end of a text that fills column W: Backspace, Left, Home and End.
TEST(LineEditor, KeysAtTheEndOfATextThatFillsColumnW) {
  struct Case {
    const char* name;
    Keys keys;
    int row, column;  // the cursor shown while waiting for Enter
  };
  const Keys full = text(std::string(37, 'x'));  // "P? " and 37 characters fill 40 columns
  const Case cases[] = {
      {"end of the text", full, 1, 40},
      {"backspace", full + ch('\b'), 1, 40},
      {"left", full + ext(scan::kLeft), 1, 40},
      {"home then end", full + ext(scan::kHome) + ext(scan::kEnd), 1, 40},
      {"home", full + ext(scan::kHome), 1, 4},
      {"one more, then left", full + ch('y') + ext(scan::kLeft), 2, 1},
  };
  for (const Case& c : cases) {
    PromptRig rig(40, c.keys);
    int row = 0, column = 0;
    // Overwritten at each wait, so what remains is the position after the last key of the case,
    // before Enter moves the cursor.
    rig.keyboard.on_wait([&] {
      row = rig.display.cursor_row();
      column = rig.display.cursor_column();
    });
    rig.keyboard.press(kEnter);
    edit_with_keyboard(rig.screen, rig.keyboard);
    EXPECT_EQ(row, c.row) << c.name;
    EXPECT_EQ(column, c.column) << c.name;
  }
}

TEST(LineEditor, ALineRunningPastTheLastTextRowScrollsTheTextAreaAndKeepsTheBottomRow) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  screen.toggle_labels();
  const std::string labels = display.row_text(25);
  // Puts "top" in row 23 and the prompt in row 24, the last text row, so that the answer's first
  // wrap has to scroll.
  screen.move_cursor(23, 1);
  write(screen, "top");
  screen.end_line();
  write(screen, "P? ");
  ScriptedKeyboard keyboard;
  keyboard.type(std::string(100, 'z'));
  keyboard.press(kEnter);
  edit_with_keyboard(screen, keyboard);
  EXPECT_EQ(display.row_text(22), "top");
  EXPECT_EQ(display.row_text(23), "P? " + std::string(77, 'z'));
  // 3 + 100 = 103 cells: 80 in the row that scrolled up to 23, and 23 here, which leaves the
  // cursor in column 24.
  EXPECT_EQ(display.row_text(24), std::string(23, 'z'));
  EXPECT_EQ(display.row_text(25), labels);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 24);
}

// On a screen of two rows the text area is one row: an answer longer than it scrolls its start
// away above the top, and the moves across it redraw only the cells on the screen.
TEST(LineEditor, AnAnswerWhoseStartScrolledAwayIsDrawnOnTheScreenOnly) {
  MemoryDisplay display(2, 7);
  Screen screen(display);
  write(screen, "Prompt ");
  ScriptedKeyboard keyboard;
  keyboard.type("wrap around the edge");
  for (const PcKey key : {ext(scan::kHome), ext(scan::kCtrlRight), ext(scan::kCtrlLeft)})
    keyboard.press(key);
  keyboard.add({ch('\x7f'), ch('\xff')});
  keyboard.press(kEnter);
  edit_with_keyboard(screen, keyboard);
  EXPECT_EQ(display.cells_off_screen(), 0);
  EXPECT_EQ(display.row_text(2), "") << "the bottom row stays blank";
}

TEST(LineEditor, CtrlTSwitchesTheLabelLineAndKeepsTheMode) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  ScriptedKeyboard keyboard;
  std::vector<std::string> bottom;
  keyboard.on_wait([&] { bottom.push_back(display.row_text(25)); });
  for (const PcKey key : Keys{ext(scan::kInsert), ctrl('T'), ch('a'), ctrl('T'), kEnter})
    keyboard.press(key);
  edit_with_keyboard(screen, keyboard);
  // One entry for each of the five keys, taken before the key is read, so bottom[2] is the row
  // after the first Ctrl-T and bottom[4] the row after the second. The assertion ends the test if
  // the count is off, before the indexes below are used.
  ASSERT_EQ(bottom.size(), 5u);
  EXPECT_EQ(bottom[1], "");
  EXPECT_EQ(bottom[2].substr(0, 9), "1       2");
  EXPECT_EQ(bottom[4], "");
  EXPECT_TRUE(screen.labels_on() == false);
}

TEST(LineEditor, BreakAndTheEndOfTheKeysLeaveTheCursorAfterTheText) {
  struct Case {
    const char* name;
    Keys keys;
    // What the editor is expected to raise: the marker for a break, or 62 when the keys run out
    // before Enter.
    std::uint16_t stop;
  };
  const Case cases[] = {
      {"ctrl-c", text("ABC") + ext(scan::kHome) + ctrl('C'), kBreakMarker},
      {"ctrl-break", text("ABC") + ext(scan::kLeft) + ext(scan::kCtrlBreak), kBreakMarker},
      {"no more keys", text("ABC") + ext(scan::kHome), 62},
  };
  for (const Case& c : cases) {
    PromptRig rig(80, c.keys);
    EXPECT_EQ(raised([&] { edit_with_keyboard(rig.screen, rig.keyboard); }), c.stop) << c.name;
    // Prompt and text take 6 columns, so 7 is right after them. Each case first moves the cursor
    // back into the text, which shows that the editor puts it at the end and hides it even when it
    // leaves by raising a stop.
    EXPECT_EQ(rig.screen.cursor_column(), 7) << c.name;
    EXPECT_EQ(rig.display.shape(), CursorShape::hidden) << c.name;
  }
}

// An answer emptied after its first row scrolled off the top: the cursor goes
// to where the line began, or to the top row when that row is gone, so what the
// program writes next is seen.
TEST(LineEditor, AnAnswerEmptiedAfterItsStartScrolledAwayLeavesTheCursorOnTheTopRow) {
  struct Case {
    const char* name;
    std::size_t typed;  // after "P? " on row 1 of a screen 10 columns wide
    int rows_scrolled;
  };
  const Case cases[] = {
      {"start still on the screen", 237, 0},
      {"start one row above the top", 238, 1},
      {"start two rows above the top", 248, 2},
  };
  for (const Case& c : cases) {
    PromptRig rig(10, text(std::string(c.typed, 'x')) + ch('\x1b') + kEnter);
    EXPECT_EQ(edit_with_keyboard(rig.screen, rig.keyboard), "") << c.name;
    EXPECT_EQ(rig.screen.cursor_row(), 1) << c.name;
    EXPECT_EQ(rig.screen.cursor_column(), kAnswerStart) << c.name;
    EXPECT_EQ(rig.display.row_text(1), c.rows_scrolled == 0 ? "P?" : "") << c.name;
  }
}

TEST(RedirectedLine, EveryByteButCrGoesIntoTheLine) {
  // The length is given because the bytes contain a zero, at which a plain literal would end. The
  // 12 bytes run up to the "n" after the CR, which must not get into the line.
  FakeStandardStreams streams(std::string("a\tb\nc\x03\x1b\x08\0d\rnext", 12));
  MemoryDisplay display(25, 80);
  Screen screen(display);
  EXPECT_EQ(read_redirected_line(streams, screen, true), std::string("a\tb\nc\x03\x1b\x08\0d", 10));
  EXPECT_EQ(display.row_text(1).substr(0, 3), "a\tb") << "echoed as the bytes' glyphs";
  // Ten bytes, ten cells: tab, line feed, backspace and zero each take one cell and do not act as
  // controls when echoed.
  EXPECT_EQ(screen.cursor_column(), 11);
}

// Input that comes a byte at a time, nothing more waiting: what the screen shows at each read.
class UnbufferedStreams : public FakeStandardStreams {
 public:
  UnbufferedStreams(std::string input, std::function<void()> on_read)
      : FakeStandardStreams(std::move(input)), on_read_(std::move(on_read)) {}
  bool input_buffered() const override { return false; }
  int read_input_byte() override {
    on_read_();
    return FakeStandardStreams::read_input_byte();
  }

 private:
  std::function<void()> on_read_;
};

TEST(RedirectedLine, EachByteIsShownBeforeTheNextIsWaitedFor) {
  MemoryDisplay display(25, 80);
  Screen screen(display);
  std::vector<std::string> shown;
  UnbufferedStreams streams("ab\r", [&] {
    shown.push_back(display.row_text(1) + "|" + std::to_string(display.cursor_column()));
  });
  EXPECT_EQ(read_redirected_line(streams, screen, true), "ab");
  EXPECT_EQ(shown, (std::vector<std::string>{"|1", "a|2", "ab|3"}));
}

TEST(RedirectedLine, BytesPastThe255thAreDroppedWithABeep) {
  FakeStandardStreams streams(std::string(300, 'q') + "\r");
  MemoryDisplay display(25, 80);
  Screen screen(display);
  EXPECT_EQ(read_redirected_line(streams, screen, false), std::string(255, 'q'));
  // One beep for each byte dropped, 300 - 255 = 45. The keyboard's refused group of 16 beeps only
  // once.
  EXPECT_EQ(display.bells(), 45);
  EXPECT_EQ(display.row_text(1), "") << "not echoed";
}

TEST(RedirectedLine, TheEndOfInputBeforeCrIs62) {
  FakeStandardStreams streams("abc");
  MemoryDisplay display(25, 80);
  Screen screen(display);
  // The unfinished "abc" is not returned as a line. It has been echoed by then, though, and the
  // cursor is left after it, as when the keyboard's keys run out.
  EXPECT_EQ(raised([&] { read_redirected_line(streams, screen, true); }), 62);
  EXPECT_EQ(display.row_text(1), "abc");
  EXPECT_EQ(screen.cursor_column(), 4);
}

}  // namespace
}  // namespace slotput::services
