// Cells are read back through the screen's own readback; drawings are scanned here for their
// Braille dots and their colour. The update keeps track of where the cursor stands and which
// colours are set, so a run of changed cells costs one move and the colours it changes.
#include "platforms/terminal/terminal_render.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "screen/cp437.hpp"
#include "screen/font.hpp"
#include "screen/readback.hpp"
#include "screen/text_screen.hpp"

namespace pizora {

namespace {

constexpr int kBlock = 4;  // a Braille dot stands for 4 x 4 pixels
constexpr char32_t kBrailleBase = 0x2800;

// The dot bits of the Braille block, by block column (0, 1) and block row (0 to 3).
constexpr std::array<std::array<std::uint8_t, 4>, 2> kBrailleDots{{
    {0x01, 0x02, 0x04, 0x40},
    {0x08, 0x10, 0x20, 0x80},
}};

// The six levels of the 256-colour cube, and the grey ramp 232 to 255 (8, 18, ... 238).
constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};

// The strict comparison leaves a tie with the lower step: 115 lies 20 from both 95 and 135, and
// step 1 (95) is returned.
int nearestCubeStep(int value) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(kCubeLevels.size()); ++i) {
    if (std::abs(kCubeLevels[static_cast<std::size_t>(i)] - value) <
        std::abs(kCubeLevels[static_cast<std::size_t>(best)] - value)) {
      best = i;
    }
  }
  return best;
}

// No root is taken, because the distances are only compared with each other. The largest, 3 x 255
// x 255, fits an int easily.
int squaredDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// Finds the best cube entry and the best grey separately, then keeps the closer. For 130, 130, 130
// the cube offers 135 (distance 75) and the ramp 128 (distance 12), so the result is 232 + 12 =
// 244.
std::uint32_t nearest256(int r, int g, int b) {
  const int cr = nearestCubeStep(r);
  const int cg = nearestCubeStep(g);
  const int cb = nearestCubeStep(b);
  const int cubeDistance = squaredDistance(r, g, b, kCubeLevels[static_cast<std::size_t>(cr)],
                                           kCubeLevels[static_cast<std::size_t>(cg)],
                                           kCubeLevels[static_cast<std::size_t>(cb)]);
  // Adding 5 before the division rounds to the nearest ramp step. The clamp matters at the bright
  // end: an average of 255 gives 25, which would run past the last index, 255.
  const int grey = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
  const int greyLevel = 8 + 10 * grey;
  const int greyDistance = squaredDistance(r, g, b, greyLevel, greyLevel, greyLevel);
  // On equal distances the cube entry wins.
  if (greyDistance < cubeDistance) {
    return static_cast<std::uint32_t>(232 + grey);
  }
  return static_cast<std::uint32_t>(16 + 36 * cr + 6 * cg + cb);
}

std::uint32_t attributeColour(const Raster& raster, int attribute, ColourDepth depth) {
  return terminalColour(raster.palette[static_cast<std::size_t>(attribute & 0x0F)], depth);
}

// Glyph patterns to the code that shows them, for the reverse-coloured cells.
const std::map<Glyph, std::uint8_t>& glyphCodes() {
  // Built on the first call and kept for the rest of the run, since the font does not change.
  static const std::map<Glyph, std::uint8_t> codes = [] {
    std::map<Glyph, std::uint8_t> map;
    const std::array<std::uint8_t, 256> preferred = preferredCodes(kFont);
    for (int code = 0; code < 256; ++code) {
      // Where several codes share one pattern, only a code that is its own preferred one goes in,
      // so the lookup gives the same code each time.
      if (preferred[static_cast<std::size_t>(code)] == code) {
        map.emplace(kFont[static_cast<std::size_t>(code)], static_cast<std::uint8_t>(code));
      }
    }
    return map;
  }();
  return codes;
}

// One pass over the cell's pixels gathers all that either result needs: the count of each
// attribute, the Braille dots, and the pattern left in attribute 0. A reversed character is tried
// first, and Braille is the fallback.
TerminalCell drawingCell(const Raster& raster, int row, int column, ColourDepth depth) {
  const int left = kCellWidth * (column - 1);
  const int top = kCellHeight * (row - 1);
  std::array<int, 16> counts{};
  std::uint8_t dots = 0;
  Glyph unset{};  // the attribute 0 pixels, as a glyph pattern
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      const std::uint8_t attribute = raster.at(left + x, top + y) & 0x0F;
      ++counts[attribute];
      if (attribute != 0) {
        // A pixel at x 5, y 9 falls in block column 1, block row 2 and sets 0x20. The table has 2
        // columns of 4 blocks, so a cell may be at most 8 pixels wide and 16 high.
        dots |= kBrailleDots[static_cast<std::size_t>(x / kBlock)]
                            [static_cast<std::size_t>(y / kBlock)];
      } else {
        // The leftmost pixel is the top bit, which must agree with the font's own rows for the
        // lookup below to match.
        unset[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
      }
    }
  }
  int ink = 1;
  int inks = 0;
  for (int attribute = 1; attribute < 16; ++attribute) {
    if (counts[static_cast<std::size_t>(attribute)] > 0) {
      ++inks;
    }
    if (counts[static_cast<std::size_t>(attribute)] > counts[static_cast<std::size_t>(ink)]) {
      ink = attribute;
    }
  }
  const std::uint32_t background = attributeColour(raster, 0, depth);
  const std::uint32_t inkColour = attributeColour(raster, ink, depth);
  // With two or more inks a reversed character could show only one of them as its background, so
  // such cells go to Braille.
  if (inks == 1) {
    const auto& codes = glyphCodes();
    // A match on code 32 is refused: the cell then becomes a Braille character in the ink colour
    // rather than a reversed space.
    if (const auto found = codes.find(unset); found != codes.end() && found->second != 32) {
      return {cp437ToUnicode(found->second), background, inkColour};
    }
  }
  return {kBrailleBase + dots, inkColour, background};
}

