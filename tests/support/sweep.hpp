// What the seeded sweeps share: the size switch (PIZORA_LONG=1 makes a sweep its long size, for
// ctest -L long), a seeded generator of random choices, and the tally of mismatches against a
// reference, which reports the first few in full and counts the rest.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>

namespace pizora::support {

// True when the sweeps are to take their long sizes.
inline bool longSweep() {
  const char* flag = std::getenv("PIZORA_LONG");
  return flag != nullptr && std::string_view(flag) == "1";
}

// The number of inputs of a sweep: `ordinary` in every test run, `full` in the long one.
inline int sweepSize(int ordinary, int full) {
  return longSweep() ? full : ordinary;
}

// A fixed-seed 64-bit Mersenne Twister with the choices the sweeps make of it. Each choice
// draws exactly one number, so a sweep's inputs depend only on its seed and the order of its
// choices. It is a uniform random bit generator too, for the standard distributions.
class SeededRandom {
 public:
  using result_type = std::uint64_t;

  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}

  static constexpr result_type min() { return std::mt19937_64::min(); }
  static constexpr result_type max() { return std::mt19937_64::max(); }
  result_type operator()() { return engine_(); }

  // 0 to n - 1.
  std::uint64_t below(std::uint64_t n) { return engine_() % n; }
  // True `percent` times in a hundred.
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
  // Uniform in [0, 1).
  double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

 private:
  std::mt19937_64 engine_;
};

// Counts the comparisons of a sweep and its mismatches. The first `reported` mismatches fail
// the test with their own message; finish() fails it once more with the total.
class SweepTally {
 public:
  explicit SweepTally(int reported = 20) : reported_(reported) {}

  // Counts one comparison; true when it is a mismatch that is still to be reported in full:
  //   if (tally.mismatch(actual != expected)) { ADD_FAILURE() << ...; }
  bool mismatch(bool differs) {
    ++compared_;
    if (!differs) {
      return false;
    }
    ++mismatches_;
    return mismatches_ <= reported_;
  }

  long long compared() const { return compared_; }
  long long mismatches() const { return mismatches_; }

  void finish() const { EXPECT_EQ(mismatches_, 0) << "of " << compared_ << " compared"; }

 private:
  int reported_;
  long long compared_ = 0;
  long long mismatches_ = 0;
};

}  // namespace pizora::support
