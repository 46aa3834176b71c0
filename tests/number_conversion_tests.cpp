// Tests of the text-to-number conversion: the decimal and "&H"/"&O" forms, the digit limit,
// exact rounding, the ranges of both kinds, the type marks and the two trailing-text rules.
#include "numbers/number_conversion.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pizora {

void PrintTo(ConversionStatus status, std::ostream* os) {
  switch (status) {
    case ConversionStatus::Value:
      *os << "Value";
      break;
    case ConversionStatus::NotANumber:
      *os << "NotANumber";
      break;
    case ConversionStatus::Fault:
      *os << "Fault";
      break;
  }
}

void PrintTo(FaultCode code, std::ostream* os) {
  *os << "fault " << static_cast<int>(code);
}

namespace {

using namespace std::literals;

constexpr auto kDouble = NumberKind::Double;
constexpr auto kSingle = NumberKind::Single;
constexpr auto kRefuse = TrailingText::Refuse;
constexpr auto kIgnore = TrailingText::Ignore;

std::string hexOf(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", value);
  return buffer;
}

std::string traceOf(std::string_view text) {
  std::string shown = "text \"";
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 32) {
      shown += "\\x" + std::to_string(static_cast<unsigned char>(c));
    } else {
      shown += c;
    }
  }
  return shown + "\"";
}

// Exact comparison, the sign of zero included.
void expectValue(std::string_view text, NumberKind kind, TrailingText trailing, double expected) {
  SCOPED_TRACE(traceOf(text));
  const Conversion result = convertNumber(text, kind, trailing);
  ASSERT_EQ(result.status, ConversionStatus::Value);
  EXPECT_EQ(result.fault, FaultCode::None);
  EXPECT_EQ(result.value, expected) << hexOf(result.value) << " instead of " << hexOf(expected);
  EXPECT_EQ(std::signbit(result.value), std::signbit(expected));
}

void expectFault(std::string_view text, NumberKind kind, TrailingText trailing, FaultCode code) {
  SCOPED_TRACE(traceOf(text));
  const Conversion result = convertNumber(text, kind, trailing);
  EXPECT_EQ(result.status, ConversionStatus::Fault);
  EXPECT_EQ(result.fault, code);
}

void expectNotANumber(std::string_view text, NumberKind kind = kDouble) {
  SCOPED_TRACE(traceOf(text));
  EXPECT_EQ(convertNumber(text, kind, kRefuse).status, ConversionStatus::NotANumber);
}

// What a conversion gives: a value (compared exactly, its sign included), a fault, or no
// number at all (text the entry refuses).
struct Outcome {
  ConversionStatus status = ConversionStatus::Value;
  double value = 0;
  FaultCode fault = FaultCode::None;
};

Outcome value(double v) {
  return {ConversionStatus::Value, v, FaultCode::None};
}
Outcome fault(FaultCode code) {
  return {ConversionStatus::Fault, 0, code};
}
Outcome notANumber() {
  return {ConversionStatus::NotANumber, 0, FaultCode::None};
}

struct ConversionRow {
  std::string text;
  NumberKind kind = kDouble;
  TrailingText trailing = kRefuse;
  Outcome outcome;
};

void expectRows(const std::vector<ConversionRow>& rows) {
  for (const ConversionRow& row : rows) {
    SCOPED_TRACE(::testing::Message() << (row.kind == kSingle ? "single" : "double")
                                      << (row.trailing == kRefuse ? ", entry" : ", file"));
    switch (row.outcome.status) {
      case ConversionStatus::Value:
        expectValue(row.text, row.kind, row.trailing, row.outcome.value);
        break;
      case ConversionStatus::Fault:
        expectFault(row.text, row.kind, row.trailing, row.outcome.fault);
        break;
      case ConversionStatus::NotANumber:
        EXPECT_EQ(row.trailing, kRefuse) << "the file reads any text";
        expectNotANumber(row.text, row.kind);
        break;
    }
  }
}

struct ValueCase {
  std::string_view text;
  double expected = 0;
};

struct FaultCase {
  std::string_view text;
  FaultCode code = FaultCode::None;
};

float asSingle(double value) {
  return static_cast<float>(value);
}

