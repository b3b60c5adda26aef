#include "host/terminal_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/monotonic_clock.h"
#include "host/signal_handling.h"
#include "platform/stop.h"
#include "support/asking_terminal.h"
#include "support/child_process.h"
#include "support/raised.h"
#include "terminal/conversation.h"

namespace slotput::platform {

static void PrintTo(const PcKey& key, std::ostream* out) {
  char text[16];
  std::snprintf(text, sizeof text, "{%02X,%02X}", key.character, key.scan);
  *out << text;
}

namespace {

using terminal::Conversation;
using terminal::TerminalDescription;
using test_support::raised;

// A terminal that is asked its cursor style and mode 1036.
using test_support::asking_terminal;

constexpr std::string_view kStyleReply = "\033P1$r2 q\033\\";
constexpr std::string_view kModeReply = "\033[?1036;2$y";
constexpr std::string_view kFenceReply = "\033[?64;1;2c";

constexpr PcKey kEsc{0x1B, 0x01};
constexpr PcKey kUp{0, scan::kUp};

void write_bytes(int fd, std::string_view bytes) {
  ASSERT_TRUE(test_support::write_all(fd, bytes));
}

// Whether `fd` has bytes to read (or is at its end) within `timeout_ms`.
bool readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) > 0;
}

// The test types on the master side; `keyboard` reads the slave side, with DEL
// as the terminal's erase byte.
class TerminalKeyboardOnPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty_.opened()) << "no pseudo-terminal in raw mode"; }

  // Types `bytes` and waits until the terminal has delivered them.
  void type(std::string_view bytes) {
    write_bytes(pty_.master(), bytes);
    ASSERT_TRUE(readable(pty_.slave(), 5000));
  }

  // A letter typed now is the next key read: nothing typed before is left over.
  void expect_next_key_is_typed(char letter) {
    type(std::string_view(&letter, 1));
    EXPECT_EQ(keyboard.read_key(), (PcKey{static_cast<std::uint8_t>(letter), 0}));
  }

  // Writes `bytes` after `ms` milliseconds, from another thread, in turn.
  std::thread type_later(std::vector<std::pair<int, std::string>> steps) {
    return std::thread([this, steps = std::move(steps)] {
      for (const auto& [ms, bytes] : steps) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        write_bytes(pty_.master(), bytes);
      }
    });
  }

  // The slave side in raw mode, as the program sets it up.
  test_support::Pty pty_{test_support::raw(test_support::fresh_pty_settings())};
  // The clock of the conversation runs `skipped` ahead of the monotonic clock.
  long long skipped = 0;
  // Not asked until a test says so: then its replies are awaited.
  Conversation talk{asking_terminal(), true, [this] { return host::monotonic_ms() + skipped; }};
  host::TerminalKeyboard keyboard{pty_.slave(), 0x7F, terminal::KeyFamily::xterm, &talk};

  // A keyboard of its own on the same terminal, whose conversation reads a clock that stands
  // still at `now` until a test moves it.
  struct StoppedClock {
    explicit StoppedClock(int fd) : keys(fd, 0x7F, terminal::KeyFamily::xterm, &talk) {}
    long long now = 0;
    Conversation talk{asking_terminal(), true, [this] { return now; }};
    host::TerminalKeyboard keys;
  };
};

TEST_F(TerminalKeyboardOnPty, ReadsKeysInTheOrderTyped) {
  type("ab\r\x7f\xc3\xa9\033[1;5D");
  EXPECT_EQ(keyboard.read_key(), (PcKey{'a', 0}));
  EXPECT_EQ(keyboard.read_key(), (PcKey{'b', 0}));
  EXPECT_EQ(keyboard.read_key(), (PcKey{0x0D, 0x1C}));
  EXPECT_EQ(keyboard.read_key(), (PcKey{0x08, 0x0E}));
  EXPECT_EQ(keyboard.read_key(), (PcKey{0x82, 0}));
  EXPECT_EQ(keyboard.read_key(), (PcKey{0, scan::kCtrlLeft}));
}

