/*
 * Turns the text of a Touchstone file into S21 by frequency in kHz, as complex values and in dB.
 * The text is cut into numbered lines without comments, and the first of them decides the reader:
 * version 2 if it opens with a bracket, else version 1. Both readers settle the header first, then
 * flatten the data into one run of numbers with readNumbers and pick S21 out of each group of nine
 * with takeS21. The lines are views into the caller's text, which must outlive them. A failure
 * sets the error and returns false, and the sweep may then be partly filled.
 */
#include "tools/batch/touchstone.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "tools/batch/batch_numbers.hpp"
#include "tools/batch/text.hpp"

namespace pizora::batch {

namespace {

enum class DataFormat { RealImaginary, MagnitudeAngle, DecibelAngle };

struct Line {
  int number = 0;
  std::string_view text;  // without its comment and the blanks around
};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The lines with text left once "!" comments are gone, numbered from 1.
std::vector<Line> meaningfulLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 0;
  std::size_t start = 0;
  // A UTF-8 byte order mark would otherwise stand before the first "#" or "[" and hide it from the
  // readers, which go by a line's first character.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    start = 3;
  }
  // With <= the empty line after a final line feed is visited too, and dropped below as blank.
  // When no line feed is left, end is the size and start becomes size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    ++number;
    std::string_view line = text.substr(start, end - start);
    const std::size_t bang = line.find('!');
    if (bang != std::string_view::npos) {
      line = line.substr(0, bang);
    }
    line = trimmed(line);
    // Blank lines are dropped but were counted above, so an error gives the line's number in the
    // file. The readers rely on each kept text being non-empty when they call front().
    if (!line.empty()) {
      lines.push_back({number, line});
    }
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) {
      ++i;
    }
    const std::size_t begin = i;
    while (i < text.size() && !isBlank(text[i])) {
      ++i;
    }
    if (i > begin) {
      out.push_back(text.substr(begin, i - begin));
    }
  }
  return out;
}

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// What the option line settles for the data. The initial values hold where a part, or the whole
// line, is absent: a bare "#" means GHz with magnitude and angle.
struct Options {
  int frequencyPower = 6;  // GHz, against kHz
  DataFormat format = DataFormat::MagnitudeAngle;
};

// The option line "# [unit] [parameter] [format] [R n]", each part optional and in any order.
bool readOptionLine(const Line& line, Options& options, SweepError& error) {
  const std::vector<std::string_view> parts = words(line.text.substr(1));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string part = lowered(parts[i]);
    if (part == "hz") {
      options.frequencyPower = -3;
    } else if (part == "khz") {
      options.frequencyPower = 0;
    } else if (part == "mhz") {
      options.frequencyPower = 3;
    } else if (part == "ghz") {
      options.frequencyPower = 6;
    } else if (part == "ri") {
      options.format = DataFormat::RealImaginary;
    } else if (part == "ma") {
      options.format = DataFormat::MagnitudeAngle;
    } else if (part == "db") {
      options.format = DataFormat::DecibelAngle;
    } else if (part == "s") {
    } else if (part == "y" || part == "z" || part == "h" || part == "g") {
      error = {line.number, "holds " + std::string(1, static_cast<char>(part[0] - 'a' + 'A')) +
                                " parameters, not S parameters: the readings are found from the "
                                "transmission S21; save the sweep as S parameters"};
      return false;
    } else if (part == "r") {
      // The analyser's reference impedance: the fixture is --fixture's, never this.
      if (i + 1 >= parts.size() ||
          !readStrictNumber(parts[i + 1], NumberKind::Double, DecimalMark::Point).ok) {
        error = {line.number, "option line: R is not followed by a resistance"};
        return false;
      }
      // Steps over the resistance, which is checked as a number but not kept; without this the
      // next turn would refuse "50" as an unknown part.
      ++i;
    } else {
      error = {line.number, "option line: unknown part " + quoted(parts[i]) +
                                " (units HZ KHZ MHZ GHZ, parameter S, formats RI MA DB, R ohm)"};
      return false;
    }
  }
  return true;
}

// A pair as a complex number, the angle taken in degrees. In decibels a is 20 log10 of the
// magnitude: -20 gives 0.1 and -6 about 0.501.
std::complex<double> toComplex(double a, double b, DataFormat format) {
  const double angle = b * std::numbers::pi / 180;
  switch (format) {
    case DataFormat::RealImaginary:
      return {a, b};
    case DataFormat::MagnitudeAngle:
      return std::polar(a, angle);
    case DataFormat::DecibelAngle:
      return std::polar(std::pow(10.0, a / 20), angle);
  }
  return {};
}

