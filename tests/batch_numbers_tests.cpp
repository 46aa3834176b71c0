// The batch tool's numbers: the strict check in front of Pizora's conversion (what it accepts,
// what it refuses and why), units moved by the decimal point alone, and the shortest text of a
// stored value, which must read back through the same conversion to the same bits and be the
// shortest that does.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "numbers/number_conversion.hpp"
#include "numbers/strict_numbers.hpp"
#include "tests/support/sweep.hpp"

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

// The shortest text as the library writes it, the reference the tool's own search is held to:
// std::to_chars's shortest form; for a single, the single's, unless reading it back through
// the double (as Pizora's conversion does) misses, then the first of 1 to 17 significant
// digits that reads back.
std::string libraryShortest(double value, NumberKind kind) {
  char text[64];
  if (kind == NumberKind::Double) {
    const char* const end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, static_cast<std::size_t>(end - text));
  }
  const auto single = static_cast<float>(value);
  auto readsBack = [&](const char* end) {
    double back = 0;
    std::from_chars(text, end, back);
    return static_cast<float>(back) == single;
  };
  const char* end = std::to_chars(text, text + sizeof text, single).ptr;
  for (int digits = 1; digits <= 17 && !readsBack(end); ++digits) {
    end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
  }
  return std::string(text, static_cast<std::size_t>(end - text));
}

// A reading as typed: 1 to 15 digits, 0 to 8 of them after the point.
double typedReading(support::SeededRandom& random) {
  const int digits = 1 + static_cast<int>(random.below(15));
  const int decimals = std::min(digits, static_cast<int>(random.below(9)));
  std::string text;
  for (int i = 0; i < digits; ++i) {
    if (i == digits - decimals) {
      text += '.';
    }
    text += static_cast<char>('0' + random.below(10));
  }
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return random.chance(10) ? -value : value;
}

TEST(ShortestText, TheSameTextAsTheLibrarysShortestForm) {
  support::SeededRandom random(0x2b7e151628aed2a6ULL);
  support::SweepTally differs;
  auto compare = [&](double value, NumberKind kind) {
    const std::string expected = libraryShortest(value, kind);
    const std::string text = shortestText(value, kind);
    if (differs.mismatch(text != expected)) {
      ADD_FAILURE() << withDigits(value, 17) << (kind == NumberKind::Single ? " single: " : ": ")
                    << text << " against " << expected;
    }
  };
  auto both = [&](double value) {
    compare(value, NumberKind::Double);
    compare(static_cast<float>(value), NumberKind::Single);
  };
  // The edges: zero, denormals, the ends of the ranges, powers of two (the interval narrower
  // below), whole numbers that fixed notation pads with zeros, the switches between fixed and
  // scientific notation, and around 1e15 and 2^53 where the typed-reading search stops.
  for (const double value : {0.0,
                             -0.0,
                             5e-324,
                             1e-310,
                             2.2250738585072014e-308,
                             1.7976931348623157e308,
                             1e-45,
                             1e-40,
                             1.1754943508222875e-38,
                             3.4028234663852886e38,
                             1.0,
                             0.5,
                             2.0,
                             1024.0,
                             0x1p-20,
                             0x1p60,
                             50.0,
                             1200000.0,
                             123456789012345680000.0,
                             1e21,
                             1e22,
                             1e23,
                             1e-5,
                             1e-4,
                             1e-7,
                             0.001,
                             999999999999999.9,
                             1e15,
                             1e15 + 1,
                             9007199254740992.0,
                             9007199254740993.0,
                             1e16,
                             0.1,
                             0.3,
                             2.0 / 3,
                             16777216.0,
                             16777217.0,
                             33554432.0,
                             1e-12,
                             1.5e-7,
                             123456.7}) {
    both(value);
    both(-value);
  }
  for (int e = -1074; e <= 1023; ++e) {
    both(std::ldexp(1.0, e));
  }
  const int count = support::sweepSize(100000, 10000000);
  for (int i = 0; i < count; ++i) {
    const std::uint64_t bits = random();
    const double wide = std::bit_cast<double>(bits);
    if (std::isfinite(wide)) {
      compare(wide, NumberKind::Double);
    }
    const float single = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (std::isfinite(single)) {
      compare(single, NumberKind::Single);
    }
    // Of the sizes a row holds, computed and typed.
    both(std::ldexp(static_cast<double>(bits >> 11), -53) *
         std::pow(10.0, static_cast<int>(random.below(24)) - 12));
    both(typedReading(random));
  }
  differs.finish();
}