TEST_F(TerminalKeyboardOnPty, KeysAreReadInTheFormsOfTheTerminalsFamily) {
  host::TerminalKeyboard st(pty_.slave(), 0x7F, terminal::KeyFamily::st);
  type("\033[P\033Ot");
  EXPECT_EQ(st.read_key(), (PcKey{0, scan::kDelete}));
  EXPECT_EQ(st.read_key(), (PcKey{0, scan::kLeft}));
  host::TerminalKeyboard xterm(pty_.slave(), 0x7F);
  type("\033Ot");
  EXPECT_EQ(xterm.read_key(), (PcKey{'4', 0}));
}

TEST_F(TerminalKeyboardOnPty, TheTerminalsEraseByteIsBackspace) {
  host::TerminalKeyboard backspace_erases(pty_.slave(), 0x08);
  type("\b\x7f");
  EXPECT_EQ(backspace_erases.read_key(), (PcKey{0x08, 0x0E}));
  EXPECT_EQ(backspace_erases.read_key(), (PcKey{0x08, 0x0E}));
}

TEST_F(TerminalKeyboardOnPty, KeyWaitingOnlyWhenBytesHaveArrived) {
  EXPECT_FALSE(keyboard.key_waiting());
  type("xy");
  EXPECT_TRUE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.read_key(), (PcKey{'x', 0}));
  EXPECT_TRUE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.read_key(), (PcKey{'y', 0}));
  EXPECT_FALSE(keyboard.key_waiting());
}

TEST_F(TerminalKeyboardOnPty, IncompleteSequenceIsNotAWaitingKey) {
  type("\033");
  EXPECT_FALSE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.read_key(), kEsc);  // no more bytes: the time out makes it Esc

  type("\033[");
  EXPECT_FALSE(keyboard.key_waiting());
  type("A");
  EXPECT_TRUE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.read_key(), kUp);
}

// The keys are read with a blocking read; a terminal that another program left
// non-blocking is waited on with a poll instead, and keys typed later still come.
TEST_F(TerminalKeyboardOnPty, KeysComeAlsoOnANonBlockingTerminal) {
  for (const bool non_blocking : {false, true}) {
    SCOPED_TRACE(non_blocking ? "non-blocking" : "blocking");
    const int flags = ::fcntl(pty_.slave(), F_GETFL);
    ASSERT_EQ(
        ::fcntl(pty_.slave(), F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK), 0);
    host::TerminalKeyboard fresh(pty_.slave(), 0x7F);
    std::thread typist([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      write_bytes(pty_.master(), "q");
    });
    EXPECT_EQ(fresh.read_key(), (PcKey{'q', 0}));
    typist.join();
    EXPECT_FALSE(fresh.key_waiting());
    ASSERT_EQ(::fcntl(pty_.slave(), F_SETFL, flags), 0);
  }
}

// The wait for a key reads what the terminal has; when that is less than a read
// takes, the first look for a waiting key right after it answers without asking
// the terminal again, and the next look asks.
TEST_F(TerminalKeyboardOnPty, TheLookRightAfterAWaitNeedsNoPoll) {
  type("a");
  EXPECT_EQ(keyboard.read_key(), (PcKey{'a', 0}));
  type("b");
  EXPECT_FALSE(keyboard.key_waiting());
  EXPECT_TRUE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.read_key(), (PcKey{'b', 0}));
  // Keys read together are waiting keys, whatever came after them.
  type("cd");
  EXPECT_EQ(keyboard.read_key(), (PcKey{'c', 0}));
  EXPECT_TRUE(keyboard.key_waiting());
  EXPECT_EQ(keyboard.read_key(), (PcKey{'d', 0}));
}

TEST_F(TerminalKeyboardOnPty, LoneEscTimesOutAsEsc) {
  type("\033");
  EXPECT_EQ(keyboard.read_key(), kEsc);
  expect_next_key_is_typed('q');
}

TEST_F(TerminalKeyboardOnPty, ArrowInOneWriteIsOneKey) {
  type("\033[A\033OB");
  EXPECT_EQ(keyboard.read_key(), kUp);
  EXPECT_EQ(keyboard.read_key(), (PcKey{0, scan::kDown}));
  EXPECT_FALSE(keyboard.key_waiting());
}