// --- Decimal forms ---------------------------------------------------------------------------

TEST(DecimalConversion, ReadsSignDigitsPointAndExponentWithBlanksAnywhere) {
  const ValueCase cases[] = {
      {"  9002.1  ", 9002.1},
      {"9 0 0 2 . 1", 9002.1},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d3", 1000},
      {"1E+3", 1000},
      {"1000#", 1000},
      {"1 2 3", 123},
      {"- 4 . 5 E 1", -45},
      {"+5", 5},
      {"-0.25", -0.25},
      {".5", 0.5},
      {"5.", 5},
      {"1E-2", 0.01},
      {"25E - 1", 2.5},
      {"1E", 1},  // an exponent letter without digits is exponent 0
      {"1E+", 1},
      {"2.5d", 2.5},
  };
  for (const auto& c : cases) {
    expectValue(c.text, kDouble, kRefuse, c.expected);
  }
}

TEST(DecimalConversion, TabsInsideTheNumberArePassedOver) {
  expectRows({
      {"1\t2", kDouble, kIgnore, value(12)},
      {"\t 7", kDouble, kRefuse, value(7)},
      {"1\t.\t5", kDouble, kRefuse, value(1.5)},
      // A line feed is no blank: it ends the number.
      {"8999\n9001", kDouble, kIgnore, value(8999)},
  });
}

TEST(DecimalConversion, TextsWithoutAMantissaDigitAreZero) {
  for (const std::string_view text :
       {""sv, " "sv, "-"sv, "+"sv, "."sv, "-."sv, "E5"sv, "e"sv, "- E - 7"sv, "   .   "sv}) {
    expectValue(text, kDouble, kRefuse, 0.0);
    expectValue(text, kSingle, kRefuse, 0.0);
  }
}

TEST(DecimalConversion, ZeroDigitsGiveAnUnsignedZeroWhateverTheExponent) {
  for (const std::string_view text : {"0"sv, "000"sv, "0.000"sv, "-0"sv, "0E999999999999"sv,
                                      "-0.0E-999999999999"sv, "-1E-400"sv}) {
    expectValue(text, kDouble, kRefuse, 0.0);
  }
  expectValue("-1E-50", kSingle, kRefuse, 0.0);
}

// --- "&H" and "&O" -----------------------------------------------------------------------------

TEST(BasedConversion, ReadsHexAndOctalAsSixteenOrThirtyTwoBitSignedNumbers) {
  const ValueCase cases[] = {
      {"&H10", 16},
      {"&h10", 16},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&HffFe", -2},
      {"&H10000", 65536},  // from 65536 on the quantity is read as 32 bits
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&HFFFFFFFF", -1},
      {"&H1E", 30},  // "E" is a digit here, not an exponent
      {"&H000000000010", 16},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&O177777", -1},
      {"&O37777777777", -1},
      {"  &H10", 16},
      {"&", 0},
      {"&H", 0},
      {"&O", 0},
  };
  for (const auto& c : cases) {
    expectValue(c.text, kDouble, kRefuse, c.expected);
  }
  expectValue("&H7FFFFFFF", kSingle, kRefuse, 2147483648.0);
}

TEST(BasedConversion, MoreDigitsThanThirtyTwoBitsHoldIsAnOverflow) {
  for (const std::string_view text : {"&H100000000"sv, "&HFFFFFFFFF"sv, "&O40000000000"sv,
                                      "&H123456789ABCDEF0123456789ABCDEF"sv}) {
    expectFault(text, kDouble, kRefuse, FaultCode::Overflow);
    expectFault(text, kDouble, kIgnore, FaultCode::Overflow);
  }
}

TEST(BasedConversion, DigitsEndAtABlankASignOrADigitOutsideTheBase) {
  // The text after the digits is then trailing text, refused by the entry.
  const ValueCase cases[] = {
      {"&H-1", 0}, {"&H1 0", 1}, {"&18", 1}, {"&O9", 0}, {"&HG", 0}, {"& H10", 0},
  };
  for (const auto& c : cases) {
    expectNotANumber(c.text);
    expectValue(c.text, kDouble, kIgnore, c.expected);
  }
  expectValue("&H10  ", kDouble, kRefuse, 16);
}

