#include "host/posix_standard_streams.h"

#include <unistd.h>

#include <cerrno>

namespace slotput::host {
namespace {

constexpr std::size_t kOutputLimit = 1 << 16;

}  // namespace

PosixStandardStreams::PosixStandardStreams()
    : input_is_console_(isatty(STDIN_FILENO) == 1),
      output_is_console_(isatty(STDOUT_FILENO) == 1),
      output_(STDOUT_FILENO, kOutputLimit) {}

void PosixStandardStreams::take_terminal_as_lines() {
  input_is_line_terminal_ = input_is_console_;
  answer_shown_on_output_ = input_is_console_ && output_is_console_;
  input_is_console_ = false;
  output_is_console_ = false;
}

// Input read ahead but never used is given back to a seekable standard input,
// so that whatever reads it next (say the rest of a shell script) starts right
// after the last answer. A pipe or a terminal cannot take it back.
PosixStandardStreams::~PosixStandardStreams() {
  flush_output();
  if (!input_is_console_ && input_next_ != input_end_) {
    ::lseek(STDIN_FILENO, -static_cast<off_t>(input_end_ - input_next_), SEEK_CUR);
  }
}

int PosixStandardStreams::read_input_byte() {
  if (input_next_ == input_end_) {
    if (input_ended_) return -1;
    flush_output();
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, input_, sizeof input_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      input_ended_ = true;  // an unreadable input counts as ended
      return -1;
    }
    input_next_ = 0;
    input_end_ = static_cast<std::size_t>(got);
    // A line of the terminal's own editing ends with the line feed that Enter gave.
    if (input_is_line_terminal_ && input_[input_end_ - 1] == '\n') input_[input_end_ - 1] = '\r';
  }
  return input_[input_next_++];
}

void PosixStandardStreams::write_output(std::string_view bytes) {
  while (!bytes.empty()) {
    bytes.remove_prefix(output_.hold(bytes));
    if (output_.full()) flush_output();
  }
}

void PosixStandardStreams::flush_output() {
  output_.write_out();
}

}  // namespace slotput::host
