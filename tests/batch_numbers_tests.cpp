// The batch tool's numbers: the strict check in front of Pizora's conversion (what it accepts,
// what it refuses and why), units moved by the decimal point alone, and the shortest text of a
// stored value, which must read back through the same conversion to the same bits and be the
// shortest that does.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "numbers/number_conversion.hpp"
#include "tools/batch/batch_numbers.hpp"

namespace pizora::batch {
namespace {

double converted(const std::string& text, NumberKind kind) {
  const Conversion conversion = convertNumber(text, kind, TrailingText::Refuse);
  EXPECT_EQ(conversion.status, ConversionStatus::Value) << text;
  return conversion.value;
}

struct Accepted {
  const char* field;
  DecimalMark mark;
  const char* same;  // the text Pizora's conversion reads to the same value
};

TEST(StrictNumber, AcceptedFieldsReadAsPizoraReadsTheirPlainForm) {
  const Accepted rows[] = {
      {"9000", DecimalMark::Point, "9000"},
      {"  8999.5 ", DecimalMark::Point, "8999.5"},
      {"\t-1.25", DecimalMark::Point, "-1.25"},
      {"+3", DecimalMark::Point, "3"},
      {".5", DecimalMark::Point, ".5"},
      {"5.", DecimalMark::Point, "5"},
      {"1e3", DecimalMark::Point, "1000"},
      {"1.5E-3", DecimalMark::Point, ".0015"},
      {"2e+2", DecimalMark::Point, "200"},
      {"9000,125", DecimalMark::PointOrComma, "9000.125"},
      {"9000.125", DecimalMark::PointOrComma, "9000.125"},
      {"-0,5e1", DecimalMark::PointOrComma, "-5"},
      {"0.1", DecimalMark::Point, "0.1"},
      {"12345678901234567890123", DecimalMark::Point, "12345678901234567890123"},
  };
  for (const Accepted& row : rows) {
    for (const NumberKind kind : {NumberKind::Double, NumberKind::Single}) {
      const StrictNumber number = readStrictNumber(row.field, kind, row.mark);
      ASSERT_TRUE(number.ok) << '"' << row.field << "\": " << number.reason;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(number.value),
                std::bit_cast<std::uint64_t>(converted(row.same, kind)))
          << row.field;
    }
  }
}

struct Refused {
  const char* field;
  DecimalMark mark;
  const char* reason;
};

TEST(StrictNumber, RefusesWhatPizorasLenientConversionWouldTakeOrStopAt) {
  const Refused rows[] = {
      {"8999 9001", DecimalMark::Point, "is not a number"},  // Pizora reads 89999001
      {"89 99", DecimalMark::Point, "is not a number"},
      {"", DecimalMark::Point, "is not a number"},
      {"   ", DecimalMark::Point, "is not a number"},
      {"-", DecimalMark::Point, "is not a number"},
      {".", DecimalMark::Point, "is not a number"},
      {"1.2.3", DecimalMark::Point, "is not a number"},
      {"9000,5", DecimalMark::Point, "is not a number"},  // a comma only with semicolons
      {"9000,5.1", DecimalMark::PointOrComma, "is not a number"},
      {"1e", DecimalMark::Point, "is not a number"},
      {"1e+", DecimalMark::Point, "is not a number"},
      {"e5", DecimalMark::Point, "is not a number"},
      {"1d3", DecimalMark::Point, "is not a number"},  // Pizora's double exponent letter
      {"12#", DecimalMark::Point, "is not a number"},  // a type mark
      {"&H10", DecimalMark::Point, "is not a number"},
      {"5 kHz", DecimalMark::Point, "is not a number"},
      {"1e 3", DecimalMark::Point, "is not a number"},
      {"- 5", DecimalMark::Point, "is not a number"},
      {"nan", DecimalMark::Point, "is not a number"},
      {"inf", DecimalMark::Point, "is not a number"},
      {"1e999", DecimalMark::Point, "is too large"},
  };
  for (const Refused& row : rows) {
    const StrictNumber number = readStrictNumber(row.field, NumberKind::Double, row.mark);
    EXPECT_FALSE(number.ok) << '"' << row.field << '"';
    EXPECT_EQ(number.reason, row.reason) << '"' << row.field << '"';
  }
  // Beyond a single's range is too large for a single field only.
  EXPECT_FALSE(readStrictNumber("1e39", NumberKind::Single, DecimalMark::Point).ok);
  EXPECT_TRUE(readStrictNumber("1e39", NumberKind::Double, DecimalMark::Point).ok);
}

struct Shifted {
  const char* field;
  int powerOfTen;
  const char* kHz;
};

TEST(StrictNumber, AUnitMovesTheDecimalPointBeforeTheConversion) {
  // Multiplying the read value by 1000 would round twice; moving the point gives exactly the
  // value of the same frequency typed in kHz.
  const Shifted rows[] = {
      {"9.0001234", 3, "9000.1234"},  {"9000123.4", -3, "9000.1234"}, {"0.000123", 3, "0.123"},
      {"4.9152e1", 3, "49152"},       {"1,2345", 3, "1234.5"},        {"10.7", 3, "10700"},
      {"8867238.1", -3, "8867.2381"}, {"27.000001", 3, "27000.001"},
  };
  for (const Shifted& row : rows) {
    const StrictNumber number =
        readStrictNumber(row.field, NumberKind::Double, DecimalMark::PointOrComma, row.powerOfTen);
    ASSERT_TRUE(number.ok) << row.field;
    EXPECT_EQ(number.value, converted(row.kHz, NumberKind::Double)) << row.field;
  }
  // Where the two differ: 57.2197 MHz times 1000 is 57219.700000000004, not 57219.7 kHz.
  const double product = converted("57.2197", NumberKind::Double) * 1000;
  const StrictNumber moved = readStrictNumber("57.2197", NumberKind::Double, DecimalMark::Point, 3);
  EXPECT_NE(product, moved.value);
  EXPECT_EQ(moved.value, 57219.7);
}

// `value` in scientific form with `digits` significant digits, formatted independently of the
// code under test.
std::string withDigits(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
  return text;
}

// The fewest significant digits that name the value of its kind.
int fewestDigits(double value, NumberKind kind) {
  char text[64];
  const auto end =
      kind == NumberKind::Single
          ? std::to_chars(text, text + sizeof text, static_cast<float>(value),
                          std::chars_format::scientific)
          : std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  int digits = 0;
  for (const char* c = text; c < end.ptr && *c != 'e'; ++c) {
    digits += *c >= '0' && *c <= '9';
  }
  return digits;
}

// The text reads back to the same bits, is no longer than the scientific form with the fewest
// digits, and one digit fewer no longer reads back.
void expectShortestRoundTrip(double value, NumberKind kind) {
  const std::string text = shortestText(value, kind);
  const Conversion back = convertNumber(text, kind, TrailingText::Refuse);
  ASSERT_EQ(back.status, ConversionStatus::Value) << text;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(back.value), std::bit_cast<std::uint64_t>(value))
      << text << " for " << withDigits(value, 17);
  const int digits = fewestDigits(value, kind);
  EXPECT_LE(text.size(), withDigits(value, digits).size()) << text;
  if (digits > 1) {
    const std::string shorter = withDigits(value, digits - 1);
    const Conversion fewer = convertNumber(shorter, kind, TrailingText::Refuse);
    EXPECT_NE(fewer.value, value) << shorter << " reads back too, shorter than " << text;
  }
}

