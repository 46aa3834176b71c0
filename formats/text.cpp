#include "formats/text.hpp"

#include <algorithm>
#include <cstddef>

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
