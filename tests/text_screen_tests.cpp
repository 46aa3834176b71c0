// The text screen: cursor validation, the pending wrap, line ends and scrolling of pixels, the
// clears, console text, glyph drawing, printPicture's wrapping and the main screen's frame.
#include "screen/text_screen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_screen.hpp"
#include "core/fault.hpp"
#include "screen/canvas.hpp"
#include "screen/font.hpp"
#include "screen/picture.hpp"
#include "screen/readback.hpp"
#include "tests/support/fault_assertions.hpp"

namespace pizora {
namespace {

using Cursor = std::pair<int, int>;

constexpr std::string_view kKeyBar =
    "    < F1 > info                                        < F7 > exit";
// Exactly 40 characters with its outer blanks. Printed from column 20 it covers columns 20 to 59
// and leaves 19 shaded cells before it and 21 after.
constexpr std::string_view kTitle = " Crystal Equivalent Circuit Calculator  ";

// The resize would also cut a longer text, so callers pass at most 80 single-byte characters.
std::string padded(std::string_view text) {
  std::string line(text);
  line.resize(80, ' ');
  return line;
}

// Every fault of the text screen is an illegal function call raised by one of its own steps.
#define EXPECT_ILLEGAL_FUNCTION_CALL(statement) \
  EXPECT_FAULT_AT(statement, FaultCode::IllegalFunctionCall, support::anySiteOf(site::textScreen))

// A screen as the application has it: mode set, a whole-screen graphics viewport, the world
// window, then cleared.
class TextScreenTest : public ::testing::Test {
 protected:
  // The mode comes first because it puts the cursor at (1, 1). With a graphics viewport set, the
  // default clear leaves the cursor where it is.
  void SetUp() override {
    setApplicationMode(screen);
    clearScreen(screen, ClearMode::Default);
  }

  Cursor cursor() const { return {screen.text.cursorRow, screen.text.cursorColumn}; }
  // Reads the row back from the pixels on each call, so a test sees what is really drawn and not a
  // stored copy of the text. Rows count from 1, the vector from 0.
  std::string textRow(int row) const {
    return screenText(screen.canvas.raster)[static_cast<std::size_t>(row - 1)];
  }
  // One character per cell: the attribute as a hexadecimal digit, 'e' for 14, or a dot for a blank
  // cell.
  std::string attributeRow(int row) const {
    return screenAttributes(screen.canvas.raster)[static_cast<std::size_t>(row - 1)];
  }
  // Gives write access to the raster without raising its version.
  std::uint8_t& pixel(int x, int y) {
    return screen.canvas.raster.pixels[static_cast<std::size_t>(y * Raster::width + x)];
  }
  // A drawing: a horizontal run of pixels straight into the raster.
  void drawRun(int x1, int x2, int y, std::uint8_t attribute) {
    for (int x = x1; x <= x2; ++x) {
      pixel(x, y) = attribute;
    }
  }
  // Both ends are included: rows 144 to 159 give 16 * 640 = 10240 bytes, the whole of text row 10.
  std::vector<std::uint8_t> pixelRows(int firstY, int lastY) const {
    const auto begin = screen.canvas.raster.pixels.begin() + firstY * Raster::width;
    return {begin, begin + (lastY - firstY + 1) * Raster::width};
  }
  // Does not end the line, so a text that fits its row never scrolls. The cursor must be
  // acceptable to the current viewport, which is why some tests print before they narrow it.
  void printAt(int row, int column, std::string_view text) {
    setCursor(screen, row, column);
    putText(screen, text);
  }

