// The bell's tone as PlaySound gets it: a well-formed WAVE image of 16-bit mono PCM, 100 ms of an
// 800 Hz square wave.
#include "platforms/win32/win32_bell.hpp"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pizora {
namespace {

std::uint32_t field(const std::vector<std::uint8_t>& wave, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = value << 8 | wave.at(at + static_cast<std::size_t>(i));
  }
  return value;
}

std::string tag(const std::vector<std::uint8_t>& wave, std::size_t at) {
  return std::string(wave.begin() + static_cast<std::ptrdiff_t>(at),
                     wave.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

TEST(Win32Bell, ToneIsAWellFormedPcmWave) {
  const std::vector<std::uint8_t> wave = bellWave();
  ASSERT_GE(wave.size(), 44u);
  struct Field {
    const char* name;
    std::size_t at;
    int bytes;
    std::uint32_t expected;
  };
  const std::uint32_t samples = 22050 / 10;
  const std::vector<Field> fields{
      {"RIFF size", 4, 4, static_cast<std::uint32_t>(wave.size() - 8)},
      {"format chunk size", 16, 4, 16},
      {"PCM", 20, 2, 1},
      {"mono", 22, 2, 1},
      {"sample rate", 24, 4, 22050},
      {"bytes per second", 28, 4, 44100},
      {"block align", 32, 2, 2},
      {"bits per sample", 34, 2, 16},
      {"data size", 40, 4, samples * 2},
  };
  EXPECT_EQ(tag(wave, 0), "RIFF");
  EXPECT_EQ(tag(wave, 8), "WAVE");
  EXPECT_EQ(tag(wave, 12), "fmt ");
  EXPECT_EQ(tag(wave, 36), "data");
  for (const Field& f : fields) {
    EXPECT_EQ(field(wave, f.at, f.bytes), f.expected) << f.name;
  }
  EXPECT_EQ(wave.size(), 44 + samples * 2);
}

TEST(Win32Bell, ToneIsAnEightHundredHertzSquareWave) {
  const std::vector<std::uint8_t> wave = bellWave();
  std::vector<std::int16_t> samples;
  for (std::size_t at = 44; at + 1 < wave.size(); at += 2) {
    samples.push_back(static_cast<std::int16_t>(field(wave, at, 2)));
  }
  ASSERT_FALSE(samples.empty());
  int flips = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i] < 0 ? -samples[i] : samples[i], kBellAmplitude) << "sample " << i;
    if (i > 0 && (samples[i] < 0) != (samples[i - 1] < 0)) {
      ++flips;
    }
  }
  // 100 ms of 800 Hz is 80 periods: 160 half periods, so 159 changes of sign within the tone.
  EXPECT_EQ(flips, 159);
  EXPECT_GT(samples.front(), 0);
}

// The tone is played from the image without waiting for it, and a machine without sound stays
// silent rather than playing the system's default sound. Ringing it again and again, and
// silencing it, returns (Wine in the tests has no audio driver).
TEST(Win32Bell, RingingDoesNotWaitForTheTone) {
  const unsigned long flags = bellPlayFlags();
  EXPECT_NE(flags & SND_ASYNC, 0u);
  EXPECT_NE(flags & SND_MEMORY, 0u);
  EXPECT_NE(flags & SND_NODEFAULT, 0u);
  EXPECT_EQ(flags & (SND_LOOP | SND_FILENAME | SND_ALIAS), 0u);
  // SND_RESOURCE shares SND_MEMORY's bit.
  EXPECT_NE(flags & SND_RESOURCE, static_cast<unsigned long>(SND_RESOURCE));
  const Win32Bell bell;
  for (int i = 0; i < 5; ++i) {
    ringBell(bell);
  }
  silenceBell(bell);
}

}  // namespace
}  // namespace pizora
