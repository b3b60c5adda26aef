#include "terminal/conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/asking_terminal.h"

namespace slotput::terminal {
namespace {

TEST(MatchForm, WholeStartOrNone) {
  struct Case {
    std::string_view form, bytes;
    Match match;
  };
  const Case cases[] = {
      {"\x1bP#$r*\x1b\\", "\x1bP1$r2 q\x1b\\", Match::whole},
      {"\x1bP#$r*\x1b\\", "\x1bP0$r\x1b\\", Match::whole},
      {"\x1bP#$r*\x1b\\", "", Match::start},
      {"\x1bP#$r*\x1b\\", "\x1b", Match::start},
      {"\x1bP#$r*\x1b\\", "\x1bP", Match::start},
      {"\x1bP#$r*\x1b\\", "\x1bP12", Match::start},
      {"\x1bP#$r*\x1b\\", "\x1bP1$r2 q", Match::start},
      {"\x1bP#$r*\x1b\\", "\x1bP1$r2 q\x1b", Match::start},
      {"\x1bP#$r*\x1b\\", "\x1bPx", Match::none},
      {"\x1bP#$r*\x1b\\", "\x1bP$r", Match::none},
      {"\x1bP#$r*\x1b\\", "\x1bP1$r2 q\x1bx", Match::none},
      {"\x1bP#$r*\x1b\\", "\x1bP1$r2 q\x1b\\x", Match::none},
      {"\x1b[?1036;#$y", "\x1b[?1036;2$y", Match::whole},
      {"\x1b[?1036;#$y", "\x1b[?103", Match::start},
      {"\x1b[?1036;#$y", "\x1b[?1036;", Match::start},
      {"\x1b[?1036;#$y", "\x1b[?1037", Match::none},
      {"\x1b[?1036;#$y", "\x1b[?1036;$y", Match::none},
      {"\x1b[?1036;#$y", "\x1b[A", Match::none},
      {"\x1b[?%c", "\x1b[?64;1;2c", Match::whole},
      {"\x1b[?%c", "\x1b[?c", Match::whole},
      {"\x1b[?%c", "\x1b[?64;1", Match::start},
      {"\x1b[?%c", "\x1b[?64;1$", Match::none},
      {"\x1b[?%c", "\x1bO", Match::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_form(c.form, c.bytes), c.match) << testing::PrintToString(std::string(c.bytes));
  }
}

struct Clock {
  long long now = 1000;
};

using test_support::asking_terminal;

// Each terminal is asked what it answers, the fence last; a terminal asked
// nothing gets no fence either, and neither does one whose replies would not
// come back among the keys.
TEST(Conversation, AsksWhatTheTerminalAnswersThenTheFence) {
  struct Case {
    const char* name;
    TerminalDescription description;
    bool replies_come_back;
    std::string_view questions;
  };
  TerminalDescription linux_style = asking_terminal(true, false);
  linux_style.cursor_style = CursorStyleForm::linux_console;
  const Case cases[] = {
      {"both", asking_terminal(true, true), true, "\x1bP$q q\x1b\\\x1b[?1036$p\x1b[c"},
      {"the cursor style", asking_terminal(true, false), true, "\x1bP$q q\x1b\\\x1b[c"},
      {"mode 1036", asking_terminal(false, true), true, "\x1b[?1036$p\x1b[c"},
      {"nothing", asking_terminal(false, false), true, ""},
      {"replies that would be lost", asking_terminal(true, true), false, ""},
      {"a style that is not DECSCUSR", linux_style, true, ""},
  };
  for (const Case& c : cases) {
    Clock clock;
    Conversation conversation(c.description, c.replies_come_back, [&] { return clock.now; });
    EXPECT_EQ(conversation.questions(), c.questions) << c.name;
    conversation.asked();
    EXPECT_EQ(conversation.awaiting(), !c.questions.empty()) << c.name;
  }
}

// The replies are awaited from the questions on, until the fence's reply or the
// bound; a reply is read when it comes, in whatever order, and only the bytes
// that may still become an awaited reply are held.
TEST(Conversation, AwaitsTheRepliesUntilTheFenceOrTheBound) {
  Clock clock;
  Conversation conversation(asking_terminal(true, true), true, [&] { return clock.now; });
  int changes = 0;
  conversation.on_change([&] { ++changes; });
  EXPECT_FALSE(conversation.awaiting()) << "not before the questions went out";
  EXPECT_FALSE(conversation.may_be_reply("\x1b"));
  conversation.asked();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(conversation.deadline(), 1000 + Conversation::kReplyBoundMs);
  EXPECT_TRUE(conversation.may_be_reply("\x1bP1$r"));
  EXPECT_TRUE(conversation.may_be_reply("\x1b[?10"));

  EXPECT_TRUE(conversation.take("\x1b[?1036;2$y"));
  EXPECT_EQ(conversation.reports(), (Reports{std::nullopt, 2}));
  EXPECT_FALSE(conversation.may_be_reply("\x1b[?1036;2$")) << "that reply is in";
  EXPECT_TRUE(conversation.may_be_reply("\x1b[?1036;2")) << "still the fence's form";
  EXPECT_TRUE(conversation.take("\x1bP1$r4 q\x1b\\"));
  EXPECT_EQ(conversation.reports(), (Reports{4, 2}));
  EXPECT_FALSE(conversation.may_be_reply("\x1bP")) << "that reply is in";
  EXPECT_FALSE(conversation.take("\x1b[?7;2$y")) << "a mode not asked";
  EXPECT_FALSE(conversation.take("\x1b[A"));
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(conversation.awaiting());
  EXPECT_TRUE(conversation.take("\x1b[?62;22c"));
  EXPECT_FALSE(conversation.awaiting());
  EXPECT_FALSE(conversation.may_be_reply("\x1b["));
  EXPECT_EQ(changes, 4);

  // The fence's reply first: the questions still unanswered were not understood.
  Conversation silent(asking_terminal(true, true), true, [&] { return clock.now; });
  silent.asked();
  EXPECT_TRUE(silent.take("\x1b[?1;2c"));
  EXPECT_FALSE(silent.awaiting());
  EXPECT_FALSE(silent.may_be_reply("\x1bP"));
  EXPECT_EQ(silent.reports(), Reports{});

  // No reply at all: held up to the bound, and no longer.
  Conversation mute(asking_terminal(true, false), true, [&] { return clock.now; });
  mute.asked();
  clock.now += Conversation::kReplyBoundMs - 1;
  EXPECT_TRUE(mute.awaiting());
  EXPECT_TRUE(mute.may_be_reply("\x1bP"));
  clock.now += 1;
  EXPECT_FALSE(mute.awaiting());
  EXPECT_FALSE(mute.may_be_reply("\x1bP"));
}

// What a reply reports: the style that the way out puts back; "0 $ r", a
// terminal that has no such setting, reports none; mode 1036's state.
TEST(Conversation, ReadsWhatEachReplyReports) {
  struct Case {
    std::string_view reply;
    Reports reports;
  };
  const Case cases[] = {
      {"\x1bP1$r2 q\x1b\\", {2, std::nullopt}},
      {"\x1bP0$r6 q\x1b\\", {6, std::nullopt}},
      {"\x1bP0$r\x1b\\", {}},
      {"\x1bP1$r0;37;40m\x1b\\", {}},
      {"\x1b[?1036;1$y", {std::nullopt, 1}},
      {"\x1b[?1036;0$y", {std::nullopt, 0}},
  };
  for (const Case& c : cases) {
    Conversation conversation(asking_terminal(true, true), true, [] { return 0LL; });
    conversation.asked();
    EXPECT_TRUE(conversation.take(c.reply)) << testing::PrintToString(std::string(c.reply));
    EXPECT_EQ(conversation.reports(), c.reports) << testing::PrintToString(std::string(c.reply));
  }
}

}  // namespace
}  // namespace slotput::terminal
