#include "services/number_answer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/stop.h"
#include "services/decimal_number.h"
#include "support/bigint_reference.h"

namespace slotput::services {
namespace {

// What reading a line gives: a number, "Redo from start", or an error code.
struct Redo {
  bool operator==(const Redo&) const = default;
};
struct Error {
  std::uint16_t code = 0;
  bool operator==(const Error&) const = default;
};
// Numbers are compared by their bit patterns, so that -0, 0 and every rounding are told apart.
struct Bits {
  std::uint32_t bits = 0;
  bool operator==(const Bits&) const = default;
};
using Outcome = std::variant<Bits, Redo, Error>;

Outcome number(float value) {
  return Bits{std::bit_cast<std::uint32_t>(value)};
}
const Outcome kRedo = Redo{};
const Outcome kOverflow = Error{6};
const Outcome kTypeMismatch = Error{13};

Outcome read(std::string_view line) {
  try {
    const std::optional<float> value = read_number_answer(line);
    if (!value) return Redo{};
    return number(*value);
  } catch (const Stop& stop) {
    return Error{stop.code};
  }
}

std::string shown(std::string_view line) {
  std::string text;
  for (const char c : line) {
    if (c == '\t') {
      text += "\\t";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return '"' + text + '"';
}

std::string describe(const Outcome& outcome) {
  if (const auto* bits = std::get_if<Bits>(&outcome)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", std::bit_cast<float>(bits->bits),
                  static_cast<unsigned>(bits->bits));
    return text;
  }
  if (std::holds_alternative<Redo>(outcome)) return "Redo from start";
  return "error " + std::to_string(std::get<Error>(outcome).code);
}

struct NumberCase {
  std::string_view line;
  Outcome outcome;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << shown(c.line) << " -> " << describe(c.outcome);
}

class NumberAnswerTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberAnswerTest, ReadsTheLine) {
  EXPECT_EQ(describe(read(GetParam().line)), describe(GetParam().outcome));
}

INSTANTIATE_TEST_SUITE_P(
    Decimals, NumberAnswerTest,
    ::testing::Values(
        NumberCase{"3.5", number(3.5F)}, NumberCase{"2.5E1", number(25.0F)},
        NumberCase{"1D2", number(100.0F)}, NumberCase{"1d2", number(100.0F)},
        NumberCase{"1e+2", number(100.0F)}, NumberCase{"1E-2", number(0.01F)},
        NumberCase{"12E", number(12.0F)}, NumberCase{"12E+", number(12.0F)},
        NumberCase{"12d-", number(12.0F)}, NumberCase{".5", number(0.5F)},
        NumberCase{"5.", number(5.0F)}, NumberCase{"-3.5", number(-3.5F)},
        NumberCase{"+3.5", number(3.5F)}, NumberCase{"0.1", number(0.1F)},
        NumberCase{"1E0003", number(1000.0F)}, NumberCase{"1E38", number(1E38F)},
        NumberCase{"-1E38", number(-1E38F)},
        NumberCase{"000000000000000000000000012", number(12.0F)},
        NumberCase{"0.000000000000000000000000000000000000000000001", number(0x1p-149F)},
        NumberCase{"123456789012345678901234567890", number(1.23456789E29F)},
        NumberCase{"16777217", number(16777216.0F)}, NumberCase{"16777219", number(16777220.0F)},
        NumberCase{"1.4E-45", number(0x1p-149F)}, NumberCase{"3.4028235E38", number(FLT_MAX)},
        NumberCase{"1.17549435E-38", number(FLT_MIN)},
        // Just below 2^-64 (5.42101086242752217003...E-20): 64 ones round up into the next power.
        NumberCase{"542101086242752217E-37", number(0x1p-64F)}));

INSTANTIATE_TEST_SUITE_P(
    NumbersWithoutDigits, NumberAnswerTest,
    ::testing::Values(NumberCase{"", number(0.0F)}, NumberCase{"   ", number(0.0F)},
                      NumberCase{"\t\n ", number(0.0F)}, NumberCase{"-", number(0.0F)},
                      NumberCase{"+", number(0.0F)}, NumberCase{".", number(0.0F)},
                      NumberCase{"E5", number(0.0F)}, NumberCase{"-.E-5", number(0.0F)},
                      NumberCase{"d", number(0.0F)}, NumberCase{"!", number(0.0F)},
                      NumberCase{"-#", number(0.0F)}));

INSTANTIATE_TEST_SUITE_P(
    Zeros, NumberAnswerTest,
    // Every zero result is plain 0, also with a minus sign or after an underflow.
    ::testing::Values(NumberCase{"0", number(0.0F)}, NumberCase{"-0", number(0.0F)},
                      NumberCase{"-0.000", number(0.0F)}, NumberCase{"0E99999", number(0.0F)},
                      NumberCase{"1E-50", number(0.0F)}, NumberCase{"-1E-50", number(0.0F)},
                      NumberCase{"1E-46", number(0.0F)}, NumberCase{"1E-99999", number(0.0F)},
                      NumberCase{"4.9E-324", number(0.0F)}, NumberCase{"7E-46", number(0.0F)}));

INSTANTIATE_TEST_SUITE_P(
    Blanks, NumberAnswerTest,
    ::testing::Values(NumberCase{"1 2", number(12.0F)}, NumberCase{"1\t2", number(12.0F)},
                      NumberCase{"  7  ", number(7.0F)}, NumberCase{"\n7", number(7.0F)},
                      NumberCase{"\t7\t\n", number(7.0F)}, NumberCase{"- 5", number(-5.0F)},
                      NumberCase{"1 2 . 5", number(12.5F)}, NumberCase{"1 E 3", number(1000.0F)},
                      NumberCase{"1E - 3 0", number(1E-30F)}, NumberCase{"12 E", number(12.0F)},
                      NumberCase{"5 !", number(5.0F)}, NumberCase{"5\t#\t", number(5.0F)},
                      NumberCase{"- 32768 %", number(-32768.0F)}));

INSTANTIATE_TEST_SUITE_P(
    Suffixes, NumberAnswerTest,
    ::testing::Values(
        NumberCase{"5!", number(5.0F)}, NumberCase{"5#", number(5.0F)},
        NumberCase{"5%", number(5.0F)}, NumberCase{"5&", number(5.0F)},
        NumberCase{"2.5#", number(2.5F)}, NumberCase{"1E3!", number(1000.0F)},
        NumberCase{"40000&", number(40000.0F)}, NumberCase{"32767%", number(32767.0F)},
        NumberCase{"-32768%", number(-32768.0F)}, NumberCase{"000032767%", number(32767.0F)},
        NumberCase{"0%", number(0.0F)}, NumberCase{"-0%", number(0.0F)},
        NumberCase{"2147483647&", number(2147483648.0F)},
        NumberCase{"-2147483648&", number(-2147483648.0F)}, NumberCase{"1.5%", kTypeMismatch},
        NumberCase{"40000%", kTypeMismatch}, NumberCase{"32768%", kTypeMismatch},
        NumberCase{"-32769%", kTypeMismatch}, NumberCase{"1E2%", kTypeMismatch},
        NumberCase{"12E%", kTypeMismatch}, NumberCase{"5.%", kTypeMismatch},
        NumberCase{"%", kTypeMismatch}, NumberCase{"-%", kTypeMismatch},
        NumberCase{"1.5&", kTypeMismatch}, NumberCase{"2147483648&", kTypeMismatch},
        NumberCase{"-2147483649&", kTypeMismatch},
        NumberCase{"99999999999999999999&", kTypeMismatch},
        NumberCase{"10000000000000000000000000000000000000000%", kTypeMismatch}));

INSTANTIATE_TEST_SUITE_P(
    Overflow, NumberAnswerTest,
    ::testing::Values(NumberCase{"1E39", kOverflow}, NumberCase{"-1E39", kOverflow},
                      NumberCase{"1E39!", kOverflow}, NumberCase{"1E39#", kOverflow},
                      NumberCase{"3.4028236E38", kOverflow}, NumberCase{"1.8E308", kOverflow},
                      // The largest double itself already counts as too large.
                      NumberCase{"1.7976931348623157E308", kOverflow},
                      NumberCase{"1E32768", kOverflow},
                      NumberCase{"1E99999999999999999999", kOverflow},
                      NumberCase{".000001E+99999", kOverflow}));

INSTANTIATE_TEST_SUITE_P(
    RadixConstants, NumberAnswerTest,
    ::testing::Values(
        NumberCase{"&H1F", number(31.0F)}, NumberCase{"&h1f", number(31.0F)},
        NumberCase{"&17", number(15.0F)}, NumberCase{"&O17", number(15.0F)},
        NumberCase{"&o17", number(15.0F)}, NumberCase{"&HFFFF", number(-1.0F)},
        NumberCase{"&HFFFF&", number(65535.0F)}, NumberCase{"&H8000", number(-32768.0F)},
        NumberCase{"&H7FFF", number(32767.0F)}, NumberCase{"&H10000", number(65536.0F)},
        NumberCase{"&HFFFFFFFF", number(-1.0F)}, NumberCase{"&H80000000", number(-2147483648.0F)},
        NumberCase{"&H7FFFFFFF", number(2147483648.0F)}, NumberCase{"&37777777777", number(-1.0F)},
        NumberCase{"&H00000000FFFF", number(-1.0F)}, NumberCase{"&H", number(0.0F)},
        NumberCase{"&", number(0.0F)}, NumberCase{"&O", number(0.0F)},
        NumberCase{"&H-", number(0.0F)}, NumberCase{"&H&", number(0.0F)},
        NumberCase{"  &H1F  ", number(31.0F)}, NumberCase{"\n&H1F\t", number(31.0F)},
        // A sign right after the prefix; minus negates within 32 bits.
        NumberCase{"&H-1F", number(-31.0F)}, NumberCase{"&H+1F", number(31.0F)},
        NumberCase{"&-17", number(-15.0F)}, NumberCase{"&H-1", number(-1.0F)},
        NumberCase{"&H-8000", number(-32768.0F)}, NumberCase{"&H-FFFF", number(-65535.0F)},
        NumberCase{"&H-FFFFFFFF", number(1.0F)}, NumberCase{"&H-80000000&", number(-2147483648.0F)},
        // The integer is rounded to single precision.
        NumberCase{"&H1000001", number(16777216.0F)}, NumberCase{"&H1000003", number(16777220.0F)},
        NumberCase{"&H1F!", number(31.0F)}, NumberCase{"&H1F#", number(31.0F)},
        NumberCase{"&HFFFF%", number(-1.0F)}, NumberCase{"&H-8000%", number(-32768.0F)},
        NumberCase{"&H7FFFFFFF&", number(2147483648.0F)}, NumberCase{"&H10000%", kTypeMismatch},
        NumberCase{"&H-8001%", kTypeMismatch}, NumberCase{"&H80000000&", kTypeMismatch},
        NumberCase{"&HFFFFFFFF&", kTypeMismatch}, NumberCase{"&H-80000001&", kTypeMismatch}));

INSTANTIATE_TEST_SUITE_P(
    InvalidLines, NumberAnswerTest,
    ::testing::Values(
        NumberCase{"12ABC", kRedo}, NumberCase{"1,2", kRedo}, NumberCase{"5 6X", kRedo},
        NumberCase{"1.2.3", kRedo}, NumberCase{"..", kRedo}, NumberCase{"x", kRedo},
        NumberCase{"\"5\"", kRedo}, NumberCase{"1E5E5", kRedo}, NumberCase{"+-5", kRedo},
        NumberCase{"- -5", kRedo}, NumberCase{"1-", kRedo}, NumberCase{"E5X", kRedo},
        NumberCase{"5!!", kRedo}, NumberCase{"5%%", kRedo}, NumberCase{"5 ! x", kRedo},
        NumberCase{"5&H1", kRedo},
        // A line feed ends a decimal number; only spaces and tabs are passed over inside it.
        NumberCase{"1\n2", kRedo},
        // No blanks inside a radix constant, nor before its suffix.
        NumberCase{"&H 1F", kRedo}, NumberCase{"&H1F %", kRedo}, NumberCase{"& 17", kRedo},
        NumberCase{"&18", kRedo}, NumberCase{"&H1G", kRedo}, NumberCase{"&-H1F", kRedo},
        // The characters between "9" and "A" are no digits.
        NumberCase{"&H:", kRedo}, NumberCase{"&H1?", kRedo}, NumberCase{"&H@", kRedo},
        // The digit that would pass 32 bits stays on the line.
        NumberCase{"&H100000000", kRedo}, NumberCase{"&HFFFFFFFFF", kRedo},
        NumberCase{"&40000000000", kRedo}, NumberCase{"&O377777777777", kRedo}));

INSTANTIATE_TEST_SUITE_P(
    OrderOfChecks, NumberAnswerTest,
    // The suffix is checked first, then the magnitude, then the rest of the line.
    ::testing::Values(NumberCase{"1E39%", kTypeMismatch}, NumberCase{"1.5%X", kTypeMismatch},
                      NumberCase{"40000% 7", kTypeMismatch}, NumberCase{"&H10000%X", kTypeMismatch},
                      NumberCase{"1E39 X", kOverflow}, NumberCase{"1E39!,", kOverflow},
                      NumberCase{"1E-50X", kRedo}));

// Exponent digits count as at most 32767; only a number with tens of thousands of digits can show
// it, by moving the point back into range.
TEST(NumberAnswerTest, ExponentDigitsSaturate) {
  const std::string zeros(32800, '0');
  EXPECT_EQ(describe(read("0." + zeros + "1E99999")), describe(number(1E-34F)));
  EXPECT_EQ(describe(read("0." + zeros + "1E32767")), describe(number(1E-34F)));
  EXPECT_EQ(describe(read("1" + zeros + "E-99999")), describe(number(1E33F)));
  EXPECT_EQ(describe(read("1" + zeros + "E-32768")), describe(number(1E33F)));
}

// Lines whose value lands, through the 64-bit, double and single steps, elsewhere than a direct
// rounding of the exact value to single precision would put it.
struct ChainCase {
  std::string_view line;
  Outcome chained;
  Outcome direct;  // the direct rounding, for contrast
};

void PrintTo(const ChainCase& c, std::ostream* os) {
  *os << shown(c.line) << " -> " << describe(c.chained);
}

class RoundingChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(RoundingChainTest, RoundsInThreeSteps) {
  ASSERT_NE(describe(GetParam().chained), describe(GetParam().direct));
  EXPECT_EQ(describe(read(GetParam().line)), describe(GetParam().chained));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundingChainTest,
    ::testing::Values(
        // Just above the tie 16777217: the double step lands on the tie, which goes to even.
        ChainCase{"16777217.0000000001", number(16777216.0F), number(16777218.0F)},
        ChainCase{"16777218.9999999999", number(16777220.0F), number(16777218.0F)},
        // Past the 18th significant digit the digits count as zeros: 16777217.0000000018.
        ChainCase{"16777217.000000001864", number(16777216.0F), number(16777218.0F)},
        // Just below the tie above the largest single: the double step lands on it, then on 2^128.
        ChainCase{"340282356779733661E21", kOverflow, number(FLT_MAX)},
        ChainCase{"3.4028235677973366E38", kOverflow, number(FLT_MAX)},
        // Just above half the smallest subnormal, and above 3 * 2^-150.
        ChainCase{"7.00649232162408536E-46", number(0.0F), number(0x1p-149F)},
        ChainCase{"2.1019476964872256E-45", number(0x1p-148F), number(0x1p-149F)},
        // The 64-bit step lands on a double tie next to a single tie; both go to even, downwards.
        ChainCase{"295149189408934101E3", number(2.95149172E20F), number(2.95149207E20F)},
        ChainCase{"2.95149189408934101E20", number(2.95149172E20F), number(2.95149207E20F)},
        ChainCase{"11807023107520029E5", number(1.18070224E21F), number(1.18070238E21F)}));

// ---------------------------------------------------------------------------------------------
// The reading compared with the big-integer reference on generated decimal numbers.

Outcome reference_outcome(const test_support::ReferenceReading& reading) {
  if (reading.overflow) return kOverflow;
  return Bits{reading.single_bits};
}

std::uint64_t power_of_five(int n) {
  std::uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 5;
  return p;
}

// Decimal digits of a non-negative integer, least significant first.
class DecimalDigits {
 public:
  explicit DecimalDigits(std::uint64_t value) {
    do {
      digits_.push_back(static_cast<int>(value % 10));
      value /= 10;
    } while (value != 0);
  }
  void multiply_add(std::uint64_t factor, std::uint64_t addend) {
    std::uint64_t carry = addend;
    for (int& digit : digits_) {
      const std::uint64_t value = static_cast<std::uint64_t>(digit) * factor + carry;
      digit = static_cast<int>(value % 10);
      carry = value / 10;
    }
    for (; carry != 0; carry /= 10) digits_.push_back(static_cast<int>(carry % 10));
  }
  std::string text() const {
    std::string text;
    for (auto it = digits_.rbegin(); it != digits_.rend(); ++it)
      text += static_cast<char>('0' + *it);
    return text;
  }
  friend DecimalDigits operator*(const DecimalDigits& a, const DecimalDigits& b) {
    std::vector<std::uint64_t> sums(a.digits_.size() + b.digits_.size(), 0);
    for (std::size_t i = 0; i < a.digits_.size(); ++i)
      for (std::size_t j = 0; j < b.digits_.size(); ++j)
        sums[i + j] += static_cast<std::uint64_t>(a.digits_[i] * b.digits_[j]);
    DecimalDigits product(0);
    product.digits_.clear();
    std::uint64_t carry = 0;
    for (const std::uint64_t sum : sums) {
      product.digits_.push_back(static_cast<int>((sum + carry) % 10));
      carry = (sum + carry) / 10;
    }
    for (; carry != 0; carry /= 10) product.digits_.push_back(static_cast<int>(carry % 10));
    while (product.digits_.size() > 1 && product.digits_.back() == 0) product.digits_.pop_back();
    return product;
  }

