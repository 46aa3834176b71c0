// The code page 437 table, and its inverse sorted at compile time for a binary search.
#include "screen/cp437.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace pizora {

namespace {

// clang-format off
constexpr std::array<char32_t, 256> kUnicode{
    // 0x00: NUL, then the graphic forms of the control codes
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20 to 0x7E: ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80: accented letters and currency
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: Greek letters and mathematics; 0xFF is the no-break space
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

constexpr std::array<std::pair<char32_t, std::uint8_t>, 7> kLookAlikes{{
    {0x03B2, 225},  // Greek beta, drawn as sharp s
    {0x03BC, 230},  // Greek mu; the table has the micro sign
    {0x2126, 234},  // ohm sign; the table has Greek omega
    {0x2211, 228},  // n-ary sum; the table has Greek sigma
    {0x2208, 238},  // element of; the table has Greek epsilon
    {0x2205, 237},  // empty set; the table has Greek phi
    {0x03D5, 237},  // phi symbol
}};

using ReverseEntry = std::pair<char32_t, std::uint8_t>;

constexpr std::array<ReverseEntry, 256 + kLookAlikes.size()> makeReverse() {
  std::array<ReverseEntry, 256 + kLookAlikes.size()> entries{};
  for (std::size_t code = 0; code < 256; ++code) {
    entries[code] = {kUnicode[code], static_cast<std::uint8_t>(code)};
  }
  for (std::size_t i = 0; i < kLookAlikes.size(); ++i) {
    entries[256 + i] = kLookAlikes[i];
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

constexpr auto kReverse = makeReverse();

}  // namespace

char32_t cp437ToUnicode(std::uint8_t code) {
  return kUnicode[code];
}

std::optional<std::uint8_t> unicodeToCp437(char32_t character) {
  const auto found =
      std::lower_bound(kReverse.begin(), kReverse.end(), character,
                       [](const ReverseEntry& entry, char32_t key) { return entry.first < key; });
  if (found == kReverse.end() || found->first != character) {
    return std::nullopt;
  }
  return found->second;
}

void appendUtf8(std::string& out, char32_t character) {
  const auto byte = [&out](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
  const auto value = static_cast<std::uint32_t>(character);
  if (value < 0x80) {
    byte(value);
  } else if (value < 0x800) {
    byte(0xC0 | (value >> 6));
    byte(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    byte(0xE0 | (value >> 12));
    byte(0x80 | ((value >> 6) & 0x3F));
    byte(0x80 | (value & 0x3F));
  } else {
    byte(0xF0 | (value >> 18));
    byte(0x80 | ((value >> 12) & 0x3F));
    byte(0x80 | ((value >> 6) & 0x3F));
    byte(0x80 | (value & 0x3F));
  }
}

Utf8Read readUtf8(std::string_view text) {
  using Kind = Utf8Read::Kind;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    return {Kind::Character, 1, lead, true};
  }
  std::size_t length = 0;
  char32_t character = 0;
  char32_t lowest = 0;  // below this the form is overlong
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    character = lead & 0x1F;
    lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    character = lead & 0x0F;
    lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    character = lead & 0x07;
    lowest = 0x10000;
  } else {
    // A continuation byte, or F8 to FF.
    return {Kind::Malformed, 1, 0, true};
  }
  const bool neverUtf8 = lead == 0xC0 || lead == 0xC1 || lead >= 0xF5;
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) {
      return neverUtf8 ? Utf8Read{Kind::Malformed, 1, 0, true}
                       : Utf8Read{Kind::Unfinished, text.size(), 0, true};
    }
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) {
      return {Kind::Malformed, i, 0, true};
    }
    character = character << 6 | (next & 0x3F);
  }
  const bool permitted =
      character >= lowest && character <= 0x10FFFF && (character < 0xD800 || character > 0xDFFF);
  return {Kind::Character, length, character, permitted};
}

std::string cp437ToUtf8(std::uint8_t code) {
  std::string text;
  appendUtf8(text, kUnicode[code]);
  return text;
}

}  // namespace pizora