  Screen screen;
};

TEST_F(TextScreenTest, StartsWithTheModesInitialValues) {
  EXPECT_EQ(cursor(), Cursor(1, 1));
  EXPECT_EQ(screen.text.textColour, 15);
  EXPECT_EQ(screen.text.viewTop, 1);
  // The initial viewport leaves out row 30, so a line end on row 29 scrolls until a test widens
  // it.
  EXPECT_EQ(screen.text.viewBottom, 29);
}

TEST(TextScreenMode, SwitchingResetsTheTextScreenAndSettingAgainKeepsIt) {
  Screen screen;
  // None of these values is 1, 15 or 29, so each field visibly differs from what the mode switch
  // must restore.
  screen.text = TextScreen{7, 12, 3, 4, 9};
  setGraphicsMode(screen);
  EXPECT_EQ(screen.text.cursorRow, 1);
  EXPECT_EQ(screen.text.cursorColumn, 1);
  EXPECT_EQ(screen.text.textColour, 15);
  EXPECT_EQ(screen.text.viewTop, 1);
  EXPECT_EQ(screen.text.viewBottom, 29);

  setTextViewport(screen, 1, 28);
  setTextColour(screen, 3);
  setCursor(screen, 12, 7);
  putText(screen, "kept");
  // The mode is already active, so this call must leave the cursor, colour, viewport and pixels as
  // they are.
  setGraphicsMode(screen);  // a fault restart sets the mode again
  EXPECT_EQ(screen.text.cursorRow, 12);
  // Column 7 plus the four characters of "kept".
  EXPECT_EQ(screen.text.cursorColumn, 11);
  EXPECT_EQ(screen.text.textColour, 3);
  EXPECT_EQ(screen.text.viewBottom, 28);
  EXPECT_EQ(screenText(screen.canvas.raster)[11].substr(6, 4), "kept");
}

struct CursorCase {
  int top;
  int bottom;
  int row;
  int column;
  bool accepted;
};

// Row 30 is accepted whatever the viewport is, while row 29 is refused as soon as the viewport
// ends above it. Column 81 is refused as an argument, although the cursor itself can stand there
// after a character in column 80.
TEST_F(TextScreenTest, SetCursorAcceptsTheViewportAndRow30Only) {
  const CursorCase cases[] = {
      {1, 28, 30, 1, true},  {1, 28, 29, 1, false}, {1, 28, 28, 80, true}, {1, 28, 1, 81, false},
      {1, 28, 1, 0, false},  {1, 28, 0, 1, false},  {1, 30, 29, 1, true},  {1, 30, 30, 1, true},
      {1, 30, 31, 1, false}, {5, 10, 4, 1, false},  {5, 10, 5, 1, true},   {5, 10, 10, 80, true},
      {5, 10, 11, 1, false}, {5, 10, 30, 40, true},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "viewport " << c.top << "-" << c.bottom << ", cursor ("
                                      << c.row << ", " << c.column << ")");
    setTextViewport(screen, c.top, c.bottom);
    // Parks the cursor at a known place inside the viewport, away from column 1 where
    // setTextViewport leaves it, so a refused call can be seen not to have moved it.
    setCursor(screen, c.top, 3);
    if (c.accepted) {
      setCursor(screen, c.row, c.column);
      EXPECT_EQ(cursor(), Cursor(c.row, c.column));
    } else {
      EXPECT_ILLEGAL_FUNCTION_CALL(setCursor(screen, c.row, c.column));
      EXPECT_EQ(cursor(), Cursor(c.top, 3));
    }
  }
}

TEST_F(TextScreenTest, SetTextColourSetsTheCanvasForegroundAndRejectsOtherValues) {
  printAt(2, 1, "grey");
  const auto before = screen.canvas.raster.pixels;
  setTextColour(screen, 14);
  EXPECT_EQ(screen.text.textColour, 14);
  EXPECT_EQ(screen.canvas.foreground, 14);
  EXPECT_EQ(screen.canvas.raster.pixels, before);  // nothing on the screen changes
  // The values just outside the accepted range of 0 to 15. A refused colour must change neither
  // the text colour nor the canvas foreground.
  for (const int colour : {-1, 16}) {
    EXPECT_ILLEGAL_FUNCTION_CALL(setTextColour(screen, colour));
    EXPECT_EQ(screen.text.textColour, 14);
    EXPECT_EQ(screen.canvas.foreground, 14);
  }
  setTextColour(screen, 0);
  EXPECT_EQ(screen.canvas.foreground, 0);
}

TEST_F(TextScreenTest, SetTextViewportMovesTheCursorAndKeepsWhatRowsShow) {
  printAt(2, 10, "above");
  printAt(25, 10, "below");
  setCursor(screen, 15, 40);
  setTextViewport(screen, 5, 20);
  EXPECT_EQ(cursor(), Cursor(5, 1));
  EXPECT_EQ(textRow(2).substr(9, 5), "above");
  EXPECT_EQ(textRow(25).substr(9, 5), "below");

  // In turn: a top above row 1, a top below the bottom, a bottom past row 30, and both past it.
  const std::pair<int, int> invalid[] = {{0, 5}, {6, 5}, {1, 31}, {31, 31}};
  for (const auto& [top, bottom] : invalid) {
    // An accepted viewport would send the cursor to its top row, column 1. Starting from (12, 4)
    // shows that a refused one changes nothing.
    setCursor(screen, 12, 4);
    EXPECT_ILLEGAL_FUNCTION_CALL(setTextViewport(screen, top, bottom));
    EXPECT_EQ(screen.text.viewTop, 5);
    EXPECT_EQ(screen.text.viewBottom, 20);
    EXPECT_EQ(cursor(), Cursor(12, 4));
  }
  // A viewport of one row is valid, even on row 30.
  setTextViewport(screen, 30, 30);
  EXPECT_EQ(cursor(), Cursor(30, 1));
}

TEST_F(TextScreenTest, AGlyphFillsItsWholeCellInTheTextColourOnAttributeZero) {
  // This is y = 35, inside the cell printed next. Where the glyph has no pixel the line must turn
  // to 0, because text overwrites its cell and does not mix with what is there.
  drawRun(0, 639, 16 * 2 + 3, 9);  // a drawing through row 3
  setTextColour(screen, 14);
  printAt(3, 5, "A");
  const Glyph& glyph = kFont['A'];
  for (int line = 0; line < 16; ++line) {
    for (int bit = 0; bit < 8; ++bit) {
      // Cell (3, 5) starts at x = 8 * 4 = 32 and y = 16 * 2 = 32; the top bit of each glyph byte
      // is the leftmost pixel.
      const int expected = (glyph[line] & (0x80 >> bit)) != 0 ? 14 : 0;
      EXPECT_EQ(pixel(32 + bit, 32 + line), expected) << "line " << line << " bit " << bit;
    }
  }
  EXPECT_EQ(cursor(), Cursor(3, 6));
}

TEST_F(TextScreenTest, BlanksEraseADrawingInsideTheirCellsOnly) {
  // A wire across row 10 and one down column 20.
  drawRun(0, 639, 16 * 9 + 7, 3);
  for (int y = 100; y <= 300; ++y) {
    pixel(156, y) = 3;
  }
  printAt(10, 18, "     ");  // columns 18 to 22: x 136 to 175
  for (int x = 0; x < 640; ++x) {
    EXPECT_EQ(pixel(x, 16 * 9 + 7), (x >= 136 && x <= 175) ? 0 : 3) << "x " << x;
  }
  // Column 20 covers x 152 to 159, so this wire runs through the third blank and loses only the 16
  // pixels of row 10, y 144 to 159.
  for (int y = 100; y <= 300; ++y) {
    EXPECT_EQ(pixel(156, y), (y >= 144 && y <= 159) ? 0 : 3) << "y " << y;
  }
}

TEST_F(TextScreenTest, ACharacterInColumn80LeavesAPendingWrap) {
  setCursor(screen, 5, 80);
  putText(screen, "X");
  // Column 81 stands for a wrap that is still due. Nothing has moved or scrolled yet, so a text
  // may fill the last column without costing a row.
  EXPECT_EQ(cursor(), Cursor(5, 81));
  EXPECT_EQ(textRow(5)[79], 'X');
  EXPECT_EQ(textRow(6), padded(""));
  putText(screen, "Y");  // the next character first moves to a new row
  EXPECT_EQ(cursor(), Cursor(6, 2));
  EXPECT_EQ(textRow(6)[0], 'Y');
}

TEST_F(TextScreenTest, LineEndAfterColumn80AdvancesOneRow) {
  setCursor(screen, 5, 80);
  printLine(screen, "X");
  EXPECT_EQ(textRow(5)[79], 'X');
  // The line end uses up the pending wrap: the cursor goes from (5, 81) to (6, 1) and not on to
  // row 7.
  EXPECT_EQ(cursor(), Cursor(6, 1));
  printLine(screen, "next");
  EXPECT_EQ(textRow(6), padded("next"));
}

TEST_F(TextScreenTest, PendingWrapOnTheViewportBottomScrolls) {
  setTextViewport(screen, 1, 28);
  setCursor(screen, 28, 79);
  // A and B fill columns 79 and 80. The wrap due before C finds the cursor on the viewport's last
  // row, so row 28 moves up to 27 and C starts the emptied row.
  putText(screen, "ABC");
  EXPECT_EQ(textRow(27).substr(78), "AB");
  EXPECT_EQ(textRow(28), padded("C"));
  EXPECT_EQ(cursor(), Cursor(28, 2));
}

struct PrintLineCase {
  int column;
  std::string text;
  std::vector<std::string> rows;  // rows 8 and 9 afterwards
  Cursor after;
};

// The text moves to a new row first when it starts right of column 1 and would pass column 80. Ten
// characters from column 75 would end in column 84, so they move; from column 71 they end exactly
// in column 80 and stay. The line end then adds one row.
TEST_F(TextScreenTest, PrintLineMovesToANewRowOnlyWhenTheTextDoesNotFit) {
  const std::string ten = "0123456789";
  const std::string eighty(80, 'w');
  const std::string eightyFive = std::string(80, 'a') + "bcdef";
  const PrintLineCase cases[] = {
      {75, ten, {padded(""), padded(ten)}, {10, 1}},
      {71, ten, {padded(std::string(70, ' ') + ten), padded("")}, {9, 1}},
      {1, eighty, {eighty, padded("")}, {9, 1}},
      // From column 1 nothing moves first; a longer text simply wraps.
      {1, eightyFive, {std::string(80, 'a'), padded("bcdef")}, {10, 1}},
      {40, "", {padded(""), padded("")}, {9, 1}},
  };
  for (const PrintLineCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "column " << c.column << ", " << c.text.size() << " characters");
    // Removes the previous case's text, since both rows are compared over their full width.
    clearScreen(screen, ClearMode::WholeScreen);
    setCursor(screen, 8, c.column);
    printLine(screen, c.text);
    EXPECT_EQ(textRow(8), c.rows[0]);
    EXPECT_EQ(textRow(9), c.rows[1]);
    EXPECT_EQ(cursor(), c.after);
  }
}

