/*
 * Runs a program inside a detached tmux session on its own socket, so that tests can feed it keys
 * and read back the screen it draws. The constructor writes a shell script into the io directory
 * and starts the session with it; the script leaves the terminal settings, process id and exit
 * status there as files, which the later queries read. Input, resizing and screen capture go
 * through tmux(), which spawns a client and throws when it fails. The session runs independently
 * of the caller, so effects are awaited by polling with wait_until or wait_until_quiet.
 */
#include "e2e/tmux_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace slotput_e2e {
namespace {

constexpr char kSession[] = "slotput";
constexpr std::chrono::milliseconds kPollInterval{20};

struct CommandResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Reads errno, so it has to be called before anything else can change it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The environment for tmux: this process's, with SHELL=/bin/sh. The server that the first command
// starts runs each pane's command with the shell that SHELL names, else the user's login shell,
// which for an account like nobody is nologin and ends the pane at once.
const std::vector<char*>& tmux_environment() {
  static std::vector<std::string> variables = [] {
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      // Dropping the inherited entry leaves one SHELL in the list, so a lookup cannot find the old
      // value first.
      if (std::strncmp(*entry, "SHELL=", 6) != 0) kept.emplace_back(*entry);
    }
    kept.emplace_back("SHELL=/bin/sh");
    return kept;
  }();
  // These pointers lead into the strings of `variables`, which must therefore be built first and
  // never change afterwards.
  static std::vector<char*> pointers = [] {
    std::vector<char*> list;
    for (std::string& variable : variables) list.push_back(variable.data());
    list.push_back(nullptr);
    return list;
  }();
  return pointers;
}

// Runs argv[0] (looked up in PATH) with standard input from /dev/null and collects both
// output streams.
CommandResult run_command(const std::vector<std::string>& args) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the spawned program; the copies that dup2
  // makes at 1 and 2 do not inherit the flag and stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) fail("pipe");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) fail("pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), tmux_environment().data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or the reads below would never see end of file and the
  // loop would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    // posix_spawnp returns its error number, while fail() takes it from errno.
    errno = spawned;
    fail("cannot run " + args.front());
  }

  CommandResult result;
  // Both pipes are polled together: draining one to its end first could block forever on a child
  // that is stuck writing to the other, full one.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (int i = 0; i < 2; ++i) {
      // A finished stream has fd -1, which poll ignores. Any event counts, not just POLLIN,
      // because a hang-up without data must still reach read() to be seen as the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // A child killed by a signal keeps status -1, which tmux() treats as a failure like any other
  // nonzero status.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// The path of an executable tmux, or nothing.
std::optional<std::string> find_tmux() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current directory: ":/bin" tries ./tmux and then /bin/tmux.
    const std::string candidate = (dir.empty() ? "." : dir) + "/tmux";
    struct stat info {};
    // The regular-file test is needed because X_OK also succeeds on a directory that may be
    // searched.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  if (access("/usr/bin/tmux", X_OK) == 0) return std::string("/usr/bin/tmux");
  return std::nullopt;
}

// Searches once per process. If nothing is found, the bare name is left for posix_spawnp to look
// up, and its error then names tmux.
const std::string& tmux_path() {
  static const std::string path = find_tmux().value_or("tmux");
  return path;
}

// A word for the shell, quoted so that nothing in it is special.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives three.
// snapshot() relies on this for its row count.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// Applies one SGR parameter list to the colours in force.
void apply_sgr(const std::string& params, int& foreground, int& background) {
  std::vector<int> codes;
  std::istringstream in(params);
  std::string code;
  while (std::getline(in, code, ';')) codes.push_back(code.empty() ? 0 : std::atoi(code.c_str()));
  // An escape without parameters, ESC[m, is a full reset, the same as code 0.
  if (codes.empty()) codes.push_back(0);
  // Codes apply from left to right and those that set no colour are passed over: "1;31;44" leaves
  // foreground 31 and background 44.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int c = codes[i];
    if (c == 0) {
      foreground = 39;
      background = 49;
    } else if ((c >= 30 && c <= 37) || c == 39 || (c >= 90 && c <= 97)) {
      foreground = c;
    } else if ((c >= 40 && c <= 47) || c == 49 || (c >= 100 && c <= 107)) {
      background = c;
    } else if (c == 38 || c == 48) {
      // Extended colours: 5;n or 2;r;g;b. They are none of the sixteen codes above.
      (c == 38 ? foreground : background) = 1000 + c;
      // Skips the arguments so they are not taken for codes of their own. In "38;5;31;1" i moves
      // from 0 to 2 and the loop goes on at the 1; otherwise 31 would be read as a foreground.
      if (i + 1 < codes.size()) i += codes[i + 1] == 5 ? 2 : 4;
    }
  }
}

}  // namespace

