// The decimal number of a number answer: scanning it out of the line, and rounding its exact value
// to double precision by way of a 64-bit mantissa.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace slotput::services::decimal {

// Only this many significant digits are used; any further digits count as zeros.
inline constexpr int kSignificantDigits = 18;
// Exponent digits that would pass this value count as this value.
inline constexpr std::int64_t kExponentLimit = 32767;

struct DecimalNumber {
  bool negative = false;
  bool has_digit = false;     // at least one digit before the exponent
  bool has_point = false;     // a decimal point
  bool has_exponent = false;  // an exponent letter, with or without digits
  // The value is digits * 10^exponent; digits holds the significant digits used.
  std::uint64_t digits = 0;
  std::int64_t exponent = 0;
};

// Scans the decimal number that begins at `pos` (the blanks before it already passed), passing
// over spaces and tabs inside it and after it, and leaves `pos` at the first character that is
// not part of it.
DecimalNumber scan_decimal(std::string_view line, std::size_t& pos);

// digits * 10^exponent rounded to a 64-bit mantissa (any exponent), then to the nearest double,
// ties to even, subnormals included. nullopt when that magnitude is not below the largest double.
std::optional<double> round_to_double(std::uint64_t digits, std::int64_t exponent);

}  // namespace slotput::services::decimal
