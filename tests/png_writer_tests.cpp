// The PNG writer: the file reads back, through a reader written from the format's definition, as
// a 640 x 480 RGB image whose pixels show the palette colours, levels 0 to 63 spread over 0 to
// 255; an RGBA image of any size as its pixels were given.
#include "platforms/headless/png_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/png_reader.hpp"

namespace pizora {
namespace {

// Checks the PNG writer by a round trip: an image is written to a temporary file, decoded by the
// separate reader, and compared in size, colour type and pixels. The fixture holds a raster, whose
// pixels are indices into its palette, and a path of its own for the running test. The remaining
// tests look at the writer's false return, and for refused images also at the absence of a file.
struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Rgb&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Rgb for
// a failed comparison to print the three levels.
void PrintTo(const Rgb& rgb, std::ostream* out) {
  *out << "(" << rgb.red << ", " << rgb.green << ", " << rgb.blue << ")";
}

// No bounds check here: x and y must lie inside the decoded image, and a negative one would wrap
// to a huge unsigned value.
Rgb rgbAt(const support::DecodedPng& png, int x, int y) {
  const std::uint8_t* p = png.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  return {p[0], p[1], p[2]};
}

class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the file name keeps tests of this fixture that run at the same time from
    // overwriting each other's file.
    path = (std::filesystem::path(::testing::TempDir()) /
            ("pizora_png_writer_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png"))
               .string();
  }
  // Removing a file that does not exist returns false without throwing, so tests that leave no
  // file end normally.
  void TearDown() override { std::filesystem::remove(path); }

  void set(int x, int y, std::uint8_t attribute) {
    // Rows follow one another from the top: with a width of 640, (639, 479) is index 479 * 640 +
    // 639 = 307199, the last pixel.
    raster->pixels[static_cast<std::size_t>(y * Raster::width + x)] = attribute;
  }

  std::unique_ptr<Raster> raster = std::make_unique<Raster>();
  std::string path;
};

TEST_F(PngWriterTest, WritesA640By480RgbImageInThePaletteColours) {
  raster->palette[0] = {0, 0, 40};    // the main screen's dark blue
  raster->palette[3] = {0, 50, 40};   // its teal
  raster->palette[7] = {42, 42, 42};  // the default light grey
  raster->palette[14] = {50, 50, 0};  // its yellow
  raster->palette[15] = {63, 63, 63};
  raster->palette[1] = {1, 31, 32};  // levels either side of a half
  set(639, 479, 15);
  set(160, 383, 3);
  set(5, 0, 7);
  set(0, 479, 14);
  set(1, 1, 1);
  set(2, 1, 6);  // palette entry 6 left at black

  ASSERT_TRUE(writePng(*raster, path));
  const support::DecodedPng decoded = support::readPngFile(path);
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.width, 640u);
  EXPECT_EQ(decoded.height, 480u);
  EXPECT_EQ(decoded.colourType, 2);  // RGB
  EXPECT_EQ(decoded.bitDepth, 8);

  // This pixel was never set, so it holds attribute 0 and shows palette entry 0.
  EXPECT_EQ(rgbAt(decoded, 0, 0), (Rgb{0, 0, 162}));  // 40 * 255 / 63 = 161.9
  EXPECT_EQ(rgbAt(decoded, 320, 240), (Rgb{0, 0, 162}));
  EXPECT_EQ(rgbAt(decoded, 639, 479), (Rgb{255, 255, 255}));
  EXPECT_EQ(rgbAt(decoded, 160, 383), (Rgb{0, 202, 162}));  // 50 -> 202.4
  EXPECT_EQ(rgbAt(decoded, 5, 0), (Rgb{170, 170, 170}));
  EXPECT_EQ(rgbAt(decoded, 0, 479), (Rgb{202, 202, 0}));
  EXPECT_EQ(rgbAt(decoded, 1, 1), (Rgb{4, 125, 130}));  // 4.05, 125.48, 129.52
  EXPECT_EQ(rgbAt(decoded, 2, 1), (Rgb{0, 0, 0}));
}

TEST_F(PngWriterTest, WritesImagesOfAnySizeWithTheirPixelsAsGiven) {
  struct Case {
    const char* name;
    PngImage image;
    int colourType;
  };
  const std::vector<Case> cases{
      {"one RGB pixel", {1, 1, false, {1, 2, 3}}, 2},
      {"RGBA, a transparent corner and levels at both ends",
       {3, 2, true, {0, 0, 0, 0, 255, 255, 255, 255, 1, 128, 254, 255,
                     9, 8, 7, 6, 200, 0,   100, 50,  0, 0,   0,   255}},
       6},
      {"a column", {1, 4, false, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writePng(c.image, path));
    const support::DecodedPng decoded = support::readPngFile(path);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.width, static_cast<std::uint32_t>(c.image.width));
    EXPECT_EQ(decoded.height, static_cast<std::uint32_t>(c.image.height));
    EXPECT_EQ(decoded.colourType, c.colourType);
    EXPECT_EQ(decoded.pixels, c.image.pixels);
  }
}

TEST_F(PngWriterTest, RefusesPixelsThatDoNotFillTheImage) {
  // The first three need 6, 4 and 3 bytes but have 3, 3 and 4. The last has the zero bytes its
  // size asks for and is refused all the same.
  const std::vector<PngImage> images{
      {2, 1, false, {1, 2, 3}},
      {1, 1, true, {1, 2, 3}},
      {1, 1, false, {1, 2, 3, 4}},
      {0, 0, false, {}},
  };
  for (const PngImage& image : images) {
    EXPECT_FALSE(writePng(image, path)) << image.width << " x " << image.height;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(PngWriterTest, ReportsAFileThatCannotBeCreated) {
  const std::string missing =
      (std::filesystem::path(::testing::TempDir()) / "no_such_directory" / "x.png").string();
  EXPECT_FALSE(writePng(*raster, missing));
}

}  // namespace
}  // namespace pizora
