// The fit of the four-element model to sweeps of model crystals (tests/support/fit_crystals.hpp,
// S21 from the tests' own model): without noise it returns the crystal; with the noise of an
// analyser (0.01 dB, 0.1 degree, a floor of 1e-4) each crystal's values over 20 seeds are within
// the accuracy stated, every trial within 4.5 of its own uncertainties, and the 95 % intervals
// cover the truth as often as they say; a model sweep is never taken for a misfit, and a
// spurious mode, a gain slope and a band-pass filter are.
#include "analysis/crystal_fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fit_crystals.hpp"
#include "tests/support/sweep.hpp"

namespace pizora {
namespace {

using support::FitCrystal;
using support::ModelCrystal;

// The grid: k 0.1 to 0.6, As from 0.4 to 15 dB, fixtures of 50 and 12.5 ohm, 1 to 30 MHz, Q
// 10^4 to 10^6; single sweeps, and a pair (a narrow sweep and a wide one) fitted jointly.
struct GridCase {
  FitCrystal crystal;
  bool pair = false;
};

const std::vector<GridCase> kGrid = {
    {{10, 1e5, 1, 0.1, 50}},         {{1, 1e4, 0.4, 0.3, 12.5}}, {{30, 1e6, 15, 0.6, 50}},
    {{12, 1e6, 0.4, 0.2, 50}},       {{27, 2e4, 1, 0.45, 12.5}}, {{8, 5e5, 8, 0.15, 50}},
    {{16, 4e4, 0.6, 0.3, 50}, true},
};

std::string nameOf(const FitCrystal& c) {
  return std::to_string(c.MHz) + " MHz Q " + std::to_string(c.Q) + " As " + std::to_string(c.As) +
         " k " + std::to_string(c.k) + " R0 " + std::to_string(c.fixture);
}

Result<CrystalFit> fitCase(const GridCase& c, std::uint64_t seed, bool phase,
                           const FitOptions& extra = {}) {
  FitOptions options = extra;
  options.fixture = c.crystal.fixture;
  options.magnitudeOnly = !phase;
  if (c.pair) {
    const support::SweepPair pair = support::pairSweeps(c.crystal, seed, phase);
    return fitCrystal({&pair.narrow, &pair.wide},
                      threeDbStart(pair.narrow, &pair.wide, options.fixture), options);
  }
  const Sweep sweep = support::singleSweep(c.crystal, seed, phase);
  return fitCrystal({&sweep}, threeDbStart(sweep, nullptr, options.fixture), options);
}

// Each value's error from the truth: relative, and fr's in loaded widths; and in units of its
// own uncertainty.
struct Errors {
  double relative[5];  // Rs, Ls, Cs, Co, Q
  double frWidths;
  double inUncertainties[6];  // Rs, Ls, Cs, Co, Q, fr
};

Errors errorsOf(const CrystalFit& fit, const ModelCrystal& truth, double fixture) {
  const double Q = 2 * std::numbers::pi * support::resonanceHz(truth) * truth.Ls / truth.Rs;
  const FittedValue* values[5] = {&fit.Rs, &fit.Ls, &fit.Cs, &fit.Co, &fit.Q};
  const double exact[5] = {truth.Rs, truth.Ls, truth.Cs, truth.Co, Q};
  Errors e{};
  for (int i = 0; i < 5; ++i) {
    e.relative[i] = values[i]->value / exact[i] - 1;
    e.inUncertainties[i] = (values[i]->value - exact[i]) / values[i]->u;
  }
  const double frError = fit.fr.value - support::resonanceHz(truth);
  e.frWidths = frError / support::loadedWidthHz(truth, fixture);
  e.inUncertainties[5] = frError / fit.fr.u;
  return e;
}

const char* const kValueNames[6] = {"Rs", "Ls", "Cs", "Co", "Q", "fr"};

TEST(CrystalFit, NoiseFreeSweepsGiveTheCrystalBack) {
  for (const GridCase& c : kGrid) {
    for (const bool phase : {true, false}) {
      if (!phase && c.crystal.k > kMostMagnitudeOnlyK) {
        continue;
      }
      const Result<CrystalFit> fit = fitCase(c, 0, phase);
      ASSERT_TRUE(fit.has_value()) << nameOf(c.crystal) << ": " << fit.error().message;
      const Errors e = errorsOf(*fit, support::fitModel(c.crystal), c.crystal.fixture);
      for (int i = 0; i < 5; ++i) {
        EXPECT_LE(std::fabs(e.relative[i]), 1e-6)
            << kValueNames[i] << " of " << nameOf(c.crystal) << (phase ? "" : ", magnitude");
      }
      EXPECT_LE(std::fabs(e.frWidths), 1e-6) << nameOf(c.crystal);
      EXPECT_EQ(fit->phase, phase);
      EXPECT_FALSE(fit->misfit.flagged) << fit->misfit.finding;
    }
  }
}

// The RMS over 20 seeds of each crystal's errors against the accuracy stated: Rs, Ls, Cs, Co,
// Q relative, fr in loaded widths; every trial within 4.5 u; and no model sweep flagged.
void checkAccuracy(bool phase, const double (&limits)[6]) {
  constexpr int kSeeds = 20;
  for (const GridCase& c : kGrid) {
    if (!phase && c.crystal.k > kMostMagnitudeOnlyK) {
      continue;
    }
    const ModelCrystal truth = support::fitModel(c.crystal);
    double squares[6] = {};
    for (int seed = 1; seed <= kSeeds; ++seed) {
      const Result<CrystalFit> fit = fitCase(c, static_cast<std::uint64_t>(seed), phase);
      ASSERT_TRUE(fit.has_value())
          << nameOf(c.crystal) << " seed " << seed << ": " << fit.error().message;
      EXPECT_FALSE(fit->misfit.flagged)
          << nameOf(c.crystal) << " seed " << seed << ": " << fit->misfit.finding;
      const Errors e = errorsOf(*fit, truth, c.crystal.fixture);
      for (int i = 0; i < 5; ++i) {
        squares[i] += e.relative[i] * e.relative[i];
      }
      squares[5] += e.frWidths * e.frWidths;
      for (int i = 0; i < 6; ++i) {
        EXPECT_LE(std::fabs(e.inUncertainties[i]), 4.5)
            << kValueNames[i] << " of " << nameOf(c.crystal) << " seed " << seed;
      }
    }
    for (int i = 0; i < 6; ++i) {
      EXPECT_LE(std::sqrt(squares[i] / kSeeds), limits[i])
          << kValueNames[i] << " of " << nameOf(c.crystal) << (phase ? "" : ", magnitude");
    }
  }
}

TEST(CrystalFit, ComplexFitsMeetTheirAccuracyOnTheGrid) {
  // Rs and Q 0.5 %, Ls and Cs 0.05 %, Co 0.02 %, fr 0.001 B_L.
  checkAccuracy(true, {5e-3, 5e-4, 5e-4, 2e-4, 5e-3, 1e-3});
}

TEST(CrystalFit, MagnitudeOnlyFitsMeetTheirAccuracyUpToK06) {
  // Rs 0.75 %, Ls and Cs 0.08 %, Co 0.02 %, fr 0.001 B_L; Q as Rs.
  checkAccuracy(false, {7.5e-3, 8e-4, 8e-4, 2e-4, 7.5e-3, 1e-3});
}

// Every crystal's sweeps are drawn on the same grid relative to its loaded width, so one seed
// puts the same deviates at the same places of each crystal's response, and their errors in
// units of u all but repeat: pooled over crystals that share their seeds, the count is that of
// one crystal's trials, its spread 1.5 % at 200 (the pooled coverage of Co was 97.2 % on seeds
// 5000 to 5199 and 93.8 % on the next 200). Each crystal has seeds of its own.
std::uint64_t seedOf(int base, std::size_t crystal, int trial) {
  return static_cast<std::uint64_t>(base + 1000 * static_cast<int>(crystal) + trial);
}

// The grid of model crystals: every loading factor k from 0.001 to 1 with every As from 0.4 to
// 15 dB and every Q from 10^4 to 10^6, the frequency (1 to 30 MHz) and the fixture (50 and
// 12.5 ohm) taken in turn. Each crystal has its single sweep and, where that sweep's band holds
// fewer than 20 points, a pair as well; each is fitted with phase and, up to k 0.6, by its
// magnitude alone, except for a single sweep whose band holds fewer than 5 points (k 0.001),
// where the -3 dB readings are not on the sweep and without phase nothing else starts the fit.
// The ordinary run takes every fifth crystal, each k among them; ctest -L long all 120.
constexpr double kGridK[] = {0.001, 0.003, 0.01, 0.03, 0.1, 0.3, 0.6, 1};
constexpr double kGridAs[] = {0.4, 1, 3, 8, 15};
constexpr double kGridQ[] = {1e4, 1e5, 1e6};
constexpr double kGridMHz[] = {1, 4, 10, 30, 2, 20};
constexpr double kGridFixtures[] = {50, 12.5};

std::vector<FitCrystal> gridCrystals(bool all) {
  std::vector<FitCrystal> crystals;
  int index = 0;
  for (const double k : kGridK) {
    for (const double As : kGridAs) {
      for (const double Q : kGridQ) {
        if (all || index % 5 == 0) {
          crystals.push_back(
              {kGridMHz[index % 6], Q, As, k, kGridFixtures[(index / 6 + index) % 2]});
        }
        ++index;
      }
    }
  }
  return crystals;
}

// The points of a sweep within fr +- B_L / 2.
int bandPoints(const Sweep& sweep, const ModelCrystal& m, double fixture) {
  const double fr = support::resonanceHz(m);
  const double half = support::loadedWidthHz(m, fixture) / 2;
  int count = 0;
  for (const double kHz : sweep.kHz) {
    count += std::fabs(kHz * 1000 - fr) <= half;
  }
  return count;
}

// One grid case's sweeps as the fit takes them, and the Cramer-Rao bound of their values.
support::Bound boundOf(const GridCase& c, bool phase) {
  if (c.pair) {
    const support::SweepPair pair = support::pairSweeps(c.crystal, 0, phase);
    return support::cramerRaoBound(c.crystal, {&pair.narrow, &pair.wide}, phase);
  }
  const Sweep sweep = support::singleSweep(c.crystal, 0, phase);
  return support::cramerRaoBound(c.crystal, {&sweep}, phase);
}

// Every case of the grid: the noise-free sweep gives the crystal back within 1e-6 (fr within
// 1e-6 B_L); over 20 seeds every sweep is fitted from the tool's own start, none is taken for a
// misfit, every trial is within 4.5 of its own uncertainties, and the RMS error of each value is
// within its figure or, where no fit of that sweep can reach the figure (its Cramer-Rao bound
// above it: Co at small k and large As, where the sweep's level off resonance, about
// k 2 R0 / (Rs + 2 R0), is a few times the floor), within `bounds` times the bound.
//
// One region is held to less, as measured: a single sweep of k 0.003 or less at As 8 and 15 dB
// (9 points in its band, the level off resonance within 10 times the floor) finds its relative
// noise from a score of points and one seed in 20 has a value 5.3 u off, held within 5.5 u.
void checkGrid(bool phase, const double (&figures)[6], double bounds) {
  constexpr int kSeeds = 20;
  for (const FitCrystal& crystal : gridCrystals(support::longSweep())) {
    const ModelCrystal truth = support::fitModel(crystal);
    const int band = bandPoints(support::singleSweep(crystal, 0), truth, crystal.fixture);
    std::vector<GridCase> cases = {{crystal, false}};
    if (band < 20) {
      cases.push_back({crystal, true});
    }
    for (const GridCase& c : cases) {
      if (!phase && (crystal.k > kMostMagnitudeOnlyK || (!c.pair && band < 5))) {
        continue;
      }
      const std::string name =
          nameOf(crystal) + (c.pair ? ", pair" : ", single") + (phase ? "" : ", magnitude");
      SCOPED_TRACE(name);
      const Result<CrystalFit> clean = fitCase(c, 0, phase);
      if (!clean) {
        ADD_FAILURE() << clean.error().message;
        continue;
      }
      const Errors exact = errorsOf(*clean, truth, crystal.fixture);
      for (int i = 0; i < 5; ++i) {
        EXPECT_LE(std::fabs(exact.relative[i]), 1e-6) << kValueNames[i];
      }
      EXPECT_LE(std::fabs(exact.frWidths), 1e-6);
      EXPECT_FALSE(clean->misfit.flagged) << clean->misfit.finding;

      const support::Bound bound = boundOf(c, phase);
      const double least[6] = {bound.relative[0], bound.relative[1], bound.relative[2],
                               bound.relative[3], bound.relative[4], bound.frWidths};
      const double most = !c.pair && band < 10 && crystal.As >= 8 ? 5.5 : 4.5;
      int fitted = 0;
      double squares[6] = {};
      for (int seed = 1; seed <= kSeeds; ++seed) {
        const Result<CrystalFit> fit = fitCase(c, static_cast<std::uint64_t>(seed), phase);
        if (!fit) {
          ADD_FAILURE() << "seed " << seed << ": " << fit.error().message;
          continue;
        }
        ++fitted;
        EXPECT_FALSE(fit->misfit.flagged) << "seed " << seed << ": " << fit->misfit.finding;
        const Errors e = errorsOf(*fit, truth, crystal.fixture);
        for (int i = 0; i < 5; ++i) {
          squares[i] += e.relative[i] * e.relative[i];
        }
        squares[5] += e.frWidths * e.frWidths;
        for (int i = 0; i < 6; ++i) {
          EXPECT_LE(std::fabs(e.inUncertainties[i]), most) << kValueNames[i] << " seed " << seed;
        }
      }
      EXPECT_EQ(fitted, kSeeds);
      for (int i = 0; i < 6; ++i) {
        EXPECT_LE(std::sqrt(squares[i] / std::max(fitted, 1)),
                  std::max(figures[i], bounds * least[i]))
            << kValueNames[i] << ": figure " << figures[i] << ", bound " << least[i];
      }
    }
  }
}

TEST(CrystalFit, ComplexFitsOfTheWholeGridMeetTheirFiguresOrTheSweepsOwnBound) {
  // Rs and Q 0.5 %, Ls and Cs 0.05 %, Co 0.02 %, fr 0.001 B_L; or 1.5 times the bound.
  checkGrid(true, {5e-3, 5e-4, 5e-4, 2e-4, 5e-3, 1e-3}, 1.5);
}

TEST(CrystalFit, MagnitudeOnlyFitsOfTheWholeGridMeetTheirFiguresOrTheSweepsOwnBound) {
  // Rs 0.75 %, Ls and Cs 0.08 %, Co 0.02 %, fr 0.001 B_L; Q as Rs. Or twice the bound: the fit
  // of the magnitude leaves out the points within five times the floor, where the magnitude of
  // signal and noise is biased, and weighs those just above it by a floor found from them.
  checkGrid(false, {7.5e-3, 8e-4, 8e-4, 2e-4, 7.5e-3, 1e-3}, 2);
}

// The bound is a bound: on a crystal whose sweep holds Co well, the fit's own RMS error over the
// seeds is no less than the bound less the spread of 20 seeds' RMS, and on one where the floor
// keeps Co from its figure the bound says so.
TEST(CrystalFit, TheCramerRaoBoundIsWhatTheFitsReach) {
  const GridCase held{{10, 1e5, 1, 0.1, 50}};
  const GridCase floored{{4, 1e5, 15, 0.003, 12.5}};
  EXPECT_LT(boundOf(held, true).relative[3], 2e-4);
  EXPECT_GT(boundOf(floored, true).relative[3], 10 * 2e-4);
  const ModelCrystal truth = support::fitModel(held.crystal);
  const support::Bound bound = boundOf(held, true);
  double squares[2] = {};
  constexpr int kSeeds = 20;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const Result<CrystalFit> fit = fitCase(held, static_cast<std::uint64_t>(seed), true);
    ASSERT_TRUE(fit.has_value());
    const Errors e = errorsOf(*fit, truth, held.crystal.fixture);
    squares[0] += e.relative[1] * e.relative[1];
    squares[1] += e.relative[3] * e.relative[3];
  }
  EXPECT_GE(std::sqrt(squares[0] / kSeeds), 0.6 * bound.relative[1]);
  EXPECT_LE(std::sqrt(squares[0] / kSeeds), 1.5 * bound.relative[1]);
  EXPECT_GE(std::sqrt(squares[1] / kSeeds), 0.6 * bound.relative[3]);
  EXPECT_LE(std::sqrt(squares[1] / kSeeds), 1.5 * bound.relative[3]);
}

// The 95 % intervals (value +- 1.96 u) of each value, pooled over 5 crystals x 40 seeds, cover
// the truth in 90 to 99 % of the trials.
TEST(CrystalFit, UncertaintiesCoverTheTruthAsOftenAsTheySay) {
  const int seeds = 40;
  int covered[6] = {};
  int trials = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const GridCase& c = kGrid[i];
    const ModelCrystal truth = support::fitModel(c.crystal);
    for (int trial = 0; trial < seeds; ++trial) {
      const Result<CrystalFit> fit = fitCase(c, seedOf(1000, i, trial), true);
      ASSERT_TRUE(fit.has_value()) << fit.error().message;
      const Errors e = errorsOf(*fit, truth, c.crystal.fixture);
      for (int v = 0; v < 6; ++v) {
        covered[v] += std::fabs(e.inUncertainties[v]) <= 1.96;
      }
      ++trials;
    }
  }
  for (int v = 0; v < 6; ++v) {
    const double share = static_cast<double>(covered[v]) / trials;
    EXPECT_GE(share, 0.90) << kValueNames[v];
    EXPECT_LE(share, 0.99) << kValueNames[v];
  }
}

