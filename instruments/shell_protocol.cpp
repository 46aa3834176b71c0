// The shell's bytes, read and written. Double precision throughout.
#include "instruments/shell_protocol.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace pizora::instruments {

namespace {

// The byte the NanoVNA-D firmware prints for an infinite value (its font's infinity sign).
constexpr char kInfinity = '\x19';

// Carriage return and line feed are not separators here, so a caller splits an answer into lines
// before it splits a line into fields.
bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';';
}

// Runs of separators count as one gap, so "1000, 2000 ;3" gives three fields and an empty field
// never appears. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && isSeparator(line[at])) {
      ++at;
    }
    std::size_t end = at;
    while (end < line.size() && !isSeparator(line[end])) {
      ++end;
    }
    // After trailing separators `at` already stands at the end of the line, so `end` equals it and
    // nothing is added.
    if (end > at) {
      found.push_back(line.substr(at, end - at));
    }
    at = end;
  }
  return found;
}

// Makes device or command bytes fit for an error message: a carriage return shows as \x0d. The cut
// at 60 counts input bytes, so a text of escapes alone can still show 240 characters before the
// dots.
std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text.substr(0, 60)) {
    // Plain char may be signed. Without the cast a byte from 0x80 up would be negative and the
    // shift below would index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  }
  if (text.size() > 60) {
    shown += "...";
  }
  return shown;
}

std::optional<std::uint64_t> wholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
  // 18446744073709551615, so the conversion below cannot overflow and its result needs no check.
  // Signs, spaces and points are refused; leading zeros pass but count towards the 19.
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A value as the firmware prints it: an optional sign, digits, a point and digits, or the
// infinity byte after an optional sign. `decimals` is how many digits follow the point.
std::optional<double> value(std::string_view text, int& decimals) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view body = negative ? text.substr(1) : text;
  if (body.size() == 1 && body.front() == kInfinity) {
    // An infinity has no digits after a point. The -1 lets parseScanText leave it out when it
    // works out the quantum.
    decimals = -1;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : body.substr(point + 1);
  // The digit checks keep out forms that from_chars would take, such as "1e5", "inf" and "nan". A
  // number without a point passes, but ".5" and "5." do not, and neither does a leading plus sign.
  if (whole.empty() || whole.size() > 12 ||
      whole.find_first_not_of("0123456789") != std::string_view::npos ||
      (point != std::string_view::npos &&
       (fraction.empty() || fraction.size() > 12 ||
        fraction.find_first_not_of("0123456789") != std::string_view::npos))) {
    return std::nullopt;
  }
  double parsed = 0;
  // from_chars reads a point as the decimal mark whatever the locale. The minus sign was taken off
  // above and is put back on the result.
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), parsed);
  if (error != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  decimals = static_cast<int>(fraction.size());
  return negative ? -parsed : parsed;
}

// Put together byte by byte, so neither the host's byte order nor the pointer's alignment matters:
// 00 e1 f5 05 gives 0x05f5e100, which is 100000000. Each byte is widened before its shift, since a
// high top byte shifted as an int would reach the sign bit.
std::uint32_t littleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Takes the four bytes as the bit pattern of a float, not as an integer to convert. Widening to
// double keeps the value exact.
double float32(const unsigned char* bytes) {
  return static_cast<double>(std::bit_cast<float>(littleEndian32(bytes)));
}

// The text after "Key:" on the line of `info` that starts with it, trimmed; empty without one.
std::string infoField(std::string_view info, std::string_view key) {
  for (const std::string_view line : answerLines(info)) {
    std::string_view rest = line;
    while (!rest.empty() && rest.front() == ' ') {
      rest.remove_prefix(1);
    }
    // The colon must follow the key at once, so a longer key that merely begins with `key` does
    // not match. The first matching line decides, even when its value is empty.
    if (rest.starts_with(key) && rest.substr(key.size()).starts_with(":")) {
      rest.remove_prefix(key.size() + 1);
      while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
      }
      while (!rest.empty() && rest.back() == ' ') {
        rest.remove_suffix(1);
      }
      return std::string(rest);
    }
  }
  return {};
}

}  // namespace

