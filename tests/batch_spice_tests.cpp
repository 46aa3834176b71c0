// The SPICE library: values moved to SI units by the decimal point alone, names safe for SPICE
// and unique without regard to case, names in comments made text, and the library run in a real
// simulator. For each crystal of a test set, ngspice in batch mode analyses the subcircuit
// between two fixture resistors; its complex S21 must be the tool's own evaluation of the same
// model to 1e-6, and its minimum-loss frequency and loss must be the readings' fs and As within
// what the -3 dB method leaves out, in terms of k.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/readings.hpp"
#include "analysis/solution.hpp"
#include "support/installed.hpp"
#include "support/temp_directory.hpp"
#include "tools/batch/spice.hpp"

namespace pizora::batch {
namespace {

TEST(SpiceNumber, MovesTheDecimalPointOfTheShortestText) {
  struct Row {
    double value;
    NumberKind kind;
    int powerOfTen;
    const char* text;
  };
  const Row rows[] = {
      {12.201845f, NumberKind::Single, 0, "1.2201845e1"},
      {8.928739f, NumberKind::Single, -3, "8.928739e-3"},
      {0.035023946f, NumberKind::Single, -12, "3.5023946e-14"},
      {31.51067f, NumberKind::Single, -12, "3.151067e-11"},
      {1.5e-7, NumberKind::Double, -12, "1.5e-19"},
      {504908.3f, NumberKind::Single, 0, "5.049083e5"},
      {100, NumberKind::Double, 0, "1e2"},
      {-2.5f, NumberKind::Single, -3, "-2.5e-3"},
      {0, NumberKind::Single, -12, "0"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(spiceNumber(row.value, row.kind, row.powerOfTen), row.text);
  }
}

TEST(SpiceName, SafeForSpiceAndUniqueWhateverTheCase) {
  SpiceNames names;
  const std::pair<const char*, const char*> rows[] = {
      {"X1", "X1"},
      {"xtal 7/B", "xtal_7_B"},
      {"10MHz-a", "X10MHz_a"},
      {"", "X"},
      {"x1", "x1_2"},
      {"X1", "X1_3"},
      {"xtal_7_B", "xtal_7_B_2"},
      {"\xC3\xA9t\xC3\xA9", "X__t__"},
  };
  for (const auto& [name, expected] : rows) {
    EXPECT_EQ(spiceName(name, names), expected) << name;
  }
}

Readings readingsOf(double f1, double f2, double fs, double fp, float As, double fixture) {
  Readings readings;
  readings.set = MeasurementSet{f1, f2, fs, fp, As, 20, 0};
  readings.fixture = fixture;
  return readings;
}

struct Crystal {
  const char* name;
  Readings readings;
};

// Runs ngspice in batch mode on `netlist` in `directory`, its messages to ngspice.log; the
// directory is its home too, so that no .spiceinit of the user's changes the run. Its exit
// status is not success when the netlist has no .print line, so the data files tell instead.
void runNgspice(const support::TempDirectory& directory, const std::string& netlist) {
  support::writeBytes(directory.file("test.cir"), netlist);
  std::remove(directory.file("wide.txt").c_str());
  std::remove(directory.file("fine.txt").c_str());
  const std::string command = "cd '" + directory.path().string() +
                              "' && HOME=\"$PWD\" ngspice -b test.cir > ngspice.log 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_NE(status, -1);
}

struct Point {
  double hertz;
  std::complex<double> s21;
};

// wrdata's columns: frequency, then the real and imaginary part of v(b), repeated for each.
std::vector<Point> readPoints(const std::string& path) {
  std::vector<Point> points;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double hertz = 0;
    double real = 0;
    double imaginary = 0;
    if (fields >> hertz >> real >> imaginary) {
      // A 1 V source through R0 into the crystal and R0: S21 = 2 v(b).
      points.push_back({hertz, 2.0 * std::complex<double>(real, imaginary)});
    }
  }
  return points;
}

// A name from an input file goes into the comment before its subcircuit: it stays one line of
// well-formed UTF-8 with its control characters shown, as in the table, whatever it holds.
TEST(SpiceLibrary, ANameInACommentStaysOneLineOfText) {
  Readings readings = readingsOf(8999, 9001, 9000, 9005, 1, 50);
  Solution solution;
  solveReadings(readings, std::nullopt, solution);
  readings.name = "N";
  std::string plain;
  appendSubcircuit(plain, "X1", readings, solution);
  ASSERT_EQ(plain.substr(0, 5), "\n* N\n");
  const std::pair<std::string, std::string> names[] = {
      {"X\nR1 1 2 0", "X\\x0aR1 1 2 0"},  // would be a resistor across the crystal
      {"X\r\n.end", "X\\x0d\\x0a.end"},
      {"\x1b[2J\x7f\t", "\\x1b[2J\\x7f\\x09"},
      {"M\xfcller", "M\xef\xbf\xbdller"},  // Latin-1
      {"M\xc3\xbcller \\ 9 MHz", "M\xc3\xbcller \\ 9 MHz"},
  };
  for (const auto& [name, shown] : names) {
    readings.name = name;
    std::string library;
    appendSubcircuit(library, "X1", readings, solution);
    EXPECT_EQ(library, "\n* " + shown + plain.substr(4)) << testing::PrintToString(name);
  }
}

TEST(SpiceLibrary, NgspiceAgreesWithTheToolsModelAndTheReadingsWithinTheMethodsBound) {
  if (!support::installed("ngspice")) {
    GTEST_SKIP() << "ngspice is not installed";
  }
  const Crystal crystals[] = {
      {"default set", readingsOf(8999, 9001, 9000, 9005, 1, 50)},
      {"4 MHz on 12.5 ohm", readingsOf(3999.9, 4000.1, 4000, 4010, 2, 12.5)},
      {"20 MHz, 3 dB", readingsOf(19999.8, 20000.25, 20000, 20030, 3, 50)},
      {"30 MHz, large k", readingsOf(29996, 30004, 30000, 30012, 10, 50)},
  };
  support::TempDirectory directory;
  std::string library = spiceLibraryHeader();
  SpiceNames names;
  std::vector<Solution> solutions;
  std::vector<std::string> subcircuits;
  for (const Crystal& crystal : crystals) {
    Solution solution;
    solveReadings(crystal.readings, std::nullopt, solution);
    solutions.push_back(solution);
    subcircuits.push_back(spiceName(crystal.name, names));
    appendSubcircuit(library, subcircuits.back(), crystal.readings, solution);
  }
  support::writeBytes(directory.file("crystals.lib"), library);

  bool largeK = false;
  for (std::size_t i = 0; i < std::size(crystals); ++i) {
    const Readings& readings = crystals[i].readings;
    const Solution& solution = solutions[i];
    const double fixture = readings.fixture;
    const double fs = readings.set.fs * 1000;
    const double dF = solution.circuit.dF * 1000;
    const double k = solution.k;
    largeK = largeK || k > 0.3;
    SCOPED_TRACE(std::string(crystals[i].name) + ", k " + std::to_string(k));
    // A wide sweep for the comparison of S21 (through fs and fp), a fine one around fs; all
    // digits written, since near resonance S21 turns fast enough that a frequency rounded to
    // the default 9 digits is another frequency.
    const double step = dF / 2000;
    std::ostringstream netlist;
    netlist.precision(17);
    netlist << "* " << crystals[i].name << "\n.include crystals.lib\n"
            << "V1 in 0 AC 1\nR1 in a " << fixture << "\nX1 a b " << subcircuits[i] << "\nR2 b 0 "
            << fixture << "\n.control\nset numdgt=16\n"
            << "ac lin 401 " << fs - 3 * dF << " " << readings.set.fp * 1000 + 3 * dF << "\n"
            << "wrdata wide.txt v(b)\n"
            << "ac lin 4001 " << fs - 2 * dF << " " << fs + 2 * dF << "\n"
            << "wrdata fine.txt v(b)\n.endc\n.end\n";
    runNgspice(directory, netlist.str());

    const CrystalModel model = spiceModel(solution.circuit);
    const std::vector<Point> wide = readPoints(directory.file("wide.txt"));
    ASSERT_EQ(wide.size(), 401u) << support::readBytes(directory.file("ngspice.log"));
    for (const Point& point : wide) {
      const std::complex<double> own = seriesS21(model, fixture, point.hertz);
      ASSERT_LE(std::abs(point.s21 - own), 1e-6 * std::abs(own)) << point.hertz << " Hz";
    }

    // The minimum of the loss, refined by a parabola through the lowest sample and its two
    // neighbours.
    const std::vector<Point> fine = readPoints(directory.file("fine.txt"));
    ASSERT_EQ(fine.size(), 4001u);
    std::size_t lowest = 1;
    auto loss = [&](std::size_t j) { return -20 * std::log10(std::abs(fine[j].s21)); };
    for (std::size_t j = 1; j + 1 < fine.size(); ++j) {
      if (loss(j) < loss(lowest)) {
        lowest = j;
      }
    }
    const double a = loss(lowest - 1);
    const double b = loss(lowest);
    const double c = loss(lowest + 1);
    const double offset = 0.5 * (a - c) / (a - 2 * b + c);
    const double minimumHertz = fine[lowest].hertz + offset * step;
    const double minimumLoss = b - 0.25 * (a - c) * offset;
    // The solution puts the arm's resonance at fs and makes its loss there As without Co. Co
    // draws the minimum below fs by k Rs (Rs + 4 R0) / (2 (Rs + 2 R0)^2) of the band, less than
    // k / 2 of it; the loss at the minimum moves only at the second order, k^2 of a neper at
    // most.
    EXPECT_LE(std::fabs(minimumHertz - fs), k / 2 * dF + step) << minimumHertz;
    EXPECT_LE(std::fabs(minimumLoss - readings.set.As), 20 / std::log(10.0) * k * k) << minimumLoss;
  }
  EXPECT_TRUE(largeK) << "the set needs a crystal with a large k";
}

}  // namespace
}  // namespace pizora::batch
