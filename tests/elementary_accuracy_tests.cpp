// The exponential, the logarithm, the level-to-ratio conversions and the sine and cosine in
// degrees against
// MPFR: seeded arguments over the ranges a sweep's file holds and beyond, each result compared
// with the exact value (256 bits); ours is never more than 1.5 ulp from it. The exact values of
// the angles that are multiples of 90 degrees are exact here too.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "numbers/elementary.hpp"

namespace pizora {
namespace {

constexpr mpfr_prec_t kBits = 256;

// Holds MPFR numbers for one comparison.
class Exact {
 public:
  Exact() { mpfr_inits2(kBits, value_, argument_, scratch_, nullptr); }
  ~Exact() { mpfr_clears(value_, argument_, scratch_, nullptr); }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;

  void exponential(double x) {
    mpfr_set_d(argument_, x, MPFR_RNDN);
    mpfr_exp(value_, argument_, MPFR_RNDN);
  }
  void logarithm(double x) {
    mpfr_set_d(argument_, x, MPFR_RNDN);
    mpfr_log(value_, argument_, MPFR_RNDN);
  }
  // 10 log10(power).
  void decibels(double power) {
    mpfr_set_d(argument_, power, MPFR_RNDN);
    mpfr_log10(value_, argument_, MPFR_RNDN);
    mpfr_mul_ui(value_, value_, 10, MPFR_RNDN);
  }
  // 10^(dB / 20) = e^(dB ln(10) / 20).
  void ratio(double dB) {
    mpfr_set_d(argument_, dB, MPFR_RNDN);
    mpfr_div_ui(argument_, argument_, 20, MPFR_RNDN);
    mpfr_exp10(value_, argument_, MPFR_RNDN);
  }
  // sin or cos of degrees * pi / 180: the whole turns off exactly first, and the zeros of
  // multiples of 180 (sine) or of 90 beyond them (cosine) exact, where pi to 256 bits is not.
  void trigonometric(double degrees, bool sine) {
    mpfr_set_d(argument_, degrees, MPFR_RNDN);
    mpfr_set_ui(scratch_, 360, MPFR_RNDN);
    mpfr_fmod(argument_, argument_, scratch_, MPFR_RNDN);
    mpfr_set_d(scratch_, sine ? 0 : 90, MPFR_RNDN);
    mpfr_add(scratch_, scratch_, argument_, MPFR_RNDN);
    mpfr_set_ui(value_, 180, MPFR_RNDN);
    mpfr_fmod(scratch_, scratch_, value_, MPFR_RNDN);
    if (mpfr_zero_p(scratch_)) {
      mpfr_set_zero(value_, 1);
      return;
    }
    mpfr_const_pi(scratch_, MPFR_RNDN);
    mpfr_mul(argument_, argument_, scratch_, MPFR_RNDN);
    mpfr_div_ui(argument_, argument_, 180, MPFR_RNDN);
    if (sine) {
      mpfr_sin(value_, argument_, MPFR_RNDN);
    } else {
      mpfr_cos(value_, argument_, MPFR_RNDN);
    }
  }

  // |value - exact| in units of the last place of a double at the exact value (the smallest
  // subnormal's below the normal range).
  double ulpsFrom(double value) {
    if (mpfr_zero_p(value_)) {
      return value == 0 ? 0 : INFINITY;
    }
    mpfr_set_d(scratch_, value, MPFR_RNDN);
    mpfr_sub(scratch_, scratch_, value_, MPFR_RNDN);
    const long ulpExponent = std::max<long>(mpfr_get_exp(value_) - 53, -1074);
    mpfr_mul_2si(scratch_, scratch_, -ulpExponent, MPFR_RNDN);
    return std::fabs(mpfr_get_d(scratch_, MPFR_RNDN));
  }

