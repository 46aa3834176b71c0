// pizora-batch --analyser against the emulated analyser (tests/support/analyser_emulator.hpp):
// the program runs as a child, the emulator in the test, so the test can put another crystal in
// the fixture when the program asks for it, pull the cable, or press Ctrl+C. Crystals measured
// and solved, the batch at the bench with its output complete after each crystal, --repeat,
// --resume, the saved sweeps read back to the same values, the analyser's sweep restored, and
// each fault a message and exit code 1 with what was measured kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "formats/text.hpp"
#include "tests/support/analyser_emulator.hpp"
#include "tests/support/batch_program.hpp"
#include "tests/support/csv_output.hpp"
#include "tests/support/temp_directory.hpp"
#include "tools/batch/analyser_run.hpp"

namespace pizora::batch {
namespace {

using support::AnalyserEmulator;
using support::EmulatorFault;
using support::EmulatorOptions;
using support::ModelCrystal;

// pizora-batch as a child: its standard input a pipe the test writes, standard error a pipe the
// test reads as it comes, standard output the file out.txt.
class Child {
 public:
  Child(const support::TempDirectory& directory, const std::string& arguments) {
    int input[2];
    int error[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) {
      std::abort();
    }
    const char* build = std::getenv("PIZORA_BUILD_DIR");
    const std::string command = "cd '" + directory.path().string() + "' && exec '" +
                                std::string(build != nullptr ? build : ".") + "/pizora-batch' " +
                                arguments + " > out.txt";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], STDIN_FILENO);
      dup2(error[1], STDERR_FILENO);
      close(input[1]);
      close(error[0]);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    close(error[1]);
    in_ = input[1];
    err_ = error[0];
  }
  ~Child() { wait(); }

  // Reads standard error until it holds `text` (after what was waited for before); false when
  // the program ended first.
  bool waitFor(const std::string& text) {
    for (;;) {
      if (err.find(text, seen_) != std::string::npos) {
        seen_ = err.find(text, seen_) + text.size();
        return true;
      }
      char buffer[4096];
      const ssize_t got = read(err_, buffer, sizeof buffer);
      if (got <= 0) {
        return false;
      }
      err.append(buffer, static_cast<std::size_t>(got));
    }
  }
  void type(const std::string& line) { (void)!write(in_, line.data(), line.size()); }
  void interrupt() { kill(pid_, SIGINT); }

