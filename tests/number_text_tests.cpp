// The number text form of the measurement file: exact texts for chosen values, and the round
// trip of random 15-digit doubles and 7-digit singles through the number conversion.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "numbers/number_conversion.hpp"
#include "storage/measurement_file.hpp"

namespace pizora {
namespace {

constexpr NumberKind S = NumberKind::Single;
constexpr NumberKind D = NumberKind::Double;

struct TextRow {
  double value = 0;
  NumberKind kind = NumberKind::Double;
  std::string_view text;
};

// Single values are float literals or float arithmetic: the single itself, widened exactly.
void expectRows(const std::vector<TextRow>& rows) {
  for (const TextRow& row : rows) {
    EXPECT_EQ(numberText(row.value, row.kind), row.text)
        << "value " << row.value << (row.kind == S ? " (single)" : " (double)");
  }
}

TEST(NumberText, Examples) {
  expectRows({
      {8999, D, "8999"},
      {1.0f, S, "1"},
      {20.0f, S, "20"},
      {0.5, D, ".5"},
      {0.5f, S, ".5"},
      {-0.25, D, "-.25"},
      {1.0 / 3.0, D, ".333333333333333"},
      {2.0f / 3.0f, S, ".6666667"},
      {12345678.0f, S, "1.234568E+07"},
      {1E-08f, S, "1E-08"},
      {1E+20, D, "1D+20"},
      {1E+100, D, "1D+100"},
  });
}

TEST(NumberText, MeasurementValues) {
  // f after one press of Right from the defaults: 9002 plus the single step 0.1.
  const double tuned = 9002.0 + static_cast<double>(0.1f);
  ASSERT_EQ(tuned, 9002.100000001490116119384765625);
  expectRows({
      {tuned, D, "9002.10000000149"},
      {9003.00000001490116119384765625, D, "9003.0000000149"},
      {7.5f, S, "7.5"},
      {-3.0f, S, "-3"},
      {0.0, D, "0"},
      {-0.0, D, "0"},
      {0.0f, S, "0"},
      {-0.0f, S, "0"},
      {9001, D, "9001"},
  });
}

TEST(NumberText, FixedFormWhileBothExponentsFitThePrecision) {
  expectRows({
      {1E14, D, "100000000000000"},
      {1E15, D, "1D+15"},
      {123456789012345.0, D, "123456789012345"},
      {1234567.0f, S, "1234567"},
      {1E7f, S, "1E+07"},
      {1E-15, D, ".000000000000001"},
      {1.5E-15, D, "1.5D-15"},
      {1E-7f, S, ".0000001"},
      {1.5E-7f, S, "1.5E-07"},
      {-1.5E-7f, S, "-1.5E-07"},
      {1.25E-300, D, "1.25D-300"},
      {-1.7976931348623157E308, D, "-1.79769313486232D+308"},
  });
}

TEST(NumberText, SixteenDigitsThenHalfUpToThePrecision) {
  expectRows({
      // All nines carry into a new leading digit.
      {0.9999999999999999, D, "1"},
      {999999999999999.9, D, "1D+15"},
      {0.99999994f, S, ".9999999"},
      // 0.1 as a single is .1000000014901161 to 16 digits.
      {0.1f, S, ".1"},
      {0.1f, D, ".100000001490116"},
      // Two roundings on purpose: 1.00000000000000466... is 1.000000000000005 to 16 digits,
      // and that half rounds up, although the exact value lies below the 15-digit half.
      {1.0 + 21 * DBL_EPSILON, D, "1.00000000000001"},
      {1.0 + 20 * DBL_EPSILON, D, "1"},
  });
}

// The significant digits of a number text: the mantissa without sign, point, leading and
// trailing zeros.
std::string significantDigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == 'D' || c == 'E') {
      break;
    }
    if (c >= '0' && c <= '9') {
      digits += c;
    }
  }
  digits.erase(0, digits.find_first_not_of('0'));
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