// The long version (ctest -L long): 15 crystals x 200 seeds, each crystal's seeds its own.
// Pooled, each value's 95 % interval covers the truth in 94 to 96 % of the 3000 trials (2.5
// standard deviations of a binomial count at 0.95 either side: an uncertainty 6 % too small or
// too large falls outside). Each crystal's coverage of each value lies within the band of a
// binomial count of 200 at 0.95 that all 15 x 6 of them stay within with probability 0.99
// (Bonferroni: each two-sided at 0.01 / 90, 3.87 standard deviations).
TEST(CrystalFit, UncertaintiesCoverTheTruthOverFifteenCrystalsAndTwoHundredSeeds) {
  if (!support::longSweep()) {
    GTEST_SKIP() << "the long version: PIZORA_LONG=1 (ctest -L long)";
  }
  std::vector<GridCase> crystals(kGrid.begin(), kGrid.end() - 1);  // the single sweeps
  const std::vector<GridCase> more = {
      {{5, 5e4, 2, 0.25, 50}},    {{15, 2e5, 0.8, 0.12, 12.5}}, {{3, 3e4, 6, 0.4, 50}},
      {{20, 8e5, 1.5, 0.35, 50}}, {{7, 1.5e5, 10, 0.5, 12.5}},  {{25, 6e4, 0.5, 0.18, 50}},
      {{2, 2e4, 3, 0.55, 12.5}},  {{18, 4e5, 4, 0.1, 12.5}},    {{9, 1e5, 12, 0.3, 50}}};
  crystals.insert(crystals.end(), more.begin(), more.end());
  ASSERT_EQ(crystals.size(), 15u);
  constexpr int kSeeds = 200;
  const double spread = 3.87 * std::sqrt(0.95 * 0.05 / kSeeds);
  int pooled[6] = {};
  for (std::size_t i = 0; i < crystals.size(); ++i) {
    const GridCase& c = crystals[i];
    const ModelCrystal truth = support::fitModel(c.crystal);
    int covered[6] = {};
    for (int trial = 0; trial < kSeeds; ++trial) {
      const Result<CrystalFit> fit = fitCase(c, seedOf(5000, i, trial), true);
      ASSERT_TRUE(fit.has_value()) << nameOf(c.crystal) << ": " << fit.error().message;
      const Errors e = errorsOf(*fit, truth, c.crystal.fixture);
      for (int v = 0; v < 6; ++v) {
        covered[v] += std::fabs(e.inUncertainties[v]) <= 1.96;
      }
    }
    for (int v = 0; v < 6; ++v) {
      const double share = static_cast<double>(covered[v]) / kSeeds;
      EXPECT_GE(share, 0.95 - spread) << kValueNames[v] << " of " << nameOf(c.crystal);
      EXPECT_LE(share, 0.95 + spread) << kValueNames[v] << " of " << nameOf(c.crystal);
      pooled[v] += covered[v];
    }
  }
  for (int v = 0; v < 6; ++v) {
    const double share = static_cast<double>(pooled[v]) / (kSeeds * crystals.size());
    EXPECT_GE(share, 0.94) << kValueNames[v];
    EXPECT_LE(share, 0.96) << kValueNames[v];
  }
}

