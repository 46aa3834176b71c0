// The whole program driven headless: scripted keys in, the screen read back from its pixels,
// the measurement file and the exit code out.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/main_loop.hpp"
#include "input/key_names.hpp"
#include "platforms/headless/scripted_platform.hpp"
#include "platforms/posix/files.hpp"
#include "screen/readback.hpp"
#include "tests/support/key_scripts.hpp"
#include "tests/support/temp_directory.hpp"

namespace pizora {
namespace {

using support::readBytes;
using support::TempDirectory;
using support::writeBytes;

// Splits a read-back line into its 80 cells (each one UTF-8 character).
std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    cells.push_back(line.substr(i, length));
    i += length;
  }
  return cells;
}

struct Outcome {
  bool ended = false;  // false: the script ran out while the program waited for a key
  int exitCode = -1;
  std::string faultReport;
  bool reportToStandardError = false;
  std::vector<std::string> text;
  std::vector<std::string> attributes;
  std::unique_ptr<Screen> screen = std::make_unique<Screen>();
  ScriptedPlatform platform;

  // `length` cells of row `row` from column `column`, as text.
  std::string at(int row, int column, int length) const {
    const std::vector<std::string> cells = cellsOf(text.at(static_cast<std::size_t>(row - 1)));
    std::string out;
    for (int c = column; c < column + length; ++c) {
      out += cells.at(static_cast<std::size_t>(c - 1));
    }
    return out;
  }
  std::string row(int r) const { return at(r, 1, 80); }
};

// Runs Pizora with its files in a fresh directory.
class AppTest : public ::testing::Test {
 protected:
  std::string file() const { return dir_.file("pizora1.dat"); }
  void writeFile(const std::string& bytes) const { writeBytes(file(), bytes); }
  std::string savedFile() const { return readBytes(file()); }

  // Each key of the script is pressed when the program reads the keyboard.
  std::unique_ptr<Outcome> run(const std::string& keys,
                               void (*prepare)(ScriptedPlatform&) = nullptr) {
    auto outcome = std::make_unique<Outcome>();
    support::scriptKeys(outcome->platform, keys);
    if (prepare != nullptr) {
      prepare(outcome->platform);
    }
    PosixFileSystem fs(dir_.path().string());
    fs.failAtCall = failAtCall_;
    fs.failErrno = failErrno_;
    try {
      const RunResult result = runPizora(outcome->platform, fs, *outcome->screen);
      outcome->ended = true;
      outcome->exitCode = result.exitCode;
      outcome->faultReport = result.faultReport;
      outcome->reportToStandardError = result.reportToStandardError;
    } catch (const ScriptExhausted&) {
      outcome->ended = false;
    }
    lastCallCount_ = fs.callCount;
    outcome->text = screenText(outcome->screen->canvas.raster);
    outcome->attributes = screenAttributes(outcome->screen->canvas.raster);
    return outcome;
  }

  // The counted file-system call of the next run that fails, with which errno (0: none).
  void failCall(int call, int error) {
    failAtCall_ = call;
    failErrno_ = error;
  }
  // The counted calls a run makes before its first key: the next call is the save's first.
  int callsAtStart() {
    const auto outcome = run("");
    return lastCallCount_;
  }

  TempDirectory dir_;
  int failAtCall_ = 0;
  int failErrno_ = 0;
  int lastCallCount_ = 0;
};

constexpr const char* kDefaultsLine = "8999,9001,9000,9005,1,20,9002\r\n";

struct Shown {
  int row;
  int column;
  std::string text;
};

void expectShown(const Outcome& outcome, const std::vector<Shown>& expected) {
  for (const Shown& item : expected) {
    EXPECT_EQ(outcome.at(item.row, item.column, static_cast<int>(cellsOf(item.text).size())),
              item.text)
        << "at row " << item.row << ", column " << item.column;
  }
}

const std::vector<Shown> kMeasurementLines{
    {6, 5, "1. f1 =  8999.000 kHz   lower -3dB"},  {7, 5, "2. f2 =  9001.000 kHz   higher -3dB"},
    {8, 5, "3. fs =  9000.000 kHz   series res."}, {9, 5, "4. fp =  9005.000 kHz   parallel res."},
    {8, 50, "5. As =  1.0 dB  att./fs"},           {15, 51, "At    9002.000 kHz     "},
};

const std::vector<Shown> kDefaultResults{
    {17, 7, "   8.929 mH"},         {21, 8, " 0.0350 pF"},          {25, 9, "  12.2 ohm"},
    {15, 33, "Q =  41380 "},        {17, 33, "B =  0.217 kHz"},     {21, 31, "  31.51 pF"},
    {17, 51, "X    =   374.0 ohm"}, {18, 51, "Cres =    47.3 pF "}, {19, 51, "Lres =   -6.61 uH "},
};

