// Runs the built slotput binary on a pseudo-terminal that the test plays the part of: it reads
// every byte the program sends, answers the program's question for the cursor style when told
// what to answer, and types keys.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/run_fixture.h"

namespace slotput_e2e {

// The program's question for the terminal's cursor style (DECRQSS of DECSCUSR).
inline constexpr std::string_view kStyleQuery = "\x1bP$q q\x1b\\";

// Every field has an initializer, so that a designated initializer may name only some.
struct PtyOptions {
  std::string term = "xterm";  // TERM; TERMINFO and TERMINFO_DIRS are taken out
  // What the terminal answers to the cursor style question, once (empty: no answer).
  std::string style_reply{};
  // Words put before the binary (a tracer); the leak checker of a sanitizer build is then off.
  std::vector<std::string> wrapper{};
  // Standard output goes to this file instead of the pty.
  std::optional<std::filesystem::path> output_file{};
};

// The program on a pty of 25 rows by 80 columns in dir.drive(), with the pty's own settings
// (cooked) as a new terminal has them. Every wait gives up after 10 s.
class PtyRun {
 public:
  PtyRun(const ScratchDir& dir, PtyOptions options);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  // The pty's settings as the program found them, and as they are now.
  const termios& found_settings() const { return found_; }
  termios settings_now() const;
  pid_t pid() const { return pid_; }
  // All the program has sent so far.
  const std::string& output() const { return output_; }

  void type(std::string_view bytes) const;

  // Reads what the program sends until `done` holds of all of it; false after 10 s.
  bool wait_for(const std::function<bool(const std::string&)>& done);
  // Reads until `text` has come after offset `from`.
  bool wait_for_text(const std::string& text, std::size_t from = 0);
  // Reads what comes for `ms` milliseconds.
  void read_for(int ms);
  // Waits for the program's end, reading what it still sends; its wait status.
  std::optional<int> wait_for_end();

 private:
  enum class Read { bytes, nothing, closed };
  // One read of what has come within `timeout_ms`; answers the question when it has come.
  Read read_some(int timeout_ms);

  std::string style_reply_;
  termios found_{};
  bool answered_ = false;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  std::optional<int> status_;
};

// The last cursor style set in `output` (CSI n SP q), -1 when none.
int last_cursor_style(const std::string& output);

}  // namespace slotput_e2e
