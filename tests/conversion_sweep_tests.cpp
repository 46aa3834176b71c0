// The number conversion against the exact reference of fuzz/conversion_reference.hpp, written
// apart from it (the rules of the entry and the file, at most 19 significant digits kept, the
// nearest double by big-integer arithmetic with ties to even, a single rounded once more from
// it). A seeded sweep of random texts with blanks, signs, exponent letters, marks and trailing
// text, PIZORA_LONG=1 making it a million (ctest -L long), plus the edges of the ranges and of
// the marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fuzz/conversion_reference.hpp"
#include "numbers/number_conversion.hpp"
#include "tests/support/sweep.hpp"

namespace pizora {
namespace {

using namespace reference;

// ---- Texts ----

struct TextMaker {
  // All choices for a text come from this one generator, in call order, so adding or removing a
  // single draw anywhere changes that text and the ones after it.
  support::SeededRandom random;

  // Callers use the result as an index into strings and arrays, so they rely on it being less than
  // n, and none of them passes 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random.below(n)); }
  bool chance(int percent) { return random.chance(percent); }

  // Now and then a blank or a tab, which a decimal number passes over.
  void maybeBlank(std::string& text) {
    // With 6 % for a blank and a quarter of those tabs, about 1.5 % of calls add a tab and 4.5 % a
    // space.
    if (chance(6)) {
      text += chance(25) ? '\t' : ' ';
    }
  }

  // The count is of digits, not characters. A blank may follow the last digit too, and a count of
  // 0 leaves the text as it was.
  void digits(std::string& text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      text += static_cast<char>('0' + below(10));
      maybeBlank(text);
    }
  }

  // Five equally likely ranges: none, 1 to 5, 6 to 19, 17 to 22 and 20 to 44 digits. The 0 lets a
  // number lack its whole part, its fraction or both.
  std::size_t digitCount() {
    switch (below(5)) {
      case 0:
        return 0;
      case 1:
        return 1 + below(5);
      case 2:
        return 6 + below(14);  // up to the 19 kept
      case 3:
        return 17 + below(6);  // around the 19th digit
      default:
        return 20 + below(25);
    }
  }

  std::string based() {
    std::string text = "&";
    static constexpr const char* kPrefixes[] = {"H", "h", "O", "o", ""};
    const std::string prefix = kPrefixes[below(5)];
    text += prefix;
    // The bare "&" counts as octal along with "O" and "o", so "&17" has the same digits and value
    // as "&O17".
    const bool hex = prefix == "H" || prefix == "h";
    const std::string alphabet = hex ? "0123456789abcdefABCDEF" : "01234567";
    // Up to 10 hex or 12 octal digits: 32 bits take 8 hex digits or 11 octal ones, so lengths fall
    // on both sides of that limit. A count of 0 leaves the prefix alone, such as "&H".
    const std::size_t count = below(hex ? 11 : 13);
    for (std::size_t i = 0; i < count; ++i) {
      text += alphabet[below(alphabet.size())];
    }
    // The first character past the alphabet, where the reading of digits has to stop: "8" is a
    // digit, but not an octal one.
    if (chance(10)) {
      text += hex ? "g" : "8";
    }
    return text;
  }

