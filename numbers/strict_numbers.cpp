#include "numbers/strict_numbers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "numbers/number_conversion.hpp"

namespace pizora {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Exponents beyond this are clamped: far outside any value, and small enough that adding a
// unit's prefix cannot overflow.
constexpr std::int64_t kExponentClamp = 1'000'000'000;

// Whether the shortest single text `text` of `value` reads back through the double without a
// check. The double rounding goes wrong only when the text d lies within half a double's unit
// of a midpoint m between two singles without being m (m = M 2^q, M < 2^25). With D the text's
// digits as a whole number (D < 10^9) and d = D 10^e: for e >= 0 and d < 2^53 both are apart by
// at least 2^q or 1, far more than m 2^-53; for -12 <= e < 0 the distance d - m is a whole
// number over 10^-e 2^-q that is not 0, at least m 2^-53 as long as 5^-e M < 2^53, which holds
// for 5^12 < 2^28. Outside these (tiny or huge values) the text is checked.
bool surelyReadsBack(std::string_view text, double value) {
  if (!(std::fabs(value) < 0x1p53)) {
    return false;
  }
  int afterPoint = 0;
  bool point = false;
  std::size_t pos = 0;
  for (; pos < text.size() && text[pos] != 'e'; ++pos) {
    if (text[pos] == '.') {
      point = true;
    } else if (point) {
      ++afterPoint;
    }
  }
  int exponent = 0;
  if (pos < text.size()) {
    const char* begin = text.data() + pos + 1;
    if (*begin == '+') {
      ++begin;
    }
    std::from_chars(begin, text.data() + text.size(), exponent);
  }
  return exponent - afterPoint >= -12;
}

// The general reading: the field checked and rebuilt as text for Pizora's conversion.
StrictNumber readThroughConversion(std::string_view field, NumberKind kind, DecimalMark mark,
                                   int powerOfTen) {
  // The checked text goes to the conversion rebuilt with a point, so a decimal comma never
  // reaches it (the conversion would stop there) and a prefix can move the exponent.
  std::string checked;
  checked.reserve(field.size() + 8);
  std::size_t pos = 0;
  if (pos < field.size() && (field[pos] == '+' || field[pos] == '-')) {
    checked += field[pos];
    ++pos;
  }
  bool point = false;
  int digits = 0;
  for (; pos < field.size(); ++pos) {
    const char c = field[pos];
    if (isDigit(c)) {
      checked += c;
      ++digits;
    } else if (!point && (c == '.' || (c == ',' && mark == DecimalMark::PointOrComma))) {
      checked += '.';
      point = true;
    } else {
      break;
    }
  }
  std::int64_t exponent = 0;
  bool exponentWritten = false;
  if (digits > 0 && pos < field.size() && (field[pos] == 'e' || field[pos] == 'E')) {
    ++pos;
    bool negative = false;
    if (pos < field.size() && (field[pos] == '+' || field[pos] == '-')) {
      negative = field[pos] == '-';
      ++pos;
    }
    int exponentDigits = 0;
    for (; pos < field.size() && isDigit(field[pos]); ++pos) {
      if (exponent < kExponentClamp) {
        exponent = exponent * 10 + (field[pos] - '0');
      }
      ++exponentDigits;
    }
    if (exponentDigits == 0) {
      return {.ok = false, .value = 0, .reason = "is not a number"};
    }
    exponentWritten = true;
    if (negative) {
      exponent = -exponent;
    }
  }
  if (digits == 0 || pos != field.size()) {
    return {.ok = false, .value = 0, .reason = "is not a number"};
  }
  exponent += powerOfTen;
  if (exponentWritten || exponent != 0) {
    checked += 'E';
    checked += std::to_string(exponent);
  }

  const Conversion conversion = convertNumber(checked, kind, TrailingText::Refuse);
  if (conversion.status != ConversionStatus::Value) {
    return {.ok = false, .value = 0, .reason = "is too large"};
  }
  return {.ok = true, .value = conversion.value, .reason = {}};
}

// 10^0 to 10^22, all exact in a double.
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The field as a whole number of digits times a power of ten, when it is a number the quick
// reading below can take: at most 19 digits and an exponent of at most 4 digits.
struct PlainDecimal {
  bool negative = false;
  std::uint64_t digits = 0;
  int scale = 0;  // the power of ten the last digit stands at
};

// The same field grammar as readThroughConversion's; false when the field is not a number or
// does not fit PlainDecimal (the general reading then decides).
bool scanPlainDecimal(std::string_view field, DecimalMark mark, int powerOfTen,
                      PlainDecimal& number) {
  const char* pos = field.data();
  const char* const end = pos + field.size();
  if (pos != end && (*pos == '+' || *pos == '-')) {
    number.negative = *pos == '-';
    ++pos;
  }
  // Digits, a decimal mark and digits; at most 19 digits in all, so that they fit 64 bits. The
  // sum is kept in a local: stored through `number` it would be written back after every
  // digit, as a character read might be the same memory.
  std::uint64_t digits = 0;
  auto addDigits = [&] {
    const char* const first = pos;
    for (; pos != end; ++pos) {
      const unsigned digit = static_cast<unsigned char>(*pos) - unsigned{'0'};
      if (digit > 9) {
        break;
      }
      digits = digits * 10 + digit;
    }
    return static_cast<int>(pos - first);
  };
  int written = addDigits();
  int afterPoint = 0;
  if (pos != end && (*pos == '.' || (*pos == ',' && mark == DecimalMark::PointOrComma))) {
    ++pos;
    afterPoint = addDigits();
    written += afterPoint;
  }
  if (written == 0 || written > 19) {
    return false;
  }
  number.digits = digits;
  int exponent = 0;
  if (pos != end && (*pos == 'e' || *pos == 'E')) {
    ++pos;
    bool negative = false;
    if (pos != end && (*pos == '+' || *pos == '-')) {
      negative = *pos == '-';
      ++pos;
    }
    const char* const first = pos;
    for (; pos != end && isDigit(*pos); ++pos) {
      if (pos - first >= 4) {
        return false;
      }
      exponent = exponent * 10 + (*pos - '0');
    }
    if (pos == first) {
      return false;
    }
    exponent = negative ? -exponent : exponent;
  }
  number.scale = exponent + powerOfTen - afterPoint;
  return pos == end;
}

// ---- The shortest digits ----
//
// The library's shortest form (std::to_chars) is taken as it stands, but worked out here for
// the values a row holds, in exact integer arithmetic: the decimal with the fewest digits
// inside the value's rounding interval (its ends included when the significand is even), the
// nearest to the value among those (a tie to the even one), written in fixed or scientific
// notation, whichever is shorter, fixed on a tie. Values whose interval does not fit the 128-bit
// sums below, zero, denormals, and whole numbers that fixed notation would pad with zeros go to
// the library itself.

// 10^0 to 10^19, and to 10^38 in 128 bits.
constexpr std::array<std::uint64_t, 20> kPowersOfTen64 = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

constexpr std::array<unsigned __int128, 39> kPowersOfTen = [] {
  std::array<unsigned __int128, 39> powers{};
  unsigned __int128 power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// Where a value stands between two whole numbers of a scale: floor(x) and how x - floor(x)
// compares with 1/2.
enum class Fraction { Zero, BelowHalf, Half, AboveHalf };

// floor(x / 10^k) of a whole number x >= 0 with x's own fraction `fraction`, and that of the
// quotient.
[[gnu::always_inline]] inline std::uint64_t dropDigits(std::uint64_t x, int k, Fraction& fraction) {
  const std::uint64_t divisor = kPowersOfTen64[k];
  const std::uint64_t quotient = x / divisor;
  const std::uint64_t rest = x - quotient * divisor;
  const std::uint64_t half = divisor / 2;
  if (rest > half || (rest == half && fraction != Fraction::Zero)) {
    fraction = Fraction::AboveHalf;
  } else if (rest == half) {
    fraction = Fraction::Half;
  } else if (rest != 0 || fraction != Fraction::Zero) {
    fraction = Fraction::BelowHalf;
  }
  return quotient;
}

// The interval of a value at the scale 10^q: the floors of its ends and of the value, whether
// the ends are whole numbers of the scale, and the value's fraction.
struct ScaledInterval {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::uint64_t middle = 0;
  bool lowWhole = false;
  bool highWhole = false;
  Fraction fraction = Fraction::Zero;
};

Fraction fractionOf(auto rest, auto divisor) {
  const auto twice = rest * 2;  // rest < divisor <= 2^127
  return rest == 0          ? Fraction::Zero
         : twice < divisor  ? Fraction::BelowHalf
         : twice == divisor ? Fraction::Half
                            : Fraction::AboveHalf;
}

// value, value - lowerGap and value + 2 (value < 2^56) times 10^k / 2^shift, shift >= 1, in
// the unsigned type Wide, which holds value 10^k * 2.
template <typename Wide>
ScaledInterval scaledDown(std::uint64_t value, std::uint64_t lowerGap, int k, int shift) {
  const auto power = static_cast<Wide>(kPowersOfTen[k]);
  const Wide middle = static_cast<Wide>(value) * power;
  const Wide low = middle - lowerGap * power;
  const Wide high = middle + 2 * power;
  const Wide divisor = static_cast<Wide>(1) << shift;
  const Wide mask = divisor - 1;
  return {static_cast<std::uint64_t>(low >> shift),
          static_cast<std::uint64_t>(high >> shift),
          static_cast<std::uint64_t>(middle >> shift),
          (low & mask) == 0,
          (high & mask) == 0,
          fractionOf(middle & mask, divisor)};
}

// value, value - lowerGap and value + 2 times 2^shift / 10^q, in 128 bits.
ScaledInterval scaledUp(std::uint64_t value, std::uint64_t lowerGap, int shift, int q) {
  using Wide = unsigned __int128;
  const Wide divisor = kPowersOfTen[q];
  const Wide middle = static_cast<Wide>(value) << shift;
  const Wide low = static_cast<Wide>(value - lowerGap) << shift;
  const Wide high = static_cast<Wide>(value + 2) << shift;
  const Wide middleFloor = middle / divisor;
  const Wide lowFloor = low / divisor;
  const Wide highFloor = high / divisor;
  return {static_cast<std::uint64_t>(lowFloor),
          static_cast<std::uint64_t>(highFloor),
          static_cast<std::uint64_t>(middleFloor),
          lowFloor * divisor == low,
          highFloor * divisor == high,
          fractionOf(middle - middleFloor * divisor, divisor)};
}

// The decimal d 10^q of the shortest form: d's digits and q.
struct ShortestDigits {
  std::uint64_t digits = 0;
  int exponent = 0;
  bool exact = false;  // d 10^q is the value itself
};

// The shortest digits of significand 2^binary (a normal value, significand < 2^54;
// `lowerHalved` when the gap below is half the gap above, at a power of two), or false where
// the scaled interval does not fit the sums.
[[gnu::always_inline]] inline bool shortestDigits(std::uint64_t significand, int binary,
                                                  bool lowerHalved, ShortestDigits& shortest) {
  // In quarters of a unit: the value, and the halfway points to its neighbours.
  const std::uint64_t value = 4 * significand;
  const std::uint64_t lowerGap = lowerHalved ? 1 : 2;
  const bool endsIncluded = significand % 2 == 0;
  // A scale 10^q no larger than the quarter unit 2^(binary - 2), so that the interval holds at
  // least two of its whole numbers: q = floor((binary - 2) log10(2)). At that scale the value
  // has at most 19 digits.
  const int quarter = binary - 2;
  const int q = (quarter * 78913) >> 18;
  ScaledInterval scaled;
  if (quarter < 0) {
    if (-q > 21 || -quarter > 127) {
      return false;
    }
    // A single's interval mostly fits 64 bits.
    if (value < (1ULL << 26) && -q <= 11 && -quarter < 64) {
      scaled = scaledDown<std::uint64_t>(value, lowerGap, -q, -quarter);
    } else {
      scaled = scaledDown<unsigned __int128>(value, lowerGap, -q, -quarter);
    }
  } else {
    if (quarter > 70 || q > 38) {
      return false;
    }
    scaled = scaledUp(value, lowerGap, quarter, q);
  }
  // The whole numbers of the scale inside the interval, first to last. A multiple of 10^k lies
  // in the interval exactly when it lies among them.
  const std::uint64_t first = scaled.lowWhole && endsIncluded ? scaled.low : scaled.low + 1;
  const std::uint64_t last = scaled.highWhole && !endsIncluded ? scaled.high - 1 : scaled.high;
  // The coarsest scale 10^(q + k) whose whole numbers still meet the interval (all finer ones
  // do), searched upwards: the interval is at most 4 quarter units wide, and a quarter unit
  // less than 10 units of the scale, so it holds at most 41 whole numbers and k is mostly 1 or
  // 2; only a round decimal (a reading as typed) goes on through its zeros.
  int k = last - first + 1 >= 10 ? 1 : 0;
  while (k < 19 && last / kPowersOfTen64[k + 1] * kPowersOfTen64[k + 1] >= first) {
    ++k;
  }
  const std::uint64_t divisor = kPowersOfTen64[k];
  const std::uint64_t insideFirst = first / divisor + (first % divisor != 0 ? 1 : 0);
  const std::uint64_t insideLast = last / divisor;
  Fraction middleFraction = scaled.fraction;
  std::uint64_t digits = k > 0 ? dropDigits(scaled.middle, k, middleFraction) : scaled.middle;
  if (middleFraction == Fraction::AboveHalf ||
      (middleFraction == Fraction::Half && digits % 2 != 0)) {
    ++digits;
  }
  const bool exact = middleFraction == Fraction::Zero;
  shortest = {std::clamp(digits, insideFirst, insideLast), q + k, exact};
  return true;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// ceil(2^57 / 10^k) for k = 0 to 8: d times it is d / 10^k in fixed point with 57 bits after
// the point, a little above (by less than d 2^-57).
constexpr std::array<std::uint64_t, 9> kDigitScales = [] {
  std::array<std::uint64_t, 9> scales{};
  for (std::size_t k = 0; k < scales.size(); ++k) {
    scales[k] = ((1ULL << 57) + kPowersOfTen64[k] - 1) / kPowersOfTen64[k];
  }
  return scales;
}();

// Writes the n digits of d < 10^n (leading zeros included) to end - n ... end - 1. Up to 9
// digits without a division: d / 10^(n - 1 or 2) in fixed point gives the first one or two,
// and each multiplication of the fraction by 100 the next two. The excess, below d 2^-57,
// grows a hundredfold a step and stays below the fraction's last place while 10^(2n - 1) <
// 2^57, so every digit comes out exact.
[[gnu::always_inline]] inline void writeDigits(char* end, std::uint64_t d, int n) {
  if (n <= 9) {
    char* out = end - n;
    const int first = (n & 1) != 0 ? 1 : 2;
    constexpr std::uint64_t kFraction = (1ULL << 57) - 1;
    std::uint64_t fixed = d * kDigitScales[n - first];
    if (first == 1) {
      *out++ = static_cast<char>('0' + (fixed >> 57));
    } else {
      std::memcpy(out, kDigitPairs + 2 * (fixed >> 57), 2);
      out += 2;
    }
    for (; out != end; out += 2) {
      fixed = (fixed & kFraction) * 100;
      std::memcpy(out, kDigitPairs + 2 * (fixed >> 57), 2);
    }
    return;
  }
  for (; n >= 2; n -= 2) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (d % 100), 2);
    d /= 100;
  }
  if (n == 1) {
    end[-1] = static_cast<char>('0' + d % 10);
  }
}

// The number of decimal digits of d, 0 < d < 10^19: from its bit length (1233 / 4096 is just
// above log10(2)), one more where d reaches the next power.
int digitCount(std::uint64_t d) {
  const int estimate = (std::bit_width(d) * 1233) >> 12;
  return estimate + (d >= kPowersOfTen64[estimate] ? 1 : 0);
}

// Writes the shortest digits as std::to_chars writes them; nullptr for the padded whole
// numbers it is not written for. `out` has room for 32 characters.
[[gnu::always_inline]] inline char* writeShortest(char* out, bool negative,
                                                  ShortestDigits shortest) {
  const int count = digitCount(shortest.digits);
  // The decimal exponent of the leading digit.
  const int leading = shortest.exponent + count - 1;
  const int exponentDigits = leading >= 100 || leading <= -100 ? 3 : 2;
  const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;
  const int fixedLength = leading >= count - 1 ? leading + 1
                          : leading >= 0       ? count + 1
                                               : count + 1 - leading;
  const bool fixed = fixedLength <= scientificLength;
  if (negative) {
    *out++ = '-';
  }
  if (fixed && leading > count - 1) {
    // A whole number padded with zeros: written here only where that is the value itself,
    // digit for digit.
    if (!shortest.exact) {
      return nullptr;
    }
    // Fixed notation is no longer than scientific, so there are at most 5 zeros: eight written
    // at once, those past the end left over.
    writeDigits(out + count, shortest.digits, count);
    std::memcpy(out + count, "00000000", 8);
    return out + leading + 1;
  }
  if (fixed && leading < 0) {
    // 0.000ddd
    out[0] = '0';
    out[1] = '.';
    for (int i = 0; i < -leading - 1; ++i) {
      out[2 + i] = '0';
    }
    writeDigits(out + fixedLength, shortest.digits, count);
    return out + fixedLength;
  }
  // The digits before the point (all of them in fixed notation, one in scientific), the
  // point, and the rest.
  const int whole = fixed ? leading + 1 : 1;
  if (whole == count) {
    writeDigits(out + count, shortest.digits, count);
    out += count;
  } else {
    // All digits, then those after the point moved on by one (at most 16 of them: one
    // fixed-size move, the bytes past the end carried along are overwritten or dropped).
    writeDigits(out + count, shortest.digits, count);
    std::memmove(out + whole + 1, out + whole, 16);
    out[whole] = '.';
    out += count + 1;
  }
  if (fixed) {
    return out;
  }
  *out++ = 'e';
  *out++ = leading < 0 ? '-' : '+';
  int magnitude = leading < 0 ? -leading : leading;
  if (exponentDigits == 3) {
    *out++ = static_cast<char>('0' + magnitude / 100);
    magnitude %= 100;
  }
  std::memcpy(out, kDigitPairs + 2 * magnitude, 2);
  return out + 2;
}

constexpr std::size_t kTextRoom = kShortestTextRoom;

// The shortest digits of a double that is a short decimal, as readings typed are. At the
// scale 10^-j with j the most decimals (up to kMostTypedDecimals) that keep the value below
// 10^15 units: decimals of at most 15 digits lie further apart than the rounding interval is
// wide (one unit of the value), and one that reads back lies within half a unit of the value,
// under 0.11 of the scale, while the product is rounded by at most 2^-4; so the whole number
// nearest the product is the only one that can read back, and every shorter decimal that does
// is that one with zeros dropped. It reads back when divided by 10^j it gives the value
// (both exact doubles, so the quotient is correctly rounded); its digits without the trailing
// zeros are then the shortest form. False otherwise.
constexpr int kMostTypedDecimals = 8;

bool shortDecimal(double magnitude, ShortestDigits& shortest) {
  int j = kMostTypedDecimals;
  double scaled = magnitude * kExactPowersOfTen[j];
  while (!(scaled < 1e15)) {
    if (j == 0) {
      return false;
    }
    --j;
    scaled = magnitude * kExactPowersOfTen[j];
  }
  const double whole = (scaled + 0x1p52) - 0x1p52;
  if (whole == 0 || whole / kExactPowersOfTen[j] != magnitude) {
    return false;
  }
  auto digits = static_cast<std::uint64_t>(whole);
  int exponent = -j;
  // Its trailing zeros (at most 14 below 10^15) dropped 8, 4, 2 and 1 at a time.
  for (const int zeros : {8, 4, 2, 1}) {
    const std::uint64_t power = kPowersOfTen64[zeros];
    if (digits % power == 0) {
      digits /= power;
      exponent += zeros;
    }
  }
  // A whole number below 10^15 that reads back is the value itself.
  shortest = {digits, exponent, exponent >= 0};
  return true;
}

// The shortest form of a double into `out` (room for kTextRoom characters); returns its end.
char* shortestDouble(char* out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((1ULL << 52) - 1);
  const bool negative = (bits >> 63) != 0;
  ShortestDigits shortest;
  if (biased != 0 && biased != 0x7ff &&
      (shortDecimal(std::fabs(value), shortest) ||
       shortestDigits(fraction | (1ULL << 52), biased - 1075, fraction == 0 && biased > 1,
                      shortest))) {
    if (char* const end = writeShortest(out, negative, shortest)) {
      return end;
    }
  }
  return std::to_chars(out, out + kTextRoom, value).ptr;
}

// The shortest form of a single through the library, checked: a single is read as the double
// nearest the text, then rounded to single, twice rounded, which in rare cases differs from
// the single nearest the text. The text is read back and given more digits until it survives.
char* checkedSingle(char* out, double value) {
  const auto single = static_cast<float>(value);
  auto result = std::to_chars(out, out + kTextRoom, single);
  if (!surelyReadsBack(std::string_view(out, result.ptr - out), value)) {
    for (int precision = 1; precision <= 17; ++precision) {
      double back = 0;
      std::from_chars(out, result.ptr, back);
      if (static_cast<float>(back) == single) {
        break;
      }
      result = std::to_chars(out, out + kTextRoom, value, std::chars_format::general, precision);
    }
  }
  return result.ptr;
}

// The shortest single text that Pizora's conversion reads back. Where the double rounding
// cannot go wrong (surelyReadsBack's reasoning: the value below 2^53 and its last digit at
// 10^-12 or above) the digits are the single's shortest; elsewhere the checked path decides.
char* shortestSingle(char* out, double value) {
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
  const auto biased = static_cast<int>((bits >> 23) & 0xff);
  const std::uint32_t fraction = bits & ((1U << 23) - 1);
  ShortestDigits shortest;
  if (biased != 0 && biased != 0xff && std::fabs(value) < 0x1p53 &&
      shortestDigits(fraction | (1U << 23), biased - 150, fraction == 0 && biased > 1, shortest) &&
      shortest.exponent >= -12) {
    if (char* const end = writeShortest(out, (bits >> 31) != 0, shortest)) {
      return end;
    }
  }
  return checkedSingle(out, value);
}

}  // namespace