// The length limit applies to the command without its CR, which is added only once every check has
// passed. Spacing between the words is sent as given.
tl::expected<std::string, std::string> commandLine(std::string_view command) {
  for (const char c : command) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      return tl::make_unexpected("the command \"" + printable(command) +
                                 "\" holds a character the analyser does not echo");
    }
  }
  if (command.size() > kMostLineChars) {
    return tl::make_unexpected("the command \"" + printable(command) + "\" is longer than " +
                               std::to_string(kMostLineChars) + " characters");
  }
  const std::vector<std::string_view> words = fields(command);
  if (words.empty()) {
    return tl::make_unexpected(std::string("an empty command"));
  }
  // The one extra word is the command's own name: "scan 1000 2000 101 7" has five words and just
  // fits.
  if (words.size() > kMostArguments + 1) {
    return tl::make_unexpected("the command \"" + printable(command) + "\" has more than " +
                               std::to_string(kMostArguments) + " arguments");
  }
  return std::string(command) + "\r";
}

// The command goes out with CR alone but comes back with CR LF, so the echo is one byte longer
// than what was sent.
std::string expectedEcho(std::string_view command) {
  return std::string(command) + "\r\n";
}

// Meant to be asked again as bytes arrive. The offset is also the answer's length: "ok\r\nch> "
// gives 4. The same characters in the middle of a line do not end an answer.
std::optional<std::size_t> promptOffset(std::string_view bytes) {
  if (!bytes.ends_with(kPrompt)) {
    return std::nullopt;
  }
  const std::size_t at = bytes.size() - kPrompt.size();
  if (at == 0 || bytes.substr(0, at).ends_with("\r\n")) {
    return at;
  }
  return std::nullopt;
}

// A CR LF at the very end adds no empty last line, while an empty line between two others is kept.
// A lone CR or LF does not split. The views point into `answer`, so it must outlive them.
std::vector<std::string_view> answerLines(std::string_view answer) {
  std::vector<std::string_view> lines;
  while (!answer.empty()) {
    const std::size_t end = answer.find("\r\n");
    if (end == std::string_view::npos) {
      lines.push_back(answer);
      break;
    }
    lines.push_back(answer.substr(0, end));
    answer.remove_prefix(end + 2);
  }
  return lines;
}

// The whole line must equal the command's first word and a question mark, as "scan?" for "scan
// 1000 2000 101 7". Usage lines need only begin that way, since the text after them varies.
std::string refusal(std::string_view command, std::string_view answer) {
  const std::vector<std::string_view> words = fields(command);
  const std::string unknown = words.empty() ? std::string("?") : std::string(words.front()) + "?";
  for (const std::string_view line : answerLines(answer)) {
    if (line == unknown || line.starts_with("usage:") || line.starts_with("Usage:")) {
      return std::string(line);
    }
  }
  return {};
}

bool looksLikeAnalyser(std::string_view versionAnswer) {
  const std::vector<std::string_view> lines = answerLines(versionAnswer);
  if (lines.empty()) {
    return false;
  }
  const std::string_view line = lines.front();
  // "1.2.27", "0.4.5-2-gabcdef", "1.0.45": a digit, a point, a digit.
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    // The loop bound is written as i + 2 < size because size() - 2 would wrap round on a line
    // shorter than two characters. The casts are needed since isdigit is undefined for negative
    // values.
    if (std::isdigit(static_cast<unsigned char>(line[i])) && line[i + 1] == '.' &&
        std::isdigit(static_cast<unsigned char>(line[i + 2]))) {
      return true;
    }
  }
  return false;
}