 private:
  std::vector<int> digits_;
};

// The exact decimal form of (2 * half_odd + 1) * 2^k: its digits and the power of ten of the last.
struct Expansion {
  std::string digits;
  std::int64_t power = 0;
};

// 2^k for k >= 0, 5^-k below: odd * 2^k = odd * 5^-k * 10^k.
const DecimalDigits& power_digits(std::int64_t k) {
  static std::map<std::int64_t, DecimalDigits> cache;
  const auto found = cache.find(k);
  if (found != cache.end()) return found->second;
  DecimalDigits digits(1);
  for (std::int64_t n = k >= 0 ? k : -k; n > 0; n -= std::min<std::int64_t>(n, 13))
    digits.multiply_add(k >= 0 ? std::uint64_t{1} << std::min<std::int64_t>(n, 13)
                               : power_of_five(static_cast<int>(std::min<std::int64_t>(n, 13))),
                        0);
  return cache.emplace(k, digits).first->second;
}

Expansion expand_odd(std::uint64_t half_odd, std::int64_t k) {
  DecimalDigits odd(half_odd);
  odd.multiply_add(2, 1);
  return {(odd * power_digits(k)).text(), k >= 0 ? 0 : k};
}

// How far the first 18 digits of the expansion, and those raised by one in the last place, lie
// from the exact value, relative to it (approximately).
std::pair<double, double> distances_of_18_digits(const Expansion& exact) {
  const std::string& all = exact.digits;
  if (all.size() <= 18) return {0.0, 1.0};
  const double lead = std::stod(all.substr(0, 18));
  const double tail = std::stod("0." + all.substr(18, 17));
  return {tail / lead, (1.0 - tail) / lead};
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  std::int64_t uniform(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
  }
  std::uint64_t bits() { return random_(); }
  bool chance(int percent) { return uniform(1, 100) <= percent; }
  template <typename T>
  T pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(uniform(0, static_cast<std::int64_t>(items.size()) - 1))];
  }

