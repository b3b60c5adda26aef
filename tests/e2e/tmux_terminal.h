// Runs the built slotput binary in a real terminal: a detached tmux session on a private server,
// with keys sent by name or as literal text and the pane read back as rows of text, the cursor
// and the cell colours.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/run_fixture.h"

namespace slotput_e2e {

// Guards every wait against a hang; it is not a speed check.
inline constexpr std::chrono::milliseconds kWaitDeadline{10000};

// The cursor of the pane, counted from 1 like the program's rows and columns.
struct Cursor {
  int column = 0;
  int row = 0;
  bool visible = false;
  bool operator==(const Cursor&) const = default;
};

// What the pane shows at one moment: every row's text with its trailing blanks cut, and the
// cursor, both read by one server command so that they belong together.
struct PaneSnapshot {
  std::vector<std::string> rows;
  Cursor cursor;
  bool operator==(const PaneSnapshot&) const = default;
};

// One character cell as drawn, with the SGR colour codes in force for it (39 and 49 are the
// terminal's default colours).
struct StyledCell {
  std::string glyph;  // UTF-8
  int foreground = 39;
  int background = 49;
};

class TmuxTerminal {
 public:
  // Why the tests cannot run here (no tmux to be found), or nothing when they can.
  static std::optional<std::string> missing();

  // Starts a private tmux server whose one session, `columns` by `rows`, runs slotput in
  // dir.drive(). A shell around the program records `stty -g` before and after it, its process
  // id and its exit status in dir.io(), then writes one line of its own (end_line) and waits, so
  // that the pane can still be read.
  // `redirection` is added to the program's command line as it stands, e.g. >"$1/stdout"
  // to send standard output to the file stdout in dir.io() ($1 is that directory).
  // `wrapper`, where given, is a command that runs the program, put before it as it stands
  // (no single quotes in it), such as strace with its options; the process id is then the
  // wrapper's.
  TmuxTerminal(const ScratchDir& dir, int columns, int rows = 25,
               const std::string& redirection = "", const std::string& wrapper = "");
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // Literal characters, as typed.
  void type(const std::string& text) const;
  // Keys by their tmux names: Enter, Escape, Left, C-c, Home, BSpace, DC, IC, F1, Up, C-End...
  void press(const std::vector<std::string>& keys) const;
  // Bytes as they stand, as a terminal sends its replies among the keys.
  void send_bytes(const std::string& bytes) const;
  // Text with keys written in angle brackets between the characters: "AB<Left><DC>C".
  void send(const std::string& keys_and_text) const;

  // Gives the pane a new size, as when the user resizes the terminal window.
  void resize(int columns, int rows);

  PaneSnapshot snapshot() const;
  // The pane's rows cell by cell with their colours (trailing blanks cut, as in snapshot).
  std::vector<std::vector<StyledCell>> styled_rows() const;
  // Whether the terminal has rung its bell since the session started.
  bool bell_rang() const;

  // Polls every 20 ms until `done` holds; false when the deadline passes first.
  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::milliseconds deadline = kWaitDeadline);
  // Waits until the pane has stayed the same for `quiet`; false when it keeps changing.
  bool wait_until_quiet(std::chrono::milliseconds quiet) const;

  bool program_started() const;
  bool program_ended() const;
  bool program_running() const { return program_started() && !program_ended(); }
  bool wait_for_end() const {
    return wait_until([this] { return program_ended(); });
  }
  // The program's process id, once it has started (0 when it never did).
  pid_t program_pid() const;
  void signal_program(int signal) const;
  // The shell's $? after the program: its exit status, or 128 + n when signal n ended it.
  std::optional<int> exit_status() const;
  std::string stty_before() const;
  std::string stty_after() const;

  // The line that the shell writes right after the program has ended with `status`.
  static std::string end_line(int status);
  // Numbered rows and the cursor, for failure messages.
  static std::string describe(const PaneSnapshot& pane);

 private:
  std::string tmux(const std::vector<std::string>& args) const;
  std::string io_file(const char* name) const;

  std::string io_;
  std::string socket_;
  int columns_;
  int rows_;
};

}  // namespace slotput_e2e