  // Sign, digits, point and exponent are drawn independently and each may be missing, so texts
  // without a digit come out as well: "", "-", "." or "E5".
  std::string decimal() {
    std::string text;
    if (chance(35)) {
      text += chance(50) ? '-' : '+';
      maybeBlank(text);
    }
    // Leading zeros are not significant, so they must not use up any of the 19 digits kept.
    if (chance(15)) {
      text += std::string(1 + below(4), '0');
    }
    digits(text, digitCount());
    if (chance(55)) {
      text += '.';
      maybeBlank(text);
      // Zeros right after the point move the decimal exponent. Where no nonzero digit stands
      // before them they are not significant either, as in ".0001234".
      if (chance(30)) {
        text += std::string(1 + below(12), '0');
      }
      digits(text, digitCount());
      if (chance(3)) {
        text += '.';  // a second point ends the number
      }
    }
    if (chance(60)) {
      text += "EeDd"[below(4)];
      maybeBlank(text);
      if (chance(60)) {
        text += chance(50) ? '-' : '+';
        maybeBlank(text);
      }
      // Out of 20: one with no exponent digits, one up to 99999, six from 280 to 349 and twelve
      // from 0 to 329.
      const std::size_t kind = below(20);
      long long exponent = 0;
      // The sign has been written already, so a drawn exponent is never negative and -1 is free to
      // mean none. The text then ends as "1E" or "1E+".
      if (kind == 0) {
        exponent = -1;  // no exponent digits at all
      } else if (kind == 1) {
        exponent = static_cast<long long>(below(100000));
      } else if (kind < 8) {
        exponent = 280 + static_cast<long long>(below(70));  // the edges of the range
      } else {
        exponent = static_cast<long long>(below(330));
      }
      if (exponent >= 0) {
        // Written digit by digit so that blanks can fall inside the exponent too, as in "1E3 0 8".
        for (const char c : std::to_string(exponent)) {
          text += c;
          maybeBlank(text);
        }
      }
    }
    return text;
  }

  // Whole numbers and short decimals where the marks "%", "&" and "@" can fit.
  std::string markable() {
    std::string text = chance(40) ? "-" : "";
    if (chance(50)) {
      // The limits of signed 16 and 32 bits, each with the number after it, and the whole part of
      // 922337203685477.5807, the limit for "@".
      static constexpr long long kEdges[] = {32767, 32768, 2147483647, 2147483648LL,
                                             922337203685477LL};
      const long long edge = kEdges[below(5)];
      // Moves the edge by -2 to +2: 32767 gives 32765 to 32769, and with the minus sign both
      // -32768, which still fits 16 bits, and -32769, which does not.
      text += std::to_string(edge + static_cast<long long>(below(5)) - 2);
    } else {
      digits(text, 1 + below(16));
    }
    if (chance(40)) {
      text += '.';
      // Up to six decimals, on both sides of the four in the "@" limit. A count of 0 leaves a bare
      // point at the end.
      digits(text, below(7));
    }
    return text;
  }

  // A text at or next to the midpoint of two adjacent doubles, where the rounding and the cut
  // after 19 digits decide: the midpoint (exact in extended precision) to 30 digits, then as it
  // is, cut to 18 to 22 digits, or with its last digit moved by one.
  std::string nearTie() {
    const int power = static_cast<int>(below(50)) - 10;
    // The shift leaves 52 bits of a 64-bit draw, the stored fraction of a double, so the inner sum
    // is a random significand from 1 up to but not including 2. The scale runs over even powers
    // from 2^-20 to 2^78.
    const double low =
        std::ldexp(1.0 + std::ldexp(static_cast<double>(random() >> 12), -52), power * 2);
    // The midpoint needs 54 significant bits, one more than a double has. The cast comes before
    // the addition for that reason: a sum in double would round to one of the two neighbours and
    // the tie would be lost.
    const long double middle = (static_cast<long double>(low) + std::nextafter(low, HUGE_VAL)) / 2;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.29Le", middle);
    std::string text = buffer;  // d.ddd...e+XX
    const std::size_t letter = text.find('e');
    // Drops the point at index 1, which is sure to be there because the value is positive and
    // "%Le" writes one digit before it.
    std::string digits = text.substr(0, 1) + text.substr(2, letter - 2);
    const std::string exponent = text.substr(letter);
    // Without the trailing zeros, the digit moved below is the last significant one. At least one
    // digit is kept, so back() stays valid.
    while (digits.size() > 1 && digits.back() == '0') {
      digits.pop_back();
    }
    switch (below(3)) {
      case 0:
        break;
      case 1:
        // The min keeps resize from lengthening a short midpoint, which would fill the text with
        // null characters.
        digits.resize(std::min(digits.size(), 18 + below(5)));
        break;
      default: {
        char& last = digits.back();
        // 9 goes down and 0 goes up, so the change stays within one character and needs no carry.
        last = last == '9'   ? '8'
               : last == '0' ? '1'
                             : static_cast<char>(last + (chance(50) ? 1 : -1));
        break;
      }
    }
    return digits.substr(0, 1) + "." + digits.substr(1) + exponent;
  }