// The data's numbers from lines[first] on, up to a keyword line, each with its line.
struct Numbers {
  // The four vectors run in parallel, one entry for each number, so that takeS21 can give the line
  // in an error and tell a noise line by its shape.
  std::vector<double> values;
  std::vector<int> lines;
  std::vector<bool> lineStarts;        // the number is the first of its line
  std::vector<std::size_t> lineSizes;  // how many numbers its line holds
  std::size_t end = 0;                 // the index of the line that stopped the data
};

bool readNumbers(const std::vector<Line>& lines, std::size_t first, const Options& options,
                 std::size_t perFrequency, Numbers& numbers, SweepError& error) {
  std::size_t i = first;
  for (; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.text.front() == '[') {
      break;
    }
    if (line.text.front() == '#') {
      continue;  // a later option line counts for nothing
    }
    bool start = true;
    const std::vector<std::string_view> lineWords = words(line.text);
    for (const std::string_view word : lineWords) {
      // A frequency's place is told by count, not by line, so its nine numbers may be spread over
      // several lines. Numbers 0, 9, 18 and so on are frequencies and take the unit's power of ten
      // to become kHz, as 0.01 with GHz gives 10000; the others are read as they stand.
      const bool frequency = numbers.values.size() % perFrequency == 0;
      const StrictNumber number = readStrictNumber(word, NumberKind::Double, DecimalMark::Point,
                                                   frequency ? options.frequencyPower : 0);
      if (!number.ok) {
        error = {line.number, quoted(word) + " " + number.reason};
        return false;
      }
      numbers.values.push_back(number.value);
      numbers.lines.push_back(line.number);
      numbers.lineStarts.push_back(start);
      numbers.lineSizes.push_back(lineWords.size());
      start = false;
    }
  }
  numbers.end = i;
  return true;
}

// Takes S21 (pair `pair` of four after the frequency) for each frequency, up to `limit`
// frequencies; a frequency that does not rise ends the network data (a noise block follows).
bool takeS21(const Numbers& numbers, std::size_t pair, const Options& options, bool noiseMayFollow,
             Sweep& sweep, SweepError& error) {
  constexpr std::size_t kPerFrequency = 9;
  sweep.kHz.clear();
  sweep.dB.clear();
  sweep.s21.clear();
  sweep.hasPhase = true;
  std::size_t at = 0;
  while (at < numbers.values.size()) {
    const double kHz = numbers.values[at];
    // This test comes before the one for completeness: a version 1 noise block of one line leaves
    // only five numbers, which would else be refused as an incomplete frequency. Equal frequencies
    // are refused as well as falling ones.
    if (!sweep.kHz.empty() && kHz <= sweep.kHz.back()) {
      // A noise block's lines hold five numbers: frequency, Fmin, Gamma opt (two), Rn.
      if (noiseMayFollow && numbers.lineStarts[at] && numbers.lineSizes[at] == 5) {
        break;
      }
      error = {numbers.lines[at], "the frequencies do not rise"};
      return false;
    }
    if (at + kPerFrequency > numbers.values.size()) {
      error = {numbers.lines[at], "the last frequency's data is incomplete: " +
                                      std::to_string(numbers.values.size() - at) + " of 9 numbers"};
      return false;
    }
    // After the frequency at place 0 come the pairs at 1-2, 3-4, 5-6 and 7-8. Pair 1 thus reads
    // places 3 and 4, and pair 2 places 5 and 6.
    const double a = numbers.values[at + 1 + 2 * pair];
    const double b = numbers.values[at + 2 + 2 * pair];
    const std::complex<double> s21 = toComplex(a, b, options.format);
    // Written as not greater than zero so that NaN is caught too. A zero would give minus infinity
    // in dB, and a large dB value can overflow to infinity in toComplex.
    if (!(std::abs(s21) > 0) || !std::isfinite(std::abs(s21))) {
      error = {numbers.lines[at + 1 + 2 * pair], "S21 is zero or out of range"};
      return false;
    }
    sweep.kHz.push_back(kHz);
    sweep.s21.push_back(s21);
    sweep.dB.push_back(options.format == DataFormat::DecibelAngle ? a
                                                                  : 20 * std::log10(std::abs(s21)));
    at += kPerFrequency;
  }
  if (sweep.kHz.empty()) {
    error = {0, "holds no data lines"};
    return false;
  }
  return true;
}

const char* const kOnePort =
    "is a one-port file (S11 only), which carries no transmission: save the crystal's sweep "
    "as a two-port .s2p with S21";

std::string otherPorts(long ports) {
  return "has " + std::to_string(ports) +
         " ports: only a two-port sweep (.s2p) of the crystal between the fixture's resistors "
         "is read";
}