  // Closes standard input, reads standard error to its end; the exit status.
  int wait() {
    if (pid_ <= 0) {
      return status_;
    }
    close(in_);
    waitFor("\x01never");
    close(err_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  std::string err;

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int err_ = -1;
  std::size_t seen_ = 0;
  int status_ = -1;
};

// Three crystals near 10 MHz: the example's, a high-Q one whose band the coarse scan steps
// over, and one of higher Rs.
const std::vector<ModelCrystal> kCrystals{
    support::modelCrystal(10.000100e6, 18, 12e-3, 4.2e-12),
    support::modelCrystal(10.001250e6, 9, 60e-3, 3.5e-12),
    support::modelCrystal(9.999400e6, 25, 15e-3, 4e-12),
};

// The fixture the tool assumes unless told (--fixture).
constexpr double kFixtureOhm = 50;

double field(const std::vector<std::string>& header, const std::vector<std::string>& row,
             const std::string& name) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) {
      return std::stod(row.at(i));
    }
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// The fitted crystal within twice the full-model fit's accuracy on noisy sweeps (the root mean
// square over seeds: Ls and Cs 0.05 %, Co 0.02 %, Rs 0.5 %, fr 0.001 of the loaded bandwidth).
void expectSolves(const std::vector<std::string>& header, const std::vector<std::string>& row,
                  const ModelCrystal& crystal) {
  const auto method = std::find(header.begin(), header.end(), "method");
  ASSERT_NE(method, header.end());
  ASSERT_EQ(row.at(static_cast<std::size_t>(method - header.begin())), "fit") << row[0];
  const double frKHz = 1 / (2 * std::numbers::pi * std::sqrt(crystal.Ls * crystal.Cs)) / 1000;
  const double loadedBandwidthKHz =
      (crystal.Rs + 2 * kFixtureOhm) / (2 * std::numbers::pi * crystal.Ls) / 1000;
  EXPECT_NEAR(field(header, row, "fr [kHz]"), frKHz, 0.002 * loadedBandwidthKHz) << row[0];
  EXPECT_NEAR(field(header, row, "Ls [mH]"), crystal.Ls * 1e3, 0.001 * crystal.Ls * 1e3) << row[0];
  EXPECT_NEAR(field(header, row, "Cs [pF]"), crystal.Cs * 1e12, 0.001 * crystal.Cs * 1e12)
      << row[0];
  EXPECT_NEAR(field(header, row, "Rs [ohm]"), crystal.Rs, 0.01 * crystal.Rs) << row[0];
  EXPECT_NEAR(field(header, row, "Co [pF]"), crystal.Co * 1e12, 0.0004 * crystal.Co * 1e12)
      << row[0];
}

void expectRestored(AnalyserEmulator& emulator) {
  EXPECT_EQ(emulator.sweep(), (AnalyserEmulator::Setting{50000, 900000000, 101}));
  EXPECT_TRUE(emulator.running());
}

EmulatorOptions noisy(const ModelCrystal& crystal) {
  EmulatorOptions options;
  options.crystal = crystal;
  options.noise = 2e-6;
  options.seed = 7;
  return options;
}

TEST(BatchAnalyser, MeasuresOneCrystalAndSolvesIt) {
  support::TempDirectory directory;
  AnalyserEmulator emulator(directory.file("ttyACM0"), noisy(kCrystals[0]));
  const support::Program program = support::runProgram(
      directory, "--analyser ttyACM0 --nominal 10000 --csv -o out.csv --save-sweeps .");
  ASSERT_EQ(program.status, 0) << program.err;
  const auto rows = support::csvRows(support::readBytes(directory.file("out.csv")));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], "X1");
  expectSolves(rows[0], rows[1], kCrystals[0]);
  expectRestored(emulator);
  // Standard error: the analyser, then a line per scan.
  const std::string first =
      "ttyACM0: NanoVNA-H, NanoVNA-H firmware 1.0.45, 101 points a scan, "
      "text scans\nX1: scan 1, 9990000 to 10060000 Hz, 101 points\n";
  EXPECT_EQ(program.err.substr(0, first.size()), first);
  EXPECT_EQ(program.out, "");
  // The saved sweep, read back by the tool, gives the same row.
  const support::Program again = support::runProgram(directory, "--csv X1.s2p");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, support::readBytes(directory.file("out.csv")));
  const std::string saved = support::readBytes(directory.file("X1.s2p"));
  EXPECT_NE(saved.find("! S12 and S22 are S21 and S11 as measured"), std::string::npos);
  EXPECT_NE(saved.find("\n# Hz S RI R 50\n"), std::string::npos);
  // Its text's rounding said in the form the tool reads back for the fit's floor: without it the
  // same points fit to other digits.
  const std::string said = ", values in text to 6 decimals\n";
  const std::size_t at = saved.find(said);
  ASSERT_NE(at, std::string::npos);
  support::writeBytes(directory.file("bare.s2p"),
                      saved.substr(0, at) + "\n" + saved.substr(at + said.size()));
  const support::Program bare = support::runProgram(directory, "--csv bare.s2p");
  ASSERT_EQ(bare.status, 0) << bare.err;
  // The values, the crystal's name (the file's) aside.
  auto values = [](const std::string& csv) {
    std::vector<std::string> row = support::csvRows(csv).at(1);
    row.erase(row.begin());
    return row;
  };
  EXPECT_NE(values(bare.out), values(again.out));
}

