// Sweeps fitted through whole runs of the batch tool: the values, their uncertainties and the
// misfit in the output, checked against the model crystal the sweeps were made of (worked apart
// from the tool in tests/support); a misfit warned of, a response that is no crystal refused;
// typed readings beside fitted sweeps still solved by the -3 dB method.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platforms/posix/files.hpp"
#include "support/temp_directory.hpp"
#include "tests/support/batch_run.hpp"
#include "tests/support/csv_output.hpp"
#include "tests/support/model_crystal.hpp"
#include "tools/batch/batch.hpp"

namespace pizora::batch {
namespace {

using support::csvRows;

std::string example(const std::string& name) {
  return support::readBytes(std::string(PIZORA_SOURCE_DIR) + "/examples/" + name);
}

double bandwidth(const support::ModelCrystal& m, double fixture) {
  return (m.Rs + 2 * fixture) / (2 * std::numbers::pi * m.Ls);
}

// Touchstone 1.x in MHz, RI, every point of `model` in a fixture of `fixture` ohm.
std::string touchstone(const support::ModelCrystal& model, double fixture, double startHz,
                       double stopHz, int points) {
  std::string text = "! model crystal\n# MHz S RI R 50\n";
  for (const support::ModelPoint& point :
       support::modelSweep(model, fixture, startHz, stopHz, points)) {
    const std::complex<double> s21 = point.s21;
    char line[256];
    std::snprintf(line, sizeof line, "%.12f %.17e %.17e %.17e %.17e %.17e %.17e %.17e %.17e\n",
                  point.hertz / 1e6, 0.0, 0.0, s21.real(), s21.imag(), s21.real(), s21.imag(), 0.0,
                  0.0);
    text += line;
  }
  return text;
}

// The same with seeded noise, 0.01 dB and 0.1 degree (one standard deviation) on every point:
// Gaussian by Box and Muller from the generator's own bits, the same on every platform.
std::string noisyTouchstone(const support::ModelCrystal& model, double fixture, double startHz,
                            double stopHz, int points, unsigned seed) {
  std::mt19937_64 bits(seed);
  const auto uniform = [&bits] {
    return (static_cast<double>(bits() >> 11) + 0.5) / 9007199254740992.0;
  };
  const auto gaussian = [&uniform] {
    return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * std::numbers::pi * uniform());
  };
  std::string text = "! model crystal with noise\n# MHz S DB R 50\n";
  for (const support::ModelPoint& point :
       support::modelSweep(model, fixture, startHz, stopHz, points)) {
    const double dB = 20 * std::log10(std::abs(point.s21)) + 0.01 * gaussian();
    const double degrees = std::arg(point.s21) * 180 / std::numbers::pi + 0.1 * gaussian();
    char line[256];
    std::snprintf(line, sizeof line, "%.12f -40 0 %.10f %.10f %.10f %.10f -40 0\n",
                  point.hertz / 1e6, dB, degrees, dB, degrees);
    text += line;
  }
  return text;
}

// The number in the row's column `title`; NaN where there is none.
double number(const std::vector<std::vector<std::string>>& rows, std::size_t row,
              const std::string& title) {
  for (std::size_t i = 0; i < rows[0].size(); ++i) {
    if (rows[0][i] == title && i < rows[row].size() && !rows[row][i].empty()) {
      return std::strtod(rows[row][i].c_str(), nullptr);
    }
  }
  return std::nan("");
}

std::string text(const std::vector<std::vector<std::string>>& rows, std::size_t row,
                 const std::string& title) {
  for (std::size_t i = 0; i < rows[0].size(); ++i) {
    if (rows[0][i] == title && i < rows[row].size()) {
      return rows[row][i];
    }
  }
  return "(no " + title + ")";
}

// The fitted values of a row against the crystal, in the output's units (kHz, ohm, mH, pF).
struct Truth {
  double frKHz;
  double Rs;
  double LsMh;
  double CsPf;
  double CoPf;
};

Truth truthOf(const support::ModelCrystal& m) {
  return {1 / (2 * std::numbers::pi * std::sqrt(m.Ls * m.Cs)) / 1000, m.Rs, m.Ls * 1e3, m.Cs * 1e12,
          m.Co * 1e12};
}

// The example sweep in the table: each fitted value with its uncertainty in the concise form.
TEST(BatchFitRun, TheExampleSweepShowsEachValueWithItsUncertainty) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("crystal_10MHz.s2p"), example("crystal_10MHz.s2p"));
  BatchOptions options;
  options.inputs = {"crystal_10MHz.s2p"};
  const support::BatchRun table = support::runBatchIn(directory, options);
  EXPECT_EQ(table.exitCode, 0);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.out,
            "       fs kHz       f1 kHz       f2 kHz       fp kHz     As dB         Rs ohm       "
            "   Ls mH          Cs fF          Co pF              Q      B Hz         k    R0 ohm "
            "           fr kHz method  name (sweep: file, points, span kHz)\n"
            "     9999.993     9999.186    10000.751    10025.098     1.435   17.99993(11)  "
            "11.999991(19)  21.108596(34)  4.2000022(68)   41888.03(21)     238.7    0.0311     "
            "50.00 9999.99999908(84)    fit  crystal_10MHz (crystal_10MHz.s2p, 1601 points, "
            "9990.6099 to 10034.4879)\n");
}

