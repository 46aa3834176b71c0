// The raster in a terminal: its 80 x 30 cells as terminal characters (the code page 437
// character a cell shows, or a Braille pattern for a drawing) in 24-bit or 256 colours, and the
// bytes that bring a terminal from one frame to the next, writing only the cells that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/raster.hpp"

namespace pizora {

inline constexpr int kTerminalRows = 30;
inline constexpr int kTerminalColumns = 80;

enum class ColourDepth { TrueColour, Colours256 };

struct TerminalCell {
  char32_t character = U' ';
  // As the terminal is told them: 0xRRGGBB in true colour, an index 16 to 255 in 256 colours.
  // A blank's foreground is its background, so that only colours that show count as changes.
  std::uint32_t foreground = 0;
  std::uint32_t background = 0;
  bool operator==(const TerminalCell&) const = default;
};

struct TerminalFrame {
  ColourDepth depth = ColourDepth::TrueColour;
  // Row by row from the top left; empty while the terminal shows nothing of the grid (at the
  // start, after a resize, after the size message).
  std::vector<TerminalCell> cells;
};

// COLORTERM's announcement of 24-bit colour ("truecolor" or "24bit"); null or anything else
// means 256 colours.
ColourDepth colourDepthFor(const char* colorterm);

// A palette entry (levels 0 to 63) as the terminal is told it: 8-bit channels, or the nearest
// entry of the 256-colour cube and grey ramp (16 to 255; 0 to 15 follow the user's theme).
std::uint32_t terminalColour(const PaletteEntry& entry, ColourDepth depth);

// The cell at text row `row` (1 to 30), column `column` (1 to 80). A glyph in one attribute on
// attribute 0 is its character; a glyph left in attribute 0 on one attribute (the line editor's
// cursor mark over a character) is that character in reverse colours; anything else drawn is a
// Braille character with a dot for each 4 x 4 block that has a pixel set, in the cell's most
// common attribute (the lower one of a tie).
TerminalCell terminalCell(const Raster& raster, int row, int column, ColourDepth depth);

TerminalFrame terminalFrame(const Raster& raster, ColourDepth depth);

// The bytes that turn a terminal showing `shown` into `next`, the grid at the terminal's top
// left: the cells that differ, each placed and coloured only where the one before did not leave
// the cursor or the colours right. An empty `shown` or one of another depth clears the screen
// and writes every cell. Nothing when the frames are equal.
std::string frameUpdate(const TerminalFrame& shown, const TerminalFrame& next);

// What a terminal smaller than the grid shows instead: the screen cleared and one line.
std::string tooSmallScreen(int columns, int rows);

}  // namespace pizora
