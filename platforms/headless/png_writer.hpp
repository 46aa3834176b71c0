// Writes the raster as a 640 x 480 RGB PNG image, each attribute shown in its palette colour
// with the levels 0 to 63 spread linearly over 0 to 255.
#pragma once

#include <string>

#include "screen/raster.hpp"

namespace pizora {

// False when the file cannot be created or written.
bool writePng(const Raster& raster, const std::string& path);

}  // namespace pizora
