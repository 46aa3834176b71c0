// The crystal that reproduces typed readings: readings found by brute force on a model
// crystal's own curve (tests/support/model_crystal.hpp, S21 from the admittances, apart from the
// tool's) invert back to that crystal up to k 0.5; the program's default set, which no crystal
// gives, is solved with its misfit above zero and its Ls 7.4 % above Pizora's.
#include "analysis/exact_readings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/readings.hpp"
#include "analysis/solution.hpp"
#include "tests/support/fit_crystals.hpp"
#include "tests/support/model_crystal.hpp"

namespace pizora {
namespace {

using support::FitCrystal;

ExactReadings bruteForceReadings(const support::ModelCrystal& m, double fixture) {
  const support::ModelReadings r = support::modelReadingsBruteForce(m, fixture);
  return {r.f1, r.f2, r.fs, r.fp, r.As};
}

double relative(double got, double want) {
  return std::abs(got / want - 1);
}

// MHz, Q, As, k, fixture: k 0.001 to 0.5, As 0.4 to 15 dB, fixtures of 50 and 12.5 ohm.
const std::vector<FitCrystal> kCrystals = {
    {10, 1e5, 1, 0.001, 50},  {9, 5e4, 1, 0.2, 50},     {1, 1e4, 0.4, 0.3, 12.5},
    {30, 1e6, 15, 0.5, 50},   {12, 2e5, 3, 0.05, 12.5}, {27, 2e4, 8, 0.45, 50},
    {4, 3e5, 0.6, 0.5, 12.5},
};

TEST(ExactReadings, ConsistentReadingsGiveTheirCrystalBack) {
  for (const FitCrystal& c : kCrystals) {
    SCOPED_TRACE(std::to_string(c.MHz) + " MHz, k " + std::to_string(c.k) + ", As " +
                 std::to_string(c.As));
    const support::ModelCrystal truth = support::fitModel(c);
    const Result<CrystalFit> fit =
        exactFromReadings(bruteForceReadings(truth, c.fixture), c.fixture, {});
    ASSERT_TRUE(fit.has_value()) << fit.error().message;
    // Measured: 1e-10 at worst (Ls and fr of the 30 MHz crystal of Q 10^6).
    EXPECT_LT(relative(fit->Rs.value, truth.Rs), 4e-10);
    EXPECT_LT(relative(fit->Ls.value, truth.Ls), 4e-10);
    EXPECT_LT(relative(fit->Cs.value, truth.Cs), 4e-10);
    EXPECT_LT(relative(fit->Co.value, truth.Co), 4e-10);
    EXPECT_LT(std::abs(fit->fr.value - support::resonanceHz(truth)),
              4e-10 * support::loadedWidthHz(truth, c.fixture));
    EXPECT_LT(fit->misfit.rmsDb, 1e-9);
  }
}

// The tool's own readings of a model agree with the brute force's to well under the
// resolution, so that the inversion answers the readings' own definitions (measured: 2e-10 of
// the band at worst).
TEST(ExactReadings, ModelReadingsAgreeWithBruteForce) {
  for (const FitCrystal& c : kCrystals) {
    const support::ModelCrystal m = support::fitModel(c);
    const ExactReadings want = bruteForceReadings(m, c.fixture);
    const Result<ExactReadings> got =
        modelReadings(CrystalModel{m.Rs, m.Ls, m.Cs, m.Co}, c.fixture);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    const double band = support::loadedWidthHz(m, c.fixture);
    EXPECT_LT(std::abs(got->f1 - want.f1), 1e-9 * band);
    EXPECT_LT(std::abs(got->f2 - want.f2), 1e-9 * band);
    EXPECT_LT(std::abs(got->fs - want.fs), 1e-9 * band);
    EXPECT_LT(std::abs(got->fp - want.fp), 1e-9 * band);
    EXPECT_LT(std::abs(got->As - want.As), 1e-9);
  }
}

// Crystals of k near 1 and little loss, whose curve far from resonance (Co's own path) lies
// barely above the 3 dB line, so that f1 lies hundreds of bands down that skirt and moves a
// great deal for the least change of Co or As: their own readings, at the resolutions the fuzz
// target found them with, give them back. MHz, Q, As, k, fixture; Hz and dB.
TEST(ExactReadings, AnF1FarDownCosSkirtStillGivesTheCrystalBack) {
  struct Case {
    FitCrystal crystal;
    ReadingResolution resolution;
  };
  const std::vector<Case> cases = {
      {{1, 982448, 0.4071, 0.97379, 50}, {0.031623, 0.001}},
      {{30, 1e6, 0.4, 1, 50}, {4.098, 0.0022108}},
      {{30, 1e6, 15, 1, 12.5}, {0.01, 0.0010232}},
      {{10, 1e5, 1, 0.2, 50}, {100, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.crystal.MHz) + " MHz, k " + std::to_string(c.crystal.k) +
                 ", As " + std::to_string(c.crystal.As));
    const support::ModelCrystal truth = support::fitModel(c.crystal);
    const CrystalModel model{truth.Rs, truth.Ls, truth.Cs, truth.Co};
    const Result<ExactReadings> own = modelReadings(model, c.crystal.fixture);
    ASSERT_TRUE(own.has_value()) << own.error().message;
    const Result<CrystalFit> fit = exactFromReadings(*own, c.crystal.fixture, c.resolution);
    ASSERT_TRUE(fit.has_value()) << fit.error().message;
    // Measured: 4.4e-11 at worst.
    EXPECT_LT(relative(fit->Rs.value, truth.Rs), 1e-8);
    EXPECT_LT(relative(fit->Ls.value, truth.Ls), 1e-8);
    EXPECT_LT(relative(fit->Co.value, truth.Co), 1e-8);
    EXPECT_LT(fit->misfit.rmsDb, 1e-8);
  }
}

// 8999, 9001, 9000, 9005 kHz and 1 dB are symmetric about fs, as no crystal's curve is (its
// least loss lies below the middle of its band): the best crystal still misses the readings.
TEST(ExactReadings, TheDefaultSetFitsNoCrystal) {
  const ExactReadings typed{8999e3, 9001e3, 9000e3, 9005e3, 1};
  const Result<CrystalFit> fit = exactFromReadings(typed, 50, {});
  ASSERT_TRUE(fit.has_value()) << fit.error().message;
  EXPECT_GT(fit->misfit.rmsDb, 1e-3);
  const Result<ExactReadings> back = modelReadings(fit->model, 50);
  ASSERT_TRUE(back.has_value());
  const double worstHz = std::max({std::abs(back->f1 - typed.f1), std::abs(back->f2 - typed.f2),
                                   std::abs(back->fs - typed.fs), std::abs(back->fp - typed.fp)});
  EXPECT_GT(worstHz, 1.0);
  Readings readings;
  Solution pizora;
  solveReadings(readings, std::nullopt, pizora);
  const double ratio = fit->Ls.value * 1e3 / pizora.circuit.Ls;
  // Measured: 1.0737, the misfit 0.349 dB; the readings back 8998.960, 9000.912, 9000.124 and
  // 9005.005 kHz at 1.0000 dB.
  EXPECT_GT(ratio, 1.07);
  EXPECT_LT(ratio, 1.08);
}

// Readings out of order, no loss, or a resolution of nothing: no crystal is sought.
TEST(ExactReadings, ReadingsOutOfOrderAreRefused) {
  EXPECT_FALSE(exactFromReadings({9001e3, 8999e3, 9000e3, 9005e3, 1}, 50, {}).has_value());
  EXPECT_FALSE(exactFromReadings({8999e3, 9001e3, 9000e3, 9005e3, 0}, 50, {}).has_value());
  EXPECT_FALSE(exactFromReadings({8999e3, 9001e3, 9000e3, 9005e3, 1}, 50, {0, 0.01}).has_value());
}

}  // namespace
}  // namespace pizora