  std::string make() {
    std::string text;
    if (chance(20)) {
      text += std::string(1 + below(3), chance(20) ? '\t' : ' ');
    }
    // One draw shared out by thresholds: 6 % based, 14 % markable, 15 % near a tie and the other
    // 65 % decimal.
    const std::size_t form = below(100);
    const bool isBased = form < 6;
    text += isBased ? based() : form < 20 ? markable() : form < 35 ? nearTie() : decimal();
    if (chance(30)) {
      // A based number takes no blank before its mark here; the list of edges has that case as
      // "&H1 %".
      if (!isBased) {
        maybeBlank(text);
      }
      // The mark is drawn without regard to the number, so "%" also meets fractions and numbers
      // too large for it, which must give faults.
      text += "#!%&@"[below(5)];
    }
    if (chance(15)) {
      // Some of these can continue the number instead of trailing it: "12" with "E3" reads as
      // 12E3, and "12" with ".5" as 12.5. The expected result therefore comes from the reference,
      // not from how the text was put together.
      static constexpr const char* kTrailing[] = {" ",  "  ", "x",  ",5",  ".5", "E3",
                                                  "\t", "-",  "+1", "abc", "%",  "&H1"};
      // The bound must equal the number of entries above, and likewise for the other arrays drawn
      // from with a literal bound.
      text += kTrailing[below(12)];
    }
    return text;
  }
};

// "%a" shows the exact bits, so two results one step apart can be told apart in a failure; the
// decimal form beside it is for reading.
std::string describe(const Conversion& c) {
  char text[64];
  switch (c.status) {
    case ConversionStatus::Value:
      std::snprintf(text, sizeof text, "value %a (%.17g)", c.value, c.value);
      return text;
    case ConversionStatus::NotANumber:
      return "not a number";
    case ConversionStatus::Fault:
      return "fault " + std::to_string(static_cast<int>(c.fault));
  }
  return "?";
}

// Compares just the field that the status makes meaningful, so a leftover value in a fault cannot
// cause a mismatch. Two NotANumber results are equal as they are, and == takes -0 and 0 as the
// same value.
bool same(const Conversion& a, const Conversion& b) {
  if (a.status != b.status) {
    return false;
  }
  if (a.status == ConversionStatus::Value) {
    return a.value == b.value;
  }
  return a.status != ConversionStatus::Fault || a.fault == b.fault;
}

// Makes tabs visible in failure messages, where they would look like spaces.
std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out += c == '\t' ? std::string("\\t") : std::string(1, c);
  }
  return out;
}

// ---- The reference itself ----

