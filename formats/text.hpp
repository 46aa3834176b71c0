// The text helpers every reader and writer shares, each written once: blanks and trimming, letter
// case (ASCII only: the files are ASCII where it matters), quoting for messages, the frequency
// units, frequencies in kHz as the messages write them, significant digits, names made safe and
// unique for the files and models written from them, lines and whole texts; and text that came
// from an input file made safe to show on a terminal, in a message or a plot.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pizora {

// What a format counts as blank around a value: the characters a trim takes off and the blank
// test looks for. A CSV field's blanks are the blank and the tab, with the CR a line may end in;
// Touchstone counts the form feed and vertical tab too; a level table's fields lose their quotes
// with their blanks.
inline constexpr std::string_view kSpaceTab = " \t";
inline constexpr std::string_view kLineBlanks = " \t\r";
inline constexpr std::string_view kWhiteSpace = " \t\r\f\v";
inline constexpr std::string_view kBlanksAndQuotes = " \t\r\"";

// Compared one by one: a find would call memchr for each character of every field trimmed.
constexpr bool isBlank(char c, std::string_view blanks = kLineBlanks) {
  for (const char blank : blanks) {
    if (c == blank) {
      return true;
    }
  }
  return false;
}

// The text without the `front` characters before it and the `back` ones after it. Inline, so
// that the blanks of a field, known where it is trimmed, become a few comparisons.
constexpr std::string_view trimmed(std::string_view text, std::string_view front,
                                   std::string_view back) {
  while (!text.empty() && isBlank(text.front(), front)) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back(), back)) {
    text.remove_suffix(1);
  }
  return text;
}
constexpr std::string_view trimmed(std::string_view text, std::string_view blanks = kLineBlanks) {
  return trimmed(text, blanks, blanks);
}

// The blank-separated words of a line.
std::vector<std::string_view> wordsOf(std::string_view text, std::string_view blanks = kLineBlanks);

// The text in double quotes, as messages cite what they found: "\"12,5x\"".
std::string quoted(std::string_view text);

// The text with A to Z in lower case; every other byte as it is.
inline std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// The power of ten a frequency unit stands for against kHz (Hz -3, kHz 0, MHz 3, GHz 6), its
// name in lower case; none for any other. Every reader of frequencies takes these four.
std::optional<int> frequencyUnitPower(std::string_view lowerCaseUnit);

// A frequency in kHz as the messages write it: three decimals, "8999.224 kHz", where a reading
// is judged against the next; six significant digits, "8999.22 kHz", where a frequency is only
// named.
std::string kHzFixedText(double kHz);
std::string kHzShortText(double kHz);

// How many decimals fixed notation needs to show `digits` significant digits of `value`: 0 for
// values of `digits` or more places before the point, and for 0, infinities and NaN.
int decimalsForSignificant(double value, int digits);

// A name as a file or a model may be called: each byte other than an ASCII letter, a digit or
// one of `keptPunctuation` becomes "_".
std::string safeName(std::string_view name, std::string_view keptPunctuation);

// `base` + `ending`, or where that is taken (without regard to letter case, as on the file
// systems and in the simulators it is written for), `base` + `separator` + 2, 3 ... + `ending`;
// the name returned is recorded in `usedLowerCase`.
std::string uniqueName(const std::string& base, std::string_view separator, std::string_view ending,
                       std::set<std::string>& usedLowerCase);

// Text from an input file as it may be shown: no control character can move a terminal's cursor
// or end a line, and the result is always well-formed UTF-8. Each control character (C0 with
// tab, line feed and CR among them, DEL, and C1, U+0080 to U+009F) is shown as `\x` and two
// lower-case hex digits of its code point; each ill-formed part of the UTF-8 (a stray byte, an
// overlong form, a surrogate, a sequence cut short) becomes one U+FFFD, a part being as long as
// Unicode's "maximal subpart" rule makes it. Everything else, backslash included, is kept as it
// is, so a Windows path reads as typed.
std::string shownText(std::string_view text);

}  // namespace pizora