TEST_F(TextScreenTest, PrintLineAfterAPendingWrapStartsOnTheNextRow) {
  setCursor(screen, 8, 80);
  putText(screen, "Z");
  // The due wrap and the rule about texts that do not fit must not both cost a row: "q" lands on
  // row 9, not on row 10.
  printLine(screen, "q");
  EXPECT_EQ(textRow(9), padded("q"));
  EXPECT_EQ(cursor(), Cursor(10, 1));
}

TEST_F(TextScreenTest, EmptyPrintLineOnlyEndsTheLine) {
  printAt(8, 1, "stays");
  setCursor(screen, 8, 30);
  const auto before = screen.canvas.raster.pixels;
  // An empty text moves the cursor but writes no pixel; in particular it does not blank the rest
  // of the row.
  printLine(screen, "");
  EXPECT_EQ(cursor(), Cursor(9, 1));
  EXPECT_EQ(screen.canvas.raster.pixels, before);
}

TEST_F(TextScreenTest, LineEndOnRow30WithTheViewportAboveScrollsTheViewport) {
  // Printed while the viewport still reaches row 29; after it is narrowed to row 28, setCursor
  // refuses that row.
  printAt(29, 1, "rule");
  printAt(30, 1, "bar");
  setTextViewport(screen, 1, 28);
  printAt(5, 1, "marker");
  const auto rows29And30 = pixelRows(16 * 28, 479);
  setCursor(screen, 30, 4);
  // Row 30 lies outside the viewport, so there is no row to go down to. The viewport scrolls up by
  // one instead and the cursor lands on its last row, 28, while rows 29 and 30 keep their pixels.
  newLine(screen);
  EXPECT_EQ(cursor(), Cursor(28, 1));
  EXPECT_EQ(textRow(4), padded("marker"));
  EXPECT_EQ(textRow(5), padded(""));
  EXPECT_EQ(pixelRows(16 * 28, 479), rows29And30);
}

