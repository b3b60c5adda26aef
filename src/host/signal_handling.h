// What the program does about signals, in one place: the signals it ignores,
// those that end it, the faults, the stop and the continue, the resize; and the
// one state the handlers work from: the output held for standard output, the
// open files, and the terminals' way back (their settings and exit sequence).
// The handlers call only async-signal-safe functions and read that state only
// through lock-free atomics, or fields written before an atomic publishes them.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace slotput::host {

// Ignored for the whole run: the break key is read as a key (SIGINT); a
// file-size limit arrives as EFBIG, which is a full disk (SIGXFSZ); a reader of
// standard output that goes away is the write's own failure and does not stop a
// copy halfway (SIGPIPE).
inline constexpr int kIgnoredSignals[] = {SIGINT, SIGXFSZ, SIGPIPE};
// End the program: what is held for standard output is written, the files are
// closed, the terminals put back, and the signal raised again with its default
// action, so that the shell sees how the program ended. Every signal whose
// default action ends a process is here, in kFaultSignals, a real-time signal
// (below) or SIGALRM (kCutShortSignal); SIGKILL and SIGSTOP cannot be caught.
inline constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,  SIGXCPU,
                                         SIGPROF, SIGVTALRM, SIGIO,   SIGPWR,  SIGSTKFLT};
// The same, handled on an alternate stack, so that an exhausted stack still
// puts the terminals back. These may be the kernel's answer to the instruction
// or system call just made (SIGTRAP for a breakpoint, SIGSYS for a call that a
// seccomp filter refuses), which it delivers even when blocked by putting the
// default action back: so they are never blocked, as the ending ones are while
// a terminal is taken or given back.
inline constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// The real-time signals end the program as the ending ones do. Their numbers
// are the C library's, known at run time: SIGRTMIN to SIGRTMAX.
struct SignalRange {
  int first;
  int last;
};
SignalRange real_time_signals();
// SIGTSTP stops the program with the terminals put back; SIGCONT, after any
// stop, takes them again and has the screen drawn anew, as SIGWINCH does; a
// wait for a key is cut short by each. SIGCONT and SIGWINCH are blocked for the
// run but in those waits (waiting_signal_mask). SIGALRM, from the handlers' own timer,
// cuts short a write of theirs that a descriptor does not take.
inline constexpr int kStopSignal = SIGTSTP;
inline constexpr int kContinueSignal = SIGCONT;
inline constexpr int kResizeSignal = SIGWINCH;
inline constexpr int kCutShortSignal = SIGALRM;

// How long the handlers' writes (the held output, then the exit sequence) may
// take in all before the files are closed and the program ends.
inline constexpr int kHandlersWriteDeadlineMs = 1000;
// How often the timer cuts a handler's blocked write short meanwhile.
inline constexpr int kCutShortIntervalMs = 50;

// The longest exit sequence kept for the way out by a signal; longer ones are
// cut to this length.
inline constexpr std::size_t kExitSequenceCapacity = 256;

// Installs every handler and ignores the ignored signals; put back as they were
// found when it goes, with std::terminate's handler and the signal mask, unless
// it is the process's own to its end (`Lifetime::process`: main's, after which
// the process ends, so that putting some sixty actions back would cost calls
// for nothing; the handlers find nothing left to undo by then). Made once, in
// main, before any file is opened. One at a time: a second one while the first
// lives throws std::logic_error, having changed nothing.
class SignalHandling {
 public:
  enum class Lifetime : bool { scoped, process };
  explicit SignalHandling(Lifetime lifetime = Lifetime::scoped);
  ~SignalHandling();
  SignalHandling(const SignalHandling&) = delete;
  SignalHandling& operator=(const SignalHandling&) = delete;

 private:
  Lifetime lifetime_;
};

// The signal mask for a wait that the resize and the continue cut short (the
// wait for a key, the key prompt's pause: a ppoll with this mask): the run's
// mask without them. Outside such waits they are blocked while the handling
// lives, so that one that comes after the check for a pending resize and
// before the wait is handled in the wait, which it ends at once.
sigset_t waiting_signal_mask();

// Blocks the signals whose handlers touch the terminals (the ending ones, the
// stop, the continue, the resize) while it lives, so that none finds the
// terminals half taken or half given back.
class AsynchronousSignalsBlocked {
 public:
  AsynchronousSignalsBlocked();
  ~AsynchronousSignalsBlocked();
  AsynchronousSignalsBlocked(const AsynchronousSignalsBlocked&) = delete;
  AsynchronousSignalsBlocked& operator=(const AsynchronousSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

// ---- The output held for a descriptor ----------------------------------------

// Output kept in the program for `fd` until it is written: bytes [begin, end)
// of its buffer, which the handlers write out before the program ends. Its
// state lives in the handlers' state, so there is one at a time (standard
// output's); a second one throws std::logic_error.
class HeldOutput {
 public:
  HeldOutput(int fd, std::size_t capacity);
  ~HeldOutput();  // forgets it; what is still held is not written
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // Holds as much of `bytes` as there is room for; gives how many bytes it took.
  std::size_t hold(std::string_view bytes);
  bool full() const;
  // Writes what is held, noting each part the descriptor takes, going on after
  // partial writes and interruptions; a descriptor that takes nothing more drops
  // the rest. Nothing is held afterwards. A signal that ends the program during
  // the write ends it here, once the write has told how much it took, so that no
  // byte is written twice.
  void write_out();

 private:
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
};

// ---- The open files -----------------------------------------------------------

// The descriptors of the files the program has open; the handlers close those
// still listed. A full list leaves a descriptor unlisted (the process's end
// closes it).
void track_open_file(int fd);
void forget_open_file(int fd);

// ---- The terminals' way back --------------------------------------------------

struct TerminalModes {
  int fd = -1;
  termios found{};  // the settings as the run found them
  termios raw{};    // the settings the run keeps
};
// The keys terminal and the screen terminal (they may be one device).
inline constexpr std::size_t kMostTerminals = 2;

// Claims the terminals' way back for one terminal session; false while another
// holds it.
bool claim_terminals();
// Hands the handlers the terminals to put back on the way out and at a stop, and
// to take again (raw) after a stop; `screen_fd` (-1: none) gets the exit
// sequence. At most kMostTerminals; with the asynchronous signals blocked.
void hold_terminals(std::span<const TerminalModes> terminals, int screen_fd);
// Forgets the terminals and frees the claim; with the asynchronous signals blocked.
void release_terminals();
// The bytes the handlers write to the screen terminal on the way out, cut to
// kExitSequenceCapacity.
void set_exit_sequence(std::string_view bytes);
// The keys terminal on which replies to the program's questions are still on their way, until
// `deadline_ms` (CLOCK_MONOTONIC milliseconds); a signal's way out reads and drops what comes
// there, up to the end of the fence's reply (CSI ? ... c) or that deadline, before it puts the
// terminal back, so that no reply is left for the shell to read. -1 forgets it.
void await_replies_at_exit(int keys_fd, long long deadline_ms);
// Whether the screen is to be drawn anew since the last call (a resize, or the
// run went on after a stop).
bool take_resized();
// The same, leaving it to be taken.
bool resize_pending();

// Writes the held output, closes every listed file and puts the terminals back
// (having read the replies still awaited), within the handlers' deadline, as a signal that ends the
// program does before it is raised again. Async-signal-safe.
void clean_up_before_ending();

}  // namespace slotput::host
