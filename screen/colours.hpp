// The colour attributes the program draws with, by what they show, and the palette levels
// (0 to 63 each) the main screen gives three of them. Attribute 0 is the background of everything.
#pragma once

#include <array>

#include "screen/raster.hpp"

namespace pizora::colour {

inline constexpr int background = 0;  // dark blue once the main screen has set it
inline constexpr int teal = 3;        // the drawing, the title and the key bar
inline constexpr int lightGrey = 7;   // values, text, console text
inline constexpr int yellow = 14;     // prompts and the rule above the key bar
inline constexpr int white = 15;      // the border of the graphics viewport
// Console text: "*Break*", the fault report and the exit prompt.
inline constexpr int consoleText = lightGrey;

struct PaletteSetting {
  int attribute;
  PaletteEntry levels;
};

// In the order the screen cycle sets them.
inline constexpr std::array<PaletteSetting, 3> kMainPalette{{
    {background, {0, 0, 40}},
    {yellow, {50, 50, 0}},
    {teal, {0, 50, 40}},
}};

// The palette value the canvas takes for a setting: red + 256 green + 65536 blue.
constexpr int paletteValue(const PaletteEntry& levels) {
  return levels.red + 256 * levels.green + 65536 * levels.blue;
}

}  // namespace pizora::colour
