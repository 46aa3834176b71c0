// Reading a screen back from its pixels: which character and attribute each of the 80 x 30 cells
// shows, for the tests and the replay tool. A cell is a character only when its pixels are
// exactly that character's glyph in one attribute on attribute 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/font.hpp"
#include "screen/raster.hpp"

namespace pizora {

enum class CellKind { Blank, Glyph, Drawing };

struct CellReading {
  CellKind kind = CellKind::Blank;  // Blank: every pixel is attribute 0
  std::uint8_t code = 32;           // Glyph: the code page 437 code shown
  int attribute = 0;                // Glyph: the attribute of the glyph's pixels
};

// Reads the cell at text row `row` (1 to 30), column `column` (1 to 80).
CellReading readCell(const Raster& raster, int row, int column);

// 30 lines of 80 cells in UTF-8: a glyph's character, " " for a blank cell, "¤" for a drawing.
std::vector<std::string> screenText(const Raster& raster);

// 30 lines of 80 characters: a glyph's attribute as one hex digit (0-9, a-f), "." for a blank
// cell, "*" for a drawing.
std::vector<std::string> screenAttributes(const Raster& raster);

// For every code, the code its glyph reads back as when a font draws several codes alike: the
// lowest printable code (not 0 to 31 or 127) with that glyph, so 32 for the empty glyph, else
// the lowest code.
std::array<std::uint8_t, 256> preferredCodes(const std::array<Glyph, 256>& font);

}  // namespace pizora