Identity identify(std::string_view versionAnswer, std::string_view infoAnswer,
                  std::string_view helpAnswer) {
  Identity identity;
  const std::vector<std::string_view> versionLines = answerLines(versionAnswer);
  if (!versionLines.empty()) {
    identity.version = std::string(versionLines.front());
  }
  identity.board = infoField(infoAnswer, "Board");
  const bool dislord = infoAnswer.find("DiSlord") != std::string_view::npos ||
                       infoAnswer.find("NanoVNA-D") != std::string_view::npos;
  // Tested before the board's name, because a board named NanoVNA may also run the NanoVNA-D
  // firmware and would otherwise be taken for the other one.
  if (dislord) {
    identity.firmware = Firmware::NanoVnaD;
  } else if (identity.board.starts_with("NanoVNA")) {
    identity.firmware = Firmware::NanoVnaH;
  }
  // The NanoVNA-D firmware states its points in its version line: "1.2.27 [p:401, IF:12k, ...]".
  const std::size_t stated = infoAnswer.find("[p:");
  std::optional<std::uint64_t> statedPoints;
  if (stated != std::string_view::npos) {
    // Skips the three characters of "[p:" and keeps the digits after them: "[p:401, IF:12k" leaves
    // "401". With no digit there, wholeNumber gives none and the fallbacks below apply.
    const std::string_view digits = infoAnswer.substr(stated + 3);
    statedPoints = wholeNumber(digits.substr(0, digits.find_first_not_of("0123456789")));
  }
  // A stated count outside 2 to 4096 is passed over as if none were stated. The lower bound
  // matters to splitScan, which cannot split a scan when the limit is below 2.
  if (statedPoints && *statedPoints >= 2 && *statedPoints <= 4096) {
    identity.pointsLimit = static_cast<int>(*statedPoints);
  } else if (dislord && infoField(infoAnswer, "Platform").starts_with("STM32F303")) {
    identity.pointsLimit = 401;
  } else {
    identity.pointsLimit = 101;
  }
  bool scanBin = false;
  for (const std::string_view line : answerLines(helpAnswer)) {
    for (const std::string_view word : fields(line)) {
      scanBin = scanBin || word == "scan_bin";
    }
  }
  // A listed `scan_bin` wins even on the NanoVNA-D firmware; the mask bit is the second choice
  // there.
  identity.scanForm = scanBin   ? ScanForm::BinaryCommand
                      : dislord ? ScanForm::BinaryMask
                                : ScanForm::Text;
  return identity;
}

// Only the first line is read, and it must hold exactly three fields. The refusal shows the whole
// answer, with its line ends as \x0d\x0a.
tl::expected<SweepSetting, std::string> parseSweepSetting(std::string_view answer) {
  const std::vector<std::string_view> lines = answerLines(answer);
  const std::vector<std::string_view> words =
      lines.empty() ? std::vector<std::string_view>() : fields(lines.front());
  if (words.size() == 3) {
    const auto start = wholeNumber(words[0]);
    const auto stop = wholeNumber(words[1]);
    const auto points = wholeNumber(words[2]);
    // Equal start and stop are accepted, a sweep at one frequency. The upper bound on the points
    // also keeps the cast to int in range.
    if (start && stop && points && *start <= *stop && *points >= 1 && *points <= 65535) {
      return SweepSetting{*start, *stop, static_cast<int>(*points)};
    }
  }
  return tl::make_unexpected("the analyser's sweep reads \"" + printable(answer) +
                             "\", not START STOP POINTS");
}

// Writes the fields in the order parseSweepSetting reads them, so a setting read from the analyser
// can be sent back unchanged.
std::string sweepCommand(const SweepSetting& setting) {
  return "sweep " + std::to_string(setting.startHz) + " " + std::to_string(setting.stopHz) + " " +
         std::to_string(setting.points);
}