// The port count from an extension .sNp, 0 without one.
long portsFromName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) {
    return 0;
  }
  const std::string extension = lowered(fileName.substr(dot + 1));
  // At least one digit must stand between the s and the p: "s2p" gives 2, while "sp", "snp" and
  // "txt" give 0 and leave the count to the data.
  if (extension.size() < 3 || extension.front() != 's' || extension.back() != 'p') {
    return 0;
  }
  long ports = 0;
  for (std::size_t i = 1; i + 1 < extension.size(); ++i) {
    // The test on ports comes before the multiplication, so the count stays at or below 10009 and
    // cannot overflow however many digits follow.
    if (extension[i] < '0' || extension[i] > '9' || ports > 1000) {
      return 0;
    }
    ports = ports * 10 + (extension[i] - '0');
  }
  return ports;
}

bool readVersion1(const std::vector<Line>& lines, std::string_view fileName, Sweep& sweep,
                  SweepError& error) {
  Options options;
  std::size_t i = 0;
  bool optionSeen = false;
  // Only option lines before the first data line are looked at, and of those only the first is
  // read; with none the defaults of Options hold. A later one among the data is skipped by
  // readNumbers.
  for (; i < lines.size() && lines[i].text.front() == '#'; ++i) {
    if (!optionSeen && !readOptionLine(lines[i], options, error)) {
      return false;
    }
    optionSeen = true;
  }
  long ports = portsFromName(fileName);
  // With no count from the name, three numbers on the first data line are a frequency and a single
  // pair, S11. Any other shape goes on as a two-port, and takeS21 judges whether the numbers fill
  // groups of nine.
  if (ports == 0 && i < lines.size() && words(lines[i].text).size() == 3) {
    ports = 1;
  }
  if (ports == 1) {
    error = {0, kOnePort};
    return false;
  }
  if (ports > 2) {
    error = {0, otherPorts(ports)};
    return false;
  }
  Numbers numbers;
  if (!readNumbers(lines, i, options, 9, numbers, error)) {
    return false;
  }
  if (numbers.end < lines.size()) {
    error = {lines[numbers.end].number,
             "a keyword in brackets in a file without [Version] 2.0 first"};
    return false;
  }
  // Version 1 orders a two-port's data S11 S21 S12 S22.
  return takeS21(numbers, 1, options, true, sweep, error);
}

// "[Keyword] value": the keyword in lower case and the value.
void splitKeyword(std::string_view text, std::string& keyword, std::string_view& value) {
  // Without a closing bracket the whole rest of the line becomes the keyword and the value is
  // empty. Otherwise "[Number of Ports] 2" gives "number of ports" and "2". The value stays a view
  // into the text while the keyword is a copy.
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos) {
    keyword = lowered(text.substr(1));
    value = {};
    return;
  }
  keyword = lowered(trimmed(text.substr(1, close - 1)));
  value = trimmed(text.substr(close + 1));
}