TEST_F(TerminalKeyboardOnPty, DiscardDropsQueuedAndUnreadKeys) {
  type("abc");
  ASSERT_TRUE(keyboard.key_waiting());  // now queued inside the keyboard
  type("def");                          // and these still unread in the terminal
  keyboard.discard_waiting_keys();
  EXPECT_FALSE(keyboard.key_waiting());
  expect_next_key_is_typed('z');
}

TEST_F(TerminalKeyboardOnPty, DiscardDropsAPartialSequence) {
  type("\033[");
  EXPECT_FALSE(keyboard.key_waiting());  // read, and pending in the decoder
  keyboard.discard_waiting_keys();
  expect_next_key_is_typed('A');
}

TEST_F(TerminalKeyboardOnPty, WaitForKeySwallowsAWholeSequence) {
  type("\033[A");
  keyboard.wait_for_key();
  EXPECT_FALSE(keyboard.key_waiting());
  expect_next_key_is_typed('x');
}

TEST_F(TerminalKeyboardOnPty, WaitForKeyTakesOneKeyOnly) {
  type("\033[24~k");
  keyboard.wait_for_key();
  EXPECT_EQ(keyboard.read_key(), (PcKey{'k', 0}));
}

TEST_F(TerminalKeyboardOnPty, WaitForKeyEndsOnAKeyThatGivesNoCode) {
  type("\033.");  // Alt with a full stop: no key here, but a key press
  keyboard.wait_for_key();
  expect_next_key_is_typed('y');
}

// Alt-] and Alt-[ alone are known for keys only when the Esc time is up; they
// end the wait then, though they give no key here.
TEST_F(TerminalKeyboardOnPty, WaitForKeyEndsOnAnAltKeyKnownByItsTimeOut) {
  for (const std::string_view typed : {"\033]", "\033["}) {
    host::TerminalKeyboard fresh(pty_.slave(), 0x7F);
    type(typed);
    std::thread later([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      write_bytes(pty_.master(), "k");
    });
    const auto start = std::chrono::steady_clock::now();
    fresh.wait_for_key();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250))
        << typed.substr(1) << " ended the wait, not the key typed later";
    later.join();
    ASSERT_TRUE(fresh.key_waiting());
    EXPECT_EQ(fresh.read_key(), (PcKey{'k', 0}));
  }
}

// A cursor style reply in three writes with short pauses between them, as a
// terminal's one burst may be read in parts, keys around it.
TEST_F(TerminalKeyboardOnPty, AReplySplitAcrossReadsIsSwallowedAndItsStyleTaken) {
  type("A\033P1$");
  EXPECT_EQ(keyboard.read_key(), (PcKey{'A', 0}));
  EXPECT_FALSE(keyboard.key_waiting());
  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    write_bytes(pty_.master(), "r2 q\033");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    write_bytes(pty_.master(), "\\B");
  });
  EXPECT_EQ(keyboard.read_key(), (PcKey{'B', 0})) << "gaps within the Esc time are waited out";
  rest.join();
  EXPECT_EQ(talk.reports().cursor_style, 2);
}

// A string whose bytes stop coming for longer than the Esc time is no reply:
// its bytes are keys, at once, and so is what is typed after it.
TEST_F(TerminalKeyboardOnPty, AStringThatNeverEndsIsGivenUpInTime) {
  type("\033]1;");
  EXPECT_FALSE(keyboard.key_waiting());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keyboard.read_key(), (PcKey{'1', 0}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(keyboard.read_key(), (PcKey{';', 0}));
  expect_next_key_is_typed('x');
}

TEST_F(TerminalKeyboardOnPty, AReplyIsNoKeyPressForTheWaitAndSurvivesTheDiscard) {
  type("ab\033P1$r4");
  keyboard.discard_waiting_keys();
  type(" q\033\\");
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    write_bytes(pty_.master(), "k");
  });
  keyboard.wait_for_key();  // the rest of the reply does not end it; "k" does
  later.join();
  EXPECT_FALSE(keyboard.key_waiting());
  EXPECT_EQ(talk.reports().cursor_style, 4);
}

