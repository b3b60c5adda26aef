#include "host/terminal_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <stdexcept>

#include "host/ending_cleanup.h"
#include "host/write_fully.h"

namespace slotput::host {

namespace {

struct HeldTerminal {
  int fd;
  termios found;  // the settings as the run found them
  termios raw;    // the settings the run keeps
};

// The keys terminal and the screen terminal (they may be one device).
constexpr int kMostTerminals = 2;

struct SavedAction {
  int signal;
  struct sigaction action;
};
constexpr int kMostSavedActions = 10;

constexpr std::size_t kAltStackSize = 64 * 1024;

// Signals that end the program; faults, which are handled on the alternate
// stack so that an exhausted stack still puts the terminal back.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Blocked while any handler runs, and while the session is set up and ended.
constexpr int kAsynchronousSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH};

void set_settings(int fd, const termios& settings) {
  while (::tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

sigset_t asynchronous_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kAsynchronousSignals) sigaddset(&set, signal);
  return set;
}

void set_default_action(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
}

void unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

termios raw_from(const termios& found) {
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  // ISTRIP too: typed UTF-8 needs all eight bits.
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// The session whose handlers are installed; the handlers find everything
// through it.
std::atomic<TerminalSession*> g_active_session{nullptr};

// The fault handlers' stack, so that a stack overflow still puts the terminal
// back. Only the active session uses it; kept out of the heap, whose growth
// would cost system calls at every start.
alignas(16) char g_alternate_stack[kAltStackSize];

static_assert(std::atomic<TerminalSession*>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handlers need lock-free atomics");

}  // namespace

// What the session shares with the signal handlers, which may call only
// async-signal-safe functions and read it only through lock-free atomics or
// fields that are written before an atomic publishes them.
struct TerminalSession::SignalState {
  HeldTerminal held[kMostTerminals];
  std::atomic<int> held_count{0};
  std::atomic<int> screen_fd{-1};

  // Two buffers, so that set_exit_sequence fills the one a handler does not
  // read and then makes it the current one.
  char exit_bytes[2][kExitSequenceCapacity];
  std::size_t exit_length[2] = {0, 0};
  std::atomic<int> exit_current{0};

  std::atomic<bool> resized{false};

  SavedAction saved_actions[kMostSavedActions];
  int saved_action_count = 0;
  struct sigaction stop_action {};
  std::terminate_handler saved_terminate = nullptr;

  bool alt_stack_installed = false;

  // Puts the found settings back, the last held first; async-signal-safe.
  void restore_settings() {
    for (int i = held_count.load() - 1; i >= 0; --i) set_settings(held[i].fd, held[i].found);
  }

  void enter_raw_settings() {
    const int count = held_count.load();
    for (int i = 0; i < count; ++i) set_settings(held[i].fd, held[i].raw);
  }

  // The way out by a signal or a fault: the exit sequence, then the settings.
  void put_terminals_back() {
    const int screen = screen_fd.load();
    if (screen >= 0) {
      const int current = exit_current.load();
      write_fully(screen, std::string_view(exit_bytes[current], exit_length[current]));
    }
    restore_settings();
  }
};

// The handlers: each finds the state of the active session, which is there
// for as long as they are installed.
struct SignalHandlers {
  static TerminalSession::SignalState* active() {
    TerminalSession* const session = g_active_session.load();
    return session != nullptr ? session->signals_.get() : nullptr;
  }

  // Writes out the output still held, closes the files, puts the terminals back
  // and ends the way the signal ends a program, so that the shell sees it.
  static void on_ending_signal(int signal) {
    write_held_output_and_close_files();
    if (TerminalSession::SignalState* const state = active()) state->put_terminals_back();
    set_default_action(signal);
    unblock(signal);
    raise(signal);
  }

  // Stops with the terminals put back; when continued, takes them again and has
  // the display repaint.
  static void on_stop_signal(int) {
    const int saved_errno = errno;
    TerminalSession::SignalState* const state = active();
    if (state != nullptr) state->put_terminals_back();
    set_default_action(SIGTSTP);
    unblock(SIGTSTP);
    raise(SIGTSTP);
    if (state != nullptr) {
      sigset_t stop;
      sigemptyset(&stop);
      sigaddset(&stop, SIGTSTP);
      sigprocmask(SIG_BLOCK, &stop, nullptr);
      sigaction(SIGTSTP, &state->stop_action, nullptr);
      state->enter_raw_settings();
      state->resized.store(true);
    }
    errno = saved_errno;
  }

  static void on_resize_signal(int) {
    if (TerminalSession::SignalState* const state = active()) state->resized.store(true);
  }

  [[noreturn]] static void on_terminate() {
    write_held_output_and_close_files();
    if (TerminalSession::SignalState* const state = active()) state->put_terminals_back();
    _exit(255);
  }

  static void install(TerminalSession::SignalState& state, int signal, void (*handler)(int),
                      int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = asynchronous_signals();
    // No SA_RESTART: a blocking read of the keys returns EINTR on a resize.
    action.sa_flags = flags;
    SavedAction& saved = state.saved_actions[state.saved_action_count++];
    saved.signal = signal;
    sigaction(signal, &action, &saved.action);
    if (signal == SIGTSTP) state.stop_action = action;
  }
};

TerminalSession::TerminalSession(bool input_is_console, bool output_is_console)
    : signals_(std::make_unique<SignalState>()) {
  TerminalSession* none = nullptr;
  if (!g_active_session.compare_exchange_strong(none, this))
    throw std::logic_error("a terminal session is already active");
  SignalState& state = *signals_;

  if (input_is_console) keys_fd_ = STDIN_FILENO;
  if (output_is_console) {
    screen_fd_ = STDOUT_FILENO;
  } else if (input_is_console) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      screen_fd_ = fd;
      opened_screen_ = true;
    }
  }
  winsize window{};
  if (screen_fd_ >= 0 && ::ioctl(screen_fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
      window.ws_col > 0) {
    size_.rows = window.ws_row;
    size_.columns = window.ws_col;
  }
  struct stat keys_status {};
  struct stat screen_status {};
  // The controlling terminal opened as /dev/tty has that file's own number; it is
  // the keys terminal when standard input is the controlling terminal, which is
  // when tcgetpgrp answers for it.
  screen_answers_to_keys_ = keys_fd_ >= 0 && screen_fd_ >= 0 &&
                            (opened_screen_ ? ::tcgetpgrp(keys_fd_) != -1
                                            : ::fstat(keys_fd_, &keys_status) == 0 &&
                                                  ::fstat(screen_fd_, &screen_status) == 0 &&
                                                  keys_status.st_rdev == screen_status.st_rdev);

  // No signal may find the terminals half taken.
  const sigset_t asynchronous = asynchronous_signals();
  sigset_t mask_before;
  sigprocmask(SIG_BLOCK, &asynchronous, &mask_before);

  // Every terminal is read before any is changed: the two may be one device.
  int held = 0;
  for (const int fd : {keys_fd_, screen_fd_}) {
    termios found{};
    if (fd < 0 || ::tcgetattr(fd, &found) != 0) continue;
    state.held[held++] = HeldTerminal{fd, found, raw_from(found)};
    if (fd == keys_fd_ && found.c_cc[VERASE] != _POSIX_VDISABLE) erase_byte_ = found.c_cc[VERASE];
  }
  state.held_count.store(held);
  state.screen_fd.store(screen_fd_);

  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t alternate{};
    alternate.ss_sp = g_alternate_stack;
    alternate.ss_size = kAltStackSize;
    state.alt_stack_installed = sigaltstack(&alternate, nullptr) == 0;
  }
  for (const int signal : kEndingSignals)
    SignalHandlers::install(state, signal, SignalHandlers::on_ending_signal, 0);
  for (const int signal : kFaultSignals)
    SignalHandlers::install(state, signal, SignalHandlers::on_ending_signal, SA_ONSTACK);
  SignalHandlers::install(state, SIGTSTP, SignalHandlers::on_stop_signal, 0);
  SignalHandlers::install(state, SIGWINCH, SignalHandlers::on_resize_signal, 0);
  state.saved_terminate = std::set_terminate(SignalHandlers::on_terminate);

