// The PNG file put together chunk by chunk with zlib's deflate and CRC: the signature, IHDR, one
// IDAT of the rows (each with filter type 0, none) deflated at the best compression, IEND.
#include "formats/png_writer.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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

Result<std::vector<std::uint8_t>> pngBytes(const PngImage& image) {
  const std::size_t channels = image.alpha ? 4 : 3;
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * channels) {
    return problem("the pixels do not fill the image");
  }
  // Each row: filter type 0 (none), then its pixels as they are.
  const std::size_t pixelBytes = static_cast<std::size_t>(image.width) * channels;
  std::vector<std::uint8_t> rows;
  rows.reserve((1 + pixelBytes) * image.height);
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(0);
    const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(y * pixelBytes);
    rows.insert(rows.end(), row, row + static_cast<std::ptrdiff_t>(pixelBytes));
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return problem("the pixels cannot be compressed");
  }
  packed.resize(packedSize);

  constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> file(kSignature.begin(), kSignature.end());
  std::vector<std::uint8_t> header;
  appendBigEndian(header, static_cast<std::uint32_t>(image.width));
  appendBigEndian(header, static_cast<std::uint32_t>(image.height));
  // Bit depth 8, colour type 2 (RGB) or 6 (RGBA), deflate, adaptive filtering, no interlace.
  const std::uint8_t colourType = image.alpha ? 6 : 2;
  header.insert(header.end(), {8, colourType, 0, 0, 0});
  appendChunk(file, "IHDR", header);
  appendChunk(file, "IDAT", packed);
  appendChunk(file, "IEND", {});

  return file;
}

}  // namespace pizora