TEST_F(AppTest, StartShowsTheMeasurementLinesAndNoResults) {
  const auto outcome = run("");
  EXPECT_FALSE(outcome->ended);
  expectShown(*outcome, kMeasurementLines);
  EXPECT_EQ(outcome->at(1, 20, 40), " Crystal Equivalent Circuit Calculator  ");
  EXPECT_EQ(outcome->at(1, 1, 19), std::string(19 * 3, ' ').replace(0, 57, "░░░░░░░░░░░░░░░░░░░"));
  EXPECT_EQ(outcome->row(29), std::string(80, '_'));
  EXPECT_EQ(outcome->at(30, 1, 66),
            "    < F1 > info                                        < F7 > exit");
  EXPECT_EQ(outcome->at(3, 8, 70),
            "The following values are measured with the crystal connected in series");
  // The results panel stays blank until the first recalculation.
  for (const Shown& result : kDefaultResults) {
    EXPECT_EQ(outcome->at(result.row, result.column, static_cast<int>(result.text.size())),
              std::string(result.text.size(), ' '))
        << "row " << result.row;
  }
  // Colours: the frame's shade and rule in 14, title and key bar in 3, values in 7.
  EXPECT_EQ(outcome->attributes[0][0], 'e');
  EXPECT_EQ(outcome->attributes[0][20], '3');
  EXPECT_EQ(outcome->attributes[28][0], 'e');
  EXPECT_EQ(outcome->attributes[29][4], '3');
  EXPECT_EQ(outcome->attributes[5][4], '7');
}

TEST_F(AppTest, SpaceSolvesTheDefaultSet) {
  const auto outcome = run(" ");
  expectShown(*outcome, kDefaultResults);
  expectShown(*outcome, kMeasurementLines);
}

