// Number answers: any line reads as a number, as "Redo from start", or raises 6 or 13, and
// nothing else; blanks around the line change nothing, and a minus sign in front negates.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/stop.h"
#include "services/number_answer.h"

namespace {

using slotput::fuzz::check;

struct Outcome {
  enum Kind { number, redo, error } kind = redo;
  std::uint32_t bits = 0;  // number: the single's bits; error: the code
  bool operator==(const Outcome&) const = default;
};

std::uint32_t bits_of(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

Outcome read(std::string_view line) {
  try {
    const std::optional<float> value = slotput::services::read_number_answer(line);
    if (!value) return {Outcome::redo, 0};
    check(std::isfinite(*value), "a number answer is finite", line);
    check(bits_of(*value) != 0x8000'0000U, "a zero answer is plain 0, never -0", line);
    return {Outcome::number, bits_of(*value)};
  } catch (const slotput::Stop& stop) {
    check(stop.code == 6 || stop.code == 13, "only 6 or 13 escape from reading a number", line);
    return {Outcome::error, stop.code};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const Outcome outcome = read(line);

  for (const char* blank : {" ", "\t", "\n"}) {
    check(read(blank + line) == outcome, "a blank before the line changes nothing", line);
    check(read(line + blank) == outcome, "a blank after the line changes nothing", line);
  }

  // A line that begins with a digit or a point has no sign; with a minus sign in front it reads
  // as the negated number, the same failure or the same complaint. The integer suffixes are left
  // out, since their ranges are not symmetric.
  const bool unsigned_start =
      !line.empty() && line[0] != '\0' && std::strchr("0123456789.", line[0]) != nullptr;
  if (unsigned_start && line.find_first_of("%&") == std::string::npos) {
    Outcome negated = outcome;
    if (outcome.kind == Outcome::number && outcome.bits != 0) negated.bits ^= 0x8000'0000U;
    check(read("-" + line) == negated, "a minus sign negates the number", line);
  }
  return 0;
}
