#include "formats/touchstone.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/path.hpp"
#include "formats/text.hpp"
#include "formats/touchstone_writer.hpp"
#include "numbers/elementary.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora {

namespace {

enum class DataFormat { RealImaginary, MagnitudeAngle, DecibelAngle };

struct Line {
  int number = 0;
  std::string_view text;  // without its comment and the blanks around
};

// Touchstone's blanks include the form feed and the vertical tab.
std::string_view trimmedText(std::string_view text) {
  return trimmed(text, kWhiteSpace);
}

std::vector<std::string_view> words(std::string_view text) {
  return wordsOf(text, kWhiteSpace);
}

using Status = Result<void>;

tl::unexpected<Problem> fail(int line, std::string message) {
  return problem(std::move(message), {}, static_cast<std::size_t>(line));
}

// The rounding step a comment says the values have, as pizora-batch writes it of an analyser's
// text ("values in text to 6 decimals" is 1e-6); 0 where it says none.
double resolutionSaid(std::string_view comment) {
  const std::size_t at = comment.find(kTextDecimalsBefore);
  if (at == std::string_view::npos) {
    return 0;
  }
  std::string_view rest = comment.substr(at + kTextDecimalsBefore.size());
  int decimals = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 2 && rest[digits] >= '0' && rest[digits] <= '9') {
    decimals = decimals * 10 + (rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 ||
      rest.substr(digits).substr(0, kTextDecimalsAfter.size()) != kTextDecimalsAfter) {
    return 0;
  }
  // One correctly rounded division, the same bits on every platform.
  double power = 1;
  for (int i = 0; i < decimals; ++i) {
    power *= 10;
  }
  return 1 / power;
}

// The lines with text left once "!" comments are gone, one at a time. Where the lines cannot be
// read on, they end, and failure() says why: the readers' entry point hands that on first.
class MeaningfulLines {
 public:
  explicit MeaningfulLines(LineReader& lines) : lines_(&lines) {}

  bool next(Line& line) {
    std::string_view text;
    for (;;) {
      if (failure_) {
        return false;
      }
      const Result<bool> got = lines_->next(text);
      if (!got) {
        failure_ = got.error();
        return false;
      }
      if (!*got) {
        return false;
      }
      const std::size_t bang = text.find('!');
      if (bang != std::string_view::npos) {
        resolution_ = std::max(resolution_, resolutionSaid(text.substr(bang + 1)));
        text = text.substr(0, bang);
      }
      text = trimmedText(text);
      if (!text.empty()) {
        line = {lines_->number(), text};
        return true;
      }
    }
    return false;
  }

  // The line last returned comes again, to this reader or to the next one on the same lines.
  void keep() { lines_->keep(); }

  const std::optional<Problem>& failure() const { return failure_; }

  // The coarsest rounding step a comment said, 0 where none did.
  double resolution() const { return resolution_; }

 private:
  LineReader* lines_;
  std::optional<Problem> failure_;
  double resolution_ = 0;
};

// The option line's parts: its words, a value in parentheses taken whole with the blanks in it
// ("R (50 + 50j)", a complex reference impedance as some programs write it).
std::vector<std::string_view> optionParts(std::string_view text) {
  std::vector<std::string_view> parts = words(text);
  std::vector<std::string_view> joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].front() != '(') {
      joined.push_back(parts[i]);
      continue;
    }
    std::size_t last = i;
    while (last + 1 < parts.size() && parts[last].back() != ')') {
      ++last;
    }
    joined.push_back(std::string_view(
        parts[i].data(),
        static_cast<std::size_t>(parts[last].data() + parts[last].size() - parts[i].data())));
    i = last;
  }
  return joined;
}

bool isNumber(std::string_view text) {
  return readStrictNumber(text, NumberKind::Double, DecimalMark::Point).ok;
}