  // digits * 10^power written in one of the ways a user might: with or without a point, with
  // any exponent letter, with an optional sign.
  std::string format(std::string digits, std::int64_t power) {
    std::string text = chance(20) ? pick<std::string>({"-", "+"}) : "";
    if (chance(10)) digits.insert(0, static_cast<std::size_t>(uniform(1, 3)), '0');
    const auto length = static_cast<std::int64_t>(digits.size());
    std::int64_t exponent = power;
    if (power < 0 && -power <= length + 3 && chance(50)) {
      // A plain fraction: the point among or before the digits.
      if (-power >= length) digits.insert(0, static_cast<std::size_t>(-power - length + 1), '0');
      digits.insert(digits.end() + power, '.');
      exponent = 0;
    } else if (power >= 0 && power <= 25 && chance(50)) {
      digits.append(static_cast<std::size_t>(power), '0');
      exponent = 0;
    } else if (chance(50)) {
      // One digit before the point.
      const auto first = digits.find_first_not_of('0');
      const std::size_t at = first == std::string::npos ? digits.size() - 1 : first;
      exponent += static_cast<std::int64_t>(digits.size() - at - 1);
      digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(at) + 1, '.');
    }
    text += digits;
    if (exponent != 0 || chance(10)) {
      text += pick<std::string>({"E", "e", "D", "d"});
      if (exponent >= 0 && chance(20)) text += '+';
      text += std::to_string(exponent);
    }
    return text;
  }

  std::string random_digits(std::int64_t count) {
    std::string digits;
    for (std::int64_t i = 0; i < count; ++i) digits += static_cast<char>('0' + uniform(0, 9));
    if (digits[0] == '0' && chance(80)) digits[0] = static_cast<char>('0' + uniform(1, 9));
    return digits;
  }

  // A number of 1 to 30 random digits whose size is near 10^magnitude.
  std::string random_number(std::int64_t magnitude) {
    const std::int64_t count = uniform(1, 30);
    return format(random_digits(count), magnitude - count + 1);
  }

  // Forms of a value known by its exact decimal expansion: the expansion itself when it is short,
  // and its first digits, which lie just below it, with the last one raised or lowered.
  void near_expansion(const Expansion& exact, std::vector<std::string>& out) {
    const std::string& all = exact.digits;
    const std::size_t significant = all.find_last_not_of('0') + 1;
    if (significant <= 20) {
      out.push_back(format(all.substr(0, significant),
                           exact.power + static_cast<std::int64_t>(all.size() - significant)));
    }
    for (const std::size_t length :
         {std::size_t{17}, std::size_t{18}, std::size_t{19}, std::size_t{22}}) {
      if (length >= all.size()) continue;
      const std::int64_t power = exact.power + static_cast<std::int64_t>(all.size() - length);
      const std::string head = all.substr(0, length);
      out.push_back(format(head, power));
      if (length <= 18) {
        const std::uint64_t value = std::stoull(head);
        out.push_back(format(std::to_string(value + 1), power));
        out.push_back(format(std::to_string(value - 1), power));
      }
    }
  }

 private:
  std::mt19937_64 random_;
};

