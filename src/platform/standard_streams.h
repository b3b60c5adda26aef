// Standard input and output as the services see them: whether each is the
// console, and byte-level reading and writing.
#pragma once

#include <string_view>

namespace slotput::platform {

class StandardStreams {
 public:
  virtual ~StandardStreams() = default;
  virtual bool input_is_console() const = 0;
  virtual bool output_is_console() const = 0;
  // The next byte of standard input, or -1 at its end.
  virtual int read_input_byte() = 0;
  // Whether the next byte of input (or its end) is known without waiting.
  virtual bool input_buffered() const = 0;
  virtual void write_output(std::string_view bytes) = 0;
  // Hands what was written to the host; done before every wait for input and at the end.
  virtual void flush_output() = 0;
  // Whether standard input is a terminal that echoes and edits each line itself
  // (one that cannot move the cursor) and standard output is that terminal: an
  // answer typed there, and the line end that Enter gave it, are shown already.
  virtual bool answer_shown_on_output() const { return false; }
};

}  // namespace slotput::platform
