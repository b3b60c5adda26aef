// The program's conversation with its terminal over a slow link: the binary on a pseudo-terminal
// that this test plays the part of, answering the questions of the first write (the cursor style,
// mode 1036, then the fence) late, in parts, or not at all, with keys typed among the replies.
// What the user relies on is checked: the answer that was typed names the file that is made, no
// reply is taken for keys, each reply sets what it reports, and the way out leaves nothing of the
// replies for the shell and takes nothing typed for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/program_texts.h"
#include "e2e/pty_run.h"
#include "e2e/run_fixture.h"
#include "support/vt_screen.h"

namespace slotput_e2e {
namespace {

using slotput::test_support::VtScreen;
using slotput_e2e::PrintTo;
using std::chrono::milliseconds;

// xterm's replies to the three questions: a steady block, mode 1036 reset, and the fence's.
const std::string kStyleReply = "\x1bP1$r2 q\x1b\\";
const std::string kModeReply = "\x1b[?1036;2$y";
const std::string kFenceReplyText{kFenceReply};
const std::string kAllReplies = kStyleReply + kModeReply + kFenceReplyText;
constexpr int kReportedStyle = 2;

// How long, from the questions, the replies are held for at most, with a margin.
constexpr milliseconds kPastTheBound{2500};

void make_drive(const ScratchDir& dir) {
  dir.write(kLibraryName, pattern_bytes(65536, 1));
  dir.write("CAT.ICN", pattern_bytes(200, 2));
}

// The text of the row that the cursor stands on, as a terminal shows it.
std::string cursor_row(const std::string& output) {
  VtScreen screen(25, 80);
  screen.feed(output);
  return screen.row_text(screen.cursor_row());
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The file prompt with `answer` typed on the row that the cursor stands on.
bool shows_file_answer(const std::string& output, const std::string& answer) {
  return cursor_row(output) == trimmed(kFilePrompt + answer);
}

// The names in the drive directory that were not there at the start.
std::set<std::string> new_files(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const std::string& name : dir.entries())
    if (name != kLibraryName && name != "CAT.ICN") names.insert(name);
  return names;
}

std::size_t count_bells(const std::string& output, std::size_t from) {
  return from >= output.size() ? 0
                               : static_cast<std::size_t>(std::count(
                                     output.begin() + static_cast<long>(from), output.end(), '\a'));
}

// The bytes on the pty after the program, each CR or LF as CR: whether they were typed before
// or after the pty was back in its own settings (which turn a CR into a line feed).
std::string unread_lines(PtyRun& run) {
  std::string unread = run.unread_input();
  std::replace(unread.begin(), unread.end(), '\n', '\r');
  return unread;
}

// From the answer just ended with Enter: the unknown name made an empty icon file and asks for
// a slot; slot 1, then Enter at the file prompt again quits. False with a message when the
// dialogue went elsewhere (a refused name reaches the key prompt).
::testing::AssertionResult take_slot_and_quit(PtyRun& run) {
  const bool asked = run.wait_for([](const std::string& out) {
    return out.find(kSlotPrompt) != std::string::npos || out.find(kHitAnyKey) != std::string::npos;
  });
  if (!asked || run.output().find(kSlotPrompt) == std::string::npos)
    return ::testing::AssertionFailure() << "no slot prompt after the answer";
  run.type("1\r");
  const bool again = run.wait_for([](const std::string& out) {
    return shows_file_answer(out, "") || out.find(kHitAnyKey) != std::string::npos;
  });
  if (!again || run.output().find(kHitAnyKey) != std::string::npos)
    return ::testing::AssertionFailure() << "no file prompt after the slot";
  run.type("\r");
  return ::testing::AssertionSuccess();
}

// ---- What lands: the answer typed among the replies ------------------------------------------

struct Conversation {
  std::string label;
  std::vector<Timed> schedule;  // replies and keys, Enter on the answer last
  std::string file;             // that the answer makes
  std::size_t bells = 0;        // rung after the first screen
  std::string after_bell{};     // drawn after the bell (a key typed after the one that rang)
  int style = kReportedStyle;   // that the way out puts back
  bool meta_mode = true;        // mode 1036 reported reset, so turned on for the run
};

// Keys and replies with the times given from the questions on: `AB` at once, the replies as
// `middle` has them, then `D` and Enter.
std::vector<Timed> around(std::vector<Timed> middle) {
  const milliseconds last = middle.empty() ? milliseconds{0} : middle.back().at;
  std::vector<Timed> schedule{{milliseconds{0}, "AB"}};
  schedule.insert(schedule.end(), middle.begin(), middle.end());
  schedule.push_back({last + milliseconds{20}, "D"});
  schedule.push_back({last + milliseconds{40}, "\r"});
  return schedule;
}

struct Reply {
  std::string name;
  std::string bytes;
};

// A terminal's replies, in order, 20 ms after the questions: each of the first `cut` of them
// cut at each of its byte boundaries, its two parts each of `gaps` apart, the others whole.
void cut_each(std::vector<Conversation>& cases, const std::vector<Reply>& replies, std::size_t cut,
              const std::vector<int>& gaps, int style, bool meta_mode) {
  std::string before;
  for (std::size_t reply = 0; reply < cut; ++reply) {
    std::string after;
    for (std::size_t later = reply + 1; later < replies.size(); ++later)
      after += replies[later].bytes;
    const std::string& bytes = replies[reply].bytes;
    for (std::size_t at = 1; at < bytes.size(); ++at) {
      for (const int gap : gaps) {
        const milliseconds start{20};
        const milliseconds second = start + milliseconds{gap};
        cases.push_back(
            {replies[reply].name + "_cut_after_" + std::to_string(at) + "_bytes_" +
                 std::to_string(gap) + "ms",
             around({{start, before + bytes.substr(0, at)}, {second, bytes.substr(at) + after}}),
             "ABD.ICN", 0, "", style, meta_mode});
      }
    }
    before += bytes;
  }
}

std::vector<Conversation> cut_replies() {
  std::vector<Conversation> cases;
  // As xterm answers.
  cut_each(cases, {{"Style", kStyleReply}, {"Mode", kModeReply}, {"Fence", kFenceReplyText}}, 3,
           {0, 60, 150, 400, 1000}, kReportedStyle, true);
  // A terminal without the setting answers the style question with "not known".
  cut_each(cases,
           {{"Unknown_style", "\x1bP0$r\x1b\\"}, {"Mode", kModeReply}, {"Fence", kFenceReplyText}},
           1, {60, 1000}, 0, true);
  // One that answers the fence alone.
  cut_each(cases, {{"Only_fence", kFenceReplyText}}, 1, {60, 1000}, 0, false);
  return cases;
}

std::vector<Conversation> late_replies() {
  std::vector<Conversation> cases;
  for (const int late : {500, 1500}) {
    const milliseconds at{late};
    cases.push_back({"All_" + std::to_string(late) + "ms_late",
                     around({{at, kStyleReply}, {at, kModeReply}, {at, kFenceReplyText}}),
                     "ABD.ICN"});
  }
  return cases;
}

// Keys typed between the replies, at once or 100 ms apart.
std::vector<Conversation> keys_between_replies() {
  std::vector<Conversation> cases;
  for (const int step : {0, 100}) {
    const auto at = [step](int n) { return milliseconds{20 + n * step}; };
    const std::string apart = "_" + std::to_string(step) + "ms_apart";
    cases.push_back(
        {"After_the_style_reply" + apart,
         around(
             {{at(0), kStyleReply}, {at(1), "C"}, {at(2), kModeReply}, {at(2), kFenceReplyText}}),
         "ABCD.ICN"});
    cases.push_back(
        {"Between_the_mode_report_and_the_fence" + apart,
         around(
             {{at(0), kStyleReply}, {at(0), kModeReply}, {at(1), "C"}, {at(2), kFenceReplyText}}),
         "ABCD.ICN"});
    cases.push_back({"Between_every_reply" + apart,
                     around({{at(0), kStyleReply},
                             {at(1), "C"},
                             {at(2), kModeReply},
                             {at(3), "E"},
                             {at(4), kFenceReplyText}}),
                     "ABCED.ICN"});
  }
  return cases;
}

// Alt-Shift-P (ESC P, which begins a reply's form) and then x, typed while the fence is
// outstanding: the x leaves every awaited form, so ESC P is Alt-P, which beeps, and x is typed;
// with the replies right after it or later.
std::vector<Conversation> alt_shift_p() {
  std::vector<Conversation> cases;
  for (const int replies : {20, 300}) {
    cases.push_back({"Replies_" + std::to_string(replies) + "ms_after_the_questions",
                     around({{milliseconds{20}, "\x1bPx"},
                             {milliseconds{replies}, kStyleReply},
                             {milliseconds{replies}, kModeReply},
                             {milliseconds{replies}, kFenceReplyText}}),
                     "ABXD.ICN", 1, "x"});
  }
  return cases;
}

// Once the fence's reply is in nothing is awaited: an ESC alone for 150 ms is the Esc key, which
// empties the answer (a held ESC would make Alt-P of the P after it), and ESC P cut short is
// Alt-P, which beeps.
std::vector<Conversation> after_the_fence() {
  const milliseconds replies{20};
  const milliseconds escape{60};
  const milliseconds rest{210};
  return {
      {"Esc_alone_is_Esc", around({{replies, kAllReplies}, {escape, "\x1b"}, {rest, "Px"}}),
       "PXD.ICN"},
      {"Alt_Shift_P_cut_short_is_Alt_P",
       around({{replies, kAllReplies}, {escape, "\x1bP"}, {rest, "x"}}), "ABXD.ICN", 1, "x"},
  };
}

class SlowLink : public ::testing::TestWithParam<Conversation> {};

TEST_P(SlowLink, TheTypedAnswerLandsAndEachReplySetsWhatItReports) {
  const Conversation& c = GetParam();
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, {.schedule = c.schedule});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(kFilePrompt));
  const std::size_t first_screen = run.output().find(kFilePrompt) + kFilePrompt.size();
  run.finish_schedule();
  ASSERT_TRUE(take_slot_and_quit(run)) << printable(run.output());
  const std::optional<int> status = run.wait_for_end();
  ASSERT_TRUE(status) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);

  const std::string& out = run.output();
  EXPECT_EQ(new_files(dir), std::set<std::string>{c.file}) << "the answer typed, and only it";
  if (dir.has(c.file)) {
    EXPECT_EQ(dir.read(c.file), "") << "made empty for the unknown name";
  }
  EXPECT_EQ(count_bells(out, first_screen), c.bells) << printable(out.substr(first_screen));
  if (!c.after_bell.empty()) {
    const std::size_t bell = out.find('\a', first_screen);
    const std::size_t drawn = out.find(c.after_bell, first_screen);
    EXPECT_LT(bell, drawn) << "the beep comes before the key after it is drawn";
  }
  EXPECT_EQ(last_cursor_style(out), c.style) << "the reported style is put back";
  // Mode 1036, reported reset, is on for the run and off again at the way out; not reported,
  // it is left alone.
  const std::size_t on = out.find("\x1b[?1036h");
  const std::size_t off = out.rfind("\x1b[?1036l");
  if (c.meta_mode) {
    EXPECT_NE(on, std::string::npos) << "mode 1036 turned on";
    EXPECT_TRUE(off != std::string::npos && (on == std::string::npos || off > on))
        << "mode 1036 turned off at the way out";
  } else {
    EXPECT_EQ(on, std::string::npos) << "mode 1036 left alone";
    EXPECT_EQ(off, std::string::npos) << "mode 1036 left alone";
  }
}

