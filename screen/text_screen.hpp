// The text screen: an 80 x 30 grid of 8 x 16 cells drawn into the canvas's raster, with a
// cursor, a text colour, a text viewport that scrolls, the three clears, and console text that
// ignores the viewport.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/canvas.hpp"

namespace pizora {

// The grid: 30 rows of 80 columns of 8 x 16 pixel cells; cell (r, c) covers device x 8(c - 1)
// to 8c - 1 and y 16(r - 1) to 16r - 1.
inline constexpr int kRows = 30;
inline constexpr int kColumns = 80;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;

struct TextScreen {
  int cursorRow = 1;     // 1 to 30
  int cursorColumn = 1;  // 1 to 81; 81 is the pending wrap
  int textColour = 15;
  int viewTop = 1;
  int viewBottom = 29;
};

// The one raster with its two views: the canvas and the text grid on it.
struct Screen {
  GraphicsCanvas canvas;
  TextScreen text;
};

enum class ClearMode { GraphicsViewport, WholeScreen, Default };

// Enters the 640 x 480 mode; when it switches, the text screen starts afresh as well.
void setGraphicsMode(Screen& screen);

void setCursor(Screen& screen, int row, int column);
void setTextColour(Screen& screen, int colour);
void setTextViewport(Screen& screen, int top, int bottom);
void putText(Screen& screen, std::string_view text);
void newLine(Screen& screen);
void printLine(Screen& screen, std::string_view text);
void clearScreen(Screen& screen, ClearMode mode);

// Console text: written at the cursor, ignoring the text viewport; on row 30 it scrolls the
// whole screen.
void consoleText(Screen& screen, std::string_view text);
void consoleLineEnd(Screen& screen);

// Draws a glyph into a cell: set glyph pixels take `colour`, the rest attribute 0.
void drawGlyph(Screen& screen, int row, int column, std::uint8_t code, int colour);
// Draws a glyph into a cell by exclusive-or with `colour`, leaving its other pixels alone (the
// line editor's cursor mark; drawing it twice removes it).
void xorGlyph(Screen& screen, int row, int column, std::uint8_t code, int colour);

}  // namespace pizora
