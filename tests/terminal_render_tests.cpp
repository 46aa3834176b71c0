// The terminal's cell renderer on its own: text cells as their UTF-8 characters in the palette's
// colours, drawings as Braille patterns, the 256-colour fallback, and frame updates that write
// only what changed.
#include "platforms/terminal/terminal_render.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "screen/font.hpp"

namespace pizora {
namespace {

// Checks how a pixel raster becomes terminal output at three levels: one cell read back as a
// character and two colours, one palette entry turned into a terminal colour, and two frames
// compared into an escape string. The tests paint cells of 8 by 16 pixels straight into a raster,
// take a frame before and after, and compare the update byte for byte. A frame is a snapshot, so
// the earlier one has to be taken before the drawing it is compared with. The fixture gives four
// palette entries fixed levels, which lets the expected colours be plain constants.
constexpr std::uint8_t kBlue = 0;  // attribute 0, the background
constexpr std::uint8_t kGrey = 7;
constexpr std::uint8_t kTeal = 3;
constexpr std::uint8_t kYellow = 14;

class TerminalRender : public ::testing::Test {
 protected:
  // Levels run from 0 to 63 and are scaled to 8 bits, so grey's 42 becomes 42 * 255 / 63 = 170, or
  // 0xAA.
  void SetUp() override {
    raster().palette[kBlue] = {0, 0, 40};
    raster().palette[kGrey] = {42, 42, 42};
    raster().palette[kTeal] = {0, 50, 40};
    raster().palette[kYellow] = {50, 50, 0};
  }

  Raster& raster() { return *raster_; }

  // Rows and columns count from 1, x and y from 0 inside the cell. Pixel (0, 0) of cell (2, 3) is
  // px 16, py 16, which is index 16 * 640 + 16 = 10256.
  void setPixel(int row, int column, int x, int y, std::uint8_t attribute) {
    const int px = 8 * (column - 1) + x;
    const int py = 16 * (row - 1) + y;
    raster().pixels[static_cast<std::size_t>(py * Raster::width + px)] = attribute;
    // Writing to the pixel array does not touch the version, so the helper counts the change
    // itself.
    ++raster().version;
  }

  void fillCell(int row, int column, std::uint8_t attribute) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        setPixel(row, column, x, y, attribute);
      }
    }
  }

  // The glyph of `code` in `attribute`; with `reversed` its unset pixels in `attribute` instead.
  void drawGlyph(int row, int column, std::uint8_t code, std::uint8_t attribute,
                 bool reversed = false) {
    const Glyph& glyph = kFont[code];
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The top bit of a glyph byte is its leftmost pixel.
        const bool set = (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
        // The inequality acts as an exclusive or: it picks the set pixels normally and the unset
        // ones when reversed. The rest get 0, so nothing drawn earlier survives in the cell.
        setPixel(row, column, x, y, set != reversed ? attribute : 0);
      }
    }
  }

  // Tests count on a new raster holding attribute 0 everywhere; the blank cell test reads a cell
  // it never painted.
  std::unique_ptr<Raster> raster_ = std::make_unique<Raster>();
};

// 8-bit channels of the palette levels: 40 -> 162, 42 -> 170, 50 -> 202.
constexpr std::uint32_t kBlueRgb = 0x0000A2;
constexpr std::uint32_t kGreyRgb = 0xAAAAAA;

TEST_F(TerminalRender, TextCellIsItsCharacterInItsAttributesColourOnAttributeZero) {
  const TerminalFrame before = terminalFrame(raster(), ColourDepth::TrueColour);
  drawGlyph(2, 3, 'A', kGrey);
  const TerminalCell cell = terminalCell(raster(), 2, 3, ColourDepth::TrueColour);
  EXPECT_EQ(cell.character, U'A');
  EXPECT_EQ(cell.foreground, kGreyRgb);
  EXPECT_EQ(cell.background, kBlueRgb);
  // One move to row 2, column 3, then a single sequence carrying both colours, then the character.
  EXPECT_EQ(frameUpdate(before, terminalFrame(raster(), ColourDepth::TrueColour)),
            "\x1b[2;3H\x1b[38;2;170;170;170;48;2;0;0;162mA");
}

