// The PNG writer, through libpng's simplified interface: the raster is expanded to 8-bit RGB in
// memory and written in one call.
#include "platforms/headless/png_writer.hpp"

#include <png.h>

#include <cstdint>
#include <vector>

namespace pizora {

bool writePng(const Raster& raster, const std::string& path) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(Raster::width) * Raster::height * 3);
  std::uint8_t* out = rgb.data();
  for (const std::uint8_t attribute : raster.pixels) {
    const PaletteEntry& colour = raster.palette[attribute & 0xF];
    *out++ = paletteLevelTo8Bit(colour.red);
    *out++ = paletteLevelTo8Bit(colour.green);
    *out++ = paletteLevelTo8Bit(colour.blue);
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
