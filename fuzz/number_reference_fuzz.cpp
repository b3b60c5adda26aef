// Number answers against the big-integer reading: whenever the line, its spaces and tabs left
// out, is a plain decimal number (with a "!" or "#" after it, which change nothing), the answer
// reader gives exactly the reference's single-precision number or its overflow, and its
// double-precision step gives the reference's double. With a "%" or "&" after a plain number it
// gives the same number when the suffix fits a whole number of that range, else 13.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/stop.h"
#include "services/decimal_number.h"
#include "services/number_answer.h"
#include "support/bigint_reference.h"

namespace {

using slotput::fuzz::check;
using slotput::test_support::ReferenceReading;

struct Outcome {
  enum Kind { number, redo, error } kind = redo;
  std::uint32_t bits = 0;  // number: the single's bits; error: the code
  bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view line) {
  try {
    const std::optional<float> value = slotput::services::read_number_answer(line);
    if (!value) return {Outcome::redo, 0};
    std::uint32_t bits = 0;
    std::memcpy(&bits, &*value, sizeof bits);
    return {Outcome::number, bits};
  } catch (const slotput::Stop& stop) {
    return {Outcome::error, stop.code};
  }
}

Outcome expected(const ReferenceReading& reference) {
  if (reference.overflow) return {Outcome::error, 6};
  return {Outcome::number, reference.single_bits};
}

// Whether the plain decimal text (sign, digits, no point, no exponent) lies in [low, high].
bool whole_number_within(std::string_view text, std::int64_t low, std::int64_t high) {
  if (text.find_first_of(".EeDd") != std::string_view::npos) return false;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;  // no digit at all
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  if (text.size() > 12) return false;
  std::int64_t value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  if (negative) value = -value;
  return value >= low && value <= high;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::string text;
  for (const char c : line) {
    if (c != ' ' && c != '\t') text += c;
  }
  // A line whose first character is "&" holds a radix constant.
  if (!text.empty() && text[0] == '&') return 0;
  char suffix = 0;
  if (!text.empty() && std::strchr("!#%&", text.back()) != nullptr && text.back() != '\0') {
    suffix = text.back();
    text.pop_back();
  }
  const ReferenceReading reference = slotput::test_support::reference_decimal_reading(text);
  if (!reference.is_decimal) return 0;

  const Outcome got = read(line);
  if (suffix == '%' || suffix == '&') {
    const bool fits = suffix == '%' ? whole_number_within(text, -32768, 32767)
                                    : whole_number_within(text, -2147483648LL, 2147483647LL);
    check(got == (fits ? expected(reference) : Outcome{Outcome::error, 13}),
          "a whole number with an integer suffix reads as the reference, or 13 when out of range",
          line);
    return 0;
  }
  check(got == expected(reference), "the answer reads as the big-integer reference", line);

  std::size_t end = 0;
  const slotput::services::decimal::DecimalNumber number =
      slotput::services::decimal::scan_decimal(text, end);
  check(end == text.size(), "the decimal scan takes the whole number", text);
  const std::optional<double> value =
      slotput::services::decimal::round_to_double(number.digits, number.exponent);
  std::optional<std::uint64_t> double_bits;
  if (value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &*value, sizeof bits);
    double_bits = bits;
  }
  check(double_bits == reference.double_bits, "the double step agrees with the reference", text);
  return 0;
}
