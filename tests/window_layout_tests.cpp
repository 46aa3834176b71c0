// The window's layout: the whole factor, the black bars, the shrunk picture of a small screen,
// and the first window size for a work area.
#include "screen/window_layout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pizora {
namespace {

TEST(WindowLayout, PictureIsScaledByTheLargestWholeFactorAndCentred) {
  struct Case {
    int width;
    int height;
    PictureRect expected;
  };
  const std::vector<Case> cases{
      {640, 480, {0, 0, 640, 480}},
      {641, 481, {0, 0, 640, 480}},
      {1279, 959, {319, 239, 640, 480}},
      {1280, 960, {0, 0, 1280, 960}},
      {1100, 900, {230, 210, 640, 480}},
      // Full screen on 1920 x 1080: factor 2, bars on all four sides.
      {1920, 1080, {320, 60, 1280, 960}},
      // Wide and low: the height decides.
      {3000, 500, {1180, 10, 640, 480}},
      {1920, 1440, {0, 0, 1920, 1440}},
      // Smaller than the picture: shrunk to fit, keeping its shape.
      {320, 480, {0, 120, 320, 240}},
      {640, 240, {160, 0, 320, 240}},
      {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pictureRect(c.width, c.height), c.expected) << c.width << " x " << c.height;
  }
}

TEST(WindowLayout, FirstWindowIsTheLargestWholeMultipleThatFitsWithItsFrame) {
  struct Case {
    int areaWidth;
    int areaHeight;
    int frameWidth;
    int frameHeight;
    int expected;
  };
  const std::vector<Case> cases{
      {1024, 768, 16, 39, 1},
      {1280, 1024, 0, 0, 2},
      // 1280 x 1024 less a frame is too low for twice 480 plus the title bar.
      {1280, 1024, 16, 65, 1},
      {1920, 1040, 16, 39, 2},
      {2560, 1400, 16, 39, 2},
      {3840, 2120, 16, 39, 4},
      // A work area smaller than the picture still gets a window of factor 1.
      {800, 600, 16, 200, 1},
      {320, 200, 0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(initialScale(c.areaWidth, c.areaHeight, c.frameWidth, c.frameHeight), c.expected)
        << c.areaWidth << " x " << c.areaHeight;
  }
}

}  // namespace
}  // namespace pizora
