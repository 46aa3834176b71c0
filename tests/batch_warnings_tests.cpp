// The batch tool's warnings: each bound of a quartz crystal's values held at its edge, whole runs
// where a row is warned of on standard error, in the warnings column and with a mark in the
// table and still written with exit code 0, --strict making each warning an error, values that
// cannot be a crystal refused, and a pair of sweeps of two crystals told apart.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/solution.hpp"
#include "analysis/warnings.hpp"
#include "support/temp_directory.hpp"
#include "tests/support/batch_program.hpp"
#include "tests/support/batch_run.hpp"
#include "tests/support/csv_output.hpp"
#include "tests/support/model_crystal.hpp"
#include "tools/batch/batch.hpp"

namespace pizora::batch {
namespace {

// One crystal's values and the codes they must give, joined by blanks in the order loading, fs,
// Cs, Co, Q; an empty string means no warning.
struct Bound {
  double fs;  // kHz
  float Cs;   // pF
  float Co;   // pF
  float Q;
  float k;
  const char* codes;
};

// The values go straight into the structs without a solve, so one can be moved past its bound
// while the others stay plausible.
TEST(BatchWarnings, EachBoundHoldsAtItsEdgeAndWarnsJustPastIt) {
  // The Q bound is on Q times fs in Hz: 10000 kHz with Q 2000000 gives 1e7 * 2e6 = 2e13 and still
  // passes. The rows at 500000 kHz take Q 10000 because 5e8 * 41380 = 2.07e13 would add a Q
  // warning of its own. Single rounding matters at the edges: 0.3f and 0.2f lie just above the
  // doubles 0.3 and 0.2, and 0.0001f just below 0.0001, so comparing them widened with double
  // limits would warn on the bound itself.
  const Bound bounds[] = {
      {9000, 0.035f, 4, 41380, 0.2f, ""},
      {9000, 0.035f, 4, 41380, 0.3f, ""},
      {9000, 0.035f, 4, 41380, 0.30001f, "loading"},
      {1, 0.035f, 4, 41380, 0.2f, ""},
      {0.999, 0.035f, 4, 41380, 0.2f, "fs"},
      {500000, 0.035f, 4, 10000, 0.2f, ""},
      {500001, 0.035f, 4, 10000, 0.2f, "fs"},
      {9000, 0.0001f, 4, 41380, 0.2f, ""},
      {9000, 0.0000999f, 4, 41380, 0.2f, "Cs"},
      {9000, 0.2f, 4, 41380, 0.2f, ""},
      {9000, 0.2001f, 4, 41380, 0.2f, "Cs"},
      {9000, 0.035f, 0.1f, 41380, 0.2f, ""},
      {9000, 0.035f, 0.0999f, 41380, 0.2f, "Co"},
      {9000, 0.035f, 200, 41380, 0.2f, ""},
      {9000, 0.035f, 200.1f, 41380, 0.2f, "Co"},
      {10000, 0.035f, 4, 2000000, 0.2f, ""},
      {10000, 0.035f, 4, 2000001, 0.2f, "Q"},
      {0.5, 0.5f, 300, 1e11f, 0.5f, "loading fs Cs Co Q"},
  };
  for (const Bound& bound : bounds) {
    Readings readings;
    // Of the readings only fs is set; a warning that came to depend on another reading would need
    // a further column in Bound.
    readings.set.fs = bound.fs;
    Solution solution;
    solution.circuit.Cs = bound.Cs;
    solution.circuit.Co = bound.Co;
    solution.circuit.Q = bound.Q;
    solution.k = bound.k;
    // The whole string is compared, so an extra code, a missing one or a changed order fails.
    EXPECT_EQ(warningCodes(solutionWarnings(readings, solution)), bound.codes)
        << bound.fs << " " << bound.Cs << " " << bound.Co << " " << bound.Q << " " << bound.k;
  }
}

TEST(BatchWarnings, EveryWarningHasACodeOfOneWordAndATextInTheTable) {
  for (const WarningReason& reason : kWarningReasons) {
    // Comparing addresses asks for the table's own entry, so two entries for the same warning
    // would fail: a lookup can return only one of them.
    EXPECT_EQ(&reasonOf(reason.warning), &reason);
    EXPECT_FALSE(reason.code.empty());
    // The warnings column joins codes with blanks, so a blank inside a code would read as two
    // codes; a comma, semicolon or quote could upset the CSV field.
    EXPECT_EQ(reason.code.find_first_of(" ,;\""), std::string_view::npos) << reason.code;
    EXPECT_FALSE(reason.text.empty());
  }
}

using support::csvRows;

// A row with what each output must say of it: codes is the text of the CSV column, and err has the
// form --strict prints, from which warned() makes the ordinary form.
struct WarnedRow {
  const char* what;
  const char* header;
  const char* row;  // named W
  const char* codes;
  const char* err;  // the lines on standard error, "warning: " left out of each
};

// In the first row half of f2 - f1 over fp - fs is 1 / 1.2 = 0.833. Readings 1000 times too small
// leave the ratio fs / (f2 - f1) alone but make both capacitances 1000 times too large, while fs
// at 8.999 kHz is still within its bounds; readings 1000 times too large do the reverse and also
// push fs and Q fs out. In the last row 0.0001 dB means Rs of about 0.00115 ohm against XL of
// about 450000 ohm, so Q is 3.9e8 and Q fs 3.52e15 Hz.
const WarnedRow kWarnedRows[] = {
    {"fp just above f2", "name,f1,f2,fs,fp,As", "W,8999,9001,9000,9001.2,1", "loading",
     "r.csv:3: k 0.833: above 0.3, where the -3 dB method is not to be trusted (a smaller "
     "fixture lowers k)\n"},
    {"readings in MHz typed into kHz columns", "name,f1,f2,fs,fp,As",
     "W,8.999120,8.999328,8.999224,9.003110,1.4", "Cs Co",
     "r.csv:3: Cs 3479 fF: outside 0.1 fF to 200 fF, a quartz crystal's motional capacitance "
     "(readings in the wrong unit?)\n"
     "r.csv:3: Co 4028 pF: outside 0.1 pF to 200 pF, a quartz crystal's shunt capacitance\n"},
    {"readings in kHz typed into MHz columns", "name,f1 [MHz],f2 [MHz],fs [MHz],fp [MHz],As",
     "W,8999.120,8999.328,8999.224,9003.110,1.4", "fs Cs Co Q",
     "r.csv:3: fs 8.99922e+06 kHz: outside 1 kHz to 500 MHz, where quartz crystals are made (a "
     "frequency in the wrong unit?)\n"
     "r.csv:3: Cs 0.003479 fF: outside 0.1 fF to 200 fF, a quartz crystal's motional "
     "capacitance (readings in the wrong unit?)\n"
     "r.csv:3: Co 0.004028 pF: outside 0.1 pF to 200 pF, a quartz crystal's shunt capacitance\n"
     "r.csv:3: Q fs 2.62e+15 Hz: above 2e13 Hz, beyond the losses of quartz itself\n"},
    {"a loss too small to read", "name,f1,f2,fs,fp,As", "W,8999,9001,9000,9005,0.0001", "Q",
     "r.csv:3: Q fs 3.52e+15 Hz: above 2e13 Hz, beyond the losses of quartz itself\n"},
};

// Puts "warning: " after the first ": " of each line. In "r.csv:3: k 0.833: above" that is the one
// after the 3, since the colon before the 3 has no blank behind it. Every line must hold ": " and
// end in a line feed: end is the position after the line feed, and for a missing one npos + 1
// would be 0 and send start back to the beginning.
std::string warned(const std::string& lines) {
  std::string out;
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t colon = lines.find(": ", start);
    const std::size_t end = lines.find('\n', start) + 1;
    out += lines.substr(start, colon + 2 - start) +
           "warning: " + lines.substr(colon + 2, end - colon - 2);
    start = end;
  }
  return out;
}

TEST(BatchWarnings, AWarnedRowIsWrittenWithItsReasonsAndExitCode0) {
  for (const WarnedRow& warnedRow : kWarnedRows) {
    SCOPED_TRACE(warnedRow.what);
    support::TempDirectory directory;
    // A plausible crystal first: in the same units, X1 of the example lot.
    const bool mhz = std::string(warnedRow.header).find("MHz") != std::string::npos;
    support::writeBytes(directory.file("r.csv"),
                        std::string(warnedRow.header) + "\n" +
                            (mhz ? "G,8.999120,8.999328,8.999224,9.003110,1.4\n"
                                 : "G,8999.120,8999.328,8999.224,9003.110,1.4\n") +
                            warnedRow.row + "\n");
    // Made anew for each case, so that strict, switched on at the end of the body, does not carry
    // over into the next one.
    BatchOptions options;
    options.inputs = {"r.csv"};
    options.format = Format::Csv;
    const support::BatchRun csv = support::runBatchIn(directory, options);
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.err, warned(warnedRow.err));
    const auto rows = csvRows(csv.out);
    // An assertion that stops the test, because the lines below index rows 0 to 2.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].back(), "warnings");
    EXPECT_EQ(rows[1].back(), "");
    EXPECT_EQ(rows[2].back(), warnedRow.codes);

    options.format = Format::Json;
    const support::BatchRun json = support::runBatchIn(directory, options);
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.err, csv.err);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    // A crystal without warnings has an empty list, not null or a missing key.
    EXPECT_EQ(document["crystals"][0]["warnings"], nlohmann::json::array());
    std::vector<std::string> codes;
    // Splits the codes at blanks, as JSON holds a list where CSV holds one string. At the last
    // code find gives npos, so substr takes all that is left and rest becomes empty, which ends
    // the loop.
    for (std::string_view rest = warnedRow.codes; !rest.empty();) {
      const std::size_t blank = rest.find(' ');
      codes.emplace_back(rest.substr(0, blank));
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    EXPECT_EQ(document["crystals"][1]["warnings"], codes);

    // The table marks the row before its name.
    options.format = Format::Table;
    // The name is the last column and W the last row, so the mark and name are the table's final
    // four characters with the line feed.
    const std::string table = support::runBatchIn(directory, options).out;
    EXPECT_EQ(table.substr(table.size() - 4), " !W\n") << table;
    // The second line feed ends G's row, after the header's; the two blanks before G show that an
    // unmarked row keeps the mark's place empty.
    const std::size_t good = table.find('\n', table.find('\n') + 1);
    EXPECT_EQ(table.substr(good - 3, 4), "  G\n") << table;

    // --strict: each warning is an error, the row is skipped.
    options.format = Format::Csv;
    // The format has to go back to CSV first, since the table run left it at Table and csvRows
    // reads the output below.
    options.strict = true;
    const support::BatchRun strict = support::runBatchIn(directory, options);
    EXPECT_EQ(strict.exitCode, 1);
    // The same lines as before, without "warning: ".
    EXPECT_EQ(strict.err, warnedRow.err);
    const auto kept = csvRows(strict.out);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1][0], "G");
  }
}