TEST_F(TerminalRender, CodePage437CharactersAreWrittenInUtf8) {
  const TerminalFrame before = terminalFrame(raster(), ColourDepth::TrueColour);
  drawGlyph(1, 1, 176, kGrey);  // light shade of the frame
  drawGlyph(1, 2, 230, kGrey);  // micro sign
  drawGlyph(1, 3, 234, kGrey);  // omega, the ohm of the results
  const std::string update = frameUpdate(before, terminalFrame(raster(), ColourDepth::TrueColour));
  // The three cells are adjacent, so they share one move and one colour sequence. Their characters
  // take three, two and two bytes; the last is the Greek capital omega U+03A9, not the separate
  // ohm sign.
  EXPECT_EQ(update, "\x1b[1;1H\x1b[38;2;170;170;170;48;2;0;0;162m\xe2\x96\x91\xc2\xb5\xce\xa9");
}

TEST_F(TerminalRender, BlankCellIsASpaceOnAttributeZero) {
  const TerminalCell cell = terminalCell(raster(), 30, 80, ColourDepth::TrueColour);
  // A blank has no visible foreground, so it reports the background colour in both fields.
  EXPECT_EQ(cell, (TerminalCell{U' ', kBlueRgb, kBlueRgb}));
}

TEST_F(TerminalRender, DrawingIsABrailleCellWithADotPerSetBlockInItsCommonestColour) {
  // Dots 1 (top left block), 5 (block column 1, row 1) and 8 (bottom right block).
  setPixel(5, 10, 0, 0, kTeal);
  // Falls in the same 4 by 4 block as the pixel before it, so it adds no dot but does count
  // towards teal, which wins three to one.
  setPixel(5, 10, 1, 1, kTeal);
  setPixel(5, 10, 5, 6, kYellow);
  setPixel(5, 10, 7, 15, kTeal);
  const TerminalCell cell = terminalCell(raster(), 5, 10, ColourDepth::TrueColour);
  EXPECT_EQ(cell.character, char32_t{0x2800 + 0x01 + 0x10 + 0x80});
  EXPECT_EQ(cell.foreground, 0x00CAA2u);  // teal 0, 50, 40
  EXPECT_EQ(cell.background, kBlueRgb);
}

TEST(TerminalBraille, DotsFollowTheFourByFourBlocks) {
  struct Case {
    int x;
    int y;
    char32_t dot;
  };
  // The dot numbering of Braille: 1 2 3 7 down the left column, 4 5 6 8 down the right.
  const Case cases[] = {{0, 0, 0x01}, {3, 4, 0x02}, {0, 8, 0x04},  {3, 15, 0x40},
                        {4, 0, 0x08}, {7, 7, 0x10}, {4, 11, 0x20}, {6, 12, 0x80}};
  for (const Case& c : cases) {
    // A new raster for each case keeps the dots of earlier cases out of the pattern.
    const auto drawing = std::make_unique<Raster>();
    // One pixel in cell (2, 2).
    drawing->pixels[static_cast<std::size_t>((16 + c.y) * Raster::width + 8 + c.x)] = kTeal;
    EXPECT_EQ(terminalCell(*drawing, 2, 2, ColourDepth::TrueColour).character, 0x2800 + c.dot)
        << "pixel " << c.x << "," << c.y;
  }
}

TEST_F(TerminalRender, FullDrawingIsTheFullBraillePatternInTheMajorityColour) {
  fillCell(4, 4, kYellow);
  // Eight teal pixels leave 120 yellow ones, so yellow is the majority. The second colour also
  // keeps the cell from being read as the full block character, which a fill in one colour gives.
  for (int x = 0; x < 8; ++x) {
    setPixel(4, 4, x, 0, kTeal);
  }
  const TerminalCell cell = terminalCell(raster(), 4, 4, ColourDepth::TrueColour);
  EXPECT_EQ(cell.character, char32_t{0x28FF});
  EXPECT_EQ(cell.foreground, 0xCACA00u);
}

