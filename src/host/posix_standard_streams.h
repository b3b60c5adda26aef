// Standard input and output on file descriptors 0 and 1, both buffered in the
// program: input is read in blocks and handed out byte by byte, output is kept
// until it is flushed or the buffer fills. The output is held where the
// signals that end the program find it and write it out (host/signal_handling.h).
#pragma once

#include "host/signal_handling.h"
#include "platform/standard_streams.h"

namespace slotput::host {

// The platform's interfaces and values that this host part implements or uses.
using platform::StandardStreams;

class PosixStandardStreams : public StandardStreams {
 public:
  PosixStandardStreams();

  // The terminal cannot move the cursor: it is no console. It is written lines
  // as redirected output is, and its keys come as lines that it echoes and
  // edits itself (canonical input), each ended by the line feed that Enter
  // gives it, which is read as 0Dh. Called before anything is read or written.
  void take_terminal_as_lines();
  ~PosixStandardStreams() override;
  PosixStandardStreams(const PosixStandardStreams&) = delete;
  PosixStandardStreams& operator=(const PosixStandardStreams&) = delete;

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }
  int read_input_byte() override;
  bool input_buffered() const override { return input_next_ != input_end_ || input_ended_; }
  void write_output(std::string_view bytes) override;
  void flush_output() override;
  bool answer_shown_on_output() const override { return answer_shown_on_output_; }

 private:
  bool input_is_console_;
  bool output_is_console_;
  bool input_is_line_terminal_ = false;
  bool answer_shown_on_output_ = false;
  HeldOutput output_;
  unsigned char input_[4096];
  std::size_t input_next_ = 0;
  std::size_t input_end_ = 0;
  bool input_ended_ = false;
};

}  // namespace slotput::host
