#include "services/prompted_answers.h"

#include <optional>

#include "platform/stop.h"
#include "services/error_catalogue.h"
#include "services/number_answer.h"
#include "services/text_answer.h"

namespace slotput::services {
namespace {

// Failures that reading an answer out of its line may raise; they are shown and
// the question is asked again instead of ending the program.
bool is_reading_failure(std::uint16_t code) {
  return code == error::kOverflow || code == error::kTypeMismatch ||
         code == error::kOutOfStringSpace;
}

template <typename Reader>
auto ask(std::string_view prompt, Console& console, Reader read) {
  for (;;) {
    console.write_text(prompt);
    console.write_text("? ");
    const std::string line = console.edit_answer_line();
    console.end_line();
    std::optional<std::uint16_t> failed;
    try {
      if (auto answer = read(line)) return *answer;
    } catch (const Stop& failure) {
      if (!is_reading_failure(failure.code)) throw;
      failed = failure.code;
    }
    console.end_line();  // leaves one empty row below the typed text
    if (failed) {
      console.write_text(error_message(*failed));
      console.end_line();
    }
    console.write_text("Redo from start");
    console.end_line();
  }
}

}  // namespace

std::string ask_text(std::string_view prompt, Console& console) {
  return ask(prompt, console, read_text_answer);
}

float ask_number(std::string_view prompt, Console& console) {
  return ask(prompt, console, read_number_answer);
}

}  // namespace slotput::services
