// Sweeps through whole runs of the batch tool: a Touchstone file and a level table told from a
// readings file by their content, or taken as sweeps with --sweep; the fixture from --fixture,
// never the file's R; an absolute level against a through level or a through sweep; a narrow
// and a wide sweep of one crystal paired; the readings, the sweep's name, points and span in
// the output; and the messages for sweeps that cannot be read or do not hold the readings.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/solution.hpp"
#include "platforms/posix/files.hpp"
#include "support/temp_directory.hpp"
#include "tests/support/batch_run.hpp"
#include "tests/support/csv_output.hpp"
#include "tests/support/model_crystal.hpp"
#include "tests/support/model_sweep_files.hpp"
#include "tools/batch/batch.hpp"

namespace pizora::batch {
namespace {

// The model: 10 MHz, Rs 20 ohm, Ls 10 mH, Co 5 pF.
support::ModelCrystal model() {
  return support::modelCrystal(10e6, 20, 10e-3, 5e-12);
}

double bandwidth(const support::ModelCrystal& m, double fixture) {
  return (m.Rs + 2 * fixture) / (2 * std::numbers::pi * m.Ls);
}

// Touchstone 1.x in MHz, RI, R 50 whatever the fixture; S12 and S22 unlike S21 and S11.
std::string touchstone(double fixture, double startHz, double stopHz, int points) {
  return support::modelTouchstone(model(), fixture, startHz, stopHz, points);
}

// A level table in dBm, `through` dBm above S21.
std::string levelTable(double fixture, double startHz, double stopHz, int points, double through) {
  return support::modelLevelTable(model(), fixture, startHz, stopHz, points, through);
}

using support::csvRows;

std::string field(const std::vector<std::vector<std::string>>& rows, std::size_t row,
                  const std::string& title) {
  for (std::size_t i = 0; i < rows[0].size(); ++i) {
    if (rows[0][i] == title && i < rows[row].size()) {
      return rows[row][i];
    }
  }
  return "(no " + title + ")";
}

TEST(BatchSweepRun, SweepsAreToldFromReadingsByContentAndSolvedOnTheGivenFixture) {
  support::TempDirectory directory;
  const double fixture = 12.5;
  const double B = bandwidth(model(), fixture);
  const double fs = 10e6;
  // Named .txt and .dat: the content tells, not the name.
  support::writeBytes(
      directory.file("crystal.txt"),
      touchstone(fixture, fs - 6 * B, support::modelParallelHz(model()) + 6 * B, 1601));
  support::writeBytes(
      directory.file("trace.dat"),
      levelTable(fixture, fs - 6 * B, support::modelParallelHz(model()) + 6 * B, 1601, -6.5));
  support::writeBytes(directory.file("readings.csv"),
                      "name,f1,f2,fs,fp,As\nX1,8999,9001,9000,9005,1\n");
  BatchOptions options;
  options.inputs = {"readings.csv", "crystal.txt", "trace.dat"};
  options.format = Format::Csv;
  options.fixture = fixture;
  options.referenceDbm = -6.5;
  options.method = Method::ThreeDb;
  const support::BatchRun result = support::runBatchIn(directory, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto rows = csvRows(result.out);
  ASSERT_EQ(rows.size(), 4u) << result.out;
  EXPECT_EQ(field(rows, 1, "name"), "X1");
  EXPECT_EQ(field(rows, 1, "sweep"), "");
  for (std::size_t row : {2u, 3u}) {
    EXPECT_EQ(field(rows, row, "fixture [ohm]"), "12.5");
    EXPECT_EQ(field(rows, row, "points"), "1601");
    EXPECT_NEAR(std::stod(field(rows, row, "fs [kHz]")), 10000, 0.02 * B / 1000);
    EXPECT_NEAR(std::stod(field(rows, row, "Rs [ohm]")), 20, 0.5) << result.out;
    EXPECT_NEAR(std::stod(field(rows, row, "Ls [mH]")), 10, 0.2);
    EXPECT_NEAR(std::stod(field(rows, row, "Co [pF]")), 5, 0.1);
  }
  EXPECT_EQ(field(rows, 2, "name"), "crystal");
  EXPECT_EQ(field(rows, 2, "sweep"), "crystal.txt");
  EXPECT_EQ(field(rows, 3, "sweep"), "trace.dat");
  // fs - 6 B to fp + 6 B, B 0.716 kHz at 12.5 ohm.
  EXPECT_EQ(field(rows, 2, "span [kHz]").rfind("9995.7", 0), 0u) << field(rows, 2, "span [kHz]");
  EXPECT_NE(field(rows, 2, "span [kHz]").find(" to 10029.59"), std::string::npos);
}

TEST(BatchSweepRun, ANarrowAndAWideSweepArePairedAndAThroughSweepIsTheReference) {
  support::TempDirectory directory;
  const double B = bandwidth(model(), 50);
  const double fs = 10e6;
  support::writeBytes(directory.file("narrow.csv"),
                      levelTable(50, fs - 2 * B, fs + 2 * B, 101, -3.0));
  support::writeBytes(directory.file("wide.s2p"),
                      touchstone(50, fs - 60 * B, support::modelParallelHz(model()) + 60 * B, 201));
  support::writeBytes(directory.file("through.txt"), support::flatThrough(-3.0));
  BatchOptions options;
  options.format = Format::Json;
  options.sweepPairs = {{"narrow.csv", "wide.s2p"}};
  options.referenceFile = "through.txt";
  const support::BatchRun result = support::runBatchIn(directory, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // In JSON each sweep's own values, the points and the span as numbers.
  EXPECT_NE(result.out.find("\"sweep\":\"narrow.csv\",\"points\":101,\"span_kHz\":["),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\"wide_sweep\":\"wide.s2p\",\"wide_points\":201,\"wide_span_kHz\":["),
            std::string::npos)
      << result.out;

  // Alone, neither holds the five readings, and each says what to change.
  options.sweepPairs.clear();
  options.inputs = {"narrow.csv", "wide.s2p"};
  const support::BatchRun alone = support::runBatchIn(directory, options);
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_EQ(alone.err,
            "narrow.csv: fp is above the sweep's span: the loss still grows at its last point "
            "(10003.8 kHz); widen the span above fs, or add a wide sweep that reaches fp\n"
            "wide.s2p: sweep too coarse: 1 points within the -3 dB band; narrow the span around fs "
            "to at most 57.8795 kHz (or take more points)\n");
}

std::string replacedEverywhere(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A sweep on standard input, "-": taken as a sweep with --sweep or told by its content, alone or
// as a pair's narrow sweep, it gives what the same sweep in a file gives, named as standard input.
TEST(BatchSweepRun, ASweepOnStandardInputIsReadAsOneInAFile) {
  support::TempDirectory directory;
  const double B = bandwidth(model(), 50);
  const double fs = 10e6;
  const std::string s2p =
      touchstone(50, fs - 6 * B, support::modelParallelHz(model()) + 6 * B, 1601);
  const std::string trace =
      levelTable(50, fs - 6 * B, support::modelParallelHz(model()) + 6 * B, 1601, -3.0);
  const std::string narrow = levelTable(50, fs - 2 * B, fs + 2 * B, 101, -3.0);
  support::writeBytes(directory.file("crystal.s2p"), s2p);
  support::writeBytes(directory.file("trace.txt"), trace);
  support::writeBytes(directory.file("narrow.txt"), narrow);
  support::writeBytes(directory.file("wide.s2p"),
                      touchstone(50, fs - 60 * B, support::modelParallelHz(model()) + 60 * B, 201));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    bool sweeps;
    std::string standardInput;
    std::string file;  // the same sweep in a file
    bool paired;       // as the narrow sweep of a pair with wide.s2p
  };
  const Case cases[] = {
      {true, s2p, "crystal.s2p", false},   {false, s2p, "crystal.s2p", false},
      {true, trace, "trace.txt", false},   {false, trace, "trace.txt", false},
      {false, narrow, "narrow.txt", true},
  };
  for (const Case& c : cases) {
    BatchOptions options;
    options.format = Format::Csv;
    options.sweeps = c.sweeps;
    options.referenceDbm = -3.0;
    BatchOptions fromFile = options;
    if (c.paired) {
      options.sweepPairs = Pairs{{"-", "wide.s2p"}};
      fromFile.sweepPairs = Pairs{{c.file, "wide.s2p"}};
    } else {
      options.inputs = {"-"};
      fromFile.inputs = {c.file};
    }
    const support::BatchRun run = support::runBatchIn(directory, options, c.standardInput);
    const support::BatchRun file = support::runBatchIn(directory, fromFile);
    ASSERT_EQ(file.exitCode, 0) << file.err;
    EXPECT_EQ(run.exitCode, 0) << c.file << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.file;
    const std::string stem = c.file.substr(0, c.file.find('.'));
    const std::string expected =
        replacedEverywhere(replacedEverywhere(file.out, c.file, "(standard input)"),
                           "\n" + stem + ",", "\n(standard input),");
    EXPECT_EQ(run.out, expected) << c.file;
  }
}

TEST(BatchSweepRun, SweepsThatCannotBeReadOrSolvedAreReportedWithTheFileAndTheRestSolve) {
  support::TempDirectory directory;
  const double B = bandwidth(model(), 50);
  support::writeBytes(directory.file("good.s2p"),
                      touchstone(50, 10e6 - 6 * B, support::modelParallelHz(model()) + 6 * B, 801));
  support::writeBytes(directory.file("one.s1p"), "# MHz S RI R 50\n10 0.5 0.1\n");
  support::writeBytes(directory.file("y.s2p"), "# MHz Y RI R 50\n10 1 0 1 0 1 0 1 0\n");
  support::writeBytes(directory.file("dbm.csv"), levelTable(50, 9.99e6, 10.03e6, 401, -3));
  support::writeBytes(directory.file("readings.csv"),
                      "name,f1,f2,fs,fp,As\nX1,8999,9001,9000,9005,1\n");
  BatchOptions options;
  options.inputs = {"one.s1p", "y.s2p", "dbm.csv", "good.s2p", "missing.s2p"};
  options.format = Format::Csv;
  support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 1);
  // A file that cannot be opened is found at the start; each sweep is read when its turn comes.
  EXPECT_EQ(result.err,
            "missing.s2p: cannot be read: File not found\n"
            "one.s1p: is a one-port file (S11 only), which carries no transmission: save the "
            "crystal's sweep as a two-port .s2p with S21\n"
            "y.s2p:1: holds Y parameters, not S parameters: the readings are found from the "
            "transmission S21; save the sweep as S parameters\n"
            "dbm.csv: holds an absolute level in dBm: give the through level with --reference FILE "
            "or --reference DBM\n");
  EXPECT_EQ(csvRows(result.out).size(), 2u) << result.out;

  // --sweep takes a readings file as a sweep too, and says why it is none.
  options.inputs = {"readings.csv"};
  options.sweeps = true;
  result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "readings.csv: no header naming a frequency column with its unit and a level column, "
            "as Frequency (MHz),S21 (dB)\n");
}

TEST(BatchSweepRun, AFileWithoutAnOptionLineIsReadWithTheFormatsDefaultsAndSaysSo) {
  support::TempDirectory directory;
  const double B = bandwidth(model(), 50);
  // The model in GHz and MA, the format's defaults, without the option line.
  std::string text = "! no option line\n";
  for (int i = 0; i < 801; ++i) {
    const double f = 10e6 - 6 * B + (support::modelParallelHz(model()) + 12 * B - 10e6) * i / 800;
    const std::complex<double> s21 = support::modelS21(model(), 50, f);
    char line[256];
    std::snprintf(line, sizeof line, "%.15f 0.1 0 %.12e %.10f 0.5 0 0.2 0\n", f / 1e9,
                  std::abs(s21), std::arg(s21) * 180 / std::numbers::pi);
    text += line;
  }
  support::writeBytes(directory.file("defaults.s2p"), text);
  // Written in MHz: read as GHz, so every point stands 1000 times too high and the loss is flat.
  std::string megahertz = "! saved without its option line\n";
  for (int i = 0; i < 9; ++i) {
    megahertz += std::to_string(10 + i) + " 0.1 0 0.5 0 0.5 0 0.1 0\n";
  }
  support::writeBytes(directory.file("megahertz.s2p"), megahertz);
  BatchOptions options;
  options.format = Format::Csv;
  options.inputs = {"defaults.s2p"};
  const support::BatchRun read = support::runBatchIn(directory, options);
  EXPECT_EQ(read.exitCode, 0);
  EXPECT_EQ(read.err,
            "defaults.s2p: warning: no option line: read as the format's default, GHz S MA R "
            "50\n");
  ASSERT_EQ(csvRows(read.out).size(), 2u) << read.out;
  EXPECT_EQ(field(csvRows(read.out), 1, "warnings"), "options");
  EXPECT_NEAR(std::stod(field(csvRows(read.out), 1, "fs [kHz]")), 10000, 0.01 * B / 1000);

  options.inputs = {"megahertz.s2p"};
  const support::BatchRun refused = support::runBatchIn(directory, options);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(
      refused.err,
      "megahertz.s2p: the peak is at the sweep's edge (1e+07 kHz): centre the span on fs (the "
      "file has no option line, so it was read as the format's default, GHz S MA R 50: add "
      "the analyser's option line, such as # MHz S RI R 50)\n");
}

}  // namespace
}  // namespace pizora::batch