bool calibrationApplied(std::string_view calAnswer) {
  for (const std::string_view line : answerLines(calAnswer)) {
    for (const std::string_view word : fields(line)) {
      if (word == "cal'ed") {
        return true;
      }
    }
  }
  return false;
}

// Walks the runs of digits: in "3 (1000 Hz)" the 3 is only remembered, and 1000 is returned
// because "Hz" follows it. Zeros and runs longer than 19 digits are passed over. The unit is
// matched in this case only, with at most one space before it.
std::optional<double> parseBandwidthHz(std::string_view answer) {
  std::optional<double> first;
  std::size_t at = 0;
  while (at < answer.size()) {
    if (!std::isdigit(static_cast<unsigned char>(answer[at]))) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < answer.size() && std::isdigit(static_cast<unsigned char>(answer[end]))) {
      ++end;
    }
    const auto number = wholeNumber(answer.substr(at, end - at));
    if (number && *number > 0) {
      if (answer.substr(end).starts_with("Hz") || answer.substr(end).starts_with(" Hz")) {
        return static_cast<double>(*number);
      }
      if (!first) {
        first = static_cast<double>(*number);
      }
    }
    at = end;
  }
  return first;
}

// For 101 points at 1000 Hz each point gets 3 * (2 + 5) = 21 ms, so the limit is 2000 + 2121 =
// 4121 ms. Without a bandwidth, 10 Hz gives 615 ms a point. The floor of 1 Hz keeps the division
// from blowing up on zero.
int scanTimeLimitMs(int points, std::optional<double> bandwidthHz) {
  // The narrowest IF bandwidth the firmwares offer is 10 Hz.
  const double bandwidth = std::max(bandwidthHz.value_or(10.0), 1.0);
  // Each point is measured on both ports, each over a few periods of the IF bandwidth, after
  // the synthesiser settles (a few ms); three times that, and two seconds for the rest.
  const double perPointMs = 3 * (2 * 1000 / bandwidth + 5);
  const double limit = 2000 + points * perPointMs;
  // The cap of one hour is applied while the value is still a double, so the cast cannot overflow
  // an int.
  return static_cast<int>(std::min(limit, 3600e3));
}

// The mask goes out in decimal: 7 for text and `scan_bin`, 135 (0x87) where the binary bit is
// added. With the two frequencies and the points it makes four arguments, exactly kMostArguments.
std::string scanCommand(std::uint64_t startHz, std::uint64_t stopHz, int points, ScanForm form) {
  const std::string range =
      std::to_string(startHz) + " " + std::to_string(stopHz) + " " + std::to_string(points) + " ";
  switch (form) {
    case ScanForm::BinaryCommand:
      return "scan_bin " + range + std::to_string(kScanMask);
    case ScanForm::BinaryMask:
      return "scan " + range + std::to_string(kScanMask | kBinaryMaskBit);
    case ScanForm::Text:
      break;
  }
  return "scan " + range + std::to_string(kScanMask);
}

