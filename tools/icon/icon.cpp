// pizora-icon: draws Pizora's icon, the crystal symbol of the program's schematic (a lead, a
// plate, the quartz block, a plate, a lead) on the screen's dark blue, in the program's colours.
// It runs on the build machine and writes a PNG for each size the desktop asks for and an SVG:
//
//   pizora-icon DIRECTORY SIZE...
//
// writes DIRECTORY/pizora-SIZE.png for each even SIZE from 16 to 480, DIRECTORY/pizora.svg, and
// DIRECTORY/pizora.ico, the Windows program's icon: the PNGs of the sizes up to 256 in one file;
// exit code 0, or 1 for bad arguments or a file that cannot be written.
//
// The pixels come from the program's own canvas, so the icon shows exactly the palette the screen
// shows. Every edge is placed on whole pixels for each size, rather than scaled and smoothed: at
// 16 x 16 a blurred plate would be lost.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platforms/headless/png_file.hpp"
#include "screen/canvas.hpp"
#include "screen/colours.hpp"

namespace {

using pizora::GraphicsCanvas;
using pizora::PaletteEntry;
namespace colour = pizora::colour;

// An attribute the program never draws with, standing for the transparent corners of the tile.
constexpr int kOutside = 1;

// The drawing in units of the 256 x 256 icon, y downward. The symbol stands upright, as the
// capacitors of the schematic do; its lower half is the mirror image of the upper one.
struct Design {
  double margin = 8;         // around the tile
  double cornerRadius = 40;  // of the tile
  double leadTop = 20;       // where the upper lead begins
  double leadHalfWidth = 8;  // the leads, centred
  double plateTop = 68;      // the upper plate, its height and half its width
  double plateHeight = 16;
  double plateHalfWidth = 84;
  double gap = 16;             // between a plate and the block
  double blockHalfWidth = 56;  // the quartz block
  double outline = 14;         // the block's teal outline around its yellow inside
};

// A filled rectangle in pixels, right and bottom excluded.
struct Box {
  int left;
  int top;
  int right;
  int bottom;
  int attribute;
};

struct Layout {
  int size;
  int margin;
  int radius;
  std::vector<Box> boxes;  // drawn in order over the tile
};

int nearest(double value) {
  return static_cast<int>(std::lround(value));
}

// Places the design on whole pixels for one size. Thicknesses round to at least one pixel, the
// leads to an even width so that they stay centred, and the lower half mirrors the upper one
// pixel for pixel.
Layout layoutFor(int size, const Design& d = Design{}) {
  const double scale = size / 256.0;
  auto thickness = [&](double units) { return std::max(1, nearest(units * scale)); };
  Layout layout{size,
                static_cast<int>(std::floor(d.margin * scale)),
                std::max(1, nearest(d.cornerRadius * scale)),
                {}};
  const int centre = size / 2;
  const int leadHalf = std::max(1, nearest(d.leadHalfWidth * scale));
  const int leadTop = std::max(layout.margin + 1, nearest(d.leadTop * scale));
  const int plateTop = nearest(d.plateTop * scale);
  const int plateBottom = plateTop + thickness(d.plateHeight);
  const int plateHalf = nearest(d.plateHalfWidth * scale);
  const int blockTop = plateBottom + thickness(d.gap);
  const int blockHalf = nearest(d.blockHalfWidth * scale);
  const int outline = thickness(d.outline);

  auto mirrored = [&](Box box) {
    layout.boxes.push_back(box);
    layout.boxes.push_back(
        Box{box.left, size - box.bottom, box.right, size - box.top, box.attribute});
  };
  mirrored({centre - leadHalf, leadTop, centre + leadHalf, plateTop, colour::teal});
  mirrored({centre - plateHalf, plateTop, centre + plateHalf, plateBottom, colour::teal});
  layout.boxes.push_back(
      {centre - blockHalf, blockTop, centre + blockHalf, size - blockTop, colour::teal});
  layout.boxes.push_back({centre - blockHalf + outline, blockTop + outline,
                          centre + blockHalf - outline, size - blockTop - outline, colour::yellow});
  return layout;
}

// How far the tile's rounded corner cuts into pixel row `row` (0 at the tile's top), by where
// the row's centre crosses the corner's circle.
int cornerInset(int row, int radius) {
  const double fromCentre = radius - (row + 0.5);
  if (fromCentre <= 0) {
    return 0;
  }
  return nearest(radius -
                 std::sqrt(static_cast<double>(radius) * radius - fromCentre * fromCentre));
}

void fillRow(GraphicsCanvas& canvas, int y, int left, int right, int attribute) {
  if (right > left) {
    pizora::drawLine(canvas, {static_cast<float>(left), static_cast<float>(y), false},
                     {static_cast<float>(right - 1), static_cast<float>(y), false}, attribute);
  }
}

// The icon in the top left corner of the canvas's raster, in the main screen's palette.
void drawIcon(GraphicsCanvas& canvas, const Layout& layout) {
  pizora::setGraphicsMode(canvas);
  for (const colour::PaletteSetting& setting : colour::kMainPalette) {
    pizora::setPaletteEntry(canvas, setting.attribute, colour::paletteValue(setting.levels));
  }
  const int size = layout.size;
  pizora::setGraphicsViewport(canvas, 0, 0, size - 1, size - 1, kOutside, -1);
  const int tile = size - 2 * layout.margin;
  for (int row = 0; row < tile; ++row) {
    const int inset = cornerInset(std::min(row, tile - 1 - row), layout.radius);
    fillRow(canvas, layout.margin + row, layout.margin + inset, size - layout.margin - inset,
            colour::background);
  }
  for (const Box& box : layout.boxes) {
    for (int y = box.top; y < box.bottom; ++y) {
      fillRow(canvas, y, box.left, box.right, box.attribute);
    }
  }
}

struct Rgb {
  std::uint8_t red, green, blue;
};

Rgb rgbOf(const PaletteEntry& levels) {
  return {pizora::paletteLevelTo8Bit(levels.red), pizora::paletteLevelTo8Bit(levels.green),
          pizora::paletteLevelTo8Bit(levels.blue)};
}

bool writeIconPng(const GraphicsCanvas& canvas, int size, const std::string& path) {
  pizora::PngImage image{size, size, true, {}};
  image.pixels.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t attribute = canvas.raster.at(x, y);
      const Rgb rgb = rgbOf(canvas.raster.palette[attribute & 0xF]);
      const bool outside = attribute == kOutside;
      image.pixels.insert(
          image.pixels.end(),
          {outside ? std::uint8_t{0} : rgb.red, outside ? std::uint8_t{0} : rgb.green,
           outside ? std::uint8_t{0} : rgb.blue, outside ? std::uint8_t{0} : std::uint8_t{255}});
    }
  }
  return pizora::writePng(image, path);
}

