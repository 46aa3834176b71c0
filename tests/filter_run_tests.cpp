// pizora-filter run as a program on the repository's example set: the response asked for met and
// each figure checked said with its bound (exit 0), the table whole as checked in, the -3 dB
// method's warning for every crystal on standard error, the plot byte for byte the one checked in
// as examples/filter_set.svg, a netlist written, the same from standard input; a bandwidth the
// crystals' Co / Cs cannot give and too few crystals refused with the reason and the limit
// (exit 1).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_directory.hpp"

namespace pizora {
namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

ProgramRun runFilter(const support::TempDirectory& directory, const std::string& arguments) {
  const char* build = std::getenv("PIZORA_BUILD_DIR");
  const std::string binary = std::string(build != nullptr ? build : ".") + "/pizora-filter";
  const std::string command = "cd '" + directory.path().string() + "' && '" + binary + "' " +
                              arguments + " > out.txt 2> err.txt";
  ProgramRun run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = support::readBytes(directory.file("out.txt"));
  run.err = support::readBytes(directory.file("err.txt"));
  return run;
}

// The example's crystals are solved by the -3 dB method: a warning for each, in order.
std::string methodWarnings() {
  std::string warnings;
  for (int i = 1; i <= 8; ++i) {
    warnings += "pizora-filter: F" + std::to_string(i) +
                ": solved by the -3 dB method: its fs is the least loss, not the arm's "
                "resonance, and its Ls carries the method's error\n";
  }
  return warnings;
}

const std::string kExample = std::string(PIZORA_SOURCE_DIR) + "/examples/filter_set.csv";

TEST(FilterRun, TheExampleMeetsItsSpecificationAndDrawsTheCheckedInPlot) {
  support::TempDirectory directory;
  const ProgramRun run = runFilter(directory,
                                   "--bandwidth 2400 --ripple 0.2 --poles 8 --plot "
                                   "filter_set.svg --spice filter.cir '" +
                                       kExample + "'");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, methodWarnings());
  // The verdict closes the table, each figure checked with its bound.
  const std::string verdict =
      "The response asked for is met:\n"
      "  bandwidth 2401.1 Hz, within 1 % of 2400.0 Hz\n"
      "  ripple 0.194 dB, at most 0.205 dB\n"
      "  -60 dB bandwidth 4430.3 Hz, at most 4581.5 Hz (the ideal response's and 5 %)\n"
      "  loss at the centre 3.76 dB, at most --max-loss 6.00 dB\n"
      "  q0 67.4, at least 27.20 (1.5 times the limit)\n";
  ASSERT_GE(run.out.size(), verdict.size());
  EXPECT_EQ(run.out.substr(run.out.size() - verdict.size()), verdict);
  // The table whole: the figures, the parts, the matching and the spread as well.
  EXPECT_EQ(run.out, support::readBytes(std::string(PIZORA_SOURCE_DIR) +
                                        "/tests/filter/filter_set_table.txt"));
  EXPECT_EQ(support::readBytes(directory.file("filter_set.svg")),
            support::readBytes(std::string(PIZORA_SOURCE_DIR) + "/examples/filter_set.svg"));
  const std::string netlist = support::readBytes(directory.file("filter.cir"));
  EXPECT_NE(netlist.find(".subckt FILTER input output gnd\n"), std::string::npos);
}

TEST(FilterRun, RefusesWhatTheCrystalsCannotMake) {
  support::TempDirectory directory;
  const ProgramRun wide = runFilter(directory, "--bandwidth 20000 '" + kExample + "'");
  EXPECT_EQ(wide.status, 1);
  EXPECT_EQ(wide.out, "");
  EXPECT_NE(wide.err.find("its parallel resonance lies below the passband's upper edge; the "
                          "widest bandwidth these crystals allow is "),
            std::string::npos)
      << wide.err;
  const ProgramRun few = runFilter(directory, "--bandwidth 2400 --poles 10 '" + kExample + "'");
  EXPECT_EQ(few.status, 1);
  EXPECT_EQ(few.err,
            methodWarnings() + "pizora-filter: 8 crystals given: a filter of 10 poles needs 10\n");
}

// "-" is standard input: the example set from it gives the table and the warnings its file gives.
TEST(FilterRun, StandardInputIsReadAsItsFileIs) {
  support::TempDirectory directory;
  const ProgramRun file = runFilter(directory, "--bandwidth 2400 --ripple 0.2 '" + kExample + "'");
  const ProgramRun input =
      runFilter(directory, "--bandwidth 2400 --ripple 0.2 - < '" + kExample + "'");
  EXPECT_EQ(input.status, 0) << input.err;
  EXPECT_EQ(input.status, file.status);
  EXPECT_EQ(input.out, file.out);
  EXPECT_EQ(input.err, methodWarnings());
}

// Too narrow for the crystals' loss: the bandwidth they allow is given, and at it the rule on q0
// and --max-loss holds.
TEST(FilterRun, SaysWhatBandwidthTheLossAllows) {
  support::TempDirectory directory;
  const ProgramRun narrow = runFilter(directory, "--bandwidth 600 '" + kExample + "'");
  EXPECT_EQ(narrow.status, 1);
  const std::string says = "these crystals allow about ";
  const std::size_t at = narrow.out.find(says);
  ASSERT_NE(at, std::string::npos) << narrow.out;
  const int allowed = std::stoi(narrow.out.substr(at + says.size()));
  EXPECT_GT(allowed, 600);
  const ProgramRun wide =
      runFilter(directory, "--bandwidth " + std::to_string(allowed + 1) + " '" + kExample + "'");
  EXPECT_EQ(wide.out.find("is below 1.5 times the limit"), std::string::npos) << wide.out;
}

// A sweep is fitted with the four-element model: fr is the arm's, and no warning of the -3 dB
// method.
TEST(FilterRun, FitsTheModelToASweep) {
  support::TempDirectory directory;
  const std::string sweep = std::string(PIZORA_SOURCE_DIR) + "/examples/crystal_10MHz.s2p";
  const ProgramRun run = runFilter(
      directory, "--json --bandwidth 400 --response butterworth '" + sweep + "' '" + sweep + "'");
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\"crystal\": \"crystal_10MHz\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"poles\": 2"), std::string::npos) << run.out;
}

// The batch tool's matched sets, in its CSV and its JSON: --set takes the crystals of one.
TEST(FilterRun, TakesOneSetOfTheBatchToolsMatching) {
  support::TempDirectory directory;
  const char* build = std::getenv("PIZORA_BUILD_DIR");
  const std::string batch = std::string(build != nullptr ? build : ".") + "/pizora-batch";
  for (const std::string format : {"csv", "json"}) {
    const std::string command = "cd '" + directory.path().string() + "' && '" + batch + "' --" +
                                format + " --match 4 --tolerance 20 '" + kExample + "' > sets." +
                                format + " 2> batch-errors.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const ProgramRun run = runFilter(directory, "--json --bandwidth 2400 --set 1 sets." + format);
    EXPECT_EQ(run.status, 0) << run.err;
    // The set of the four lowest fs, in the ladder's order.
    for (const char* name : {"F2", "F4", "F5", "F7"}) {
      EXPECT_NE(run.out.find(std::string("\"crystal\": \"") + name + "\""), std::string::npos)
          << format << " " << name;
    }
    EXPECT_NE(run.out.find("\"poles\": 4"), std::string::npos) << format;
    const ProgramRun none = runFilter(directory, "--bandwidth 2400 --set 3 sets." + format);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "pizora-filter: 0 crystals given in set 3: a filter needs at least 2\n");
  }
}

}  // namespace
}  // namespace pizora