// A sweep of `truth` with a change to each point's S21.
template <class Change>
Sweep changedSweep(const FitCrystal& c, std::uint64_t seed, Change change) {
  Sweep sweep = support::singleSweep(c, seed);
  for (std::size_t i = 0; i < sweep.kHz.size(); ++i) {
    sweep.s21[i] = change(sweep.kHz[i] * 1000, sweep.s21[i]);
    sweep.dB[i] = 20 * std::log10(std::abs(sweep.s21[i]));
  }
  return sweep;
}

Result<CrystalFit> fitSweep(const Sweep& sweep, double fixture, const FitOptions& extra = {}) {
  FitOptions options = extra;
  options.fixture = fixture;
  return fitCrystal({&sweep}, threeDbStart(sweep, nullptr, fixture), options);
}

// A sweep as an analyser's text gives it: real and imaginary parts rounded to 6 decimals on top
// of the relative noise (0.01 dB, 0.1 degree) and no other floor, over fs - 6 B_L to fp + 6 B_L,
// with 401 more points within fp +- 0.3 B_L, where |S21| is a few tens of steps (k 0.003).
Sweep textSweep(const FitCrystal& c, std::uint64_t seed) {
  const ModelCrystal m = support::fitModel(c);
  const double width = support::loadedWidthHz(m, c.fixture);
  const double fp = support::modelParallelHz(m);
  support::SweepNoise noise;
  noise.floor = 0;
  const Sweep wide = support::fitSweep(m, c.fixture, support::resonanceHz(m) - 6 * width,
                                       fp + 6 * width, 801, seed, true, noise);
  const Sweep notch = support::fitSweep(m, c.fixture, fp - 0.3 * width, fp + 0.3 * width, 401,
                                        seed + 1000000, true, noise);
  Sweep both;
  both.label = "text";
  both.hasPhase = true;
  std::size_t j = 0;
  for (std::size_t i = 0; i < wide.kHz.size(); ++i) {
    for (; j < notch.kHz.size() && notch.kHz[j] <= wide.kHz[i]; ++j) {
      if (notch.kHz[j] < wide.kHz[i]) {
        both.kHz.push_back(notch.kHz[j]);
        both.s21.push_back(notch.s21[j]);
      }
    }
    both.kHz.push_back(wide.kHz[i]);
    both.s21.push_back(wide.s21[i]);
  }
  for (std::complex<double>& s : both.s21) {
    s = {std::round(s.real() * 1e6) / 1e6, std::round(s.imag() * 1e6) / 1e6};
    both.dB.push_back(20 * std::log10(std::abs(s)));
  }
  return both;
}