// A quick typist's rollover: ESC P (Alt-Shift-P) and the keys after it within
// the Esc time look like the start of a reply, but they are keys, Enter too.
TEST_F(TerminalKeyboardOnPty, AltShiftPFollowedQuicklyByKeysLosesNone) {
  for (const std::string_view typed : {"\033Pab\r", "\033Xab\r", "\033]ab\r"}) {
    host::TerminalKeyboard fresh(pty_.slave(), 0x7F);
    type(typed);
    std::vector<PcKey> keys;
    const auto start = std::chrono::steady_clock::now();
    while (keys.empty() || keys.back() != PcKey{0x0D, 0x1C}) keys.push_back(*fresh.read_key());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    std::vector<PcKey> expected = {PcKey{'a', 0}, PcKey{'b', 0}, PcKey{0x0D, 0x1C}};
    if (typed[1] == 'P') expected.insert(expected.begin(), PcKey{0, 0x19});
    if (typed[1] == 'X') expected.insert(expected.begin(), PcKey{0, 0x2D});
    EXPECT_EQ(keys, expected) << typed.substr(1);
    EXPECT_FALSE(fresh.key_waiting());
  }
}

// With no reply awaited, the same bytes with a pause longer than the Esc time
// inside them are no reply.
TEST_F(TerminalKeyboardOnPty, AReplyWithAPauseInsideIsTypedKeys) {
  type("\033P1$");
  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    write_bytes(pty_.master(), "r2 q\033\\");
  });
  EXPECT_EQ(keyboard.read_key(), (PcKey{0, 0x19}));
  EXPECT_EQ(keyboard.read_key(), (PcKey{'1', 0}));
  EXPECT_EQ(keyboard.read_key(), (PcKey{'$', 0}));
  EXPECT_EQ(keyboard.read_key(), (PcKey{'r', 0}));
  rest.join();
  EXPECT_EQ(talk.reports().cursor_style, std::nullopt);
}

TEST_F(TerminalKeyboardOnPty, ModeReportsAreHandedOverAndAreNoKeys) {
  type("a\033[?1036;1$y\033[?2004;2$yb");
  EXPECT_EQ(keyboard.read_key(), (PcKey{'a', 0}));
  EXPECT_EQ(keyboard.read_key(), (PcKey{'b', 0}));
  EXPECT_FALSE(keyboard.key_waiting());
  EXPECT_EQ(talk.reports().meta_mode, 1) << "mode 1036's report taken, the other mode's not";
}

// While the fence is outstanding, a reply cut anywhere is held however long the
// gap (here longer than the Esc time); the keys around it are typed as they are.
TEST_F(TerminalKeyboardOnPty, AReplyCutByALongGapIsHeldWhileTheFenceIsOutstanding) {
  const std::string replies = std::string(kStyleReply).append(kModeReply).append(kFenceReply);
  // After the ESC, after ESC P, inside the body, before the final byte of each.
  for (const std::size_t cut : {1u, 2u, 5u, 9u, 11u, 13u, 20u, 22u, 24u, 31u}) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut));
    Conversation fresh_talk{asking_terminal(), true, host::monotonic_ms};
    host::TerminalKeyboard fresh(pty_.slave(), 0x7F, terminal::KeyFamily::xterm, &fresh_talk);
    fresh_talk.asked();
    type("A" + replies.substr(0, cut));
    std::thread rest = type_later({{150, replies.substr(cut) + "B"}});
    std::vector<PcKey> keys = {*fresh.read_key(), *fresh.read_key()};
    rest.join();
    EXPECT_EQ(keys, (std::vector<PcKey>{PcKey{'A', 0}, PcKey{'B', 0}}));
    EXPECT_FALSE(fresh.key_waiting());
    EXPECT_EQ(fresh_talk.reports().cursor_style, 2);
    EXPECT_EQ(fresh_talk.reports().meta_mode, 2);
    EXPECT_FALSE(fresh_talk.awaiting());
  }
}