TEST(BatchAnalyser, ABatchAtTheBenchKeepsItsOutputCompleteAfterEachCrystal) {
  support::TempDirectory directory;
  EmulatorOptions options = noisy(kCrystals[0]);
  options.nanoVnaD = true;
  options.binaryMask = true;
  AnalyserEmulator emulator(directory.file("ttyACM0"), options);
  Child child(directory,
              "--analyser ttyACM0 --nominal 10000 --batch --names 'Q%d' --csv -o out.csv "
              "--save-sweeps .");
  for (std::size_t i = 0; i < kCrystals.size(); ++i) {
    const std::string name = "Q" + std::to_string(i + 1);
    ASSERT_TRUE(child.waitFor("Put crystal " + name +
                              " in the fixture and press Enter (q to "
                              "end):\n"))
        << child.err;
    // What was measured before is in the output, whole.
    const auto rows = support::csvRows(support::readBytes(directory.file("out.csv")));
    ASSERT_EQ(rows.size(), i == 0 ? 0 : i + 1) << name;
    emulator.setCrystal(kCrystals[i]);
    child.type("\n");
  }
  ASSERT_TRUE(child.waitFor("Put crystal Q4 in the fixture")) << child.err;
  child.type("q\n");
  EXPECT_EQ(child.wait(), 0) << child.err;
  const auto rows = support::csvRows(support::readBytes(directory.file("out.csv")));
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t i = 0; i < kCrystals.size(); ++i) {
    EXPECT_EQ(rows[i + 1][0], "Q" + std::to_string(i + 1));
    expectSolves(rows[0], rows[i + 1], kCrystals[i]);
  }
  expectRestored(emulator);
  EXPECT_NE(child.err.find("401 points a scan, binary scans"), std::string::npos);
}

// A crystal's name is its sweep's file name: one typed at the prompt that would name a file
// elsewhere (or none) is refused, and the crystal asked for again.
TEST(BatchAnalyser, ATypedNameThatCannotNameAFileIsAskedForAgain) {
  support::TempDirectory directory;
  AnalyserEmulator emulator(directory.file("ttyACM0"), noisy(kCrystals[0]));
  Child child(directory,
              "--analyser ttyACM0 --nominal 10000 --batch --csv -o out.csv --save-sweeps .");
  const std::string prompt =
      "Put crystal X1 in the fixture and press Enter (q to end), or type its name and Enter:\n";
  ASSERT_TRUE(child.waitFor(prompt)) << child.err;
  child.type("../outside\n");
  ASSERT_TRUE(
      child.waitFor("pizora-batch: \"../outside\" cannot name a crystal: its name is "
                    "its sweep's file name, so no /, \\, : or control characters, and "
                    "not . or ..\n" +
                    prompt))
      << child.err;
  child.type("B7\n");
  ASSERT_TRUE(child.waitFor("Put crystal X2 in the fixture")) << child.err;
  child.type("q\n");
  ASSERT_EQ(child.wait(), 0) << child.err;
  const auto rows = support::csvRows(support::readBytes(directory.file("out.csv")));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], "B7");
  EXPECT_FALSE(support::readBytes(directory.file("B7.s2p")).empty());
}

TEST(BatchAnalyser, CrystalNamesThatCannotNameAFile) {
  struct Case {
    std::string name;
    bool refused;
  };
  const std::vector<Case> cases{
      {"X12", false},
      {"crystal 4.9 MHz #3", false},
      {"..x", false},
      {"Q\xc3\xa9", false},
      {"a/b", true},
      {"a\\b", true},
      {"C:x", true},
      {".", true},
      {"..", true},
      {"tab\there", true},
      {std::string("nul\0", 4), true},
      {"del\x7f", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crystalNameProblem(c.name).has_value(), c.refused) << shownText(c.name);
  }
}

TEST(BatchAnalyser, ResumeContinuesTheBatchOfItsSweeps) {
  support::TempDirectory directory;
  AnalyserEmulator emulator(directory.file("ttyACM0"), noisy(kCrystals[0]));
  const std::string arguments =
      "--analyser ttyACM0 --nominal 10000 --batch --csv -o out.csv --save-sweeps .";
  {
    Child child(directory, arguments);
    ASSERT_TRUE(child.waitFor("Put crystal X1 in the fixture")) << child.err;
    child.type("\n");
    ASSERT_TRUE(child.waitFor("Put crystal X2 in the fixture")) << child.err;
    child.type("q\n");
    ASSERT_EQ(child.wait(), 0) << child.err;
  }
  emulator.setCrystal(kCrystals[1]);
  Child child(directory, arguments + " --resume");
  ASSERT_TRUE(child.waitFor("resuming the batch after its 1 sweeps in .\n")) << child.err;
  ASSERT_TRUE(child.waitFor("Put crystal X2 in the fixture")) << child.err;
  child.type("\n");
  ASSERT_TRUE(child.waitFor("Put crystal X3 in the fixture")) << child.err;
  child.type("q\n");
  ASSERT_EQ(child.wait(), 0) << child.err;
  const auto rows = support::csvRows(support::readBytes(directory.file("out.csv")));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0], "X1");
  EXPECT_EQ(rows[2][0], "X2");
  expectSolves(rows[0], rows[1], kCrystals[0]);
  expectSolves(rows[0], rows[2], kCrystals[1]);
}