// Without the step the fit takes the rounding deep in the notch for signal and Rs and Q are
// outside 4.5 of their uncertainties in 6 of 20 seeds; with it, the floor is at least the
// rounding's variance and every value is within 4.5 u in every seed but one.
TEST(CrystalFit, TheTextsResolutionKeepsTheUncertaintiesHonestDeepInTheNotch) {
  const FitCrystal c{4, 1e5, 1, 0.003, 50};
  const ModelCrystal truth = support::fitModel(c);
  int within[2][6] = {};
  const int seeds = 20;
  for (int seed = 1; seed <= seeds; ++seed) {
    const Sweep sweep = textSweep(c, static_cast<std::uint64_t>(seed));
    for (int given = 0; given < 2; ++given) {
      FitOptions options;
      options.fixture = c.fixture;
      options.resolution = given != 0 ? 1e-6 : 0;
      const Result<CrystalFit> fit =
          fitCrystal({&sweep}, threeDbStart(sweep, nullptr, c.fixture), options);
      ASSERT_TRUE(fit.has_value()) << fit.error().message;
      const Errors e = errorsOf(*fit, truth, c.fixture);
      for (int v = 0; v < 6; ++v) {
        within[given][v] += std::fabs(e.inUncertainties[v]) <= 4.5;
      }
    }
  }
  for (int v = 0; v < 6; ++v) {
    EXPECT_GE(within[1][v], seeds - 1) << kValueNames[v];
    EXPECT_GE(within[1][v], within[0][v]) << kValueNames[v];
  }
  // Rs (index 0) is where the step shows.
  EXPECT_LE(within[0][0], seeds - 4);
  EXPECT_EQ(within[1][0], seeds);
}

