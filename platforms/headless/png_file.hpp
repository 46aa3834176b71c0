// PNG files on disk: the replay tool's picture of the raster (640 x 480 RGB, each attribute shown
// in its palette colour with the levels 0 to 63 spread linearly over 0 to 255) and the icon
// drawer's images, put together by the one PNG writer.
#pragma once

#include <string>

#include "formats/png_writer.hpp"
#include "screen/raster.hpp"

namespace pizora {

// False when the file cannot be created or written, or the pixels do not fill the image.
bool writePng(const PngImage& image, const std::string& path);

// The raster as a 640 x 480 RGB image.
bool writePng(const Raster& raster, const std::string& path);

}  // namespace pizora