// --- The 19-digit limit -------------------------------------------------------------------------

TEST(DigitLimit, DigitsBeyondTheNineteenthAreTruncatedNotRounded) {
  // 2^66 + 8192 lies halfway between 2^66 and 2^66 + 16384. The full 20-digit text lies just
  // above that midpoint; its first 19 digits, times ten, lie below it.
  const double below = std::ldexp(1.0, 66);
  expectValue("73786976294838214657", kDouble, kRefuse, below);
  expectValue("7378697629483821465E1", kDouble, kRefuse, below);
  // With the twentieth digit rounded instead, the result would be the double above.
  ASSERT_NE(below, std::ldexp(1.0, 66) + 16384);

  // The same with a decimal point: 2^63 + 1024 and 2^53 + 1 are midpoints, which round to
  // even; the dropped digit would have pushed them up.
  expectValue("9223372036854776832.5", kDouble, kRefuse, std::ldexp(1.0, 63));
  expectValue("9007199254740993.0001", kDouble, kRefuse, 9007199254740992.0);
  expectValue("9007199254740993.001", kDouble, kRefuse, 9007199254740994.0);

  // Twenty digits read as their first nineteen times ten.
  const Conversion twenty = convertNumber("12345678901234567899", kDouble, kRefuse);
  const Conversion nineteen = convertNumber("1234567890123456789E1", kDouble, kRefuse);
  EXPECT_EQ(twenty.value, nineteen.value);
}

TEST(DigitLimit, DroppedDigitsBeforeThePointStillCountForTheMagnitude) {
  expectRows({
      {std::string(300, '1'), kDouble, kRefuse, value(1.111111111111111111e299)},
      {"1" + std::string(300, '0'), kDouble, kRefuse, value(1e300)},
      {"1" + std::string(300, '9') + ".999", kDouble, kRefuse, value(1.999999999999999999e300)},
      {"1" + std::string(400, '0'), kDouble, kRefuse, fault(FaultCode::Overflow)},
  });
}

TEST(DigitLimit, LeadingZerosAreNotCounted) {
  expectRows({
      // Were the zeros counted, the "001" that decides the rounding would be lost.
      {"0000000000009007199254740993.001", kDouble, kRefuse, value(9007199254740994.0)},
      {"0.000000000000000000009007199254740993001E36", kDouble, kRefuse, value(9007199254740994.0)},
      // Zeros after the point before the first digit still move the value.
      {"0." + std::string(400, '0') + "1E401", kDouble, kRefuse, value(1.0)},
      {"0.000123", kDouble, kRefuse, value(0.000123)},
  });
}

// --- Exactness ----------------------------------------------------------------------------------

TEST(Exactness, ValueIsTheNearestDouble) {
  const ValueCase cases[] = {
      {"9002.10000000149", 9002.10000000149},
      {"0.1", 0.1},
      {".33333333333333333", 1.0 / 3.0},
      {".66666666666666667", 2.0 / 3.0},
      {"9002.1", 9002.1},
      {"2.2250738585072014E-308", 2.2250738585072014e-308},
      {"1.7976931348623155E308", 0x1.ffffffffffffep1023},
      {"123456789012345678", 123456789012345678.0},
  };
  for (const auto& c : cases) {
    expectValue(c.text, kDouble, kRefuse, c.expected);
  }
  // The file's text of 9002 plus a single 0.1 step reads back as exactly that sum.
  expectValue("9002.10000000149", kDouble, kIgnore, 9002.0 + static_cast<double>(0.1f));
}

TEST(Exactness, ShortestTextOfAnyFiniteDoubleReadsBackExactly) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  int checked = 0;
  while (checked < 2000) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double value = std::bit_cast<double>(state);
    if (!std::isfinite(value) || std::fabs(value) == std::numeric_limits<double>::max()) {
      continue;
    }
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    expectValue(text, kDouble, kRefuse, value == 0 ? 0.0 : value);
    ++checked;
  }
}

// --- Range of a double --------------------------------------------------------------------------

