// The answer line tells the editor where its text first changed, so that only that part of the
// screen is drawn again: a wrong report would leave stale characters on the screen.
#include "services/answer_line.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

namespace slotput::services {
namespace {

// One row of the table. A new line is built and prepared for each row, so the values of a row
// never depend on the rows before it.
struct FirstChangeCase {
  const char* name;
  std::function<void(AnswerLine&)> edit;  // on "abcdef" with the cursor at 3, overtype mode
  std::string text;                       // afterwards
  std::size_t first_change;
};

class AnswerLineFirstChange : public testing::TestWithParam<FirstChangeCase> {};

TEST_P(AnswerLineFirstChange, IsWhereTheTextFirstDiffers) {
  const FirstChangeCase& c = GetParam();
  AnswerLine line;
  ASSERT_TRUE(line.place("abcdef"));
  // Placing six characters leaves the cursor at 6; three steps left put it on the 'd', at index 3.
  for (int i = 0; i < 3; ++i) line.move_left();
  // Placing "abcdef" was itself a change at 0. It is taken here, because the report keeps the
  // smallest index until it is taken and a 0 left over would hide where the edit under test began.
  EXPECT_EQ(line.take_first_change(), 0u);
  EXPECT_EQ(line.take_first_change(), AnswerLine::kUnchanged);

  c.edit(line);
  EXPECT_EQ(line.text(), c.text);
  EXPECT_EQ(line.take_first_change(), c.first_change);
  EXPECT_EQ(line.take_first_change(), AnswerLine::kUnchanged) << "taken once";
}

INSTANTIATE_TEST_SUITE_P(
    Edits, AnswerLineFirstChange,
    testing::Values(
        FirstChangeCase{"Overtype", [](AnswerLine& l) { l.place("XY"); }, "abcXYf", 3},
        FirstChangeCase{"Insert",
                        [](AnswerLine& l) {
                          // One toggle leaves overtype for insert mode: the X goes in before the
                          // 'd' and pushes "def" to the right. In overtype mode the text would be
                          // "abcXef".
                          l.toggle_mode();
                          l.place("X");
                        },
                        "abcXdef", 3},
        FirstChangeCase{"PastTheEnd",
                        [](AnswerLine& l) {
                          // At the end the cursor is at 6, one past the last character, so there
                          // is nothing to overtype: the 'g' is appended and the change starts at
                          // the old length, 6.
                          l.move_end();
                          l.place("g");
                        },
                        "abcdefg", 6},
        FirstChangeCase{"RefusedGroup", [](AnswerLine& l) { l.place(std::string(253, 'x')); },
                        "abcdef", AnswerLine::kUnchanged},
        FirstChangeCase{"Backspace", [](AnswerLine& l) { l.delete_back(); }, "abdef", 2},
        FirstChangeCase{"BackspaceAtTheStart",
                        [](AnswerLine& l) {
                          // At 0 no character stands before the cursor, yet the backspace still
                          // removes one: the 'a' under the cursor.
                          l.move_home();
                          l.delete_back();
                        },
                        "bcdef", 0},
        FirstChangeCase{"BackspaceAfterTheFirst",
                        [](AnswerLine& l) {
                          // With the cursor at 1 the 'a' before it goes, which gives the same text
                          // and report as the case above by the ordinary way.
                          l.move_home();
                          l.move_right();
                          l.delete_back();
                        },
                        "bcdef", 0},
        FirstChangeCase{"Delete", [](AnswerLine& l) { l.delete_at(); }, "abcef", 3},
        FirstChangeCase{"DeleteAtTheEnd",
                        [](AnswerLine& l) {
                          // No character stands at the end, so the text stays and no change may be
                          // reported.
                          l.move_end();
                          l.delete_at();
                        },
                        "abcdef", AnswerLine::kUnchanged},
        FirstChangeCase{"CutToEnd", [](AnswerLine& l) { l.cut_to_end(); }, "abc", 3},
        FirstChangeCase{"Clear", [](AnswerLine& l) { l.clear(); }, "", 0},
        FirstChangeCase{"MovesOnly",
                        [](AnswerLine& l) {
                          // Moves and a change of mode leave the text alone, so they must not
                          // report a place to draw again.
                          l.move_home();
                          l.word_right();
                          l.move_end();
                          l.toggle_mode();
                        },
                        "abcdef", AnswerLine::kUnchanged},
        FirstChangeCase{"TwoEditsGiveTheFirst",
                        [](AnswerLine& l) {
                          // The delete changes index 3 and gives "abcef"; the Z then overtypes
                          // index 0. The report is 0, the leftmost place and not the earliest
                          // edit, since drawing from there covers both.
                          l.delete_at();
                          l.move_home();
                          l.place("Z");
                        },
                        "Zbcef", 0}),
    [](const testing::TestParamInfo<FirstChangeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace slotput::services