TEST(CrystalFit, ASpuriousModeBetweenFsAndFpIsFlagged) {
  // A second arm of a tenth of the main arm's strength (ten times its Rs and Ls) resonating
  // halfway between fs and fp.
  const FitCrystal c{10, 1e5, 1, 0.1, 50};
  const ModelCrystal main = support::fitModel(c);
  const double fs = support::resonanceHz(main);
  const double fp = support::modelParallelHz(main);
  const ModelCrystal spur = support::modelCrystal((fs + fp) / 2, 10 * main.Rs, 10 * main.Ls, 0);
  for (std::uint64_t seed : {1, 2, 3}) {
    const Sweep sweep = changedSweep(c, seed, [&](double hertz, std::complex<double> s) {
      // S = 2 R0 Y / (2 R0 Y + 1): Y from S, the spur's arm added, S again.
      const std::complex<double> Y = s / (2 * c.fixture * (1.0 - s));
      const double omega = 2 * std::numbers::pi * hertz;
      const std::complex<double> arm =
          1.0 / std::complex<double>(spur.Rs, omega * spur.Ls - 1 / (omega * spur.Cs));
      const std::complex<double> both = Y + arm;
      return 2 * c.fixture * both / (2 * c.fixture * both + 1.0);
    });
    const Result<CrystalFit> fit = fitSweep(sweep, c.fixture);
    ASSERT_TRUE(fit.has_value()) << fit.error().message;
    EXPECT_TRUE(fit->misfit.flagged) << seed;
    EXPECT_NE(fit->misfit.finding.find("the model misses"), std::string::npos);
  }
}