// A reference impedance: a resistance, or a complex one "(50+50j)" (the tool never uses it).
bool isImpedance(std::string_view text) {
  if (text.empty() || text.front() != '(') {
    return isNumber(text);
  }
  if (text.size() < 2 || text.back() != ')') {
    return false;
  }
  std::string inside;
  for (const char c : text.substr(1, text.size() - 2)) {
    if (!isBlank(c, kWhiteSpace)) {
      inside += c;
    }
  }
  if (inside.empty() || (inside.back() != 'j' && inside.back() != 'J' && inside.back() != 'i' &&
                         inside.back() != 'I')) {
    return isNumber(inside);
  }
  inside.pop_back();
  // The imaginary part's sign: the last + or - that starts no exponent and is not the first.
  for (std::size_t i = inside.size(); i-- > 1;) {
    const char before = inside[i - 1];
    if ((inside[i] == '+' || inside[i] == '-') && before != 'e' && before != 'E') {
      return isNumber(inside.substr(0, i)) && isNumber(inside.substr(i));
    }
  }
  return false;
}

struct Options {
  int frequencyPower = 6;  // GHz, against kHz
  DataFormat format = DataFormat::MagnitudeAngle;
};

// The option line "# [unit] [parameter] [format] [R n]", each part optional and in any order.
Status readOptionLine(const Line& line, Options& options) {
  const std::vector<std::string_view> parts = optionParts(line.text.substr(1));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string part = lowered(parts[i]);
    if (const std::optional<int> power = frequencyUnitPower(part)) {
      options.frequencyPower = *power;
    } else if (part == "ri") {
      options.format = DataFormat::RealImaginary;
    } else if (part == "ma") {
      options.format = DataFormat::MagnitudeAngle;
    } else if (part == "db") {
      options.format = DataFormat::DecibelAngle;
    } else if (part == "s") {
    } else if (part == "y" || part == "z" || part == "h" || part == "g") {
      return fail(line.number, "holds " + std::string(1, static_cast<char>(part[0] - 'a' + 'A')) +
                                   " parameters, not S parameters: the readings are found from the "
                                   "transmission S21; save the sweep as S parameters");
    } else if (part == "r") {
      // The analyser's reference impedance, one for every port where it writes them so: the
      // fixture is --fixture's, never this.
      if (i + 1 >= parts.size() || !isImpedance(parts[i + 1])) {
        return fail(line.number, "option line: R is not followed by a resistance");
      }
      while (i + 1 < parts.size() && isImpedance(parts[i + 1])) {
        ++i;
      }
    } else {
      return fail(line.number, "option line: unknown part " + quoted(parts[i]) +
                                   " (units HZ KHZ MHZ GHZ, parameter S, formats RI MA DB, R ohm)");
    }
  }
  return {};
}

// The level of S21 in dB by the project's own logarithm, so that the -3 dB readings (and the
// fit they start) are the same on every platform; 20 log10 |S21| where |S21|^2 would leave the
// range of a double.
double levelDb(std::complex<double> s21) {
  const double power = s21.real() * s21.real() + s21.imag() * s21.imag();
  if (power >= 0x1p-1022 && power < std::numeric_limits<double>::infinity()) {
    return powerDecibels(power);
  }
  return 20 * std::log10(std::abs(s21));
}

// By the project's own exponential and sine and cosine, so that a sweep reads to the same
// bits on every platform and so does what is fitted to it.
std::complex<double> toComplex(double a, double b, DataFormat format) {
  if (format == DataFormat::RealImaginary) {
    return {a, b};
  }
  const double magnitude = format == DataFormat::MagnitudeAngle ? a : decibelsToRatio(a);
  const SineCosine turn = sinCosDegrees(b);
  return {magnitude * turn.cosine, magnitude * turn.sine};
}

// The network data as it streams in: the nine numbers of a frequency gathered, then its S21
// (pair `pair` of four after the frequency) kept. A frequency that does not rise ends the
// network data where a noise block may follow; the noise block's numbers are still checked.
class DataReader {
 public:
  DataReader(const Options& options, std::size_t pair, bool noiseMayFollow, Sweep& sweep)
      : options_(options), pair_(pair), noiseMayFollow_(noiseMayFollow), sweep_(&sweep) {
    sweep.kHz.clear();
    sweep.dB.clear();
    sweep.s21.clear();
    sweep.hasPhase = true;
  }