// Written in place, as a row's numbers are: the library's text, at most 24 characters, and
// nothing touched outside the room it is given; appended, the same text after what was there.
TEST(ShortestText, WrittenInPlaceWithinItsRoom) {
  support::SeededRandom random(0x71c4e2b5d3a90f68ULL);
  support::SweepTally differs;
  constexpr char kUntouched = '\x5a';
  auto check = [&](double value, NumberKind kind) {
    const std::string expected = libraryShortest(value, kind);
    char buffer[16 + kShortestTextRoom + 16];
    std::fill(std::begin(buffer), std::end(buffer), kUntouched);
    char* const out = buffer + 16;
    const char* const end = writeShortestText(out, value, kind);
    const std::string text(out, static_cast<std::size_t>(end - out));
    const bool outside = std::any_of(buffer, out, [&](char c) { return c != kUntouched; }) ||
                         std::any_of(out + kShortestTextRoom, std::end(buffer),
                                     [&](char c) { return c != kUntouched; });
    std::string appended = "f1,";
    appendShortestText(appended, value, kind);
    if (differs.mismatch(text != expected || text.size() > 24 || outside ||
                         appended != "f1," + expected)) {
      ADD_FAILURE() << withDigits(value, 17) << (kind == NumberKind::Single ? " single: " : ": ")
                    << text << " against " << expected << (outside ? ", written outside" : "")
                    << ", appended " << appended;
    }
  };
  // The longest texts: 17 digits with a sign and a three-digit exponent, a single checked
  // through the double, and negative values of every kind of notation.
  for (const double value :
       {-2.2250738585072014e-308, -1.7976931348623157e308, -5e-324, -1.2345678901234567e-100,
        -0.00012345678901234567, -123456.7, -1e21, -9007199254740993.0, -1.0000000000000002}) {
    check(value, NumberKind::Double);
    check(static_cast<float>(value), NumberKind::Single);
  }
  for (int i = 0; i < support::sweepSize(20000, 2000000); ++i) {
    const std::uint64_t bits = random();
    if (const double wide = std::bit_cast<double>(bits); std::isfinite(wide)) {
      check(wide, NumberKind::Double);
    }
    if (const float single = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        std::isfinite(single)) {
      check(single, NumberKind::Single);
    }
  }
  differs.finish();
}

// A field and the plain text Pizora's conversion reads to the same number, made together.
struct GeneratedField {
  std::string field;
  std::string plain;
  int powerOfTen = 0;
};

GeneratedField generatedField(support::SeededRandom& random) {
  GeneratedField generated;
  std::string& field = generated.field;
  std::string& plain = generated.plain;
  if (random.chance(30)) {
    field += random.chance(50) ? '-' : '+';
    plain += field.back();
  }
  const int digits = static_cast<int>(random.below(24));  // past 19 the general reading
  const int point = random.chance(70) ? static_cast<int>(random.below(digits + 1)) : -1;
  for (int i = 0; i < digits; ++i) {
    if (i == point) {
      field += random.chance(20) ? ',' : '.';
      plain += '.';
    }
    const char digit = static_cast<char>('0' + (random.chance(20) ? 0 : random.below(10)));
    field += digit;
    plain += digit;
  }
  if (point == digits) {
    field += '.';
    plain += '.';
  }
  long long exponent = 0;
  if (random.chance(30)) {
    field += random.chance(50) ? 'e' : 'E';
    const bool negative = random.chance(50);
    if (negative || random.chance(30)) {
      field += negative ? '-' : '+';
    }
    const int exponentDigits = 1 + static_cast<int>(random.below(random.chance(90) ? 2 : 5));
    for (int i = 0; i < exponentDigits; ++i) {
      const auto digit = static_cast<int>(random.below(10));
      field += static_cast<char>('0' + digit);
      exponent = exponent * 10 + digit;
    }
    exponent = negative ? -exponent : exponent;
  }
  static constexpr int kPrefixes[] = {0, 0, 3, -3, 6};
  generated.powerOfTen = kPrefixes[random.below(5)];
  plain += 'E' + std::to_string(exponent + generated.powerOfTen);
  if (random.chance(10)) {
    field = " \t" + field + ' ';
  }
  return generated;
}

TEST(StrictNumber, FieldsReadAsPizorasConversionReadsTheirPlainForm) {
  support::SeededRandom random(0x9e3779b97f4a7c15ULL);
  support::SweepTally differs;
  const int count = support::sweepSize(200000, 5000000);
  for (int i = 0; i < count; ++i) {
    const GeneratedField generated = generatedField(random);
    for (const NumberKind kind : {NumberKind::Double, NumberKind::Single}) {
      const StrictNumber number =
          readStrictNumber(generated.field, kind, DecimalMark::PointOrComma, generated.powerOfTen);
      const Conversion expected = convertNumber(generated.plain, kind, TrailingText::Refuse);
      const bool isNumber = generated.plain.find_first_of("0123456789") < generated.plain.find('E');
      const bool same = !isNumber ? !number.ok && number.reason == "is not a number"
                        : expected.status == ConversionStatus::Value
                            ? number.ok && std::bit_cast<std::uint64_t>(number.value) ==
                                               std::bit_cast<std::uint64_t>(expected.value)
                            : !number.ok && number.reason == "is too large";
      if (differs.mismatch(!same)) {
        ADD_FAILURE() << '"' << generated.field << "\" (" << generated.powerOfTen << ") as "
                      << generated.plain << ": " << (number.ok ? "" : number.reason) << ' '
                      << withDigits(number.value, 17) << " against "
                      << withDigits(expected.value, 17);
      }
    }
  }
  differs.finish();
}

}  // namespace
}  // namespace pizora::batch
