// Runs the built slotput binary on a pseudo-terminal that the test plays the part of: it reads
// every byte the program sends, answers the program's questions as xterm does or as a schedule
// says, types keys, and can show what was left unread on the pty for the shell.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/run_fixture.h"
#include "support/child_process.h"

namespace slotput_e2e {

// The program's question for the terminal's cursor style (DECRQSS of DECSCUSR).
inline constexpr std::string_view kStyleQuery = "\x1bP$q q\x1b\\";
// Its question for the state of mode 1036 (DECRQM), and the fence after the questions (Primary
// Device Attributes), with the reply xterm gives it.
inline constexpr std::string_view kModeQuery = "\x1b[?1036$p";
inline constexpr std::string_view kFence = "\x1b[c";
inline constexpr std::string_view kFenceReply = "\x1b[?64;1;2c";

// Bytes that the terminal sends, replies or typed keys, `at` after the program's first question.
struct Timed {
  std::chrono::milliseconds at;
  std::string bytes;
};

// Every field has an initializer, so that a designated initializer may name only some.
struct PtyOptions {
  std::string term = "xterm";  // TERM; TERMINFO and TERMINFO_DIRS are taken out
  // What the terminal answers to the cursor style question, once (empty: no answer). The fence
  // is answered too, once it has come, as xterm does.
  std::string style_reply{};
  // In place of those answers: all that the terminal sends once the cursor style question has
  // come, in this order, each at its time (or as soon after it as the test gets to it).
  std::optional<std::vector<Timed>> schedule{};
  // The test keeps the pty's own side open, so that what the program left unread on it can be
  // read after its end (unread_input).
  bool keep_input = false;
  // Words put before the binary (a tracer); the leak checker of a sanitizer build is then off.
  std::vector<std::string> wrapper{};
  // Standard output goes to this file instead of the pty.
  std::optional<std::filesystem::path> output_file{};
  // Standard input comes from this file instead of the pty.
  std::optional<std::filesystem::path> input_file{};
};

// The program on a pty of 25 rows by 80 columns in dir.drive(), with the pty's own settings
// (cooked) as a new terminal has them. Every wait gives up after 10 s.
class PtyRun {
 public:
  PtyRun(const ScratchDir& dir, PtyOptions options);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  bool started() const { return child_ && child_->started() && pty_.master() >= 0; }
  // The pty's settings as the program found them, and as they are now.
  const termios& found_settings() const { return found_; }
  termios settings_now() const;
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // All the program has sent so far.
  const std::string& output() const { return output_; }

  void type(std::string_view bytes) const;

  // Reads what the program sends until `done` holds of all of it; false after 10 s.
  bool wait_for(const std::function<bool(const std::string&)>& done);
  // Reads until `text` has come after offset `from`.
  bool wait_for_text(const std::string& text, std::size_t from = 0);
  // Reads what comes for `ms` milliseconds.
  void read_for(int ms);
  // Reads until the program waits for a key (it is in its ppoll), then takes in what it wrote
  // before: a whole screen, however slowly the machine runs. Where the kernel does not say which
  // call a process is in, it reads for `fallback_ms` instead.
  void read_until_waiting(int fallback_ms = 150);
  // Reads what comes until `at` after the first question (the schedule's clock).
  void read_until(std::chrono::milliseconds at);
  // The time since the first question; zero before it has come.
  std::chrono::milliseconds since_questions() const;
  // Waits for the program's end, reading what it still sends; its wait status. A program that
  // could not be started fails the test with the reason.
  std::optional<int> wait_for_end();
  // Sends what is left of the schedule at its times, also after the program's end.
  void finish_schedule();
  // After the program's end (keep_input): the bytes still waiting on the pty for the next
  // program to read, with the pty put in raw mode first so that a part line counts too.
  std::string unread_input();

 private:
  using Read = slotput::test_support::Read;
  // One read of what has come within `timeout_ms` (less when a scheduled send is due sooner);
  // answers the questions that have come and sends what the schedule has due.
  Read read_some(int timeout_ms);
  // Answers or sends what is due after the output so far; the milliseconds to the next send.
  std::optional<int> answer();

  std::string style_reply_;
  termios found_{};
  bool answered_ = false;
  bool fence_answered_ = false;
  std::optional<std::vector<Timed>> schedule_;
  std::size_t sent_ = 0;  // entries of the schedule sent so far
  std::optional<std::chrono::steady_clock::time_point> questions_at_;
  // The pty's own side is closed here once the child has it, unless kept.
  slotput::test_support::Pty pty_;
  std::optional<slotput::test_support::Child> child_;
  std::string output_;
};

// The last cursor style set in `output` (CSI n SP q), -1 when none.
int last_cursor_style(const std::string& output);

}  // namespace slotput_e2e
