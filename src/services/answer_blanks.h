// The blanks that may stand around the answers in a finished answer line.
#pragma once

#include <cstddef>
#include <string_view>

namespace slotput::services {

// Space, tab and line feed.
constexpr bool is_line_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The index of the first character from `pos` on that is not a blank.
constexpr std::size_t skip_line_blanks(std::string_view line, std::size_t pos) {
  while (pos < line.size() && is_line_blank(line[pos])) ++pos;
  return pos;
}

}  // namespace slotput::services
