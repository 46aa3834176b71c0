// Code page 437, the PC character set, and Unicode: the character each code shows (control
// codes as their graphic forms, 1 is "☺", 127 is "⌂"), the way back, and UTF-8 for either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pizora {

// The Unicode character that code page 437 code `code` shows; 0 gives U+0000.
char32_t cp437ToUnicode(std::uint8_t code);

// The code that shows `character`, if the code page has it. Besides the exact inverse this
// accepts a few look-alikes the code page's glyphs stand for (Greek beta for 225, micro sign and
// Greek mu for 230, ohm sign for 234, n-ary sum for 228, element of for 238, empty set for 237).
std::optional<std::uint8_t> unicodeToCp437(char32_t character);

// Appends `character` to `out` in UTF-8.
void appendUtf8(std::string& out, char32_t character);

// The UTF-8 text of what code `code` shows.
std::string cp437ToUtf8(std::uint8_t code);

}  // namespace pizora
