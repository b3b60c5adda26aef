#include "services/text_answer.h"

namespace slotput::services {

namespace {

bool is_line_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

std::optional<std::string> read_text_answer(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size() && is_line_blank(line[pos])) ++pos;
  if (pos < line.size() && line[pos] == '"') {
    const std::size_t close = line.find('"', pos + 1);
    if (close == std::string_view::npos) return std::string(line.substr(pos + 1));
    for (std::size_t i = close + 1; i < line.size(); ++i)
      if (!is_line_blank(line[i])) return std::nullopt;
    return std::string(line.substr(pos + 1, close - pos - 1));
  }
  const std::string_view text = line.substr(pos);
  // A comma would begin a second answer.
  if (text.find(',') != std::string_view::npos) return std::nullopt;
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view{}
                                                    : text.substr(0, last + 1));
}

}  // namespace slotput::services
