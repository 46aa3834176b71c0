// The 8 x 16 bitmap font with the code page 437 repertoire, generated at build time from
// console-data's default8x16 font. Row 0 is the top; bit 7 of a row is the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

namespace pizora {

using Glyph = std::array<std::uint8_t, 16>;

extern const std::array<Glyph, 256> kFont;

}  // namespace pizora