// A random decimal text of 1 to maxDigits significant digits (first digit not zero) whose first
// digit stands at a power of ten between lowPower and highPower; digits are returned without
// trailing zeros.
struct RandomDecimal {
  std::string text;
  std::string digits;
};

RandomDecimal randomDecimal(std::mt19937_64& random, int maxDigits, int lowPower, int highPower) {
  std::uniform_int_distribution<int> count(1, maxDigits);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> power(lowPower, highPower);
  const int length = count(random);
  RandomDecimal decimal;
  decimal.digits += static_cast<char>('1' + digit(random) % 9);
  for (int index = 1; index < length; ++index) {
    decimal.digits += static_cast<char>('0' + digit(random));
  }
  decimal.digits.erase(decimal.digits.find_last_not_of('0') + 1);
  // d.ddd...e(power)
  decimal.text = decimal.digits.substr(0, 1) + "." + decimal.digits.substr(1) + "e" +
                 std::to_string(power(random));
  if (random() % 2 == 0) {
    decimal.text.insert(0, "-");
  }
  return decimal;
}

constexpr int kRoundTrips = 100000;

TEST(NumberTextRoundTrip, DoublesOfFifteenDigitsReadBackExactly) {
  std::mt19937_64 random(20240615);
  for (int trip = 0; trip < kRoundTrips; ++trip) {
    // Down to 1E-320 takes in denormals, whose texts are their own 15 digits, not the input's.
    const RandomDecimal decimal = randomDecimal(random, 15, -320, 307);
    double value = 0;
    const auto parsed =
        std::from_chars(decimal.text.data(), decimal.text.data() + decimal.text.size(), value);
    ASSERT_EQ(parsed.ec, std::errc()) << decimal.text;

    const std::string text = numberText(value, D);
    if (std::fabs(value) >= DBL_MIN) {
      ASSERT_EQ(significantDigits(text), decimal.digits) << decimal.text << " -> " << text;
    } else {
      ASSERT_LE(significantDigits(text).size(), 15u) << decimal.text << " -> " << text;
    }
    const Conversion back = convertNumber(text, D, TrailingText::Ignore);
    ASSERT_EQ(back.status, ConversionStatus::Value) << text;
    ASSERT_EQ(back.value, value) << decimal.text << " -> " << text;
  }
}

TEST(NumberTextRoundTrip, SinglesOfSevenDigitsReadBackExactly) {
  std::mt19937_64 random(19890101);
  for (int trip = 0; trip < kRoundTrips; ++trip) {
    // Up to 9.999999E+37, below the largest single; down into the denormals.
    const RandomDecimal decimal = randomDecimal(random, 7, -44, 37);
    float single = 0;
    const auto parsed =
        std::from_chars(decimal.text.data(), decimal.text.data() + decimal.text.size(), single);
    ASSERT_EQ(parsed.ec, std::errc()) << decimal.text;
    const double value = single;

    // Where singles lie further apart than units of the 7th digit, the text is the 7-digit
    // decimal nearest the single, which need not be the one it came from.
    const std::string text = numberText(value, S);
    ASSERT_LE(significantDigits(text).size(), 7u) << decimal.text << " -> " << text;
    const Conversion back = convertNumber(text, S, TrailingText::Ignore);
    ASSERT_EQ(back.status, ConversionStatus::Value) << text;
    ASSERT_EQ(back.value, value) << decimal.text << " -> " << text;
  }
}

// Doubles keep only 15 digits through the file: a 16-digit value comes back one unit in the
// last place below.
TEST(NumberTextRoundTrip, SixteenDigitDoubleComesBackShortened) {
  const double tuned = 9002.100000001490116119384765625;
  const Conversion kept = convertNumber(numberText(tuned, D), D, TrailingText::Ignore);
  EXPECT_EQ(kept.value, tuned);

  const double upAndRight = 9003.00000001490116119384765625;
  const Conversion shortened = convertNumber(numberText(upAndRight, D), D, TrailingText::Ignore);
  EXPECT_EQ(shortened.value, std::nextafter(upAndRight, 0.0));
}

}  // namespace
}  // namespace pizora
