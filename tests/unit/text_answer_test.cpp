#include "services/text_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace slotput::services {
namespace {

struct TextCase {
  std::string_view line;
  std::optional<std::string> answer;  // nullopt: the line breaks the rules
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << '"' << c.line << '"';
}

class TextAnswerTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextAnswerTest, ReadsTheLine) {
  EXPECT_EQ(read_text_answer(GetParam().line), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(EmptyAnswers, TextAnswerTest,
                         ::testing::Values(TextCase{"", ""}, TextCase{"     ", ""},
                                           TextCase{"\"\"", ""}, TextCase{"  \"\"  ", ""},
                                           TextCase{"\t\n ", ""}, TextCase{"\"", ""}));

INSTANTIATE_TEST_SUITE_P(
    PlainAnswers, TextAnswerTest,
    ::testing::Values(TextCase{"dog", "dog"}, TextCase{"DoG", "DoG"}, TextCase{"   dog   ", "dog"},
                      TextCase{"big dog", "big dog"}, TextCase{"  big   dog  ", "big   dog"},
                      // Blanks that only redirected input brings: passed over at the start.
                      TextCase{"\ndog", "dog"}, TextCase{"\t\tdog", "dog"},
                      TextCase{"\n\t dog", "dog"},
                      // Only spaces are trimmed at the end; a tab there is part of the text.
                      TextCase{"dog\t", "dog\t"}, TextCase{"dog \t ", "dog \t"},
                      // A quote that does not open the answer is an ordinary character.
                      TextCase{"do\"g", "do\"g"}, TextCase{"dog\"", "dog\""},
                      TextCase{"\xE9t\xE9", "\xE9t\xE9"}));

INSTANTIATE_TEST_SUITE_P(
    QuotedAnswers, TextAnswerTest,
    ::testing::Values(TextCase{"\"dog\"", "dog"}, TextCase{"\"  big, dog  \"", "  big, dog  "},
                      TextCase{"  \"a,b\"  ", "a,b"}, TextCase{"\n\"a,b\"", "a,b"},
                      TextCase{"\"dog\" \t\n", "dog"},
                      // Without a closing quote the answer runs to the end of the line.
                      TextCase{"\"dog", "dog"}, TextCase{"\" a, b  ", " a, b  "}));

INSTANTIATE_TEST_SUITE_P(
    InvalidLines, TextAnswerTest,
    ::testing::Values(TextCase{"a,b", std::nullopt}, TextCase{"dog,", std::nullopt},
                      TextCase{",", std::nullopt}, TextCase{"  ,dog", std::nullopt},
                      TextCase{"\"dog\"x", std::nullopt}, TextCase{"\"dog\" x", std::nullopt},
                      TextCase{"\"dog\",", std::nullopt}, TextCase{"\"a\"\"b\"", std::nullopt}));

// A line of blanks ends where it ends: a quote past its end in memory does not
// open a quoted text.
TEST(TextAnswerTest, NothingPastTheLinesEndIsRead) {
  EXPECT_EQ(read_text_answer(std::string_view("  \"dog\"", 2)), std::optional<std::string>(""));
  EXPECT_EQ(read_text_answer(std::string_view("\"", 0)), std::optional<std::string>(""));
}

}  // namespace
}  // namespace slotput::services
