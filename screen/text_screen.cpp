// The text screen: glyphs, line ends, viewport scrolling and clears, all drawn straight into the
// canvas's raster so that text and drawings share every pixel.
#include "screen/text_screen.hpp"

#include <cstring>

#include "core/fault.hpp"
#include "screen/font.hpp"

namespace pizora {

namespace {

// cursorColumn after a character in column 80: the next character first moves to a new row.
constexpr int kPendingWrap = kColumns + 1;

// The steps of this module that can fault, each its own site.
namespace step {
constexpr std::uint16_t setCursor = 1;
constexpr std::uint16_t setTextColour = 2;
constexpr std::uint16_t setTextViewport = 3;
constexpr std::uint16_t drawGlyph = 4;
constexpr std::uint16_t xorGlyph = 5;
}  // namespace step

[[noreturn]] void illegal(std::uint16_t stepNumber) {
  raiseFault(FaultCode::IllegalFunctionCall,
             static_cast<std::uint16_t>(site::textScreen + stepNumber));
}

bool validAttribute(int colour) {
  return colour >= 0 && colour <= 15;
}
bool validCell(int row, int column) {
  return row >= 1 && row <= kRows && column >= 1 && column <= kColumns;
}

std::uint8_t* pixelRow(Raster& raster, int y) {
  return raster.pixels.data() + static_cast<std::size_t>(y) * Raster::width;
}

// Fills text rows first to last (inclusive), full width, with attribute 0.
void blankRows(Raster& raster, int first, int last) {
  std::uint8_t* const start = pixelRow(raster, kCellHeight * (first - 1));
  std::memset(start, 0, static_cast<std::size_t>(last - first + 1) * kCellHeight * Raster::width);
  ++raster.version;
}

// Moves text rows top + 1 to bottom up by one row across all 640 pixels; row top is lost and
// row bottom becomes attribute 0. A band of one row is simply blanked.
void scrollRows(Raster& raster, int top, int bottom) {
  if (top < bottom) {
    std::uint8_t* const destination = pixelRow(raster, kCellHeight * (top - 1));
    const std::uint8_t* const source = pixelRow(raster, kCellHeight * top);
    std::memmove(destination, source,
                 static_cast<std::size_t>(bottom - top) * kCellHeight * Raster::width);
  }
  blankRows(raster, bottom, bottom);
}

// The whole cell is written: glyph pixels take `colour`, the others attribute 0.
void paintGlyph(Raster& raster, int row, int column, std::uint8_t code, int colour) {
  const Glyph& glyph = kFont[code];
  const auto ink = static_cast<std::uint8_t>(colour);
  for (int line = 0; line < kCellHeight; ++line) {
    std::uint8_t* cell =
        pixelRow(raster, kCellHeight * (row - 1) + line) + kCellWidth * (column - 1);
    for (int bit = 0; bit < kCellWidth; ++bit) {
      cell[bit] = (glyph[line] & (0x80 >> bit)) != 0 ? ink : 0;
    }
  }
  ++raster.version;
}

// The cursor movement of a line end inside the text viewport.
void advanceInViewport(Screen& screen) {
  TextScreen& text = screen.text;
  text.cursorColumn = 1;
  if (text.cursorRow == kRows) {
    text.cursorRow = text.viewBottom;
  }
  if (text.cursorRow == text.viewBottom) {
    scrollRows(screen.canvas.raster, text.viewTop, text.viewBottom);
  } else {
    ++text.cursorRow;
  }
}

// The cursor movement of a console line end: the viewport plays no part, and the bottom row
// scrolls the whole screen.
void advanceOnConsole(Screen& screen) {
  TextScreen& text = screen.text;
  text.cursorColumn = 1;
  if (text.cursorRow >= kRows) {
    scrollRows(screen.canvas.raster, 1, kRows);
  } else {
    ++text.cursorRow;
  }
}

// Text scrolls inside the text viewport; console text ignores it.
enum class Flow { Viewport, Console };

// Writes the characters at the cursor; a character after column 80 first moves to a new row.
void writeCharacters(Screen& screen, std::string_view text, Flow flow) {
  TextScreen& state = screen.text;
  for (const char character : text) {
    if (state.cursorColumn == kPendingWrap) {
      if (flow == Flow::Viewport) {
        advanceInViewport(screen);
      } else {
        advanceOnConsole(screen);
      }
    }
    paintGlyph(screen.canvas.raster, state.cursorRow, state.cursorColumn,
               static_cast<std::uint8_t>(character), state.textColour);
    ++state.cursorColumn;
  }
}

void clearWholeScreen(Screen& screen) {
  blankRows(screen.canvas.raster, 1, kRows);
  // Also leaves the pen at the viewport's centre with the pen-command state reset.
  clearGraphicsViewport(screen.canvas);
  screen.text.cursorRow = screen.text.viewTop;
  screen.text.cursorColumn = 1;
}

}  // namespace

void setGraphicsMode(Screen& screen) {
  if (setGraphicsMode(screen.canvas)) {
    screen.text = TextScreen{};
  }
}

void setCursor(Screen& screen, int row, int column) {
  TextScreen& text = screen.text;
  // The last screen row may be addressed even while it lies outside the viewport.
  const bool rowValid = (row >= text.viewTop && row <= text.viewBottom) || row == kRows;
  if (!rowValid || column < 1 || column > kColumns) {
    illegal(step::setCursor);
  }
  text.cursorRow = row;
  text.cursorColumn = column;
}

void setTextColour(Screen& screen, int colour) {
  if (!validAttribute(colour)) {
    illegal(step::setTextColour);
  }
  screen.text.textColour = colour;
  screen.canvas.foreground = colour;
}

void setTextViewport(Screen& screen, int top, int bottom) {
  if (top < 1 || top > bottom || bottom > kRows) {
    illegal(step::setTextViewport);
  }
  screen.text.viewTop = top;
  screen.text.viewBottom = bottom;
  screen.text.cursorRow = top;
  screen.text.cursorColumn = 1;
}

void putText(Screen& screen, std::string_view text) {
  writeCharacters(screen, text, Flow::Viewport);
}

void newLine(Screen& screen) {
  advanceInViewport(screen);
}

void printLine(Screen& screen, std::string_view text) {
  // The room left in the row; a text that does not fit starts on a new row unless the row is
  // still empty.
  const auto room = static_cast<std::size_t>(kPendingWrap - screen.text.cursorColumn);
  if (text.size() > room && screen.text.cursorColumn != 1) {
    advanceInViewport(screen);
  }
  putText(screen, text);
  advanceInViewport(screen);
}

void clearScreen(Screen& screen, ClearMode mode) {
  if (mode == ClearMode::Default) {
    // A viewport set with explicit corners is cleared alone, even one covering the screen.
    mode = screen.canvas.viewportSet ? ClearMode::GraphicsViewport : ClearMode::WholeScreen;
  }
  if (mode == ClearMode::GraphicsViewport) {
    clearGraphicsViewport(screen.canvas);
    ++screen.canvas.raster.version;
  } else {
    clearWholeScreen(screen);
  }
}

void consoleText(Screen& screen, std::string_view text) {
  writeCharacters(screen, text, Flow::Console);
}

void consoleLineEnd(Screen& screen) {
  advanceOnConsole(screen);
}

void drawGlyph(Screen& screen, int row, int column, std::uint8_t code, int colour) {
  if (!validCell(row, column) || !validAttribute(colour)) {
    illegal(step::drawGlyph);
  }
  paintGlyph(screen.canvas.raster, row, column, code, colour);
}

void xorGlyph(Screen& screen, int row, int column, std::uint8_t code, int colour) {
  if (!validCell(row, column) || !validAttribute(colour)) {
    illegal(step::xorGlyph);
  }
  Raster& raster = screen.canvas.raster;
  const Glyph& glyph = kFont[code];
  const auto ink = static_cast<std::uint8_t>(colour);
  for (int line = 0; line < kCellHeight; ++line) {
    std::uint8_t* cell =
        pixelRow(raster, kCellHeight * (row - 1) + line) + kCellWidth * (column - 1);
    for (int bit = 0; bit < kCellWidth; ++bit) {
      if ((glyph[line] & (0x80 >> bit)) != 0) {
        cell[bit] ^= ink;
      }
    }
  }
  ++raster.version;
}

}  // namespace pizora
