// Standard streams in memory: the input is a fixed string, the output is kept.
#pragma once

#include <string>

#include "platform/standard_streams.h"

namespace slotput::test_support {

// Serves input from a fixed string one byte at a time and gathers output in another string for
// tests to inspect. A flush moves no data: it counts itself and marks how much had been written,
// so output() can be ahead of flushed(). The console flags are set once and affect nothing else
// here.
class FakeStandardStreams : public platform::StandardStreams {
 public:
  explicit FakeStandardStreams(std::string input, bool input_is_console = false,
                               bool output_is_console = false)
      : input_(std::move(input)),
        input_is_console_(input_is_console),
        output_is_console_(output_is_console) {}

  bool input_is_console() const override { return input_is_console_; }
  bool output_is_console() const override { return output_is_console_; }
  int read_input_byte() override {
    if (next_ == input_.size()) return -1;
    // Without the cast, a byte of 0xFF could come out as -1 and look like the end of input.
    return static_cast<unsigned char>(input_[next_++]);
  }
  bool input_buffered() const override { return true; }
  void write_output(std::string_view bytes) override { output_.append(bytes); }
  void flush_output() override {
    ++flushes_;
    flushed_ = output_.size();
  }

  const std::string& output() const { return output_; }
  // What had been written by the last flush.
  std::string flushed() const { return output_.substr(0, flushed_); }
  int flushes() const { return flushes_; }

 private:
  std::string input_;
  std::size_t next_ = 0;
  bool input_is_console_;
  bool output_is_console_;
  std::string output_;
  int flushes_ = 0;
  std::size_t flushed_ = 0;
};

}  // namespace slotput::test_support