TEST(ConversionReference, NearestDoubleAtTheEdgesOfTheRange) {
  // The arguments are the decimal digits and a power of ten: "1" and -1 stand for 0.1.
  EXPECT_EQ(nearestDouble("1", 0).value, 1.0);
  EXPECT_EQ(nearestDouble("1", -1).value, 0.1);
  EXPECT_EQ(nearestDouble("9007199254740993", 0).value, 9007199254740992.0);  // tie to even
  // Also a tie, between ...994 and ...996, but here the even neighbour is the upper one, so
  // cutting off would fail.
  EXPECT_EQ(nearestDouble("9007199254740995", 0).value, 9007199254740996.0);
  EXPECT_EQ(nearestDouble("49406564584124654", -340).value,
            std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(nearestDouble("24703282292062327", -340).value, 0.0);  // just under half of it
  // One more in the last place passes half of the smallest subnormal, and the result goes up to it
  // instead of down to 0.
  EXPECT_EQ(nearestDouble("24703282292062328", -340).value,
            std::numeric_limits<double>::denorm_min());
  // Just under the smallest normal double; the nearest double is the largest subnormal.
  EXPECT_EQ(nearestDouble("22250738585072011", -324).value, 2.225073858507201e-308);
  EXPECT_EQ(nearestDouble("17976931348623156", 292).value, std::nextafter(DBL_MAX, 0.0));
  // Rounding to DBL_MAX already counts as overflow, so the double below it, in the line before, is
  // the largest result accepted.
  EXPECT_TRUE(nearestDouble("17976931348623157", 292).overflow);  // rounds to the largest
  EXPECT_TRUE(nearestDouble("1", 308).value == 1e308);
  EXPECT_TRUE(nearestDouble("1", 309).overflow);
  // Too small a number becomes 0 and is not a fault, unlike one that is too large.
  EXPECT_EQ(nearestDouble("1", -325).value, 0.0);
}

TEST(ConversionReference, ReadsTheWorkedExamples) {
  const auto value = [](const char* text, NumberKind kind = NumberKind::Double) {
    const Conversion c = convertByReference(text, kind, TrailingText::Refuse);
    // No example expects -999, so a fault or a refusal fails its comparison.
    return c.status == ConversionStatus::Value ? c.value : -999;
  };
  EXPECT_EQ(value("  9002.1  "), 9002.1);
  EXPECT_EQ(value("9 0 0 2 . 1"), 9002.1);
  EXPECT_EQ(value("- 4 . 5 E 1"), -45);
  EXPECT_EQ(value("1D3"), 1000);
  EXPECT_EQ(value("1000#"), 1000);
  // A text without any digits is 0, not a refusal; the sign or exponent letter alone in the next
  // lines makes no difference.
  EXPECT_EQ(value(""), 0);
  EXPECT_EQ(value("-"), 0);
  EXPECT_EQ(value("E5"), 0);
  EXPECT_EQ(value("1E-400"), 0);
  // Four hex digits are read as a signed 16-bit number: 65535 - 65536 = -1.
  EXPECT_EQ(value("&HFFFF"), -1);
  EXPECT_EQ(value("&O17"), 15);
  EXPECT_EQ(value("&17"), 15);
  // A single comes back widened to double, so the expected value must go through float too; 1e38
  // as a double is a different number.
  EXPECT_EQ(value("1E38", NumberKind::Single), static_cast<double>(1e38f));
  EXPECT_EQ(convertByReference("12abc", NumberKind::Double, TrailingText::Refuse).status,
            ConversionStatus::NotANumber);
  EXPECT_EQ(convertByReference("12abc", NumberKind::Double, TrailingText::Ignore).value, 12);
  EXPECT_EQ(convertByReference("1E400", NumberKind::Double, TrailingText::Refuse).fault,
            FaultCode::Overflow);
  // 1E39 fits a double easily but is above the largest single, about 3.4E38.
  EXPECT_EQ(convertByReference("1E39", NumberKind::Single, TrailingText::Refuse).fault,
            FaultCode::Overflow);
  EXPECT_EQ(convertByReference("40000%", NumberKind::Double, TrailingText::Refuse).fault,
            FaultCode::TypeMismatch);
  EXPECT_EQ(convertByReference("1.5%", NumberKind::Double, TrailingText::Refuse).fault,
            FaultCode::TypeMismatch);
  // The 20th digit is cut off, not rounded.
  EXPECT_EQ(value("12345678901234567899"), 1234567890123456789e1);
}

// ---- The sweep ----

void expectSame(const std::string& text, NumberKind kind, TrailingText trailing,
                support::SweepTally& tally) {
  const Conversion expected = convertByReference(text, kind, trailing);
  const Conversion actual = convertNumber(text, kind, trailing);
  // The tally is told of each comparison, and its answer decides whether this one is written out.
  if (tally.mismatch(!same(actual, expected))) {
    ADD_FAILURE() << "\"" << shown(text) << "\" "
                  << (kind == NumberKind::Single ? "single" : "double")
                  << (trailing == TrailingText::Refuse ? " (entry)" : " (file)") << ": got "
                  << describe(actual) << ", expected " << describe(expected);
  }
}

TEST(ConversionSweep, EdgesMatchTheReference) {
  // No results are listed, since the reference supplies them. The texts sit on or beside a limit:
  // 340282356779733661637539395458142568448, for one, lies midway between the largest single and
  // 2^128.
  const std::vector<std::string> texts = {"1.7976931348623157e308",
                                          "1.7976931348623158e308",
                                          "1.797693134862315708e308",
                                          "1.7976931348623156e308",
                                          "-1.7976931348623157E308",
                                          "179769313486231570814527423731704",
                                          "2.4703282292062327e-324",
                                          "2.4703282292062328e-324",
                                          "4.9406564584124654e-324",
                                          "2.2250738585072011e-308",
                                          "2.2250738585072012e-308",
                                          "1e-320",
                                          "123456789e-330",
                                          "3.4028235e38",
                                          "3.40282356779733661637539395458142568448e38",
                                          "3.4028234663852886e38",
                                          "340282356779733661637539395458142568448",
                                          "1.1754943508222875e-38",
                                          "1.4e-45",
                                          "7e-46",
                                          "9007199254740993",
                                          "9007199254740993.0000000001",
                                          "0.1",
                                          "0.30000000000000004",
                                          "12345678901234567890",
                                          "99999999999999999999",
                                          "9999999999999999999.5",
                                          "0000000000000000000000001",
                                          ".0000000000000000000000012345678901234567890123",
                                          "&HFFFFFFFF",
                                          "&H100000000",
                                          "&HFFFF%",
                                          "&H8000",
                                          "&H10000",
                                          "&O37777777777",
                                          "&O40000000000",
                                          "32767%",
                                          "32768%",
                                          "-32768%",
                                          "-32769%",
                                          "2147483647&",
                                          "2147483648&",
                                          "-2147483648&",
                                          "922337203685477.5807@",
                                          "922337203685477.5808@",
                                          "-922337203685477.5808@",
                                          "1.23456@",
                                          "1.2345@",
                                          "1E2@",
                                          "1 2 3",
                                          "1\t2",
                                          "- 4 . 5 E 1",
                                          "1E",
                                          "1E+",
                                          "1E 5",
                                          "1E- 5",
                                          "1e5e3",
                                          "1..2",
                                          "+-1",
                                          ".",
                                          "-.",
                                          "-.E5",
                                          "E5%",
                                          "0%",
                                          "-0",
                                          "00.00e999999",
                                          "1e999999999999999",
                                          "1e-999999999999999",
                                          "&",
                                          "&H",
                                          "&Hg",
                                          "&8",
                                          "1#",
                                          "1!",
                                          "1 #",
                                          "&H1 %",
                                          "&H1%",
                                          "1,2"};
  support::SweepTally tally;
  for (const std::string& text : texts) {
    // Each text runs four times, as double and single and with trailing text refused and ignored,
    // because the same text may be a value in one and a fault or a refusal in another.
    for (const NumberKind kind : {NumberKind::Double, NumberKind::Single}) {
      for (const TrailingText trailing : {TrailingText::Refuse, TrailingText::Ignore}) {
        expectSame(text, kind, trailing, tally);
      }
    }
  }
  tally.finish();
}

TEST(ConversionSweep, RandomTextsMatchTheReference) {
  const int count = support::sweepSize(50'000, 1'000'000);
  // The fixed seed makes a failing text come up again on the next run, and the long run begins
  // with the same texts as the short one.
  TextMaker maker{support::SeededRandom(0xC0FFEE)};
  support::SweepTally tally;
  long long values = 0;
  long long faults = 0;
  long long refused = 0;
  for (int k = 0; k < count; ++k) {
    const std::string text = maker.make();
    // Kind and trailing rule come from the same generator as the text, so these draws are part of
    // the sequence that the seed fixes.
    const NumberKind kind = maker.chance(30) ? NumberKind::Single : NumberKind::Double;
    const TrailingText trailing = maker.chance(50) ? TrailingText::Refuse : TrailingText::Ignore;
    expectSame(text, kind, trailing, tally);
    // Converted by the reference once more because expectSame returns nothing. Counting its
    // results keeps the totals independent of the conversion under test.
    const Conversion result = convertByReference(text, kind, trailing);
    values += result.status == ConversionStatus::Value ? 1 : 0;
    faults += result.status == ConversionStatus::Fault ? 1 : 0;
    refused += result.status == ConversionStatus::NotANumber ? 1 : 0;
  }
  tally.finish();
  // The totals are printed, not checked. They show whether the random texts still reach all three
  // outcomes after a change to TextMaker.
  std::printf("%d texts: %lld values, %lld faults, %lld not numbers; %lld mismatches\n", count,
              values, faults, refused, tally.mismatches());
}

}  // namespace
}  // namespace pizora
