// The raster's palette levels as 8-bit channels, which the window, the terminal and the PNG
// pictures all show.
#include "screen/raster.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pizora {
namespace {

static_assert(paletteLevelTo8Bit(63) == 255, "usable where a constant is needed");

TEST(PaletteLevel, EndsAndMiddleRoundToNearest) {
  struct Case {
    int level;
    int expected;
  };
  for (const Case c :
       {Case{0, 0}, Case{1, 4}, Case{21, 85}, Case{31, 125}, Case{32, 130}, Case{42, 170},
        Case{62, 251}, Case{63, 255}, Case{64, 255}, Case{255, 255}}) {
    EXPECT_EQ(paletteLevelTo8Bit(static_cast<std::uint8_t>(c.level)), c.expected) << c.level;
  }
}

TEST(PaletteLevel, EveryLevelIsTheNearestChannelAndTheyRise) {
  int previous = -1;
  for (int level = 0; level <= 63; ++level) {
    const int channel = paletteLevelTo8Bit(static_cast<std::uint8_t>(level));
    // channel / 255 is within half a step of level / 63.
    EXPECT_LE(std::abs(channel * 63 - level * 255) * 2, 63) << level;
    EXPECT_GT(channel, previous) << level;
    previous = channel;
  }
  for (int level = 64; level <= 255; ++level) {
    EXPECT_EQ(paletteLevelTo8Bit(static_cast<std::uint8_t>(level)), 255) << level;
  }
}

}  // namespace
}  // namespace pizora
