#include "host/signal_handling.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <span>
#include <stdexcept>

namespace slotput::host {
namespace {

// The signals whose handlers serve them one by one, besides the lists.
constexpr int kOwnSignals[] = {kStopSignal, kContinueSignal, kResizeSignal, kCutShortSignal};

constexpr std::size_t kHandledSignalCount = std::size(kIgnoredSignals) + std::size(kEndingSignals) +
                                            std::size(kFaultSignals) + std::size(kOwnSignals);

constexpr std::array<int, kHandledSignalCount> kHandledSignals = [] {
  std::array<int, kHandledSignalCount> all{};
  std::size_t next = 0;
  for (const int signal : kIgnoredSignals) all[next++] = signal;
  for (const int signal : kEndingSignals) all[next++] = signal;
  for (const int signal : kFaultSignals) all[next++] = signal;
  for (const int signal : kOwnSignals) all[next++] = signal;
  return all;
}();

constexpr bool each_handled_once() {
  for (std::size_t i = 0; i < kHandledSignals.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (kHandledSignals[i] == kHandledSignals[j]) return false;
    }
  }
  return true;
}
static_assert(each_handled_once(), "a signal is in one list only, so it has one saved action");

// Room for every signal's saved action: the lists' and the real-time ones'.
constexpr std::size_t kMostSavedActions = NSIG;
static_assert(kHandledSignalCount < kMostSavedActions);

constexpr std::size_t kMostOpenFiles = 256;
// The bytes of the replies that a signal's way out reads and keeps, to find a
// cursor style among them.
constexpr std::size_t kKeptReplyBytes = 128;
constexpr std::size_t kAlternateStackSize = 64 * 1024;
// Of the handlers' deadline, what the held output may take; the rest is the
// exit sequence's, so that the terminal is put back even after a stalled output.
constexpr int kHeldOutputShareMs = kHandlersWriteDeadlineMs * 9 / 10;

struct SavedAction {
  int signal = 0;
  struct sigaction action {};
};

// The handlers' one state. Static, so that no handler finds it gone; zeroed
// at start, so that every list in it begins empty.
struct HandlersState {
  // The output held for standard output: bytes [begin, end) of `bytes`.
  struct {
    std::atomic<int> fd{-1};
    std::atomic<const char*> bytes{nullptr};
    std::atomic<std::size_t> begin{0};  // written up to here
    std::atomic<std::size_t> end{0};    // held up to here
    // The program's own write of it is under way: a signal that ends the
    // program leaves the ending to it, since only it learns what its write took.
    std::atomic<bool> main_writing{false};
    std::atomic<int> deferred_signal{0};
  } output;

  // The open files: descriptor + 1 in each used entry, 0 in a free one.
  std::atomic<int> open_files[kMostOpenFiles];

  // The terminals' way back.
  struct {
    std::atomic<bool> claimed{false};
    TerminalModes held[kMostTerminals];
    std::atomic<int> count{0};
    std::atomic<int> screen_fd{-1};
    // Two buffers, so that set_exit_sequence fills the one a handler does not
    // read and then makes it the current one.
    char exit_bytes[2][kExitSequenceCapacity] = {};
    std::size_t exit_length[2] = {0, 0};
    std::atomic<int> exit_current{0};
  } terminals;

  // The keys terminal on which replies are still on their way, and until when
  // (CLOCK_MONOTONIC milliseconds); -1: none.
  struct {
    std::atomic<int> fd{-1};
    std::atomic<long long> deadline_ms{0};
  } replies;

  // The screen is to be drawn anew: a resize, or the run went on after a stop.
  std::atomic<bool> resized{false};

