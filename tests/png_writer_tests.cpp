// The PNG writer: the file reads back through libpng as a 640 x 480 RGB image whose pixels show
// the palette colours, levels 0 to 63 spread over 0 to 255.
#include "platforms/headless/png_writer.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pizora {
namespace {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& rgb, std::ostream* out) {
  *out << "(" << rgb.red << ", " << rgb.green << ", " << rgb.blue << ")";
}

struct DecodedPng {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_byte colourType = 0;
  png_byte bitDepth = 0;
  std::vector<std::uint8_t> rgb;

  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Reads the file with libpng's low-level reader, so the stored colour type and depth are seen
// as written rather than converted.
bool readPng(const std::string& path, DecodedPng& decoded) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    decoded.width = png_get_image_width(png, info);
    decoded.height = png_get_image_height(png, info);
    decoded.colourType = png_get_color_type(png, info);
    decoded.bitDepth = png_get_bit_depth(png, info);
    if (decoded.colourType == PNG_COLOR_TYPE_RGB && decoded.bitDepth == 8) {
      decoded.rgb.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
      std::vector<png_bytep> rows(decoded.height);
      for (png_uint_32 y = 0; y < decoded.height; ++y) {
        rows[y] = decoded.rgb.data() + static_cast<std::size_t>(y) * decoded.width * 3;
      }
      png_read_image(png, rows.data());
      png_read_end(png, nullptr);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (std::filesystem::path(::testing::TempDir()) /
            ("pizora_png_writer_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png"))
               .string();
  }
  void TearDown() override { std::filesystem::remove(path); }

  void set(int x, int y, std::uint8_t attribute) {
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
  DecodedPng decoded;
  ASSERT_TRUE(readPng(path, decoded));
  EXPECT_EQ(decoded.width, 640u);
  EXPECT_EQ(decoded.height, 480u);
  EXPECT_EQ(decoded.colourType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(decoded.bitDepth, 8);

  EXPECT_EQ(decoded.at(0, 0), (Rgb{0, 0, 162}));  // 40 * 255 / 63 = 161.9
  EXPECT_EQ(decoded.at(320, 240), (Rgb{0, 0, 162}));
  EXPECT_EQ(decoded.at(639, 479), (Rgb{255, 255, 255}));
  EXPECT_EQ(decoded.at(160, 383), (Rgb{0, 202, 162}));  // 50 -> 202.4
  EXPECT_EQ(decoded.at(5, 0), (Rgb{170, 170, 170}));
  EXPECT_EQ(decoded.at(0, 479), (Rgb{202, 202, 0}));
  EXPECT_EQ(decoded.at(1, 1), (Rgb{4, 125, 130}));  // 4.05, 125.48, 129.52
  EXPECT_EQ(decoded.at(2, 1), (Rgb{0, 0, 0}));
}

TEST_F(PngWriterTest, ReportsAFileThatCannotBeCreated) {
  const std::string missing =
      (std::filesystem::path(::testing::TempDir()) / "no_such_directory" / "x.png").string();
  EXPECT_FALSE(writePng(*raster, missing));
}

}  // namespace
}  // namespace pizora