// For L, 20 dB gives Rs = (10 - 1) * 100 = 900 ohm and XL = 1000 * 9000 / 2000 = 4500 ohm, so Q is
// 5. That is refused without --strict, and G after it is still written.
TEST(BatchWarnings, ValuesThatCannotBeACrystalAreARefusal) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"),
                      "name,f1,f2,fs,fp,As\n"
                      "L,8000,10000,9000,10005,20\n"
                      "G,8999,9001,9000,9005,1\n");
  BatchOptions options;
  options.inputs = {"r.csv"};
  options.format = Format::Csv;
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "r.csv:2: Q 5 is below 1000: no quartz crystal\n");
  const auto rows = csvRows(result.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], "G");
}

// A model crystal at `fsHz` (Rs 20 ohm, Ls 10 mH, Co 5 pF) swept from start to stop as a
// Touchstone 1.x file in MHz, RI.
std::string touchstone(double fsHz, double startHz, double stopHz, int points) {
  const support::ModelCrystal model = support::modelCrystal(fsHz, 20, 10e-3, 5e-12);
  std::string text = "# MHz S RI R 50\n";
  for (const support::ModelPoint& point : support::modelSweep(model, 50, startHz, stopHz, points)) {
    const double f = point.hertz;
    const std::complex<double> s21 = point.s21;
    // For an impedance in series between two equal resistances S11 + S21 = 1. The crystal is also
    // symmetric and reciprocal, so S22 repeats S11 and S12 repeats S21.
    const std::complex<double> s11 = 1.0 - s21;
    char line[256];
    // Touchstone 1.x orders a two-port's row S11, S21, S12, S22. Nine numbers in these formats
    // take under 180 characters, so line does not cut them.
    std::snprintf(line, sizeof line, "%.12f %.12e %.12e %.12e %.12e %.12e %.12e %.12e %.12e\n",
                  f / 1e6, s11.real(), s11.imag(), s21.real(), s21.imag(), s21.real(), s21.imag(),
                  s11.real(), s11.imag());
    text += line;
  }
  return text;
}