// (2m + 1) * 2^k for a random m of `precision` - 1 bits: a midpoint between two numbers of a
// format of that precision.
void midpoints(Generator& g, int precision, std::int64_t k, std::vector<std::string>& out) {
  const std::uint64_t top = std::uint64_t{1} << (precision - 2);
  const std::uint64_t m = top | (g.bits() & (top - 1));
  g.near_expansion(expand_odd(m, k), out);
}

// (2m + 1) * 2^k for a random m of up to `fraction_bits` bits: a midpoint between two subnormal
// numbers (or the smallest normal one) whose smallest step is 2^(k+1).
void subnormal_midpoints(Generator& g, int fraction_bits, std::int64_t k,
                         std::vector<std::string>& out) {
  const auto length = static_cast<int>(g.uniform(0, fraction_bits));
  const std::uint64_t top = length == 0 ? 0 : std::uint64_t{1} << (length - 1);
  const std::uint64_t m = top == 0 ? 0 : top | (g.bits() & (top - 1));
  g.near_expansion(expand_odd(m, k), out);
}

// The inverse of an odd number modulo 2^64.
std::uint64_t inverse_mod_2_64(std::uint64_t a) {
  std::uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

std::uint64_t multiply_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  std::uint64_t result = 0;
  for (a %= m; b != 0; b >>= 1) {
    if ((b & 1U) != 0) result = (result + a) % m;
    a = (a + a) % m;
  }
  return result;
}

