// PNG files of 8-bit RGB or RGBA pixels: the replay tool's picture of the raster and the icon
// drawer's images. One writer on every platform, so a picture is the same file byte for byte
// wherever it is made.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/problem.hpp"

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

// The bytes of the PNG file, or why there are none (the pixels do not fill the image).
Result<std::vector<std::uint8_t>> pngBytes(const PngImage& image);

}  // namespace pizora
