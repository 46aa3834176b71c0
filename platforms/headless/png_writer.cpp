// The PNG writer, through libpng's simplified interface: the raster is expanded to 8-bit RGB in
// memory and written in one call.
#include "platforms/headless/png_writer.hpp"

#include <png.h>

#include <cstdint>
#include <vector>

namespace pizora {

namespace {

// Level 0 to 63 to 0 to 255, rounded to nearest (63 is odd, so there are no ties).
std::uint8_t intensity(std::uint8_t level) {
  const int clamped = level > 63 ? 63 : level;
  return static_cast<std::uint8_t>((clamped * 255 + 31) / 63);
}

}  // namespace

bool writePng(const Raster& raster, const std::string& path) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(Raster::width) * Raster::height * 3);
  std::uint8_t* out = rgb.data();
  for (const std::uint8_t attribute : raster.pixels) {
    const PaletteEntry& colour = raster.palette[attribute & 0xF];
    *out++ = intensity(colour.red);
    *out++ = intensity(colour.green);
    *out++ = intensity(colour.blue);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = Raster::width;
  image.height = Raster::height;
  image.format = PNG_FORMAT_RGB;
  const int written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return written != 0;
}

}  // namespace pizora
