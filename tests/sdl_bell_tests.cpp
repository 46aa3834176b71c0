// The window's bell on SDL's dummy audio driver, which plays nothing but takes the samples at the
// rate a sound card would: the device opens for a tone, stays open while it plays, and closes.
#include "platforms/sdl/sdl_bell.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pizora {
namespace {

class SdlBellTest : public testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void TearDown() override { SDL_Quit(); }

  // Lets the bell close its device once the tone has played, as the window's waits do; false
  // when it is still open after `limitMs`.
  static bool closesWithin(SdlBell& bell, int limitMs) {
    const Uint64 end = SDL_GetTicks64() + static_cast<Uint64>(limitMs);
    while (bell.waitLimitMs() >= 0) {
      if (SDL_GetTicks64() > end) {
        return false;
      }
      SDL_Delay(static_cast<Uint32>(std::max(1, bell.waitLimitMs())));
      bell.closeWhenPlayed();
    }
    return true;
  }
};

TEST_F(SdlBellTest, OpensForAToneAndClosesOnceItHasPlayed) {
  SdlBell bell;
  // Nothing open: a wait needs no limit.
  EXPECT_EQ(bell.waitLimitMs(), -1);
  bell.ring();
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
    GTEST_SKIP() << "SDL has no dummy audio driver here";
  }
  // The 100 ms tone and the 50 ms after it.
  const int limit = bell.waitLimitMs();
  EXPECT_GT(limit, 0);
  EXPECT_LE(limit, 160);
  // Closing before the tone has played changes nothing.
  bell.closeWhenPlayed();
  EXPECT_GE(bell.waitLimitMs(), 0);
  EXPECT_TRUE(closesWithin(bell, 3000));
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(SdlBellTest, AHeldKeyQueuesNoMoreThanTwoTonesAndAnotherBellOpensAgain) {
  SdlBell bell;
  for (int i = 0; i < 10; ++i) {
    bell.ring();
  }
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
    GTEST_SKIP() << "SDL has no dummy audio driver here";
  }
  EXPECT_LE(bell.waitLimitMs(), 260);
  bell.close();
  EXPECT_EQ(bell.waitLimitMs(), -1);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  bell.ring();
  EXPECT_GE(bell.waitLimitMs(), 0);
  EXPECT_TRUE(closesWithin(bell, 3000));
}

}  // namespace
}  // namespace pizora