// With row 30 inside the viewport, row 29 is an ordinary row and its line end only steps down. The
// scroll comes one row later and then carries all 30 rows.
TEST_F(TextScreenTest, OnAFullScreenViewportRow29EndsToRow30AndRow30Scrolls) {
  setTextViewport(screen, 1, 30);
  printAt(1, 1, "first");
  printAt(2, 1, "second");
  setCursor(screen, 29, 1);
  printLine(screen, "row 29");
  EXPECT_EQ(cursor(), Cursor(30, 1));
  EXPECT_EQ(textRow(1), padded("first"));
  printLine(screen, "row 30");
  EXPECT_EQ(cursor(), Cursor(30, 1));
  EXPECT_EQ(textRow(1), padded("second"));
  EXPECT_EQ(textRow(28), padded("row 29"));
  EXPECT_EQ(textRow(29), padded("row 30"));
  EXPECT_EQ(textRow(30), padded(""));
}

TEST_F(TextScreenTest, AOneRowViewportIsBlankedByALineEnd) {
  printAt(9, 1, "outside");
  setTextViewport(screen, 10, 10);
  // There is no second row to copy from, so the scroll only blanks the row, and the text
  // disappears as soon as it has been printed.
  printLine(screen, "gone");
  EXPECT_EQ(cursor(), Cursor(10, 1));
  EXPECT_EQ(textRow(10), padded(""));
  EXPECT_EQ(textRow(9), padded("outside"));
}

TEST_F(TextScreenTest, ScrollingMovesDrawingsWithTheTextAndLeavesOtherRowsAlone) {
  setTextViewport(screen, 3, 20);
  printAt(3, 1, "lost");
  printAt(10, 5, "moves");
  // Starts at x 100, clear of "moves" in columns 5 to 9 (x 32 to 71), so the word can still be
  // read back as text after the scroll.
  drawRun(100, 639, 16 * 9 + 12, 5);  // a line through row 10, right of the text
  drawRun(600, 639, 16 * 3 + 1, 6);   // and one through row 4
  drawRun(0, 639, 16 * 1 + 4, 2);     // row 2 lies above the viewport
  drawRun(0, 639, 16 * 24 + 4, 2);    // row 25 below it
  const auto above = pixelRows(0, 16 * 2 - 1);
  const auto below = pixelRows(16 * 20, 479);
  const auto band = pixelRows(16 * 3, 16 * 20 - 1);  // rows 4 to 20
  setCursor(screen, 20, 1);
  newLine(screen);
  EXPECT_EQ(cursor(), Cursor(20, 1));
  EXPECT_EQ(pixelRows(0, 16 * 2 - 1), above);
  EXPECT_EQ(pixelRows(16 * 20, 479), below);
  // The 17 rows that were at y 48 to 319 must now stand 16 lines higher, at y 32 to 303, pixel for
  // pixel. Only row 3 is lost.
  EXPECT_EQ(pixelRows(16 * 2, 16 * 19 - 1), band);  // now rows 3 to 19
  // The row freed at the bottom is filled with attribute 0.
  EXPECT_EQ(pixelRows(16 * 19, 16 * 20 - 1), std::vector<std::uint8_t>(16 * 640, 0));
  EXPECT_EQ(textRow(9).substr(4, 5), "moves");
  // The line through row 10 was at y 156 and is now at 156 - 16 = 140.
  EXPECT_EQ(pixel(639, 16 * 8 + 12), 5);
  EXPECT_EQ(pixel(600, 16 * 2 + 1), 6);
}

