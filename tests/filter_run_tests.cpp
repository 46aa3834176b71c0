// pizora-filter run as a program on the repository's example set: the specification met (exit 0),
// the -3 dB method's warning for every crystal on standard error, the plot byte for byte the one
// checked in as examples/filter_set.svg, a netlist written; a bandwidth the crystals' Co / Cs
// cannot give and too few crystals refused with the reason and the limit (exit 1).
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

const std::string kExample = std::string(PIZORA_SOURCE_DIR) + "/examples/filter_set.csv";

TEST(FilterRun, TheExampleMeetsItsSpecificationAndDrawsTheCheckedInPlot) {
  support::TempDirectory directory;
  const ProgramRun run = runFilter(directory,
                                   "--bandwidth 2400 --ripple 0.2 --poles 8 --plot "
                                   "filter_set.svg --spice filter.cir '" +
                                       kExample + "'");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::string warnings;
  for (int i = 1; i <= 8; ++i) {
    warnings += "pizora-filter: F" + std::to_string(i) +
                ": solved by the -3 dB method: its fs is the least loss, not the arm's "
                "resonance, and its Ls carries the method's error\n";
  }
  EXPECT_EQ(run.err, warnings);
  EXPECT_NE(run.out.find("The specification is met.\n"), std::string::npos) << run.out;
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
  const ProgramRun few =
      runFilter(directory, "--bandwidth 2400 --poles 8 --set 3 '" + kExample + "'");
  EXPECT_EQ(few.status, 1);
  EXPECT_NE(few.err.find("pizora-filter: 0 crystals given in set 3: a filter of 8 poles needs 8\n"),
            std::string::npos)
      << few.err;
}

}  // namespace
}  // namespace pizora
