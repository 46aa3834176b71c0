#include "formats/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace pizora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The bytes a well-formed sequence may take second after its first byte (Unicode's table of
// well-formed UTF-8): narrower than 80..BF where the first byte alone would allow an overlong
// form (E0, F0), a surrogate (ED) or a code point beyond U+10FFFF (F4).
struct Lead {
  std::size_t length = 0;  // 0: the byte cannot begin a sequence
  unsigned char lowSecond = 0x80;
  unsigned char highSecond = 0xBF;
};

Lead leadOf(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    return {2};
  }
  if (byte == 0xE0) {
    return {3, 0xA0, 0xBF};
  }
  if (byte == 0xED) {
    return {3, 0x80, 0x9F};
  }
  if (byte >= 0xE1 && byte <= 0xEF) {
    return {3};
  }
  if (byte == 0xF0) {
    return {4, 0x90, 0xBF};
  }
  if (byte >= 0xF1 && byte <= 0xF3) {
    return {4};
  }
  if (byte == 0xF4) {
    return {4, 0x80, 0x8F};
  }
  return {};  // 80..C1 (a continuation byte, or the lead of an overlong pair), F5..FF
}

void appendEscaped(std::string& out, unsigned codePoint) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[codePoint >> 4 & 0xF];
  out += kHex[codePoint & 0xF];
}

}  // namespace

std::vector<std::string_view> wordsOf(std::string_view text, std::string_view blanks) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i], blanks)) {
      ++i;
    }
    const std::size_t begin = i;
    while (i < text.size() && !isBlank(text[i], blanks)) {
      ++i;
    }
    if (i > begin) {
      words.push_back(text.substr(begin, i - begin));
    }
  }
  return words;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

std::optional<int> frequencyUnitPower(std::string_view lowerCaseUnit) {
  struct Unit {
    std::string_view name;
    int power;
  };
  static constexpr Unit kUnits[] = {{"hz", -3}, {"khz", 0}, {"mhz", 3}, {"ghz", 6}};
  for (const Unit& unit : kUnits) {
    if (unit.name == lowerCaseUnit) {
      return unit.power;
    }
  }
  return std::nullopt;
}

std::string kHzFixedText(double kHz) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f kHz", kHz);
  return text;
}

std::string kHzShortText(double kHz) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g kHz", kHz);
  return text;
}

int decimalsForSignificant(double value, int digits) {
  if (value == 0 || !std::isfinite(value)) {
    return 0;
  }
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  return std::max(digits - 1 - magnitude, 0);
}

std::string safeName(std::string_view name, std::string_view keptPunctuation) {
  std::string safe;
  safe.reserve(name.size());
  for (const char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      keptPunctuation.find(c) != std::string_view::npos;
    safe += kept ? c : '_';
  }
  return safe;
}

std::string uniqueName(const std::string& base, std::string_view separator, std::string_view ending,
                       std::set<std::string>& usedLowerCase) {
  std::string candidate = base + std::string(ending);
  for (int n = 2; !usedLowerCase.insert(lowered(candidate)).second; ++n) {
    candidate = base + std::string(separator) + std::to_string(n) + std::string(ending);
  }
  return candidate;
}

std::string shownText(std::string_view text) {
  // Most names are printable ASCII, shown as they are.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        appendEscaped(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++at;
      continue;
    }
    const Lead lead = leadOf(byte);
    // How many bytes from `at` are a well-formed start; a sequence broken off after them is one
    // ill-formed part and gets one replacement.
    std::size_t good = lead.length == 0 ? 0 : 1;
    while (good != 0 && good < lead.length && at + good < text.size()) {
      const auto next = static_cast<unsigned char>(text[at + good]);
      const unsigned char low = good == 1 ? lead.lowSecond : 0x80;
      const unsigned char high = good == 1 ? lead.highSecond : 0xBF;
      if (next < low || next > high) {
        break;
      }
      ++good;
    }
    if (good == 0 || good < lead.length) {
      out += kReplacement;
      at += good == 0 ? 1 : good;
      continue;
    }
    // C1 controls are the two-byte sequences C2 80 to C2 9F.
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (byte == 0xC2 && second <= 0x9F) {
      appendEscaped(out, second);
    } else {
      out.append(text, at, lead.length);
    }
    at += lead.length;
  }
  return out;
}

}  // namespace pizora
