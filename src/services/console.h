// The console as the other services see it: writing characters and line ends at
// the cursor, the current column, the console width, clearing the screen, the
// bell, and the editing of one answer line.
//
// When standard output is not the console, what is written goes to standard
// output with CR LF line ends and the column counts the characters written
// since the last line end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/standard_streams.h"

namespace slotput::services {

class Console {
 public:
  Console(platform::StandardStreams& streams, int width);

  int width() const { return width_; }
  // The 1-based column at which the next character goes (width + 1 after a
  // character in the last column).
  int current_column() const { return column_; }

  void write_char(std::uint8_t c);
  void write_text(std::string_view text);
  void end_line();
  void clear_screen();
  void beep();

  // Lets the user type one answer line and gives it back (0 to 255 bytes); the
  // cursor stays right after it and the line is not ended. Raises 62 when
  // standard input ends first; the break key raises the break stop.
  std::string edit_answer_line();

  // Hands everything written so far to the host.
  void flush();

 private:
  static constexpr std::size_t kMaxAnswer = 255;
  void put(std::string_view bytes);

  platform::StandardStreams& streams_;
  int width_;
  int column_ = 1;
  // A terminal reading whole lines has already moved to the next row when it
  // gave us the answer, so the caller's line end must not add another.
  bool row_already_ended_ = false;
};

}  // namespace slotput::services
