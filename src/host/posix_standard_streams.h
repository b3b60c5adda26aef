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
  ~PosixStandardStreams() override;
  PosixStandardStreams(const PosixStandardStreams&) = delete;
  PosixStandardStreams& operator=(const PosixStandardStreams&) = delete;

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }
  int read_input_byte() override;
  bool input_buffered() const override { return input_next_ != input_end_ || input_ended_; }
  void write_output(std::string_view bytes) override;
  void flush_output() override;

 private:
  bool input_is_console_;
  bool output_is_console_;
  HeldOutput output_;
  unsigned char input_[4096];
  std::size_t input_next_ = 0;
  std::size_t input_end_ = 0;
  bool input_ended_ = false;
};

}  // namespace slotput::host
