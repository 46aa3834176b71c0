// A PNG reader for the tests, written from the format's definition apart from any writer: the
// signature, each chunk's length and CRC, IHDR first and IEND last, the IDAT chunks inflated as
// one zlib stream and each row unfiltered by its own filter type (none, sub, up, average,
// Paeth). It reads what the tests meet: 8-bit RGB and RGBA, not interlaced; anything else, and
// every defect, is refused with the reason.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace pizora::support {

// Holds the outcome of a decode, good or refused, as one value. decodePng walks the chunks in file
// order, gathering the header fields and the compressed bytes, and only after IEND inflates them
// and rebuilds the rows. A refusal at any stage sets `error` and empties `pixels`, though header
// fields already read stay filled in. Callers therefore look at `error` before they use at(),
// which readPngFile's callers must do too, as a file that will not open is reported the same way.
struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colourType = 0;  // 2 RGB, 6 RGBA
  int bitDepth = 0;
  int channels = 0;
  // The rows from the top, `channels` bytes a pixel.
  std::vector<std::uint8_t> pixels;
  // Why the file was refused; empty when it was read.
  std::string error;

  // No bounds check: x must be below width and y below height. With width 10 and 3 channels, pixel
  // (3, 2) starts at byte (2 * 10 + 3) * 3 = 69.
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return &pixels[(static_cast<std::size_t>(y) * width + x) * static_cast<std::size_t>(channels)];
  }
};

namespace png_detail {

// Needs four bytes from `at`. The inner cast to uint8_t keeps a byte of 0x80 or more from being
// sign-extended where char is signed.
inline std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3]));
}

// The order of the tests settles ties: left, then up, then upLeft. For left 10, up 20, upLeft 12
// the estimate is 18, at distances 8, 2 and 6, so up is taken.
inline int paeth(int left, int up, int upLeft) {
  const int estimate = left + up - upLeft;
  const int toLeft = std::abs(estimate - left);
  const int toUp = std::abs(estimate - up);
  const int toUpLeft = std::abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) {
    return left;
  }
  return toUp <= toUpLeft ? up : upLeft;
}

}  // namespace png_detail

// The file's bytes as a PNG image.
inline DecodedPng decodePng(const std::string& bytes) {
  using png_detail::bigEndian;
  DecodedPng png;
  const auto refuse = [&png](std::string why) {
    png.error = std::move(why);
    png.pixels.clear();
    return png;
  };
  static constexpr std::array<char, 8> kSignature{'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  if (bytes.size() < kSignature.size() ||
      bytes.compare(0, kSignature.size(), kSignature.data(), kSignature.size()) != 0) {
    return refuse("no PNG signature");
  }
  std::string packed;
  bool header = false;
  bool end = false;
  for (std::size_t at = kSignature.size(); at < bytes.size();) {
    if (end) {
      return refuse("bytes after IEND");
    }
    // Twelve bytes are the least a chunk takes: length, type and CRC of four each, around empty
    // data.
    if (bytes.size() - at < 12) {
      return refuse("a chunk cut short");
    }
    const std::uint32_t length = bigEndian(bytes, at);
    // Subtracting on the file's side, which the check above keeps from going below zero, avoids
    // the wrap that adding 12 to a huge length could cause.
    if (length > bytes.size() - at - 12) {
      return refuse("a chunk longer than the file");
    }
    const std::string type = bytes.substr(at + 4, 4);
    const std::string data = bytes.substr(at + 8, length);
    // The CRC covers the type and the data but not the length field, hence the start at + 4 and
    // the count length + 4.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4);
    if (bigEndian(bytes, at + 8 + length) != static_cast<std::uint32_t>(crc)) {
      return refuse("the CRC of " + type + " is wrong");
    }
    at += 12 + length;
    if (!header && type != "IHDR") {
      return refuse("IHDR is not the first chunk");
    }
    if (type == "IHDR") {
      if (header || length != 13) {
        return refuse("a second IHDR, or one of the wrong length");
      }
      header = true;
      png.width = bigEndian(data, 0);
      png.height = bigEndian(data, 4);
      png.bitDepth = static_cast<std::uint8_t>(data[8]);
      png.colourType = static_cast<std::uint8_t>(data[9]);
      // The limit of 16384 a side bounds the buffers below: at most (16384 * 4 + 1) * 16384 bytes,
      // about 1 GiB.
      if (png.width == 0 || png.height == 0 || png.width > 1u << 14 || png.height > 1u << 14) {
        return refuse("an image size of " + std::to_string(png.width) + " x " +
                      std::to_string(png.height));
      }
      if (png.bitDepth != 8 || (png.colourType != 2 && png.colourType != 6)) {
        return refuse("not 8-bit RGB or RGBA");
      }
      if (data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return refuse("another compression, filter method or an interlace");
      }
      png.channels = png.colourType == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // The zlib stream may be split between chunks at any byte, so the pieces are joined before
      // inflating.
      packed += data;
    } else if (type == "IEND") {
      end = true;
    } else if ((type[0] & 0x20) == 0) {
      // A capital first letter (bit 0x20 clear) marks a chunk a reader must understand; lower-case
      // ones such as tEXt are skipped.
      return refuse("an unknown critical chunk " + type);
    }
  }
  if (!end) {
    return refuse("no IEND");
  }

  const std::size_t rowBytes = static_cast<std::size_t>(png.width) * png.channels;
  // Each row is preceded by its filter byte: 2 x 3 pixels of RGB take (6 + 1) * 3 = 21 bytes.
  std::vector<std::uint8_t> filtered((rowBytes + 1) * png.height);
  uLongf size = static_cast<uLongf>(filtered.size());
  // One byte more than the image needs shows a stream that holds more.
  filtered.push_back(0);
  ++size;
  // `size` goes in as the capacity and comes back as the count inflated, so short data fails the
  // comparison as well.
  if (uncompress(filtered.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK ||
      size != filtered.size() - 1) {
    return refuse("the image data does not inflate to the image's size");
  }
  png.pixels.resize(rowBytes * png.height);
  const int bpp = png.channels;
  for (std::uint32_t y = 0; y < png.height; ++y) {
    const std::uint8_t* in = &filtered[y * (rowBytes + 1)];
    std::uint8_t* out = &png.pixels[y * rowBytes];
    // Points into the finished output, not the filtered input, so rows must be rebuilt from the
    // top down.
    const std::uint8_t* above = y > 0 ? out - rowBytes : nullptr;
    const int filter = in[0];
    for (std::size_t i = 0; i < rowBytes; ++i) {
      // The same channel of the pixel before, already rebuilt; it counts as 0 in a row's first
      // pixel.
      const int left = i >= static_cast<std::size_t>(bpp) ? out[i - bpp] : 0;
      const int up = above != nullptr ? above[i] : 0;
      const int upLeft =
          above != nullptr && i >= static_cast<std::size_t>(bpp) ? above[i - bpp] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          predicted = left;
          break;
        case 2:
          predicted = up;
          break;
        case 3:
          predicted = (left + up) / 2;
          break;
        case 4:
          predicted = png_detail::paeth(left, up, upLeft);
          break;
        default:
          return refuse("row " + std::to_string(y) + " has filter type " + std::to_string(filter));
      }
      // The cast wraps modulo 256, as the filters require: 250 + 10 gives 4.
      out[i] = static_cast<std::uint8_t>(in[1 + i] + predicted);
    }
  }
  return png;
}

inline DecodedPng readPngFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    DecodedPng png;
    png.error = "cannot open " + path;
    return png;
  }
  return decodePng(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

}  // namespace pizora::support
