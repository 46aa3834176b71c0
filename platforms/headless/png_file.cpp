/*
 * Encodes an image as PNG in memory, then writes the bytes to disk; the raster overload expands
 * its attributes to RGB and goes through the image overload.
 */
#include "platforms/headless/png_file.hpp"

#include <cstdint>
#include <fstream>
#include <vector>

namespace pizora {

bool writePng(const PngImage& image, const std::string& path) {
  const Result<std::vector<std::uint8_t>> bytes = pngBytes(image);
  // Checked before the stream opens, so a failed encoding leaves an existing file untruncated.
  if (!bytes) {
    return false;
  }
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));
  // Closing flushes the buffer, so a late write error still shows in the result.
  stream.close();
  return static_cast<bool>(stream);
}

bool writePng(const Raster& raster, const std::string& path) {
  PngImage image{Raster::width, Raster::height, false, {}};
  image.pixels.reserve(raster.pixels.size() * 3);
  for (const std::uint8_t attribute : raster.pixels) {
    // Only the low four bits choose the colour: 0x1F gives entry 15.
    const PaletteEntry& colour = raster.palette[attribute & 0xF];
    image.pixels.push_back(paletteLevelTo8Bit(colour.red));
    image.pixels.push_back(paletteLevelTo8Bit(colour.green));
    image.pixels.push_back(paletteLevelTo8Bit(colour.blue));
  }
  return writePng(image, path);
}

}  // namespace pizora