// An empty result means tmux was found; otherwise the text is the reason to report.
std::optional<std::string> TmuxTerminal::missing() {
  if (find_tmux()) return std::nullopt;
  return std::string(
      "tmux is not installed: the runs of slotput in a real terminal need it (apt-get install "
      "tmux)");
}

TmuxTerminal::TmuxTerminal(const ScratchDir& dir, int columns, int rows,
                           const std::string& redirection, const std::string& wrapper)
    : io_(dir.io().string()),
      socket_((dir.io() / "tmux.sock").string()),
      columns_(columns),
      rows_(rows) {
  // The wrapper is pasted as shell text into the single-quoted sh -c argument below, where a quote
  // would end that argument early.
  if (wrapper.find('\'') != std::string::npos)
    throw std::invalid_argument("a wrapper with a single quote: " + wrapper);
  // In the inner shell $0 is slotput-run, $1 the io directory and $2 the binary. The pid and
  // status files are written under another name and then moved, so a poller that sees one sees it
  // complete. The closing sleep keeps the pane alive, so the last screen can still be captured
  // after the program ends.
  const std::string io = shell_quoted(io_);
  // The inner shell writes its own process id and then becomes the program, so that the program
  // runs in the foreground with its signals at their defaults. The trap only keeps the outer
  // shell alive should a Ctrl-C ever reach it as a signal; a trapped signal is reset on exec.
  // No core file may land in the drive directory when a test ends the program with SIGQUIT.
  const std::string script =
      "trap : INT\n"
      "ulimit -c 0\n"
      "stty -g > " +
      io +
      "/stty_before\n"
      "sh -c 'echo $$ > \"$1/pid.new\" && mv \"$1/pid.new\" \"$1/pid\" && exec " +
      wrapper + " \"$2\" " + redirection +
      "' "
      "slotput-run " +
      io + " " + shell_quoted(SLOTPUT_BINARY) +
      "\n"
      "status=$?\n"
      "stty -g > " +
      io +
      "/stty_after\n"
      "echo $status > " +
      io +
      "/status.new\n"
      "mv " +
      io + "/status.new " + io +
      "/status\n"
      "echo \"[slotput exit $status]\"\n"
      "exec sleep 600\n";
  const std::string script_path = io_file("session.sh");
  {
    // The block closes the file before tmux starts a shell on it.
    std::ofstream out(script_path, std::ios::binary | std::ios::trunc);
    out << script;
    if (!out) throw std::runtime_error("cannot write " + script_path);
  }
  // Detached, since the client has no terminal to attach to. This can return before the program
  // runs; program_started() tells when its pid file exists.
  tmux({"new-session", "-d", "-s", kSession, "-x", std::to_string(columns), "-y",
        std::to_string(rows), "-c", dir.drive().string(), "sh " + shell_quoted(script_path)});
}

TmuxTerminal::~TmuxTerminal() {
  try {
    // Calls run_command directly, so a nonzero status from a server already gone is ignored;
    // nothing may escape a destructor.
    run_command({tmux_path(), "-S", socket_, "kill-server"});
  } catch (...) {
    // The server goes with its last client or session anyway; nothing more to do here.
  }
}

std::string TmuxTerminal::tmux(const std::vector<std::string>& args) const {
  // The socket separates this server from any other the user runs, and /dev/null as configuration
  // keeps personal settings out of the tests.
  std::vector<std::string> full = {tmux_path(), "-S", socket_, "-f", "/dev/null"};
  full.insert(full.end(), args.begin(), args.end());
  const CommandResult result = run_command(full);
  if (result.status != 0) {
    std::string line;
    for (const std::string& arg : args) line += " " + arg;
    throw std::runtime_error("tmux" + line + " failed with status " +
                             std::to_string(result.status) + ": " + result.err);
  }
  return result.out;
}