TEST(DoubleRange, MagnitudesFromTheLargestFiniteDoubleOnAreOverflow) {
  for (const std::string_view text :
       {"1E400"sv, "1E309"sv, "-1E309"sv, "1.7976931348623157E308"sv, "-1.7976931348623157E308"sv,
        "1.7976931348623158E308"sv, "1.7976931348623159E308"sv, "9E308"sv, "1E999999999999"sv,
        "1E99999999999999999999999999"sv, "1E400#"sv}) {
    expectFault(text, kDouble, kRefuse, FaultCode::Overflow);
  }
  // Just below the largest finite double is still a value.
  expectRows({
      {"1.7976931348623155E308", kDouble, kRefuse, value(0x1.ffffffffffffep1023)},
      {"-1.7976931348623156E308", kDouble, kRefuse, value(-0x1.ffffffffffffep1023)},
      {"1E308", kDouble, kRefuse, value(1e308)},
  });
}

TEST(DoubleRange, TinyMagnitudesGiveDenormalsOrZeroWithoutAFault) {
  const ValueCase cases[] = {
      {"1E-400", 0.0},
      {"1E-99999999999999999999", 0.0},
      {"1E-310", 1e-310},
      {"4.9406564584124654E-324", 0x1p-1074},  // the smallest denormal
      {"-4.9406564584124654E-324", -0x1p-1074},
      {"2.4703282292062328E-324", 0x1p-1074},  // just above half of it
      {"2.4703282292062327E-324", 0.0},        // just below half of it
      {"2.2250738585072009E-308", 0x0.fffffffffffffp-1022},
  };
  for (const auto& c : cases) {
    expectValue(c.text, kDouble, kRefuse, c.expected);
  }
}

// --- Single target ------------------------------------------------------------------------------

TEST(SingleTarget, TheDoubleIsRoundedToTheNearestSingle) {
  const ValueCase cases[] = {
      {"20", 20},
      {"9002.1", asSingle(9002.1)},
      {"0.1", asSingle(0.1)},
      {"1E38", asSingle(1e38)},
      {"3.4028234E38", std::numeric_limits<float>::max()},
      {"1E-45", 0x1p-149},  // the smallest single denormal
      {"1E-46", 0.0},
  };
  for (const auto& c : cases) {
    expectValue(c.text, kSingle, kRefuse, c.expected);
  }
}

TEST(SingleTarget, RoundsThroughTheDoubleFirst) {
  // Just above the midpoint between 1 and the next single, but closer to that midpoint than
  // half a double's last place: the double is the midpoint itself, which ties to even.
  expectRows({
      {"1.0000000596046447755", kSingle, kRefuse, value(1.0)},
      {"1.0000000596046449", kSingle, kRefuse, value(1.0 + 0x1p-23)},
  });
}

TEST(SingleTarget, MagnitudesBeyondTheLargestSingleAfterRoundingAreOverflow) {
  for (const std::string_view text :
       {"1E39"sv, "-1E39"sv, "3.4028236E38"sv, "3.4028235677973366E38"sv, "1E300"sv}) {
    expectFault(text, kSingle, kRefuse, FaultCode::Overflow);
    expectFault(text, kSingle, kIgnore, FaultCode::Overflow);
  }
  // 3.4028235677973366E38 is FLT_MAX plus half its last place (it ties up to infinity); the
  // double just below it still rounds down to FLT_MAX.
  expectRows({
      {"3.4028235677973362E38", kSingle, kRefuse, value(std::numeric_limits<float>::max())},
      {"-3.4028235677973362E38", kSingle, kRefuse, value(-std::numeric_limits<float>::max())},
  });
}

// --- Type marks ---------------------------------------------------------------------------------

TEST(TypeMarks, MarksThatFitTheNumberAreAcceptedAndChangeNothing) {
  const ValueCase cases[] = {
      {"1000#", 1000},
      {"1.5!", 1.5},
      {"1.5E300#", 1.5e300},
      {"12 %", 12},  // blanks may stand before the mark of a decimal number
      {"1 2%", 12},
      {"32767%", 32767},
      {"-32768%", -32768},
      {"2147483647&", 2147483647},
      {"-2147483648&", -2147483648.0},
      {"1.2345@", 1.2345},
      {"1.@", 1},
      {"-922337203685477.5@", -922337203685477.5},
      {"922337203685477@", 922337203685477},
      {"&H10%", 16},
      {"&HFFFF%", -1},
      {"&H10#", 16},
      {"&H80000000&", -2147483648.0},
      {"&O17@", 15},
      {"-%", 0},
      {"%", 0},
  };
  for (const auto& c : cases) {
    expectValue(c.text, kDouble, kRefuse, c.expected);
  }
}