  // What the handlers replaced, put back when the handling ends.
  struct {
    std::atomic<bool> active{false};
    SavedAction saved[kMostSavedActions];
    std::size_t saved_count = 0;
    // The signals blocked while a handler touches the terminals (made once, so
    // that no handler needs the C library's real-time numbers).
    sigset_t asynchronous{};
    // The mask in the waits that the resize and the continue cut short, and
    // those of the two that were not blocked before the handling.
    sigset_t waiting{};
    sigset_t unblocked_at_end{};
    struct sigaction stop_action {};
    std::terminate_handler saved_terminate = nullptr;
    bool alternate_stack = false;
    bool timer_made = false;
    timer_t cut_short_timer{};
  } installed;
};

constinit HandlersState g_handlers;

// The fault handlers' stack, so that a stack overflow still puts the terminals
// back; kept out of the heap, whose growth would cost system calls at every start.
alignas(16) char g_alternate_stack[kAlternateStackSize];

template <typename... Values>
constexpr bool all_lock_free = (std::atomic<Values>::is_always_lock_free && ...);
static_assert(all_lock_free<int, std::size_t, const char*, bool, long long>,
              "the signal handlers need lock-free values");

long long now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

sigset_t asynchronous_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  const SignalRange real_time = real_time_signals();
  for (int signal = real_time.first; signal <= real_time.last; ++signal) sigaddset(&set, signal);
  for (const int signal : {kStopSignal, kContinueSignal, kResizeSignal}) sigaddset(&set, signal);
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

void set_settings(int fd, const termios& settings) {
  while (::tcsetattr(fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

// The timer whose signal cuts a handler's blocked write short, again and again
// until it is stopped, so that one that lands just before the write still
// leaves the next to cut it.
void start_cut_short_timer() {
  if (!g_handlers.installed.timer_made) return;
  constexpr timespec every{0, kCutShortIntervalMs * 1'000'000L};
  const itimerspec repeating{every, every};
  timer_settime(g_handlers.installed.cut_short_timer, 0, &repeating, nullptr);
}

void stop_cut_short_timer() {
  if (!g_handlers.installed.timer_made) return;
  const itimerspec stopped{};
  timer_settime(g_handlers.installed.cut_short_timer, 0, &stopped, nullptr);
}

// Writes bytes[from, to) to `fd` until they are written, the descriptor takes
// no more, or `deadline` has passed, telling `taken` where each part ended; one
// try is made whatever the time. A write that blocks is cut short by the timer.
template <typename Taken>
void write_until(int fd, const char* bytes, std::size_t from, std::size_t to, long long deadline,
                 Taken taken) {
  bool tried = false;
  while (from < to && (!tried || now_ms() < deadline)) {
    tried = true;
    const ssize_t put = ::write(fd, bytes + from, to - from);
    if (put > 0) {
      from += static_cast<std::size_t>(put);
      taken(from);
    } else if (put == 0 || errno != EINTR) {
      return;
    }
  }
}

void write_held_output_until(long long deadline) {
  auto& output = g_handlers.output;
  const char* const bytes = output.bytes.load();
  if (bytes == nullptr) return;
  write_until(output.fd.load(), bytes, output.begin.load(), output.end.load(), deadline,
              [](std::size_t at) { g_handlers.output.begin.store(at); });
}

void close_open_files() {
  for (std::atomic<int>& entry : g_handlers.open_files) {
    const int listed = entry.exchange(0);
    if (listed != 0) ::close(listed - 1);
  }
}

void write_exit_sequence(long long deadline) {
  auto& terminals = g_handlers.terminals;
  const int screen = terminals.screen_fd.load();
  if (screen >= 0) {
    const int current = terminals.exit_current.load();
    write_until(screen, terminals.exit_bytes[current], 0, terminals.exit_length[current], deadline,
                [](std::size_t) {});
  }
}

// The terminals held now: the first `count` entries of the table.
std::span<const TerminalModes> held_terminals() {
  auto& terminals = g_handlers.terminals;
  return {terminals.held, static_cast<std::size_t>(terminals.count.load())};
}

void put_settings_back() {
  const auto held = held_terminals();
  for (auto terminal = held.rbegin(); terminal != held.rend(); ++terminal)
    set_settings(terminal->fd, terminal->found);
}

void put_terminals_back(long long deadline) {
  write_exit_sequence(deadline);
  put_settings_back();
}

bool ends_a_reply_parameter(char byte) {
  return (byte >= '0' && byte <= '9') || byte == ';' || byte == '?';
}

// The cursor style in the bytes of a reply to DECRQSS ("ESC P 1 $ r 2 SP q ESC \\"):
// digits between "$r" and " q"; -1 when there is none.
int cursor_style_in(const char* bytes, std::size_t length) {
  for (std::size_t at = 0; at + 1 < length; ++at) {
    if (bytes[at] != '$' || bytes[at + 1] != 'r') continue;
    int style = 0;
    std::size_t digit = at + 2;
    for (; digit < length && digit < at + 5 && bytes[digit] >= '0' && bytes[digit] <= '9'; ++digit)
      style = style * 10 + (bytes[digit] - '0');
    if (digit > at + 2 && digit + 1 < length && bytes[digit] == ' ' && bytes[digit + 1] == 'q')
      return style;
  }
  return -1;
}

// Reads and drops the replies still on their way, while the terminal is raw,
// one byte at a time, so that nothing typed after the fence's reply is taken
// from the shell: up to that reply's end (the first 'c' after a digit, ';' or
// '?', since its start may have been read already), the awaited deadline or
// `deadline`, whichever comes first. The timer's signal cuts the poll short.
// Gives the cursor style that a reply among them reported, -1 for none.
int read_awaited_replies(long long deadline) {
  const int fd = g_handlers.replies.fd.load();
  if (fd < 0) return -1;
  deadline = std::min(deadline, g_handlers.replies.deadline_ms.load());
  char kept[kKeptReplyBytes];
  std::size_t length = 0;
  char previous = 0;
  for (long long now = now_ms(); now < deadline; now = now_ms()) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (length != sizeof kept) kept[length++] = byte;  // once full, later bytes are dropped
    if (byte == 'c' && ends_a_reply_parameter(previous)) break;
    previous = byte;
  }
  return cursor_style_in(kept, length);
}

// After the exit sequence, which was made before the reply came: the style the
// terminal reported, so that its cursor is as the user had it.
void write_cursor_style(int style, long long deadline) {
  const int screen = g_handlers.terminals.screen_fd.load();
  if (screen < 0 || style < 0) return;
  char bytes[16] = {'\x1b', '['};
  std::size_t length = 2;
  char digits[4];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + style % 10);
    style /= 10;
  } while (style > 0 && count < sizeof digits);
  while (count > 0) bytes[length++] = digits[--count];
  bytes[length++] = ' ';
  bytes[length++] = 'q';
  write_until(screen, bytes, 0, length, deadline, [](std::size_t) {});
}

void take_terminals_again() {
  for (const TerminalModes& terminal : held_terminals()) set_settings(terminal.fd, terminal.raw);
}

// Cleans up and ends the way `signal` ends a program, so that the shell sees it.
[[noreturn]] void end_by_signal(int signal) {
  sigprocmask(SIG_BLOCK, &g_handlers.installed.asynchronous, nullptr);
  clean_up_before_ending();
  set_default_action(signal);
  unblock(signal);
  raise(signal);
  _exit(128 + signal);  // not reached: each signal handled here ends a process by default
}

// ---- The handlers ------------------------------------------------------------

void on_ending_signal(int signal) {
  auto& output = g_handlers.output;
  if (output.main_writing.load()) {
    // The write returns, cut short by this signal or by the timer, and then
    // ends the program.
    output.deferred_signal.store(signal);
    start_cut_short_timer();
    return;
  }
  end_by_signal(signal);
}

// A fault cannot wait: the instruction would fault again. The same signal sent
// by a process (kill, raise) is an ending like the others.
void on_fault_signal(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code <= 0)
    on_ending_signal(signal);
  else
    end_by_signal(signal);
}