// Bytes that leave every awaited form are the keys they are at once: Alt-Shift-P
// and a letter while the fence is outstanding; after the fence's reply, or past
// the bound, a string whose bytes stop coming is typed keys after the Esc time.
TEST_F(TerminalKeyboardOnPty, BytesThatCanBeNoReplyAreKeys) {
  struct Case {
    const char* name;
    bool fence_answered;
    long long skipped;  // time past the question
    std::string first, then;
    std::vector<PcKey> keys;
    int gap_ms = 150;  // between the first bytes and the rest
  };
  const Case cases[] = {
      {"Alt-Shift-P and a letter while awaited",
       false,
       0,
       "\033Px",
       "\r",
       {PcKey{0, 0x19}, PcKey{'x', 0}, PcKey{0x0D, 0x1C}}},
      // Within the Esc time a string's end would make them a swallowed string.
      {"Alt-Shift-P and a letter while awaited, then ESC and a backslash at once",
       false,
       0,
       "\033Px",
       "\033\\y\r",
       {PcKey{0, 0x19}, PcKey{'x', 0}, PcKey{'y', 0}, PcKey{0x0D, 0x1C}},
       15},
      {"a string cut after the fence's reply",
       true,
       0,
       "\033P1",
       "$r2 q\033\\",
       {PcKey{0, 0x19}, PcKey{'1', 0}, PcKey{'$', 0}, PcKey{'r', 0}, PcKey{'2', 0}}},
      {"a string cut past the bound",
       false,
       Conversation::kReplyBoundMs,
       "\033P1",
       "$r2 q\033\\",
       {PcKey{0, 0x19}, PcKey{'1', 0}, PcKey{'$', 0}, PcKey{'r', 0}, PcKey{'2', 0}}},
      {"a lone Esc past the bound",
       false,
       Conversation::kReplyBoundMs,
       "\033",
       "k",
       {PcKey{0x1B, 0x01}, PcKey{'k', 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long long skip = 0;
    Conversation fresh_talk{asking_terminal(), true, [&] { return host::monotonic_ms() + skip; }};
    host::TerminalKeyboard fresh(pty_.slave(), 0x7F, terminal::KeyFamily::xterm, &fresh_talk);
    fresh_talk.asked();
    skip = c.skipped;
    if (c.fence_answered) type(std::string(kFenceReply));
    type(c.first);
    std::thread rest = type_later({{c.gap_ms, c.then}});
    std::vector<PcKey> keys;
    while (keys.size() < c.keys.size()) {
      keys.push_back(*fresh.read_key());
      if (keys.back() == PcKey{0x0D, 0x1C}) break;  // Enter is always the last
    }
    rest.join();
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(fresh_talk.reports().cursor_style, std::nullopt);
    while (fresh.key_waiting()) fresh.read_key();
  }
}

// A reply held while the fence is outstanding takes its rest however much of
// the bound is left, here measured on a clock that stands still.
TEST_F(TerminalKeyboardOnPty, AHeldReplyTakesItsRestWhateverTimeIsLeft) {
  for (const long long left : {2000LL, 1000LL, 999LL, 41LL}) {
    SCOPED_TRACE(std::to_string(left) + " ms left");
    StoppedClock stopped(pty_.slave());
    auto& [now, fresh_talk, fresh] = stopped;
    fresh_talk.asked();
    type("\033P1");
    EXPECT_FALSE(fresh.key_waiting());
    now = Conversation::kReplyBoundMs - left;
    type("$r2 q\033\\x");
    EXPECT_EQ(fresh.read_key(), (PcKey{'x', 0}));
    EXPECT_EQ(fresh_talk.reports().cursor_style, 2);
    EXPECT_FALSE(fresh.key_waiting());
  }
}

// A held sequence whose rest does not come within the bound is the keys it was
// typed as once the bound passes; the rest, typed well after it, is keys too.
TEST_F(TerminalKeyboardOnPty, AHeldSequenceIsTypedKeysOnceTheBoundPasses) {
  StoppedClock stopped(pty_.slave());
  auto& [now, fresh_talk, fresh] = stopped;
  fresh_talk.asked();
  type("\033P1");
  EXPECT_FALSE(fresh.key_waiting());
  // The clock stands still: the wait lasts the 999 ms left, measured by the terminal's poll.
  now = Conversation::kReplyBoundMs - 999;
  std::thread rest = type_later({{1500, "$r2 q\033\\\r"}});
  const std::vector<PcKey> expected = {PcKey{0, 0x19}, PcKey{'1', 0}, PcKey{'$', 0}, PcKey{'r', 0},
                                       PcKey{'2', 0}};
  std::vector<PcKey> keys;
  while (keys.size() < expected.size()) {
    keys.push_back(*fresh.read_key());
    if (keys.back() == PcKey{0x0D, 0x1C}) break;
  }
  rest.join();
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(fresh_talk.reports().cursor_style, std::nullopt);
  while (fresh.key_waiting()) fresh.read_key();
}

// A sequence's rest that is there while its time is not yet out belongs to it,
// up to the last millisecond; once the time is out the bytes before are keys of
// their own. The clock stands still; a resize cuts the first wait short.
TEST_F(TerminalKeyboardOnPty, ASequencesRestCountsUpToItsLastMillisecond) {
  struct Case {
    long long later;  // of the sequence's time, at the second wait
    std::vector<PcKey> keys;
  };
  const Case cases[] = {
      {host::TerminalKeyboard::kSequenceTimeoutMs - 1, {kUp}},
      {host::TerminalKeyboard::kSequenceTimeoutMs, {kEsc, PcKey{'[', 0}, PcKey{'A', 0}}},
  };
  const host::SignalHandling handling;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.later) + " ms later");
    StoppedClock stopped(pty_.slave());
    long long& now = stopped.now;
    host::TerminalKeyboard& fresh = stopped.keys;
    type("\033");
    EXPECT_FALSE(fresh.key_waiting());
    ::raise(SIGWINCH);
    EXPECT_EQ(fresh.read_key(), std::nullopt) << "the resize ends the wait for the rest";
    EXPECT_TRUE(host::take_resized());
    now = c.later;
    type("[A");
    std::vector<PcKey> keys;
    while (keys.size() < c.keys.size()) keys.push_back(*fresh.read_key());
    EXPECT_EQ(keys, c.keys);
    EXPECT_FALSE(fresh.key_waiting());
  }
}

