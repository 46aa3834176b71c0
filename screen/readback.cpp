// Screen readback: each cell's pixels are reduced to one attribute and a 16-byte bit pattern,
// which a hash table built once from the font turns into a code.
#include "screen/readback.hpp"

#include <cstring>
#include <optional>

#include "screen/cp437.hpp"
#include "screen/text_screen.hpp"

namespace pizora {

namespace {

// Code 127 counts with the control codes although it lies above 32; codes 128 to 255 all count as
// printable.
bool printable(int code) {
  return code >= 32 && code != 127;
}

// The halves are read in the machine's byte order, so a hash is good only within the running
// program. The shifts fold high bits down because the slot is taken from the low nine bits alone.
std::uint64_t hashGlyph(const Glyph& glyph) {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, glyph.data(), 8);
  std::memcpy(&high, glyph.data() + 8, 8);
  std::uint64_t mixed = low * 0x9E3779B97F4A7C15ULL ^ (high + 0x632BE59BD9B4E019ULL);
  mixed ^= mixed >> 29;
  mixed *= 0xBF58476D1CE4E5B9ULL;
  return mixed ^ (mixed >> 32);
}

// Open addressing with linear probing; twice as many slots as glyphs keeps probes short.
struct GlyphIndex {
  // At most 256 glyphs go in, so empty slots always remain; the probe loops rely on one to stop.
  static constexpr std::size_t kSlots = 512;
  struct Slot {
    Glyph glyph{};
    std::uint8_t code = 0;
    bool used = false;
  };
  std::array<Slot, kSlots> slots{};
};

GlyphIndex buildIndex(const std::array<Glyph, 256>& font) {
  GlyphIndex index;
  const std::array<std::uint8_t, 256> preferred = preferredCodes(font);
  for (int code = 0; code < 256; ++code) {
    // Glyphs drawn alike enter once, under their preferred code: if 0, 32 and 255 are all empty,
    // only 32 is stored.
    if (preferred[static_cast<std::size_t>(code)] != code) {
      continue;
    }
    const Glyph& glyph = font[static_cast<std::size_t>(code)];
    std::size_t slot = hashGlyph(glyph) % GlyphIndex::kSlots;
    while (index.slots[slot].used) {
      slot = (slot + 1) % GlyphIndex::kSlots;
    }
    index.slots[slot] = {glyph, static_cast<std::uint8_t>(code), true};
  }
  return index;
}

const GlyphIndex& fontIndex() {
  // Built at the first call and kept, so it does not depend on when kFont is initialised relative
  // to this file.
  static const GlyphIndex index = buildIndex(kFont);
  return index;
}

std::optional<std::uint8_t> lookUp(const GlyphIndex& index, const Glyph& glyph) {
  std::size_t slot = hashGlyph(glyph) % GlyphIndex::kSlots;
  while (index.slots[slot].used) {
    // Different glyphs can share a slot, so the full bitmap is compared; an empty slot proves the
    // glyph absent, as entries are never removed.
    if (index.slots[slot].glyph == glyph) {
      return index.slots[slot].code;
    }
    slot = (slot + 1) % GlyphIndex::kSlots;
  }
  return std::nullopt;
}

template <typename Cell>
std::vector<std::string> readLines(const Raster& raster, Cell cellText) {
  std::vector<std::string> lines(kRows);
  for (int row = 1; row <= kRows; ++row) {
    std::string& line = lines[static_cast<std::size_t>(row - 1)];
    for (int column = 1; column <= kColumns; ++column) {
      cellText(line, readCell(raster, row, column));
    }
  }
  return lines;
}

}  // namespace

// Every code in a group of equal glyphs gets the same answer: with 7, 200 and 210 alike, all three
// map to 200. The chosen code therefore maps to itself, which buildIndex tests for.
std::array<std::uint8_t, 256> preferredCodes(const std::array<Glyph, 256>& font) {
  std::array<std::uint8_t, 256> preferred{};
  for (int code = 0; code < 256; ++code) {
    int best = code;
    for (int other = 0; other < 256; ++other) {
      if (font[static_cast<std::size_t>(other)] != font[static_cast<std::size_t>(code)]) {
        continue;
      }
      // A printable code beats a control code; among equals the lower code wins.
      if ((printable(other) && !printable(best)) ||
          (printable(other) == printable(best) && other < best)) {
        best = other;
      }
    }
    preferred[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(best);
  }
  return preferred;
}

// Row and column must lie within the grid, since they go straight into the pixel address: row 2,
// column 3 starts at x 16, y 16.
CellReading readCell(const Raster& raster, int row, int column) {
  const int left = kCellWidth * (column - 1);
  const int top = kCellHeight * (row - 1);
  std::uint8_t ink = 0;
  Glyph bits{};
  for (int line = 0; line < kCellHeight; ++line) {
    const std::uint8_t* pixel =
        raster.pixels.data() + static_cast<std::size_t>(top + line) * Raster::width + left;
    std::uint8_t pattern = 0;
    for (int bit = 0; bit < kCellWidth; ++bit) {
      const std::uint8_t attribute = pixel[bit];
      if (attribute == 0) {
        continue;
      }
      // Zero can mean "no ink yet" because background pixels were skipped above.
      if (ink == 0) {
        ink = attribute;
      } else if (attribute != ink) {
        return {CellKind::Drawing, 0, 0};
      }
      // The leftmost pixel is the top bit, as in the font: ink in pixels 1 and 2 alone gives 0x60.
      pattern |= static_cast<std::uint8_t>(0x80 >> bit);
    }
    bits[static_cast<std::size_t>(line)] = pattern;
  }
  // An empty cell is settled before the lookup, so it reads as Blank and never as a Glyph with
  // code 32.
  if (ink == 0) {
    return {};
  }
  const std::optional<std::uint8_t> code = lookUp(fontIndex(), bits);
  if (!code) {
    return {CellKind::Drawing, 0, 0};
  }
  return {CellKind::Glyph, *code, ink};
}

std::vector<std::string> screenText(const Raster& raster) {
  return readLines(raster, [](std::string& line, const CellReading& cell) {
    switch (cell.kind) {
      case CellKind::Blank:
        line.push_back(' ');
        break;
      case CellKind::Glyph:
        // A character may take several bytes, so a byte offset in the line is not a column.
        appendUtf8(line, cp437ToUnicode(cell.code));
        break;
      case CellKind::Drawing:
        // The code page table lacks this character, so it cannot be mistaken for a glyph.
        line += "\u00A4";
        break;
    }
  });
}

std::vector<std::string> screenAttributes(const Raster& raster) {
  return readLines(raster, [](std::string& line, const CellReading& cell) {
    switch (cell.kind) {
      case CellKind::Blank:
        line.push_back('.');
        break;
      case CellKind::Glyph:
        // One byte per cell keeps column c at index c - 1; attribute 10 gives "a".
        line.push_back("0123456789abcdef"[cell.attribute & 0xF]);
        break;
      case CellKind::Drawing:
        line.push_back('*');
        break;
    }
  });
}

}  // namespace pizora
