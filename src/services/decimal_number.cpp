#include "services/decimal_number.h"

#include <algorithm>
#include <array>
#include <bit>

namespace slotput::services::decimal {

namespace {

bool is_inner_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// An unsigned integer of up to kMaxLimbs 32-bit limbs, least significant first. Big enough for
// 2^64 * 10^308 and for the scaled dividend of the smallest values that are not cut short.
constexpr int kMaxLimbs = 40;
struct Wide {
  std::array<std::uint32_t, kMaxLimbs> limb{};
  int size = 0;  // limbs in use; the top one is not zero
};

Wide make_wide(std::uint64_t value) {
  Wide w;
  while (value != 0) {
    w.limb[w.size++] = static_cast<std::uint32_t>(value);
    value >>= 32;
  }
  return w;
}

void multiply_small(Wide& w, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < w.size; ++i) {
    const std::uint64_t product = std::uint64_t{w.limb[i]} * factor + carry;
    w.limb[i] = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) w.limb[w.size++] = static_cast<std::uint32_t>(carry);
}

// Divides in place; returns whether a remainder was left. The quotient is never zero: the
// dividend is shifted to have 66 bits more than 5^n.
bool divide_small(Wide& w, std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (int i = w.size - 1; i >= 0; --i) {
    const std::uint64_t current = (remainder << 32) | w.limb[i];
    w.limb[i] = static_cast<std::uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  while (w.limb[w.size - 1] == 0) --w.size;
  return remainder != 0;
}

void shift_left(Wide& w, int bits) {
  const int limbs = bits / 32;
  const int rest = bits % 32;
  if (w.size == 0) return;
  int size = w.size + limbs + 1;
  for (int i = size - 1; i >= limbs; --i) {
    const int from = i - limbs;  // at most w.size, so the limb below it is always in use
    std::uint64_t value = from < w.size ? std::uint64_t{w.limb[from]} << rest : 0;
    if (rest != 0 && from >= 1) value |= w.limb[from - 1] >> (32 - rest);
    w.limb[i] = static_cast<std::uint32_t>(value);
  }
  for (int i = 0; i < limbs; ++i) w.limb[i] = 0;
  while (size > 0 && w.limb[size - 1] == 0) --size;
  w.size = size;
}

int bit_length(const Wide& w) {
  if (w.size == 0) return 0;
  return (w.size - 1) * 32 + std::bit_width(w.limb[w.size - 1]);
}

bool test_bit(const Wide& w, int index) {
  return (w.limb[index / 32] >> (index % 32)) & 1U;
}

// The 64 bits of `w` from bit `low` upwards.
std::uint64_t bits_from(const Wide& w, int low) {
  std::uint64_t result = 0;
  for (int i = 63; i >= 0; --i) {
    const int index = low + i;
    result = (result << 1) | (index / 32 < w.size && test_bit(w, index) ? 1U : 0U);
  }
  return result;
}

bool any_bit_below(const Wide& w, int end) {
  for (int i = 0; i < end / 32; ++i)
    if (w.limb[i] != 0) return true;
  const int rest = end % 32;
  return rest != 0 && (w.limb[end / 32] & ((std::uint32_t{1} << rest) - 1)) != 0;
}

// A value mantissa * 2^exponent with the top bit of the mantissa set.
struct Binary64 {
  std::uint64_t mantissa = 0;
  std::int64_t exponent = 0;
};

// (w + f) * 2^scale, where 0 <= f < 1 and `inexact` tells whether f > 0, rounded to 64 bits,
// nearest, ties to even. `w` has more than 64 bits whenever `inexact` is set.
Binary64 round_to_64_bits(const Wide& w, bool inexact, std::int64_t scale) {
  const int length = bit_length(w);
  if (length <= 64) {
    const std::uint64_t value = bits_from(w, 0);
    return {value << (64 - length), scale - (64 - length)};
  }
  const int low = length - 64;
  Binary64 result{bits_from(w, low), scale + low};
  const bool half = test_bit(w, low - 1);
  const bool beyond_half = inexact || any_bit_below(w, low - 1);
  if (half && (beyond_half || (result.mantissa & 1U) != 0)) {
    if (++result.mantissa == 0) {
      result.mantissa = std::uint64_t{1} << 63;
      ++result.exponent;
    }
  }
  return result;
}

constexpr std::uint64_t kLargestDoubleBits = 0x7FEF'FFFF'FFFF'FFFF;

// The 64-bit value rounded to the nearest double, ties to even, with the subnormal range.
std::optional<double> round_to_nearest_double(Binary64 value) {
  std::int64_t top = value.exponent + 63;  // the value lies in [2^top, 2^(top+1))
  if (top >= 1024) return std::nullopt;
  std::uint64_t bits = 0;
  if (top >= -1022) {
    std::uint64_t kept = value.mantissa >> 11;
    const std::uint64_t dropped = value.mantissa & 0x7FF;
    if (dropped > 0x400 || (dropped == 0x400 && (kept & 1U) != 0)) ++kept;
    if ((kept >> 53) != 0) {
      kept >>= 1;
      ++top;
    }
    if (top >= 1024) return std::nullopt;
    bits = (static_cast<std::uint64_t>(top + 1023) << 52) | (kept & ((std::uint64_t{1} << 52) - 1));
  } else {
    // Subnormal: the last kept bit is worth 2^-1074; at least 12 bits are dropped here.
    const std::int64_t shift = -1074 - value.exponent;
    if (shift > 64) return 0.0;
    std::uint64_t kept = 0;
    std::uint64_t dropped = value.mantissa;
    std::uint64_t half = std::uint64_t{1} << 63;
    if (shift < 64) {
      kept = value.mantissa >> shift;
      dropped = value.mantissa & ((std::uint64_t{1} << shift) - 1);
      half = std::uint64_t{1} << (shift - 1);
    }
    if (dropped > half || (dropped == half && (kept & 1U) != 0)) ++kept;
    bits = kept;  // a carry into bit 52 is the encoding of the smallest normal number
  }
  if (bits >= kLargestDoubleBits) return std::nullopt;
  return std::bit_cast<double>(bits);
}

constexpr std::array<std::uint32_t, 14> kPowersOfFive = {
    1,     5,      25,      125,     625,      3125,      15625,
    78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125};
constexpr std::array<std::uint32_t, 10> kPowersOfTen = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

int decimal_digit_count(std::uint64_t value) {
  int count = 0;
  for (; value != 0; value /= 10) ++count;
  return count;
}

}  // namespace

DecimalNumber scan_decimal(std::string_view line, std::size_t& pos) {
  DecimalNumber number;
  const auto skip_blanks = [&] {
    while (pos < line.size() && is_inner_blank(line[pos])) ++pos;
  };
  if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) {
    number.negative = line[pos] == '-';
    ++pos;
  }
  int used = 0;
  std::int64_t shift = 0;  // power of ten of the last used digit, before the exponent
  for (skip_blanks(); pos < line.size(); ++pos, skip_blanks()) {
    const char c = line[pos];
    if (c == '.' && !number.has_point) {
      number.has_point = true;
    } else if (is_digit(c)) {
      number.has_digit = true;
      if (used < kSignificantDigits && (used > 0 || c != '0')) {
        number.digits = number.digits * 10 + static_cast<std::uint64_t>(c - '0');
        ++used;
        if (number.has_point) --shift;
      } else if (used == 0 ? number.has_point : !number.has_point) {
        // A leading zero after the point moves the digits down; a digit past the used ones
        // before the point counts as a zero and moves them up.
        shift += used == 0 ? -1 : 1;
      }
    } else {
      break;
    }
  }
  std::int64_t exponent = 0;
  if (pos < line.size() &&
      (line[pos] == 'E' || line[pos] == 'e' || line[pos] == 'D' || line[pos] == 'd')) {
    number.has_exponent = true;
    ++pos;
    skip_blanks();
    bool negative = false;
    if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) {
      negative = line[pos] == '-';
      ++pos;
    }
    for (skip_blanks(); pos < line.size() && is_digit(line[pos]); ++pos, skip_blanks())
      exponent = std::min(exponent * 10 + (line[pos] - '0'), kExponentLimit);
    if (negative) exponent = -exponent;
  }
  skip_blanks();
  number.exponent = number.digits == 0 ? 0 : exponent + shift;
  return number;
}