// At a way out: the replies still on their way are read up to the fence's
// reply, the keys typed meanwhile dropped, and what is typed after the fence's
// reply is left on the terminal for the shell; nothing is waited for when the
// fence is in, or was never sent, or its bound has passed.
TEST_F(TerminalKeyboardOnPty, DrainingTakesTheRepliesStillOutstanding) {
  struct Case {
    const char* name;
    bool ask;
    std::string before;  // read by a look for keys before the way out
    std::vector<std::pair<int, std::string>> later;
    long long left_ms;  // of the bound, when the way out begins
    std::optional<int> style, meta_mode;
    std::string left_for_the_shell;
  };
  const std::string all = std::string(kStyleReply).append(kModeReply).append(kFenceReply);
  const Case cases[] = {
      {"replies that come late, keys before them", true, "xy", {{60, "z" + all}}, 2000, 2, 2, ""},
      {"a reply half read before, the rest later",
       true,
       "\033P1$r",
       {{10, "4 q\033\\"}, {20, std::string(kModeReply)}, {20, std::string(kFenceReply)}},
       2000,
       4,
       2,
       ""},
      {"keys typed after the fence's reply", true, "", {{30, all + "ls\r"}}, 2000, 2, 2, "ls\r"},
      {"the fence already in", true, all, {{50, "ls"}}, 2000, 2, 2, "ls"},
      {"nothing asked", false, "", {{50, "ls"}}, 2000, {}, {}, "ls"},
      {"no answer, the bound nearly passed", true, "", {}, 120, {}, {}, ""},
      {"no answer, the bound passed", true, "", {{50, "ls"}}, 0, {}, {}, "ls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long long skip = 0;
    Conversation fresh_talk{asking_terminal(), c.ask, [&] { return host::monotonic_ms() + skip; }};
    host::TerminalKeyboard fresh(pty_.slave(), 0x7F, terminal::KeyFamily::xterm, &fresh_talk);
    fresh_talk.asked();
    skip = Conversation::kReplyBoundMs - c.left_ms;
    if (!c.before.empty()) {
      type(c.before);
      fresh.key_waiting();
    }
    std::thread typist = type_later(c.later);
    fresh.take_outstanding_replies();
    typist.join();
    EXPECT_EQ(fresh_talk.reports().cursor_style, c.style);
    EXPECT_EQ(fresh_talk.reports().meta_mode, c.meta_mode);
    EXPECT_FALSE(fresh_talk.awaiting());
    // What is left on the terminal, read straight from it.
    std::string left;
    char byte = 0;
    while (readable(pty_.slave(), 0) && ::read(pty_.slave(), &byte, 1) == 1) left += byte;
    EXPECT_EQ(left, c.left_for_the_shell);
    EXPECT_FALSE(fresh.key_waiting()) << "the keys typed before are dropped";
  }
}

TEST_F(TerminalKeyboardOnPty, HangUpRaises62) {
  pty_.close_master();
  EXPECT_EQ(raised([&] { keyboard.read_key(); }), 62);
  EXPECT_FALSE(keyboard.key_waiting());
  keyboard.wait_for_key();  // returns at once
  EXPECT_EQ(raised([&] { keyboard.read_key(); }), 62);
}

void on_alarm(int) {}

// A signal every 20 ms while the step runs, as resizes would come, and bytes
// typed (after a pause each) while it waits. Gives how often the step's wait
// was interrupted.
class TerminalKeyboardUnderSignals : public TerminalKeyboardOnPty {
 protected:
  struct Later {
    int after_ms;
    std::string_view bytes;
  };

  int interruptions(const std::vector<Later>& typed, const std::function<bool()>& step) {
    struct sigaction action {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the wait sees EINTR
    struct sigaction saved {};
    EXPECT_EQ(::sigaction(SIGALRM, &action, &saved), 0);
    // The typist thread starts with the alarm blocked, so that the alarm
    // reaches the waiting thread.
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
    std::thread typist([&] {
      for (const Later& later : typed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(later.after_ms));
        write_bytes(pty_.master(), later.bytes);
      }
    });
    ::pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
    itimerval timer{};
    timer.it_value.tv_usec = 20'000;
    timer.it_interval.tv_usec = 20'000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
    int count = 0;
    while (!step()) ++count;
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    typist.join();
    ::sigaction(SIGALRM, &saved, nullptr);
    return count;
  }
};

TEST_F(TerminalKeyboardUnderSignals, AnInterruptedReadIsToldAndTheKeyStillComes) {
  std::optional<PcKey> key;
  const int interrupted =
      interruptions({{200, "k"}}, [&] { return (key = keyboard.read_key()).has_value(); });
  EXPECT_GE(interrupted, 1);
  EXPECT_EQ(key, (PcKey{'k', 0}));
}

TEST_F(TerminalKeyboardUnderSignals, AnEscapeIsStillGivenUpInItsOwnTime) {
  type("\033");
  std::optional<PcKey> key;
  interruptions({{300, "[A"}}, [&] { return (key = keyboard.read_key()).has_value(); });
  // An interruption does not start its time again: it ends before "[A" comes.
  EXPECT_EQ(key, kEsc);
}

TEST_F(TerminalKeyboardUnderSignals, TheWaitForAKeyGoesOnOverInterruptionsAndAReply) {
  type("\033P1$r4");
  const int interrupted = interruptions({{10, " q\033\\"}, {100, "k"}},
                                        [&] { return keyboard.wait_for_key() == Wait::ended; });
  EXPECT_GE(interrupted, 1);
  EXPECT_FALSE(keyboard.key_waiting()) << "the wait ended with the key, not the reply";
}

// A resize that came after the last refresh, before the wait: the wait ends at
// once so that the screen is drawn for it, once, and the next wait reads.
TEST_F(TerminalKeyboardOnPty, AResizeNotYetDrawnEndsTheWaitOnce) {
  bool pending = false;
  int asked = 0;
  keyboard.on_resize_check([&] {
    ++asked;
    return pending;
  });
  type("a");
  EXPECT_EQ(keyboard.read_key(), (PcKey{'a', 0}));
  EXPECT_EQ(asked, 1);
  // Never taken, as after the display has finished: told once per wait, no more.
  pending = true;
  type("b");
  EXPECT_EQ(keyboard.read_key(), std::nullopt);
  EXPECT_EQ(keyboard.read_key(), (PcKey{'b', 0}));
  type("c");
  EXPECT_EQ(keyboard.wait_for_key(), Wait::interrupted);
  EXPECT_EQ(keyboard.wait_for_key(), Wait::ended);
  // Keys already read are given without asking.
  type("de");
  pending = false;
  EXPECT_EQ(keyboard.read_key(), (PcKey{'d', 0}));
  asked = 0;
  EXPECT_EQ(keyboard.read_key(), (PcKey{'e', 0}));
  EXPECT_EQ(asked, 0);
}

// A resize or a continue that comes after the check for a pending resize and
// before the wait (here sent from inside the check, once it has answered) is
// held back until the wait, which it ends at once, with no key: the screen is
// drawn anew for it. A key typed only if the wait goes on tells the two apart.
class TerminalKeyboardSignalBeforeTheWait : public TerminalKeyboardOnPty,
                                            public ::testing::WithParamInterface<int> {};

TEST_P(TerminalKeyboardSignalBeforeTheWait, StillEndsTheWaitAtOnce) {
  const int signal = GetParam();
  const host::SignalHandling handling;
  keyboard.on_resize_check([signal] {
    const bool pending = host::resize_pending();
    ::raise(signal);
    return pending;
  });
  int give_up[2];
  ASSERT_EQ(::pipe(give_up), 0);
  std::thread typist([&] {
    // A guard against a wait that would go on for ever: the key ends it.
    if (!readable(give_up[0], 10000)) write_bytes(pty_.master(), "k");
  });
  const std::optional<PcKey> key = keyboard.read_key();
  write_bytes(give_up[1], "x");
  typist.join();
  ::close(give_up[0]);
  ::close(give_up[1]);
  EXPECT_EQ(key, std::nullopt) << "the wait went on until a key";
  EXPECT_TRUE(host::take_resized()) << "the screen is to be drawn anew";
  // The wait read nothing: a key typed after it is a waiting key at the first look.
  type("w");
  EXPECT_TRUE(keyboard.key_waiting());
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalKeyboardSignalBeforeTheWait,
                         ::testing::Values(SIGWINCH, SIGCONT), [](const auto& info) {
                           return std::string(info.param == SIGWINCH ? "resize" : "continue");
                         });

TEST_F(TerminalKeyboardOnPty, PauseBrieflyIsARealPause) {
  auto start = std::chrono::steady_clock::now();
  keyboard.pause_briefly();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// Over a pipe the end of input is a read of 0 bytes.
class TerminalKeyboardOnPipe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(ends_), 0); }
  void TearDown() override {
    ::close(ends_[0]);
    if (ends_[1] >= 0) ::close(ends_[1]);
  }
  void close_writer() {
    ::close(ends_[1]);
    ends_[1] = -1;
  }
  int ends_[2] = {-1, -1};
};

TEST_F(TerminalKeyboardOnPipe, KeysBeforeTheEndComeFirstThen62) {
  host::TerminalKeyboard keyboard(ends_[0], 0x7F);
  write_bytes(ends_[1], "a\033");
  close_writer();
  EXPECT_EQ(keyboard.read_key(), (PcKey{'a', 0}));
  EXPECT_EQ(keyboard.read_key(), kEsc);  // nothing more can follow the ESC
  EXPECT_EQ(raised([&] { keyboard.read_key(); }), 62);
}

TEST_F(TerminalKeyboardOnPipe, WaitForKeyReturnsAtTheEnd) {
  host::TerminalKeyboard keyboard(ends_[0], 0x7F);
  close_writer();
  keyboard.wait_for_key();
  EXPECT_FALSE(keyboard.key_waiting());
  EXPECT_EQ(raised([&] { keyboard.read_key(); }), 62);
}

TEST(TerminalKeyboard, ClosedDescriptorRaises62) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  ::close(ends[0]);
  host::TerminalKeyboard keyboard(ends[0], 0x7F);
  EXPECT_EQ(raised([&] { keyboard.read_key(); }), 62);
}

}  // namespace
}  // namespace slotput::platform