  Status add(const Line& line) {
    const std::vector<std::string_view> lineWords = words(line.text);
    for (std::size_t w = 0; w < lineWords.size(); ++w) {
      const std::string_view word = lineWords[w];
      const bool frequency = !noise_ && count_ == 0;
      const StrictNumber number = readStrictNumber(word, NumberKind::Double, DecimalMark::Point,
                                                   frequency ? options_.frequencyPower : 0);
      if (!number.ok) {
        return fail(line.number, quoted(word) + " " + number.reason);
      }
      if (noise_) {
        continue;
      }
      if (frequency && !sweep_->kHz.empty() && number.value <= sweep_->kHz.back()) {
        // A noise block's lines hold five numbers: frequency, Fmin, Gamma opt (two), Rn.
        if (noiseMayFollow_ && w == 0 && lineWords.size() == 5) {
          noise_ = true;
          continue;
        }
        return fail(line.number, "the frequencies do not rise");
      }
      values_[count_] = number.value;
      lines_[count_] = line.number;
      if (++count_ == kPerFrequency) {
        if (Status taken = takePoint(); !taken) {
          return taken;
        }
      }
    }
    return {};
  }

  Status finish() const {
    if (count_ != 0) {
      return fail(lines_[0], "the last frequency's data is incomplete: " + std::to_string(count_) +
                                 " of 9 numbers");
    }
    if (sweep_->kHz.empty()) {
      return fail(0, "holds no data lines");
    }
    return {};
  }

 private:
  static constexpr std::size_t kPerFrequency = 9;

  Status takePoint() {
    count_ = 0;
    if (options_.format == DataFormat::MagnitudeAngle) {
      for (std::size_t i = 1; i < kPerFrequency; i += 2) {
        if (values_[i] < 0) {
          return fail(lines_[i], "the magnitude " + shortestText(values_[i], NumberKind::Double) +
                                     " is negative: MA data hold magnitudes of 0 or more (is the "
                                     "format DB or RI?)");
        }
      }
    }
    if (sweep_->kHz.size() == kMostSweepPoints) {
      return fail(0, "holds more than " + std::to_string(kMostSweepPoints) +
                         " points: a crystal's sweep needs a few thousand; save fewer");
    }
    const double a = values_[1 + 2 * pair_];
    const double b = values_[2 + 2 * pair_];
    const std::complex<double> s21 = toComplex(a, b, options_.format);
    if (!(std::abs(s21) > 0) || !std::isfinite(std::abs(s21))) {
      return fail(lines_[1 + 2 * pair_], "S21 is zero or out of range");
    }
    sweep_->kHz.push_back(values_[0]);
    sweep_->s21.push_back(s21);
    sweep_->dB.push_back(options_.format == DataFormat::DecibelAngle ? a : levelDb(s21));
    return {};
  }

  const Options& options_;
  std::size_t pair_;
  bool noiseMayFollow_;
  Sweep* sweep_;
  double values_[kPerFrequency] = {};
  int lines_[kPerFrequency] = {};
  std::size_t count_ = 0;
  bool noise_ = false;
};

const char* const kOnePort =
    "is a one-port file (S11 only), which carries no transmission: save the crystal's sweep "
    "as a two-port .s2p with S21";

std::string otherPorts(std::string_view ports) {
  return "has " + std::string(ports) +
         " ports: only a two-port sweep (.s2p) of the crystal between the fixture's resistors "
         "is read";
}

// The digits of an extension .sNp ("2" of ".s2p"), empty for any other extension.
std::string portDigitsOf(std::string_view fileName) {
  const std::string_view dotted = pathExtension(fileName);
  if (dotted.empty()) {
    return {};
  }
  const std::string extension = lowered(dotted.substr(1));
  if (extension.size() < 3 || extension.front() != 's' || extension.back() != 'p') {
    return {};
  }
  const std::string digits = extension.substr(1, extension.size() - 2);
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return {};
    }
  }
  return digits;
}

// The port count from an extension .sNp, 0 without one (or with too many digits for a count).
long portsFromName(std::string_view fileName) {
  long ports = 0;
  for (const char c : portDigitsOf(fileName)) {
    if (ports > 1000) {
      return 0;
    }
    ports = ports * 10 + (c - '0');
  }
  return ports;
}

