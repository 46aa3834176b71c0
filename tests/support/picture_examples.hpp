// The worked examples of the number pictures, written down once: the formatter's test and the
// reference's test both go through them, so the two can never be held to different texts.
#pragma once

#include <array>
#include <string_view>

#include "numbers/number_kind.hpp"

namespace pizora::support {

struct PictureExample {
  std::string_view picture;
  double value = 0;
  NumberKind kind = NumberKind::Double;
  std::string_view text;  // what the picture shows for the value
};

// Values of single precision are written as float literals: the nearest single, widened.
inline constexpr std::array<PictureExample, 26> kWorkedPictureExamples{{
    {"1. f1 =######.### kHz   lower -3dB", 8999, NumberKind::Double,
     "1. f1 =  8999.000 kHz   lower -3dB"},
    {"f1 =######.### kHz", 1.0005, NumberKind::Double, "f1 =     1.001 kHz"},
    {"f1 =######.### kHz", 1234567.5, NumberKind::Double, "f1 =%1234567.500 kHz"},
    {"f1 =######.### kHz", -0.0004, NumberKind::Double, "f1 =    -0.000 kHz"},
    {"f1 =######.### kHz", -0.0, NumberKind::Double, "f1 =     0.000 kHz"},
    {"f1 =######.### kHz", 1E15, NumberKind::Double, "f1 =% 10000.000D+11 kHz"},
    {"f1 =######.### kHz", 123456789012.3456, NumberKind::Double, "f1 =% 12345.679D+07 kHz"},
    {"f1 =######.### kHz", 1E200, NumberKind::Double, "f1 =% 10000.000D+%6 kHz"},
    {"As =###.# dB", 1.0f, NumberKind::Single, "As =  1.0 dB"},
    {"As =###.# dB", 999.95f, NumberKind::Single, "As =%1000.0 dB"},
    {"####.### mH", 8.929f, NumberKind::Single, "   8.929 mH"},
    {"##.#### pF", 0.035024f, NumberKind::Single, " 0.0350 pF"},
    {"##.#### pF", -0.5f, NumberKind::Single, "-0.5000 pF"},
    {"##.#### pF", 1234567.0f, NumberKind::Single, "% 1.2346E+06 pF"},
    {"##.#### pF", -123456.789f, NumberKind::Single, "%-1.2346E+05 pF"},
    {"####.# ohm", -1234.56f, NumberKind::Single, "%-1234.6 ohm"},
    {"####.# ohm", -0.04f, NumberKind::Single, "  -0.0 ohm"},
    {"Q =####### ", 41380.4f, NumberKind::Single, "Q =  41380 "},
    {"Q =####### ", 12345678.0f, NumberKind::Single, "Q =%12345678 "},
    {"Q =####### ", 1.23E12f, NumberKind::Single, "Q =% 123000E+07 "},
    {"####.## pF", 31.505f, NumberKind::Single, "  31.50 pF"},
    {"####.## pF", 31.505, NumberKind::Double, "  31.51 pF"},
    {"Cres =######.# pF ", 47.25f, NumberKind::Single, "Cres =    47.3 pF "},
    {"X    =######.# ohm", -99999.0f, NumberKind::Single, "X    =-99999.0 ohm"},
    {"Lres =#####.## uH ", -6.605f, NumberKind::Single, "Lres =   -6.61 uH "},
    {"B =###.### kHz", 0.0f, NumberKind::Single, "B =  0.000 kHz"},
}};

}  // namespace pizora::support
