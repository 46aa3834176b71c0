// Where the 640 x 480 picture goes in a window, and how large the window starts: whole-number
// factors only, so every pixel of the raster is a square of whole screen pixels. The SDL and the
// Win32 window both place the picture by these.
#pragma once

#include <algorithm>

#include "screen/raster.hpp"

namespace pizora {

struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PictureRect&) const = default;
};

// The picture in a client area of `width` x `height` pixels: scaled by the largest whole factor
// that fits, centred between black bars; an area smaller than the picture gets it shrunk to fit
// (the window can be made that small only in full screen on a small monitor).
constexpr PictureRect pictureRect(int width, int height) {
  const int factor = std::min(width / Raster::width, height / Raster::height);
  int w = Raster::width * factor;
  int h = Raster::height * factor;
  if (factor < 1) {
    if (width * Raster::height < height * Raster::width) {
      w = width;
      h = width * Raster::height / Raster::width;
    } else {
      h = height;
      w = height * Raster::width / Raster::height;
    }
  }
  return PictureRect{(width - w) / 2, (height - h) / 2, w, h};
}

// The largest whole factor by which the window, its frame (`frameWidth` x `frameHeight` more
// than its client area) included, fits a work area of `areaWidth` x `areaHeight`; 1 at least.
constexpr int initialScale(int areaWidth, int areaHeight, int frameWidth, int frameHeight) {
  const int byWidth = (areaWidth - frameWidth) / Raster::width;
  const int byHeight = (areaHeight - frameHeight) / Raster::height;
  return std::max(1, std::min(byWidth, byHeight));
}

}  // namespace pizora