// A one-port file's data under a two-port's name: three numbers a line (frequency, S11).
std::string renamedOnePort(std::string_view fileName) {
  return "holds 3 numbers a line, a one-port file's data (frequency and S11), though its name "
         "ends in " +
         std::string(pathExtension(fileName)) +
         ": it carries no transmission; save the crystal's sweep as a two-port .s2p with S21";
}

Status readVersion1(MeaningfulLines& lines, std::string_view fileName, Sweep& sweep) {
  Options options;
  bool optionSeen = false;
  Line line;
  bool more = lines.next(line);
  for (; more && line.text.front() == '#'; more = lines.next(line)) {
    if (!optionSeen) {
      if (Status read = readOptionLine(line, options); !read) {
        return read;
      }
    }
    optionSeen = true;
  }
  sweep.defaultOptions = !optionSeen;
  const long named = portsFromName(fileName);
  long ports = named;
  const std::size_t firstWords = more ? words(line.text).size() : 0;
  if (ports == 0 && firstWords == 3) {
    ports = 1;
  }
  if (ports == 1) {
    return fail(0, kOnePort);
  }
  if (ports > 2) {
    return fail(0, otherPorts(std::to_string(ports)));
  }
  if (more) {
    lines.keep();
  }
  // Version 1 orders a two-port's data S11 S21 S12 S22.
  DataReader data(options, 1, true, sweep);
  int dataLines = 0;
  while (lines.next(line)) {
    if (line.text.front() == '[') {
      return fail(line.number, "a keyword in brackets in a file without [Version] 2.0 first");
    }
    if (line.text.front() == '#') {
      continue;  // a later option line counts for nothing
    }
    ++dataLines;
    if (dataLines == 2 && named == 2 && firstWords == 3 && words(line.text).size() == 3) {
      return fail(0, renamedOnePort(fileName));
    }
    if (Status added = data.add(line); !added) {
      return added;
    }
  }
  if (dataLines == 1 && named == 2 && firstWords == 3) {
    return fail(0, renamedOnePort(fileName));
  }
  return data.finish();
}

// "[Keyword] value": the keyword in lower case and the value.
void splitKeyword(std::string_view text, std::string& keyword, std::string_view& value) {
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos) {
    keyword = lowered(text.substr(1));
    value = {};
    return;
  }
  keyword = lowered(trimmedText(text.substr(1, close - 1)));
  value = trimmedText(text.substr(close + 1));
}

// A count a keyword gives: a whole number of at least 1; `largest` bounds it before it is
// taken as an integer.
bool readCount(std::string_view value, double largest, double& count) {
  const StrictNumber number = readStrictNumber(value, NumberKind::Double, DecimalMark::Point);
  if (!number.ok || number.value < 1 || number.value != std::floor(number.value)) {
    return false;
  }
  count = std::fmin(number.value, largest);
  return true;
}

Status takePorts(std::string_view value, int line, TouchstoneKeywords& said) {
  double ports = 0;
  if (!readCount(value, 1e9, ports)) {
    return fail(line, "[Number of Ports] " + quoted(value) + " is no port count");
  }
  if (ports == 1) {
    return fail(line, kOnePort);
  }
  if (ports != 2) {
    return fail(line, otherPorts(value));
  }
  said.portsSeen = true;
  return {};
}

Status takeFrequencies(std::string_view value, int line, TouchstoneKeywords& said) {
  if (!readCount(value, 1e18, said.frequencies)) {
    return fail(line, "[Number of Frequencies] " + quoted(value) + " is no count");
  }
  if (said.frequencies > static_cast<double>(kMostSweepPoints)) {
    return fail(line, "[Number of Frequencies] " + std::string(value) + " is more than the " +
                          std::to_string(kMostSweepPoints) +
                          " points a sweep may hold: a crystal's sweep needs a few thousand; "
                          "save fewer");
  }
  return {};
}

Status takeDataOrder(std::string_view value, int line, TouchstoneKeywords& said) {
  const std::string order = lowered(value);
  if (order != "21_12" && order != "12_21") {
    return fail(line, "[Two-Port Data Order] " + quoted(value) + " is not 12_21 or 21_12");
  }
  said.pair = order == "21_12" ? 1 : 2;
  return {};
}

