// Number pictures and the digit strings under them: rows of picture, value, precision and the
// exact text, with the "%" marks, the exponential forms and the faults of a bad picture.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fault.hpp"
#include "numbers/digit_string.hpp"
#include "screen/picture.hpp"
#include "tests/support/fault_assertions.hpp"
#include "tests/support/picture_examples.hpp"

namespace pizora {
namespace {

using namespace std::literals;

constexpr NumberKind S = NumberKind::Single;
constexpr NumberKind D = NumberKind::Double;

using PictureRow = support::PictureExample;

// Values of single precision are written as float literals: the nearest single, widened.
void expectRows(const std::vector<PictureRow>& rows) {
  for (const PictureRow& row : rows) {
    EXPECT_EQ(formatPicture(row.picture, row.value, row.kind), row.text)
        << "picture \"" << row.picture << "\", value " << row.value
        << (row.kind == S ? " (single)" : " (double)");
  }
}

TEST(FormatPicture, WorkedExamples) {
  expectRows({support::kWorkedPictureExamples.begin(), support::kWorkedPictureExamples.end()});
}

// The results panel of the default measurement set, as the calculation leaves the singles.
TEST(FormatPicture, ResultsPanelOfTheDefaultSet) {
  expectRows({
      {"####.### mH", 8.9287386f, S, "   8.929 mH"},
      {"##.#### pF", 0.035023946f, S, " 0.0350 pF"},
      {"####.# ohm", 12.201845f, S, "  12.2 ohm"},
      {"Q =####### ", 41379.668f, S, "Q =  41380 "},
      {"B =###.### kHz", 0.21749812f, S, "B =  0.217 kHz"},
      {"####.## pF", 31.510670f, S, "  31.51 pF"},
      {"Lres =#####.## uH ", -0.00066956255f, S, "Lres =   -0.00 uH "},
      {"5. As =###.# dB  att./fs", 20.0f, S, "5. As = 20.0 dB  att./fs"},
      {"3. fs =######.### kHz   series res.", 9000, D, "3. fs =  9000.000 kHz   series res."},
      {"At  ######.### kHz     ", 9002.100000001490116119384765625, D, "At    9002.100 kHz     "},
  });
}

TEST(FormatPicture, RoundsHalfUpAtTheLastPositionWithCarry) {
  expectRows({
      // The first dropped digit is the only digit: t = 0 gives one unit or zero.
      {"f1 =######.### kHz", 0.0005, D, "f1 =     0.001 kHz"},
      {"f1 =######.### kHz", 0.00049, D, "f1 =     0.000 kHz"},
      // Below half a unit by more than a place (t negative): zero.
      {"f1 =######.### kHz", 0.00009, D, "f1 =     0.000 kHz"},
      {"f1 =######.### kHz", -0.00009, D, "f1 =    -0.000 kHz"},
      // A carry through all nines adds an integer digit, still within the field.
      {"f1 =######.### kHz", 9.9996, D, "f1 =    10.000 kHz"},
      {"f1 =######.### kHz", 99999.9995, D, "f1 =100000.000 kHz"},
      // ...or one past it.
      {"f1 =######.### kHz", 999999.9995, D, "f1 =%1000000.000 kHz"},
      {"Q =####### ", 0.5f, S, "Q =      1 "},
      {"Q =####### ", 0.49f, S, "Q =      0 "},
      {"Q =####### ", -0.4f, S, "Q =     -0 "},
  });
}

TEST(FormatPicture, LeadingZeroOnlyWhereItFits) {
  expectRows({
      {"##.#### pF", -0.5f, S, "-0.5000 pF"},
      {"#.## x", -0.25, D, "-.25 x"},
      {"#.## x", 0.25, D, "0.25 x"},
      {".## x", 0.25, D, ".25 x"},
      {".## x", -0.001, D, "%-.00 x"},
      {"### x", 0, D, "  0 x"},
  });
}

TEST(FormatPicture, PercentWidensByUpToFourThenGoesExponential) {
  expectRows({
      {"####.# ohm", 12345678.0f, S, "%12345678.0 ohm"},
      {"####.# ohm", 123456789.0f, S, "% 123.5E+06 ohm"},
      {"####.# ohm", -1234567.0f, S, "%-1234567.0 ohm"},
      {"####.# ohm", -12345678.0f, S, "%-123.5E+05 ohm"},
      // Rounding in the field first makes 9 digits (still widened); the mantissa is rounded
      // from the 16-digit string, not from that.
      {"####.# ohm", 12344999.96, D, "%12345000.0 ohm"},
      {"####.# ohm", 123449999.96, D, "% 123.4D+06 ohm"},
      {"##.#### pF", 9999999.99999, D, "% 1.0000D+07 pF"},
  });
}

// Narrower than any picture in use: the mantissa starts at the point when there is no integer
// position to spare, and a lone "#" still shows one digit.
TEST(FormatPicture, NarrowPicturesInExponentialForm) {
  expectRows({
      {"#", 1E10, D, "%1D+10"},
      {"#", -1E10, D, "%-1D+10"},
      {"#.##", 1E10, D, "% .10D+11"},
      {".##", 1E10, D, "%.10D+11"},
  });
}

TEST(FormatPicture, ExponentFromOneHundredShowsPercentAndLastDigit) {
  expectRows({
      {"f1 =######.### kHz", 1E103, D, "f1 =% 10000.000D+99 kHz"},
      {"f1 =######.### kHz", 1E104, D, "f1 =% 10000.000D+%0 kHz"},
      {"f1 =######.### kHz", -1E200, D, "f1 =%-10000.000D+%6 kHz"},
      {"f1 =######.### kHz", DBL_MAX, D, "f1 =% 17976.931D+%4 kHz"},
      {"Q =####### ", FLT_MAX, S, "Q =% 340282E+33 "},
  });
}

TEST(FormatPicture, SplitsAtTheFirstHashOrPointBeforeHash) {
  expectRows({
      // Points not followed by "#" are literal, before and after the field.
      {"1. a.b =##.# c. d.", 3.25, D, "1. a.b = 3.3 c. d."},
      // A field without a point has no decimals and prints no point.
      {"##", 7, D, " 7"},
      // The field ends at the second point.
      {"#.#.#", 1.5, D, "1.5.#"},
      // A field may run to the end of the picture, or start it.
      {"x=###", -12, D, "x=-12"},
  });
}

TEST(FormatPicture, InfinityAndNotANumberAreMarkedNotFaulted) {
  expectRows({
      {"f1 =######.### kHz", std::numeric_limits<double>::infinity(), D, "f1 =%INF kHz"},
      {"f1 =######.### kHz", -std::numeric_limits<double>::infinity(), D, "f1 =%-INF kHz"},
      {"f1 =######.### kHz", std::numeric_limits<double>::quiet_NaN(), D, "f1 =%NAN kHz"},
  });
}

// A bad picture faults in the picture module, whatever the value.
TEST(FormatPicture, PictureWithoutFieldIsIllegalFunctionCall) {
  for (const std::string_view picture : {""sv, "no field here"sv, "1. f1 = kHz."sv}) {
    EXPECT_FAULT_AT(formatPicture(picture, 1, D), FaultCode::IllegalFunctionCall,
                    support::anySiteOf(site::picture))
        << "picture \"" << picture << "\"";
  }
}

TEST(FormatPicture, FieldOfMoreThan24IsIllegalFunctionCall) {
  const std::string_view tooWide[] = {
      "#########################",  // 25
      "x ####################.#### y",
  };
  for (const std::string_view picture : tooWide) {
    EXPECT_FAULT_AT(formatPicture(picture, 1, D), FaultCode::IllegalFunctionCall,
                    support::anySiteOf(site::picture))
        << "picture \"" << picture << "\"";
  }
  EXPECT_NO_FAULT(formatPicture("########################", 1, D));  // 24
  EXPECT_EQ(formatPicture("###################.####", 1, D), std::string(18, ' ') + "1.0000");
}

// A 16-position field shows the 16-digit string whole, so its rounding is visible.
TEST(FormatPicture, SixteenDigitsWithHalvesRoundingUp) {
  expectRows({
      // Exactly 1000000000000000.5: the tie at the 17th digit goes up.
      {"################", 1000000000000000.5, D, "1000000000000001"},
      {"################", 1000000000000001.5, D, "1000000000000002"},
      {"################", 1000000000000000.25, D, "1000000000000000"},
      // The single nearest 0.1 has the digits 1000000014901161.
      {".################", 0.1f, S, ".1000000014901161"},
      {".################", 0.1, D, ".1000000000000000"},
  });
}

TEST(DigitString, SixteenDigitsOfTheExactValue) {
  struct Row {
    double value = 0;
    std::string_view digits;
    int exponent = 0;
    bool negative = false;
  };
  const std::vector<Row> rows = {
      {0.1f, "1000000014901161", -16, false},
      {-0.1, "1", -1, true},
      {8999, "8999", 0, false},
      {1000000000000000.5, "1000000000000001", 0, false},
      {0.6666666666666666, "6666666666666666", -16, false},
      {DBL_MAX, "1797693134862316", 293, false},
      {std::numeric_limits<double>::denorm_min(), "4940656458412465", -339, false},
      {-0.0, "0", 0, false},
  };
  for (const Row& row : rows) {
    const DigitString number = toDigitString(row.value);
    EXPECT_EQ(number.digits, row.digits) << row.value;
    EXPECT_EQ(number.exponent, row.exponent) << row.value;
    EXPECT_EQ(number.negative, row.negative) << row.value;
  }
}

TEST(DigitString, RoundHalfUpKeepsTheSignOfAZero) {
  struct Row {
    const char* name;
    DigitString number;
    int keep = 0;
    DigitString rounded;
    std::optional<int> integerDigits;
  };
  const Row rows[] = {
      {"-0.0004 to no digits is a zero with its sign", {true, "4", -4}, 0, {true, "0", 0}, 0},
      {"9.995 to three digits carries into a new one", {false, "9995", -3}, 3, {false, "1", 1}, 2},
      // 0.0005 kept to the third decimal (t = 0).
      {"0.0005 to no digits is one unit", {false, "5", -4}, 0, {false, "1", -3}, std::nullopt},
      {"0.0005 below no digits is zero", {false, "5", -4}, -1, {false, "0", 0}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DigitString rounded = roundHalfUp(row.number, row.keep);
    EXPECT_EQ(rounded.negative, row.rounded.negative);
    EXPECT_EQ(rounded.digits, row.rounded.digits);
    EXPECT_EQ(rounded.exponent, row.rounded.exponent);
    EXPECT_EQ(isZero(rounded), row.rounded.digits == "0");
    if (row.integerDigits) {
      EXPECT_EQ(integerDigits(rounded), *row.integerDigits);
    }
  }
}

}  // namespace
}  // namespace pizora