// Stops with the terminals put back. The raise returns once the run is
// continued, or at once when the kernel discards the stop (an orphaned process
// group, a program that leads its own session): either way the terminals are
// taken again and the screen drawn anew, so that a stop that did not happen
// changes nothing. After a real one the continue handler does the same again.
void on_stop_signal(int) {
  const int saved_errno = errno;
  start_cut_short_timer();
  put_terminals_back(now_ms() + kHandlersWriteDeadlineMs);
  // An ending left to the program's own write keeps the timer that cuts it short.
  if (g_handlers.output.deferred_signal.load() == 0) stop_cut_short_timer();
  set_default_action(kStopSignal);
  unblock(kStopSignal);
  raise(kStopSignal);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, kStopSignal);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(kStopSignal, &g_handlers.installed.stop_action, nullptr);
  take_terminals_again();
  g_handlers.resized.store(true);
  errno = saved_errno;
}

// After any stop, also one by SIGSTOP, which no handler sees: whatever changed
// the terminals meanwhile (a shell puts its own settings back), the run takes
// them again and draws the screen anew.
void on_continue_signal(int) {
  const int saved_errno = errno;
  take_terminals_again();
  g_handlers.resized.store(true);
  errno = saved_errno;
}

void on_resize_signal(int) {
  g_handlers.resized.store(true);
}