// A line after [Reference] that holds impedances only goes on with it.
bool continuesReference(const Line& line) {
  if (line.text.front() == '[' || line.text.front() == '#') {
    return false;
  }
  for (const std::string_view word : words(line.text)) {
    if (!isImpedance(word)) {
      return false;
    }
  }
  return true;
}

// What a version 2 file holds before its network data.
struct Version2Head {
  Options options;
  bool optionSeen = false;
  TouchstoneKeywords said;
  bool networkData = false;  // [Network Data] reached
  int lastLine = 0;          // the last line read
};

// The option line and the keywords up to [Network Data], or the lines' end.
Status readHead(MeaningfulLines& lines, Version2Head& head) {
  Line line;
  bool afterReference = false;  // [Reference] may go on over the lines after it
  while (!head.networkData && lines.next(line)) {
    head.lastLine = line.number;
    if (afterReference && continuesReference(line)) {
      continue;
    }
    afterReference = false;
    if (line.text.front() == '#') {
      if (!head.optionSeen) {
        if (Status read = readOptionLine(line, head.options); !read) {
          return read;
        }
      }
      head.optionSeen = true;
      continue;
    }
    if (line.text.front() != '[') {
      return fail(line.number, "data before [Network Data]");
    }
    std::string keyword;
    std::string_view value;
    splitKeyword(line.text, keyword, value);
    const Result<KeywordStep> step = takeKeyword(keyword, value, line.number, head.said);
    if (!step) {
      return tl::unexpected<Problem>(step.error());
    }
    if (*step == KeywordStep::SkipInformation) {
      while (lines.next(line) && lowered(line.text).rfind("[end information]", 0) != 0) {
      }
      head.lastLine = line.number;
    }
    afterReference = *step == KeywordStep::Reference;
    head.networkData = *step == KeywordStep::NetworkData;
  }
  return {};
}

// The network data after [Network Data], up to the next keyword, as many points as the keywords
// said.
Status readNetworkData(MeaningfulLines& lines, const Version2Head& head, Sweep& sweep) {
  DataReader data(head.options, head.said.pair, false, sweep);
  Line line;
  while (lines.next(line) && line.text.front() != '[') {
    if (line.text.front() == '#') {
      continue;  // a later option line counts for nothing
    }
    if (Status added = data.add(line); !added) {
      return added;
    }
  }
  if (Status finished = data.finish(); !finished) {
    return finished;
  }
  if (static_cast<double>(sweep.kHz.size()) != head.said.frequencies) {
    return fail(0, "[Number of Frequencies] says " +
                       shortestText(head.said.frequencies, NumberKind::Double) +
                       ", the data holds " + std::to_string(sweep.kHz.size()));
  }
  return {};
}

Status readVersion2(MeaningfulLines& lines, Sweep& sweep) {
  Version2Head head;
  if (Status read = readHead(lines, head); !read) {
    return read;
  }
  sweep.defaultOptions = !head.optionSeen;
  if (!head.networkData) {
    return fail(0, "has no [Network Data]");
  }
  if (Status complete = checkKeywordsComplete(head.said, head.lastLine); !complete) {
    return complete;
  }
  return readNetworkData(lines, head, sweep);
}

// An option line holds option parts only: a "# Frequency, Level" comment of a table does not.
bool isOptionLine(std::string_view text) {
  const std::vector<std::string_view> parts = optionParts(text.substr(1));
  bool afterR = false;  // the reference impedances that follow R
  for (const std::string_view part : parts) {
    static const char* const kParts[] = {"hz", "khz", "mhz", "ghz", "s",  "y", "z",
                                         "h",  "g",   "ri",  "ma",  "db", "r"};
    const std::string lower = lowered(part);
    bool known = false;
    for (const char* name : kParts) {
      known = known || lower == name;
    }
    if (known) {
      afterR = lower == "r";
    } else if (!afterR || !isImpedance(part)) {
      return false;
    }
  }
  return true;
}

