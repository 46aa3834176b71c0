// The power operation against MPFR: a million seeded bases and exponents, each result compared
// with the exact power (256 bits, rounded once to extended) and with the C library's powl for
// the same operands. Ours must be the correctly rounded value, and never further from the
// exact one than the library's.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "calc/arith.hpp"
#include "core/fault.hpp"
#include "tests/support/sweep.hpp"

namespace pizora {
namespace {

constexpr std::uint16_t kSite = site::arith + 7;
constexpr mpfr_prec_t kReferenceBits = 256;

// The exact value of base^exponent (to 256 bits), the correctly rounded extended value, and the
// error of any extended value from it in units of the last place.
class Reference {
 public:
  Reference() { mpfr_inits2(kReferenceBits, exact_, base_, exponent_, difference_, nullptr); }
  ~Reference() { mpfr_clears(exact_, base_, exponent_, difference_, nullptr); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  void compute(Extended base, Extended exponent) {
    mpfr_set_ld(base_, base, MPFR_RNDN);
    mpfr_set_ld(exponent_, exponent, MPFR_RNDN);
    mpfr_pow(exact_, base_, exponent_, MPFR_RNDN);
  }

  Extended rounded() const { return mpfr_get_ld(exact_, MPFR_RNDN); }

  // Whether the exact value is at most 2^limit.
  bool atMostPowerOfTwo(long limit) const { return mpfr_cmp_ui_2exp(exact_, 1, limit) <= 0; }

  // |value - exact| / ulp, the ulp being that of the extended format at the exact value (the
  // smallest denormal's below the normal range).
  double ulpsFrom(Extended value) {
    mpfr_set_ld(difference_, value, MPFR_RNDN);
    mpfr_sub(difference_, difference_, exact_, MPFR_RNDN);  // exact: 256 bits hold both
    const long ulpExponent = std::max<long>(mpfr_get_exp(exact_) - 64, -16445);
    mpfr_mul_2si(difference_, difference_, -ulpExponent, MPFR_RNDN);
    return std::fabs(mpfr_get_d(difference_, MPFR_RNDN));
  }

 private:
  mpfr_t exact_;
  mpfr_t base_;
  mpfr_t exponent_;
  mpfr_t difference_;
};

// The library's power at run time, as the program computed it before.
Extended libraryPower(Extended base, Extended exponent) {
  volatile Extended held = exponent;
  return std::pow(base, static_cast<Extended>(held));
}

// Uniform in [low, high).
Extended uniform(support::SeededRandom& random, Extended low, Extended high) {
  const Extended unit = std::ldexp(static_cast<Extended>(random()), -64);
  return low + (high - low) * unit;
}

// A positive base with any significand and a binary exponent within +-range.
Extended anyBase(support::SeededRandom& random, int range) {
  const Extended significand = uniform(random, 1, 2);
  const int binaryExponent = static_cast<int>(random.below(2 * range + 1)) - range;
  return std::ldexp(significand, binaryExponent);
}

struct Operands {
  Extended base;
  Extended exponent;
};

// An exponent that takes the base to about 2^t.
Extended exponentFor(Extended base, Extended t) {
  return t / std::log2(base);
}

// The kinds of operands the program meets, and the edges of the range.
Operands drawOperands(support::SeededRandom& random) {
  switch (random.below(10)) {
    case 0:
    case 1: {
      // As / 20 for an attenuation As of 0 to 200 dB, held in its single as the file holds it.
      const float As = static_cast<float>(uniform(random, 0, 200));
      return {10, static_cast<Extended>(As) / 20};
    }
    case 2: {
      // As typed: 0 to 3 decimals.
      static constexpr int kScales[] = {1, 10, 100, 1000};
      const int scale = kScales[random.below(4)];
      const auto count = static_cast<double>(random.below(200 * static_cast<std::uint64_t>(scale)));
      const float As = static_cast<float>(count / scale);
      return {10, static_cast<Extended>(As) / 20};
    }
    case 3: {
      // Whole exponents, which the library multiplies out.
      const Extended base = anyBase(random, 64);
      const Extended limit = std::floor(16000 / std::fabs(std::log2(base)) + 1);
      return {base, std::round(uniform(random, -std::min<Extended>(limit, 200), 200))};
    }
    case 4:
      // Just below the overflow limit.
      {
        const Extended base = anyBase(random, 16383);
        return {base, exponentFor(base, uniform(random, 16383, 16384))};
      }
    case 5:
      // Denormal results, and the smallest normal ones.
      {
        const Extended base = anyBase(random, 16383);
        return {base, exponentFor(base, uniform(random, -16384, -16381))};
      }
    case 6:
      // Bases near 1 with large exponents.
      {
        const Extended base =
            1 + std::ldexp(uniform(random, -1, 1), -static_cast<int>(random.below(60)));
        return {base, std::ldexp(uniform(random, -1, 1), static_cast<int>(random.below(70)))};
      }
    default: {
      // Anywhere in the range.
      const Extended base = anyBase(random, 16383);
      return {base, exponentFor(base, uniform(random, -16384, 16384))};
    }
  }
}

std::string describe(const Operands& operands) {
  char text[128];
  std::snprintf(text, sizeof text, "%La ^ %La", operands.base, operands.exponent);
  return text;
}

TEST(PowerAccuracy, CorrectlyRoundedAndNeverWorseThanTheLibrary) {
  support::SeededRandom random(0x9a7e5b1d2c4f6081ULL);
  Reference reference;
  constexpr int count = 1000000;  // some 15 s in the sanitizer build
  support::SweepTally notCorrectlyRounded;
  support::SweepTally worseThanLibrary;
  long long libraryNotCorrectlyRounded = 0;
  double worstOurs = 0;
  double worstLibrary = 0;
  for (int i = 0; i < count; ++i) {
    const Operands operands = drawOperands(random);
    if (!(operands.base > 0) || !std::isfinite(operands.exponent)) {
      continue;
    }
    reference.compute(operands.base, operands.exponent);
    Extended ours = 0;
    FaultCode fault = FaultCode::None;
    try {
      ours = power(operands.base, operands.exponent, kSite);
    } catch (const Fault& caught) {
      fault = caught.code;
    }
    const Extended expected = reference.rounded();
    if (reference.atMostPowerOfTwo(-16384)) {
      // Below the limit the result is exactly 0.
      EXPECT_TRUE(fault == FaultCode::None && ours == 0) << describe(operands);
      continue;
    }
    if (std::isinf(expected)) {
      EXPECT_EQ(fault, FaultCode::Overflow) << describe(operands);
      continue;
    }
    if (fault != FaultCode::None) {
      ADD_FAILURE() << describe(operands) << ": fault " << static_cast<int>(fault);
      continue;
    }
    const double oursUlps = reference.ulpsFrom(ours);
    const Extended library = libraryPower(operands.base, operands.exponent);
    const double libraryUlps = reference.ulpsFrom(library);
    worstOurs = std::max(worstOurs, oursUlps);
    worstLibrary = std::max(worstLibrary, libraryUlps);
    libraryNotCorrectlyRounded += library != expected ? 1 : 0;
    if (notCorrectlyRounded.mismatch(ours != expected)) {
      ADD_FAILURE() << describe(operands) << ": " << oursUlps << " ulp";
    }
    if (worseThanLibrary.mismatch(oursUlps > libraryUlps)) {
      ADD_FAILURE() << describe(operands) << ": " << oursUlps << " ulp against the library's "
                    << libraryUlps;
    }
    EXPECT_LE(oursUlps, 0.5 + 1e-9) << describe(operands);
  }
  notCorrectlyRounded.finish();
  worseThanLibrary.finish();
  std::cout << notCorrectlyRounded.compared()
            << " results in range: " << notCorrectlyRounded.mismatches()
            << " not correctly rounded, worst " << worstOurs << " ulp; the library's powl "
            << libraryNotCorrectlyRounded << ", worst " << worstLibrary << " ulp\n";
}

// The quick path alone, where it answers, on the program's own powers: 10^(As/20) for As from
// 0.01 to 120 dB in hundredths, and 10 to exponents with any bits between -3.3 and 3.3.
TEST(PowerAccuracy, TheQuickPathsAnswersAreCorrectlyRounded) {
  Reference reference;
  support::SweepTally notCorrectlyRounded;
  auto check = [&](Extended exponent) {
    const std::optional<Extended> quick = power_paths::quick(10, exponent);
    if (!quick) {
      return;
    }
    reference.compute(10, exponent);
    if (notCorrectlyRounded.mismatch(*quick != reference.rounded())) {
      ADD_FAILURE() << describe({10, exponent}) << ": " << reference.ulpsFrom(*quick) << " ulp";
    }
  };
  for (int hundredths = 1; hundredths <= 12000; ++hundredths) {
    const auto As = static_cast<float>(static_cast<double>(hundredths) / 100);
    check(static_cast<Extended>(As) / 20);
  }
  support::SeededRandom random(0x3c5d7e9fa1b2c4d6ULL);
  for (int i = 0; i < 200000; ++i) {
    check(uniform(random, -3.3L, 3.3L));
  }
  notCorrectlyRounded.finish();
  EXPECT_GT(notCorrectlyRounded.compared(), 200000);
}

}  // namespace
}  // namespace pizora