std::string hexOf(const GraphicsCanvas& canvas, int attribute) {
  const Rgb rgb = rgbOf(canvas.raster.palette[static_cast<std::size_t>(attribute)]);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
  return text;
}

// The 256 x 256 layout as vectors: the same boxes, and the tile's corners as true arcs.
bool writeSvg(const GraphicsCanvas& canvas, const Layout& layout, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const int tile = layout.size - 2 * layout.margin;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << layout.size << "\" height=\""
      << layout.size << "\" viewBox=\"0 0 " << layout.size << ' ' << layout.size << "\">\n"
      << "  <title>Pizora</title>\n"
      << "  <rect x=\"" << layout.margin << "\" y=\"" << layout.margin << "\" width=\"" << tile
      << "\" height=\"" << tile << "\" rx=\"" << layout.radius << "\" fill=\""
      << hexOf(canvas, colour::background) << "\"/>\n";
  for (const Box& box : layout.boxes) {
    out << "  <rect x=\"" << box.left << "\" y=\"" << box.top << "\" width=\""
        << box.right - box.left << "\" height=\"" << box.bottom - box.top << "\" fill=\""
        << hexOf(canvas, box.attribute) << "\"/>\n";
  }
  out << "</svg>\n";
  out.close();
  return static_cast<bool>(out);
}

// A Windows icon file whose images are PNG files as they are (which Windows takes since Vista):
// the header, one 16-byte entry per image, then the images. Sizes of 256 are written as 0.
bool writeIco(const std::vector<int>& sizes, const std::string& directory) {
  std::vector<std::string> images;
  for (const int size : sizes) {
    std::ifstream in(directory + "/pizora-" + std::to_string(size) + ".png", std::ios::binary);
    images.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      return false;
    }
  }
  std::string file;
  const auto little = [&file](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      file += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  };
  little(0, 2);  // reserved
  little(1, 2);  // an icon, not a cursor
  little(static_cast<std::uint32_t>(images.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::uint32_t side = sizes[i] == 256 ? 0 : static_cast<std::uint32_t>(sizes[i]);
    little(side, 1);  // width
    little(side, 1);  // height
    little(0, 1);     // no colour table
    little(0, 1);     // reserved
    little(1, 2);     // planes
    little(32, 2);    // bits per pixel
    little(static_cast<std::uint32_t>(images[i].size()), 4);
    little(offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const std::string& image : images) {
    file += image;
  }
  std::ofstream out(directory + "/pizora.ico", std::ios::binary);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) {
    // Even, for the centred leads; at most the raster's height.
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > pizora::Raster::height || size % 2 != 0) {
      sizes.clear();
      break;
    }
    sizes.push_back(size);
  }
  if (sizes.empty()) {
    std::fprintf(stderr, "usage: pizora-icon DIRECTORY SIZE...  (even sizes, 16 to 480)\n");
    return 1;
  }
  const std::string directory = argv[1];
  // The raster is large for the stack; each size starts from a fresh canvas.
  std::unique_ptr<GraphicsCanvas> canvas;
  for (const int size : sizes) {
    canvas = std::make_unique<GraphicsCanvas>();
    drawIcon(*canvas, layoutFor(size));
    const std::string path = directory + "/pizora-" + std::to_string(size) + ".png";
    if (!writeIconPng(*canvas, size, path)) {
      std::fprintf(stderr, "pizora-icon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::string svg = directory + "/pizora.svg";
  if (!writeSvg(*canvas, layoutFor(256), svg)) {
    std::fprintf(stderr, "pizora-icon: cannot write %s\n", svg.c_str());
    return 1;
  }
  std::vector<int> iconSizes;
  std::copy_if(sizes.begin(), sizes.end(), std::back_inserter(iconSizes),
               [](int size) { return size <= 256; });
  if (!writeIco(iconSizes, directory)) {
    std::fprintf(stderr, "pizora-icon: cannot write %s/pizora.ico\n", directory.c_str());
    return 1;
  }
  return 0;
}
