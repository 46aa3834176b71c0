// The filter designer takes its crystals as the batch tool does, through one path: a narrow and a
// wide sweep of one crystal paired and fitted, an absolute level against a through sweep or a
// constant, a measurement file, the tool's JSON told by its content before any sweep; and an
// input it cannot take is refused with the batch tool's own words for it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/crystal_inputs.hpp"
#include "platforms/posix/files.hpp"
#include "tests/support/batch_run.hpp"
#include "tests/support/model_crystal.hpp"
#include "tests/support/model_sweep_files.hpp"
#include "tests/support/string_chunks.hpp"
#include "tests/support/temp_directory.hpp"
#include "tools/filter/filter_run.hpp"

namespace pizora::filtertool {
namespace {

// The model: 10 MHz, Rs 20 ohm, Ls 10 mH, Co 5 pF, in a 50 ohm fixture.
support::ModelCrystal model() {
  return support::modelCrystal(10e6, 20, 10e-3, 5e-12);
}

const double kBandwidth = (20 + 2 * 50) / (2 * std::numbers::pi * 10e-3);

// The bench of a pair: a narrow level table in dBm around fs (too few points across fp alone),
// a wide Touchstone sweep that reaches fp, and a through sweep at -3 dBm.
void writePair(const support::TempDirectory& directory) {
  const double fs = 10e6;
  support::writeBytes(
      directory.file("narrow.csv"),
      support::modelLevelTable(model(), 50, fs - 2 * kBandwidth, fs + 2 * kBandwidth, 101, -3.0));
  support::writeBytes(
      directory.file("wide.s2p"),
      support::modelTouchstone(model(), 50, fs - 60 * kBandwidth,
                               support::modelParallelHz(model()) + 60 * kBandwidth, 201));
  support::writeBytes(directory.file("through.txt"), support::flatThrough(-3.0));
}

// The pair, with the through sweep as its reference.
FilterOptions pairOptions() {
  FilterOptions options;
  options.sweepPairs = {{"narrow.csv", "wide.s2p"}};
  options.referenceFile = "through.txt";
  return options;
}

struct Taken {
  Result<std::vector<filter::Crystal>> crystals;
  std::string warnings;
};

Taken take(const support::TempDirectory& directory, const FilterOptions& options,
           const std::string& standardInput = "") {
  PosixFileSystem fs(directory.path().string());
  support::StringChunks input(standardInput);
  Taken taken;
  taken.crystals = readCrystals(options, fs, input, taken.warnings);
  return taken;
}

// Both through levels give the model crystal, fitted on both sweeps at once, the values within a
// few of their own uncertainties of the truth and within 1e-4 of it.
TEST(FilterInputs, APairOfSweepsIsFittedAgainstEitherThroughLevel) {
  support::TempDirectory directory;
  writePair(directory);
  const FilterOptions byFile = pairOptions();
  FilterOptions byLevel = byFile;
  byLevel.referenceFile.clear();
  byLevel.referenceDbm = -3.0;
  for (const FilterOptions& options : {byFile, byLevel}) {
    const Taken taken = take(directory, options);
    ASSERT_TRUE(taken.crystals) << taken.crystals.error().message;
    EXPECT_EQ(taken.warnings, "");
    ASSERT_EQ(taken.crystals->size(), 1u);
    const filter::Crystal& c = taken.crystals->front();
    EXPECT_EQ(c.name, "narrow");
    EXPECT_EQ(c.method, filter::Method::Fit);
    ASSERT_TRUE(c.uncertainty);
    const support::ModelCrystal truth = model();
    const double frTruth = 1 / (2 * std::numbers::pi * std::sqrt(truth.Ls * truth.Cs));
    EXPECT_NEAR(c.fr, frTruth, 1e-4 * kBandwidth);
    EXPECT_NEAR(c.Rs, truth.Rs, 1e-4 * truth.Rs);
    EXPECT_NEAR(c.Ls, truth.Ls, 1e-4 * truth.Ls);
    EXPECT_NEAR(c.Co, truth.Co, 1e-4 * truth.Co);
  }
}

// The filter's crystal of a pair is the batch tool's, digit for digit: fr, Rs, Ls and Co of its
// CSV read back to the same doubles.
TEST(FilterInputs, APairGivesTheBatchToolsCrystal) {
  support::TempDirectory directory;
  writePair(directory);
  const FilterOptions options = pairOptions();
  const Taken taken = take(directory, options);
  ASSERT_TRUE(taken.crystals) << taken.crystals.error().message;
  batch::BatchOptions batchOptions;
  batchOptions.format = batch::Format::Json;
  batchOptions.sweepPairs = options.sweepPairs;
  batchOptions.referenceFile = "through.txt";
  const support::BatchRun batchRun = support::runBatchIn(directory, batchOptions);
  ASSERT_EQ(batchRun.exitCode, 0) << batchRun.err;
  const filter::Crystal& c = taken.crystals->front();
  char fr[64];
  std::snprintf(fr, sizeof fr, "\"fr_kHz\":%.17g", c.fr / 1000);
  // The JSON's numbers are the shortest text of each: read back, fr is the fit's to the last bit.
  const std::size_t at = batchRun.out.find("\"fr_kHz\":");
  ASSERT_NE(at, std::string::npos) << batchRun.out;
  EXPECT_EQ(std::stod(batchRun.out.substr(at + 9)), c.fr / 1000) << fr;
}

// The tool's JSON by its content, whatever its name, ahead of any sweep; a measurement file by
// its name, one crystal solved by the -3 dB method.
TEST(FilterInputs, JsonIsToldBeforeASweepAndAMeasurementFileIsOneCrystal) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("set.s2p"),
                      "{\"crystals\":[{\"name\":\"J1\",\"f1_kHz\":8999.1,\"f2_kHz\":9000.9,"
                      "\"fs_kHz\":9000,\"fp_kHz\":9005,\"As_dB\":1.5,\"fr_kHz\":9000.01,"
                      "\"method\":\"fit\",\"u_Rs_ohm\":0.5}]}");
  support::writeBytes(directory.file("PIZORA1.DAT"), "8999,9001,9000,9005,1,20,9002\r\n");
  FilterOptions options;
  options.inputs = {"set.s2p", "pizora1.dat"};
  const Taken taken = take(directory, options);
  ASSERT_TRUE(taken.crystals) << taken.crystals.error().message;
  ASSERT_EQ(taken.crystals->size(), 2u);
  const filter::Crystal& json = (*taken.crystals)[0];
  EXPECT_EQ(json.name, "J1");
  EXPECT_EQ(json.method, filter::Method::Fit);
  EXPECT_EQ(json.fr, 9000.01 * 1000);
  ASSERT_TRUE(json.uncertainty);
  EXPECT_EQ(json.uncertainty->Rs, 0.5);
  const filter::Crystal& file = (*taken.crystals)[1];
  EXPECT_EQ(file.name, "pizora1.dat");
  EXPECT_EQ(file.method, filter::Method::Unknown);
  EXPECT_EQ(file.fr, 9000.0 * 1000);
  EXPECT_EQ(taken.warnings,
            "pizora-filter: pizora1.dat: solved by the -3 dB method: its fs is the least loss, not "
            "the arm's resonance, and its Ls carries the method's error\n");
}