TEST(ShortestText, WorkedValues) {
  struct Row {
    double value;
    NumberKind kind;
    const char* text;
  };
  const Row rows[] = {
      {9000, NumberKind::Double, "9000"},
      {8999.5, NumberKind::Double, "8999.5"},
      {0.1f, NumberKind::Single, "0.1"},  // not 0.10000000149011612
      {0.1, NumberKind::Double, "0.1"},
      {12.201845f, NumberKind::Single, "12.201845"},
      {1.5e-7, NumberKind::Double, "1.5e-07"},
      {-2.5f, NumberKind::Single, "-2.5"},
      {0, NumberKind::Single, "0"},
      {1e21, NumberKind::Double, "1e+21"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(shortestText(row.value, row.kind), row.text);
    expectShortestRoundTrip(row.value, row.kind);
  }
}

TEST(ShortestText, RandomValuesReadBackThroughPizorasConversionAndNoShorterTextDoes) {
  std::mt19937_64 random(0x5eed);
  for (int i = 0; i < 20000; ++i) {
    // Every bit pattern of a finite value is as likely, so all exponents and the denormals get
    // their turn, not only the values a crystal gives.
    const auto bits = random();
    const float single = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (std::isfinite(single)) {
      expectShortestRoundTrip(single, NumberKind::Single);
    }
    const double wide = std::bit_cast<double>(bits);
    if (std::isfinite(wide)) {
      expectShortestRoundTrip(wide, NumberKind::Double);
    }
    // And values of the size the tool writes.
    const double ordinary = std::ldexp(static_cast<double>(bits >> 11), -53) * 1e5;
    expectShortestRoundTrip(ordinary, NumberKind::Double);
    expectShortestRoundTrip(static_cast<float>(ordinary), NumberKind::Single);
    if (HasFailure()) {
      return;
    }
  }
}

}  // namespace
}  // namespace pizora::batch