std::string TmuxTerminal::io_file(const char* name) const {
  return io_ + "/" + name;
}

void TmuxTerminal::type(const std::string& text) const {
  if (text.empty()) return;
  // An argument that ends in ";" would end the tmux command; "\;" there stands for ";" itself.
  std::string argument = text;
  if (argument.back() == ';') {
    argument.pop_back();
    argument += "\\;";
  }
  // With -l the word "Enter" is typed as five letters instead of pressing the key, and -- lets the
  // text begin with a dash.
  tmux({"send-keys", "-t", kSession, "-l", "--", argument});
}

void TmuxTerminal::send_bytes(const std::string& bytes) const {
  std::vector<std::string> args = {"send-keys", "-t", kSession, "-H"};
  // The unsigned type matters: a negative char would be widened and print as ffffffc3 instead of
  // c3.
  for (const unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    args.emplace_back(hex);
  }
  tmux(args);
}

void TmuxTerminal::press(const std::vector<std::string>& keys) const {
  if (keys.empty()) return;
  std::vector<std::string> args = {"send-keys", "-t", kSession};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

// Splits a mix such as "ab<Enter><Up>c" into type("ab"), press(Enter, Up) and type("c"). "<>" and
// a '<' with no '>' after it are typed as they are. Any other '<' opens a key name that runs to
// the next '>', so literal text of that shape belongs in type().
void TmuxTerminal::send(const std::string& keys_and_text) const {
  std::string text;
  std::vector<std::string> keys;
  std::size_t i = 0;
  while (i < keys_and_text.size()) {
    const std::size_t close = keys_and_text.find('>', i);
    if (keys_and_text[i] == '<' && close != std::string::npos && close > i + 1) {
      type(text);
      text.clear();
      keys.push_back(keys_and_text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      press(keys);
      keys.clear();
      text += keys_and_text[i++];
    }
  }
  // At most one of the two still holds something, because starting one kind flushes the other;
  // both calls ignore empty input.
  type(text);
  press(keys);
}

void TmuxTerminal::resize(int columns, int rows) {
  tmux(
      {"resize-window", "-t", kSession, "-x", std::to_string(columns), "-y", std::to_string(rows)});
  // Updated only once tmux has succeeded, since snapshot() checks the captured line count against
  // rows_.
  columns_ = columns;
  rows_ = rows;
}

PaneSnapshot TmuxTerminal::snapshot() const {
  // Screen and cursor are asked for in one client call, so the program gets no gap between two
  // calls in which to redraw.
  const std::vector<std::string> lines =
      split_lines(tmux({"capture-pane", "-p", "-t", kSession, ";", "display-message", "-p", "-t",
                        kSession, "#{cursor_x} #{cursor_y} #{cursor_flag}"}));
  // One line per row plus the cursor line: a pane of 24 rows must give 25.
  if (lines.size() != static_cast<std::size_t>(rows_) + 1) {
    throw std::runtime_error("tmux gave " + std::to_string(lines.size()) + " lines for a pane of " +
                             std::to_string(rows_) + " rows");
  }
  PaneSnapshot pane;
  for (int r = 0; r < rows_; ++r) pane.rows.push_back(without_trailing_blanks(lines[r]));
  std::istringstream cursor(lines.back());
  int visible = 0;
  cursor >> pane.cursor.column >> pane.cursor.row >> visible;
  // tmux counts from 0 and the snapshot from 1, so "0 0 1" becomes column 1, row 1, visible.
  pane.cursor.column += 1;
  pane.cursor.row += 1;
  pane.cursor.visible = visible != 0;
  return pane;
}

std::vector<std::vector<StyledCell>> TmuxTerminal::styled_rows() const {
  const std::vector<std::string> lines =
      split_lines(tmux({"capture-pane", "-p", "-e", "-t", kSession}));
  std::vector<std::vector<StyledCell>> rows;
  // Kept outside the line loop, so colours set on one row stay in force on the next until an
  // escape changes them.
  int foreground = 39;
  int background = 49;
  for (const std::string& line : lines) {
    std::vector<StyledCell> cells;
    std::size_t i = 0;
    while (i < line.size()) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        // The search for the final byte starts after the '[', which is itself in the set.
        // Sequences not ending in 'm' are skipped.
        const std::size_t end = line.find_first_of(
            "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') apply_sgr(line.substr(i + 2, end - i - 2), foreground, background);
        i = end + 1;
        continue;
      }
      // One UTF-8 character: a lead byte and its continuation bytes.
      std::size_t next = i + 1;
      while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
      // There is one cell per code point, so an index equals a screen column only while everything
      // before it is one column wide.
      cells.push_back({line.substr(i, next - i), foreground, background});
      i = next;
    }
    while (!cells.empty() && cells.back().glyph == " ") cells.pop_back();
    // Trailing spaces have been dropped whatever their colours, so rows differ in length and a
    // blank one is empty.
    rows.push_back(cells);
  }
  return rows;
}

bool TmuxTerminal::bell_rang() const {
  return without_trailing_blanks(
             tmux({"display-message", "-p", "-t", kSession, "#{window_bell_flag}"})) == "1";
}

bool TmuxTerminal::wait_until(const std::function<bool()>& done,
                              std::chrono::milliseconds deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Checked before the deadline, so the condition is tried at least once even with a deadline of
    // zero.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Each change restarts the count: with quiet at 200 ms and a change seen at 150 ms, success comes
// no earlier than 350 ms. The default deadline of wait_until still limits the whole wait, and
// false means the screen never settled.
bool TmuxTerminal::wait_until_quiet(std::chrono::milliseconds quiet) const {
  PaneSnapshot last = snapshot();
  auto since = std::chrono::steady_clock::now();
  return wait_until([&] {
    const PaneSnapshot now = snapshot();
    const auto at = std::chrono::steady_clock::now();
    if (!(now == last)) {
      last = now;
      since = at;
      return false;
    }
    return at - since >= quiet;
  });
}

bool TmuxTerminal::program_started() const {
  return access(io_file("pid").c_str(), F_OK) == 0;
}

// The script writes stty_after before status, so stty_after() can be read once this is true. The
// end line is echoed later and may not be on the screen yet.
bool TmuxTerminal::program_ended() const {
  return access(io_file("status").c_str(), F_OK) == 0;
}

// Waits for the pid file and returns 0 if it does not appear in time. With a wrapper this is the
// wrapper's process, unless the wrapper execs the program.
pid_t TmuxTerminal::program_pid() const {
  if (!wait_until([this] { return program_started(); })) return 0;
  const std::optional<std::string> text = read_whole(io_file("pid"));
  return text ? static_cast<pid_t>(std::atol(text->c_str())) : 0;
}

void TmuxTerminal::signal_program(int signal) const {
  const pid_t pid = program_pid();
  // kill() with 0 would signal the test's own process group, so 0 must not get through.
  if (pid <= 0) throw std::runtime_error("the program never started");
  if (kill(pid, signal) != 0) fail("kill");
}

// Empty until the program has ended. The shell reports death by a signal as 128 plus its number,
// so SIGQUIT (3) gives 131.
std::optional<int> TmuxTerminal::exit_status() const {
  const std::optional<std::string> text = read_whole(io_file("status"));
  if (!text || text->empty()) return std::nullopt;
  return std::atoi(text->c_str());
}

std::string TmuxTerminal::stty_before() const {
  return without_trailing_blanks(read_whole(io_file("stty_before")).value_or("<none>"));
}

std::string TmuxTerminal::stty_after() const {
  return without_trailing_blanks(read_whole(io_file("stty_after")).value_or("<none>"));
}

// Must match the line that the session script echoes after the program ends.
std::string TmuxTerminal::end_line(int status) {
  return "[slotput exit " + std::to_string(status) + "]";
}

std::string TmuxTerminal::describe(const PaneSnapshot& pane) {
  std::ostringstream text;
  for (std::size_t r = 0; r < pane.rows.size(); ++r) {
    text << (r + 1 < 10 ? " " : "") << r + 1 << "|" << pane.rows[r] << "\n";
  }
  text << "cursor at column " << pane.cursor.column << ", row " << pane.cursor.row << ", "
       << (pane.cursor.visible ? "shown" : "hidden") << "\n";
  return text.str();
}

}  // namespace slotput_e2e
