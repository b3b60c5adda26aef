#include "services/number_answer.h"

#include <cmath>
#include <cstdint>

#include "platform/stop.h"
#include "services/answer_blanks.h"
#include "services/decimal_number.h"
#include "services/error_catalogue.h"

namespace slotput::services {

namespace {

// From this magnitude on a double rounds to infinity as a single (2^128 - 2^103, the tie above
// the largest single, goes to the even 2^128).
constexpr double kSingleOverflowThreshold = 0x1.ffffffp+127;

bool is_suffix(char c) {
  return c == '!' || c == '#' || c == '%' || c == '&';
}

int radix_digit(char c, unsigned base) {
  int value = 16;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < static_cast<int>(base) ? value : -1;
}

// Reads a radix constant and its suffix, starting at the "&"; advances `pos` past them.
float read_radix_constant(std::string_view line, std::size_t& pos) {
  ++pos;
  unsigned base = 8;
  if (pos < line.size() && (line[pos] == 'H' || line[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < line.size() && (line[pos] == 'O' || line[pos] == 'o')) {
    ++pos;
  }
  bool negative = false;
  if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) {
    negative = line[pos] == '-';
    ++pos;
  }
  std::uint32_t digits = 0;
  for (; pos < line.size(); ++pos) {
    const int digit = radix_digit(line[pos], base);
    if (digit < 0) break;
    const std::uint64_t next = std::uint64_t{digits} * base + static_cast<unsigned>(digit);
    if (next > 0xFFFF'FFFF) break;  // this digit stays on the line
    digits = static_cast<std::uint32_t>(next);
  }
  char suffix = 0;
  if (pos < line.size() && is_suffix(line[pos])) suffix = line[pos++];
  if ((suffix == '%' && digits > (negative ? 0x8000U : 0xFFFFU)) ||
      (suffix == '&' && digits > (negative ? 0x8000'0000U : 0x7FFF'FFFFU)))
    raise_error(error::kTypeMismatch);
  const std::uint32_t bits = negative ? 0U - digits : digits;
  const std::int32_t integer = suffix != '&' && bits <= 0xFFFF
                                   ? static_cast<std::int16_t>(static_cast<std::uint16_t>(bits))
                                   : static_cast<std::int32_t>(bits);
  return static_cast<float>(integer);
}

// Whether a "%" (16-bit) or "&" (32-bit) suffix fits the decimal number.
bool fits_integer_suffix(const decimal::DecimalNumber& number, char suffix) {
  if (!number.has_digit || number.has_point || number.has_exponent) return false;
  const std::int64_t high = suffix == '%' ? 32767 : 2147483647LL;
  // Without a point or an exponent the exponent counts the dropped digits, so it is at least 0.
  if (number.digits > static_cast<std::uint64_t>(high) + 1) return false;
  auto magnitude = static_cast<std::int64_t>(number.digits);
  for (std::int64_t i = 0; i < number.exponent && magnitude != 0; ++i) {
    magnitude *= 10;
    if (magnitude > high + 1) return false;
  }
  // Up to high + 1 now: that one fits only as a negative number.
  return number.negative || magnitude <= high;
}

float read_decimal_number(std::string_view line, std::size_t& pos) {
  const decimal::DecimalNumber number = decimal::scan_decimal(line, pos);
  char suffix = 0;
  if (pos < line.size() && is_suffix(line[pos])) suffix = line[pos++];
  if ((suffix == '%' || suffix == '&') && !fits_integer_suffix(number, suffix))
    raise_error(error::kTypeMismatch);
  const std::optional<double> magnitude = decimal::round_to_double(number.digits, number.exponent);
  if (!magnitude || *magnitude >= kSingleOverflowThreshold) raise_error(error::kOverflow);
  const auto single = static_cast<float>(*magnitude);
  // A zero result is plain 0, whatever sign was typed.
  return number.negative && single != 0.0F ? -single : single;
}

}  // namespace

std::optional<float> read_number_answer(std::string_view line) {
  std::size_t pos = skip_line_blanks(line, 0);
  // Checks in this order: the suffix fits (13), the magnitude (6), only blanks follow (redo).
  const float value = pos < line.size() && line[pos] == '&' ? read_radix_constant(line, pos)
                                                            : read_decimal_number(line, pos);
  if (skip_line_blanks(line, pos) != line.size()) return std::nullopt;
  return value;
}

}  // namespace slotput::services
