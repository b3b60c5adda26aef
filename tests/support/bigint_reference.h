// A second, deliberately plain reading of decimal numbers with exact big-integer arithmetic, to
// check the answer reader's rounding against. Slow, but simple enough to trust.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace slotput::test_support {

struct ReferenceReading {
  // Whether the text is a plain decimal number: an optional sign, digits with at most one point,
  // and an optional exponent (E or D in either case, optional sign, digits), with nothing else.
  // The other fields are only meaningful when it is.
  bool is_decimal = false;
  // Error 6: the magnitude reached the largest double, or the single-precision range overflowed.
  bool overflow = false;
  // Bits of the magnitude after the double-precision step; absent when that step overflowed.
  std::optional<std::uint64_t> double_bits;
  // Bits of the single-precision result, sign included; 0 stands for every zero result.
  std::uint32_t single_bits = 0;
};

// Reads `text` by the number rules: the first 18 significant digits, exponent digits saturating
// at 32767, the exact value rounded to 64 bits, then to double, then to single precision.
ReferenceReading reference_decimal_reading(std::string_view text);

}  // namespace slotput::test_support