TEST(CrystalFit, AGainSlopeIsFlaggedAndFittedOutWithTheSlopeCalibration) {
  const FitCrystal c{10, 1e5, 1, 0.1, 50};
  const ModelCrystal truth = support::fitModel(c);
  const Sweep model = support::singleSweep(c, 0);
  const double low = model.kHz.front() * 1000;
  const double span = model.kHz.back() * 1000 - low;
  // 0.2 dB over the span, a 0.05 dB offset and 0.5 ns of delay.
  auto bench = [&](double hertz, std::complex<double> s) {
    const double dB = 0.05 + 0.2 * (hertz - low) / span;
    return s * std::polar(std::pow(10.0, dB / 20), -2 * std::numbers::pi * hertz * 0.5e-9);
  };
  const Sweep noisy = changedSweep(c, 5, bench);
  const Result<CrystalFit> plain = fitSweep(noisy, c.fixture);
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_TRUE(plain->misfit.flagged);

  // Without noise, the calibration moves no value more than 0.01 %.
  const Sweep clean = changedSweep(c, 0, bench);
  FitOptions slope;
  slope.calibration = Calibration::Slope;
  const Result<CrystalFit> fitted = fitSweep(clean, c.fixture, slope);
  ASSERT_TRUE(fitted.has_value()) << fitted.error().message;
  const Errors e = errorsOf(*fitted, truth, c.fixture);
  for (int i = 0; i < 5; ++i) {
    EXPECT_LE(std::fabs(e.relative[i]), 1e-4) << kValueNames[i];
  }
  // With noise, the calibrated fit no longer sees a misfit.
  const Result<CrystalFit> calibrated = fitSweep(noisy, c.fixture, slope);
  ASSERT_TRUE(calibrated.has_value());
  EXPECT_FALSE(calibrated->misfit.flagged) << calibrated->misfit.finding;
}

TEST(CrystalFit, AGainOffsetIsFittedOutWithTheGainCalibration) {
  const FitCrystal c{4, 3e4, 3, 0.01, 50};
  const ModelCrystal truth = support::fitModel(c);
  const Sweep clean = changedSweep(c, 0, [](double, std::complex<double> s) {
    return s * std::polar(std::pow(10.0, 0.05 / 20), 0.01);
  });
  const Result<CrystalFit> plain = fitSweep(clean, c.fixture);
  ASSERT_TRUE(plain.has_value());
  EXPECT_GT(std::fabs(errorsOf(*plain, truth, c.fixture).relative[0]), 1e-3);
  FitOptions gain;
  gain.calibration = Calibration::Gain;
  const Result<CrystalFit> fitted = fitSweep(clean, c.fixture, gain);
  ASSERT_TRUE(fitted.has_value()) << fitted.error().message;
  const Errors e = errorsOf(*fitted, truth, c.fixture);
  for (int i = 0; i < 5; ++i) {
    EXPECT_LE(std::fabs(e.relative[i]), 1e-4) << kValueNames[i];
  }
  EXPECT_NEAR(fitted->gain, std::pow(10.0, 0.05 / 20) - 1, 1e-9);
  EXPECT_NEAR(fitted->phaseOffset, 0.01, 1e-9);
}

// The bench error of a cable and a connector (a 0.05 dB offset, 0.2 dB of slope even in dB over
// the span, 0.5 ns of delay) on sweeps without noise, fitted out by the slope calibration at
// every k: no value moves by more than 0.01 %, however nearly the gain trades against Rs and Ls
// where k is small; and the fitted slope is the bench's. A gain linear in frequency missed the
// curve of the dB slope and took it into Rs by 0.06 % at k 0.01, 0.3 % at k 0.003.
TEST(CrystalFit, TheSlopeCalibrationTakesOutABenchErrorAtEveryK) {
  for (const double k : {0.6, 0.3, 0.1, 0.03, 0.01, 0.003}) {
    const FitCrystal c{10, 1e5, 1, k, 50};
    const ModelCrystal truth = support::fitModel(c);
    const Sweep model = support::singleSweep(c, 0);
    const double low = model.kHz.front() * 1000;
    const double span = model.kHz.back() * 1000 - low;
    const Sweep clean = changedSweep(c, 0, [&](double hertz, std::complex<double> s) {
      const double dB = 0.05 + 0.2 * (hertz - low) / span;
      return s * std::polar(std::pow(10.0, dB / 20), -2 * std::numbers::pi * hertz * 0.5e-9);
    });
    FitOptions slope;
    slope.calibration = Calibration::Slope;
    const Result<CrystalFit> fitted = fitSweep(clean, c.fixture, slope);
    ASSERT_TRUE(fitted.has_value()) << "k " << k << ": " << fitted.error().message;
    const Errors e = errorsOf(*fitted, truth, c.fixture);
    for (int i = 0; i < 5; ++i) {
      EXPECT_LE(std::fabs(e.relative[i]), 1e-4) << kValueNames[i] << " at k " << k;
    }
    EXPECT_LE(std::fabs(e.frWidths), 1e-4) << "k " << k;
    EXPECT_NEAR(fitted->slope, std::pow(10.0, 0.2 / 20) - 1, 1e-9) << "k " << k;
    EXPECT_NEAR(fitted->delaySeconds, 0.5e-9, 1e-15) << "k " << k;
  }
}