Status readFile(MeaningfulLines& lines, std::string_view fileName, Sweep& sweep) {
  Line first;
  if (!lines.next(first)) {
    return fail(0, "is empty");
  }
  if (first.text.front() != '[') {
    lines.keep();
    return readVersion1(lines, fileName, sweep);
  }
  std::string keyword;
  std::string_view value;
  splitKeyword(first.text, keyword, value);
  if (keyword != "version") {
    return fail(first.number, "a keyword file must start with [Version]");
  }
  if (value != "2.0" && value != "2.1") {
    return fail(first.number,
                "[Version] " + quoted(value) + " is not read: Touchstone 1.x, 2.0 and 2.1 are");
  }
  return readVersion2(lines, sweep);
}

}  // namespace

Result<KeywordStep> takeKeyword(std::string_view keyword, std::string_view value, int line,
                                TouchstoneKeywords& said) {
  Status taken;
  if (keyword == "number of ports") {
    taken = takePorts(value, line, said);
  } else if (keyword == "two-port data order") {
    taken = takeDataOrder(value, line, said);
  } else if (keyword == "number of frequencies") {
    taken = takeFrequencies(value, line, said);
  } else if (keyword == "matrix format" && lowered(value) != "full") {
    taken = fail(line, "[Matrix Format] " + std::string(value) +
                           " is not read: save the two-port's full matrix");
  } else if (keyword == "mixed-mode order") {
    taken = fail(line, "mixed-mode parameters are not read: save single-ended S parameters");
  } else if (keyword == "noise data" || keyword == "end") {
    taken = fail(line, "[" + std::string(keyword) + "] before [Network Data]");
  } else if (keyword == "begin information") {
    return KeywordStep::SkipInformation;
  } else if (keyword == "reference") {
    return KeywordStep::Reference;
  } else if (keyword == "network data") {
    return KeywordStep::NetworkData;
  }
  // [Number of Noise Frequencies] and the rest do not change S21.
  if (!taken) {
    return tl::unexpected<Problem>(taken.error());
  }
  return KeywordStep::Next;
}

Result<void> checkKeywordsComplete(const TouchstoneKeywords& said, int line) {
  if (!said.portsSeen) {
    return fail(line, "[Number of Ports] is missing before [Network Data]");
  }
  if (said.pair == 0) {
    return fail(line, "[Two-Port Data Order] is missing before [Network Data]");
  }
  if (said.frequencies < 0) {
    return fail(line, "[Number of Frequencies] is missing before [Network Data]");
  }
  return {};
}

bool isTouchstoneName(std::string_view path) {
  return lowered(pathExtension(path)) == ".ts" || !portDigitsOf(path).empty();
}

Result<bool> looksLikeTouchstone(LineReader& lines) {
  MeaningfulLines meaningful(lines);
  Line first;
  if (!meaningful.next(first)) {
    if (meaningful.failure()) {
      return tl::unexpected<Problem>(*meaningful.failure());
    }
    return false;
  }
  meaningful.keep();
  if (first.text.front() == '[') {
    return lowered(first.text).rfind("[version]", 0) == 0;
  }
  return first.text.front() == '#' && isOptionLine(first.text);
}

bool looksLikeTouchstone(std::string_view text) {
  TextChunks source(text);
  LineReader lines(source);
  return looksLikeTouchstone(lines).value_or(false);
}

Result<Sweep> readTouchstone(LineReader& lines, std::string_view fileName) {
  Sweep sweep;
  MeaningfulLines meaningful(lines);
  Status read = readFile(meaningful, fileName, sweep);
  // Where the lines could not be read on, that is the problem, whatever the reading made of
  // their end.
  if (meaningful.failure()) {
    read = tl::unexpected<Problem>(*meaningful.failure());
  }
  sweep.resolution = meaningful.resolution();
  if (!read) {
    Problem failure = read.error();
    // A source that could not be read (the whole file's problem) is no matter of the options.
    const bool sourceFailed = meaningful.failure() && failure.line == 0;
    if (sweep.defaultOptions && !sourceFailed) {
      failure.message += kDefaultOptionsNote;
    }
    return tl::unexpected<Problem>(std::move(failure));
  }
  return sweep;
}

Result<Sweep> readTouchstone(std::string_view text, std::string_view fileName) {
  TextChunks source(text);
  LineReader lines(source);
  return readTouchstone(lines, fileName);
}

}  // namespace pizora
