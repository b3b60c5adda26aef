// Child processes and pseudo-terminals for the tests of what changes the process itself or runs
// on a real terminal: a pty in the settings a test gives it, a child that runs a function (which
// may exec a program) with the pty as its controlling terminal if one is given, the words of the
// child's failed check sent back over a pipe, and waits with a time limit.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slotput::test_support {

// What one look at a descriptor found: bytes, nothing within the time, or its end (a closed
// pipe, a pty whose other side has gone).
enum class Read { bytes, nothing, closed };

// Waits up to `timeout_ms` for `fd` and appends one read of what has come to `into`.
Read read_some(int fd, std::string& into, int timeout_ms);
// All that `fd` gives until its end.
std::string read_all(int fd);
// Writes every byte of `bytes`, over interruptions and short writes; false on an error.
bool write_all(int fd, std::string_view bytes);

// The settings a new pty has: cooked, as a new terminal has them.
termios fresh_pty_settings();
// `settings` in raw mode, as the program sets its terminal: a byte a read, no time limit.
termios raw(termios settings);

// A pseudo-terminal: the test's side (master) and the program's (slave), both open until closed.
class Pty {
 public:
  explicit Pty(const termios& settings = fresh_pty_settings(), winsize window = {0, 0, 0, 0});
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool opened() const { return master_ >= 0 && slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  // Hangs the terminal up, as a closed terminal window does.
  void close_master();
  // Leaves the program's side to the child alone, so that the test reads the pty's end after it.
  void close_slave();

  termios settings_now() const;
  void set_settings(const termios& settings) const;
  void resize(unsigned short rows, unsigned short columns) const;
  // Types `bytes` on the terminal, as its keys or its replies; false when they were not taken.
  bool type(std::string_view bytes) const;
  // What is left to read on the program's side, as the next program would read it: taken
  // without waiting for a line's end, the settings then put back.
  std::string unread_input() const;

 private:
  int master_ = -1;
  int slave_ = -1;
};

// The longest a test waits for a child by default; a hung child is killed by its alarm later.
inline constexpr std::chrono::milliseconds kChildPatience{20000};

// A forked child that runs `body`: "" when every check of its own held, else what went wrong,
// which is sent to the parent over a pipe; the child then exits with kCheckFailed. A body that
// execs a program gives, when the exec fails, why. The child has no core file and an alarm of
// 30 s. With a `terminal`, the pty's slave is the child's controlling terminal and its standard
// input, output and error, in a session of its own.
class Child {
 public:
  static constexpr int kCheckFailed = 99;

  explicit Child(const std::function<std::string()>& body, const Pty* terminal = nullptr);
  ~Child();  // kills a child that still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The wait status, once the child has ended; nothing while it runs.
  std::optional<int> ended();
  // The wait status once the child has ended, or nothing when it outlives `patience`.
  std::optional<int> wait(std::chrono::milliseconds patience = kChildPatience);
  // How the child ended, in words (wait_status.h): its failed check as it sent it, else its
  // ending, or that it outlived `patience`.
  std::string ending(std::chrono::milliseconds patience = kChildPatience);
  // The words of the child's failed check, once it has ended; empty when none failed.
  const std::string& failure() const { return failure_; }

 private:
  pid_t pid_ = -1;
  int report_ = -1;  // the read end of the pipe the child sends its failure on
  std::optional<int> status_;
  std::string failure_;
};

// In a child: runs the program `words` (the first is its path); gives why it could not.
std::string exec(std::vector<std::string> words);

}  // namespace slotput::test_support