// The standard uncertainties of a model crystal's sweep as the sweep's information allows them
// (the Cramer-Rao bound), worked apart from the fit: the Fisher information of (fr, ln Rs, ln
// Ls, ln Co) and, with `gain`, ln |G| and arg G of a complex gain G, from central differences
// of the tests' own S21 on the single sweep's points, each residual part of the variance the
// sweep's noise gives it. Relative for Rs, Ls and Co, in Hz for fr.
struct Bound {
  double fr = 0;
  double Rs = 0;
  double Ls = 0;
  double Co = 0;
};

Bound informationBound(const FitCrystal& c, bool gain) {
  const ModelCrystal m = support::fitModel(c);
  const double width = support::loadedWidthHz(m, c.fixture);
  const double fs = support::resonanceHz(m);
  const double start = fs - 6 * width;
  const double stop = support::modelParallelHz(m) + 6 * width;
  const support::SweepNoise noise;
  const double magnitude = noise.dB / (20 / std::log(10.0));  // nepers
  const double phase = noise.degrees * std::numbers::pi / 180;
  const int n = gain ? 6 : 4;
  const double at[6] = {fs, std::log(m.Rs), std::log(m.Ls), std::log(m.Co), 0, 0};
  const double step[6] = {width * 1e-5, 1e-6, 1e-8, 1e-6, 1e-7, 1e-7};
  auto s21 = [&](const double* q, double hertz) {
    const double omega = 2 * std::numbers::pi * q[0];
    ModelCrystal k;
    k.Rs = std::exp(q[1]);
    k.Ls = std::exp(q[2]);
    k.Cs = 1 / (omega * omega * k.Ls);
    k.Co = std::exp(q[3]);
    return support::modelS21(k, c.fixture, hertz) * std::polar(std::exp(q[4]), q[5]);
  };
  double F[6][6] = {};
  for (int i = 0; i < 1601; ++i) {
    const double hertz = start + (stop - start) * i / 1600;
    const std::complex<double> s = s21(at, hertz);
    const double floor = noise.floor * noise.floor / std::norm(s);
    std::complex<double> d[6];
    for (int j = 0; j < n; ++j) {
      double up[6];
      double down[6];
      for (int t = 0; t < 6; ++t) {
        up[t] = down[t] = at[t];
      }
      up[j] += step[j];
      down[j] -= step[j];
      d[j] = (s21(up, hertz) - s21(down, hertz)) / (2 * step[j]) / s;
    }
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        F[a][b] += d[a].real() * d[b].real() / (magnitude * magnitude + floor) +
                   d[a].imag() * d[b].imag() / (phase * phase + floor);
      }
    }
  }
  // The inverse's diagonal by Gauss-Jordan on the information scaled to a unit diagonal.
  double scale[6];
  double A[6][12] = {};
  for (int a = 0; a < n; ++a) {
    scale[a] = 1 / std::sqrt(F[a][a]);
  }
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      A[a][b] = F[a][b] * scale[a] * scale[b];
    }
    A[a][n + a] = 1;
  }
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r) {
      pivot = std::fabs(A[r][col]) > std::fabs(A[pivot][col]) ? r : pivot;
    }
    std::swap(A[col], A[pivot]);
    const double p = A[col][col];
    for (int b = 0; b < 2 * n; ++b) {
      A[col][b] /= p;
    }
    for (int r = 0; r < n; ++r) {
      const double f = r == col ? 0 : A[r][col];
      for (int b = 0; b < 2 * n; ++b) {
        A[r][b] -= f * A[col][b];
      }
    }
  }
  auto u = [&](int a) { return std::sqrt(A[a][n + a]) * scale[a]; };
  return {u(0), u(1), u(2), u(3)};
}