TEST_F(AppTest, ResultsAtFrequenciesOfInterest) {
  struct Case {
    std::string keys;
    std::vector<Shown> shown;
  };
  const std::vector<Case> cases{
      {" 78990{Enter}",
       {{15, 51, "for   8990.000 kHz     "},
        {17, 51, "X    =  -374.4 ohm"},
        {18, 51, "Cres =   -47.3 pF "},
        {19, 51, "Lres =    6.63 uH "}}},
      // Parallel resonance: the dash text for X, Cres and Lres keep what they showed.
      {" f9005{Enter}",
       {{17, 51, "X    = -----.- ohm"},
        {18, 51, "Cres =    47.3 pF "},
        {19, 51, "Lres =   -6.61 uH "}}},
      // Cres is 467050.66, beyond its limit; Lres rounds to a negative zero.
      {" f9000{Enter}",
       {{17, 51, "X    =     0.0 ohm"},
        {18, 51, "Cres = -----.- pF "},
        {19, 51, "Lres =   -0.00 uH "}}},
      // An empty entry keeps the old f and shows it with "for".
      {" f{Enter}", {{15, 51, "for   9002.000 kHz     "}, {17, 51, "X    =   374.0 ohm"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const auto outcome = run(c.keys);
    EXPECT_FALSE(outcome->ended);
    expectShown(*outcome, c.shown);
  }
}

TEST_F(AppTest, EntryOfF1RewritesTheMiddleOfItsLine) {
  const auto outcome = run("18998.5{Enter}");
  EXPECT_EQ(outcome->at(6, 5, 35), "1. f1 =  8998.500 kHz   lower -3dB ");
  // The prompt row is blanked by the recalculation that follows, and the panel is filled.
  EXPECT_EQ(outcome->at(11, 10, 33), std::string(33, ' '));
  // dF is now 2.5 kHz.
  EXPECT_EQ(outcome->at(17, 33, 14), "B =  0.272 kHz");
}

TEST_F(AppTest, EntryOfF1ShowsItsPromptInYellow) {
  const auto outcome = run("1");
  EXPECT_FALSE(outcome->ended);
  EXPECT_EQ(outcome->at(11, 10, 13), "f1 / kHz : ? ");
  EXPECT_EQ(outcome->attributes[10].substr(9, 8), "ee.e.eee");
}

TEST_F(AppTest, NegativeAttenuationIsTakenAsItsMagnitude) {
  const auto typed = run("5-3{Enter}");
  EXPECT_EQ(typed->at(8, 50, 24), "5. As =  3.0 dB  att./fs");

  writeFile("8999,9001,9000,9005,-3,20,9002\r\n");
  const auto fromFile = run("");
  EXPECT_EQ(fromFile->at(8, 50, 24), "5. As = -3.0 dB  att./fs");
}

TEST_F(AppTest, SaveAndExitWritesTheDefaults) {
  for (const std::string keys : {"{F7}", "A"}) {
    SCOPED_TRACE(keys);
    std::remove(file().c_str());
    const auto outcome = run(keys);
    EXPECT_TRUE(outcome->ended);
    EXPECT_EQ(outcome->exitCode, 0);
    EXPECT_EQ(outcome->faultReport, "");
    EXPECT_EQ(savedFile(), kDefaultsLine);
    EXPECT_FALSE(outcome->platform.displayOpen);
  }
}

TEST_F(AppTest, OneRightSavesTheTunedFrequencyToFifteenDigits) {
  const auto outcome = run("{Right}{F7}");
  EXPECT_EQ(outcome->exitCode, 0);
  EXPECT_EQ(savedFile(), "8999,9001,9000,9005,1,20,9002.10000000149\r\n");
  EXPECT_EQ(savedFile().size(), 43u);

  // Read back, the same f shows and saves again unchanged.
  const auto again = run("{F7}");
  EXPECT_EQ(savedFile(), "8999,9001,9000,9005,1,20,9002.10000000149\r\n");
}

TEST_F(AppTest, UpThreeTimesThenRightAddsAHundredKilohertz) {
  const auto outcome = run("{Up}{Up}{Up}{Right}{F7}");
  EXPECT_EQ(savedFile(), "8999,9001,9000,9005,1,20,9102.00000149012\r\n");
  // Capital letters act as the cursor keys: H is Up, M is Right, P is Down, K is Left.
  std::remove(file().c_str());
  const auto letters = run("HHHM{F7}");
  EXPECT_EQ(savedFile(), "8999,9001,9000,9005,1,20,9102.00000149012\r\n");
}

TEST_F(AppTest, TheFileIsReadAtStartAndSpareIsCarried) {
  writeFile("7000,7002.5,7001,7003,2.5,7.5,7001.5\r\n");
  const auto outcome = run(" {F7}");
  EXPECT_EQ(outcome->exitCode, 0);
  EXPECT_EQ(savedFile(), "7000,7002.5,7001,7003,2.5,7.5,7001.5\r\n");
}

TEST_F(AppTest, FileLayoutsAtStart) {
  struct Case {
    std::string contents;
    std::string f1Line;
  };
  const std::vector<Case> cases{
      // Six values: the seventh read meets the end of the file; the trap gives the defaults.
      {"8990,9001,9000,9005,1,20", "1. f1 =  8999.000 kHz   lower -3dB"},
      {"8990\r\n9001\r\n9000\r\n9005\r\n1\r\n20\r\n9002\r\n", "1. f1 =  8990.000 kHz   lower -3dB"},
      // Unix line ends end a line as well.
      {"8990\n9001\n9000\n9005\n1\n20\n9002\n", "1. f1 =  8990.000 kHz   lower -3dB"},
      {"8990 9001 9000 9005 1 20 9002", "1. f1 =  8990.000 kHz   lower -3dB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    writeFile(c.contents);
    const auto outcome = run("");
    EXPECT_EQ(outcome->at(6, 5, 34), c.f1Line);
  }
}

TEST_F(AppTest, AFaultAfterTheRestartIsReportedAndEndsTheProgram) {
  // Without a file the trap is taken at start; As = 0 then divides by zero in the solution.
  const auto outcome = run(" 50{Enter}", [](ScriptedPlatform& p) { p.stdoutRedirected = true; });
  ASSERT_TRUE(outcome->ended);
  EXPECT_EQ(outcome->exitCode, 255);
  const std::string prefix = "Division by zero in line 200 of module PIZORA1  at address ";
  ASSERT_EQ(outcome->faultReport.substr(0, prefix.size()), prefix);
  EXPECT_EQ(outcome->faultReport.size(), prefix.size() + 9);
  // The report stands on the screen below the cursor's row; nothing waits for a key.
  bool found = false;
  for (const std::string& line : outcome->text) {
    found = found || line.starts_with(outcome->faultReport);
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(AppTest, TheFaultEndingOnTheConsoleWaitsForAKey) {
  const auto waiting = run(" 50{Enter}");
  EXPECT_FALSE(waiting->ended);
  bool prompt = false;
  for (const std::string& line : waiting->text) {
    prompt = prompt || line.starts_with("Hit any key to return to system");
  }
  EXPECT_TRUE(prompt);

  const auto done = run(" 50{Enter}x");
  ASSERT_TRUE(done->ended);
  EXPECT_EQ(done->exitCode, 255);
}

TEST_F(AppTest, UpPressedPastTheDoubleRangeOverflows) {
  std::string keys;
  for (int i = 0; i < 309; ++i) {
    keys += "{Up}";
  }
  const auto still = run(keys + "{F7}");
  EXPECT_EQ(still->exitCode, 0);
  std::remove(file().c_str());  // so that the trap is taken at start again

  const auto outcome = run(keys + "{Up}", [](ScriptedPlatform& p) { p.stdoutRedirected = true; });
  ASSERT_TRUE(outcome->ended);
  EXPECT_EQ(outcome->exitCode, 255);
  EXPECT_TRUE(outcome->faultReport.starts_with("Overflow in line 100 of module PIZORA1  at "))
      << outcome->faultReport;
}

TEST_F(AppTest, AReadOnlyFileIsNotSavedAndTheReadingsStay) {
  const std::string old = "7000,7002,7001,7003,2,20,7001\r\n";
  writeFile(old);
  ASSERT_EQ(chmod(file().c_str(), 0444), 0);
  support::AsUnprivilegedUser::giveAway(dir_.path().string());
  support::AsUnprivilegedUser::giveAway(file());
  support::AsUnprivilegedUser nobody;

  // At the keyboard: the readings of the file stay on the screen and the prompt row says why.
  const auto first = run("{F7}");
  EXPECT_FALSE(first->ended);
  expectShown(*first, {{6, 5, "1. f1 =  7000.000 kHz   lower -3dB"},
                       {11, 10, "Not saved: Path/File access error - F7 to try again"}});
  EXPECT_EQ(savedFile(), old);

  // With the keys from a script, the run ends at once with the report, for the script to see.
  const auto scripted =
      run("", [](ScriptedPlatform& p) { p.redirectStdin(std::string("\0A", 2)); });
  ASSERT_TRUE(scripted->ended);
  EXPECT_EQ(scripted->exitCode, 255);
  EXPECT_TRUE(scripted->faultReport.starts_with(
      "Path/File access error in line 1000 of module PIZORA1  at address "))
      << scripted->faultReport;
  EXPECT_TRUE(scripted->reportToStandardError);
  EXPECT_EQ(savedFile(), old);
}

TEST_F(AppTest, ADisplayThatCannotBeOpenedFaultsTwiceAndEnds) {
  // The restart sets the mode again, which faults again: the report names the screen set-up,
  // and no prompt waits for a key on a screen that nobody sees.
  writeFile(kDefaultsLine);
  const auto outcome = run("", [](ScriptedPlatform& p) { p.openDisplayFails = true; });
  ASSERT_TRUE(outcome->ended);
  EXPECT_EQ(outcome->exitCode, 255);
  EXPECT_TRUE(outcome->faultReport.starts_with(
      "Illegal function call in line 8 of module PIZORA1  at address "))
      << outcome->faultReport;
  EXPECT_EQ(outcome->platform.displayOpens, 2);
}

TEST_F(AppTest, TheFirstFaultRestartsWithTheDefaults) {
  // A valid file: the first fault of the run (f1 = f2) restarts with the defaults, results blank.
  writeFile("9000,9000,9000,9005,1,20,9002\r\n");
  const auto outcome = run(" ");
  EXPECT_FALSE(outcome->ended);
  expectShown(*outcome, kMeasurementLines);
  EXPECT_EQ(outcome->at(17, 7, 11), std::string(11, ' '));

  // Tuning right after the restart solves the default set first instead of resonating a
  // circuit that belongs to the old values.
  const auto tuned = run(" {Right}");
  EXPECT_EQ(tuned->at(17, 7, 11), "   8.929 mH");
  EXPECT_EQ(tuned->at(15, 51, 23), "for   9002.100 kHz     ");

  // The second fault of the run is fatal.
  const auto fatal = run(" 50{Enter}", [](ScriptedPlatform& p) { p.stdoutRedirected = true; });
  EXPECT_EQ(fatal->exitCode, 255);
}

TEST_F(AppTest, TuningBeforeTheFirstSolutionSolvesFirst) {
  const auto right = run("{Right}");
  EXPECT_FALSE(right->ended);
  expectShown(*right, {{17, 7, "   8.929 mH"}, {15, 51, "for   9002.100 kHz     "}});
  const auto entered = run("f8990{Enter}");
  expectShown(*entered, {{17, 51, "X    =  -374.4 ohm"}, {21, 8, " 0.0350 pF"}});
}

TEST_F(AppTest, TheInformationPagesInTheirOrder) {
  struct Case {
    std::string keys;
    int row;
    std::string text;
  };
  const std::vector<Case> cases{
      {"{F1}", 2, "    ****   Information of Pizora  program   ****"},
      {";", 2, "    ****   Information of Pizora  program   ****"},
      {"{F1} ", 2, "    First the system is calibrated with a short in place of the crystal."},
      {"{F1} {PgDn}", 2, "             ****         A note to the user           ****"},
      {"{F1}  ", 26, "                                        (esc. out   spacebar back)"},
      {"{F1}   ", 29,
       "                                                  (esc. out, spacebar more)"},
      // PgDn does not page on from page 1.
      {"{F1}{PgDn}", 6, "    This program is for calculating quartz crystal's equivalent circuit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const auto outcome = run(c.keys);
    EXPECT_FALSE(outcome->ended);
    EXPECT_EQ(outcome->at(c.row, 1, static_cast<int>(c.text.size())), c.text);
  }
}

TEST_F(AppTest, LeavingThePagesRedrawsTheMainScreenWithoutResults) {
  for (const std::string keys : {" {F1}{Esc}", " {F1} {F7}", " {F1}  A"}) {
    SCOPED_TRACE(keys);
    const auto outcome = run(keys);
    EXPECT_FALSE(outcome->ended);  // F7 on a page leaves the pages only
    expectShown(*outcome, kMeasurementLines);
    EXPECT_EQ(outcome->at(17, 7, 11), std::string(11, ' '));
    EXPECT_FALSE(std::filesystem::exists(file()));
  }
}

TEST_F(AppTest, TheSchematicSetsExactlyTheDevicePixelsOfTheDrawing) {
  const auto outcome = run("");
  std::set<std::pair<int, int>> expected;
  auto vertical = [&](int x, int y1, int y2) {
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
      expected.insert({x, y});
  };
  auto horizontal = [&](int y, int x1, int x2) {
    for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
      expected.insert({x, y});
  };
  vertical(160, 351, 368);  // resistor leads
  vertical(160, 398, 415);
  horizontal(368, 155, 164);  // resistor body
  horizontal(398, 155, 164);
  vertical(155, 368, 398);
  vertical(164, 368, 398);
  for (int x : {160, 224}) {  // capacitors
    horizontal(317, x - 8, x + 8);
    horizontal(321, x - 8, x + 8);
    vertical(x, 321, 351);
    vertical(x, 287, 317);
  }
  vertical(160, 223, 239);  // inductor leads
  vertical(160, 271, 287);
  const std::vector<std::pair<int, int>> arc{{0, -5},  {-1, -5}, {-2, -5}, {-3, -4}, {-4, -3},
                                             {-5, -2}, {-5, -1}, {-5, 0},  {-5, 1},  {-5, 2},
                                             {-4, 3},  {-3, 4},  {-2, 5},  {-1, 5},  {0, 5}};
  for (int cy : {265, 255, 245}) {
    for (auto [dx, dy] : arc)
      expected.insert({160 + dx, cy + dy});
  }
  vertical(224, 351, 415);  // wires
  vertical(224, 223, 287);
  horizontal(223, 160, 224);
  horizontal(415, 160, 224);
  vertical(192, 191, 223);
  vertical(192, 415, 447);
  const std::vector<std::pair<int, int>> ring{{2, 0}, {-2, 0}, {0, 2},  {0, -2},
                                              {1, 2}, {-1, 2}, {1, -2}, {-1, -2},
                                              {2, 1}, {-2, 1}, {2, -1}, {-2, -1}};
  for (auto [cx, cy] : {std::pair{192, 415}, std::pair{192, 223}}) {
    for (auto [dx, dy] : ring)
      expected.insert({cx + dx, cy + dy});
  }
  // The drawing's region holds nothing else: the labels lie left and right of it.
  std::set<std::pair<int, int>> drawn;
  const Raster& raster = outcome->screen->canvas.raster;
  for (int y = 176; y < 448; ++y) {
    for (int x = 136; x < 248; ++x) {
      const int attribute = raster.at(x, y);
      if (attribute != 0) {
        EXPECT_EQ(attribute, 3) << x << "," << y;
        drawn.insert({x, y});
      }
    }
  }
  EXPECT_EQ(drawn, expected);
  // Labels beside the components, in the drawing's colour.
  expectShown(*outcome, {{24, 12, "Rs"}, {20, 12, "Cs"}, {20, 33, "Co"}, {16, 12, "Ls"}});
  EXPECT_EQ(outcome->attributes[23][11], '3');
  // The palette of the screen cycle: dark blue background, yellow and teal.
  EXPECT_EQ(raster.palette[0], (PaletteEntry{0, 0, 40}));
  EXPECT_EQ(raster.palette[14], (PaletteEntry{50, 50, 0}));
  EXPECT_EQ(raster.palette[3], (PaletteEntry{0, 50, 40}));
}

TEST_F(AppTest, RedirectedInputGivesTheKeysAndEndsNormallyAtItsEnd) {
  const auto outcome = run("", [](ScriptedPlatform& p) { p.redirectStdin(" x"); });
  ASSERT_TRUE(outcome->ended);
  EXPECT_EQ(outcome->exitCode, 0);
  EXPECT_EQ(outcome->at(17, 7, 11), "   8.929 mH");
  EXPECT_FALSE(std::filesystem::exists(file()));

  const auto saved = run("", [](ScriptedPlatform& p) { p.redirectStdin(std::string("\0A", 2)); });
  EXPECT_EQ(saved->exitCode, 0);
  EXPECT_EQ(savedFile(), kDefaultsLine);
}

TEST_F(AppTest, ClosingTheWindowSavesFromAnyScreen) {
  struct Case {
    std::string keys;
    std::string line;
  };
  const std::vector<Case> cases{
      {"18990{Enter}", "8990,9001,9000,9005,1,20,9002\r\n"},
      {"18990{Enter}1123", "8990,9001,9000,9005,1,20,9002\r\n"},  // half-typed text dropped
      {"18990{Enter}{F1} ", "8990,9001,9000,9005,1,20,9002\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::remove(file().c_str());
    const auto outcome = run(c.keys, [](ScriptedPlatform& p) { p.scriptClose(); });
    ASSERT_TRUE(outcome->ended);
    EXPECT_EQ(outcome->exitCode, 0);
    EXPECT_EQ(savedFile(), c.line);
  }
}

TEST_F(AppTest, BreakDuringAnEntryEndsWithoutSaving) {
  const auto outcome = run("112{Ctrl+C}x");
  ASSERT_TRUE(outcome->ended);
  EXPECT_EQ(outcome->exitCode, 0);
  EXPECT_EQ(outcome->at(11, 10, 22), "f1 / kHz : ? 12*Break*");
  EXPECT_FALSE(std::filesystem::exists(file()));
  // Ctrl+Break on the main screen is an ordinary key that does nothing.
  const auto ignored = run("{Ctrl+Break}{Ctrl+C} ");
  EXPECT_FALSE(ignored->ended);
}

TEST_F(AppTest, ARefusedEntryLeavesItsMessagesInPlace) {
  const auto outcome = run("112abc{Enter}");
  EXPECT_FALSE(outcome->ended);
  EXPECT_EQ(outcome->at(11, 10, 18), "f1 / kHz : ? 12abc");
  EXPECT_EQ(outcome->at(13, 1, 15), "Redo from start");
  EXPECT_EQ(outcome->at(14, 1, 13), "f1 / kHz : ? ");
}

// A stray Enter, or Esc and Enter, at a reading's prompt keeps the reading: nothing is lost and
// the set still solves. Only a line of nothing but blanks counts as empty.
TEST_F(AppTest, AnEmptyEntryKeepsTheReading) {
  const std::vector<std::string> keys{"1{Enter}",      "2{Enter}",         "s{Enter}",
                                      "p{Enter}",      "a{Enter}",         "3   {Enter}",
                                      "4{Esc}{Enter}", "5123{Esc}{Enter}", "7{Enter}"};
  for (const std::string& k : keys) {
    SCOPED_TRACE(k);
    const auto outcome = run(" " + k);
    EXPECT_FALSE(outcome->ended);
    expectShown(*outcome, {kMeasurementLines.begin(), kMeasurementLines.end() - 1});
    expectShown(*outcome, kDefaultResults);
    EXPECT_EQ(outcome->at(11, 10, 33), std::string(33, ' '));
  }
  // A typed 0 is a value: As = 0 divides by zero, which the trap (taken at start without a
  // file) reports.
  const auto zero = run(" a0{Enter}", [](ScriptedPlatform& p) { p.stdoutRedirected = true; });
  ASSERT_TRUE(zero->ended);
  EXPECT_EQ(zero->exitCode, 255);
}

// F7 with a save that fails: the readings stay, the prompt row says what failed in the prompt's
// colour, the next key clears all of it, and a later F7 tries again.
TEST_F(AppTest, AFailedSaveSaysSoAndALaterF7TriesAgain) {
  const int first = callsAtStart() + 1;
  failCall(first, EIO);
  const std::string message = "Not saved: Device I/O error - F7 to try again";
  const auto failed = run("18990{Enter}{F7}");
  EXPECT_FALSE(failed->ended);
  expectShown(*failed, {{6, 5, "1. f1 =  8990.000 kHz   lower -3dB"}, {11, 10, message}});
  // In the prompt's colour (14, yellow): every glyph cell of the message.
  std::string yellow;
  for (const char c : message) {
    yellow += c == ' ' ? '.' : 'e';
  }
  EXPECT_EQ(failed->attributes.at(10).substr(9, message.size()), yellow);
  EXPECT_FALSE(std::filesystem::exists(file()));

  const auto cleared = run("18990{Enter}{F7}{Up}");
  EXPECT_EQ(cleared->at(11, 1, 80), std::string(80, ' '));

  // The seam fails one call only, so the second F7 saves what was typed.
  const auto retried = run("18990{Enter}{F7}{F7}");
  ASSERT_TRUE(retried->ended);
  EXPECT_EQ(retried->exitCode, 0);
  EXPECT_EQ(savedFile(), "8990,9001,9000,9005,1,20,9002\r\n");
}

// Closing the window when the save fails keeps the window open with the message; closing again
// (or F7) saves.
TEST_F(AppTest, ClosingTheWindowWhenTheSaveFailsKeepsItOpen) {
  const int first = callsAtStart() + 1;
  failCall(first, EIO);
  const auto kept = run("18990{Enter}", [](ScriptedPlatform& p) { p.scriptClose(); });
  EXPECT_FALSE(kept->ended);
  EXPECT_EQ(kept->platform.closesCancelled, 1);
  expectShown(*kept, {{6, 5, "1. f1 =  8990.000 kHz   lower -3dB"},
                      {11, 10, "Not saved: Device I/O error - F7 to try again"}});

  // A close in the middle of an entry: the main screen comes back with the message.
  const auto midEntry = run("18990{Enter}212", [](ScriptedPlatform& p) {
    p.scriptClose();
    p.script(KeyString(1, ' '));
    p.scriptClose();
  });
  ASSERT_TRUE(midEntry->ended);
  EXPECT_EQ(midEntry->exitCode, 0);
  EXPECT_EQ(midEntry->platform.closesCancelled, 1);
  EXPECT_EQ(savedFile(), "8990,9001,9000,9005,1,20,9002\r\n");
}

// A session that ends (SIGTERM, SIGHUP, the display server gone) saves as closing the window
// does; when that save fails nobody can read a message, so the report goes to standard error and
// the exit code is 255, without waiting at the exit prompt.
TEST_F(AppTest, ASessionThatEndsSavesOrReportsTheFailure) {
  const auto saved = run("18990{Enter}", [](ScriptedPlatform& p) { p.scriptSessionEnd(); });
  ASSERT_TRUE(saved->ended);
  EXPECT_EQ(saved->exitCode, 0);
  EXPECT_EQ(savedFile(), "8990,9001,9000,9005,1,20,9002\r\n");
  std::remove(file().c_str());

  const int first = callsAtStart() + 1;
  failCall(first, EIO);
  const auto failed = run("18990{Enter}", [](ScriptedPlatform& p) { p.scriptSessionEnd(); });
  ASSERT_TRUE(failed->ended);
  EXPECT_EQ(failed->exitCode, 255);
  EXPECT_TRUE(
      failed->faultReport.starts_with("Device I/O error in line 1000 of module PIZORA1  at "))
      << failed->faultReport;
  EXPECT_TRUE(failed->reportToStandardError);
  EXPECT_EQ(failed->platform.closesCancelled, 0);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// A fault ending always leaves a trace: on standard error whenever no exit prompt held the
// report on the screen.
TEST_F(AppTest, AFaultReportGoesToStandardErrorWhenNoPromptHoldsIt) {
  struct Case {
    const char* name;
    void (*prepare)(ScriptedPlatform&);
    bool toStandardError;
  };
  const std::vector<Case> cases{
      {"console", [](ScriptedPlatform&) {}, false},
      {"output redirected", [](ScriptedPlatform& p) { p.stdoutRedirected = true; }, true},
      {"input redirected", [](ScriptedPlatform& p) { p.redirectStdin(" a0\r"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a file the trap is taken at start; As = 0 is then fatal. The console case waits
    // at the prompt for the last key.
    const auto outcome = run(" a0{Enter}x", c.prepare);
    ASSERT_TRUE(outcome->ended);
    EXPECT_EQ(outcome->exitCode, 255);
    EXPECT_TRUE(outcome->faultReport.starts_with("Division by zero in line 200"));
    EXPECT_EQ(outcome->reportToStandardError, c.toStandardError);
  }
}

// A display whose loss never comes back to the main loop (as Xlib's I/O-error handler): when the
// keys run out it saves through saveForLostSession, as the handler does, and stops the run.
struct LostDisplay {
  RunResult result;
};

struct LosingPlatform final : Platform {
  ScriptedPlatform& keys;
  explicit LosingPlatform(ScriptedPlatform& scripted) : keys(scripted) {}
  bool openDisplay() override { return keys.openDisplay(); }
  void closeDisplay() override { keys.closeDisplay(); }
  void present(const Raster& raster) override { keys.present(raster); }
  KeyString takeKey() override { return keys.takeKey(); }
  bool keyWaiting() override { return keys.keyWaiting(); }
  void waitForKey() override {
    try {
      keys.waitForKey();
    } catch (const ScriptExhausted&) {
      throw LostDisplay{saveForLostSession()};
    }
  }
  void discardKeys() override { keys.discardKeys(); }
  bool closeRequested() override { return keys.closeRequested(); }
  bool sessionEnded() override { return keys.sessionEnded(); }
  void cancelClose() override { keys.cancelClose(); }
  bool stdinIsConsole() override { return keys.stdinIsConsole(); }
  bool stdoutIsConsole() override { return keys.stdoutIsConsole(); }
  int readStdinByte() override { return keys.readStdinByte(); }
  void bell() override { keys.bell(); }
  void setInterruptKeys(bool platformHandles) override { keys.setInterruptKeys(platformHandles); }
  void pauseMs(int milliseconds) override { keys.pauseMs(milliseconds); }
};

TEST_F(AppTest, ALostDisplaySavesTheReadingsOfTheRunUnderWay) {
  // Outside a run there is nothing to save.
  EXPECT_EQ(saveForLostSession().exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(file()));

  struct Case {
    std::string keys;
    int failErrno;
    int exitCode;
    std::string report;
    std::string saved;
  };
  const std::vector<Case> cases{
      {"18990\r", 0, 0, "", "8990,9001,9000,9005,1,20,9002\r\n"},
      {"18990\r", EIO, 255, "Device I/O error in line 1000 of module PIZORA1  at address ", ""},
      // Lost while the exit prompt of a fault ending waits: that ending stands, nothing is saved.
      {" a0\r", 0, 255, "Division by zero in line 200 of module PIZORA1  at address ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::remove(file().c_str());
    ScriptedPlatform scripted;
    scripted.scriptText(c.keys);
    LosingPlatform platform(scripted);
    PosixFileSystem fs(dir_.path().string());
    if (c.failErrno != 0) {
      PosixFileSystem counting(dir_.path().string());
      ScriptedPlatform idle;
      auto screen = std::make_unique<Screen>();
      EXPECT_THROW(runPizora(idle, counting, *screen), ScriptExhausted);
      fs.failAtCall = counting.callCount + 1;
      fs.failErrno = c.failErrno;
    }
    auto screen = std::make_unique<Screen>();
    try {
      runPizora(platform, fs, *screen);
      ADD_FAILURE() << "the run ended by itself";
    } catch (const LostDisplay& lost) {
      EXPECT_EQ(lost.result.exitCode, c.exitCode);
      EXPECT_EQ(lost.result.faultReport.substr(0, c.report.size()), c.report);
      EXPECT_EQ(lost.result.reportToStandardError, c.exitCode != 0);
    }
    if (c.saved.empty()) {
      EXPECT_FALSE(std::filesystem::exists(file()));
    } else {
      EXPECT_EQ(savedFile(), c.saved);
    }
  }
}

TEST(KeyDispatch, TestsInTheirOrder) {
  struct Case {
    KeyString key;
    KeyAction action;
  };
  const std::vector<Case> cases{
      {extendedKey(65), KeyAction::SaveAndExit},
      {"A", KeyAction::SaveAndExit},
      {extendedKey(59), KeyAction::Information},
      {";", KeyAction::Information},
      {"1", KeyAction::EnterF1},
      {"2", KeyAction::EnterF2},
      {"3", KeyAction::EnterFs},
      {"s", KeyAction::EnterFs},
      {"4", KeyAction::EnterFp},
      {"p", KeyAction::EnterFp},
      {"5", KeyAction::EnterAs},
      {"a", KeyAction::EnterAs},
      {"7", KeyAction::EnterF},
      {"f", KeyAction::EnterF},
      {extendedKey(77), KeyAction::TuneUp},
      {"M", KeyAction::TuneUp},
      {extendedKey(75), KeyAction::TuneDown},
      {"K", KeyAction::TuneDown},
      {extendedKey(72), KeyAction::StepUp},
      {"H", KeyAction::StepUp},
      {extendedKey(80), KeyAction::StepDown},
      {"P", KeyAction::StepDown},
      {" ", KeyAction::Recalculate},
      {"", KeyAction::None},
      {"S", KeyAction::None},
      {"F", KeyAction::None},
      {"6", KeyAction::None},
      {extendedKey(81), KeyAction::None},
      // A whole test needs the whole string: NUL "1" is not "1".
      {extendedKey('1'), KeyAction::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dispatchKey(c.key), c.action) << "key of length " << c.key.size();
  }
}

}  // namespace
}  // namespace pizora
