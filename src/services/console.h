// The console as the other services see it: writing characters and line ends at
// the cursor, the current column, the console width, clearing the screen, the
// bell, and the editing of one answer line.
//
// When standard output is the console, what is written goes to the screen.
// Otherwise it goes to standard output with CR LF line ends, the column counts
// the characters written since the last line end, and a typed answer is written
// there once, when Enter ends it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/standard_streams.h"
#include "services/screen.h"

namespace slotput::services {

class Console {
 public:
  Console(platform::StandardStreams& streams, platform::Display& display,
          platform::Keyboard& keyboard);

  int width() const { return screen_.width(); }
  // The 1-based column at which the next character goes (width + 1 after a
  // character in the last column).
  int current_column() const;

  void write_char(std::uint8_t c);
  void write_text(std::string_view text);
  void end_line();
  void clear_screen();
  void beep();

  // Lets the user type one answer line and gives it back (0 to 255 bytes); the
  // cursor stays right after it and the line is not ended. Raises 62 when
  // standard input ends first; the break key raises the break stop.
  std::string edit_answer_line();

  // Hands everything written so far to the host and brings the screen up to date.
  void flush();

 private:
  platform::StandardStreams& streams_;
  platform::Keyboard& keyboard_;
  Screen screen_;
  const bool to_screen_;
  int output_column_ = 1;
  // The terminal showed the answer and its line end: the next line end is there.
  bool line_end_shown_ = false;
};

}  // namespace slotput::services