struct ClearCase {
  const char* name;
  bool smallViewport;  // graphics viewport (100, 100)-(299, 199) instead of the whole screen
  bool viewportSet;    // false: straight after the mode was set
  ClearMode mode;
  bool wholeScreenCleared;
  Cursor after;
};

// Clearing the graphics viewport keeps the text cursor; clearing the whole screen sends it to the
// first row of the text viewport, here (4, 1). The default mode acts as the first when a graphics
// viewport has been set and as the second when none has, which the cursor shows even where both
// clear every pixel.
TEST(TextScreenClear, EachModeClearsItsAreaAndPlacesTheCursor) {
  const ClearCase cases[] = {
      {"graphics viewport, whole screen", false, true, ClearMode::GraphicsViewport, true, {12, 30}},
      {"whole screen", false, true, ClearMode::WholeScreen, true, {4, 1}},
      {"default with a viewport", false, true, ClearMode::Default, true, {12, 30}},
      {"default before any viewport", false, false, ClearMode::Default, true, {4, 1}},
      {"graphics viewport, small", true, true, ClearMode::GraphicsViewport, false, {12, 30}},
      {"default, small viewport", true, true, ClearMode::Default, false, {12, 30}},
      {"whole screen, small viewport", true, true, ClearMode::WholeScreen, true, {4, 1}},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new screen, because a graphics viewport left by an earlier one would spoil
    // the case that needs none.
    auto screen = std::make_unique<Screen>();
    setGraphicsMode(*screen);
    if (c.viewportSet) {
      if (c.smallViewport) {
        setGraphicsViewport(screen->canvas, 100, 100, 299, 199, -1, -1);
      } else {
        setGraphicsViewport(screen->canvas, 0, 0, 639, 479, 7, 15);
      }
    }
    // Comes after the viewport call, so every pixel holds 5 when the clear starts and an uncleared
    // one can be told from a cleared one.
    screen->canvas.raster.pixels.fill(5);
    setTextViewport(*screen, 4, 25);
    setTextColour(*screen, 11);
    setCursor(*screen, 12, 30);
    clearScreen(*screen, c.mode);

    const Raster& raster = screen->canvas.raster;
    // Mismatches are counted, so a failure gives one message and not one for each of 307200
    // pixels.
    int wrong = 0;
    for (int y = 0; y < Raster::height; ++y) {
      for (int x = 0; x < Raster::width; ++x) {
        const bool inViewport = x >= 100 && x <= 299 && y >= 100 && y <= 199;
        const int expected = (c.wholeScreenCleared || inViewport) ? 0 : 5;
        wrong += raster.at(x, y) != expected ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Cursor(screen->text.cursorRow, screen->text.cursorColumn), c.after);
    // The pen goes to the graphics viewport's centre; the text settings stay.
    EXPECT_EQ(screen->canvas.lastDx, c.smallViewport ? 200 : 320);
    EXPECT_EQ(screen->canvas.lastDy, c.smallViewport ? 150 : 240);
    EXPECT_EQ(screen->text.viewTop, 4);
    EXPECT_EQ(screen->text.viewBottom, 25);
    EXPECT_EQ(screen->text.textColour, 11);
  }
}

// Console text runs to column 80 and down to row 30 without regard to the text viewport. A to F
// fill columns 75 to 80 of row 28, and G and H go on to row 29, where viewport text would have
// scrolled.
TEST_F(TextScreenTest, ConsoleTextIgnoresTheViewportAndWrapsAfterColumn80) {
  setTextViewport(screen, 1, 28);
  setCursor(screen, 28, 75);
  consoleText(screen, "ABCDEFGH");
  EXPECT_EQ(textRow(28).substr(74), "ABCDEF");
  EXPECT_EQ(textRow(29), padded("GH"));
  EXPECT_EQ(cursor(), Cursor(29, 3));
  consoleLineEnd(screen);
  EXPECT_EQ(cursor(), Cursor(30, 1));
  EXPECT_EQ(textRow(28).substr(74), "ABCDEF");  // nothing scrolled
}

TEST_F(TextScreenTest, ConsoleTextOnRow30ScrollsTheWholeScreen) {
  printAt(1, 1, "top row");
  printAt(2, 1, "second row");
  printAt(29, 1, "rule");
  setTextViewport(screen, 1, 28);
  setCursor(screen, 30, 1);
  consoleText(screen, "report");
  // The scroll happens at this line end, not while "report" is printed. It moves all 30 rows, so
  // the rule on row 29 goes up too although it lies below the viewport.
  consoleLineEnd(screen);
  EXPECT_EQ(cursor(), Cursor(30, 1));
  EXPECT_EQ(textRow(1), padded("second row"));
  EXPECT_EQ(textRow(28), padded("rule"));
  EXPECT_EQ(textRow(29), padded("report"));
  EXPECT_EQ(textRow(30), padded(""));

  // 81 characters: the 81st scrolls once more and lands in column 1.
  consoleText(screen, std::string(80, 'x') + "y");
  EXPECT_EQ(textRow(29), std::string(80, 'x'));
  EXPECT_EQ(textRow(30), padded("y"));
  EXPECT_EQ(textRow(28), padded("report"));
  EXPECT_EQ(cursor(), Cursor(30, 2));
}

TEST_F(TextScreenTest, XorGlyphTwiceRestoresTheCell) {
  drawGlyph(screen, 7, 6, 'k', 7);
  // Together with the 'k' this gives the cell pixels of 0, 3 and 7, so the mark is laid over text,
  // drawing and background at once.
  drawRun(40, 44, 16 * 6 + 9, 3);  // a drawing across part of the cell
  const auto before = pixelRows(16 * 6, 16 * 7 - 1);
  xorGlyph(screen, 7, 6, 220, 7);
  const Glyph& mark = kFont[220];
  for (int line = 0; line < 16; ++line) {
    for (int bit = 0; bit < 8; ++bit) {
      const std::uint8_t old = before[static_cast<std::size_t>(line * 640 + 40 + bit)];
      const bool inMark = (mark[line] & (0x80 >> bit)) != 0;
      // Only the mark's set pixels change, unlike printed text, which fills its cell. Over
      // attribute 3 the result is 3 ^ 7 = 4, and a second pass gives 4 ^ 7 = 3 again, so the mark
      // can be removed without saving what was under it.
      EXPECT_EQ(pixel(40 + bit, 16 * 6 + line), inMark ? (old ^ 7) : old);
    }
  }
  xorGlyph(screen, 7, 6, 220, 7);
  EXPECT_EQ(pixelRows(16 * 6, 16 * 7 - 1), before);
}

TEST_F(TextScreenTest, GlyphDrawingRejectsCellsAndColoursOffTheGrid) {
  const auto before = screen.canvas.raster.pixels;
  // Each entry breaks one limit only: row 1 to 30, column 1 to 80, colour 0 to 15. The unchanged
  // raster at the end shows that the checks come before the first pixel is written.
  const int invalid[][3] = {{0, 1, 7}, {31, 1, 7}, {1, 0, 7}, {1, 81, 7}, {1, 1, 16}, {1, 1, -1}};
  for (const auto& [row, column, colour] : invalid) {
    EXPECT_ILLEGAL_FUNCTION_CALL(drawGlyph(screen, row, column, 'A', colour));
    EXPECT_ILLEGAL_FUNCTION_CALL(xorGlyph(screen, row, column, 219, colour));
  }
  EXPECT_EQ(screen.canvas.raster.pixels, before);
}

TEST_F(TextScreenTest, EveryPixelChangeBumpsTheRasterVersion) {
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"putText", [&] { putText(screen, "a"); }},
      {"scrolling newLine",
       [&] {
         // Row 29 is the bottom of the initial viewport, so the line end has to scroll; on a
         // higher row it would change no pixels and prove nothing.
         setCursor(screen, 29, 1);
         newLine(screen);
       }},
      {"clearScreen", [&] { clearScreen(screen, ClearMode::GraphicsViewport); }},
      {"clearScreen whole", [&] { clearScreen(screen, ClearMode::WholeScreen); }},
      {"drawGlyph", [&] { drawGlyph(screen, 3, 3, 'b', 4); }},
      {"xorGlyph", [&] { xorGlyph(screen, 3, 3, 219, 4); }},
      {"consoleText", [&] { consoleText(screen, "c"); }},
      {"scrolling consoleLineEnd",
       [&] {
         // Console line ends scroll only on row 30, whatever the viewport.
         setCursor(screen, 30, 1);
         consoleLineEnd(screen);
       }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    const std::uint64_t before = screen.canvas.raster.version;
    operation();
    // The version only has to grow. One operation may raise it by more than one.
    EXPECT_GT(screen.canvas.raster.version, before);
  }
}