TEST(BatchAnalyser, RepeatReportsTheMeanAndSpread) {
  support::TempDirectory directory;
  AnalyserEmulator emulator(directory.file("ttyACM0"), noisy(kCrystals[1]));
  const support::Program program = support::runProgram(
      directory, "--analyser ttyACM0 --nominal 10000 --repeat 3 --csv -o out.csv");
  ASSERT_EQ(program.status, 0) << program.err;
  const auto rows = support::csvRows(support::readBytes(directory.file("out.csv")));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][0], "X1-1");
  EXPECT_EQ(rows[3][0], "X1-3");
  const std::size_t summary =
      program.err.find("X1: 3 measurements, mean and spread (sample standard deviation):\n");
  ASSERT_NE(summary, std::string::npos) << program.err;
  // The mean of Ls is the three rows' mean; the seeded noise gives them a spread above 0.
  double mean = 0;
  for (int i = 1; i <= 3; ++i) {
    mean += field(rows[0], rows[static_cast<std::size_t>(i)], "Ls [mH]") / 3;
  }
  const std::size_t ls = program.err.find("  Ls_mH", summary);
  ASSERT_NE(ls, std::string::npos);
  const double shown = std::stod(program.err.substr(ls + 12));
  EXPECT_NEAR(shown, mean, 1e-6 * mean);
  const std::size_t lsEnd = program.err.find('\n', ls);
  const std::string lsLine = program.err.substr(ls, lsEnd - ls);
  const double spread = std::stod(lsLine.substr(lsLine.find("+- ") + 3));
  EXPECT_GT(spread, 0);
  EXPECT_LT(spread, 0.01 * mean);
  // Beside it, the fit's own uncertainty of one measurement: the root mean square of the rows'
  // u_Ls, which the uncertainties are not listed apart from.
  double square = 0;
  for (int i = 1; i <= 3; ++i) {
    const double u = field(rows[0], rows[static_cast<std::size_t>(i)], "u_Ls [mH]");
    square += u * u / 3;
  }
  const std::size_t fit = lsLine.find(" (fit: +- ");
  ASSERT_NE(fit, std::string::npos) << lsLine;
  EXPECT_NEAR(std::stod(lsLine.substr(fit + 10)), std::sqrt(square), 1e-3 * std::sqrt(square));
  EXPECT_EQ(program.err.find("\n  u_", summary), std::string::npos) << program.err;
  expectRestored(emulator);
}

