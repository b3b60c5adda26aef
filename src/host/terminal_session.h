// The program's hold on its terminals for the run: which terminal the keys are
// read from and which one is drawn on, and their settings: raw while the run
// lasts, put back exactly as they were found when it ends. The way back on
// every other way out (a signal, a fault, std::terminate, a stop) is the signal
// handlers' (host/signal_handling.h), to whom the session hands the settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/signal_handling.h"
#include "platform/terminal_device.h"

namespace slotput::host {

// The platform's interfaces and values that this host part implements or uses.
using platform::ScreenSize;
using platform::TerminalDevice;

// Made once, in main, before anything is drawn. Only one is active at a time,
// since the signal handlers that put the terminals back are the process's own.
class TerminalSession {
 public:
  // The flags say whether standard input and standard output are terminals.
  // Throws std::logic_error, having changed nothing, while another session is
  // active.
  TerminalSession(bool input_is_console, bool output_is_console);
  // Puts every terminal's settings back as they were found. The display has
  // written its own finish sequence by then, so the exit sequence is not sent.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The terminal the keys are read from: standard input, -1 when it is not one.
  int keys_fd() const { return keys_fd_; }
  // The terminal drawn on: standard output when it is one, else the controlling
  // terminal when standard input is one (answers are echoed there), else -1.
  int screen_fd() const { return screen_fd_; }
  // The screen's size when the run started; 25 by 80 with no screen or no size.
  ScreenSize size() const { return size_; }
  // Whether the keys and the screen are one terminal (standard output or the
  // controlling terminal): what it answers to a question comes back among the
  // keys, where the keyboard takes it.
  bool screen_answers_to_keys() const { return screen_answers_to_keys_; }
  // The keys terminal's erase character, also read as Backspace; 7Fh when
  // there is none.
  std::uint8_t erase_byte() const { return erase_byte_; }

  // Whether a SIGWINCH came since the last call (or the run went on after a stop).
  bool take_resized();
  // The same, leaving it to be taken.
  bool resize_pending() const;
  // The bytes that the signal handlers write to the screen terminal on the way
  // out; kept in their fixed storage, cut to kExitSequenceCapacity.
  void set_exit_sequence(std::string_view bytes);

 private:
  bool takes_a_terminal() const { return keys_fd_ >= 0 || screen_fd_ >= 0; }

  TerminalModes modes_[kMostTerminals];
  std::size_t mode_count_ = 0;
  int keys_fd_ = -1;
  int screen_fd_ = -1;
  bool opened_screen_ = false;  // screen_fd_ is /dev/tty, opened here
  ScreenSize size_;
  bool screen_answers_to_keys_ = false;
  std::uint8_t erase_byte_ = 0x7F;
};

// The screen terminal as the renderer writes to it.
class PosixTerminalDevice : public TerminalDevice {
 public:
  // The screen terminal of `session`, which keeps its resizes and exit sequence.
  explicit PosixTerminalDevice(TerminalSession& session)
      : fd_(session.screen_fd()), session_(&session) {}
  // A terminal outside any session, -1 for none (then nothing is written): it
  // is never resized and keeps no exit sequence.
  explicit PosixTerminalDevice(int fd) : fd_(fd) {}

  // Loops over partial writes and interruptions; after any other failure (a
  // terminal hung up) the rest is dropped.
  void write_all(std::string_view bytes) override;
  std::optional<ScreenSize> current_size() override;
  bool take_resized() override;
  void set_exit_sequence(std::string_view bytes) override;

 private:
  int fd_;
  TerminalSession* session_ = nullptr;
};

}  // namespace slotput::host
