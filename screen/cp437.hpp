// Code page 437, the PC character set, and Unicode: the character each code shows (control
// codes as their graphic forms, 1 is "☺", 127 is "⌂"), the way back, and UTF-8 for either, written
// and read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pizora {

// The Unicode character that code page 437 code `code` shows; 0 gives U+0000.
char32_t cp437ToUnicode(std::uint8_t code);

// The code that shows `character`, if the code page has it. Besides the exact inverse this
// accepts a few look-alikes the code page's glyphs stand for (Greek beta for 225, micro sign and
// Greek mu for 230, ohm sign for 234, n-ary sum for 228, element of for 238, empty set for 237).
std::optional<std::uint8_t> unicodeToCp437(char32_t character);

// Appends `character` to `out` in UTF-8.
void appendUtf8(std::string& out, char32_t character);

// One character read from the front of UTF-8 text.
struct Utf8Read {
  enum class Kind {
    Character,   // the first `length` bytes spell `character`
    Malformed,   // the first `length` bytes (one at least) are no character
    Unfinished,  // the text ends inside a character: `length` is the whole text
  };
  Kind kind = Kind::Malformed;
  std::size_t length = 0;
  char32_t character = 0;
  // For a Character: false for a form that UTF-8 does not allow although its bits spell
  // `character` (an overlong form, a surrogate, a value beyond U+10FFFF).
  bool permitted = true;
  bool operator==(const Utf8Read&) const = default;
};

// Reads the character at the front of `text`, which is not empty. A lead byte that UTF-8 never
// uses (C0, C1, F5 to F7) is Malformed on its own, rather than Unfinished, where the text ends
// before its form would: no byte that could still come makes it a character worth waiting for.
Utf8Read readUtf8(std::string_view text);

// The UTF-8 text of what code `code` shows.
std::string cp437ToUtf8(std::uint8_t code);

}  // namespace pizora