INSTANTIATE_TEST_SUITE_P(CutReplies, SlowLink, ::testing::ValuesIn(cut_replies()), by_label);
INSTANTIATE_TEST_SUITE_P(LateReplies, SlowLink, ::testing::ValuesIn(late_replies()), by_label);
INSTANTIATE_TEST_SUITE_P(KeysBetweenReplies, SlowLink, ::testing::ValuesIn(keys_between_replies()),
                         by_label);
INSTANTIATE_TEST_SUITE_P(AltShiftP, SlowLink, ::testing::ValuesIn(alt_shift_p()), by_label);
INSTANTIATE_TEST_SUITE_P(AfterTheFence, SlowLink, ::testing::ValuesIn(after_the_fence()), by_label);

// A terminal that answers nothing, not even the fence: keys typed at once land, and once the
// bound has passed nothing is awaited, so a lone ESC is the Esc key again, which empties the
// answer.
TEST(SlowLinkUnanswered, KeysLandAndEscIsEscAfterTheBound) {
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, {.schedule = std::vector<Timed>{{milliseconds{0}, "AB"}}});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for([](const std::string& out) { return shows_file_answer(out, "AB"); }))
      << printable(run.output());
  run.read_until(kPastTheBound);
  run.type("\x1b");
  // The Esc key on its own, with no byte after it.
  ASSERT_TRUE(run.wait_for([](const std::string& out) { return shows_file_answer(out, ""); }))
      << printable(run.output());
  run.type("C");
  ASSERT_TRUE(run.wait_for([](const std::string& out) { return shows_file_answer(out, "C"); }))
      << printable(run.output());
  run.type("\r");
  ASSERT_TRUE(take_slot_and_quit(run)) << printable(run.output());
  const std::optional<int> status = run.wait_for_end();
  ASSERT_TRUE(status) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(new_files(dir), std::set<std::string>{"C.ICN"});
  const std::string& out = run.output();
  EXPECT_EQ(count_bells(out, 0), 0u) << printable(out);
  EXPECT_EQ(last_cursor_style(out), 0) << "no style reported: the terminal's own";
  EXPECT_EQ(out.find("\x1b[?1036h"), std::string::npos) << "no mode reported: left alone";
}

