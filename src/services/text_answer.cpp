/*
 * Reads a line as quoted or bare text after skipping leading blanks. Quotes keep commas and outer
 * spaces; bare text loses its trailing spaces and may hold no comma.
 */
#include "services/text_answer.h"

#include "services/answer_blanks.h"

namespace slotput::services {

std::optional<std::string> read_text_answer(std::string_view line) {
  const std::size_t pos = skip_line_blanks(line, 0);
  if (pos < line.size() && line[pos] == '"') {
    const std::size_t close = line.find('"', pos + 1);
    if (close == std::string_view::npos) return std::string(line.substr(pos + 1));
    // Only blanks may follow the closing quote.
    if (skip_line_blanks(line, close + 1) != line.size()) return std::nullopt;
    return std::string(line.substr(pos + 1, close - pos - 1));
  }
  const std::string_view text = line.substr(pos);
  // A comma would begin a second answer.
  if (text.find(',') != std::string_view::npos) return std::nullopt;
  const std::size_t last = text.find_last_not_of(' ');
  // A blank line is a valid answer, the empty text.
  return std::string(last == std::string_view::npos ? std::string_view{}
                                                    : text.substr(0, last + 1));
}

}  // namespace slotput::services