  state.enter_raw_settings();
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

TerminalSession::~TerminalSession() {
  SignalState& state = *signals_;
  const sigset_t asynchronous = asynchronous_signals();
  sigset_t mask_before;
  sigprocmask(SIG_BLOCK, &asynchronous, &mask_before);

  state.restore_settings();
  std::set_terminate(state.saved_terminate);
  for (int i = state.saved_action_count - 1; i >= 0; --i) {
    sigaction(state.saved_actions[i].signal, &state.saved_actions[i].action, nullptr);
  }
  if (state.alt_stack_installed) {
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
  }
  state.held_count.store(0);
  state.screen_fd.store(-1);
  if (opened_screen_) ::close(screen_fd_);
  // The handlers are the ones found again: the next session may begin.
  g_active_session.store(nullptr);

  // Signals that came meanwhile now take their own actions.
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

bool TerminalSession::take_resized() {
  // A plain load first: the exchange, a locked instruction, only when a resize came.
  return signals_->resized.load(std::memory_order_relaxed) && signals_->resized.exchange(false);
}

bool TerminalSession::resize_pending() const {
  return signals_->resized.load(std::memory_order_relaxed);
}

void TerminalSession::set_exit_sequence(std::string_view bytes) {
  SignalState& state = *signals_;
  const int next = 1 - state.exit_current.load();
  const std::size_t length = std::min(bytes.size(), kExitSequenceCapacity);
  if (length > 0) std::memcpy(state.exit_bytes[next], bytes.data(), length);
  state.exit_length[next] = length;
  state.exit_current.store(next);
}

void PosixTerminalDevice::write_all(std::string_view bytes) {
  if (fd_ >= 0) write_fully(fd_, bytes);
}

std::optional<ScreenSize> PosixTerminalDevice::current_size() {
  winsize window{};
  if (fd_ < 0 || ::ioctl(fd_, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 ||
      window.ws_col == 0) {
    return std::nullopt;
  }
  return ScreenSize{window.ws_row, window.ws_col};
}

bool PosixTerminalDevice::take_resized() {
  return session_ != nullptr && session_->take_resized();
}

void PosixTerminalDevice::set_exit_sequence(std::string_view bytes) {
  if (session_ != nullptr) session_->set_exit_sequence(bytes);
}

}  // namespace slotput::host