// The timer's signal only cuts a write short; one sent from outside ends the
// program, as it would by default, with everything put back first.
void on_cut_short_signal(int signal, siginfo_t* info, void*) {
  if (info == nullptr || info->si_code != SI_TIMER) on_ending_signal(signal);
}

[[noreturn]] void on_terminate() {
  sigprocmask(SIG_BLOCK, &g_handlers.installed.asynchronous, nullptr);
  clean_up_before_ending();
  _exit(255);
}

// Installs `action` for `signal`, keeping the action it replaces to be put back.
void install_action(int signal, const struct sigaction& action) {
  auto& installed = g_handlers.installed;
  if (installed.saved_count == kMostSavedActions) return;
  SavedAction& saved = installed.saved[installed.saved_count++];
  saved.signal = signal;
  sigaction(signal, &action, &saved.action);
}

void install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = g_handlers.installed.asynchronous;
  // No SA_RESTART: a blocking read of the keys returns EINTR, and a blocked
  // write of the handlers or of the held output is cut short.
  action.sa_flags = flags;
  install_action(signal, action);
  if (signal == kStopSignal) g_handlers.installed.stop_action = action;
}

void install_with_info(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_mask = g_handlers.installed.asynchronous;
  action.sa_flags = SA_SIGINFO | flags;
  install_action(signal, action);
}

// Every action, the terminate handler, the timer and the alternate stack as found.
void put_handling_back() {
  auto& installed = g_handlers.installed;
  std::set_terminate(installed.saved_terminate);
  for (std::size_t i = installed.saved_count; i-- > 0;)
    sigaction(installed.saved[i].signal, &installed.saved[i].action, nullptr);
  installed.saved_count = 0;
  if (installed.timer_made) timer_delete(installed.cut_short_timer);
  installed.timer_made = false;
  if (installed.alternate_stack) {
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
  }
  installed.alternate_stack = false;
  installed.active.store(false);
}

}  // namespace

// ---- Installing --------------------------------------------------------------

SignalRange real_time_signals() {
  return {SIGRTMIN, SIGRTMAX};
}