// Noise-free sweeps, single and paired, in a 50 and a 12.5 ohm fixture: every value to 1e-6
// (the solved values are stored as singles), fr to 1e-6 of the loaded bandwidth.
TEST(BatchFitRun, NoiseFreeSweepsGiveTheCrystal) {
  const struct Case {
    const char* what;
    support::ModelCrystal crystal;
    double fixture;
    bool paired;
  } cases[] = {
      {"10 MHz, 50 ohm", support::modelCrystal(10e6, 20, 10e-3, 5e-12), 50, false},
      {"10 MHz, 12.5 ohm", support::modelCrystal(10e6, 20, 10e-3, 5e-12), 12.5, false},
      {"4 MHz, k about 0.15", support::modelCrystal(4e6, 100, 0.1, 30e-12), 50, false},
      {"a pair, 20 MHz", support::modelCrystal(20e6, 12, 6e-3, 3e-12), 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::TempDirectory directory;
    const double B = bandwidth(c.crystal, c.fixture);
    const double fr = 1 / (2 * std::numbers::pi * std::sqrt(c.crystal.Ls * c.crystal.Cs));
    const double fp = support::modelParallelHz(c.crystal);
    BatchOptions options;
    options.format = Format::Csv;
    options.fixture = c.fixture;
    options.loadCapacitance = 20.0F;
    if (c.paired) {
      support::writeBytes(directory.file("narrow.s2p"),
                          touchstone(c.crystal, c.fixture, fr - 2 * B, fr + 2 * B, 41));
      support::writeBytes(directory.file("wide.s2p"),
                          touchstone(c.crystal, c.fixture, fr - 6 * B, fp + 6 * B, 401));
      options.sweepPairs = {{"narrow.s2p", "wide.s2p"}};
    } else {
      support::writeBytes(directory.file("crystal.s2p"),
                          touchstone(c.crystal, c.fixture, fr - 6 * B, fp + 6 * B, 1601));
      options.inputs = {"crystal.s2p"};
    }
    const support::BatchRun run = support::runBatchIn(directory, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto rows = csvRows(run.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text(rows, 1, "method"), "fit");
    // A model sweep fits to the rounding of its file's digits: nothing to warn of.
    EXPECT_EQ(text(rows, 1, "warnings"), "") << run.err;
    const Truth truth = truthOf(c.crystal);
    EXPECT_NEAR(number(rows, 1, "fr [kHz]"), truth.frKHz, 1e-6 * B / 1000);
    EXPECT_NEAR(number(rows, 1, "Rs [ohm]"), truth.Rs, 1e-6 * truth.Rs);
    EXPECT_NEAR(number(rows, 1, "Ls [mH]"), truth.LsMh, 1e-6 * truth.LsMh);
    EXPECT_NEAR(number(rows, 1, "Cs [pF]"), truth.CsPf, 1e-6 * truth.CsPf);
    EXPECT_NEAR(number(rows, 1, "Co [pF]"), truth.CoPf, 1e-6 * truth.CoPf);
    // The load resonance and resistance of the fitted values: fL = fr sqrt(1 + Cs / (Co + CL)),
    // RL = Rs (1 + Co / CL)^2.
    const double CL = 20;
    const double fL = truth.frKHz * std::sqrt(1 + truth.CsPf / (truth.CoPf + CL));
    const double RL = truth.Rs * (1 + truth.CoPf / CL) * (1 + truth.CoPf / CL);
    EXPECT_NEAR(number(rows, 1, "fL [kHz]"), fL, 1e-6 * B / 1000);
    EXPECT_NEAR(number(rows, 1, "RL [ohm]"), RL, 1e-6 * RL);
  }
}

// Sets are matched on fr where every row has it: two crystals of one series resonance but of
// unlike loading, whose least-loss frequencies lie apart, make a set when fitted and none by
// the -3 dB method. A run that mixes fitted rows with typed ones says so.
TEST(BatchFitRun, SetsAreMatchedOnFr) {
  support::TempDirectory directory;
  const support::ModelCrystal light = support::modelCrystal(10e6, 10, 10e-3, 2e-12);
  const support::ModelCrystal heavy = support::modelCrystal(10e6 + 0.5, 60, 10e-3, 7e-12);
  for (const auto& [name, crystal] :
       {std::pair{"light.s2p", light}, std::pair{"heavy.s2p", heavy}}) {
    const double B = bandwidth(crystal, 50);
    support::writeBytes(
        directory.file(name),
        touchstone(crystal, 50, 10e6 - 6 * B, support::modelParallelHz(crystal) + 6 * B, 1601));
  }
  BatchOptions options;
  options.format = Format::Csv;
  options.inputs = {"light.s2p", "heavy.s2p"};
  options.matchSize = 2;
  options.toleranceHz = 2;
  const support::BatchRun fitted = support::runBatchIn(directory, options);
  ASSERT_EQ(fitted.exitCode, 0) << fitted.err;
  const auto fittedRows = csvRows(fitted.out);
  ASSERT_EQ(fittedRows.size(), 3u);
  EXPECT_EQ(text(fittedRows, 1, "set"), "1");
  EXPECT_EQ(text(fittedRows, 2, "set"), "1");
  // Their fs, the least-loss frequencies, lie farther apart than the tolerance.
  EXPECT_GT(std::fabs(number(fittedRows, 1, "fs [kHz]") - number(fittedRows, 2, "fs [kHz]")),
            0.005);
  options.method = Method::ThreeDb;
  const support::BatchRun threeDb = support::runBatchIn(directory, options);
  ASSERT_EQ(threeDb.exitCode, 0) << threeDb.err;
  const auto threeDbRows = csvRows(threeDb.out);
  ASSERT_EQ(threeDbRows.size(), 3u);
  EXPECT_EQ(text(threeDbRows, 1, "set"), "");
  EXPECT_EQ(text(threeDbRows, 2, "set"), "");

  support::writeBytes(directory.file("readings.csv"),
                      "name,f1,f2,fs,fp,As\nX1,8999,9001,9000,9005,1\n");
  options.method = Method::Fit;
  options.inputs = {"light.s2p", "readings.csv", "heavy.s2p"};
  const support::BatchRun mixed = support::runBatchIn(directory, options);
  EXPECT_EQ(mixed.exitCode, 0);
  EXPECT_EQ(mixed.err,
            "warning: the sets are matched on fr where a crystal was fitted and on fs where it was "
            "not: 2 of 3 crystals fitted\n");
}

// Sweeps with noise: no misfit warned of, every value within 4.5 of its uncertainties of the
// crystal's, the misfit the noise. The example sweep was made of Rs 18 ohm, Ls 12 mH, Co 4.2 pF
// at 10 MHz with 0.01 dB of noise: its uncertainties are those of a good fit (Ls to a few parts
// in 10^6), and fs, the least-loss frequency, lies below the arm's resonance. The others carry
// 0.01 dB and 0.1 degree, seeded.
TEST(BatchFitRun, NoisySweepsAreNotWarnedOfAndTheirUncertaintiesHoldTheCrystal) {
  constexpr double kUnchecked = std::numeric_limits<double>::infinity();
  const struct Case {
    const char* what;
    support::ModelCrystal crystal;
    double fixture;
    unsigned seed;         // 0: the example sweep
    double mostRelativeU;  // of every uncertainty against its value
    double misfitDegrees;  // NaN: a sweep without phase noise, not checked
    bool fsBelowFr;        // by more than 5 Hz
  } cases[] = {
      {"the example", support::modelCrystal(10e6, 18, 12e-3, 4.2e-12), 50, 0, 1e-4, std::nan(""),
       true},
      {"10 MHz, 50 ohm", support::modelCrystal(10e6, 20, 10e-3, 5e-12), 50, 1, kUnchecked, 0.1,
       false},
      {"10 MHz, 12.5 ohm", support::modelCrystal(10e6, 20, 10e-3, 5e-12), 12.5, 2, kUnchecked, 0.1,
       false},
      {"4 MHz, k about 0.15", support::modelCrystal(4e6, 100, 0.1, 30e-12), 50, 3, kUnchecked, 0.1,
       false},
      {"27 MHz", support::modelCrystal(27e6, 30, 4e-3, 2.5e-12), 50, 4, kUnchecked, 0.1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::TempDirectory directory;
    const double B = bandwidth(c.crystal, c.fixture);
    const double fr = 1 / (2 * std::numbers::pi * std::sqrt(c.crystal.Ls * c.crystal.Cs));
    const double fp = support::modelParallelHz(c.crystal);
    support::writeBytes(
        directory.file("crystal.s2p"),
        c.seed == 0 ? example("crystal_10MHz.s2p")
                    : noisyTouchstone(c.crystal, c.fixture, fr - 6 * B, fp + 6 * B, 1601, c.seed));
    BatchOptions options;
    options.format = Format::Csv;
    options.fixture = c.fixture;
    options.inputs = {"crystal.s2p"};
    const support::BatchRun run = support::runBatchIn(directory, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto rows = csvRows(run.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text(rows, 1, "method"), "fit");
    EXPECT_EQ(text(rows, 1, "warnings"), "");
    const Truth truth = truthOf(c.crystal);
    const struct {
      const char* value;
      const char* u;
      double truth;
    } values[] = {{"fr [kHz]", "u_fr [kHz]", truth.frKHz},
                  {"Rs [ohm]", "u_Rs [ohm]", truth.Rs},
                  {"Ls [mH]", "u_Ls [mH]", truth.LsMh},
                  {"Cs [pF]", "u_Cs [pF]", truth.CsPf},
                  {"Co [pF]", "u_Co [pF]", truth.CoPf}};
    for (const auto& v : values) {
      SCOPED_TRACE(v.value);
      const double u = number(rows, 1, v.u);
      EXPECT_GT(u, 0);
      EXPECT_LT(u, c.mostRelativeU * v.truth);
      EXPECT_LE(std::fabs(number(rows, 1, v.value) - v.truth), 4.5 * u);
    }
    EXPECT_NEAR(number(rows, 1, "misfit [dB]"), 0.01, 0.002);
    if (!std::isnan(c.misfitDegrees)) {
      EXPECT_NEAR(number(rows, 1, "misfit [deg]"), c.misfitDegrees, 0.02);
    }
    if (c.fsBelowFr) {
      EXPECT_LT(number(rows, 1, "fs [kHz]"), number(rows, 1, "fr [kHz]") - 0.005);
    }
  }
}

// The loading warning is the -3 dB method's: a crystal of k above 0.3 is warned of when solved
// by it, not when fitted, and the fit finds it where that method is far off.
TEST(BatchFitRun, TheLoadingWarningIsTheThreeDbMethodsAlone) {
  support::TempDirectory directory;
  const support::ModelCrystal crystal = support::modelCrystal(10e6, 40, 10e-3, 40e-12);
  const double B = bandwidth(crystal, 50);
  support::writeBytes(directory.file("loaded.s2p"),
                      noisyTouchstone(crystal, 50, 10e6 - 6 * B,
                                      support::modelParallelHz(crystal) + 6 * B, 1601, 7));
  BatchOptions options;
  options.format = Format::Csv;
  options.inputs = {"loaded.s2p"};
  const support::BatchRun fitted = support::runBatchIn(directory, options);
  ASSERT_EQ(fitted.exitCode, 0) << fitted.err;
  EXPECT_EQ(fitted.err, "");
  const auto rows = csvRows(fitted.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_GT(number(rows, 1, "k"), 0.3);
  EXPECT_EQ(text(rows, 1, "warnings"), "");
  const Truth truth = truthOf(crystal);
  EXPECT_LE(std::fabs(number(rows, 1, "Ls [mH]") - truth.LsMh), 4.5 * number(rows, 1, "u_Ls [mH]"));
  options.method = Method::ThreeDb;
  const support::BatchRun threeDb = support::runBatchIn(directory, options);
  EXPECT_EQ(threeDb.exitCode, 0);
  EXPECT_EQ(threeDb.err.rfind("loaded.s2p: warning: k ", 0), 0u) << threeDb.err;
  const auto threeDbRows = csvRows(threeDb.out);
  ASSERT_EQ(threeDbRows.size(), 2u);
  EXPECT_EQ(text(threeDbRows, 1, "warnings"), "loading");
  // The -3 dB method's Ls is off by far more than the fit's uncertainty.
  EXPECT_GT(std::fabs(number(threeDbRows, 1, "Ls [mH]") - truth.LsMh), 0.05 * truth.LsMh);
}

// Typed readings in a run that fits are solved by the -3 dB method, as they are alone, and say
// so; the sweep beside them is fitted.
TEST(BatchFitRun, TypedReadingsBesideAFittedSweepKeepTheirSolution) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("crystal_10MHz.s2p"), example("crystal_10MHz.s2p"));
  support::writeBytes(directory.file("readings.csv"),
                      "name,f1,f2,fs,fp,As\nX1,8999,9001,9000,9005,1\n");
  BatchOptions options;
  options.format = Format::Csv;
  options.inputs = {"readings.csv", "crystal_10MHz.s2p"};
  const support::BatchRun both = support::runBatchIn(directory, options);
  options.inputs = {"readings.csv"};
  const support::BatchRun alone = support::runBatchIn(directory, options);
  ASSERT_EQ(both.exitCode, 0) << both.err;
  const auto bothRows = csvRows(both.out);
  const auto aloneRows = csvRows(alone.out);
  ASSERT_EQ(bothRows.size(), 3u);
  ASSERT_EQ(aloneRows.size(), 2u);
  EXPECT_EQ(text(bothRows, 1, "method"), "3db");
  EXPECT_EQ(text(bothRows, 1, "fr [kHz]"), "");
  EXPECT_EQ(text(bothRows, 1, "u_Ls [mH]"), "");
  EXPECT_EQ(text(bothRows, 2, "method"), "fit");
  for (const char* title : {"Rs [ohm]", "Ls [mH]", "Cs [pF]", "Co [pF]", "Q", "B [kHz]", "k"}) {
    EXPECT_EQ(text(bothRows, 1, title), text(aloneRows, 1, title)) << title;
  }
  // A run of typed readings alone has no fitted columns.
  EXPECT_EQ(alone.out.find("method"), std::string::npos);
}

// With --exact typed readings are solved for the crystal that reproduces them: the readings of a
// model crystal (found by brute force on its own curve) give that crystal back, the default set
// no crystal gives is solved with its misfit, and a row without fp is refused.
TEST(BatchFitRun, ExactSolvesTypedReadingsForTheCrystalThatGivesThem) {
  const support::ModelCrystal truth = support::modelCrystal(12e6, 20, 15e-3, 5e-12);
  const support::ModelReadings r = support::modelReadingsBruteForce(truth, 50);
  char consistent[256];
  std::snprintf(consistent, sizeof consistent, "X2,%.17g,%.17g,%.17g,%.17g,%.9g,\n", r.f1 / 1e3,
                r.f2 / 1e3, r.fs / 1e3, r.fp / 1e3, r.As);
  support::TempDirectory directory;
  support::writeBytes(directory.file("readings.csv"),
                      "name,f1,f2,fs,fp,As,Co\nX1,8999,9001,9000,9005,1,\n" +
                          std::string(consistent) + "X3,8999,9001,9000,,1,3\n");
  BatchOptions options;
  options.format = Format::Csv;
  options.inputs = {"readings.csv"};
  options.exact = true;
  const support::BatchRun run = support::runBatchIn(directory, options);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "readings.csv:4: no exact solution: fp was not read, and the four other readings "
            "leave the crystal open\n");
  const auto rows = csvRows(run.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(text(rows, 1, "method"), "exact");
  EXPECT_EQ(text(rows, 2, "method"), "exact");
  // The default set: Ls 7.4 % above Pizora's 8.929 mH, 0.35 dB off any crystal; the same bytes
  // on every platform.
  EXPECT_EQ(text(rows, 1, "Ls [mH]"), "9.587037");
  EXPECT_EQ(text(rows, 1, "misfit [dB]"), "0.34898435702808767");
  EXPECT_EQ(text(rows, 1, "misfit [deg]"), "0");
  EXPECT_EQ(text(rows, 1, "fr [kHz]"), "9000.160854951411");
  // The model crystal, its As read as a single: within 1e-6.
  const auto near = [&](const char* title, double want) {
    EXPECT_NEAR(std::stod(text(rows, 2, title)) / want, 1, 1e-6) << title;
  };
  near("Rs [ohm]", truth.Rs);
  near("Ls [mH]", truth.Ls * 1e3);
  near("Cs [pF]", truth.Cs * 1e12);
  near("Co [pF]", truth.Co * 1e12);
  EXPECT_NEAR(std::stod(text(rows, 2, "fr [kHz]")), 12e3, 1e-6 * bandwidth(truth, 50) / 1e3);
  EXPECT_LT(std::stod(text(rows, 2, "misfit [dB]")), 1e-5);
  // Without --exact the same rows keep the -3 dB solution and no fitted columns.
  options.exact = false;
  const support::BatchRun threeDb = support::runBatchIn(directory, options);
  EXPECT_EQ(threeDb.out.find("method"), std::string::npos);
  EXPECT_EQ(text(csvRows(threeDb.out), 1, "Ls [mH]"), "8.928739");
}

// A wide sweep of another crystal paired with a narrow one: the model cannot fit both, and the
// misfit is a warning (a line on standard error, a code in the row, exit 0), an error with
// --strict. A flat response, a splitter's, is no crystal: refused as a bad row.
TEST(BatchFitRun, AMisfitIsWarnedOfAndNoCrystalIsRefused) {
  support::TempDirectory directory;
  const support::ModelCrystal first = support::modelCrystal(10e6, 20, 10e-3, 5e-12);
  const support::ModelCrystal second = support::modelCrystal(10.002e6, 20, 10e-3, 5e-12);
  const double B = bandwidth(first, 50);
  const double fp = support::modelParallelHz(first);
  support::writeBytes(directory.file("narrow.s2p"),
                      touchstone(first, 50, 10e6 - 3 * B, 10e6 + 3 * B, 201));
  support::writeBytes(directory.file("other.s2p"),
                      touchstone(second, 50, 10e6 - 6 * B, fp + 6 * B, 801));
  BatchOptions options;
  options.format = Format::Csv;
  options.sweepPairs = {{"narrow.s2p", "other.s2p"}};
  const support::BatchRun warned = support::runBatchIn(directory, options);
  EXPECT_EQ(warned.exitCode, 0);
  EXPECT_NE(warned.err.find("narrow.s2p + other.s2p: warning: the model misses the "),
            std::string::npos)
      << warned.err;
  EXPECT_NE(warned.err.find(": a spurious mode, an error of calibration, or no crystal at all?\n"),
            std::string::npos)
      << warned.err;
  const auto rows = csvRows(warned.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(text(rows, 1, "warnings").find("misfit"), std::string::npos);
  options.strict = true;
  const support::BatchRun strict = support::runBatchIn(directory, options);
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_EQ(csvRows(strict.out).size(), 1u);

  std::string flat = "# MHz S DB R 50\n";
  for (int i = 0; i < 401; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%.6f 0 0 -6.02 %.4f -6.02 0 0 0\n", 9.99 + i * 0.0001,
                  -0.1 * i);
    flat += line;
  }
  support::writeBytes(directory.file("splitter.s2p"), flat);
  BatchOptions splitter;
  splitter.inputs = {"splitter.s2p"};
  const support::BatchRun refused = support::runBatchIn(directory, splitter);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err.rfind("splitter.s2p: ", 0), 0u) << refused.err;
  EXPECT_EQ(refused.err.find("warning"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace pizora::batch