TEST_F(TextScreenTest, PrintPictureWrapsAtColumn80InsteadOfMovingFirst) {
  setCursor(screen, 8, 75);
  // The formatted text "As =  1.0 dB" has 12 characters. Six fit in columns 75 to 80 and the other
  // six wrap to row 9, splitting it just before the number.
  printPicture(screen, "As =###.# dB", 1.0, NumberKind::Single);
  EXPECT_EQ(textRow(8).substr(74), "As =  ");
  EXPECT_EQ(textRow(9), padded("1.0 dB"));
  EXPECT_EQ(cursor(), Cursor(10, 1));

  // printLine of the same text moves to a new row first.
  setCursor(screen, 12, 75);
  // From column 75 the same 12 characters would end in column 86, so printLine leaves row 12 empty
  // and prints them whole on row 13.
  printLine(screen, formatPicture("As =###.# dB", 1.0, NumberKind::Single));
  EXPECT_EQ(textRow(12), padded(""));
  EXPECT_EQ(textRow(13), padded("As =  1.0 dB"));
}

TEST_F(TextScreenTest, PrintPictureEndingInColumn80AdvancesOneRow) {
  setTextColour(screen, 7);
  // 69 + 12 - 1 = 80, so the last letter fills column 80 and leaves a wrap due, which the line end
  // must use up instead of adding a row of its own.
  setCursor(screen, 8, 69);
  printPicture(screen, "As =###.# dB", 20.0, NumberKind::Single);
  EXPECT_EQ(textRow(8).substr(68), "As = 20.0 dB");
  EXPECT_EQ(attributeRow(8).substr(68), "77.7.7777.77");
  EXPECT_EQ(cursor(), Cursor(9, 1));
}

