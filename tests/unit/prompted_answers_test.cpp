#include "services/prompted_answers.h"

#include <gtest/gtest.h>

#include "platform/stop.h"
#include "support/console_rig.h"

namespace slotput::services {
namespace {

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
  try {
    ask_number("SLOT", rig.console);
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.code, 62);
  }
  EXPECT_EQ(rig.streams.output(), "SLOT? ");
}

TEST(PromptedAnswers, RedirectedInputKeepsTheFirst255BytesOfALine) {
  ConsoleRig rig(std::string(300, 'a') + "\r");
  EXPECT_EQ(ask_text("NAME", rig.console), std::string(255, 'a'));
  EXPECT_EQ(rig.streams.output(), "NAME? " + std::string(255, 'a') + "\r\n");
}

}  // namespace
}  // namespace slotput::services
