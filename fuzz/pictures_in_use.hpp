// Every number picture the program prints through, with the precision of the value it shows:
// the measurement lines and their entries, the frequency of interest and the results panel. The
// fuzz target and the reference sweep both go over this list.
#pragma once

#include <array>
#include <string_view>

#include "numbers/number_kind.hpp"

namespace pizora {

struct PictureInUse {
  std::string_view picture;
  NumberKind kind = NumberKind::Double;
};

inline constexpr std::array<PictureInUse, 21> kPicturesInUse{{
    {"1. f1 =######.### kHz   lower -3dB", NumberKind::Double},
    {"2. f2 =######.### kHz   higher -3dB", NumberKind::Double},
    {"3. fs =######.### kHz   series res.", NumberKind::Double},
    {"4. fp =######.### kHz   parallel res.", NumberKind::Double},
    {"f1 =######.### kHz", NumberKind::Double},
    {"f2 =######.### kHz", NumberKind::Double},
    {"fs =######.### kHz", NumberKind::Double},
    {"fp =######.### kHz", NumberKind::Double},
    {"At  ######.### kHz     ", NumberKind::Double},
    {"for ######.### kHz     ", NumberKind::Double},
    {"5. As =###.# dB  att./fs", NumberKind::Single},
    {"As =###.# dB", NumberKind::Single},
    {"####.### mH", NumberKind::Single},
    {"##.#### pF", NumberKind::Single},
    {"####.# ohm", NumberKind::Single},
    {"Q =####### ", NumberKind::Single},
    {"B =###.### kHz", NumberKind::Single},
    {"####.## pF", NumberKind::Single},
    {"X    =######.# ohm", NumberKind::Single},
    {"Cres =######.# pF ", NumberKind::Single},
    {"Lres =#####.## uH ", NumberKind::Single},
}};

// A picture cut into its literal prefix, its field of n integer and d decimal positions, and
// its literal suffix. The field starts at the first "#" (no picture in use starts one with a
// point).
struct PictureParts {
  std::string_view prefix;
  std::string_view suffix;
  int n = 0;
  int d = 0;
  bool hasPoint = false;
};

constexpr PictureParts partsOf(std::string_view picture) {
  PictureParts parts;
  const std::size_t start = picture.find('#');
  std::size_t end = start;
  while (end < picture.size() && picture[end] == '#') {
    ++parts.n;
    ++end;
  }
  if (end < picture.size() && picture[end] == '.') {
    parts.hasPoint = true;
    ++end;
    while (end < picture.size() && picture[end] == '#') {
      ++parts.d;
      ++end;
    }
  }
  parts.prefix = picture.substr(0, start);
  parts.suffix = picture.substr(end);
  return parts;
}

constexpr int fieldWidth(const PictureParts& parts) {
  return parts.n + (parts.hasPoint ? 1 + parts.d : 0);
}

}  // namespace pizora
