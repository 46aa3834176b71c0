// The batch tool's memory, counted in bytes by the counting allocator this program is linked
// with, which can also refuse (std::bad_alloc) any allocation that would take the bytes held
// above a limit, as a memory limit on the process does. Sweeps
// are read as they stream in (blank and comment lines cost nothing), a sweep of more points than
// the tool takes is refused, an input that runs out of memory is skipped while the others are
// solved and written, and plots do not hold their crystals' points after they are written.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <numbers>
#include <string>

#include "tests/support/batch_run.hpp"
#include "tests/support/counting_allocator.hpp"
#include "tests/support/model_crystal.hpp"
#include "tests/support/temp_directory.hpp"
#include "tools/batch/batch.hpp"

using pizora::support::counts;

namespace pizora::batch {
namespace {

// The bytes a run takes at its peak above what was held before it.
struct Measured {
  support::BatchRun result;
  std::size_t peakBytes = 0;
};

Measured measuredRun(const support::TempDirectory& directory, const BatchOptions& options,
                     std::size_t limitAbove = 0) {
  Measured measured;
  measured.result.out.reserve(1 << 20);
  measured.result.err.reserve(1 << 16);
  const std::size_t before = counts.held;
  counts.peak = before;
  counts.limit = limitAbove == 0 ? 0 : before + limitAbove;
  try {
    PosixFileSystem fs(directory.path().string());
    support::CollectedStreams streams("", measured.result);
    measured.result.exitCode = runBatch(options, fs, streams);
  } catch (...) {
    counts.limit = 0;
    throw;
  }
  counts.limit = 0;
  measured.peakBytes = counts.peak - before;
  return measured;
}

// The sweep of a 10 MHz crystal (Rs 20 ohm, Ls 10 mH, Co 5 pF) between two 50 ohm resistors
// from 9.990 to 10.040 MHz: Touchstone 1.x in MHz and RI, or a level table
// in dB; `filler` goes before the data and after every 100th point (blank or comment lines).
std::string sweepText(bool touchstone, int points, const std::string& filler) {
  std::string text = touchstone ? "! a crystal\n# MHz S RI R 50\n" : "Frequency (Hz),S21 (dB)\n";
  text += filler;
  const std::vector<support::ModelPoint> sweep = support::modelSweep(
      support::modelCrystal(10e6, 20, 10e-3, 5e-12), 50, 9.990e6, 10.040e6, points);
  for (int i = 0; i < points; ++i) {
    const double hertz = sweep[i].hertz;
    const std::complex<double> s21 = sweep[i].s21;
    char line[160];
    if (touchstone) {
      std::snprintf(line, sizeof line, "%.9f 0.1 0 %.10e %.10e %.10e %.10e 0.1 0\n", hertz / 1e6,
                    s21.real(), s21.imag(), s21.real(), s21.imag());
    } else {
      std::snprintf(line, sizeof line, "%.3f,%.9f\n", hertz, 20 * std::log10(std::abs(s21)));
    }
    text += line;
    if (i % 100 == 0) {
      text += filler;
    }
  }
  return text;
}

std::string repeated(const std::string& line, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + line.size());
  while (text.size() < bytes) {
    text += line;
  }
  return text;
}

TEST(SweepMemory, BlankAndCommentLinesCostNoMemory) {
  support::TempDirectory directory;
  struct Case {
    const char* name;
    bool touchstone;
    std::string filler;
  };
  // 16 MB of lines with nothing to read, spread through an 801-point sweep.
  constexpr std::size_t kFiller = 16 << 20;
  const Case cases[] = {
      {"blank.s2p", true, repeated("\n", kFiller / 10)},
      {"comments.s2p", true, repeated("! analyser settings\n", kFiller / 10)},
      {"blank.csv", false, repeated("\r\n", kFiller / 10)},
      {"comments.csv", false, repeated("# trace data\n", kFiller / 10)},
  };
  for (const Case& c : cases) {
    support::writeBytes(directory.file(c.name), sweepText(c.touchstone, 801, c.filler));
    support::writeBytes(directory.file("plain.txt"), sweepText(c.touchstone, 801, ""));
    BatchOptions options;
    options.format = Format::Csv;
    options.inputs = {"plain.txt"};
    const Measured plain = measuredRun(directory, options);
    options.inputs = {c.name};
    const Measured filled = measuredRun(directory, options);
    ASSERT_EQ(filled.result.exitCode, 0) << c.name << ": " << filled.result.err;
    EXPECT_EQ(filled.result.err, "");
    // The same points read, so the same memory but for the line reader's buffer (a line and a
    // block of 64 kB, and its growth): none for the filler.
    EXPECT_LT(filled.peakBytes, plain.peakBytes + 192 * 1024)
        << c.name << ": " << filled.peakBytes << " bytes at the peak, " << plain.peakBytes
        << " without the filler";
    EXPECT_LT(filled.peakBytes, 1u << 20) << c.name;
  }
}

TEST(SweepMemory, ASweepOfMoreThanAMillionPointsIsRefusedWithAMessage) {
  support::TempDirectory directory;
  std::string table = "Frequency (Hz),S21 (dB)\n";
  for (std::size_t i = 0; i <= 1000000; ++i) {
    table += std::to_string(1000000 + i) + ",-1\n";
  }
  support::writeBytes(directory.file("huge.csv"), table);
  BatchOptions options;
  options.format = Format::Csv;
  options.inputs = {"huge.csv"};
  const Measured run = measuredRun(directory, options);
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(run.result.err,
            "huge.csv: holds more than 1000000 points: a crystal's sweep needs a few thousand; "
            "save fewer\n");
  // A million points of frequency and level, with the vectors' growth: no more.
  EXPECT_LT(run.peakBytes, 2 * 1000000 * 2 * sizeof(double) + (1u << 20));
}

TEST(SweepMemory, AnInputThatRunsOutOfMemoryIsSkippedAndTheOthersAreWritten) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("readings.csv"),
                      "name,f1,f2,fs,fp,As\nX1,8999,9001,9000,9005,1\n");
  support::writeBytes(directory.file("small.s2p"), sweepText(true, 801, ""));
  // 400,000 points take 12.8 MB as S21, dB and frequency: beyond the limit below.
  support::writeBytes(directory.file("large.s2p"), sweepText(true, 400000, ""));
  for (const Format format : {Format::Csv, Format::Json, Format::Table}) {
    BatchOptions options;
    options.format = format;
    options.output = "out";
    options.inputs = {"readings.csv", "small.s2p"};
    const Measured alone = measuredRun(directory, options);
    ASSERT_EQ(alone.result.exitCode, 0) << alone.result.err;
    const std::string expected = support::readBytes(directory.file("out"));
    std::remove(directory.file("out").c_str());

    options.inputs = {"readings.csv", "large.s2p", "small.s2p"};
    const Measured limited = measuredRun(directory, options, 4 << 20);
    EXPECT_EQ(limited.result.exitCode, 1);
    EXPECT_EQ(limited.result.err, "large.s2p: out of memory: skipped from here on\n");
    EXPECT_EQ(support::readBytes(directory.file("out")), expected);
    std::remove(directory.file("out").c_str());
  }
}

TEST(SweepMemory, PlotsDoNotHoldTheirCrystalsPointsOnceWritten) {
  support::TempDirectory directory;
  std::filesystem::create_directory(directory.path() / "plots");
  support::writeBytes(directory.file("crystal.s2p"), sweepText(true, 4001, ""));
  BatchOptions options;
  options.format = Format::Csv;
  options.plotDirectory = "plots";
  options.inputs = {"crystal.s2p"};
  const Measured one = measuredRun(directory, options);
  ASSERT_EQ(one.result.exitCode, 0) << one.result.err;
  options.inputs.assign(30, "crystal.s2p");
  const Measured thirty = measuredRun(directory, options);
  ASSERT_EQ(thirty.result.exitCode, 0) << thirty.result.err;
  EXPECT_EQ(directory.names().size(), 2u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path() / "plots"),
                          std::filesystem::directory_iterator()),
            30);
  // 4001 points hold 128 kB; 29 more crystals may add their rows and names, not their points.
  EXPECT_LT(thirty.peakBytes, one.peakBytes + 29 * 2048)
      << thirty.peakBytes << " bytes for 30 crystals, " << one.peakBytes << " for one";
}

}  // namespace
}  // namespace pizora::batch