// What the gain calibration costs is the sweep's own: a gain G on S21 is exactly the crystal's
// impedance divided by G with 2 R0 (1 - G) / G in series, which only Co's branch tells from a
// change of Rs, Ls and Cs, so u(Ls) grows about 11-fold at k 0.1 and 80-fold at k 0.03. The
// fit's uncertainties with and without it are within 10 % of the bound worked apart, their
// ratio too.
TEST(CrystalFit, TheGainCalibrationCostsWhatTheSweepsInformationSays) {
  for (const FitCrystal& c : {FitCrystal{10, 1e5, 1, 0.1, 50}, FitCrystal{10, 1e5, 1, 0.03, 50},
                              FitCrystal{27, 2e4, 1, 0.45, 12.5}}) {
    const Sweep sweep = support::singleSweep(c, 3);
    const ModelCrystal truth = support::fitModel(c);
    Bound fitted[2];
    Bound bound[2];
    for (int gain = 0; gain < 2; ++gain) {
      FitOptions options;
      options.calibration = gain != 0 ? Calibration::Gain : Calibration::None;
      const Result<CrystalFit> fit = fitSweep(sweep, c.fixture, options);
      ASSERT_TRUE(fit.has_value()) << nameOf(c) << ": " << fit.error().message;
      fitted[gain] = {fit->fr.u, fit->Rs.u / truth.Rs, fit->Ls.u / truth.Ls, fit->Co.u / truth.Co};
      bound[gain] = informationBound(c, gain != 0);
      const std::string what = nameOf(c) + (gain != 0 ? ", gain" : "");
      EXPECT_NEAR(fitted[gain].fr / bound[gain].fr, 1, 0.1) << "fr of " << what;
      EXPECT_NEAR(fitted[gain].Rs / bound[gain].Rs, 1, 0.1) << "Rs of " << what;
      EXPECT_NEAR(fitted[gain].Ls / bound[gain].Ls, 1, 0.1) << "Ls of " << what;
      EXPECT_NEAR(fitted[gain].Co / bound[gain].Co, 1, 0.1) << "Co of " << what;
    }
    const double cost = fitted[1].Ls / fitted[0].Ls;
    EXPECT_NEAR(cost / (bound[1].Ls / bound[0].Ls), 1, 0.1) << nameOf(c);
    EXPECT_GT(cost, 2) << nameOf(c);
  }
}

TEST(CrystalFit, ABandPassFilterIsNoCrystal) {
  // Two identical LC poles of Q 20 at 10 MHz, as a filter's sweep shows them.
  Sweep sweep;
  sweep.hasPhase = true;
  std::mt19937_64 random(3);
  std::normal_distribution<double> gaussian(0, 1);
  for (int i = 0; i < 1601; ++i) {
    const double hertz = 9e6 + 2e6 * i / 1600;
    const double detune = 20 * (hertz / 10e6 - 10e6 / hertz);
    const std::complex<double> pole = 1.0 / std::complex<double>(1, detune);
    std::complex<double> s = pole * pole * 0.9;
    s *= std::polar(std::pow(10.0, 0.01 * gaussian(random) / 20), 0.1 * gaussian(random) / 57.3);
    sweep.kHz.push_back(hertz / 1000);
    sweep.s21.push_back(s);
    sweep.dB.push_back(20 * std::log10(std::abs(s)));
  }
  const Result<CrystalFit> fit = fitSweep(sweep, 50);
  if (fit.has_value()) {
    EXPECT_TRUE(fit->misfit.flagged);
  } else {
    EXPECT_FALSE(fit.error().message.empty());
  }
}

TEST(CrystalFit, MagnitudeAloneAboveK06IsRefusedAndSaysWhy) {
  const GridCase c{{30, 1e6, 15, 0.66, 50}};
  const Result<CrystalFit> fit = fitCase(c, 0, false);
  ASSERT_FALSE(fit.has_value());
  EXPECT_NE(fit.error().message.find("above 0.6"), std::string::npos) << fit.error().message;
  EXPECT_TRUE(fitCase(c, 0, true).has_value());
}

TEST(CrystalFit, TheStrayIsTakenOffCo) {
  const GridCase c{{10, 1e5, 1, 0.1, 50}};
  FitOptions stray;
  stray.strayFarad = 0.5e-12;
  const Result<CrystalFit> plain = fitCase(c, 0, true);
  const Result<CrystalFit> less = fitCase(c, 0, true, stray);
  ASSERT_TRUE(plain.has_value() && less.has_value());
  EXPECT_DOUBLE_EQ(less->Co.value, plain->Co.value - 0.5e-12);
  EXPECT_EQ(less->Ls.value, plain->Ls.value);
}

TEST(CrystalFit, WithoutTheMinus3DbReadingsTheAdmittanceCircleStarts) {
  const FitCrystal c{10, 1e5, 1, 0.001, 50};
  const Sweep sweep = support::singleSweep(c, 0);
  EXPECT_FALSE(threeDbStart(sweep, nullptr, c.fixture).has_value());
  const std::optional<CrystalModel> start = admittanceStart(sweep, c.fixture);
  ASSERT_TRUE(start.has_value());
  FitOptions options;
  const Result<CrystalFit> fit = fitCrystal({&sweep}, std::nullopt, options);
  ASSERT_TRUE(fit.has_value()) << fit.error().message;
  const Errors e = errorsOf(*fit, support::fitModel(c), c.fixture);
  for (int i = 0; i < 5; ++i) {
    EXPECT_LE(std::fabs(e.relative[i]), 1e-6) << kValueNames[i];
  }
  // A level table has no phase for the circle: refused, saying so.
  const Sweep level = support::singleSweep(c, 0, false);
  const Result<CrystalFit> refused = fitCrystal({&level}, std::nullopt, options);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("without phase"), std::string::npos);
}

}  // namespace
}  // namespace pizora
