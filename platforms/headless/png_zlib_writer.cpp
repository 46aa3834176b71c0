// The PNG writer where libpng is not at hand (Debian builds no libpng for Windows): the same
// image as the libpng writer, 640 x 480 8-bit RGB, put together chunk by chunk with zlib's
// deflate and CRC. The bytes may differ from libpng's; the pixels do not.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <vector>

#include "platforms/headless/png_writer.hpp"

namespace pizora {

namespace {

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Length, type, data and the CRC of type and data.
void appendChunk(std::vector<std::uint8_t>& out, std::string_view type,
                 const std::vector<std::uint8_t>& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

bool writePng(const Raster& raster, const std::string& path) {
  // Each row: filter type 0 (none), then the pixels' red, green and blue.
  constexpr std::size_t kRowBytes = 1 + static_cast<std::size_t>(Raster::width) * 3;
  std::vector<std::uint8_t> rows(kRowBytes * Raster::height);
  std::uint8_t* out = rows.data();
  for (int y = 0; y < Raster::height; ++y) {
    *out++ = 0;
    for (int x = 0; x < Raster::width; ++x) {
      const std::uint8_t attribute = raster.pixels[static_cast<std::size_t>(y) * Raster::width + x];
      const PaletteEntry& colour = raster.palette[attribute & 0xF];
      *out++ = paletteLevelTo8Bit(colour.red);
      *out++ = paletteLevelTo8Bit(colour.green);
      *out++ = paletteLevelTo8Bit(colour.blue);
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  packed.resize(packedSize);

  constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> file(kSignature.begin(), kSignature.end());
  std::vector<std::uint8_t> header;
  appendBigEndian(header, Raster::width);
  appendBigEndian(header, Raster::height);
  // Bit depth 8, colour type 2 (RGB), deflate, adaptive filtering, no interlace.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  appendChunk(file, "IHDR", header);
  appendChunk(file, "IDAT", packed);
  appendChunk(file, "IEND", {});

  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  stream.close();
  return static_cast<bool>(stream);
}

}  // namespace pizora