// Keys typed while the replies are awaited are drawn at once, not held for them: once they
// show, the replies come with the style reply cut after its ESC, which is still held as the
// beginning of a reply, well within the bound; then D and Enter.
struct TypedEarly {
  std::string label;
  std::string keys;   // typed as soon as the questions have come
  std::string shown;  // the answer they make
  std::size_t bells;  // rung by them
  std::string file;   // that the answer with D makes
};

const TypedEarly kTypedEarly[] = {
    {"Letters", "AB", "AB", 0, "ABD.ICN"},
    // ESC P begins a reply's form, x leaves it: Alt-P, which beeps, and x.
    {"Alt_Shift_P_then_x", "AB\x1bPx", "ABx", 1, "ABXD.ICN"},
};

class SlowLinkAwaiting : public ::testing::TestWithParam<TypedEarly> {};

TEST_P(SlowLinkAwaiting, KeysAreDrawnBeforeTheReplies) {
  const TypedEarly& t = GetParam();
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, {.schedule = std::vector<Timed>{{milliseconds{0}, t.keys}}});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for_text(kFilePrompt));
  const std::size_t first_screen = run.output().find(kFilePrompt) + kFilePrompt.size();
  ASSERT_TRUE(run.wait_for([&](const std::string& out) { return shows_file_answer(out, t.shown); }))
      << printable(run.output());
  EXPECT_EQ(count_bells(run.output(), first_screen), t.bells);
  run.type(kStyleReply.substr(0, 1));
  run.read_for(150);
  run.type(kStyleReply.substr(1) + kModeReply + kFenceReplyText + "D\r");
  ASSERT_TRUE(take_slot_and_quit(run)) << printable(run.output());
  const std::optional<int> status = run.wait_for_end();
  ASSERT_TRUE(status) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(new_files(dir), std::set<std::string>{t.file});
  EXPECT_EQ(count_bells(run.output(), first_screen), t.bells) << "none rung by the replies";
  EXPECT_EQ(last_cursor_style(run.output()), kReportedStyle);
}

