// The power's two paths held to each other: where the quick path on pairs of doubles gives a
// result it must be the binary128 path's, bit for bit, on seeded operands of every kind the
// quick path takes, on the program's own 10^(As/20) for As from 0.01 to 120 dB, and on powers
// constructed to lie within a hair of a halfway point, whose correctly rounded value is also
// worked out exactly in integers here. PIZORA_LONG=1 makes the seeded sweep 30 times longer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "calc/arith.hpp"
#include "core/fault.hpp"
#include "tests/support/sweep.hpp"

namespace pizora {
namespace {

constexpr std::uint16_t kSite = site::arith + 8;

std::string describe(Extended base, Extended exponent) {
  char text[128];
  std::snprintf(text, sizeof text, "%La ^ %La", base, exponent);
  return text;
}

// The 80 bits of the extended format (the rest of its storage is padding).
bool sameBits(Extended a, Extended b) {
  return std::memcmp(&a, &b, 10) == 0;
}

// How often the quick path answered, and whether every answer was the binary128 one.
struct Agreement {
  support::SweepTally differs;
  long long answered = 0;
  long long declined = 0;
  long long declinedInRange = 0;  // with the result between 2^-63 and 2^63

  // Compares the paths on one pair of operands; false when binary128 faults (out of range).
  void compare(Extended base, Extended exponent, const std::optional<Extended>& expected = {}) {
    Extended slow = 0;
    try {
      slow = power_paths::binary128(base, exponent, kSite);
    } catch (const Fault&) {
      EXPECT_FALSE(power_paths::quick(base, exponent).has_value()) << describe(base, exponent);
      return;
    }
    if (expected && slow != *expected) {
      ADD_FAILURE() << describe(base, exponent) << ": binary128 gives "
                    << static_cast<double>(slow);
    }
    const std::optional<Extended> quick = power_paths::quick(base, exponent);
    if (!quick) {
      ++declined;
      declinedInRange += slow > 0x1p-63L && slow < 0x1p63L ? 1 : 0;
      return;
    }
    ++answered;
    if (differs.mismatch(!sameBits(*quick, slow))) {
      char text[64];
      std::snprintf(text, sizeof text, "%La against %La", *quick, slow);
      ADD_FAILURE() << describe(base, exponent) << ": quick " << text;
    }
  }
};

Extended uniform(support::SeededRandom& random, Extended low, Extended high) {
  return low + (high - low) * std::ldexp(static_cast<Extended>(random()), -64);
}

// A base with a random 64-bit significand and a binary exponent within +-range.
Extended anyBase(support::SeededRandom& random, int range) {
  const Extended significand = 1 + std::ldexp(static_cast<Extended>(random() >> 1), -63);
  return std::ldexp(significand, static_cast<int>(random.below(2 * range + 1)) - range);
}

TEST(PowerPaths, QuickAgreesWithBinary128OnSeededOperands) {
  support::SeededRandom random(0x70a3e11c5b2d4f97ULL);
  Agreement agreement;
  const int count = support::sweepSize(200000, 6000000);
  for (int i = 0; i < count; ++i) {
    Extended base = 10;
    Extended exponent = 0;
    switch (random.below(6)) {
      case 0: {
        // 10^(As/20) with As a single of 0 to 400 dB, as the solution forms it.
        const auto As = static_cast<float>(uniform(random, 0, 400));
        exponent = static_cast<Extended>(As) / 20;
        break;
      }
      case 1:
        // Any base, a result anywhere in the quick path's range and a little beyond.
        base = anyBase(random, 16000);
        exponent = uniform(random, -66, 66) / std::log2(base);
        break;
      case 2:
        // Bases near 1 with large exponents.
        base = 1 + std::ldexp(uniform(random, -1, 1), -static_cast<int>(random.below(62)));
        exponent = std::ldexp(uniform(random, -1, 1), static_cast<int>(random.below(70)));
        break;
      case 3: {
        // Whole and half exponents of small bases.
        base = anyBase(random, 8);
        exponent =
            std::ldexp(std::round(uniform(random, -40, 40)), -static_cast<int>(random.below(3)));
        break;
      }
      case 4:
        // Tiny exponents, whose powers round to 1 or next to it.
        base = anyBase(random, 1000);
        exponent = std::ldexp(uniform(random, -1, 1), -static_cast<int>(random.below(120)));
        break;
      default:
        // Bases at the edges of the normal range.
        base =
            random.chance(50) ? anyBase(random, 4) * 0x1p-16376L : anyBase(random, 4) * 0x1p16379L;
        exponent = uniform(random, -60, 60) / std::log2(base);
        break;
    }
    agreement.compare(base, exponent);
  }
  agreement.differs.finish();
  // The quick path must carry the work in its range, or the program is as slow as before.
  EXPECT_LT(agreement.declinedInRange * 1000, agreement.answered);
}

TEST(PowerPaths, TheAttenuationGridAgreesAndIsAnsweredQuickly) {
  Agreement agreement;
  for (int hundredths = 1; hundredths <= 12000; ++hundredths) {
    // As read from its text (the double nearest, then the single nearest to that), over 20.
    const auto As = static_cast<float>(static_cast<double>(hundredths) / 100);
    const Extended exponent = static_cast<Extended>(As) / 20;
    agreement.compare(10, exponent);
    ASSERT_EQ(power(10, exponent, kSite), power_paths::binary128(10, exponent, kSite)) << As;
  }
  agreement.differs.finish();
  EXPECT_LE(agreement.declined, 12) << "of 12000";
}

// x rounded to 64 significant bits, ties to even, times 2^scale: the correctly rounded
// extended value of the whole number x 2^scale.
Extended roundedExactly(unsigned __int128 x, int scale) {
  int dropped = 0;
  while ((x >> dropped) >> 64 != 0) {
    ++dropped;
  }
  if (dropped == 0) {
    return std::ldexp(static_cast<Extended>(static_cast<std::uint64_t>(x)), scale);
  }
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (dropped - 1);
  const unsigned __int128 rest = x & ((half << 1) - 1);
  unsigned __int128 kept = x >> dropped;
  if (rest > half || (rest == half && (kept & 1) != 0)) {
    ++kept;
  }
  if (kept >> 64 != 0) {
    kept >>= 1;
    ++dropped;
  }
  return std::ldexp(static_cast<Extended>(static_cast<std::uint64_t>(kept)), scale + dropped);
}

// How far the dropped bits of x lie from half a unit of its 64-bit rounding, in units of the
// last dropped bit; -1 when x has 64 bits or fewer.
long long distanceFromHalf(unsigned __int128 x) {
  int dropped = 0;
  while ((x >> dropped) >> 64 != 0) {
    ++dropped;
  }
  if (dropped == 0) {
    return -1;
  }
  const auto half = static_cast<long long>(1) << (dropped - 1);
  const auto rest =
      static_cast<long long>(x & ((static_cast<unsigned __int128>(1) << dropped) - 1));
  return rest > half ? rest - half : half - rest;
}

// Squares of 40-bit and cubes of 27-bit whole numbers whose 80-bit exact powers lie within
// 64 units of the 16 or 17 dropped bits of a halfway point: 2^-70 to 2^-80 of the result from
// it, on both sides of the quick path's error bound. Each is also scaled down by 2^20 or 2^21,
// so that the results fall on both sides of a power of two in the quick path's own scaling.
TEST(PowerPaths, PowersNextToAHalfwayPointRoundCorrectlyOnBothPaths) {
  struct Family {
    int exponent;
    int bits;
  };
  const Family families[] = {{2, 40}, {3, 27}};
  support::SeededRandom random(0x4a1f0c93d7e6b285ULL);
  Agreement agreement;
  int found = 0;
  for (const Family& family : families) {
    for (int draw = 0; draw < 400000; ++draw) {
      const std::uint64_t b = (random() >> (64 - family.bits)) | (1ULL << (family.bits - 1));
      unsigned __int128 x = 1;
      for (int i = 0; i < family.exponent; ++i) {
        x *= b;
      }
      const long long distance = distanceFromHalf(x);
      if (distance < 0 || distance > 64) {
        continue;
      }
      ++found;
      for (const int shift : {0, 20, 21}) {
        const Extended base = std::ldexp(static_cast<Extended>(b), -shift);
        const Extended expected = roundedExactly(x, -shift * family.exponent);
        agreement.compare(base, family.exponent, expected);
        EXPECT_EQ(power(base, family.exponent, kSite), expected) << describe(base, family.exponent);
      }
    }
  }
  agreement.differs.finish();
  EXPECT_GT(found, 100);
  // Some lie beyond the bound and are answered, some within it and are left to binary128.
  EXPECT_GT(agreement.answered, 0);
  EXPECT_GT(agreement.declined, 0);
}

// Exactly halfway: (w^2)^1.5 = w^3 with 65 bits for odd w, which only the binary128 path
// decides; the quick path must leave every one of them.
TEST(PowerPaths, ExactHalfwayPowersAreLeftToBinary128) {
  int cases = 0;
  for (std::uint64_t w = 2642246; w < 2642246 + 4000; ++w) {  // 2^(64/3) = 2642245.9
    const unsigned __int128 cube = static_cast<unsigned __int128>(w) * w * w;
    if (w % 2 == 0 || cube >> 65 != 0) {
      continue;
    }
    ++cases;
    const Extended base = static_cast<Extended>(w * w);
    EXPECT_FALSE(power_paths::quick(base, 1.5L).has_value()) << w;
    EXPECT_EQ(power(base, 1.5L, kSite), roundedExactly(cube, 0)) << w;
  }
  EXPECT_GT(cases, 1000);
}

}  // namespace
}  // namespace pizora