// The narrow sweep's points are 8 kHz / 100 = 80 Hz apart and the wide ones' 80 kHz / 400 = 200
// Hz, so a distance of 5 kHz is far beyond what the spacings explain.
TEST(BatchWarnings, APairOfSweepsOfTwoCrystalsIsWarnedOf) {
  support::TempDirectory directory;
  // B = (Rs + 2 R0) / (2 pi Ls), about 1.9 kHz; fp about 25 kHz above fs.
  support::writeBytes(directory.file("narrow.s2p"), touchstone(10e6, 10e6 - 4e3, 10e6 + 4e3, 101));
  support::writeBytes(directory.file("wide.s2p"), touchstone(10e6, 9.98e6, 10.06e6, 401));
  // A second crystal 5 kHz higher, swept as wide, whose fp the pair would take.
  support::writeBytes(directory.file("other.s2p"), touchstone(10.005e6, 9.98e6, 10.06e6, 401));
  BatchOptions options;
  options.format = Format::Csv;
  // Both pairs share the narrow sweep; the first, of one crystal, shows that a matching pair stays
  // without a warning.
  options.sweepPairs = {{"narrow.s2p", "wide.s2p"}, {"narrow.s2p", "other.s2p"}};
  options.method = Method::ThreeDb;
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err,
            "narrow.s2p + other.s2p: warning: fs 9999.989 kHz and the wide sweep's peak at "
            "10005.000 kHz: farther apart than the two sweeps' point spacings allow (sweeps of "
            "two crystals?)\n");
  const auto rows = csvRows(result.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].back(), "");
  EXPECT_EQ(rows[2].back(), "pair");
}

