// PNG files of 8-bit RGB or RGBA pixels: the replay tool's picture of the raster (640 x 480 RGB,
// each attribute shown in its palette colour with the levels 0 to 63 spread linearly over 0 to
// 255) and the icon drawer's images. One writer on every platform, so a picture is the same file
// byte for byte wherever it is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/raster.hpp"

namespace pizora {

struct PngImage {
  int width = 0;
  int height = 0;
  // RGBA rather than RGB.
  bool alpha = false;
  // The rows from the top, each pixel's red, green, blue (and alpha): width x height x 3 (or 4)
  // bytes.
  std::vector<std::uint8_t> pixels;
};

// False when the file cannot be created or written, or the pixels do not fill the image.
bool writePng(const PngImage& image, const std::string& path);

// The raster as a 640 x 480 RGB image.
bool writePng(const Raster& raster, const std::string& path);

}  // namespace pizora