tl::expected<ScanData, std::string> parseScanText(std::string_view answer, int points) {
  ScanData data;
  const std::vector<std::string_view> lines = answerLines(answer);
  // Stays -1 until a finite value is read, which tells an answer of infinities alone from one of
  // whole numbers.
  int mostDecimals = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string where = "scan line " + std::to_string(i + 1) + ": ";
    const std::string_view line = lines[i];
    // Tested before the fields are counted, so a refusal is reported in the analyser's own words
    // and not as a line with the wrong number of fields.
    if (line.starts_with("usage:") || line.starts_with("Usage:")) {
      return tl::make_unexpected("the analyser refused the scan: " + printable(line));
    }
    const std::vector<std::string_view> words = fields(line);
    if (words.size() != 5) {
      return tl::make_unexpected(where + "\"" + printable(line) + "\" has " +
                                 std::to_string(words.size()) +
                                 " fields, not a frequency and four values");
    }
    const auto hz = wholeNumber(words[0]);
    if (!hz) {
      return tl::make_unexpected(where + "the frequency \"" + printable(words[0]) +
                                 "\" is no whole number of Hz");
    }
    double values[4];
    for (int k = 0; k < 4; ++k) {
      int decimals = 0;
      const auto parsed = value(words[static_cast<std::size_t>(k) + 1], decimals);
      if (!parsed) {
        return tl::make_unexpected(
            where + "\"" + printable(words[static_cast<std::size_t>(k) + 1]) + "\" is no number");
      }
      values[k] = *parsed;
      if (decimals >= 0) {
        mostDecimals = std::max(mostDecimals, decimals);
      }
    }
    // Equal frequencies are refused too, which keeps the strictly rising order that ScanData
    // promises.
    if (!data.points.empty() && *hz <= data.points.back().hz) {
      return tl::make_unexpected(where + "the frequency " + std::to_string(*hz) +
                                 " Hz does not rise above the line before's");
    }
    // Checked before the point is added, so the result never grows past `points` however long the
    // answer is.
    if (data.points.size() == static_cast<std::size_t>(points)) {
      return tl::make_unexpected("the scan gave more than the " + std::to_string(points) +
                                 " lines asked");
    }
    data.points.push_back({*hz, {values[0], values[1]}, {values[2], values[3]}});
  }
  if (data.points.size() != static_cast<std::size_t>(points)) {
    return tl::make_unexpected("the scan gave " + std::to_string(data.points.size()) +
                               " lines of the " + std::to_string(points) + " asked");
  }
  // Six decimals give 1e-6, and values without a point give 1. With no finite value there is no
  // last digit to go by, and the quantum is 0.
  data.quantum = mostDecimals < 0 ? 0 : std::pow(10.0, -std::min(mostDecimals, 12));
  return data;
}

tl::expected<ScanData, std::string> parseScanBinary(std::string_view bytes, int points) {
  // The exact length comes first because every read below, header and points alike, relies on it
  // to stay within `bytes`.
  if (bytes.size() != binaryScanBytes(points)) {
    return tl::make_unexpected("the binary scan gave " + std::to_string(bytes.size()) +
                               " bytes of the " + std::to_string(binaryScanBytes(points)) +
                               " asked");
  }
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  // The header 07 00 65 00 reads as mask 7 and count 101. Unsigned bytes matter here: a signed one
  // from 0x80 up would spread its sign over the higher bits.
  const unsigned mask = raw[0] | (raw[1] << 8);
  const unsigned count = raw[2] | (raw[3] << 8);
  // Only the three wanted bits must be set, so a mask that also carries the binary bit, 0x87,
  // passes. The count has 16 bits, so a scan of more than 65535 points can never match.
  if ((mask & kScanMask) != kScanMask || count != static_cast<unsigned>(points)) {
    return tl::make_unexpected("the binary scan's header says mask " + std::to_string(mask) +
                               " and " + std::to_string(count) + " points, not mask " +
                               std::to_string(kScanMask) + " and " + std::to_string(points));
  }
  ScanData data;
  data.points.reserve(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) {
    // Points follow the header without gaps: the one at index 2 begins at byte 4 + 20 * 2 = 44.
    const unsigned char* point =
        raw + kBinaryHeaderBytes + kBinaryPointBytes * static_cast<std::size_t>(i);
    ScanPoint scanned{littleEndian32(point),
                      {float32(point + 4), float32(point + 8)},
                      {float32(point + 12), float32(point + 16)}};
    if (!data.points.empty() && scanned.hz <= data.points.back().hz) {
      return tl::make_unexpected("binary scan point " + std::to_string(i + 1) + ": the frequency " +
                                 std::to_string(scanned.hz) +
                                 " Hz does not rise above the point before's");
    }
    data.points.push_back(scanned);
  }
  // The quantum keeps its default of 0, since floats sent as bytes were not rounded to decimals.
  return data;
}

}  // namespace pizora::instruments