INSTANTIATE_TEST_SUITE_P(TypedEarly, SlowLinkAwaiting, ::testing::ValuesIn(kTypedEarly), by_label);

// ---- The way out: nothing typed for the shell is taken ---------------------------------------

struct Quitting {
  std::string label;
  std::optional<std::vector<Timed>> schedule;  // none: xterm's answers (the fence's alone here)
  milliseconds quit_at;                        // after the questions, at the earliest
  std::string typed_after;                     // 50 ms after the Enter that quits
  int style;                                   // that the way out puts back
};

const std::string kCommand = "ls -l\r";

const Quitting kQuittings[] = {
    // As zutty answers for TERM=xterm: the fence alone.
    {"Only_the_fence_answered", std::nullopt, milliseconds{0}, kCommand, 0},
    {"Everything_answered", std::vector<Timed>{{milliseconds{0}, kAllReplies}}, milliseconds{0},
     kCommand, kReportedStyle},
    {"Nothing_answered_quit_after_the_bound", std::vector<Timed>{}, kPastTheBound, kCommand, 0},
    // The replies come while the way out waits for them, the command for the shell right after
    // the fence's reply, in the same write or in the next.
    {"Replies_during_the_way_out_the_command_with_them",
     std::vector<Timed>{{milliseconds{400}, kAllReplies + kCommand}}, milliseconds{0}, "",
     kReportedStyle},
    {"Replies_during_the_way_out_the_command_after_them",
     std::vector<Timed>{{milliseconds{400}, kAllReplies}, {milliseconds{420}, kCommand}},
     milliseconds{0}, "", kReportedStyle},
};