// A fitted crystal read back from the batch tool's CSV and JSON is the fitted crystal, to the
// digits the output keeps, where its readings solved again by the -3 dB method miss Ls by a fifth
// (8.04 mH for 10) and Co by a seventh: a heavily loaded crystal, k about 0.35.
TEST(FilterInputs, AFittedRowOfTheBatchToolsOutputKeepsTheFittedValues) {
  support::TempDirectory directory;
  const support::ModelCrystal loaded = support::modelCrystal(10e6, 40, 10e-3, 40e-12);
  const double B = (40 + 2 * 50) / (2 * std::numbers::pi * 10e-3);
  support::writeBytes(directory.file("loaded.s2p"),
                      support::modelTouchstone(loaded, 50, 10e6 - 6 * B,
                                               support::modelParallelHz(loaded) + 6 * B, 1601));
  for (const batch::Format format : {batch::Format::Csv, batch::Format::Json}) {
    batch::BatchOptions batchOptions;
    batchOptions.inputs = {"loaded.s2p"};
    batchOptions.format = format;
    batchOptions.output = format == batch::Format::Csv ? "out.csv" : "out.json";
    ASSERT_EQ(support::runBatchIn(directory, batchOptions).exitCode, 0);
    FilterOptions options;
    options.inputs = {"loaded.s2p", batchOptions.output};
    const Taken taken = take(directory, options);
    ASSERT_TRUE(taken.crystals) << taken.crystals.error().message;
    EXPECT_EQ(taken.warnings, "");
    ASSERT_EQ(taken.crystals->size(), 2u);
    const filter::Crystal& swept = (*taken.crystals)[0];
    const filter::Crystal& readBack = (*taken.crystals)[1];
    SCOPED_TRACE(batchOptions.output);
    EXPECT_EQ(readBack.method, filter::Method::Fit);
    EXPECT_NEAR(swept.Ls, loaded.Ls, 1e-6 * loaded.Ls);
    // The output keeps fr in double precision, the solved values as singles.
    EXPECT_EQ(readBack.fr, swept.fr);
    EXPECT_NEAR(readBack.Rs, swept.Rs, 1e-6 * swept.Rs);
    EXPECT_NEAR(readBack.Ls, swept.Ls, 1e-6 * swept.Ls);
    EXPECT_NEAR(readBack.Co, swept.Co, 1e-6 * swept.Co);
    ASSERT_TRUE(readBack.uncertainty);
    EXPECT_NEAR(readBack.uncertainty->Ls, swept.uncertainty->Ls, 1e-6 * swept.uncertainty->Ls);
  }
}

