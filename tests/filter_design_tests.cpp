// The filter layer against oracles that compute the same thing another way: the prototype's
// g values against the published tables and its poles against its closed-form response; the
// nodal analysis of one crystal against the divider's closed form; the refined ladder of
// lossless identical crystals against the prototype's ripple and bandwidth; the refined loss of
// lossy crystals (with a negligible Co) against the closed-form loss of an exact compensation;
// ladders of real, scattered crystals against the figures the design promises, built of E24
// capacitors too.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "filter/design.hpp"
#include "filter/figures.hpp"
#include "filter/ladder.hpp"
#include "filter/parts.hpp"
#include "filter/prototype.hpp"
#include "support/sweep.hpp"

namespace pizora::filter {
namespace {

TEST(PrototypeG, MatchesThePublishedTables) {
  struct Row {
    Prototype prototype;
    std::vector<double> g;  // g1 .. g(n+1), four decimals as tabulated
  };
  const Row rows[] = {
      {{Response::Butterworth, 3, 0}, {1.0, 2.0, 1.0, 1.0}},
      {{Response::Butterworth, 4, 0}, {0.7654, 1.8478, 1.8478, 0.7654, 1.0}},
      {{Response::Chebyshev, 3, 0.1}, {1.0316, 1.1474, 1.0316, 1.0}},
      {{Response::Chebyshev, 3, 0.5}, {1.5963, 1.0967, 1.5963, 1.0}},
      {{Response::Chebyshev, 4, 0.5}, {1.6703, 1.1926, 2.3661, 0.8419, 1.9841}},
      {{Response::Chebyshev, 5, 0.1}, {1.1468, 1.3712, 1.9750, 1.3712, 1.1468, 1.0}},
  };
  for (const Row& row : rows) {
    const std::vector<double> g = prototypeG(row.prototype);
    ASSERT_EQ(g.size(), row.g.size() + 1);
    EXPECT_EQ(g[0], 1);
    for (std::size_t k = 0; k < row.g.size(); ++k) {
      EXPECT_NEAR(g[k + 1], row.g[k], 1e-4) << row.prototype.order << " g" << k + 1;
    }
  }
}

// |H(jw)|^2 = prod |p_k|^2 / prod |jw - p_k|^2 (scaled to the prototype's value at w = 0) is the
// closed-form response, and the edge finder inverts it.
TEST(PrototypePoles, GiveTheClosedFormResponse) {
  for (const Response response : {Response::Butterworth, Response::Chebyshev}) {
    for (int n = kMinOrder; n <= kMaxOrder; ++n) {
      const Prototype prototype{response, n, 0.2};
      const std::vector<std::complex<double>> poles = prototypePoles(prototype);
      auto fromPoles = [&](double w) {
        std::complex<double> h = 1;
        for (const auto& p : poles) {
          h *= -p / (std::complex<double>{0, w} - p);
        }
        return -20 * std::log10(std::abs(h));
      };
      const double atZero = prototypeLossDb(prototype, 0) - fromPoles(0);
      for (const double w : {0.1, 0.5, 0.9, 1.0, 1.3, 2.0}) {
        EXPECT_NEAR(fromPoles(w) + atZero, prototypeLossDb(prototype, w), 1e-9) << n << " " << w;
      }
      EXPECT_NEAR(prototypeLossDb(prototype, prototypeOmegaAt(prototype, 60)), 60, 1e-9);
    }
  }
}

TEST(PredistortionLimit, IsTheInverseOfTheLeastPoleDamping) {
  // The 8-pole 0.2 dB Chebyshev: 1 / (sinh(asinh(1 / eps) / 8) sin(pi / 16)).
  EXPECT_NEAR(predistortionLimit({Response::Chebyshev, 8, 0.2}), 18.13, 0.01);
  EXPECT_NEAR(compensationLossDb({Response::Chebyshev, 8, 0.2}, 73), 2.6, 0.05);
  EXPECT_NEAR(compensationLossDb({Response::Chebyshev, 8, 0.2}, 27), 10.2, 0.05);
  EXPECT_NEAR(predistortionLimit({Response::Butterworth, 4, 0}), 1 / std::sin(std::numbers::pi / 8),
              1e-12);
}

// One crystal between the terminations: S21 = 2 sqrt(R1 R2) / (R1 + R2 + Z).
TEST(Analyse, OneCrystalIsTheDividersClosedForm) {
  const Crystal crystal{
      .name = "X", .fr = 9e6, .Rs = 12, .Ls = 0.02, .Co = 4e-12, .uncertainty = {}};
  Ladder ladder{.crystals = {crystal}, .seriesC = {33e-12}, .couplingC = {}, .R1 = 50, .R2 = 200};
  for (const double f : {8.999e6, 9e6, 9.0004e6, 9.01e6, 9.03e6}) {
    const double w = 2 * std::numbers::pi * f;
    const std::complex<double> j{0, 1};
    const std::complex<double> arm = 12.0 + j * w * 0.02 + 1.0 / (j * w * motionalCs(crystal));
    const std::complex<double> z = 1.0 / (1.0 / arm + j * w * 4e-12) + 1.0 / (j * w * 33e-12);
    const std::complex<double> s21 = 2 * std::sqrt(50.0 * 200.0) / (250.0 + z);
    const std::complex<double> s11 = (z + 200.0 - 50.0) / (z + 200.0 + 50.0);
    const Point point = analyse(ladder, Matching{}, f);
    EXPECT_LT(std::abs(point.s21 - s21), 1e-9 * std::abs(s21)) << f;
    EXPECT_LT(std::abs(point.s11 - s11), 1e-9) << f;
  }
}

std::vector<Crystal> identical(int n, double fr, double Ls, double Co, double Rs) {
  std::vector<Crystal> crystals;
  for (int i = 0; i < n; ++i) {
    crystals.push_back({.name = "X" + std::to_string(i + 1),
                        .fr = fr,
                        .Rs = Rs,
                        .Ls = Ls,
                        .Co = Co,
                        .uncertainty = {}});
  }
  return crystals;
}

Figures figuresOf(const Ladder& ladder, const Prototype& prototype, double f0, double bandwidth) {
  return measureFigures([&](double f) { return analyse(ladder, Matching{}, f); }, prototype,
                        spanFor(prototype, f0, bandwidth));
}

// The prototype's -60 dB bandwidth over the reactance of the crystal (its arm with Co across it,
// in closed form), with the band's edges where the figures found them.
double prototypeBandwidth60(const Prototype& prototype, const Crystal& crystal,
                            const Figures& figures) {
  auto x = [&](double f) {
    const double w = 2 * std::numbers::pi * f;
    const double arm = w * crystal.Ls - 1 / (w * motionalCs(crystal));
    return arm / (1 - w * crystal.Co * arm);
  };
  const double low = x(figures.lower);
  const double high = x(figures.upper);
  const double omega60 = prototypeOmegaAt(prototype, 60);
  auto at = [&](double omega, double a, double b) {
    for (int i = 0; i < 100; ++i) {
      const double m = (a + b) / 2;
      ((2 * x(m) - low - high) / (high - low) < omega ? a : b) = m;
    }
    return a;
  };
  const double fp = parallelResonance(crystal);
  return at(omega60, figures.upper, fp) -
         at(-omega60, figures.lower - 100 * figures.bandwidth, figures.lower);
}

// Lossless identical crystals: the refined ladder has the prototype's ripple and design bandwidth,
// and its -60 dB bandwidth is the prototype's (over the crystals' reactance, which Co bends).
TEST(Refine, LosslessIdenticalCrystalsGiveThePrototype) {
  struct Crystals {
    double fr;
    double Ls;
    double Co;
  };
  const Crystals kinds[] = {{4e6, 0.070, 3.7e-12}, {9e6, 0.020, 4.0e-12}, {10e6, 0.015, 4.2e-12}};
  struct Case {
    int kind;
    Response response;
    int n;
    double bandwidth;
  };
  const Case cases[] = {
      {0, Response::Chebyshev, 2, 300},    {0, Response::Butterworth, 3, 1000},
      {0, Response::Chebyshev, 6, 2400},   {0, Response::Chebyshev, 8, 3000},
      {1, Response::Butterworth, 2, 3000}, {1, Response::Chebyshev, 4, 500},
      {1, Response::Butterworth, 8, 2400}, {1, Response::Chebyshev, 10, 1000},
      {2, Response::Chebyshev, 3, 3000},   {2, Response::Butterworth, 5, 300},
      {2, Response::Chebyshev, 7, 1800},   {2, Response::Butterworth, 10, 3000},
  };
  for (const Case& c : cases) {
    const Crystals& kind = kinds[c.kind];
    const Prototype prototype{c.response, c.n, c.response == Response::Chebyshev ? 0.2 : 0};
    const auto crystals = identical(c.n, kind.fr, kind.Ls, kind.Co, 0);
    const auto classical = classicalDesign(ladderOrder(crystals), prototype, c.bandwidth);
    ASSERT_TRUE(classical) << classical.error().message;
    const Refined refined = refine(*classical, prototype, c.bandwidth);
    const Figures figures = figuresOf(refined.ladder, prototype, refined.f0, c.bandwidth);
    const std::string what = std::to_string(c.n) + " poles, " + std::to_string(c.bandwidth) +
                             " Hz at " + std::to_string(kind.fr);
    EXPECT_NEAR(figures.lossDb, 0, 0.02) << what;
    EXPECT_NEAR(figures.bandwidth / c.bandwidth, 1, 0.005) << what;
    if (c.response == Response::Chebyshev) {
      EXPECT_NEAR(figures.rippleDb, 0.2, 0.02) << what;
    } else {
      EXPECT_LT(figures.rippleDb, 0.02) << what;
    }
    if (!std::isnan(figures.bandwidth60)) {
      EXPECT_NEAR(figures.bandwidth60 / prototypeBandwidth60(prototype, crystals[0], figures), 1,
                  0.01)
          << what;
    }
  }
}

// Identical lossy crystals with a negligible Co: the least loss the refinement finds is that of
// the exact compensation in closed form.
TEST(Refine, LossyIdenticalCrystalsCostTheCompensationsLoss) {
  const Prototype prototype{Response::Chebyshev, 8, 0.2};
  const double f = 4.9e6;
  const double Ls = 0.070;
  const double bandwidth = 2400;
  for (const double qu : {150000.0, 55000.0}) {
    const double rs = 2 * std::numbers::pi * f * Ls / qu;
    const auto crystals = identical(8, f, Ls, 1e-15, rs);
    const auto classical = classicalDesign(ladderOrder(crystals), prototype, bandwidth);
    ASSERT_TRUE(classical);
    const double q0 = normalisedQ(crystals, bandwidth, classical->f0);
    const Refined refined = refine(*classical, prototype, bandwidth);
    const Figures figures = figuresOf(refined.ladder, prototype, refined.f0, bandwidth);
    // Within the loss of a q0 0.5 % either side: near the limit the loss is steep in q0, and the
    // ladder's mapping of the band onto the prototype's is exact only for a narrow band.
    EXPECT_GT(figures.lossDb, compensationLossDb(prototype, q0 * 1.005)) << qu;
    EXPECT_LT(figures.lossDb, compensationLossDb(prototype, q0 / 1.005)) << qu;
    EXPECT_NEAR(figures.bandwidth / bandwidth, 1, 0.01) << qu;
    EXPECT_LT(figures.rippleDb, 0.2 + 0.005) << qu;
  }
}

// The -60 dB bandwidth of a lossless design of the ripple asked: the classical lossless design's
// where its own ripple is within the one asked, else the wider of it and the ideal response's
// (the prototype over the reactance of a crystal of the set's mean values, in closed form, on the
// design band around the classical centre).
struct Reference {
  double bandwidth60;
  SkirtReference reference;
};

Reference referenceOf(const std::vector<Crystal>& crystals, const Prototype& prototype,
                      const Figures& plain, double f0, double bandwidth) {
  const double within =
      prototype.response == Response::Chebyshev ? prototype.rippleDb + 0.005 : 0.05;
  if (plain.rippleDb <= within) {
    return {plain.bandwidth60, SkirtReference::LosslessDesign};
  }
  Crystal mean{};
  for (const Crystal& c : crystals) {
    mean.fr += c.fr / crystals.size();
    mean.Ls += c.Ls / crystals.size();
    mean.Co += c.Co / crystals.size();
  }
  Figures band{};
  band.lower = f0 - bandwidth / 2;
  band.upper = f0 + bandwidth / 2;
  band.bandwidth = bandwidth;
  const double ideal = prototypeBandwidth60(prototype, mean, band);
  if (ideal > plain.bandwidth60) {
    return {ideal, SkirtReference::IdealResponse};
  }
  return {plain.bandwidth60, SkirtReference::LosslessDesign};
}

// The filters lots of real crystals are designed for: the response, its ripple, the
// poles, the bandwidth, and the crystals' fr and Ls.
struct AskedFilter {
  Response response;
  double rippleDb;
  int n;
  double bandwidth;
  double fr;
  double Ls;
};
const AskedFilter kAskedFilters[] = {
    {Response::Chebyshev, 0.2, 4, 2400, 4.9e6, 0.070},
    {Response::Chebyshev, 0.2, 8, 2700, 4.9e6, 0.070},
    {Response::Butterworth, 0, 4, 2400, 4.9e6, 0.070},
    {Response::Chebyshev, 0.5, 3, 2700, 9e6, 0.020},
    {Response::Butterworth, 0, 6, 1800, 4.9e6, 0.070},
    {Response::Butterworth, 0, 4, 800, 4.9e6, 0.070},
    {Response::Chebyshev, 0.5, 4, 1000, 4.9e6, 0.100},
    {Response::Butterworth, 0, 6, 1000, 4.9e6, 0.070},
    {Response::Butterworth, 0, 10, 1600, 4.9e6, 0.070},
    {Response::Chebyshev, 0.1, 6, 2400, 4.9e6, 0.070},
    {Response::Chebyshev, 0.05, 10, 2000, 4.9e6, 0.100},
    {Response::Chebyshev, 0.1, 10, 2400, 4.9e6, 0.100},
    {Response::Chebyshev, 0.2, 8, 2400, 4.9e6, 0.100},
};

// Lots of real crystals: fr within +- 20 Hz, Rs 5 to 40 ohm, Ls +- 1 %, Co 3 to 6 pF. Where the
// loss allows (q0 at least 1.5 times the limit, the loss under 6 dB), the refined ladder gives the
// response asked for and its -60 dB bandwidth is at most 5 % wider than that of a lossless design
// of the ripple asked (referenceOf); built of E24 capacitors it keeps the bandwidth within 3 %.
// The 6-pole 0.1 dB Chebyshev's classical design misses its ripple several times over with this
// scatter of Co, and its skirts are steeper than a 0.1 dB design's can be.
TEST(Refine, RealCrystalsMeetTheResponseAskedWhereTheLossAllows) {
  std::mt19937_64 random(23);
  auto uniform = [&](double low, double high) {
    return low + (high - low) * std::uniform_real_distribution<double>(0, 1)(random);
  };
  int met = 0;
  // The first ten, each a lot drawn in turn.
  for (const AskedFilter& c : std::span(kAskedFilters).first(10)) {
    const Prototype prototype{c.response, c.n, c.rippleDb};
    std::vector<Crystal> crystals;
    for (int i = 0; i < c.n; ++i) {
      crystals.push_back({.name = "X" + std::to_string(i + 1),
                          .fr = c.fr + uniform(-20, 20),
                          .Rs = uniform(5, 40),
                          .Ls = c.Ls * uniform(0.99, 1.01),
                          .Co = uniform(3e-12, 6e-12),
                          .uncertainty = {}});
    }
    const auto classical = classicalDesign(ladderOrder(crystals), prototype, c.bandwidth);
    ASSERT_TRUE(classical);
    const double q0 = normalisedQ(crystals, c.bandwidth, classical->f0);
    ASSERT_GE(q0, 1.5 * predistortionLimit(prototype));
    const Refined refined = refine(*classical, prototype, c.bandwidth);
    const Figures figures = figuresOf(refined.ladder, prototype, refined.f0, c.bandwidth);
    if (figures.lossDb > 6) {
      continue;
    }
    ++met;
    const Figures plain =
        figuresOf(lossless(classical->ladder), prototype, classical->f0, c.bandwidth);
    const std::string what = std::to_string(c.n) + " poles, " + std::to_string(c.bandwidth) +
                             (c.response == Response::Chebyshev ? " Chebyshev" : " Butterworth");
    EXPECT_NEAR(figures.bandwidth / c.bandwidth, 1, 0.01) << what;
    EXPECT_LE(figures.rippleDb, c.response == Response::Chebyshev ? c.rippleDb + 0.005 : 0.05)
        << what;
    // Where the Co of the crystals holds the far skirt above -60 dB, the classical design's
    // does not reach it either.
    if (!std::isnan(plain.bandwidth60)) {
      const Reference reference =
          referenceOf(crystals, prototype, plain, classical->f0, c.bandwidth);
      const Skirts skirts = referenceSkirts(*classical, prototype, c.bandwidth);
      EXPECT_EQ(skirts.reference, reference.reference) << what;
      EXPECT_NEAR(skirts.bandwidth60 / reference.bandwidth60, 1, 0.002) << what;
      EXPECT_LE(figures.bandwidth60, 1.05 * reference.bandwidth60) << what;
    }
    const Built built = withStandardParts(refined.ladder, Series::E24, 0.005);
    const Figures rounded = figuresOf(built.ladder, prototype, refined.f0, c.bandwidth);
    EXPECT_NEAR(rounded.bandwidth / c.bandwidth, 1, 0.03) << what;
  }
  EXPECT_GE(met, 9);
}

// A 6-pole 0.1 dB Chebyshev of 2.4 kHz from lots whose Co differ widely (3 to 6 pF): the classical
// lossless design of most comes out with more than the ripple asked (up to several times), so the
// skirts are held to a lossless design's of 0.1 dB (referenceOf); every lot meets the bandwidth,
// the ripple and that bound.
TEST(Refine, ScatteredCoHoldsALowRippleChebyshevToTheIdealSkirts) {
  std::mt19937_64 random(61);
  auto uniform = [&](double low, double high) {
    return low + (high - low) * std::uniform_real_distribution<double>(0, 1)(random);
  };
  const Prototype prototype{Response::Chebyshev, 6, 0.1};
  const double bandwidth = 2400;
  int ideal = 0;
  for (int lot = 0; lot < 6; ++lot) {
    std::vector<Crystal> crystals;
    for (int i = 0; i < 6; ++i) {
      crystals.push_back({.name = "X" + std::to_string(i + 1),
                          .fr = 4.9e6 + uniform(-20, 20),
                          .Rs = uniform(5, 40),
                          .Ls = 0.070 * uniform(0.99, 1.01),
                          .Co = uniform(3e-12, 6e-12),
                          .uncertainty = {}});
    }
    const auto classical = classicalDesign(ladderOrder(crystals), prototype, bandwidth);
    ASSERT_TRUE(classical);
    const Figures plain =
        figuresOf(lossless(classical->ladder), prototype, classical->f0, bandwidth);
    const Refined refined = refine(*classical, prototype, bandwidth);
    const Figures figures = figuresOf(refined.ladder, prototype, refined.f0, bandwidth);
    const Reference reference = referenceOf(crystals, prototype, plain, classical->f0, bandwidth);
    const std::string what = "lot " + std::to_string(lot);
    ideal += reference.reference == SkirtReference::IdealResponse ? 1 : 0;
    EXPECT_NEAR(figures.bandwidth / bandwidth, 1, 0.01) << what;
    EXPECT_LE(figures.rippleDb, 0.1 + 0.005) << what;
    EXPECT_LE(figures.bandwidth60, 1.05 * reference.bandwidth60) << what;
    EXPECT_LT(figures.lossDb, 6) << what;
  }
  // Most lots' classical design misses the 0.1 dB it was asked for.
  EXPECT_GE(ideal, 3);
}

TEST(ClassicalDesign, RefusesAPassbandBeyondTheParallelResonance) {
  const auto crystals = identical(4, 9e6, 0.020, 4.0e-12, 10);
  const Prototype prototype{Response::Chebyshev, 4, 0.1};
  const double widest = widestBandwidth(ladderOrder(crystals), prototype);
  // fp - fr is 9 MHz * Cs / (2 Co) = 17.6 kHz: the passband and its rise fit below it.
  EXPECT_GT(widest, 5000);
  EXPECT_LT(widest, 17600);
  EXPECT_TRUE(classicalDesign(ladderOrder(crystals), prototype, 0.99 * widest));
  const auto refused = classicalDesign(ladderOrder(crystals), prototype, 1.01 * widest);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "crystal X1: its parallel resonance lies below the passband's upper edge");
}

// A lot of real crystals drawn from its own seed: fr within +- 20 Hz, Rs 5 to 40 ohm, Ls +- 1 %,
// Co 3 to 6 pF.
std::vector<Crystal> lotOf(int n, double fr, double Ls, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  auto uniform = [&](double low, double high) {
    return low + (high - low) * std::uniform_real_distribution<double>(0, 1)(random);
  };
  std::vector<Crystal> crystals;
  for (int i = 0; i < n; ++i) {
    crystals.push_back({.name = "X" + std::to_string(i + 1),
                        .fr = fr + uniform(-20, 20),
                        .Rs = uniform(5, 40),
                        .Ls = Ls * uniform(0.99, 1.01),
                        .Co = uniform(3e-12, 6e-12),
                        .uncertainty = {}});
  }
  return crystals;
}

// Near the widest bandwidth the crystals' Co allows, the classical design's centre has no value
// that gives itself back: each round moved it further than the last, and after six the passband
// sat 16 kHz above the crystals (the lossless design's loss 264 dB). The rounds stop where they
// begin to run away, and the design still passes the band, a little off its shape.
TEST(ClassicalDesign, TheCentreStopsWhereItsRoundsRunAway) {
  const Prototype prototype{Response::Butterworth, 10, 0};
  const double bandwidth = 1600;
  const auto classical =
      classicalDesign(ladderOrder(lotOf(10, 4.9e6, 0.070, 1006)), prototype, bandwidth);
  ASSERT_TRUE(classical);
  EXPECT_LT(classical->f0 - 4.9e6, 5000);
  const Figures plain = figuresOf(lossless(classical->ladder), prototype, classical->f0, bandwidth);
  EXPECT_LT(plain.lossDb, 1);
  EXPECT_NEAR(plain.bandwidth6 / bandwidth, 1, 0.2);
  // No start meets the response with these crystals; the design shown is the one that falls
  // least short of it (the first start's had 0.92 dB of ripple and 2.8 % of the bandwidth
  // missing).
  const Refined refined = refine(*classical, prototype, bandwidth);
  const Figures figures = figuresOf(refined.ladder, prototype, refined.f0, bandwidth);
  EXPECT_NEAR(figures.bandwidth / bandwidth, 1, 0.01);
  EXPECT_LT(figures.rippleDb, 0.1);
}

// Lots where the refinement's first start leaves the response unmet (the 10-pole Butterworth's
// ripple 0.085 dB, the 6-pole Chebyshev's 0.2 dB for 0.1) or meets it at a loss well above that
// of an exact compensation with every crystal padded to the worst one's Q (0.3 and 0.4 dB above
// it): from the other starts the design meets the response asked for, within 0.3 dB of that
// loss or under it.
TEST(Refine, TheOtherStartsMeetTheResponseAtLessLoss) {
  struct Case {
    Response response;
    double rippleDb;
    int n;
    double bandwidth;
    double Ls;
    std::uint64_t seed;
  };
  const Case cases[] = {
      {Response::Butterworth, 0, 10, 1600, 0.070, 1005},
      {Response::Chebyshev, 0.1, 6, 2400, 0.070, 1000},
      {Response::Butterworth, 0, 6, 1800, 0.070, 1006},
      {Response::Chebyshev, 0.2, 4, 2400, 0.070, 1006},
  };
  for (const Case& c : cases) {
    const Prototype prototype{c.response, c.n, c.rippleDb};
    const auto crystals = lotOf(c.n, 4.9e6, c.Ls, c.seed);
    const auto classical = classicalDesign(ladderOrder(crystals), prototype, c.bandwidth);
    ASSERT_TRUE(classical);
    const Refined refined = refine(*classical, prototype, c.bandwidth);
    const Figures figures = figuresOf(refined.ladder, prototype, refined.f0, c.bandwidth);
    const std::string what = std::to_string(c.n) + " poles, lot " + std::to_string(c.seed);
    EXPECT_NEAR(figures.bandwidth / c.bandwidth, 1, 0.01) << what;
    EXPECT_LE(figures.rippleDb, c.response == Response::Chebyshev ? c.rippleDb + 0.005 : 0.05)
        << what;
    const Skirts skirts = referenceSkirts(*classical, prototype, c.bandwidth);
    if (!std::isnan(skirts.bandwidth60)) {
      EXPECT_LE(figures.bandwidth60, 1.05 * skirts.bandwidth60) << what;
    }
    const double q0 = normalisedQ(crystals, c.bandwidth, classical->f0);
    EXPECT_LE(figures.lossDb, compensationLossDb(prototype, q0) + 0.3) << what;
  }
}

// Lots of real crystals for 13 filters, 8 lots each in the long run (PIZORA_LONG=1), one
// each otherwise (10 of them where the loss allows the response, all met, 7 within 0.3 dB). Where
// the loss allows the response (q0 at least 1.5 times the limit and the closed-form loss of an
// exact compensation with every crystal padded to the worst one's Q under 6 dB), the refined design
// meets it (bandwidth within 1 %, ripple, the -60 dB bandwidth at most 5 % beyond the reference's)
// in all but a few, most of them within 0.3 dB of that closed-form loss or under it: the known
// limits, as measured.
TEST(Refine, LotsForThirteenFiltersMeetTheirResponseWhereTheLossAllows) {
  const bool all = support::longSweep();
  int allowed = 0;
  int met = 0;
  int near = 0;
  for (std::size_t s = 0; s < std::size(kAskedFilters); ++s) {
    const AskedFilter& asked = kAskedFilters[s];
    const Prototype prototype{asked.response, asked.n, asked.rippleDb};
    for (int lot = 0; lot < 8; ++lot) {
      if (!all && static_cast<std::size_t>(lot) != s % 8) {
        continue;
      }
      const auto crystals = lotOf(asked.n, asked.fr, asked.Ls, 1000 + lot);
      const auto classical = classicalDesign(ladderOrder(crystals), prototype, asked.bandwidth);
      if (!classical) {
        continue;
      }
      const double q0 = normalisedQ(crystals, asked.bandwidth, classical->f0);
      const double limit = predistortionLimit(prototype);
      const double padded = q0 > limit ? compensationLossDb(prototype, q0) : INFINITY;
      if (q0 < 1.5 * limit || padded > 6) {
        continue;
      }
      ++allowed;
      const Refined refined = refine(*classical, prototype, asked.bandwidth);
      const Figures figures = figuresOf(refined.ladder, prototype, refined.f0, asked.bandwidth);
      const Skirts skirts = referenceSkirts(*classical, prototype, asked.bandwidth);
      const bool meets =
          std::abs(figures.bandwidth / asked.bandwidth - 1) <= 0.01 &&
          figures.rippleDb <= rippleWithin(prototype) &&
          (std::isnan(skirts.bandwidth60) || figures.bandwidth60 <= 1.05 * skirts.bandwidth60);
      met += meets ? 1 : 0;
      near += meets && figures.lossDb <= padded + 0.3 ? 1 : 0;
    }
  }
  if (all) {
    EXPECT_EQ(allowed, 80);
    EXPECT_GE(met, 75);
    EXPECT_GE(near, 65);
  } else {
    EXPECT_EQ(allowed, 10);
    EXPECT_EQ(met, 10);
    EXPECT_GE(near, 7);
  }
}

TEST(ChoosingCrystals, TheClosestTogetherInTheOrderGiven) {
  std::vector<Crystal> crystals;
  const double frs[] = {100, 160, 105, 300, 103, 101};
  for (int i = 0; i < 6; ++i) {
    crystals.push_back(
        {.name = "X" + std::to_string(i + 1), .fr = 9e6 + frs[i], .uncertainty = {}});
  }
  std::vector<std::string> names;
  for (const Crystal& c : closestCrystals(crystals, 3)) {
    names.push_back(c.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"X1", "X5", "X6"}));
  names.clear();
  for (const Crystal& c : ladderOrder(crystals)) {
    names.push_back(c.name);
  }
  // Falling fr: X4 X2 X3 X5 X6 X1, to the ends in turn.
  EXPECT_EQ(names, (std::vector<std::string>{"X4", "X3", "X6", "X1", "X5", "X2"}));
}

}  // namespace
}  // namespace pizora::filter