std::optional<double> round_to_double(std::uint64_t digits, std::int64_t exponent) {
  if (digits == 0) return 0.0;
  const int count = decimal_digit_count(digits);
  // Below 10^-324 the value is less than half the smallest double; from 10^309 on it is above
  // the largest one.
  if (count + exponent <= -324) return 0.0;
  if (count - 1 + exponent >= 309) return std::nullopt;

  Wide w = make_wide(digits);
  if (exponent >= 0) {
    auto remaining = static_cast<int>(exponent);
    for (; remaining >= 9; remaining -= 9) multiply_small(w, kPowersOfTen[9]);
    multiply_small(w, kPowersOfTen[static_cast<std::size_t>(remaining)]);
    return round_to_nearest_double(round_to_64_bits(w, false, 0));
  }
  // digits / 10^n is (digits * 2^s / 5^n) * 2^-(n+s); s is chosen so that the quotient has at
  // least 66 bits, which leaves the bit below the 64 kept ones inside it.
  const auto n = static_cast<int>(-exponent);
  const int five_bits = n * 2322 / 1000 + 1;  // 5^n < 2^five_bits
  const int s = five_bits + 66 - bit_length(w);
  shift_left(w, s);
  bool inexact = false;
  int remaining = n;
  for (; remaining >= 13; remaining -= 13) inexact |= divide_small(w, kPowersOfFive[13]);
  inexact |= divide_small(w, kPowersOfFive[static_cast<std::size_t>(remaining)]);
  return round_to_nearest_double(round_to_64_bits(w, inexact, -static_cast<std::int64_t>(n) - s));
}

}  // namespace slotput::services::decimal
