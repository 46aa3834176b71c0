// Text from input files as the batch tool shows it: control characters escaped, ill-formed UTF-8
// replaced part by part as Unicode's own example does it, everything else kept; and over every
// short byte string, a result that is well-formed UTF-8 (by nlohmann-json's strict check) with no
// control character, equal to the input wherever the input was already so.
#include <gtest/gtest.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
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

}  // namespace
}  // namespace pizora::batch