// Double-precision midpoints (2m + 1) * 2^k, m of min_bits to max_bits bits, whose first 18
// digits, or those raised by one in the last place, lie so close that the 64-bit step rounds them
// onto the midpoint itself, where the double step meets an exact tie.
void double_ties_reached_by_64_bits(Generator& g, int min_bits, int max_bits, std::int64_t k,
                                    int wanted, std::vector<std::string>& out) {
  const double close = std::ldexp(1.0, -65);
  for (int tries = 0; tries < 50 * wanted && wanted > 0; ++tries) {
    const auto length = static_cast<int>(g.uniform(min_bits, max_bits));
    const std::uint64_t top = std::uint64_t{1} << (length - 1);
    const Expansion exact = expand_odd(top | (g.bits() & (top - 1)), k);
    const auto [below, above] = distances_of_18_digits(exact);
    if (below >= close && above >= close) continue;
    const std::uint64_t head = std::stoull(exact.digits.substr(0, 18));
    out.push_back(g.format(std::to_string(below < close ? head : head + 1),
                           exact.power + static_cast<std::int64_t>(exact.digits.size() - 18)));
    --wanted;
  }
}

// Picks a multiple-of-`modulus` offset of `residue` near a random point of [low, high].
std::optional<std::uint64_t> in_class(Generator& g, double low, double high, std::uint64_t residue,
                                      std::uint64_t modulus) {
  high = std::min(high, 9.99e17);
  if (!(low < high) || low < 1) return std::nullopt;
  const auto start = static_cast<std::uint64_t>(low + (high - low) * (g.uniform(1, 999) / 1000.0));
  std::uint64_t m = start - (start % modulus + modulus - residue % modulus) % modulus;
  if (static_cast<double>(m) < low) m += modulus;
  if (static_cast<double>(m) > high || m == 0) return std::nullopt;
  return m;
}