StrictNumber readStrictNumber(std::string_view text, NumberKind kind, DecimalMark mark,
                              int powerOfTen) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) {
    ++begin;
  }
  while (end > begin && isBlank(text[end - 1])) {
    --end;
  }
  const std::string_view field = text.substr(begin, end - begin);
  // Digits below 2^53 times a power of ten of at most 22 (the readings a bench gives): both
  // factors are exact doubles, so one multiplication or division rounds the decimal value
  // correctly, as Pizora's conversion does. A single is that double rounded once more, as
  // there. Everything else takes the general reading.
  PlainDecimal number;
  if (powerOfTen >= -100 && powerOfTen <= 100 &&
      scanPlainDecimal(field, mark, powerOfTen, number) && number.digits <= (1ULL << 53) &&
      number.scale >= -22 && number.scale <= 22) {
    const auto digits = static_cast<double>(number.digits);
    double value = number.scale >= 0 ? digits * kExactPowersOfTen[number.scale]
                                     : digits / kExactPowersOfTen[-number.scale];
    // Zero has no sign, as the conversion gives it (digits of 1 or more give 1e-22 at least).
    if (number.negative && number.digits != 0) {
      value = -value;
    }
    if (kind == NumberKind::Single) {
      value = static_cast<float>(value);
    }
    return {.ok = true, .value = value, .reason = {}};
  }
  return readThroughConversion(field, kind, mark, powerOfTen);
}

char* writeShortestText(char* out, double value, NumberKind kind) {
  return kind == NumberKind::Double ? shortestDouble(out, value) : shortestSingle(out, value);
}

void appendShortestText(std::string& out, double value, NumberKind kind) {
  char text[kTextRoom];
  const char* const end = writeShortestText(text, value, kind);
  out.append(text, static_cast<std::size_t>(end - text));
}

std::string shortestText(double value, NumberKind kind) {
  std::string text;
  appendShortestText(text, value, kind);
  return text;
}

}  // namespace pizora
