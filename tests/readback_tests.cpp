// Screen readback: characters, attributes and drawing markers read from the pixels, every code
// of the font, the preference among codes that share a glyph, and the code page table.
#include "screen/readback.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "screen/cp437.hpp"
#include "screen/text_screen.hpp"

namespace pizora {
namespace {

class ReadbackTest : public ::testing::Test {
 protected:
  void SetUp() override { setGraphicsMode(screen); }

  void print(int row, int column, int colour, std::string_view text) {
    setTextColour(screen, colour);
    setCursor(screen, row, column);
    putText(screen, text);
  }
  std::uint8_t& pixel(int x, int y) {
    return screen.canvas.raster.pixels[static_cast<std::size_t>(y * Raster::width + x)];
  }

  Screen screen;
};

TEST_F(ReadbackTest, ABlankScreenReadsAs30RowsOf80Blanks) {
  const auto text = screenText(screen.canvas.raster);
  const auto attributes = screenAttributes(screen.canvas.raster);
  ASSERT_EQ(text.size(), 30u);
  ASSERT_EQ(attributes.size(), 30u);
  for (int row = 0; row < 30; ++row) {
    EXPECT_EQ(text[static_cast<std::size_t>(row)], std::string(80, ' '));
    EXPECT_EQ(attributes[static_cast<std::size_t>(row)], std::string(80, '.'));
  }
}

TEST_F(ReadbackTest, TextInSeveralColoursAndADrawingReadBack) {
  print(1, 1, 14, "Hello");
  print(1, 7, 3, "world");
  print(2, 1, 7, "\x01\x7F\xB0\xB1\xB2\xDB\xE1\xE6");
  print(2, 10, 15, "Q =  41380 ");
  drawGlyph(screen, 3, 80, 'z', 10);
  // A slanted line across cells 1 to 4 of row 5, and a stray pixel in another attribute on the
  // glyph of cell (1, 3).
  for (int x = 0; x < 32; ++x) {
    pixel(x, 64 + x / 4) = 3;
  }
  pixel(20, 10) = 5;
  // A glyph in attribute 0 leaves its cell blank; a solid fill in one attribute is a glyph too.
  drawGlyph(screen, 4, 1, 'M', 0);
  for (int y = 48; y < 64; ++y) {
    for (int x = 16; x < 24; ++x) {
      pixel(x, y) = 9;
    }
  }

  const auto text = screenText(screen.canvas.raster);
  const auto attributes = screenAttributes(screen.canvas.raster);
  const std::string blanks60(60, ' ');
  EXPECT_EQ(text[0], "He\u00A4lo world" + std::string(69, ' '));
  EXPECT_EQ(attributes[0], "ee*ee.33333" + std::string(69, '.'));
  EXPECT_EQ(text[1], "\u263A\u2302\u2591\u2592\u2593\u2588\u00DF\u00B5 Q =  41380 " + blanks60);
  EXPECT_EQ(attributes[1], "77777777.f.f..fffff." + std::string(60, '.'));
  EXPECT_EQ(text[2], std::string(79, ' ') + "z");
  EXPECT_EQ(attributes[2], std::string(79, '.') + "a");
  EXPECT_EQ(text[3], "  \u2588" + std::string(77, ' '));
  EXPECT_EQ(attributes[3], "..9" + std::string(77, '.'));
  EXPECT_EQ(text[4], "\u00A4\u00A4\u00A4\u00A4" + std::string(76, ' '));
  EXPECT_EQ(attributes[4], "****" + std::string(76, '.'));
}

TEST_F(ReadbackTest, AGlyphWithAPixelMissingOrAddedIsADrawing) {
  drawGlyph(screen, 10, 10, 'A', 7);
  drawGlyph(screen, 10, 11, 'A', 7);
  pixel(8 * 9 + 3, 16 * 9 + 5) ^= 7;  // flips one pixel of cell (10, 10)
  const CellReading changed = readCell(screen.canvas.raster, 10, 10);
  const CellReading intact = readCell(screen.canvas.raster, 10, 11);
  EXPECT_EQ(changed.kind, CellKind::Drawing);
  EXPECT_EQ(intact.kind, CellKind::Glyph);
  EXPECT_EQ(intact.code, 'A');
  EXPECT_EQ(intact.attribute, 7);
}

TEST_F(ReadbackTest, EveryCodeReadsBackAsItsPreferredCode) {
  const std::array<std::uint8_t, 256> preferred = preferredCodes(kFont);
  for (int code = 0; code < 256; ++code) {
    const int colour = 1 + code % 15;
    drawGlyph(screen, 1 + code / 80, 1 + code % 80, static_cast<std::uint8_t>(code), colour);
    const CellReading cell = readCell(screen.canvas.raster, 1 + code / 80, 1 + code % 80);
    if (kFont[static_cast<std::size_t>(code)] == Glyph{}) {
      EXPECT_EQ(cell.kind, CellKind::Blank) << "code " << code;
      continue;
    }
    EXPECT_EQ(cell.kind, CellKind::Glyph) << "code " << code;
    EXPECT_EQ(cell.code, preferred[static_cast<std::size_t>(code)]) << "code " << code;
    EXPECT_EQ(cell.attribute, colour) << "code " << code;
  }
  // The text a line reads back as is the code page's Unicode, cell by cell.
  std::string expected;
  for (int code = 80; code < 160; ++code) {
    appendUtf8(expected, cp437ToUnicode(preferred[static_cast<std::size_t>(code)]));
  }
  EXPECT_EQ(screenText(screen.canvas.raster)[1], expected);
}

TEST(PreferredCodes, ASharedGlyphReadsAsItsLowestPrintableCode) {
  std::array<Glyph, 256> font{};
  for (int code = 0; code < 256; ++code) {
    font[static_cast<std::size_t>(code)] = Glyph{static_cast<std::uint8_t>(code), 0x81};
  }
  font[0] = font[32] = font[255] = Glyph{};  // three empty glyphs
  font[1] = font[200] = font[65];            // a control code, a high code and "A"
  font[130] = font[131] = font[4];           // no printable code below 130
  font[9] = font[5];                         // control codes only
  font[127] = font[126];                     // DEL shares "~"
  const auto preferred = preferredCodes(font);
  const std::pair<int, int> cases[] = {
      {0, 32},    {32, 32},   {255, 32}, {1, 65}, {65, 65},   {200, 65},  {4, 130},
      {130, 130}, {131, 130}, {5, 5},    {9, 5},  {127, 126}, {126, 126}, {66, 66},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(preferred[static_cast<std::size_t>(code)], expected) << "code " << code;
  }
}

TEST(Cp437, TableAndInverseAgree) {
  const std::pair<std::uint8_t, char32_t> codes[] = {
      {1, U'\u263A'},   {31, U'\u25BC'},  {'A', U'A'},      {127, U'\u2302'},
      {128, U'\u00C7'}, {176, U'\u2591'}, {219, U'\u2588'}, {255, U'\u00A0'},
  };
  for (const auto& [code, character] : codes) {
    EXPECT_EQ(cp437ToUnicode(code), character) << "code " << static_cast<int>(code);
  }
  for (int code = 0; code < 256; ++code) {
    const auto back = unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(back.has_value()) << "code " << code;
    EXPECT_EQ(*back, code);
  }
  // Greek beta and mu read as the code page's sharp s and micro sign; the euro sign and a line feed
  // are not in it.
  const std::pair<char32_t, std::optional<std::uint8_t>> characters[] = {
      {U'\u03B2', 225},
      {U'\u03BC', 230},
      {U'\u20AC', std::nullopt},
      {U'\n', std::nullopt},
  };
  for (const auto& [character, code] : characters) {
    EXPECT_EQ(unicodeToCp437(character), code)
        << "U+" << std::hex << static_cast<unsigned>(character);
  }
}

TEST(Cp437, Utf8OfOneTwoAndThreeByteCharacters) {
  EXPECT_EQ(cp437ToUtf8('A'), "A");
  EXPECT_EQ(cp437ToUtf8(225), "\xC3\x9F");
  EXPECT_EQ(cp437ToUtf8(1), "\xE2\x98\xBA");
  std::string four;
  appendUtf8(four, U'\U0001F600');
  EXPECT_EQ(four, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace pizora
