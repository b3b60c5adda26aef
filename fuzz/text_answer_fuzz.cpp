// Text answers: any line gives a text or "Redo from start", never a failure. The answer is the
// quoted part of the line, or the line less its leading blanks and trailing spaces, and a comma
// outside the quotes or a character after the closing quote makes the line invalid.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "services/text_answer.h"

namespace {

using slotput::fuzz::check;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The answer the line holds, read the plain way: nullopt for "Redo from start".
std::optional<std::string> plain_reading(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && is_blank(line[start])) ++start;
  const std::string_view rest = line.substr(start);
  if (!rest.empty() && rest[0] == '"') {
    const std::string_view inside = rest.substr(1);
    const std::size_t close = inside.find('"');
    if (close == std::string_view::npos) return std::string(inside);
    for (const char c : inside.substr(close + 1)) {
      if (!is_blank(c)) return std::nullopt;
    }
    return std::string(inside.substr(0, close));
  }
  std::string answer;
  for (const char c : rest) {
    if (c == ',') return std::nullopt;
    answer += c;
  }
  while (!answer.empty() && answer.back() == ' ') answer.pop_back();
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> answer = slotput::services::read_text_answer(line);
  check(answer == plain_reading(line), "the answer is the quoted or trimmed text", line);
  if (answer) {
    check(answer->size() <= line.size(), "the answer is no longer than the line", line);
    check(line.find(*answer) != std::string::npos, "the answer is a part of the line", line);
  }
  // Blanks before the line never change what it holds.
  for (const char* blank : {" ", "\t", "\n"}) {
    check(slotput::services::read_text_answer(blank + line) == answer,
          "a blank before the line changes nothing", line);
  }
  return 0;
}