SignalHandling::SignalHandling(Lifetime lifetime) : lifetime_(lifetime) {
  auto& installed = g_handlers.installed;
  bool idle = false;
  if (!installed.active.compare_exchange_strong(idle, true))
    throw std::logic_error("the signal handling is already installed");
  // No handler runs while the handling is half installed. The resize and the
  // continue stay blocked for the run but in the waits that they cut short,
  // whose mask is the one found here without them.
  installed.asynchronous = asynchronous_signals();
  sigset_t blocked = installed.asynchronous;
  for (const int signal : {kResizeSignal, kContinueSignal}) sigaddset(&blocked, signal);
  sigset_t found;
  sigprocmask(SIG_BLOCK, &blocked, &found);
  installed.waiting = found;
  sigemptyset(&installed.unblocked_at_end);
  for (const int signal : {kResizeSignal, kContinueSignal}) {
    if (sigismember(&found, signal) == 0) sigaddset(&installed.unblocked_at_end, signal);
    sigdelset(&installed.waiting, signal);
  }
  sigset_t for_the_run = found;
  for (const int signal : {kResizeSignal, kContinueSignal}) sigaddset(&for_the_run, signal);

  sigevent timer_signal{};
  timer_signal.sigev_notify = SIGEV_SIGNAL;
  timer_signal.sigev_signo = kCutShortSignal;
  installed.timer_made =
      timer_create(CLOCK_MONOTONIC, &timer_signal, &installed.cut_short_timer) == 0;

  // An alternate stack that someone else set is theirs: it is put back.
  stack_t alternate{};
  alternate.ss_sp = g_alternate_stack;
  alternate.ss_size = kAlternateStackSize;
  stack_t current{};
  installed.alternate_stack = sigaltstack(&alternate, &current) == 0;
  if (installed.alternate_stack && (current.ss_flags & SS_DISABLE) == 0) {
    sigaltstack(&current, nullptr);
    installed.alternate_stack = false;
  }

  for (const int signal : kIgnoredSignals) install(signal, SIG_IGN, 0);
  for (const int signal : kEndingSignals) install(signal, on_ending_signal, 0);
  const SignalRange real_time = real_time_signals();
  for (int signal = real_time.first; signal <= real_time.last; ++signal)
    install(signal, on_ending_signal, 0);
  for (const int signal : kFaultSignals) install_with_info(signal, on_fault_signal, SA_ONSTACK);
  install(kStopSignal, on_stop_signal, 0);
  install(kContinueSignal, on_continue_signal, 0);
  install(kResizeSignal, on_resize_signal, 0);
  install_with_info(kCutShortSignal, on_cut_short_signal, 0);
  installed.saved_terminate = std::set_terminate(on_terminate);
  sigprocmask(SIG_SETMASK, &for_the_run, nullptr);
}

SignalHandling::~SignalHandling() {
  auto& installed = g_handlers.installed;
  if (lifetime_ == Lifetime::process) return;
  {
    const AsynchronousSignalsBlocked blocked;
    put_handling_back();
    // Signals that came meanwhile take their own actions once `blocked` goes.
  }
  sigprocmask(SIG_UNBLOCK, &installed.unblocked_at_end, nullptr);
}

sigset_t waiting_signal_mask() {
  if (g_handlers.installed.active.load()) return g_handlers.installed.waiting;
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  sigdelset(&mask, kResizeSignal);
  sigdelset(&mask, kContinueSignal);
  return mask;
}

AsynchronousSignalsBlocked::AsynchronousSignalsBlocked() {
  const sigset_t asynchronous = asynchronous_signals();
  sigprocmask(SIG_BLOCK, &asynchronous, &before_);
}

