/*
 * Runs two parsers of terminal replies, cursor_style_reply and mode_report, over tables of reply
 * bodies. A body that does not fit the expected form must give an empty optional rather than a
 * partly read value.
 */
#include "terminal/replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace slotput::terminal {

namespace {

TEST(Replies, CursorStyle) {
  struct Case {
    std::string_view body;
    std::optional<int> style;
  };
  // The leading digit does not decide: 0, 1 and 9 each give a style. Three digits pass and four do
  // not.
  const Case cases[] = {
      {"1$r2 q", 2},       {"0$r6 q", 6}, {"1$r0 q", 0},  {"1$r123 q", 123},
      {"1$r1234 q", {}},   {"1$r q", {}}, {"1$r2q", {}},  {"1$r2 p", {}},
      {"1$r0;37;40m", {}}, {"0$r", {}},   {"x$r2 q", {}}, {"1#r2 q", {}},
      {"1$r2a q", {}},     {"", {}},      {"9$r2 q", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(cursor_style_reply(c.body), c.style) << c.body;
}

TEST(Replies, ModeReport) {
  struct Case {
    std::string_view body;
    char final_byte;
    std::optional<ModeReport> report;
  };
  // The mode may have five digits but the state just one, so ?12345;4$ is read and ?1036;12$ is
  // not.
  const Case cases[] = {
      {"?1036;1$", 'y', ModeReport{1036, 1}},
      {"?1036;2$", 'y', ModeReport{1036, 2}},
      {"?25;0$", 'y', ModeReport{25, 0}},
      {"?12345;4$", 'y', ModeReport{12345, 4}},
      {"?123456;1$", 'y', std::nullopt},
      {"?1036;12$", 'y', std::nullopt},
      {"?1036;1$", 'p', std::nullopt},
      {"?1036;1", 'y', std::nullopt},
      {"1036;1$", 'y', std::nullopt},
      {"?1036$", 'y', std::nullopt},
      {"?;1$", 'y', std::nullopt},
      {"?1036;$", 'y', std::nullopt},
      {"?10a6;1$", 'y', std::nullopt},
      {"?1036;1;1$", 'y', std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mode_report(c.body, static_cast<std::uint8_t>(c.final_byte)), c.report) << c.body;
}

}  // namespace
}  // namespace slotput::terminal