// The attribute lies around the digit instead of in it. The cell must still be recognised as '9',
// with attribute 0 as its foreground and yellow behind it.
TEST_F(TerminalRender, ReversedGlyphOfTheCursorMarkIsTheCharacterInReverseColours) {
  drawGlyph(11, 12, '9', kYellow, /*reversed=*/true);
  const TerminalCell cell = terminalCell(raster(), 11, 12, ColourDepth::TrueColour);
  EXPECT_EQ(cell.character, U'9');
  EXPECT_EQ(cell.foreground, kBlueRgb);
  EXPECT_EQ(cell.background, 0xCACA00u);
}

// A completely filled cell matches both the full block and a reversed space; the block must win.
TEST_F(TerminalRender, FullBlockOnABlankCellIsTheBlockCharacter) {
  fillCell(11, 12, kYellow);
  EXPECT_EQ(terminalCell(raster(), 11, 12, ColourDepth::TrueColour).character, U'\u2588');
}

TEST(TerminalColour, TwoHundredFiftySixColoursTakeTheNearestCubeOrGreyEntry) {
  struct Case {
    PaletteEntry entry;
    std::uint32_t index;
  };
  // Cube entries are 16 + 36r + 6g + b with steps 0, 95, 135, 175, 215 and 255. {0, 0, 40} scales
  // to blue 162, nearest to 175, step 3, hence 19. {42, 42, 42} scales to 170, closer to the grey
  // 168 at 248 than to the cube's 175.
  const Case cases[] = {
      {{0, 0, 0}, 16},     {{63, 63, 63}, 231}, {{63, 0, 0}, 196},
      {{0, 0, 40}, 19},    {{50, 50, 0}, 184},  {{0, 50, 40}, 43},
      {{32, 32, 32}, 244}, {{42, 42, 42}, 248}, {{2, 2, 2}, 232},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalColour(c.entry, ColourDepth::Colours256), c.index)
        << int{c.entry.red} << "," << int{c.entry.green} << "," << int{c.entry.blue};
  }
  EXPECT_EQ(terminalColour({0, 50, 40}, ColourDepth::TrueColour), 0x00CAA2u);
}

TEST(TerminalColour, TrueColourOnlyWhereColortermAnnouncesIt) {
  EXPECT_EQ(colourDepthFor("truecolor"), ColourDepth::TrueColour);
  EXPECT_EQ(colourDepthFor("24bit"), ColourDepth::TrueColour);
  // A null pointer is what getenv returns for an unset variable; it selects the fallback, as an
  // unknown word does.
  EXPECT_EQ(colourDepthFor(nullptr), ColourDepth::Colours256);
  EXPECT_EQ(colourDepthFor(""), ColourDepth::Colours256);
  EXPECT_EQ(colourDepthFor("yes"), ColourDepth::Colours256);
}

TEST_F(TerminalRender, TwoHundredFiftySixColourCellsUseTheIndexForms) {
  const TerminalFrame before = terminalFrame(raster(), ColourDepth::Colours256);
  drawGlyph(17, 9, '8', kGrey);
  EXPECT_EQ(frameUpdate(before, terminalFrame(raster(), ColourDepth::Colours256)),
            "\x1b[17;9H\x1b[38;5;248;48;5;19m8");
}

TEST_F(TerminalRender, UnchangedFrameWritesNothing) {
  drawGlyph(3, 3, 'Q', kGrey);
  fillCell(12, 25, kTeal);
  const TerminalFrame frame = terminalFrame(raster(), ColourDepth::TrueColour);
  EXPECT_EQ(frameUpdate(frame, frame), "");
}

TEST_F(TerminalRender, OneChangedCellWritesOnlyThatCell) {
  drawGlyph(15, 33, 'Q', kGrey);
  const TerminalFrame before = terminalFrame(raster(), ColourDepth::TrueColour);
  drawGlyph(15, 40, '4', kGrey);
  EXPECT_EQ(frameUpdate(before, terminalFrame(raster(), ColourDepth::TrueColour)),
            "\x1b[15;40H\x1b[38;2;170;170;170;48;2;0;0;162m4");
}