AsynchronousSignalsBlocked::~AsynchronousSignalsBlocked() {
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

// ---- The held output -----------------------------------------------------------

HeldOutput::HeldOutput(int fd, std::size_t capacity)
    : buffer_(new char[capacity]), capacity_(capacity) {
  auto& output = g_handlers.output;
  const char* none = nullptr;
  if (!output.bytes.compare_exchange_strong(none, buffer_.get()))
    throw std::logic_error("an output is already held");
  // Nothing is held yet (begin and end are 0), so a handler writes nothing meanwhile.
  output.fd.store(fd);
}

HeldOutput::~HeldOutput() {
  auto& output = g_handlers.output;
  output.bytes.store(nullptr);
  output.end.store(0);
  output.begin.store(0);
}

std::size_t HeldOutput::hold(std::string_view bytes) {
  auto& output = g_handlers.output;
  const std::size_t end = output.end.load();
  const std::size_t taken = std::min(bytes.size(), capacity_ - end);
  if (taken > 0) std::memcpy(buffer_.get() + end, bytes.data(), taken);
  output.end.store(end + taken);  // the bytes are in place before they count as held
  return taken;
}

bool HeldOutput::full() const {
  return g_handlers.output.end.load() == capacity_;
}

void HeldOutput::write_out() {
  auto& output = g_handlers.output;
  const int fd = output.fd.load();
  output.main_writing.store(true);
  std::size_t from = output.begin.load();
  const std::size_t to = output.end.load();
  while (from < to && output.deferred_signal.load() == 0) {
    const ssize_t put = ::write(fd, buffer_.get() + from, to - from);
    if (put > 0) {
      from += static_cast<std::size_t>(put);
      output.begin.store(from);
    } else if (put == 0 || errno != EINTR) {
      break;  // an output that takes nothing more is dropped, as a closed screen would be
    }
  }
  output.main_writing.store(false);
  if (const int signal = output.deferred_signal.exchange(0)) end_by_signal(signal);
  // Emptied end first, so that a handler never sees bytes held twice.
  output.end.store(0);
  output.begin.store(0);
}

// ---- The open files --------------------------------------------------------------

void track_open_file(int fd) {
  for (std::atomic<int>& entry : g_handlers.open_files) {
    int free = 0;
    if (entry.compare_exchange_strong(free, fd + 1)) return;
  }
}

void forget_open_file(int fd) {
  for (std::atomic<int>& entry : g_handlers.open_files) {
    int listed = fd + 1;
    if (entry.compare_exchange_strong(listed, 0)) return;
  }
}

// ---- The terminals' way back -------------------------------------------------------

bool claim_terminals() {
  bool free = false;
  return g_handlers.terminals.claimed.compare_exchange_strong(free, true);
}

void hold_terminals(std::span<const TerminalModes> held, int screen_fd) {
  auto& terminals = g_handlers.terminals;
  const std::size_t count = std::min(held.size(), kMostTerminals);
  std::copy_n(held.begin(), count, terminals.held);
  terminals.screen_fd.store(screen_fd);
  terminals.count.store(static_cast<int>(count));
}

void release_terminals() {
  auto& terminals = g_handlers.terminals;
  terminals.count.store(0);
  terminals.screen_fd.store(-1);
  std::ranges::fill(terminals.exit_length, 0);
  g_handlers.replies.fd.store(-1);
  g_handlers.resized.store(false);
  terminals.claimed.store(false);
}

void set_exit_sequence(std::string_view bytes) {
  auto& terminals = g_handlers.terminals;
  const int next = 1 - terminals.exit_current.load();
  const std::size_t length = std::min(bytes.size(), kExitSequenceCapacity);
  if (length > 0) std::memcpy(terminals.exit_bytes[next], bytes.data(), length);
  terminals.exit_length[next] = length;
  terminals.exit_current.store(next);
}

void await_replies_at_exit(int keys_fd, long long deadline_ms) {
  // The deadline is in place before the descriptor publishes it.
  if (keys_fd >= 0) g_handlers.replies.deadline_ms.store(deadline_ms);
  g_handlers.replies.fd.store(keys_fd < 0 ? -1 : keys_fd);
}

bool take_resized() {
  // A plain load first: the exchange, a locked instruction, only when a resize came.
  return g_handlers.resized.load(std::memory_order_relaxed) && g_handlers.resized.exchange(false);
}

bool resize_pending() {
  return g_handlers.resized.load(std::memory_order_relaxed);
}

void clean_up_before_ending() {
  const long long start = now_ms();
  start_cut_short_timer();
  write_held_output_until(start + kHeldOutputShareMs);
  close_open_files();
  // The replies first, while the terminal is still raw: one may report the
  // cursor style to put back.
  const int reported_style = read_awaited_replies(start + kHandlersWriteDeadlineMs);
  write_exit_sequence(start + kHandlersWriteDeadlineMs);
  write_cursor_style(reported_style, start + kHandlersWriteDeadlineMs);
  put_settings_back();
  stop_cut_short_timer();
}

}  // namespace slotput::host