// A shade cell reads back as three UTF-8 bytes, so std::string's count and character constructor
// cannot build the run.
std::string shadeCells(int count) {
  std::string cells;
  for (int i = 0; i < count; ++i) {
    cells += "\u2591";
  }
  return cells;
}

// The frame: the shaded title bar on row 1, the rule on row 29 and the key bar on row 30.
void expectFrame(const Screen& screen) {
  const std::vector<std::string> text = screenText(screen.canvas.raster);
  const std::vector<std::string> attributes = screenAttributes(screen.canvas.raster);
  EXPECT_EQ(text[0], shadeCells(19) + std::string(kTitle) + shadeCells(21));
  // The dots are the title's own blanks, one before each word and two after the last. They also
  // show that the title replaced the shading in those cells.
  EXPECT_EQ(attributes[0], std::string(19, 'e') + "." + std::string(7, '3') + "." +
                               std::string(10, '3') + "." + std::string(7, '3') + "." +
                               std::string(10, '3') + ".." + std::string(21, 'e'));
  EXPECT_EQ(text[28], std::string(80, '_'));
  EXPECT_EQ(attributes[28], std::string(80, 'e'));
  EXPECT_EQ(text[29], padded(kKeyBar));
  EXPECT_EQ(attributes[29].substr(kKeyBar.size()), std::string(80 - kKeyBar.size(), '.'));
  // The 11 cells of "< F1 > info", which start after four blanks.
  EXPECT_EQ(attributes[29].substr(4, 11), "3.33.3.3333");
}

TEST_F(TextScreenTest, FrameSequenceOfTheFirstScreenCycle) {
  setTextColour(screen, 3);
  setCursor(screen, 30, 1);
  printLine(screen, kKeyBar);
  // The key bar's line end scrolls rows 1 to 29, the viewport straight after the mode was set.
  EXPECT_EQ(cursor(), Cursor(29, 1));
  // Row 30 has to be inside the viewport while the rule is drawn. With the bottom at row 29, the
  // line end after each "_" would scroll the rule away.
  setTextViewport(screen, 1, 30);
  EXPECT_EQ(cursor(), Cursor(1, 1));
  setTextColour(screen, 14);
  for (int column = 1; column <= 80; ++column) {
    setCursor(screen, 29, column);
    printLine(screen, "_");
    ASSERT_EQ(cursor(), Cursor(30, 1)) << "column " << column;
  }
  // From here on rows 29 and 30 lie below the viewport, so later scrolls cannot move the rule or
  // the key bar.
  setTextViewport(screen, 1, 28);
  EXPECT_EQ(cursor(), Cursor(1, 1));
  for (int column = 1; column <= 80; ++column) {
    setCursor(screen, 1, column);
    // Character 176, the light shade. Like the rule, the bar is printed one cell at a time, and
    // the line end from row 1 only steps down to row 2.
    printLine(screen, "\xB0");
    ASSERT_EQ(cursor(), Cursor(2, 1)) << "column " << column;
  }
  setTextColour(screen, 3);
  // Printed after the shading, so that the title replaces columns 20 to 59 of it.
  setCursor(screen, 1, 20);
  printLine(screen, kTitle);
  EXPECT_EQ(cursor(), Cursor(2, 1));
  expectFrame(screen);
  for (int row = 2; row <= 28; ++row) {
    EXPECT_EQ(textRow(row), padded("")) << "row " << row;
  }

  // The main screen draws this very frame, pixel for pixel.
  auto mainScreen = std::make_unique<Screen>();
  setApplicationMode(*mainScreen);
  clearScreen(*mainScreen, ClearMode::Default);
  drawMainScreen(*mainScreen);
  // Pixel rows 0 to 15 are text row 1, and 448 to 479 are rows 29 and 30. The rows between are
  // left out because the main screen also draws its headings and circuit there.
  for (const auto& [first, last] : {std::pair{0, 15}, std::pair{16 * 28, 479}}) {
    const auto begin = mainScreen->canvas.raster.pixels.begin();
    EXPECT_EQ(std::vector<std::uint8_t>(begin + first * Raster::width,
                                        begin + (last + 1) * Raster::width),
              pixelRows(first, last))
        << "pixel rows " << first << " to " << last;
  }
}