TEST(BatchAnalyser, FaultsEndWithAMessageAndKeepWhatWasMeasured) {
  struct Case {
    std::string name;
    EmulatorFault fault;
    std::string message;
  };
  const std::vector<Case> cases{
      {"cable pulled", EmulatorFault::ClosesMidScan,
       "pizora-batch: ttyACM0: the analyser went away to \"scan 9990000 10060000 101 7\" (the "
       "cable pulled?): what was measured before is kept\npizora-batch: the analyser's own sweep "
       "could not be set back: ttyACM0: the analyser went away: set its sweep (sweep 50000 "
       "900000000 101) on the analyser itself\n"},
      {"fewer lines", EmulatorFault::FewerLines,
       "pizora-batch: ttyACM0: the scan gave 100 lines of the 101 asked (scan 9990000 10060000 "
       "101 7)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDirectory directory;
    AnalyserEmulator emulator(directory.file("ttyACM0"), noisy(kCrystals[0]));
    Child child(directory,
                "--analyser ttyACM0 --nominal 10000 --batch --csv -o out.csv --save-sweeps .");
    ASSERT_TRUE(child.waitFor("Put crystal X1 in the fixture")) << child.err;
    child.type("\n");
    ASSERT_TRUE(child.waitFor("Put crystal X2 in the fixture")) << child.err;
    emulator.armFault(c.fault);
    child.type("\n");
    ASSERT_TRUE(child.waitFor("X2: scan 1, 9990000 to 10060000 Hz, 101 points\n")) << child.err;
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(child.err.substr(child.err.size() - std::min(child.err.size(), c.message.size())),
              c.message)
        << child.err;
    // The first crystal stays measured, its sweep and its row.
    const auto rows = support::csvRows(support::readBytes(directory.file("out.csv")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "X1");
    EXPECT_TRUE(std::filesystem::exists(directory.file("X1.s2p")));
    if (c.fault == EmulatorFault::FewerLines) {
      expectRestored(emulator);
    }
  }
}

TEST(BatchAnalyser, AnAnalyserThatNeverAnswersEndsWithinItsTimeLimit) {
  support::TempDirectory directory;
  EmulatorOptions options;
  options.fault = EmulatorFault::Mute;
  AnalyserEmulator emulator(directory.file("ttyACM0"), options);
  const support::Program program =
      support::runProgram(directory, "--analyser ttyACM0 --span 9990 10060");
  EXPECT_EQ(program.status, 1);
  EXPECT_EQ(program.err,
            "pizora-batch: ttyACM0: no answer within 3 s to an empty line (is the analyser "
            "switched on, and this its port?)\n");
}

TEST(BatchAnalyser, CtrlCEndsTheMeasurementAndRestoresTheSweep) {
  support::TempDirectory directory;
  AnalyserEmulator emulator(directory.file("ttyACM0"), noisy(kCrystals[0]));
  emulator.armFault(EmulatorFault::Held);
  Child child(directory, "--analyser ttyACM0 --nominal 10000 --csv -o out.csv");
  ASSERT_TRUE(child.waitFor("X1: scan 1,")) << child.err;
  // The scan has reached the analyser, which holds it: Ctrl+C, then the analyser answers.
  while (!emulator.holding()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child.interrupt();
  emulator.release();
  EXPECT_EQ(child.wait(), 1);
  EXPECT_NE(child.err.find("pizora-batch: interrupted to \"scan 9990000 10060000 101 7\"\n"),
            std::string::npos)
      << child.err;
  expectRestored(emulator);
  EXPECT_FALSE(std::filesystem::exists(directory.file("out.csv")));
}

TEST(BatchAnalyser, UsageErrors) {
  support::TempDirectory directory;
  struct Case {
    std::string arguments;
    std::string error;
  };
  const std::vector<Case> cases{
      {"--analyser ttyACM0", "pizora-batch: --span or --nominal is required"},
      {"--analyser ttyACM0 --span 10000",
       "pizora-batch: --span: At least 2 required but received 1"},
      {"--analyser ttyACM0 --span 10060 9990",
       "pizora-batch: --span: \"9990\" is not above the start"},
      {"--analyser ttyACM0 --nominal 10000 --repeat 0",
       "pizora-batch: --repeat: \"0\" is not a whole number of measurements from 1 to 1000"},
      {"--analyser ttyACM0 --nominal 10000 --resume --save-sweeps .",
       "pizora-batch: --resume continues the batch of an -o file: give it"},
      {"--nominal 10000 x.csv", "pizora-batch: --nominal requires --analyser"},
      {"--analyser ttyACM0 --nominal 10000 --names 'run/%d'",
       "pizora-batch: --names: \"run/1\" cannot name a crystal: its name is its sweep's file "
       "name, so no /, \\, : or control characters, and not . or .."},
  };
  for (const Case& c : cases) {
    const support::Program program = support::runProgram(directory, c.arguments);
    EXPECT_EQ(program.status, 2) << c.arguments;
    EXPECT_EQ(program.err.substr(0, program.err.find('\n')), c.error) << c.arguments;
  }
}

}  // namespace
}  // namespace pizora::batch