// Whole numbers M * 10^e whose binary digits, below a chosen rounding position, are set by hand:
// exactly a tie, or one unit off it, possibly moved by half a step of a finer rounding.
// M * 5^e of B bits is fixed modulo 2^(g+1), g being the rounding position counted from bit 0.
void near_ties_whole(Generator& g, std::vector<std::string>& out) {
  const int precisions[] = {64, 53, 24};
  const int e = static_cast<int>(g.uniform(0, 27));
  const int coarsest = static_cast<int>(g.uniform(0, 2));
  const int highest = 60 + 2 * e + e / 3;  // M below 10^18
  if (highest < precisions[coarsest] + 2) return;
  const int B = static_cast<int>(g.uniform(precisions[coarsest] + 2, highest));
  const int g_top = B - precisions[coarsest] - 1;
  if (g_top < 1 || g_top > 62) return;
  std::uint64_t pattern = std::uint64_t{1} << g_top;
  for (int finer = 0; finer < coarsest; ++finer) {
    // A finer step's half added, or taken away (which sets every bit between the two).
    const int position = B - precisions[finer] - 1;
    if (position < 0) continue;
    const auto choice = g.uniform(0, 2);
    if (choice == 1) pattern += std::uint64_t{1} << position;
    if (choice == 2) pattern -= std::uint64_t{1} << position;
  }
  pattern += static_cast<std::uint64_t>(g.uniform(-1, 1));
  const std::uint64_t mask = (std::uint64_t{2} << g_top) - 1;
  const std::uint64_t five = power_of_five(e);
  const std::uint64_t residue = (pattern * inverse_mod_2_64(five)) & mask;
  const double low = std::ldexp(1.0, B - 1) / static_cast<double>(five);
  const auto m = in_class(g, low, 2 * low, residue, mask + 1);
  if (m) out.push_back(g.format(std::to_string(*m), e));
}