class SlowLinkWayOut : public ::testing::TestWithParam<Quitting> {};

// Enter at the file prompt, then a command typed for the shell: the way out waits for the
// replies only while the fence's is outstanding and reads no further than it, so the command is
// still on the pty for the shell.
TEST_P(SlowLinkWayOut, WhatIsTypedAfterQuittingIsLeftForTheShell) {
  const Quitting& q = GetParam();
  ScratchDir dir;
  make_drive(dir);
  PtyRun run(dir, {.schedule = q.schedule, .keep_input = true});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for([](const std::string& out) {
    return out.find(kFilePrompt) != std::string::npos && out.ends_with("\x1b[3 q");
  }));
  run.read_for(100);  // the replies sent at once have been read by now
  run.read_until(q.quit_at);
  run.type("\r");
  run.read_for(50);
  if (!q.typed_after.empty()) run.type(q.typed_after);
  const std::optional<int> status = run.wait_for_end();
  ASSERT_TRUE(status) << "the program did not end";
  run.finish_schedule();
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(printable(unread_lines(run)), printable(kCommand));
  EXPECT_TRUE(new_files(dir).empty());
  EXPECT_EQ(last_cursor_style(run.output()), q.style) << printable(run.output());
}

INSTANTIATE_TEST_SUITE_P(Quitting, SlowLinkWayOut, ::testing::ValuesIn(kQuittings), by_label);

// SIGTERM while the replies are on their way: the signal's way out reads the rest of them, so
// none of them is left on the pty for the shell, and the style that it reports is put back.
struct Terminated {
  std::string label;
  std::vector<Timed> replies;
};

const Terminated kTerminations[] = {
    {"Replies_250ms_after_the_questions", {{milliseconds{250}, kAllReplies}}},
    {"Replies_in_parts_200ms_and_600ms_after",
     {{milliseconds{200}, kStyleReply + kModeReply.substr(0, 4)},
      {milliseconds{600}, kModeReply.substr(4) + kFenceReplyText}}},
};

// The program ended by SIGTERM 100 ms after the questions, and what the terminal sent until its
// schedule was done: the program's output and what is left on the pty.
class SlowLinkSignal : public ::testing::TestWithParam<Terminated> {
 protected:
  void SetUp() override {
    make_drive(dir_);
    run_.emplace(dir_, PtyOptions{.schedule = GetParam().replies, .keep_input = true});
    PtyRun& run = *run_;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for_text(std::string(kStyleQuery)));
    run.read_until(milliseconds{100});
    ::kill(run.pid(), SIGTERM);
    const std::optional<int> status = run.wait_for_end();
    ASSERT_TRUE(status) << "the program did not end";
    run.finish_schedule();  // what the terminal still sends after the end, the program gone
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  }

  ScratchDir dir_;
  std::optional<PtyRun> run_;
};

TEST_P(SlowLinkSignal, TheRepliesOnTheirWayAreReadBeforeTheEnd) {
  EXPECT_EQ(printable(unread_lines(*run_)), "") << "no reply is left for the shell";
}

TEST_P(SlowLinkSignal, TheStyleReportedDuringTheWayOutIsPutBack) {
  EXPECT_EQ(last_cursor_style(run_->output()), kReportedStyle) << printable(run_->output());
}

INSTANTIATE_TEST_SUITE_P(Replies, SlowLinkSignal, ::testing::ValuesIn(kTerminations), by_label);

}  // namespace
}  // namespace slotput_e2e