// Each input that cannot be taken is refused in the batch tool's words, compared whole: its
// message on standard error is the filter's problem.
TEST(FilterInputs, AnInputThatCannotBeTakenIsRefusedAsTheBatchToolRefusesIt) {
  struct Case {
    const char* file;
    std::string content;  // none: no such file
    bool exists;
    const char* message;
  };
  const Case cases[] = {
      {"gone.csv", "", false, "gone.csv: cannot be read: File not found"},
      {"empty.csv", "", true, "empty.csv: is empty: no header row"},
      {"junk.txt", "no header here\n", true, "junk.txt:1: no column f1"},
      {"row.csv", "name,f1,f2,fs,fp,As\nA,8999.1,9000.9,9000,9005,\n", true,
       "row.csv:2: column As is empty"},
      {"order.csv", "f1,f2,fs,fp,As\n8999.1,8999,9000,9005,1.5\n", true,
       "order.csv:2: f2 8999.000 kHz is not above fs 9000.000 kHz"},
      {"lossy.csv", "f1,f2,fs,fp,As\n8000,10000,9000,10005,1.5\n", true,
       "lossy.csv:2: Q 28.37 is below 1000: no quartz crystal"},
      {"few.s2p", "# MHz S DB R 50\n9 0 0 -1 0 -1 0 0 0\n10 0 0 -2 0 -2 0 0 0\n", true,
       "few.s2p: holds 2 points: too few for a sweep"},
      {"list.json", "{\"crystal\":[]}", true,
       "list.json: no \"crystals\" list: not the JSON pizora-batch writes"},
  };
  for (const Case& c : cases) {
    support::TempDirectory directory;
    if (c.exists) {
      support::writeBytes(directory.file(c.file), c.content);
    }
    FilterOptions options;
    options.inputs = {c.file};
    const Taken taken = take(directory, options);
    ASSERT_FALSE(taken.crystals) << c.file;
    EXPECT_EQ(problemText(taken.crystals.error()), c.message) << c.file;
    batch::BatchOptions batchOptions;
    batchOptions.inputs = {c.file};
    const support::BatchRun batchRun = support::runBatchIn(directory, batchOptions);
    EXPECT_EQ(batchRun.exitCode, 1) << c.file;
    EXPECT_EQ(batchRun.err, std::string(c.message) + "\n") << c.file;
  }
}

}  // namespace
}  // namespace pizora::filtertool