// Fractions M / 10^n within j / (2^w 10^n) of a tie t 2^(B-P+1) of precision P (t odd, of P
// bits): M * 2^w = t * 5^n + j, so M is fixed modulo 5^n. For P = 65 the low bits of t may be
// chosen as well, through j, so that the 64-bit step decides whether the double step then meets a
// tie: t ends in 1000 0000 0001 (the double step's half) or in 1 followed by 28 zeros and
// 1000 0000 0001 (a double tie just above a single one).
void near_ties_fraction(Generator& g, std::vector<std::string>& out) {
  const int precisions[] = {65, 54, 25};
  const int n = static_cast<int>(g.uniform(1, 24));
  const int P = precisions[g.uniform(0, 2)];
  const std::uint64_t five = power_of_five(n);
  int pattern_bits = 0;
  std::uint64_t pattern = 0;
  if (P == 65 && g.chance(50)) {
    pattern_bits = n >= 18 && g.chance(50) ? 41 : 12;
    pattern = pattern_bits == 41 ? (std::uint64_t{1} << 40) + 0x801 : 0x801;
    if (five <= std::uint64_t{1} << pattern_bits) return;
  }
  // M = 2^B 10^n (about) must have at most 18 digits.
  const int B = static_cast<int>(g.uniform(-n, (179 - 10 * n) / 3));
  const int w = P - 1 - B - n;
  if (w < std::max(1, pattern_bits)) return;
  std::int64_t j = 2 * g.uniform(0, 3) - 3;  // odd, so that t stays odd
  if (pattern_bits != 0) {
    // With 2^pattern_bits dividing M * 2^w, t = pattern modulo 2^pattern_bits when
    // j = -pattern * 5^n modulo 2^pattern_bits.
    const std::uint64_t modulus = std::uint64_t{1} << pattern_bits;
    j = static_cast<std::int64_t>((0 - pattern * five) & (modulus - 1));
    if (g.chance(50)) j -= static_cast<std::int64_t>(modulus);
  }
  const std::uint64_t j_mod =
      j >= 0 ? static_cast<std::uint64_t>(j) % five : five - static_cast<std::uint64_t>(-j) % five;
  std::uint64_t inverse = 1;
  const std::uint64_t half = (five + 1) / 2;  // the inverse of 2
  for (int i = 0; i < w; ++i) inverse = multiply_mod(inverse, half, five);
  const std::uint64_t residue = multiply_mod(j_mod, inverse, five);
  const double low = std::ldexp(1.0, B) * std::pow(10.0, n);
  const auto m = in_class(g, low, 2 * low, residue, five);
  if (m) out.push_back(g.format(std::to_string(*m), -n));
}

std::vector<std::string> make_generated_numbers() {
  Generator g(20240611);
  std::vector<std::string> out;
  // Random numbers across the ranges where something happens.
  const std::vector<std::pair<std::int64_t, std::int64_t>> windows = {
      {-330, -300},  // double subnormals and the smallest normal doubles
      {-50, -35},    // single subnormals and the smallest normal singles
      {-12, 22},     // ordinary numbers; whole numbers from 2^24 to past 2^64
      {35, 40},      // around the largest single
      {300, 312},    // around the largest double
      {-400, 400},   // anywhere
  };
  for (int i = 0; i < 4000; ++i) {
    const auto& window = g.pick(windows);
    out.push_back(g.random_number(g.uniform(window.first, window.second)));
  }
  // The exact decimal forms of ties, and numbers just beside them, at each of the three steps.
  for (int i = 0; i < 80; ++i) {
    midpoints(g, 25, g.uniform(-126 - 24, 127 - 24), out);    // single normal range
    midpoints(g, 25, g.uniform(-1, 64 - 24), out);            // whole numbers
    midpoints(g, 54, g.uniform(-1022 - 53, 1023 - 53), out);  // double normal range
    midpoints(g, 65, g.uniform(-1100, 1030), out);            // the 64-bit step
    subnormal_midpoints(g, 23, -150, out);
    subnormal_midpoints(g, 52, -1075, out);
  }
  double_ties_reached_by_64_bits(g, 1, 53, -1075, 30, out);  // subnormal and smallest normal
  double_ties_reached_by_64_bits(g, 53, 53, 970, 10, out);   // the largest binade
  for (int i = 0; i < 4; ++i)
    double_ties_reached_by_64_bits(g, 53, 53, g.uniform(-1074, 969), 5, out);
  // The largest single and the tie above it, the largest double and the tie above it.
  g.near_expansion(expand_odd((std::uint64_t{1} << 23) - 1, 105), out);
  g.near_expansion(expand_odd((std::uint64_t{1} << 24) - 1, 103), out);
  g.near_expansion(expand_odd((std::uint64_t{1} << 52) - 1, 972), out);
  g.near_expansion(expand_odd((std::uint64_t{1} << 53) - 1, 970), out);
  for (int i = 0; i < 2000; ++i) {
    near_ties_whole(g, out);
    near_ties_fraction(g, out);
  }
  // Exponents far out of range, and ones that saturate.
  for (const char* text : {"1E-99999", "9E99999", "5E-324", "2.4703282292062328E-324",
                           "2.4703282292062327E-324", "2.2250738585072014E-308"})
    out.emplace_back(text);
  return out;
}

const std::vector<std::string>& generated_numbers() {
  static const std::vector<std::string> numbers = make_generated_numbers();
  return numbers;
}

// Blanks inside the number and around it, and a suffix that changes nothing, must not change what
// it reads as.
std::string decorated(Generator& g, const std::string& number) {
  std::string line;
  if (g.chance(20)) line += g.pick<std::string>({" ", "\t", "\n", "  "});
  for (std::size_t i = 0; i < number.size(); ++i) {
    if (i > 0 && g.chance(3)) line += g.pick<std::string>({" ", "\t"});
    line += number[i];
  }
  if (g.chance(20)) line += g.pick<std::string>({"!", " #", "\t!"});
  if (g.chance(20)) line += g.pick<std::string>({" ", "\t", "\n"});
  return line;
}

