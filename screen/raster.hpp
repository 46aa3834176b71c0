// The 640 x 480 raster of colour attributes and its 16-entry palette: what the display shows.
// Only the platforms turn attributes into RGB, each channel by paletteLevelTo8Bit.
#pragma once

#include <array>
#include <cstdint>

namespace pizora {

struct PaletteEntry {
  std::uint8_t red = 0;  // levels 0 to 63
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const PaletteEntry&) const = default;
};

// A palette level (0 to 63; above 63 counts as 63) as an 8-bit channel, rounded to nearest (63 is
// odd, so there are no ties): what every display and picture of the raster shows.
constexpr std::uint8_t paletteLevelTo8Bit(std::uint8_t level) {
  const unsigned v = level > 63 ? 63u : level;
  return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}

struct Raster {
  static constexpr int width = 640;
  static constexpr int height = 480;
  std::array<std::uint8_t, width * height> pixels{};  // attributes 0 to 15, row by row
  std::array<PaletteEntry, 16> palette{};
  // Bumped by every change of a pixel or a palette entry, so a presenter can skip unchanged
  // frames.
  std::uint64_t version = 0;

  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

}  // namespace pizora
