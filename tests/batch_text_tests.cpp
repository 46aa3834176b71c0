// Text from input files as the batch tool shows it: control characters escaped, ill-formed UTF-8
// replaced part by part as Unicode's own example does it, everything else kept; and over every
// short byte string, a result that is well-formed UTF-8 (by nlohmann-json's strict check) with no
// control character, equal to the input wherever the input was already so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/text.hpp"

namespace pizora::batch {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct ShownCase {
  const char* what;
  std::string text;
  std::string shown;
};

TEST(ShownText, EscapesControlsReplacesIllFormedUtf8AndKeepsTheRest) {
  using namespace std::string_literals;
  const std::vector<ShownCase> cases{
      {"empty", "", ""},
      {"plain", "X1 ok", "X1 ok"},
      {"cursor movement", "\x1b[1A\x1b[14G 99.99", "\\x1b[1A\\x1b[14G 99.99"},
      {"NUL", "a\0b"s, "a\\x00b"},
      {"tab, line feed, CR", "a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
      {"bell, backspace, unit separator", "\x07\x08\x1f", "\\x07\\x08\\x1f"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"blank and tilde", " ~", " ~"},
      {"C1 first: U+0080", "\xc2\x80", "\\x80"},
      {"C1 CSI: U+009B",
       "\xc2\x9b"
       "2J",
       "\\x9b"
       "2J"},
      {"C1 last: U+009F", "\xc2\x9f", "\\x9f"},
      {"no-break space after C1", "\xc2\xa0", "\xc2\xa0"},
      {"two bytes", "M\xc3\xbcller", "M\xc3\xbcller"},
      {"three bytes", "\xe2\x82\xac 5", "\xe2\x82\xac 5"},
      {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"below the surrogates: U+D7FF", "\xed\x9f\xbf", "\xed\x9f\xbf"},
      {"above the surrogates: U+E000", "\xee\x80\x80", "\xee\x80\x80"},
      {"the highest: U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"Latin-1", "M\xfcller", "M" + kFffd + "ller"},
      {"8-bit CSI",
       "\x9b"
       "2J",
       kFffd + "2J"},
      {"continuation bytes alone", "\x80\xbf", kFffd + kFffd},
      {"overlong in two (C0 AF)", "\xc0\xaf", kFffd + kFffd},
      {"overlong in two (C1 BF)", "\xc1\xbf", kFffd + kFffd},
      {"overlong in three", "\xe0\x80\xaf", kFffd + kFffd + kFffd},
      {"overlong in four", "\xf0\x80\x80\xaf", kFffd + kFffd + kFffd + kFffd},
      {"surrogate", "\xed\xa0\x80", kFffd + kFffd + kFffd},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"lead F5", "\xf5\x80", kFffd + kFffd},
      {"lead FF", "\xff", kFffd},
      {"cut short at the end, two of three", "ab\xe2\x82", "ab" + kFffd},
      {"cut short at the end, three of four", "\xf0\x9f\x98", kFffd},
      {"cut short before ASCII", "\xe2\x82x", kFffd + "x"},
      {"cut short before a control", "\xc3\x1b", kFffd + "\\x1b"},
      {"cut short before another lead", "\xe2\xc3\xa9", kFffd + "\xc3\xa9"},
      // Unicode's example of one U+FFFD for each maximal subpart (chapter 3, U+FFFD substitution).
      {"the standard's example", "\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
       "a" + kFffd + kFffd + kFffd + "b" + kFffd + "c" + kFffd + kFffd + "d"},
      // Backslash is kept: a Windows path reads as typed; the text "\x1b" is not told apart.
      {"backslash", "C:\\lot 7\\r.csv", "C:\\lot 7\\r.csv"},
      {"the text of an escape", "\\x1b", "\\x1b"},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(shownText(c.text), c.shown) << c.what;
  }
}

// Whether `text` is well-formed UTF-8: nlohmann-json's strict writer refuses anything else.
bool wellFormed(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

// Whether well-formed `text` holds a C0 control, DEL or a C1 control (C2 80 to C2 9F).
bool holdsControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

void checkShown(const std::string& text) {
  const std::string shown = shownText(text);
  ASSERT_TRUE(wellFormed(shown)) << testing::PrintToString(text);
  ASSERT_FALSE(holdsControl(shown)) << testing::PrintToString(text);
  if (wellFormed(text) && !holdsControl(text)) {
    ASSERT_EQ(shown, text);
  }
}

TEST(ShownText, AlwaysWellFormedWithoutControlsAndUnchangedWhereItWasSo) {
  // Every string of one and two bytes.
  for (int a = 0; a < 256; ++a) {
    checkShown(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      checkShown(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
  }
  // Every string of three and four bytes drawn from the bytes at the edges of UTF-8's ranges.
  const unsigned char edges[] = {0x00, 0x1b, 0x41, 0x5c, 0x7f, 0x80, 0x8f, 0x90, 0x9f,
                                 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec,
                                 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff};
  for (const unsigned char a : edges) {
    for (const unsigned char b : edges) {
      for (const unsigned char c : edges) {
        const std::string three{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        checkShown(three);
        for (const unsigned char d : edges) {
          checkShown(three + static_cast<char>(d));
        }
      }
    }
  }
}

struct TrimCase {
  std::string_view text;
  std::string_view front;
  std::string_view back;
  std::string_view trimmed;
};

// The one trim with each format's blanks: what one format keeps another takes off.
TEST(TextHelpers, TrimTakesOffExactlyTheBlanksItIsGiven) {
  const TrimCase cases[] = {
      {"  9000.5 \t", kLineBlanks, kLineBlanks, "9000.5"},
      {"\r9000\r", kSpaceTab, kLineBlanks, "\r9000"},  // a CSV field's CR only at its end
      {"\f 10 \v", kLineBlanks, kLineBlanks, "\f 10 \v"},
      {"\f 10 \v", kWhiteSpace, kWhiteSpace, "10"},  // Touchstone's form feed and vertical tab
      {" \"S21 (dB)\" ", kBlanksAndQuotes, kBlanksAndQuotes, "S21 (dB)"},
      {" \"S21\" ", kLineBlanks, kLineBlanks, "\"S21\""},
      {"1,2 \t\r", "", kLineBlanks, "1,2"},
      {" \t\r", kLineBlanks, kLineBlanks, ""},
      {"", kLineBlanks, kLineBlanks, ""},
      {"a b", kLineBlanks, kLineBlanks, "a b"},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(trimmed(c.text, c.front, c.back), c.trimmed) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(wordsOf(" 10\f-1 \t0 ", kWhiteSpace), (std::vector<std::string_view>{"10", "-1", "0"}));
  EXPECT_EQ(wordsOf(" 10\f-1 ", kLineBlanks), (std::vector<std::string_view>{"10\f-1"}));
  EXPECT_TRUE(wordsOf(" \t ").empty());
}

// The units every frequency column and option line takes, by their lower-case names.
TEST(TextHelpers, FrequencyUnitsAgainstKilohertz) {
  const std::pair<std::string_view, std::optional<int>> cases[] = {
      {"hz", -3},
      {"khz", 0},
      {"mhz", 3},
      {"ghz", 6},
      {"thz", std::nullopt},
      {"", std::nullopt},
      {"MHz", std::nullopt},
      {"mhz ", std::nullopt},
      {"k", std::nullopt},
  };
  for (const auto& [unit, power] : cases) {
    EXPECT_EQ(frequencyUnitPower(unit), power) << unit;
  }
}

TEST(TextHelpers, KilohertzAsTheMessagesWriteThem) {
  EXPECT_EQ(kHzFixedText(8999.2245), "8999.225 kHz");  // nearest of the binary value's decimals
  EXPECT_EQ(kHzFixedText(0), "0.000 kHz");
  EXPECT_EQ(kHzFixedText(-1.5), "-1.500 kHz");
  EXPECT_EQ(kHzShortText(8999.2245), "8999.22 kHz");
  EXPECT_EQ(kHzShortText(1e7), "1e+07 kHz");
  EXPECT_EQ(kHzShortText(32.768), "32.768 kHz");
  EXPECT_EQ(quoted("12,5x"), "\"12,5x\"");
}

// The decimals for four significant digits by decade: 1234.5 as 1234, 0.5 as 0.5000; none for
// the values with no decade.
TEST(TextHelpers, DecimalsForSignificantDigitsGiveThatManyDigits) {
  const std::pair<double, int> cases[] = {
      {1234.5, 0}, {123.45, 1}, {1.2345, 3}, {0.0012345, 6}, {-0.5, 4},     {99999, 0},
      {1000, 0},   {999.9, 1},  {0.1, 4},    {0, 0},         {INFINITY, 0}, {NAN, 0},
  };
  for (const auto& [value, decimals] : cases) {
    EXPECT_EQ(decimalsForSignificant(value, 4), decimals) << value;
  }
  EXPECT_EQ(decimalsForSignificant(12.5, 1), 0);
  EXPECT_EQ(decimalsForSignificant(0.05, 2), 3);
}

// Names for files and models: the bytes outside the kept set become "_", and a name already
// taken in any letter case gets the next free number.
TEST(TextHelpers, SafeNamesAreMadeUniqueWithoutRegardToLetterCase) {
  EXPECT_EQ(safeName("X1 lot/7.b-c_d\xc3\xa9", ".-_"), "X1_lot_7.b-c_d__");
  EXPECT_EQ(safeName("X1 lot/7.b-c_d", ""), "X1_lot_7_b_c_d");
  EXPECT_EQ(safeName("", ""), "");
  std::set<std::string> used;
  const std::pair<std::string, std::string> plots[] = {
      {"X1", "X1.svg"},       {"x1", "x1-2.svg"}, {"X1", "X1-3.svg"},
      {"x1-2", "x1-2-2.svg"}, {"Y", "Y.svg"},
  };
  for (const auto& [base, name] : plots) {
    EXPECT_EQ(uniqueName(base, "-", ".svg", used), name) << base;
  }
  EXPECT_EQ(used, (std::set<std::string>{"x1.svg", "x1-2.svg", "x1-3.svg", "x1-2-2.svg", "y.svg"}));
  std::set<std::string> models;
  EXPECT_EQ(uniqueName("A", "_", "", models), "A");
  EXPECT_EQ(uniqueName("a", "_", "", models), "a_2");
  EXPECT_EQ(uniqueName("A_2", "_", "", models), "A_2_2");
  EXPECT_EQ(uniqueName("A", "_", "", models), "A_3");
}

}  // namespace
}  // namespace pizora::batch
