// The parts of a designed ladder: standard values as the series list them and the pairs where
// one is too far off, the L network's impedance in closed form, the transformer's reflection of
// the system, and the Monte-Carlo spread repeating to the bit from its fixed seed.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "filter/design.hpp"
#include "filter/parts.hpp"
#include "filter/tolerance.hpp"

namespace pizora::filter {
namespace {

TEST(StandardPart, TheNearestValueOrAPair) {
  struct Row {
    double farads;
    Series series;
    double first;
    double second;
  };
  const Row rows[] = {
      {47.3e-12, Series::E24, 47e-12, 0},          {39.5e-12, Series::E12, 39e-12, 0},
      {9.6e-12, Series::E24, 9.1e-12, 0.51e-12},  // 9.1 is 5.2 % off: with 0.51 pF, 0.1 %
      {62e-12, Series::E12, 47e-12, 15e-12},      // 56 and 68 are 10 % off; 47 + 15 is exact
      {103.4e-12, Series::E96, 102e-12, 0},        {99e-12, Series::E48, 100e-12, 0},
      {123.456e-12, Series::None, 123.456e-12, 0},
  };
  for (const Row& row : rows) {
    const Part part = standardPart(row.farads, row.series, 0.025);
    EXPECT_NEAR(part.first, row.first, 1e-6 * row.first) << row.farads;
    EXPECT_NEAR(part.second, row.second, 1e-6 * row.first) << row.farads;
  }
}

TEST(SeriesValues, AsTheSeriesListThem) {
  EXPECT_EQ(seriesValues(Series::E12).size(), 12u);
  EXPECT_EQ(seriesValues(Series::E24).size(), 24u);
  const std::vector<double> e48 = seriesValues(Series::E48);
  const std::vector<double> e96 = seriesValues(Series::E96);
  ASSERT_EQ(e48.size(), 48u);
  ASSERT_EQ(e96.size(), 96u);
  EXPECT_EQ(e48[1], 1.05);
  EXPECT_EQ(e48[47], 9.53);
  EXPECT_EQ(e96[1], 1.02);
  EXPECT_EQ(e96[95], 9.76);
  // Every E48 value is an E96 one.
  for (std::size_t i = 0; i < 48; ++i) {
    EXPECT_EQ(e48[i], e96[2 * i]);
  }
}

// Looking from the filter into the L network with the system at its other end, the filter sees its
// termination at f0, the inductor's loss included, in both senses.
TEST(LNetwork, ShowsTheFilterItsTerminationAtTheCentre) {
  const double f0 = 4.9e6;
  const double w = 2 * std::numbers::pi * f0;
  const std::complex<double> j{0, 1};
  for (const auto& [system, filter] : {std::pair{50.0, 1127.0}, std::pair{600.0, 75.0}}) {
    const double q = 80;
    const LNetwork network = lNetwork(system, filter, f0, q);
    const std::complex<double> zc = 1.0 / (j * w * network.C);
    const std::complex<double> zl = w * network.L / q + j * w * network.L;
    std::complex<double> z;
    if (network.shuntAtFilter) {
      z = 1.0 / (1.0 / zc + 1.0 / (zl + system));
    } else {
      z = zl + 1.0 / (1.0 / zc + 1.0 / system);
    }
    EXPECT_NEAR(z.real(), filter, 1e-9 * filter);
    EXPECT_NEAR(z.imag(), 0, 1e-9 * filter);
    EXPECT_EQ(network.shuntAtFilter, filter > system);
  }
}

Ladder exampleLadder() {
  std::vector<Crystal> crystals;
  for (int i = 0; i < 4; ++i) {
    crystals.push_back(
        {.name = "X" + std::to_string(i + 1),
         .fr = 9e6 + 7.0 * i,
         .Rs = 15,
         .Ls = 0.02,
         .Co = 4e-12,
         .uncertainty = Uncertainty{.fr = 0.5, .Rs = 0.3, .Ls = 2e-5, .Co = 0.05e-12}});
  }
  const auto classical =
      classicalDesign(ladderOrder(crystals), {Response::Chebyshev, 4, 0.1}, 2400);
  return classical->ladder;
}

TEST(Matching, TheTransformerShowsTheTerminations) {
  const Ladder ladder = exampleLadder();
  const Matching matching = matchingFor(ladder, MatchingKind::Transformer, 50, 100, 9.0012e6);
  EXPECT_NEAR(50 * matching.turnsIn * matching.turnsIn, ladder.R1, 1e-9 * ladder.R1);
  for (const double f : {8.999e6, 9.001e6, 9.003e6}) {
    const Point plain = analyse(ladder, Matching{}, f);
    const Point matched = analyse(ladder, matching, f);
    EXPECT_LT(std::abs(plain.s21 - matched.s21), 1e-12) << f;
  }
}

TEST(Tolerances, RepeatToTheBitAndSpreadWithTheTolerance) {
  const Ladder ladder = exampleLadder();
  const Prototype prototype{Response::Chebyshev, 4, 0.1};
  const Span span = spanFor(prototype, 9.0015e6, 2400);
  const Tolerances a = toleranceAnalysis(ladder, Matching{}, prototype, span, 0.05, 20);
  const Tolerances b = toleranceAnalysis(ladder, Matching{}, prototype, span, 0.05, 20);
  EXPECT_EQ(a.bandwidth.low, b.bandwidth.low);
  EXPECT_EQ(a.lossDb.high, b.lossDb.high);
  const Tolerances tight = toleranceAnalysis(ladder, Matching{}, prototype, span, 0.001, 20);
  EXPECT_LT(a.bandwidth.low, a.bandwidth.high);
  EXPECT_LT(tight.bandwidth.high - tight.bandwidth.low, a.bandwidth.high - a.bandwidth.low);
  // The -3 dB bandwidth spreads about the design's own, and less than the ripple bandwidth, which
  // shrinks wherever the parts lift the ripple above the one asked.
  const Figures nominal =
      measureFigures([&](double f) { return analyse(ladder, Matching{}, f); }, prototype, span);
  EXPECT_LT(a.bandwidth3.low, nominal.bandwidth3);
  EXPECT_GT(a.bandwidth3.high, nominal.bandwidth3);
  EXPECT_LT(tight.bandwidth3.high - tight.bandwidth3.low, a.bandwidth3.high - a.bandwidth3.low);
  EXPECT_LT(a.bandwidth3.high - a.bandwidth3.low, a.bandwidth.high - a.bandwidth.low);
}

}  // namespace
}  // namespace pizora::filter
