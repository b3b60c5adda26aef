#include "services/console.h"

#include "platform/stop.h"
#include "services/error_catalogue.h"

namespace slotput::services {

Console::Console(platform::StandardStreams& streams, int width)
    : streams_(streams), width_(width) {}

void Console::put(std::string_view bytes) {
  streams_.write_output(bytes);
}

void Console::write_char(std::uint8_t c) {
  row_already_ended_ = false;
  if (column_ == width_ + 1 && streams_.output_is_console()) end_line();
  const char byte = static_cast<char>(c);
  put(std::string_view(&byte, 1));
  ++column_;
}

void Console::write_text(std::string_view text) {
  for (const char c : text) write_char(static_cast<std::uint8_t>(c));
}

void Console::end_line() {
  if (row_already_ended_) {
    row_already_ended_ = false;
    return;
  }
  put("\r\n");
  column_ = 1;
}

void Console::clear_screen() {
  row_already_ended_ = false;
  if (!streams_.output_is_console()) return;  // the screen is not standard output
  put("\x1b[H\x1b[2J");
  column_ = 1;
}

void Console::beep() {
  if (streams_.output_is_console()) put("\a");
}

void Console::flush() {
  streams_.flush_output();
}

std::string Console::edit_answer_line() {
  const bool lines_from_terminal = streams_.input_is_console();
  const bool echo = !lines_from_terminal && streams_.output_is_console();
  std::string line;
  for (;;) {
    streams_.flush_output();
    const int byte = streams_.read_input_byte();
    if (byte < 0) raise_error(error::kInputPastEndOfFile);
    if (byte == '\r' || (lines_from_terminal && byte == '\n')) break;
    if (line.size() >= kMaxAnswer) {
      beep();
      continue;
    }
    line.push_back(static_cast<char>(byte));
    if (echo) {
      const char shown = byte < 0x20 ? '?' : static_cast<char>(byte);
      put(std::string_view(&shown, 1));
    }
  }
  if (!streams_.output_is_console()) put(line);
  column_ += static_cast<int>(line.size());
  if (lines_from_terminal && streams_.output_is_console()) row_already_ended_ = true;
  return line;
}

}  // namespace slotput::services