// Between its frame rows the main screen shows its two headings and the four labels of the
// drawing, around the drawing's own cells (rows 5 to 28 of columns 14 to 32), where a stretch of
// a wire may happen to look like a glyph.
void expectMainScreenText(const Screen& screen) {
  const std::vector<std::string> text = screenText(screen.canvas.raster);
  EXPECT_EQ(text[1], padded(""));
  EXPECT_EQ(
      text[2],
      padded("       The following values are measured with the crystal connected in series"));
  EXPECT_EQ(text[3], padded("       to a 50 ohm line:"));
  struct Label {
    int row;
    int column;
    std::string_view text;
  };
  const Label labels[] = {{16, 12, "Ls"}, {20, 12, "Cs"}, {20, 33, "Co"}, {24, 12, "Rs"}};
  for (int row = 5; row <= 28; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << column);
      const CellReading cell = readCell(screen.canvas.raster, row, column);
      // The labels stand right beside the skipped columns: those at column 12 cover 12 and 13, and
      // "Co" at column 33 covers 33 and 34.
      if (column >= 14 && column <= 32) {
        continue;  // the drawing, which the canvas tests hold to its pixels
      }
      // Every cell outside the drawing must be blank unless a label covers it, so stray text or a
      // piece of wire fails the test too.
      char expected = ' ';
      for (const Label& label : labels) {
        if (label.row == row && column >= label.column &&
            column < label.column + static_cast<int>(label.text.size())) {
          expected = label.text[static_cast<std::size_t>(column - label.column)];
        }
      }
      if (expected == ' ') {
        EXPECT_EQ(cell.kind, CellKind::Blank);
      } else {
        EXPECT_EQ(cell.kind, CellKind::Glyph);
        EXPECT_EQ(cell.code, expected);
        EXPECT_EQ(cell.attribute, 3);
      }
    }
  }
}

TEST_F(TextScreenTest, FrameSequenceOfALaterScreenCycle) {
  drawMainScreen(screen);
  EXPECT_EQ(cursor(), Cursor(5, 1));  // after the second heading
  // The graphics viewport is set, so this clear erases the pixels but keeps the cursor at (5, 1)
  // and the text viewport at rows 1 to 28.
  clearScreen(screen, ClearMode::Default);
  EXPECT_EQ(cursor(), Cursor(5, 1));
  // The viewport now ends at row 28, so the key bar's line end scrolls no more than that.
  EXPECT_EQ(screen.text.viewBottom, 28);
  // The second pass starts from other state than the first, with the viewport ending at row 28
  // instead of 29, and must still give the same frame.
  drawMainScreen(screen);
  expectFrame(screen);
  expectMainScreenText(screen);
  EXPECT_EQ(cursor(), Cursor(5, 1));
}

TEST_F(TextScreenTest, KeyBarLineEndScrollsOnlyTheTextViewport) {
  drawMainScreen(screen);
  printAt(5, 3, "marker");
  setTextColour(screen, 3);
  setCursor(screen, 30, 1);
  // This line end on row 30 scrolls rows 1 to 28 by one, which takes the marker from row 5 to row
  // 4. Rows 29 and 30 stay, and the key bar is printed over itself.
  printLine(screen, kKeyBar);
  EXPECT_EQ(textRow(4), padded("  marker"));
  EXPECT_EQ(textRow(5), padded(""));
  EXPECT_EQ(textRow(28), padded(""));
  EXPECT_EQ(textRow(29), std::string(80, '_'));
  EXPECT_EQ(textRow(30), padded(kKeyBar));
}

}  // namespace
}  // namespace pizora