TEST_F(TerminalRender, ChangedNeighboursShareOneMoveAndOneColour) {
  const TerminalFrame before = terminalFrame(raster(), ColourDepth::TrueColour);
  drawGlyph(6, 79, 'k', kGrey);
  drawGlyph(6, 80, 'H', kGrey);
  drawGlyph(7, 1, 'z', kYellow);
  // Column 80 is followed by an explicit move, since the terminal does not wrap by itself. The 'z'
  // changes only the foreground, so the background is not sent again.
  EXPECT_EQ(frameUpdate(before, terminalFrame(raster(), ColourDepth::TrueColour)),
            "\x1b[6;79H\x1b[38;2;170;170;170;48;2;0;0;162mkH"
            "\x1b[7;1H\x1b[38;2;202;202;0mz");
}

TEST_F(TerminalRender, ErasedCellIsWrittenAsABlankInTheBackground) {
  drawGlyph(8, 20, 'x', kGrey);
  const TerminalFrame before = terminalFrame(raster(), ColourDepth::TrueColour);
  fillCell(8, 20, 0);
  // No foreground is sent, because a space does not show one.
  EXPECT_EQ(frameUpdate(before, terminalFrame(raster(), ColourDepth::TrueColour)),
            "\x1b[8;20H\x1b[48;2;0;0;162m ");
}

TEST_F(TerminalRender, PaletteChangeRewritesTheCellsWhoseColoursChanged) {
  drawGlyph(15, 33, 'Q', kGrey);
  // This is '!' in yellow, a cell the grey change must leave out of the update.
  drawGlyph(15, 34, ' ' + 1, kYellow);
  const TerminalFrame before = terminalFrame(raster(), ColourDepth::TrueColour);

  raster().palette[kGrey] = {63, 63, 63};
  ++raster().version;
  EXPECT_EQ(frameUpdate(before, terminalFrame(raster(), ColourDepth::TrueColour)),
            "\x1b[15;33H\x1b[38;2;255;255;255;48;2;0;0;162mQ");

  // The background colour is in every cell.
  raster().palette[kBlue] = {0, 0, 0};
  ++raster().version;
  const TerminalFrame after = terminalFrame(raster(), ColourDepth::TrueColour);
  // Every cell is compared, and the assertion stops at the first equal pair instead of reporting
  // up to 2400 of them.
  for (std::size_t i = 0; i < after.cells.size(); ++i) {
    ASSERT_NE(after.cells[i], before.cells[i]) << "cell " << i;
  }
}

TEST_F(TerminalRender, EmptyOrOtherDepthFrameRedrawsEverythingOnACleanScreen) {
  drawGlyph(30, 80, 'E', kGrey);
  const TerminalFrame frame = terminalFrame(raster(), ColourDepth::TrueColour);
  // Neither an empty frame nor one whose colours are palette indexes can be compared cell by cell
  // with a true colour frame.
  for (const TerminalFrame& shown :
       {TerminalFrame{}, terminalFrame(raster(), ColourDepth::Colours256)}) {
    const std::string update = frameUpdate(shown, frame);
    ASSERT_TRUE(update.starts_with("\x1b[0m\x1b[2J\x1b[1;1H")) << update.substr(0, 20);
    // One move per row (auto-wrap is off, so each row starts afresh) and every cell's character.
    std::size_t moves = 0;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < update.size(); ++i) {
      if (update[i] == '\x1b') {
        // Jumps to the byte that ends the escape sequence, so its digits are not counted as
        // characters. Counting bytes is enough here, as the frame holds only spaces and one 'E'.
        const std::size_t end = update.find_first_of("HJm", i);
        moves += update[end] == 'H' ? 1 : 0;
        i = end;
      } else {
        ++characters;
      }
    }
    EXPECT_EQ(moves, 30u);
    EXPECT_EQ(characters, 80u * 30u);
    EXPECT_TRUE(update.ends_with("mE"));
  }
}

TEST(TerminalSize, SmallTerminalShowsTheSizeItNeeds) {
  EXPECT_EQ(tooSmallScreen(60, 20),
            "\x1b[0m\x1b[2J\x1b[1;1HPizora needs a terminal of 80 x 30; this one is 60 x 20");
}

}  // namespace
}  // namespace pizora