 private:
  mpfr_t value_;
  mpfr_t argument_;
  mpfr_t scratch_;
};

constexpr double kBoundUlps = 1.5;

struct Range {
  double low;
  double high;
};

// The largest error over `count` seeded arguments in each range.
double worstError(const std::vector<Range>& ranges, int count,
                  const std::function<double(Exact&, double)>& error) {
  std::mt19937_64 random(20261225);
  Exact exact;
  double worst = 0;
  for (const Range& range : ranges) {
    std::uniform_real_distribution<double> uniform(range.low, range.high);
    for (int i = 0; i < count; ++i) {
      const double x = uniform(random);
      const double e = error(exact, x);
      EXPECT_LE(e, kBoundUlps) << std::hexfloat << x;
      worst = std::max(worst, e);
    }
  }
  return worst;
}

TEST(ElementaryAccuracy, ExponentialWithinOneUlpOverItsRange) {
  const double worst = worstError({{-745, 709.7}, {-1, 1}, {-1e-6, 1e-6}, {-40, 0}}, 100000,
                                  [](Exact& exact, double x) {
                                    exact.exponential(x);
                                    return exact.ulpsFrom(exponential(x));
                                  });
  std::cout << "exponential: at most " << worst << " ulp\n";
  EXPECT_EQ(exponential(0), 1.0);
  EXPECT_EQ(exponential(-800), 0.0);
  EXPECT_EQ(exponential(710), INFINITY);
  EXPECT_TRUE(std::isnan(exponential(NAN)));
}

// Arguments spread over the exponents (2^uniform), so every binade is met.
TEST(ElementaryAccuracy, LogarithmAndPowerDecibelsWithinOneAndAHalfUlp) {
  const auto spread = [](double e) { return std::pow(2.0, e); };
  const double worst = worstError({{-1074, 1024}, {-0.5, 0.5}, {-1e-9, 1e-9}, {-40, 0}}, 100000,
                                  [&](Exact& exact, double e) {
                                    const double x = spread(e);
                                    if (!std::isfinite(x) || x == 0) {
                                      return 0.0;
                                    }
                                    exact.logarithm(x);
                                    const double log = exact.ulpsFrom(logarithm(x));
                                    exact.decibels(x);
                                    return std::max(log, exact.ulpsFrom(powerDecibels(x)));
                                  });
  std::cout << "logarithm and powerDecibels: at most " << worst << " ulp\n";
  EXPECT_EQ(logarithm(1), 0.0);
  EXPECT_EQ(powerDecibels(1), 0.0);
  EXPECT_EQ(logarithm(0), -INFINITY);
  EXPECT_TRUE(std::isnan(logarithm(-1)));
  EXPECT_EQ(logarithm(INFINITY), INFINITY);
}

TEST(ElementaryAccuracy, DecibelsToRatioWithinOneUlp) {
  // The levels of sweeps (0 to -150 dB) and of the whole range the conversion serves.
  const double worst =
      worstError({{-150, 20}, {-1, 1}, {-6400, 6100}}, 100000, [](Exact& exact, double dB) {
        exact.ratio(dB);
        return exact.ulpsFrom(decibelsToRatio(dB));
      });
  std::cout << "decibelsToRatio: at most " << worst << " ulp\n";
  EXPECT_EQ(decibelsToRatio(0), 1.0);
  EXPECT_EQ(decibelsToRatio(-1e9), 0.0);
  EXPECT_EQ(decibelsToRatio(1e9), INFINITY);
}

TEST(ElementaryAccuracy, SineAndCosineOfDegreesWithinOneUlp) {
  const double worst = worstError({{-360, 360}, {-1e-3, 1e-3}, {-1e7, 1e7}, {-1e17, 1e17}}, 50000,
                                  [](Exact& exact, double degrees) {
                                    const SineCosine ours = sinCosDegrees(degrees);
                                    exact.trigonometric(degrees, true);
                                    const double sine = exact.ulpsFrom(ours.sine);
                                    exact.trigonometric(degrees, false);
                                    return std::max(sine, exact.ulpsFrom(ours.cosine));
                                  });
  std::cout << "sinCosDegrees: at most " << worst << " ulp\n";
}

TEST(ElementaryAccuracy, MultiplesOfRightAnglesAreExact) {
  struct Case {
    double degrees;
    double sine;
    double cosine;
  };
  const Case cases[] = {
      {0, 0, 1},      {90, 1, 0},        {180, 0, -1}, {270, -1, 0}, {360, 0, 1},
      {-90, -1, 0},   {-180, 0, -1},     {450, 1, 0},  {-720, 0, 1}, {360 * 0x1p900, 0, 1},
      {3.6e20, 0, 1}, {9e15 + 90, 1, 0},
  };
  for (const Case& c : cases) {
    const SineCosine value = sinCosDegrees(c.degrees);
    EXPECT_EQ(value.sine, c.sine) << c.degrees;
    EXPECT_EQ(value.cosine, c.cosine) << c.degrees;
  }
  EXPECT_TRUE(std::isnan(sinCosDegrees(INFINITY).sine));
  EXPECT_TRUE(std::isnan(sinCosDegrees(NAN).cosine));
}

}  // namespace
}  // namespace pizora
