#include "services/prompted_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stop.h"
#include "support/console_rig.h"
#include "support/raised.h"

namespace slotput::services {
namespace {

using test_support::raised;

using test_support::ConsoleRig;

// Both standard handles redirected: what is written goes to standard output.
struct Asked {
  std::string output;
  float number = 0;
  std::string text;
};

Asked ask_number_with(const std::string& input) {
  ConsoleRig rig(input);
  Asked asked;
  asked.number = ask_number("SLOT", rig.console);
  asked.output = rig.streams.output();
  return asked;
}

TEST(PromptedAnswers, ValidNumberWritesPromptAnswerAndOneLineEnd) {
  const Asked asked = ask_number_with("12\r");
  EXPECT_EQ(asked.number, 12);
  EXPECT_EQ(asked.output, "SLOT? 12\r\n");
}

TEST(PromptedAnswers, InvalidLinesAreComplainedAboutAndAskedAgain) {
  struct Case {
    const char* input;
    const char* output;
    float number;
  };
  const Case cases[] = {
      {"12ABC\r\n7\r", "SLOT? 12ABC\r\n\r\nRedo from start\r\nSLOT? \n7\r\n", 7},
      {"1E39\r5\r", "SLOT? 1E39\r\n\r\nOverflow\r\nRedo from start\r\nSLOT? 5\r\n", 5},
      {"1.5%\r5\r", "SLOT? 1.5%\r\n\r\nType mismatch\r\nRedo from start\r\nSLOT? 5\r\n", 5},
      {"1,2\r\r", "SLOT? 1,2\r\n\r\nRedo from start\r\nSLOT? \r\n", 0},
  };
  for (const Case& c : cases) {
    const Asked asked = ask_number_with(c.input);
    EXPECT_EQ(asked.output, c.output) << c.input;
    EXPECT_EQ(asked.number, c.number) << c.input;
  }
}

TEST(PromptedAnswers, TextAnswerKeepsCaseAndIsAskedAgainAfterAComma) {
  ConsoleRig rig("a,b\r\"a,b\"\r");
  EXPECT_EQ(ask_text("NAME", rig.console), "a,b");
  EXPECT_EQ(rig.streams.output(), "NAME? a,b\r\n\r\nRedo from start\r\nNAME? \"a,b\"\r\n");
}

TEST(PromptedAnswers, EndOfInputBeforeEnterRaisesInputPastEnd) {
  ConsoleRig rig("12");
  EXPECT_EQ(raised([&] { ask_number("SLOT", rig.console); }), 62);
  EXPECT_EQ(rig.streams.output(), "SLOT? ");
}

TEST(PromptedAnswers, RedirectedInputKeepsTheFirst255BytesOfALine) {
  ConsoleRig rig(std::string(300, 'a') + "\r");
  EXPECT_EQ(ask_text("NAME", rig.console), std::string(255, 'a'));
  EXPECT_EQ(rig.streams.output(), "NAME? " + std::string(255, 'a') + "\r\n");
}

// On the console: what the screen shows after an invalid answer.
TEST(PromptedAnswers, TheScreenAfterAnInvalidAnswer) {
  struct Case {
    const char* typed;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"12ABC", {"SLOT? 12ABC", "", "Redo from start", "SLOT? 7"}},
      {"1E39", {"SLOT? 1E39", "", "Overflow", "Redo from start", "SLOT? 7"}},
  };
  for (const Case& c : cases) {
    ConsoleRig rig("", true, true);
    rig.keyboard.type_slowly(std::string(c.typed) + "\r7\r");
    EXPECT_EQ(ask_number("SLOT", rig.console), 7);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(rig.display.row_text(static_cast<int>(i + 1)), c.rows[i]) << c.typed << i;
    EXPECT_EQ(rig.console.current_column(), 1);
    EXPECT_EQ(rig.display.cursor_row(), static_cast<int>(c.rows.size() + 1));
    EXPECT_EQ(rig.streams.output(), "") << "nothing goes to standard output";
  }
}

// Standard output redirected, standard input the console: the prompts and the
// answer go to standard output, the typing is echoed on the screen.
TEST(PromptedAnswers, OutputRedirectedEchoesOnTheScreenAndWritesTheAnswerOnce) {
  ConsoleRig rig("", true, false);
  rig.keyboard.type_slowly("ab\bc\r");
  rig.keyboard.type_slowly("5\r");
  EXPECT_EQ(ask_text("NAME", rig.console), "ac");
  EXPECT_EQ(ask_number("SLOT", rig.console), 5);
  EXPECT_EQ(rig.streams.output(), "NAME? ac\r\nSLOT? 5\r\n");
  EXPECT_EQ(rig.display.row_text(1), "ac");
  EXPECT_EQ(rig.display.row_text(2), "5");
}

// Standard output redirected, keys from the console: everything written so far
// is handed to the host before each wait for a key, so that a signal at the
// prompt loses none of it.
TEST(PromptedAnswers, OutputRedirectedIsWrittenOutBeforeEachWaitForAKey) {
  ConsoleRig rig("", true, false);
  rig.keyboard.type_slowly("a,b\r5\r");
  std::vector<std::string> unwritten;
  rig.keyboard.on_wait([&] {
    if (rig.streams.flushed() != rig.streams.output()) unwritten.push_back(rig.streams.output());
  });
  EXPECT_EQ(ask_number("SLOT", rig.console), 5);
  EXPECT_EQ(rig.streams.output(), "SLOT? a,b\r\n\r\nRedo from start\r\nSLOT? 5\r\n");
  EXPECT_TRUE(unwritten.empty()) << "held at a wait: " << unwritten.front();
}

// Standard input redirected, standard output the console: the bytes are echoed
// where the answer goes, and the rows are those of a typed answer.
TEST(PromptedAnswers, InputRedirectedIsEchoedOnTheConsole) {
  ConsoleRig rig("12ABC\r9\r", false, true);
  EXPECT_EQ(ask_number("SLOT", rig.console), 9);
  EXPECT_EQ(rig.display.row_text(1), "SLOT? 12ABC");
  EXPECT_EQ(rig.display.row_text(3), "Redo from start");
  EXPECT_EQ(rig.display.row_text(4), "SLOT? 9");
  EXPECT_EQ(rig.streams.output(), "");
}

}  // namespace
}  // namespace slotput::services