// The file's name came from the command line: in the line it shows nothing a terminal acts on.
TEST(BatchWarnings, TheWarningLineShowsTheNameEscaped) {
  support::TempDirectory directory;
  // The escape \x1b ends at "[", which is no hex digit, so the name on disk holds one real ESC
  // byte; the expected message has a backslash and three characters in its place.
  support::writeBytes(directory.file("r\x1b[1A.csv"),
                      "name,f1,f2,fs,fp,As\nW,8999,9001,9000,9001.2,1\n");
  BatchOptions options;
  options.inputs = {"r\x1b[1A.csv"};
  options.format = Format::Csv;
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err,
            "r\\x1b[1A.csv:2: warning: k 0.833: above 0.3, where the -3 dB method is not to be "
            "trusted (a smaller fixture lowers k)\n");
}

using support::Program;
using support::runProgram;

// Runs the program itself, so the command line's --strict and the process's exit status are
// covered as well as the options struct.
TEST(BatchWarnings, TheProgramTakesStrict) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"), "name,f1,f2,fs,fp,As\nW,8999,9001,9000,9001.2,1\n");
  const std::string line =
      "k 0.833: above 0.3, where the -3 dB method is not to be trusted (a smaller fixture lowers "
      "k)\n";
  const Program plain = runProgram(directory, "--csv r.csv");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "r.csv:2: warning: " + line);
  const Program strict = runProgram(directory, "--csv --strict r.csv");
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, "r.csv:2: " + line);
  // W was the only crystal, so the header alone is left: the output is still written when every
  // row is skipped.
  EXPECT_EQ(csvRows(strict.out).size(), 1u);
}

}  // namespace
}  // namespace pizora::batch