std::string describe_double(const std::optional<std::uint64_t>& bits) {
  if (!bits) return "overflow";
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llx)", std::bit_cast<double>(*bits),
                static_cast<unsigned long long>(*bits));
  return text;
}

// Compares the result, and the value after the double-precision step on its own, since that
// step's subnormals and its overflow bound rarely show in the single-precision result.
TEST(NumberAnswerReferenceTest, AgreesWithTheBigIntegerReading) {
  Generator g(77);
  int failures = 0;
  for (const std::string& text : generated_numbers()) {
    const test_support::ReferenceReading reference = test_support::reference_decimal_reading(text);
    ASSERT_TRUE(reference.is_decimal) << text;
    const std::string line = decorated(g, text);
    const Outcome got = read(line);
    const Outcome want = reference_outcome(reference);
    if (got != want) {
      ADD_FAILURE() << shown(line) << " reads as " << describe(got) << ", the reference gives "
                    << describe(want);
      ++failures;
    }
    std::size_t end = 0;
    const decimal::DecimalNumber number = decimal::scan_decimal(text, end);
    ASSERT_EQ(end, text.size()) << text;
    const std::optional<double> value = decimal::round_to_double(number.digits, number.exponent);
    const std::optional<std::uint64_t> double_bits =
        value ? std::optional<std::uint64_t>(std::bit_cast<std::uint64_t>(*value)) : std::nullopt;
    if (double_bits != reference.double_bits) {
      ADD_FAILURE() << text << ": the double step gives " << describe_double(double_bits)
                    << ", the reference gives " << describe_double(reference.double_bits);
      ++failures;
    }
    if (failures >= 20) return;
  }
}

// Whole numbers whose exact value lies a hair from a tie of the 64-bit step, the bits below its
// half all in the limb that holds the half: the double step meets a tie or just misses it.
TEST(DoubleStepTest, TiesOfTheSixtyFourBitStepAreSeenThroughTheirLastBits) {
  struct Case {
    std::uint64_t digits;
    std::int64_t exponent;
    double value;
  };
  const Case cases[] = {
      // The half and one bit just below it: above the tie, rounded up.
      {158456327636516864, 12, 0x1.00000046b08dbp+97},
      // Exactly the half, nothing below it: the tie goes to even, down, onto the double step's
      // own tie, which goes to even, down again (a direct rounding would go up).
      {408393802928095232, 21, 0x1.333dc911083a4p+128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.digits) + "E" + std::to_string(c.exponent));
    const std::optional<double> value = decimal::round_to_double(c.digits, c.exponent);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(describe_double(std::bit_cast<std::uint64_t>(*value)),
              describe_double(std::bit_cast<std::uint64_t>(c.value)));
  }
}

// Numbers of 19 and 20 digits within 2^-65 below a power of two in the subnormal range: the
// 64-bit step carries out of its top bit into the next power, which the double step keeps.
TEST(DoubleStepTest, ACarryOutOfTheSixtyFourBitsGivesTheNextPowerOfTwo) {
  struct Case {
    std::uint64_t digits;
    std::int64_t exponent;
    double value;
  };
  const Case cases[] = {
      {3476677903917502161, -328, 0x1p-1028},
      {5180653786536309363, -336, 0x1p-1054},
      {17383389519587510805U, -329, 0x1p-1029},
  };
  for (const Case& c : cases) {
    const std::string text = std::to_string(c.digits) + "E" + std::to_string(c.exponent);
    SCOPED_TRACE(text);
    // The correctly rounded value, as the C library reads it.
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), c.value);
    const std::optional<double> value = decimal::round_to_double(c.digits, c.exponent);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(describe_double(std::bit_cast<std::uint64_t>(*value)),
              describe_double(std::bit_cast<std::uint64_t>(c.value)));
  }
}

// An answer ends where its line ends: a character that lies past the line's end
// in memory (a blank, a sign, a digit, an exponent, a radix letter, a suffix)
// is no part of it.
TEST(NumberAnswerTest, NothingPastTheLinesEndIsRead) {
  struct Case {
    const char* text;
    std::size_t length;  // of the line, a prefix of `text`
    float value;
  };
  const Case cases[] = {
      {"1 ", 1, 1},      {"-5", 0, 0}, {"12", 1, 1},  {"1E2", 1, 1},  {"1E-2", 2, 1},
      {"1E23", 3, 1e2F}, {"&H", 1, 0}, {"&O7", 1, 0}, {"&H-1", 2, 0}, {"&H1F", 3, 1},
      {"&H1%", 3, 1},    {"1%", 1, 1}, {"&H1", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.length));
    EXPECT_EQ(read_number_answer(std::string_view(c.text, c.length)),
              std::optional<float>(c.value));
  }
}

}  // namespace
}  // namespace slotput::services
