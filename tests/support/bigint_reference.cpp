/*
 * Reads a decimal text into an exact fraction of big integers, rounds it by binary long division
 * and packs the result into IEEE bits. The rounding is a chain of 64, 53 and 24 bits in which each
 * step starts from the previous step's result, so the effects of repeated rounding are kept. Zero
 * is the empty vector, and the helpers rely on numbers having no zero limbs on top.
 */
#include "support/bigint_reference.h"

#include <algorithm>
#include <string>
#include <vector>

namespace slotput::test_support {

namespace {

// Non-negative integer, 32-bit limbs, least significant first, no zero limbs on top.
using Big = std::vector<std::uint32_t>;

void trim(Big& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

Big from_u64(std::uint64_t value) {
  Big a{static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
  trim(a);
  return a;
}

// Takes the two lowest limbs and drops the rest, so the value must fit in 64 bits.
std::uint64_t to_u64(const Big& a) {
  std::uint64_t value = 0;
  for (std::size_t i = std::min<std::size_t>(a.size(), 2); i-- > 0;) value = (value << 32) | a[i];
  return value;
}

// a = a * factor + addend, in place. The 64-bit sum cannot overflow, as (2^32 - 1)^2 + 2^32 - 1 <
// 2^64. An empty `a` becomes the addend, or stays empty when that is 0; a factor of 0 would leave
// zero limbs on top.
void multiply_add(Big& a, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  std::uint32_t* limb = a.data();
  for (std::size_t i = 0, n = a.size(); i < n; ++i) {
    const std::uint64_t value = std::uint64_t{limb[i]} * factor + carry;
    limb[i] = static_cast<std::uint32_t>(value);
    carry = value >> 32;
  }
  if (carry != 0) a.push_back(static_cast<std::uint32_t>(carry));
}

// Zero has length 0; the limbs {0, 1}, which are 2^32, give 32 + 1 = 33.
std::int64_t bit_length(const Big& a) {
  if (a.empty()) return 0;
  std::int64_t length = static_cast<std::int64_t>(a.size() - 1) * 32;
  for (std::uint32_t top = a.back(); top != 0; top >>= 1) ++length;
  return length;
}

// `bits` must not be negative. A shift by 35 puts one zero limb below and moves the others by 3
// bits.
Big shift_left(const Big& a, std::int64_t bits) {
  if (a.empty()) return a;
  const auto limbs = static_cast<std::size_t>(bits / 32);
  const auto rest = static_cast<unsigned>(bits % 32);
  Big result(limbs, 0);
  std::uint32_t carry = 0;
  for (const std::uint32_t limb : a) {
    // A whole-limb shift is handled apart because shifting a 32-bit value by 32 is undefined.
    result.push_back(rest == 0 ? limb : (limb << rest) | carry);
    carry = rest == 0 ? 0 : limb >> (32 - rest);
  }
  result.push_back(carry);
  trim(result);
  return result;
}

void halve(Big& a) {
  std::uint32_t* limb = a.data();
  const std::size_t n = a.size();
  for (std::size_t i = 0; i + 1 < n; ++i) limb[i] = (limb[i] >> 1) | (limb[i + 1] << 31);
  if (n != 0) limb[n - 1] >>= 1;
  trim(a);
}

// Comparing sizes first is valid only for trimmed numbers.
int compare(const Big& a, const Big& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const std::uint32_t* x = a.data();
  const std::uint32_t* y = b.data();
  for (std::size_t i = a.size(); i-- > 0;)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

// a -= b, for a >= b.
void subtract(Big& a, const Big& b) {
  std::uint32_t* x = a.data();
  const std::uint32_t* y = b.data();
  std::int64_t borrow = 0;
  // Goes on past the end of b only while a borrow is pending; the limbs above are unchanged.
  for (std::size_t i = 0, n = a.size(), m = b.size(); i < n && (i < m || borrow != 0); ++i) {
    std::int64_t value = std::int64_t{x[i]} - borrow - (i < m ? std::int64_t{y[i]} : 0);
    borrow = value < 0 ? 1 : 0;
    if (value < 0) value += std::int64_t{1} << 32;
    x[i] = static_cast<std::uint32_t>(value);
  }
  trim(a);
}

Big power_of_two(std::int64_t n) {
  return shift_left(Big{1}, n);
}

Big power_of_ten(std::int64_t n) {  // 5^n * 2^n
  Big result{1};
  // 1220703125 is 5^13, the largest power of 5 that fits a limb. For n = 30 this runs twice and
  // the next loop four times.
  for (std::int64_t i = n; i >= 13; i -= 13) multiply_add(result, 1220703125, 0);
  for (std::int64_t i = n % 13; i > 0; --i) multiply_add(result, 5, 0);
  return shift_left(result, n);
}

Big multiply(const Big& a, const Big& b) {
  Big product(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      // At most (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, so the sum just fits.
      const std::uint64_t value = std::uint64_t{a[i]} * b[j] + product[i + j] + carry;
      product[i + j] = static_cast<std::uint32_t>(value);
      carry = value >> 32;
    }
    product[i + b.size()] = static_cast<std::uint32_t>(carry);
  }
  trim(product);
  return product;
}

// The value q * 2^e.
struct Dyadic {
  Big q;
  std::int64_t e = 0;
};

// Both values are brought to the smaller exponent, which keeps the shifts non-negative and the
// comparison exact.
int compare(const Dyadic& x, const Dyadic& y) {
  const std::int64_t e = std::min(x.e, y.e);
  return compare(shift_left(x.q, x.e - e), shift_left(y.q, y.e - e));
}

// The fraction num / den (both positive) rounded to `precision` significant bits, nearest, ties to
// even; when `min_e` is given the last bit is never worth less than 2^min_e (the subnormal range).
Dyadic round_nearest_even(const Big& num, const Big& den, int precision,
                          std::optional<std::int64_t> min_e) {
  if (num.empty()) return {};
  // k with 2^k <= num / den < 2^(k+1).
  std::int64_t k = bit_length(num) - bit_length(den);
  // The difference of bit lengths is k or one too many. For 5 / 3 it is 3 - 2 = 1, but 5 < 3 * 2,
  // so k becomes 0.
  const bool below =
      k >= 0 ? compare(num, shift_left(den, k)) < 0 : compare(shift_left(num, -k), den) < 0;
  if (below) --k;
  std::int64_t e = k - (precision - 1);
  // Raising e leaves fewer quotient bits, possibly none, as for subnormal results.
  if (min_e && e < *min_e) e = *min_e;
  // Scaling by 2^-e goes to whichever side keeps integers, so that remainder / divisor is the
  // value in units of 2^e.
  Big remainder = e < 0 ? shift_left(num, -e) : num;
  const Big divisor = e > 0 ? shift_left(den, e) : den;
  // Schoolbook binary division; the quotient has at most `precision` bits.
  std::uint64_t quotient = 0;
  Big part = shift_left(divisor, precision - 1);
  for (int bit = precision - 1; bit >= 0; --bit) {
    if (compare(remainder, part) >= 0) {
      subtract(remainder, part);
      quotient |= std::uint64_t{1} << bit;
    }
    // `part` is exactly the divisor at bit 0; a bit lost by the halving after that no longer
    // matters.
    halve(part);
  }
  Big q = from_u64(quotient);
  // Twice the remainder against the divisor tells whether the discarded part is below, at or above
  // one half.
  const int half = compare(shift_left(remainder, 1), divisor);
  // Adding in Big rather than in the 64-bit quotient lets a 64-bit quotient of all ones carry into
  // a third limb.
  if (half > 0 || (half == 0 && (quotient & 1U) != 0)) multiply_add(q, 1, 1);
  return {q, e};
}

Dyadic round_nearest_even(const Dyadic& value, int precision, std::int64_t min_e) {
  const Big num = value.e >= 0 ? shift_left(value.q, value.e) : value.q;
  const Big den = value.e < 0 ? power_of_two(-value.e) : Big{1};
  return round_nearest_even(num, den, precision, min_e);
}

// IEEE encoding (sign not included) of a value that is already rounded to the format.
std::uint64_t encode(Dyadic value, int precision, std::int64_t min_e, std::int64_t bias) {
  if (value.q.empty()) return 0;
  if (bit_length(value.q) > precision) {  // a carry made q = 2^precision
    value.q = power_of_two(precision - 1);
    ++value.e;
  }
  while (bit_length(value.q) < precision && value.e > min_e) {
    value.q = shift_left(value.q, 1);
    --value.e;
  }
  const std::uint64_t q = to_u64(value.q);
  // Here e equals min_e, and the exponent field stays 0.
  if (bit_length(value.q) < precision) return q;  // subnormal
  // The leading 1 is implied by the format and masked off. For 1.0 as a double, q = 2^52 and e =
  // -52, so the exponent field is -52 + 52 + 1023 = 1023.
  const std::uint64_t fraction = q & ((std::uint64_t{1} << (precision - 1)) - 1);
  return (static_cast<std::uint64_t>(value.e + precision - 1 + bias) << (precision - 1)) | fraction;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

ReferenceReading reference_decimal_reading(std::string_view text) {
  ReferenceReading reading;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  std::int64_t fraction_digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      digits += text[i];
      if (point) ++fraction_digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  std::int64_t exponent = 0;
  if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    // Saturating at each step keeps a long exponent from overflowing.
    for (; i < text.size() && is_digit(text[i]); ++i)
      exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 32767);
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return reading;
  reading.is_decimal = true;

  // Digits past the first 18 significant ones count as zeros.
  const std::size_t first = digits.find_first_not_of('0');
  // Text without digits, such as ".", also ends here and reads as zero.
  if (first == std::string::npos) {
    reading.double_bits = 0;
    return reading;
  }
  // Overwriting instead of cutting keeps the place value of the earlier digits.
  for (std::size_t j = first + 18; j < digits.size(); ++j) digits[j] = '0';
  Big number;
  for (const char c : digits) multiply_add(number, 10, static_cast<std::uint32_t>(c - '0'));
  // "1.25E3" gives number 125 and power 3 - 2 = 1, hence 1250.
  const std::int64_t power = exponent - fraction_digits;
  const Big num = power >= 0 ? multiply(number, power_of_ten(power)) : number;
  const Big den = power < 0 ? power_of_ten(-power) : Big{1};

  const Dyadic wide = round_nearest_even(num, den, 64, std::nullopt);
  const Dyadic dbl = round_nearest_even(wide, 53, -1074);
  const Dyadic largest_double{from_u64((std::uint64_t{1} << 53) - 1), 1024 - 53};
  // Reaching the largest double already counts as overflow, whereas the single-precision test
  // below still accepts its largest value.
  if (compare(dbl, largest_double) >= 0) {
    reading.overflow = true;
    return reading;
  }
  reading.double_bits = encode(dbl, 53, -1074, 1023);
  const Dyadic sgl = round_nearest_even(dbl, 24, -149);
  const Dyadic largest_single{from_u64((std::uint64_t{1} << 24) - 1), 128 - 24};
  if (compare(sgl, largest_single) > 0) {
    reading.overflow = true;
    return reading;
  }
  reading.single_bits = static_cast<std::uint32_t>(encode(sgl, 24, -149, 127));
  // A negative value that rounds to zero, such as -1E-60, gets no sign bit.
  if (negative && reading.single_bits != 0) reading.single_bits |= 0x8000'0000U;
  return reading;
}

}  // namespace slotput::test_support