bool readVersion2(const std::vector<Line>& lines, Sweep& sweep, SweepError& error) {
  Options options;
  bool optionSeen = false;
  // Here ports 0, frequencies -1 and pair 0 mean not given yet, values the keywords below cannot
  // set; the tests after the loop look for them.
  long ports = 0;
  long frequencies = -1;
  std::size_t pair = 0;  // unknown until [Two-Port Data Order]
  std::size_t i = 1;
  for (; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.text.front() == '#') {
      if (!optionSeen && !readOptionLine(line, options, error)) {
        return false;
      }
      optionSeen = true;
      continue;
    }
    if (line.text.front() != '[') {
      error = {line.number, "data before [Network Data]"};
      return false;
    }
    std::string keyword;
    std::string_view value;
    splitKeyword(line.text, keyword, value);
    const std::string lowerValue = lowered(value);
    if (keyword == "number of ports") {
      const StrictNumber number = readStrictNumber(value, NumberKind::Double, DecimalMark::Point);
      if (!number.ok || number.value < 1 || number.value != std::floor(number.value)) {
        error = {line.number, "[Number of Ports] " + quoted(value) + " is no port count"};
        return false;
      }
      ports = static_cast<long>(number.value);
      if (ports == 1) {
        error = {line.number, kOnePort};
        return false;
      }
      if (ports != 2) {
        error = {line.number, otherPorts(ports)};
        return false;
      }
    } else if (keyword == "two-port data order") {
      if (lowerValue == "21_12") {
        pair = 1;
      } else if (lowerValue == "12_21") {
        pair = 2;
      } else {
        error = {line.number, "[Two-Port Data Order] " + quoted(value) + " is not 12_21 or 21_12"};
        return false;
      }
    } else if (keyword == "number of frequencies") {
      const StrictNumber number = readStrictNumber(value, NumberKind::Double, DecimalMark::Point);
      if (!number.ok || number.value < 1 || number.value != std::floor(number.value)) {
        error = {line.number, "[Number of Frequencies] " + quoted(value) + " is no count"};
        return false;
      }
      frequencies = static_cast<long>(number.value);
    } else if (keyword == "matrix format") {
      if (lowerValue != "full") {
        error = {line.number, "[Matrix Format] " + std::string(value) +
                                  " is not read: save the two-port's full matrix"};
        return false;
      }
    } else if (keyword == "mixed-mode order") {
      error = {line.number, "mixed-mode parameters are not read: save single-ended S parameters"};
      return false;
    } else if (keyword == "begin information") {
      // Skips the free text by stopping at the line before [End Information]; the step after moves
      // onto that line and the for loop goes past it. With no such end, i ends one beyond
      // lines.size(), which the test after the loop must cover with >=.
      while (i + 1 < lines.size() &&
             lowered(lines[i + 1].text).rfind("[end information]", 0) != 0) {
        ++i;
      }
      ++i;
    } else if (keyword == "network data") {
      // The index stays on the [Network Data] line: the missing-keyword errors give its number and
      // the data starts at i + 1.
      break;
    } else if (keyword == "noise data" || keyword == "end") {
      error = {line.number, "[" + std::string(keyword) + "] before [Network Data]"};
      return false;
    }
    // [Reference], [Number of Noise Frequencies] and the rest do not change S21.
  }
  if (i >= lines.size()) {
    error = {0, "has no [Network Data]"};
    return false;
  }
  if (ports != 2) {
    error = {lines[i].number, "[Number of Ports] is missing before [Network Data]"};
    return false;
  }
  if (pair == 0) {
    error = {lines[i].number, "[Two-Port Data Order] is missing before [Network Data]"};
    return false;
  }
  if (frequencies < 0) {
    error = {lines[i].number, "[Number of Frequencies] is missing before [Network Data]"};
    return false;
  }
  Numbers numbers;
  if (!readNumbers(lines, i + 1, options, 9, numbers, error)) {
    return false;
  }
  // The flag noiseMayFollow is false because noise data comes under its own keyword here, so a
  // frequency that does not rise is an error whatever its line's length.
  if (!takeS21(numbers, pair, options, false, sweep, error)) {
    return false;
  }
  if (static_cast<long>(sweep.kHz.size()) != frequencies) {
    error = {0, "[Number of Frequencies] says " + std::to_string(frequencies) +
                    ", the data holds " + std::to_string(sweep.kHz.size())};
    return false;
  }
  return true;
}

}  // namespace

bool looksLikeTouchstone(std::string_view text) {
  const std::vector<Line> lines = meaningfulLines(text);
  if (lines.empty()) {
    return false;
  }
  const std::string_view first = lines.front().text;
  if (first.front() == '[') {
    // Any version passes here, so that readTouchstone can refuse one it does not know with a
    // message that says so.
    return lowered(first).rfind("[version]", 0) == 0;
  }
  if (first.front() != '#') {
    return false;
  }
  // An option line holds option parts only: a "# Frequency, Level" comment of a table does not.
  const std::vector<std::string_view> parts = words(first.substr(1));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    static const char* const kParts[] = {"hz", "khz", "mhz", "ghz", "s",  "y", "z",
                                         "h",  "g",   "ri",  "ma",  "db", "r"};
    const std::string part = lowered(parts[i]);
    bool known = false;
    for (const char* name : kParts) {
      known = known || part == name;
    }
    // The word after R is passed without being read as a number; readOptionLine checks it. So "#
    // MHz S DB R 50" passes, with "50" let through by the r before it.
    if (!known && !(i > 0 && lowered(parts[i - 1]) == "r")) {
      return false;
    }
  }
  return true;
}

bool readTouchstone(std::string_view text, std::string_view fileName, Sweep& sweep,
                    SweepError& error) {
  const std::vector<Line> lines = meaningfulLines(text);
  if (lines.empty()) {
    error = {0, "is empty"};
    return false;
  }
  if (lines.front().text.front() == '[') {
    std::string keyword;
    std::string_view value;
    splitKeyword(lines.front().text, keyword, value);
    if (keyword != "version") {
      error = {lines.front().number, "a keyword file must start with [Version]"};
      return false;
    }
    if (value != "2.0" && value != "2.1") {
      error = {lines.front().number,
               "[Version] " + quoted(value) + " is not read: Touchstone 1.x, 2.0 and 2.1 are"};
      return false;
    }
    return readVersion2(lines, sweep, error);
  }
  return readVersion1(lines, fileName, sweep, error);
}

}  // namespace pizora::batch