TEST(TypeMarks, MarksThatDoNotFitAreTypeMismatch) {
  const std::string_view cases[] = {
      "40000%",
      "1.5%",
      "1.%",   // a point, even without digits after it
      "1E2%",  // an exponent, even without a point
      "1E%",
      "32768%",
      "-32769%",
      "2147483648&",
      "-2147483649&",
      "1.0&",
      "1D0&",
      "1.23456@",  // five digits after the point
      "1.00000@",
      "1E2@",
      "922337203685478@",        // times 10000 passes 2^63 - 1
      "922337203685477.6@",      // its double is 922337203685477.625
      "-922337203685477.5808@",  // its double is -922337203685477.625
      "&HFFFFF%",
      "&H10000%",
  };
  for (const std::string_view text : cases) {
    expectFault(text, kDouble, kRefuse, FaultCode::TypeMismatch);
    expectFault(text, kDouble, kIgnore, FaultCode::TypeMismatch);
  }
}

TEST(TypeMarks, ABasedNumberTakesItsMarkOnlyDirectlyAfterTheDigits) {
  expectRows({
      {"&H10 %", kDouble, kRefuse, notANumber()},
      {"&H10 %", kDouble, kIgnore, value(16)},
      {"&HFFFFF %", kDouble, kIgnore, value(1048575)},  // the blank ends it before the mark
  });
}

TEST(TypeMarks, OtherCharactersAreNotMarksAndOnlyOneMarkIsRead) {
  expectRows({
      {"12$", kDouble, kRefuse, notANumber()},
      {"12##", kDouble, kRefuse, notANumber()},
      {"12%!", kDouble, kRefuse, notANumber()},
      {"12%!", kDouble, kIgnore, value(12)},
  });
}

// --- Which fault comes first --------------------------------------------------------------------

TEST(FaultPrecedence, ValueRangeThenTypeMarkThenTrailingTextThenSingleRange) {
  expectRows({
      {"1E400%", kDouble, kRefuse, fault(FaultCode::Overflow)},
      {"&H100000000%", kDouble, kRefuse, fault(FaultCode::Overflow)},
      {"1E400,5", kDouble, kRefuse, fault(FaultCode::Overflow)},
      {"40000%,5", kDouble, kRefuse, fault(FaultCode::TypeMismatch)},
      // The single's range is checked last of all.
      {"1E39%", kSingle, kRefuse, fault(FaultCode::TypeMismatch)},
      {"1E39#", kSingle, kRefuse, fault(FaultCode::Overflow)},
      {"1E39,5", kSingle, kRefuse, notANumber()},
      {"1E39,5", kSingle, kIgnore, fault(FaultCode::Overflow)},
  });
}

// --- What follows the number --------------------------------------------------------------------

TEST(TrailingText, EntryRefusesItAndTheFileIgnoresIt) {
  const ValueCase cases[] = {
      {"12abc", 12},
      {"9002,5", 9002},
      {"1 2 x", 12},
      {"abc", 0},
      {"1.2.3", 1.2},  // a second point ends the number
      {"1E2.5", 100},
      {"1E5E3", 1e5},
      {"1E+-5", 1},  // the exponent has no digits
      {"--1", 0},
      {"1000# 5", 1000},
      {"1\r2", 1},
      {"12\x01", 12},
      {"12\xB0", 12},
      {"12\0"sv, 12},
      {"\0"sv
       "12"sv,
       0},
  };
  for (const auto& c : cases) {
    expectNotANumber(c.text);
    expectValue(c.text, kDouble, kIgnore, c.expected);
  }
}

TEST(TrailingText, BlanksAfterTheNumberAreNotTrailingText) {
  expectRows({
      {"  7  ", kDouble, kRefuse, value(7)},
      {"7# \t", kDouble, kRefuse, value(7)},
      {"&O17 ", kDouble, kRefuse, value(15)},
  });
}

}  // namespace
}  // namespace pizora