void appendNumber(std::string& out, std::uint32_t value) {
  out += std::to_string(value);
}

// Appends only the parameters, without the escape or the final m, so that the caller can put both
// colours in one sequence. In true colour 0xFF8000 as foreground becomes 38;2;255;128;0.
void appendColour(std::string& out, bool foreground, std::uint32_t colour, ColourDepth depth) {
  out += foreground ? "38;" : "48;";
  if (depth == ColourDepth::Colours256) {
    out += "5;";
    appendNumber(out, colour);
    return;
  }
  out += "2;";
  appendNumber(out, colour >> 16 & 0xFF);
  out += ';';
  appendNumber(out, colour >> 8 & 0xFF);
  out += ';';
  appendNumber(out, colour & 0xFF);
}

}  // namespace

ColourDepth colourDepthFor(const char* colorterm) {
  // The null test must come first, as strcmp may not be given a null pointer.
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourDepth::TrueColour;
  }
  return ColourDepth::Colours256;
}

std::uint32_t terminalColour(const PaletteEntry& entry, ColourDepth depth) {
  const int r = paletteLevelTo8Bit(entry.red);
  const int g = paletteLevelTo8Bit(entry.green);
  const int b = paletteLevelTo8Bit(entry.blue);
  if (depth == ColourDepth::Colours256) {
    return nearest256(r, g, b);
  }
  // Red goes in the top byte, the order in which appendColour takes the channels apart.
  return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

TerminalCell terminalCell(const Raster& raster, int row, int column, ColourDepth depth) {
  const CellReading reading = readCell(raster, row, column);
  const std::uint32_t background = attributeColour(raster, 0, depth);
  switch (reading.kind) {
    case CellKind::Blank:
      break;
    case CellKind::Glyph:
      return {cp437ToUnicode(reading.code), attributeColour(raster, reading.attribute, depth),
              background};
    case CellKind::Drawing:
      return drawingCell(raster, row, column, depth);
  }
  // Both colours are the background, so blanks compare equal whatever ink was there before.
  return {U' ', background, background};
}

TerminalFrame terminalFrame(const Raster& raster, ColourDepth depth) {
  TerminalFrame frame;
  frame.depth = depth;
  frame.cells.reserve(static_cast<std::size_t>(kTerminalRows * kTerminalColumns));
  // The order of these loops fixes a cell's index as (row - 1) x 80 + column - 1, which
  // frameUpdate turns back into a position.
  for (int row = 1; row <= kTerminalRows; ++row) {
    for (int column = 1; column <= kTerminalColumns; ++column) {
      frame.cells.push_back(terminalCell(raster, row, column, depth));
    }
  }
  return frame;
}

std::string frameUpdate(const TerminalFrame& shown, const TerminalFrame& next) {
  std::string out;
  const bool whole = shown.depth != next.depth || shown.cells.size() != next.cells.size();
  if (whole) {
    // The colours are reset before the clear, because many terminals fill the cleared screen with
    // the background then set.
    out += "\x1b[0m\x1b[2J";
  }
  // Where the cursor stands and which colours are set; unknown at the start of a frame.
  int cursorRow = 0;
  int cursorColumn = 0;
  std::optional<std::uint32_t> foreground;
  std::optional<std::uint32_t> background;
  for (std::size_t i = 0; i < next.cells.size(); ++i) {
    const TerminalCell& cell = next.cells[i];
    // Testing `whole` first also guards the index: `shown.cells` may be empty or shorter than
    // `next.cells`.
    if (!whole && shown.cells[i] == cell) {
      continue;
    }
    // Terminal positions count from 1: index 165 is row 3, column 6.
    const int row = static_cast<int>(i) / kTerminalColumns + 1;
    const int column = static_cast<int>(i) % kTerminalColumns + 1;
    // The first cell written gets a move in any case, since no row is 0. Output sent between two
    // frames therefore cannot misplace it.
    if (row != cursorRow || column != cursorColumn) {
      out += "\x1b[";
      appendNumber(out, static_cast<std::uint32_t>(row));
      out += ';';
      appendNumber(out, static_cast<std::uint32_t>(column));
      out += 'H';
    }
    // A blank shows no foreground, so it keeps whichever one is set.
    const bool newForeground = cell.character != U' ' && foreground != cell.foreground;
    // An unset optional differs from every colour, so the first cell written sets its background.
    const bool newBackground = background != cell.background;
    if (newForeground || newBackground) {
      out += "\x1b[";
      if (newForeground) {
        appendColour(out, true, cell.foreground, next.depth);
        foreground = cell.foreground;
      }
      if (newBackground) {
        // Both colours travel in one sequence, such as 38;5;231;48;5;16 between the escape and the
        // m.
        out += newForeground ? ";" : "";
        appendColour(out, false, cell.background, next.depth);
        background = cell.background;
      }
      out += 'm';
    }
    appendUtf8(out, cell.character);
    // Auto-wrap is off: after the last column the cursor stays on it.
    cursorRow = row;
    // Column 0 matches no cell, so the one after the last column is placed by a move.
    cursorColumn = column < kTerminalColumns ? column + 1 : 0;
  }
  return out;
}

// This wipes the grid, so the frame passed as `shown` to the next frameUpdate must be empty.
std::string tooSmallScreen(int columns, int rows) {
  return "\x1b[0m\x1b[2J\x1b[1;1HPizora needs a terminal of " + std::to_string(kTerminalColumns) +
         " x " + std::to_string(kTerminalRows) + "; this one is " + std::to_string(columns) +
         " x " + std::to_string(rows);
}

}  // namespace pizora
