// Whole runs of the batch tool on files in a test directory: the columns in any order and case
// with their units, strict fields, the checks before solving, the error lines and exit codes,
// CSV and JSON that read back to the stored values, the carried columns of several inputs,
// a measurement file, sorting, matched sets, output written whole or not at all; and the
// program itself: its usage, --help and its exit code for a usage error.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/solution.hpp"
#include "calc/circuit.hpp"
#include "formats/csv_reader.hpp"
#include "numbers/number_conversion.hpp"
#include "platforms/posix/files.hpp"
#include "support/temp_directory.hpp"
#include "tests/support/batch_program.hpp"
#include "tests/support/batch_run.hpp"
#include "tests/support/csv_output.hpp"
#include "tests/support/model_crystal.hpp"
#include "tests/support/string_chunks.hpp"
#include "tests/support/sweep.hpp"
#include "tools/batch/batch.hpp"
#include "tools/batch/options.hpp"

namespace pizora::batch {
namespace {

// Sets the inputs and the format and leaves the other options at their defaults, so a test that
// needs a fixture, a sort or an output file changes those fields on the returned value before it
// runs.
BatchOptions optionsFor(std::vector<std::string> inputs, Format format = Format::Csv) {
  BatchOptions options;
  options.inputs = std::move(inputs);
  options.format = format;
  return options;
}

// The CSV output as records of fields, with the header's titles to find a column by.
struct Table {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> rows;
  // Looks the title up from the left, so the first column of that title is the one read. A missing
  // title fails the test but does not stop it: the empty string returned then fails the caller's
  // own comparison as well. The row number is not checked, which is why callers assert the count
  // of rows first.
  std::string at(std::size_t row, const std::string& title) const {
    for (std::size_t i = 0; i < titles.size(); ++i) {
      if (titles[i] == title) {
        return rows[row][i];
      }
    }
    ADD_FAILURE() << "no column " << title;
    return {};
  }
};

// Takes the first record as the header and the rest as rows. Text without any record gives a table
// without titles or rows, so a run that wrote nothing shows up in the caller's check of the row
// count.
Table readCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows = support::csvRows(text);
  Table table;
  if (rows.empty()) {
    return table;
  }
  // The header record is moved out before the others are taken from the second record on, so the
  // emptied first one is not looked at again.
  table.titles = std::move(rows.front());
  table.rows.assign(std::make_move_iterator(rows.begin() + 1), std::make_move_iterator(rows.end()));
  return table;
}

// Reads a field with the tool's own number conversion, refusing anything after the number. The
// kind matters: 12.201845 read as Single is the nearest float, 12.201845169067383 when widened,
// while read as Double it is another value and would not match the solver's float.
double readBack(const std::string& text, NumberKind kind) {
  const Conversion conversion = convertNumber(text, kind, TrailingText::Refuse);
  EXPECT_EQ(conversion.status, ConversionStatus::Value) << text;
  return conversion.value;
}

TEST(BatchRun, CsvCarriesEveryColumnAndEveryStoredValueReadsBack) {
  support::TempDirectory directory;
  // With semicolons between the fields the comma in 9,005 is a decimal mark, so fp is 9.005 MHz
  // and must come out as 9005 kHz. The titles stand in another order and case than the tool writes
  // them, and the quoted remark holds a semicolon that must not split it.
  support::writeBytes(directory.file("r.csv"),
                      "Lot;AS [dB];FP [MHz];fs [MHz];F2 [MHz];f1 [MHz];Name;Remark\n"
                      "7;-1;9,005;9,000;9,001;8,999;A1;\"ok; kept\"\n");
  const support::BatchRun result = support::runBatchIn(directory, optionsFor({"r.csv"}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const Table table = readCsv(result.out);
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.at(0, "name"), "A1");
  EXPECT_EQ(table.at(0, "Lot"), "7");
  EXPECT_EQ(table.at(0, "Remark"), "ok; kept");
  // MHz with decimal commas, As negative: the default crystal.
  EquivalentCircuit c;
  // The expected values are solved here from a default MeasurementSet, so the row above has to
  // spell the same readings as those defaults. If the defaults change, the row and the literal
  // frequencies below must change with them.
  solveEquivalentCircuit(MeasurementSet{}, c);
  // As is expected as 1 although the file gives -1: the sign of an attenuation is dropped on
  // reading, and the column shows the value that was solved.
  const std::pair<const char*, float> singles[] = {
      {"Rs [ohm]", c.Rs}, {"XL [ohm]", c.XL}, {"Cs [pF]", c.Cs}, {"Ls [mH]", c.Ls}, {"Q", c.Q},
      {"Xp [ohm]", c.Xp}, {"Co [pF]", c.Co},  {"B [kHz]", c.B},  {"As [dB]", 1.0f}};
  for (const auto& [title, value] : singles) {
    const double back = readBack(table.at(0, title), NumberKind::Single);
    // Comparing the bits and not the values also tells 0 from -0, and leaves no room for a last
    // digit lost between the float and its text.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(double{value}))
        << title << " " << table.at(0, title);
  }
  // These are held as double, so they are read back as Double and compared exactly. The fixture is
  // 50 because neither the file nor the options give one.
  const std::pair<const char*, double> doubles[] = {{"f1 [kHz]", 8999}, {"f2 [kHz]", 9001},
                                                    {"fs [kHz]", 9000}, {"fp [kHz]", 9005},
                                                    {"dF [kHz]", c.dF}, {"fixture [ohm]", 50}};
  for (const auto& [title, value] : doubles) {
    EXPECT_EQ(readBack(table.at(0, title), NumberKind::Double), value) << title;
  }
  EXPECT_EQ(table.at(0, "Rs [ohm]"), "12.201845");  // the shortest text, not 12.201845169067383
}

// A unit in parentheses is read as one in brackets, as level tables read theirs; a title the
// tool does not know keeps its parentheses as a carried column.
TEST(BatchRun, UnitsInParenthesesAreReadAsInBrackets) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("plain.csv"),
                      "name,f1,f2,fs,fp,As,fixture,Temp (C)\nX1,8999,9001,9000,9005,1,25,23\n");
  // Each spelling must come to exactly the plain file's readings: 8.999 MHz, 8999000 Hz and
  // 0.008999 GHz are all 8999 kHz, and the As of -1 in the third is 1 dB again. The outputs are
  // compared byte for byte, so a scaling that is off in the last bit could already show.
  const char* spellings[] = {
      "name,f1 [MHz],f2 [MHz],fs [MHz],fp [MHz],As [dB],fixture [ohm],Temp (C)\n"
      "X1,8.999,9.001,9.000,9.005,1,25,23\n",
      "Name,F1 (MHz),F2 (MHz),Fs (MHz),Fp (MHz),As (dB),Fixture (Ohm),Temp (C)\n"
      "X1,8.999,9.001,9.000,9.005,1,25,23\n",
      "name,f1 ( Hz ),f2 (Hz),fs(Hz),fp (Hz),AS (dB),fixture (ohm),Temp (C)\n"
      "X1,8999000,9001000,9000000,9005000,-1,25,23\n",
      "NAME;F1 (kHz);F2 (kHz);FS (kHz);FP (kHz);AS (DB);FIXTURE (OHM);Temp (C)\n"
      "X1;8999;9001;9000;9005;1;25;23\n",
      "name,f1 [GHz],f2 (ghz),fs [GHz],fp [GHz],As,fixture,Temp (C)\n"
      "X1,0.008999,0.009001,0.009,0.009005,1,25,23\n",
  };
  const support::BatchRun plain = support::runBatchIn(directory, optionsFor({"plain.csv"}));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // Looked up under its full title: were the C in parentheses taken for a unit, the title would be
  // refused or changed instead of carried.
  EXPECT_EQ(readCsv(plain.out).at(0, "Temp (C)"), "23");
  for (const char* text : spellings) {
    // Written under the same file name as the plain readings, so that the two runs differ in
    // nothing but the spelling of the header and the numbers.
    support::writeBytes(directory.file("plain.csv"), text);
    const support::BatchRun run = support::runBatchIn(directory, optionsFor({"plain.csv"}));
    EXPECT_EQ(run.exitCode, 0) << text;
    EXPECT_EQ(run.err, "") << text;
    EXPECT_EQ(run.out, plain.out) << text;
  }
}

TEST(BatchRun, JsonHoldsTheSameValuesAndTheCarriedColumns) {
  support::TempDirectory directory;
  // The doubled quotes inside the quoted name stand for single ones, so the name is X "1", which
  // JSON must escape in its own way. The bytes C3 A9 are one letter in UTF-8 and must pass through
  // unchanged.
  support::writeBytes(
      directory.file("r.csv"),
      "name,f1,f2,fs,fp,As,note\n\"X \"\"1\"\"\",8999,9001,9000,9005,1,caf\xC3\xA9\n");
  const support::BatchRun result =
      support::runBatchIn(directory, optionsFor({"r.csv"}, Format::Json));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json document = nlohmann::json::parse(result.out);
  ASSERT_EQ(document["crystals"].size(), 1u);
  const nlohmann::json& row = document["crystals"][0];
  EXPECT_EQ(row["name"], "X \"1\"");
  EXPECT_EQ(row["columns"]["note"], "caf\xC3\xA9");
  // The JSON number is parsed as a double near the stored float but not equal to it widened.
  // Casting to float rounds it back to the stored value, which is what the short text is meant to
  // keep.
  EXPECT_EQ(static_cast<float>(row["Rs_ohm"].get<double>()), 12.201845f);
  EXPECT_EQ(static_cast<float>(row["Co_pF"].get<double>()), 31.51067f);
  EXPECT_EQ(row["fs_kHz"].get<double>(), 9000);
  // Checks the text itself, since a parsed value would not show extra digits. The comma at the end
  // matters: without it 12.2018451 would match too.
  EXPECT_NE(result.out.find("\"Rs_ohm\":12.201845,"), std::string::npos) << result.out;
}

// The CSV written for a spreadsheet: a name, a carried title and carried fields that a
// spreadsheet would run get one apostrophe, numbers none; everything else is as for plain text.
TEST(BatchRun, CsvTextThatASpreadsheetWouldRunIsWrittenAsText) {
  support::TempDirectory directory;
  // The harmless file has the same shape as the other one, with short marks such as N1 and C1,D1
  // where the other has its difficult text. Its output then serves as a template in which those
  // marks are exchanged for the expected fields.
  support::writeBytes(directory.file("plain.csv"),
                      "name,f1,f2,fs,fp,As,TA,TB\n"
                      "N1,8999,9001,9000,9005,1,C1,D1\n"
                      "N2,8999,9001,9000,9005,1,C2,D2\n");
  support::writeBytes(directory.file("nasty.csv"),
                      "name,f1,f2,fs,fp,As,=TA,TB\n"
                      "=HYPERLINK(\"\"),8999,9001,9000,9005,1,@SUM(1),-12.5\n"
                      "'x,8999,9001,9000,9005,1,\"-1,5\",\"\t+1\"\n");
  const support::BatchRun plain = support::runBatchIn(directory, optionsFor({"plain.csv"}));
  const support::BatchRun nasty = support::runBatchIn(directory, optionsFor({"nasty.csv"}));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(nasty.exitCode, 0);
  EXPECT_EQ(nasty.err, "");
  std::string expected = plain.out;
  // The name =HYPERLINK("") first gets its apostrophe; then, as it holds quotes, the field is
  // quoted and both quotes are doubled, which gives four in a row. The commas around the marks are
  // part of the search text so that whole fields are replaced.
  const std::pair<std::string, std::string> replaced[] = {
      {",TA,", ",'=TA,"},                     // a carried title
      {"N1,", "\"'=HYPERLINK(\"\"\"\")\","},  // a name, then quoted for its quotes
      {",C1,D1,", ",'@SUM(1),-12.5,"},        // a number stays as it is
      {"N2,", "''x,"},                        // the name's own apostrophe
      {",C2,D2,", ",\"'-1,5\",\"'\t+1\","},   // a decimal comma is text here
  };
  for (const auto& [from, to] : replaced) {
    const std::size_t at = expected.find(from);
    // Stops here when a mark is not in the plain output, because replacing at npos would throw and
    // hide which mark was missing.
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  }
  EXPECT_EQ(nasty.out, expected);
  // And the tool reads its own CSV back to the fields it was given.
  const Table table = readCsv(nasty.out);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.at(0, "name"), "=HYPERLINK(\"\")");
  EXPECT_EQ(table.at(0, "=TA"), "@SUM(1)");
  EXPECT_EQ(table.at(0, "TB"), "-12.5");
  // The file's 'x was written as ''x. Taking one apostrophe off on reading gives 'x again; had the
  // writer left the name as it was, the reader would have made it x.
  EXPECT_EQ(table.at(1, "name"), "'x");
  EXPECT_EQ(table.at(1, "=TA"), "-1,5");
  EXPECT_EQ(table.at(1, "TB"), "\t+1");
}

struct BadRow {
  const char* row;
  const char* message;
};

TEST(BatchRun, BadRowsAreSkippedWithFileLineColumnAndTextAndTheRestSolve) {
  // The frequencies must rise strictly in the order f1, fs, f2, fp, so equal values are refused
  // too, as in the third row. A row that ends early counts as having empty fields. The last row
  // passes all the checks made before solving, and its As of 1e30 fails in the solver itself.
  const BadRow rows[] = {
      {"B,8999,9001,9000,9000,1", "fp 9000.000 kHz is not above f2 9001.000 kHz"},
      {"B,8999,8999.5,9000,9005,1", "f2 8999.500 kHz is not above fs 9000.000 kHz"},
      {"B,9000,9001,9000,9005,1", "fs 9000.000 kHz is not above f1 9000.000 kHz"},
      {"B,8999,9001,9000,9005,0", "As 0 dB is no attenuation: the loss at fs must be above 0"},
      {"B,8999,9001,9000 9001,9005,1", "column fs: \"9000 9001\" is not a number"},
      {"B,8999,9001,,9005,1", "column fs is empty"},
      {"B,8999,9001,9000,9005", "column As is empty"},
      {"B,8999,9001,9000,9005,1,extra", "more fields than the header has columns: \"extra\""},
      {"B,8999,9001,9000,9005,1e999", "column As: \"1e999\" is too large"},
      {"B,8999,9001,9000,9005,1e30", "Overflow in solving Rs"},
  };
  for (const BadRow& bad : rows) {
    support::TempDirectory directory;
    support::writeBytes(directory.file("r.csv"), std::string("name,f1,f2,fs,fp,As\n"
                                                             "A,8999,9001,9000,9005,1\n") +
                                                     bad.row + "\nC,8999,9001,9000,9005,1\n");
    const support::BatchRun result = support::runBatchIn(directory, optionsFor({"r.csv"}));
    EXPECT_EQ(result.exitCode, 1) << bad.row;
    EXPECT_EQ(result.err, std::string("r.csv:3: ") + bad.message + "\n") << bad.row;
    const Table table = readCsv(result.out);
    // Two rows mean that the bad one left nothing in the output, not even a row with empty
    // results; C then follows A directly.
    ASSERT_EQ(table.rows.size(), 2u) << bad.row;
    EXPECT_EQ(table.at(1, "name"), "C");
  }
}

struct BadHeader {
  const char* header;
  const char* message;
};

TEST(BatchRun, AHeaderWithoutAColumnOrWithOneTwiceIsAnErrorOfTheFile) {
  const BadHeader headers[] = {
      {"name,f1,f2,fs,As", "r.csv:1: no column fp"},
      {"f1,f2,fs,fp", "r.csv:1: no column As"},
      {"f1,f2,fs,fp,As,FS [kHz]", "r.csv:1: column fs is given twice"},
      {"f1,f2,fs [THz],fp,As", "r.csv:1: column \"fs [THz]\": unknown unit \"thz\""},
      {"f1,f2,Fs (Mc),fp,As", "r.csv:1: column \"Fs (Mc)\": unknown unit \"mc\""},
      {"f1,f2,fs,fp,As [GHz]", "r.csv:1: column \"As [GHz]\": unknown unit \"ghz\""},
      {"f1,f2,fs,fp,As,Fs (MHz)", "r.csv:1: column fs is given twice"},
  };
  for (const BadHeader& bad : headers) {
    support::TempDirectory directory;
    // The row under the bad header would break the rule of rising frequencies if it were read. The
    // comparison of the whole error text shows that the file is left after its header and its rows
    // are not reported one by one.
    support::writeBytes(directory.file("r.csv"), std::string(bad.header) + "\n1,2,3,4,5\n");
    support::writeBytes(directory.file("good.csv"), "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n");
    const support::BatchRun result =
        support::runBatchIn(directory, optionsFor({"r.csv", "good.csv"}));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, std::string(bad.message) + "\n");
    EXPECT_EQ(readCsv(result.out).rows.size(), 1u);  // the other file still solves
  }
}

TEST(BatchRun, AFileThatCannotBeReadIsNamedWithTheReason) {
  support::TempDirectory directory;
  const support::BatchRun result = support::runBatchIn(directory, optionsFor({"missing.csv"}));
  EXPECT_EQ(result.exitCode, 1);
  // The message has no line number, as no line was reached, and it names the file as the input
  // did.
  EXPECT_EQ(result.err, "missing.csv: cannot be read: File not found\n");
}

// Many carried columns of a few titles, among them the blank title of a spreadsheet's empty
// column and titles a copy's name would meet: each named as the first of TITLE, TITLE_2,
// TITLE_3 ... not taken before it (worked out here one by one, the plain way), and a second
// input's columns put where the first input's of the same name are.
TEST(BatchRun, ManyCarriedColumnsOfFewTitlesAreNumberedAsTheyCome) {
  // The titles are chosen to collide with numbered copies. After a and a_2 a further a must become
  // a_3; a second blank title is named _2, and a title _2 that comes after it becomes _2_2.
  const std::string titles[] = {"", "a", "a_2", "a_3", "b", "_2"};
  // The seed is fixed so that a failure shows the same columns when the test is run again.
  support::SeededRandom random(20261225);
  std::string header = "f1,f2,fs,fp,As";
  std::string row = "8999,9001,9000,9005,1";
  std::vector<std::string> expected;
  for (int i = 0; i < 600; ++i) {
    const std::string& title = titles[random.below(std::size(titles))];
    header += "," + title;
    row += ",v" + std::to_string(i);
    std::string name = title;
    // Searches all the names given so far for every candidate, which is slow but plain enough to
    // judge the tool's numbering by. The count starts at 2 because the title itself is the first
    // choice.
    for (int copy = 2; std::find(expected.begin(), expected.end(), name) != expected.end();
         ++copy) {
      name = title + "_" + std::to_string(copy);
    }
    expected.push_back(name);
  }
  support::TempDirectory directory;
  support::writeBytes(directory.file("many.csv"), header + "\n" + row + "\n");
  support::writeBytes(directory.file("few.csv"),
                      "b,f1,f2,fs,fp,As,,a\nB,8999,9001,9000,9005,1,E,A\n");
  const support::BatchRun result =
      support::runBatchIn(directory, optionsFor({"many.csv", "few.csv"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Table table = readCsv(result.out);
  ASSERT_EQ(table.rows.size(), 2u);
  // Carried columns lie between the fixture column and dF. No input here has a measured Co, whose
  // column would otherwise stand in between and make the list one longer.
  const auto first = std::find(table.titles.begin(), table.titles.end(), "fixture [ohm]") + 1;
  const auto last = std::find(table.titles.begin(), table.titles.end(), "dF [kHz]");
  ASSERT_LT(first, last);
  EXPECT_EQ(std::vector<std::string>(first, last), expected);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.at(0, expected[i]), "v" + std::to_string(i)) << expected[i];
    const std::string& name = expected[i];
    // The second file has b, a blank title and a, once each, so its fields go under the plain
    // names and not under any numbered copy. Every other carried column of its row is empty.
    EXPECT_EQ(table.at(1, name), name == "b"   ? "B"
                                 : name == ""  ? "E"
                                 : name == "a" ? "A"
                                               : "")
        << name;
  }
}

// The open files a process may hold, lowered for one scope.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t most) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    // Lowers the soft limit and leaves the hard one as it is. A process without privileges may
    // raise its soft limit again up to the hard one, so the destructor can restore the saved
    // value.
    lowered.rlim_cur = most;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  // Not copied, since a copy would restore the limit when it goes, while the first object still
  // counts on it being low.
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  rlimit saved_{};
};

// The number of the lowest descriptor free now: with none closed in between, the count of
// files this process holds open.
int lowestFreeDescriptor() {
  // The system gives dup the lowest free number, so with 0, 1 and 2 open the answer is 3.
  // Descriptor 0 must be open for this, and the copy is closed at once so that the number is free
  // again.
  const int probe = dup(0);
  close(probe);
  return probe;
}

TEST(BatchRun, MoreReadingsFilesThanTheProcessMayHoldOpenAreAllSolved) {
  support::TempDirectory directory;
  constexpr int kFiles = 300;
  std::vector<std::string> inputs;
  std::string expected;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "r" + std::to_string(i) + ".csv";
    support::writeBytes(directory.file(name), "name,f1,f2,fs,fp,As,lot\nX" + std::to_string(i) +
                                                  ",8999,9001,9000,9005,1,L" + std::to_string(i) +
                                                  "\n");
    inputs.push_back(name);
  }
  // Declared outside the block so that the limit is back at its old value before the output is
  // checked.
  support::BatchRun result;
  {
    // Room for the few the run needs at once, far fewer than the inputs.
    const OpenFileLimit limit(static_cast<rlim_t>(lowestFreeDescriptor() + 16));
    result = support::runBatchIn(directory, optionsFor(inputs));
  }
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const Table table = readCsv(result.out);
  ASSERT_EQ(table.rows.size(), static_cast<std::size_t>(kFiles));
  // Each file has its own name and lot, so this shows that none was dropped or read twice and that
  // the rows keep the order of the inputs.
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(table.at(static_cast<std::size_t>(i), "name"), "X" + std::to_string(i));
    EXPECT_EQ(table.at(static_cast<std::size_t>(i), "lot"), "L" + std::to_string(i));
  }
}

TEST(BatchRun, AReadingsFileWhoseHeaderChangesBeforeItsTurnIsSkipped) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("a.csv"), "name,f1,f2,fs,fp,As\nA,8999,9001,9000,9005,1\n");
  support::writeBytes(directory.file("b.csv"), "name,f1,f2,fs,fp,As\nB,8999,9001,9000,9005,1\n");
  // The first input, standard input, rewrites b.csv's header while the run reads it: the
  // output's columns were laid out for the header read first.
  class RewritingInput final : public ChunkSource {
   public:
    explicit RewritingInput(std::filesystem::path path) : path_(std::move(path)) {}
    // The first call rewrites b.csv and reports 0 bytes, the end of the input. Standard input thus
    // counts as empty, which explains the first of the two errors expected below. The flag keeps a
    // further call from writing the file again.
    Result<std::size_t> read(char*, std::size_t) override {
      if (!rewritten_) {
        rewritten_ = true;
        support::writeBytes(path_, "name,f1,f2,fs,fp,As,shelf\nB,8999,9001,9000,9005,1,s\n");
      }
      return 0;
    }

   private:
    std::filesystem::path path_;
    bool rewritten_ = false;
  };
  support::BatchRun result;
  PosixFileSystem fs(directory.path().string());
  struct Streams final : BatchStreams {
    RewritingInput input;
    // Points to the result declared before the streams, so it outlives them; the output and the
    // errors of the run are collected there.
    support::BatchRun* run;
    Streams(std::filesystem::path path, support::BatchRun& into)
        : input(std::move(path)), run(&into) {}
    ChunkSource& standardInput() override { return input; }
    Result<void> writeOutput(std::string_view bytes) override {
      run->out += bytes;
      return {};
    }
    void writeError(std::string_view bytes) override { run->err += bytes; }
  } streams(directory.file("b.csv"), result);
  // Runs the batch directly because this standard input has to act while it is read. It is named
  // last: the headers of a.csv and b.csv have been read by then, and their rows have not.
  result.exitCode = runBatch(optionsFor({"a.csv", "b.csv", "-"}), fs, streams);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "(standard input): is empty: no header row\n"
            "b.csv: changed while the run read it: its header is not the one read first\n");
  const Table table = readCsv(result.out);
  // The row of b.csv is left out altogether, as its fields no longer fit the columns the output
  // was laid out for.
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.at(0, "name"), "A");
}

// Standard output that refuses the bytes (a full disk, a closed pipe): the run says so once, at
// the end, its exit code 1; the rows are still solved and a SPICE file still written whole.
TEST(BatchRun, StandardOutputThatCannotBeWrittenIsReportedOnceAndExitsWith1) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"),
                      "name,f1,f2,fs,fp,As\nA,8999,9001,9000,9005,1\nB,8999,9001,9000,9005,1\n");
  PosixFileSystem fs(directory.path().string());
  // Refuses each write and counts the attempts, so the check for one write below shows that the
  // run does not try again after a refusal.
  struct Refusing final : BatchStreams {
    support::StringChunks input{""};
    std::string err;
    int writes = 0;
    ChunkSource& standardInput() override { return input; }
    Result<void> writeOutput(std::string_view) override {
      ++writes;
      return problem("No space left on device");
    }
    void writeError(std::string_view bytes) override { err += bytes; }
  } streams;
  BatchOptions options = optionsFor({"r.csv"}, Format::Table);
  options.spice = "lib.cir";
  EXPECT_EQ(runBatch(options, fs, streams), 1);
  EXPECT_EQ(streams.err, "standard output: cannot be written: No space left on device\n");
  EXPECT_EQ(streams.writes, 1);
  // B is the last crystal of the file, so finding its subcircuit shows that the library goes on
  // past the first one.
  EXPECT_NE(support::readBytes(directory.file("lib.cir")).find(".subckt B 1 2"), std::string::npos);
}

TEST(BatchRun, AMeasuredCoColumnAFixtureColumnAndSeveralInputsWithTheirOwnColumns) {
  support::TempDirectory directory;
  // Row M has a measured Co and no fp: it is solved with 4.5 as its Co, and Xp stays empty. Row N
  // has neither and is skipped, which makes the exit code 1 although the other rows solve.
  support::writeBytes(directory.file("a.csv"),
                      "name,f1,f2,fs,fp,As,Co,fixture,batch\n"
                      "M,8999,9001,9000,,1,4.5,12.5,b1\n"
                      "N,8999,9001,9000,,1,,,b2\n");
  support::writeBytes(directory.file("b.csv"),
                      "name,f1,f2,fs,fp,As,shelf\nP,8999,9001,9000,9005,1,s3\n");
  BatchOptions options = optionsFor({"a.csv", "b.csv"});
  // Stands in where a row has no fixture of its own: M keeps the 12.5 of its column, while P,
  // whose file has no such column, gets 25.
  options.fixture = 25;
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "a.csv:3: fp and Co are both empty: one of them is needed for Co\n");
  const Table table = readCsv(result.out);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.at(0, "Co measured [pF]"), "4.5");
  EXPECT_EQ(table.at(0, "Co [pF]"), "4.5");
  EXPECT_EQ(table.at(0, "fp [kHz]"), "");
  EXPECT_EQ(table.at(0, "Xp [ohm]"), "");
  EXPECT_EQ(table.at(0, "fixture [ohm]"), "12.5");  // the column over the option
  EXPECT_EQ(table.at(0, "batch"), "b1");
  // The output has the carried columns of all the inputs together, so a row is empty under a
  // column that another file brought.
  EXPECT_EQ(table.at(0, "shelf"), "");
  EXPECT_EQ(table.at(1, "fixture [ohm]"), "25");
  EXPECT_EQ(table.at(1, "shelf"), "s3");
  EXPECT_EQ(table.at(1, "Co measured [pF]"), "");
}

TEST(BatchRun, AMeasurementFileIsOneCrystalNamedByItsFile) {
  support::TempDirectory directory;
  // The file is made in capitals and asked for in small letters: it is found all the same, and the
  // crystal takes the name as the input spells it. Its first five numbers are the readings that
  // give an Rs of 12.201845 elsewhere in these tests.
  support::writeBytes(directory.file("PIZORA1.DAT"), "8999,9001,9000,9005,1,20,9002\r\n");
  const support::BatchRun result =
      support::runBatchIn(directory, optionsFor({"pizora1.dat", "-"}),
                          "name,f1,f2,fs,fp,As\nS,8999,9001,9000,9010,2\n");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const Table table = readCsv(result.out);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.at(0, "name"), "pizora1.dat");
  EXPECT_EQ(table.at(0, "Rs [ohm]"), "12.201845");
  EXPECT_EQ(table.at(1, "name"), "S");
}

TEST(BatchRun, SortOrdersTheRows) {
  support::TempDirectory directory;
  // The file's own order b, c, a is the result of no sort key, so a key that is ignored shows. As
  // of 1, 2 and 3 dB gives an Rs that rises the same way, hence c, a, b for Rs; the wider dF of c
  // does not change that, as Rs does not follow it.
  support::writeBytes(directory.file("r.csv"),
                      "name,f1,f2,fs,fp,As\n"
                      "b,8999,9001,9000,9005,3\n"
                      "c,9998,10002,10000,10005,1\n"
                      "a,7998.5,8001.5,8000,8005,2\n");
  const std::pair<SortKey, std::vector<std::string>> cases[] = {{SortKey::None, {"b", "c", "a"}},
                                                                {SortKey::Fs, {"a", "b", "c"}},
                                                                {SortKey::Name, {"a", "b", "c"}},
                                                                {SortKey::Rs, {"c", "a", "b"}},
                                                                {SortKey::Q, {"a", "b", "c"}}};
  for (const auto& [key, names] : cases) {
    BatchOptions options = optionsFor({"r.csv"});
    options.sort = key;
    const Table table = readCsv(support::runBatchIn(directory, options).out);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      got.push_back(table.at(i, "name"));
    }
    EXPECT_EQ(got, names);
  }
}

TEST(BatchRun, MatchedSetsAreListedWithTheirSpreadsAndASetColumn) {
  support::TempDirectory directory;
  // By fs the crystals lie at 0, 9, 20 and 30 Hz above 9000 kHz, in the order p, r, s, q. With
  // pairs and 10 Hz allowed, p and r are 9 Hz apart and s and q 10 Hz, which still counts as
  // within the tolerance; r and s, at 11 Hz, could not be a set.
  support::writeBytes(directory.file("r.csv"),
                      "name,f1,f2,fs,fp,As\n"
                      "p,8999,9001,9000.000,9005,1\n"
                      "q,8999,9001,9000.030,9005,1.2\n"
                      "r,8999,9001,9000.009,9005,1\n"
                      "s,8999,9001,9000.020,9005,1\n");
  BatchOptions options = optionsFor({"r.csv"});
  options.matchSize = 2;
  options.toleranceHz = 10;
  const Table table = readCsv(support::runBatchIn(directory, options).out);
  ASSERT_EQ(table.rows.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"p", "1"}, {"r", "1"}, {"s", "2"}, {"q", "2"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.at(i, "name"), expected[i].first);
    EXPECT_EQ(table.at(i, "set"), expected[i].second);
  }
  options.format = Format::Json;
  const nlohmann::json document =
      nlohmann::json::parse(support::runBatchIn(directory, options).out);
  ASSERT_EQ(document["sets"].size(), 2u);
  // Compared with a margin because the spread is a difference of two frequencies near 9000 kHz,
  // and values such as 9000.009 have no exact double.
  EXPECT_NEAR(document["sets"][0]["fs_spread_Hz"].get<double>(), 9, 1e-6);
  EXPECT_NEAR(document["sets"][1]["fs_spread_Hz"].get<double>(), 10, 1e-6);
  // q was given 1.2 dB and s 1 dB, so their Rs differ and this spread cannot be 0.
  EXPECT_GT(document["sets"][1]["Rs_spread_ohm"].get<double>(), 0);
  EXPECT_EQ(document["sets"][1]["crystals"], nlohmann::json::parse("[\"s\",\"q\"]"));
  options.format = Format::Table;
  const std::string text = support::runBatchIn(directory, options).out;
  EXPECT_NE(text.find("set 1: 2 crystals, fs spread 9.0 Hz"), std::string::npos) << text;
}

TEST(BatchRun, AnOutputFileIsWrittenWholeOrLeftAsItWas) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"), "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n");
  const std::string old = "old\n";
  support::writeBytes(directory.file("out.csv"), old);
  BatchOptions options = optionsFor({"r.csv"});
  options.output = "out.csv";
  options.spice = "lib.cir";
  // Accepts a text that starts with the header and ends with a full line end. The old content,
  // which ends in a bare line feed and has no header, cannot pass for new output.
  auto whole = [](const std::string& text) {
    return text.rfind("name,", 0) == 0 && text.size() > 2 && text.substr(text.size() - 2) == "\r\n";
  };
  // Each counted call of the run fails in turn (a full disk): the output is the old file or a
  // whole new one, and no temporary file is left behind.
  int calls = 0;
  int mainRename = 0;
  // The number of calls is not known beforehand, so the loop finds it: each pass lets one call
  // later fail, until the chosen number is beyond the calls the run made. A run of 20 calls thus
  // takes 21 passes, the last without a failure.
  for (int failAt = 1;; ++failAt) {
    // A new file system for each pass starts the count of calls from 1 again.
    PosixFileSystem seam(directory.path().string());
    seam.failAtCall = failAt;
    seam.failErrno = ENOSPC;
    seam.recordCalls = true;
    const support::BatchRun result = support::runBatchIn(directory, options, "", &seam);
    SCOPED_TRACE("failing call " + std::to_string(failAt));
    for (const std::string& name : directory.names()) {
      // Temporary files have names that begin with a dot, so one left behind after any of the
      // failures is seen here.
      EXPECT_NE(name[0], '.') << "left behind: " << name;
    }
    const std::string written = support::readBytes(directory.file("out.csv"));
    EXPECT_TRUE(written == old || whole(written)) << written;
    if (failAt <= seam.callCount) {
      // The failing call is counted from 1 and the record from 0, hence the one taken off.
      const std::string_view call = seam.calls[static_cast<std::size_t>(failAt - 1)];
      // A directory sync after the rename, closing an input read to its end and the listing
      // for the temporary files of killed runs may fail without harm; every other failure is
      // reported.
      if (call != "directorySync" && call != "fileClose" && call != "listDirectory") {
        EXPECT_EQ(result.exitCode, 1) << call;
      }
      // The old out.csv is replaced by exchanging the names.
      if (call == "fileExchange" && mainRename == 0) {
        // Remembers the first pass in which an exchange of names failed. The check after the loop
        // that it is above 0 shows that this step was really reached, and not passed over because
        // the call got another name.
        mainRename = failAt;
        EXPECT_EQ(written, old);
        EXPECT_NE(result.err.find("out.csv: not written: Disk full"), std::string::npos)
            << result.err;
      }
    }
    // Puts the directory back as it was, so that the next pass makes the same calls up to its
    // failure and the numbers keep their meaning.
    support::writeBytes(directory.file("out.csv"), old);
    std::remove(directory.file("lib.cir").c_str());
    if (failAt > seam.callCount) {
      calls = seam.callCount;
      EXPECT_EQ(result.exitCode, 0);
      break;
    }
  }
  // Guards the loop itself: if calls were no longer counted, it would end after one pass with
  // nothing tested.
  EXPECT_GT(calls, 8);
  EXPECT_GT(mainRename, 0);
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(readCsv(support::readBytes(directory.file("out.csv"))).rows.size(), 1u);
  // The readings have no name column, so the subcircuit's name is made from the file's, with the
  // dot turned into an underscore.
  EXPECT_NE(support::readBytes(directory.file("lib.cir")).find(".subckt r_csv_2 1 2"),
            std::string::npos);
}

// ---- the program ----

using support::Program;
using support::runProgram;

TEST(BatchProgram, HelpGoesToStandardOutputAndUsageErrorsExitWith2) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"), "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n");
  const Program help = runProgram(directory, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--load-capacitance"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  // Among these, --match and --tolerance are refused when one is given without the other, and a
  // set size of 2.5 because it is not a whole number. The quotes around 5 0 keep it one argument,
  // so it is the number that is refused and not a stray file name.
  const char* usageErrors[] = {"",
                               "--csv --json r.csv",
                               "--sort size r.csv",
                               "--match 3 r.csv",
                               "--tolerance 5 r.csv",
                               "--match 2.5 --tolerance 5 r.csv",
                               "--fixture 0 r.csv",
                               "--fixture '5 0' r.csv",
                               "--load-capacitance -1 r.csv",
                               "--bogus r.csv"};
  for (const char* arguments : usageErrors) {
    const Program program = runProgram(directory, arguments);
    EXPECT_EQ(program.status, 2) << arguments;
    EXPECT_NE(program.err.find("Usage:"), std::string::npos) << arguments << ": " << program.err;
    // Standard output stays empty on a usage error, so a script that pipes the results does not
    // get the usage text as data.
    EXPECT_EQ(program.out, "") << arguments;
  }
  const Program good = runProgram(directory, "--csv --fixture 12.5 - < r.csv");
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_NE(good.out.find(",12.5,"), std::string::npos) << good.out;
}

// The program in a child process whose files may not grow past `fileSizeLimit` bytes (as under
// `ulimit -f`), its standard output and error through pipes, which no such limit holds.
Program runLimited(const support::TempDirectory& directory,
                   const std::vector<std::string>& arguments, rlim_t fileSizeLimit) {
  const char* build = std::getenv("PIZORA_BUILD_DIR");
  const std::string binary = std::string(build != nullptr ? build : ".") + "/pizora-batch";
  int out[2];
  int err[2];
  Program program;
  if (pipe(out) != 0 || pipe(err) != 0) {
    return program;
  }
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv takes the end of the arguments from this null pointer. The strings pointed to live in
    // the binary path and the caller's vector, which both last until the call.
    argv.push_back(nullptr);
    // Set in the child after the fork, so the test process and its own files keep their limits.
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    if (chdir(directory.path().c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
        dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) {
      // _exit and not exit: the child is a copy of the test process and must not run its exit
      // handlers or flush its buffered output a second time. The codes are the shell's own, 126
      // here and 127 when the program could not be started.
      _exit(126);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // The parent gives up its copies of the writing ends. While it held one, the reads below would
  // wait for ever, as a pipe ends when its last writer closes it.
  close(out[1]);
  close(err[1]);
  for (const auto& [fd, text] : {std::pair<int, std::string*>{out[0], &program.out},
                                 std::pair<int, std::string*>{err[0], &program.err}}) {
    char block[4096];
    // Reads until the pipe ends, with 0, or fails, with a negative count. The output may come in
    // pieces of any size and is put together here.
    for (ssize_t got = 0; (got = read(fd, block, sizeof block)) > 0;) {
      text->append(block, static_cast<std::size_t>(got));
    }
    close(fd);
  }
  int status = 0;
  // Waits after the pipes have been read to their end: a child blocked on a full pipe would not
  // exit, and waiting for it first would hold up both.
  waitpid(child, &status, 0);
  // A child ended by a signal gets 128 plus the signal's number, as in a shell, so an end by
  // SIGXFSZ cannot be mistaken for the exit code 1 that is expected.
  program.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return program;
}

// Under `ulimit -f 0` an output file cannot be written: the run says so and ends with 1, as for
// a full disk, the old file stays and no temporary file is left; it is not ended by SIGXFSZ.
TEST(BatchProgram, AFileSizeLimitFailsTheOutputAsAFullDisk) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"), "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n");
  support::writeBytes(directory.file("out.csv"), "old\n");
  // With a limit of 0 the first byte written to any file already fails, and so does the temporary
  // file of the output. Reading r.csv is not affected, and the messages go through pipes.
  const Program program = runLimited(directory, {"--csv", "-o", "out.csv", "r.csv"}, 0);
  EXPECT_EQ(program.status, 1);
  EXPECT_EQ(program.out, "");
  EXPECT_EQ(program.err, "out.csv: not written: Disk full\n");
  EXPECT_EQ(support::readBytes(directory.file("out.csv")), "old\n");
  EXPECT_EQ(directory.names(), (std::vector<std::string>{"out.csv", "r.csv"}));
}

// A sweep of a 10 MHz crystal (Rs 18 ohm, Ls 12 mH, Co 4.2 pF) over fs - 6 B to fp + 6 B, in
// Touchstone 1.x.
std::string modelSweep() {
  const support::ModelCrystal model = support::modelCrystal(10e6, 18, 12e-3, 4.2e-12);
  // The option line says frequencies in Hz, S parameters as real and imaginary parts, and a
  // reference of 50 ohm, the same 50 that the model is computed with below.
  std::string text = "# Hz S RI R 50\n";
  for (const support::ModelPoint& point :
       support::modelSweep(model, 50, 9.9985e6, 10.0255e6, 801)) {
    char line[160];
    // A two-port line of Touchstone 1.x lists S11, S21, S12 and S22, so the transmission is the
    // second pair and the other three are written as 0. A line here takes well under the 160
    // characters of the buffer.
    std::snprintf(line, sizeof line, "%.3f 0 0 %.12e %.12e 0 0 0 0\n", point.hertz,
                  point.s21.real(), point.s21.imag());
    text += line;
  }
  return text;
}

TEST(BatchProgram, EachPairTakesTwoSweepsAndTheFilesAfterItAreInputsOfTheirOwn) {
  support::TempDirectory directory;
  const std::string sweep = modelSweep();
  for (const char* name : {"n.s2p", "w.s2p", "a.s2p", "b.s2p", "c.s2p"}) {
    // All five files hold the same sweep, so the solved values cannot tell them apart; the names
    // and the points column show which file went where.
    support::writeBytes(directory.file(name), sweep);
  }
  struct Case {
    const char* arguments;
    const char* sameAs;  // the files first, the pairs after them, which is how they are solved
    std::vector<std::string> names;
    std::size_t singles;  // the rows of one sweep each, before the pairs' rows
  };
  // A pair takes exactly the two files after it, and a file after those is an input of its own. In
  // the first case n and w are the pair and a, b and c are solved singly. Single files come first
  // in the output wherever the pair stands, and a pair's row is named after its narrow sweep.
  const Case cases[] = {
      {"--pair n.s2p w.s2p a.s2p b.s2p c.s2p",
       "a.s2p b.s2p c.s2p --pair n.s2p w.s2p",
       {"a", "b", "c", "n"},
       3},
      {"a.s2p --pair n.s2p w.s2p b.s2p", "a.s2p b.s2p --pair n.s2p w.s2p", {"a", "b", "n"}, 2},
      {"--pair n.s2p w.s2p --pair a.s2p b.s2p c.s2p",
       "c.s2p --pair n.s2p w.s2p --pair a.s2p b.s2p",
       {"c", "n", "a"},
       1},
      {"--pair=n.s2p w.s2p c.s2p", "c.s2p --pair n.s2p w.s2p", {"c", "n"}, 1},
  };
  for (const Case& c : cases) {
    const Program run = runProgram(directory, std::string("--csv ") + c.arguments);
    const Program same = runProgram(directory, std::string("--csv ") + c.sameAs);
    EXPECT_EQ(run.status, 0) << c.arguments << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.arguments;
    EXPECT_EQ(run.out, same.out) << c.arguments;
    const Table table = readCsv(run.out);
    std::vector<std::string> names;
    for (std::size_t row = 0; row < table.rows.size(); ++row) {
      names.push_back(table.at(row, "name"));
      // A single sweep has 801 points; a pair shows both counts, narrow and wide. This tells a
      // true pair from a row that took just one of its files.
      EXPECT_EQ(table.at(row, "points"), row < c.singles ? "801" : "801 + 801") << c.arguments;
    }
    EXPECT_EQ(names, c.names) << c.arguments;
  }
}

TEST(BatchProgram, APairOfOtherThanTwoFilesIsAUsageError) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("a.s2p"), modelSweep());
  support::writeBytes(directory.file("b.s2p"), modelSweep());
  // The usage printed after an error is the text of --help, so it is fetched once and compared as
  // a whole.
  const std::string help = runProgram(directory, "--help").out;
  const std::string missing = "--pair: 2 required NARROW WIDE missing";
  const auto anOption = [](const char* option) {
    return std::string("--pair: takes two files, NARROW WIDE, and \"") + option + "\" is an option";
  };
  struct Case {
    const char* arguments;
    std::string message;
  };
  // Files given before --pair do not count towards it, so b.s2p in the third case does not help.
  // An option in the place of the second file is named in the message, even where two files would
  // follow later on the line.
  const Case cases[] = {
      {"--pair a.s2p", missing},
      {"--pair", missing},
      {"b.s2p --pair a.s2p", missing},
      {"--pair a.s2p --csv", anOption("--csv")},
      {"--pair a.s2p --pair a.s2p b.s2p", anOption("--pair")},
      {"--pair a.s2p -o out.csv b.s2p", anOption("-o")},
  };
  for (const Case& c : cases) {
    const Program program = runProgram(directory, c.arguments);
    EXPECT_EQ(program.status, 2) << c.arguments;
    EXPECT_EQ(program.out, "") << c.arguments;
    EXPECT_EQ(program.err, "pizora-batch: " + c.message + "\n\n" + help) << c.arguments;
  }
  // One of the cases names out.csv with -o: the arguments are refused before any output is made.
  EXPECT_FALSE(std::filesystem::exists(directory.file("out.csv")));
}

// ---- Outputs over inputs ----

struct ConflictCase {
  const char* name;
  std::vector<std::string> inputs;
  // This and the next two are empty where the option is not given.
  std::string output;
  std::string spice;
  std::string reference;
  std::vector<std::pair<std::string, std::string>> pairs;
  // The message expected, or empty where the run may go ahead.
  std::string conflict;
};

// Files are told apart by what they are, not by how they are named: a path with "./" or "..",
// a symbolic link, a hard link, and two names of a file not made yet are each the same file.
TEST(BatchOutputs, AnOutputThatIsAnInputOrTheOtherOutputIsFoundBeforeAnythingIsRead) {
  // The last three cases must pass. A new sub/in.csv shares its name with an input but lies in
  // another directory, and an input of - is standard input, which no output path can name.
  const ConflictCase cases[] = {
      {"the input itself",
       {"in.csv"},
       "in.csv",
       "",
       "",
       {},
       "-o in.csv would replace the input in.csv"},
      {"through ./",
       {"in.csv"},
       "./in.csv",
       "",
       "",
       {},
       "-o ./in.csv would replace the input in.csv"},
      {"through ..",
       {"sub/../in.csv"},
       "in.csv",
       "",
       "",
       {},
       "-o in.csv would replace the input sub/../in.csv"},
      {"a link to it",
       {"in.csv"},
       "link.csv",
       "",
       "",
       {},
       "-o link.csv would replace the input in.csv"},
      {"a hard link of it",
       {"in.csv"},
       "hard.csv",
       "",
       "",
       {},
       "-o hard.csv would replace the input in.csv"},
      {"the library over it",
       {"link.csv"},
       "",
       "in.csv",
       "",
       {},
       "--spice in.csv would replace the input link.csv"},
      {"the reference",
       {"other.csv"},
       "in.csv",
       "",
       "in.csv",
       {},
       "-o in.csv would replace the input --reference in.csv"},
      {"a pair's sweep",
       {},
       "link.csv",
       "",
       "",
       {{"n.s2p", "in.csv"}},
       "-o link.csv would replace the input --pair in.csv"},
      {"two new outputs",
       {"in.csv"},
       "same.txt",
       "./same.txt",
       "",
       {},
       "--spice ./same.txt names the same file as -o same.txt"},
      {"two new outputs through ..",
       {"in.csv"},
       "sub/../same.txt",
       "same.txt",
       "",
       {},
       "--spice same.txt names the same file as -o sub/../same.txt"},
      {"a link to nothing and its target",
       {"in.csv"},
       "dangling.txt",
       "same.txt",
       "",
       {},
       "--spice same.txt names the same file as -o dangling.txt"},
      {"distinct files", {"in.csv", "link.csv"}, "out.csv", "lib.cir", "", {}, ""},
      {"a new file beside a link", {"in.csv"}, "sub/in.csv", "", "", {}, ""},
      {"standard input", {"-"}, "in.csv", "", "", {}, ""},
  };
  support::TempDirectory directory;
  support::writeBytes(directory.file("in.csv"), "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n");
  ASSERT_EQ(symlink("in.csv", directory.file("link.csv").c_str()), 0);
  ASSERT_EQ(link(directory.file("in.csv").c_str(), directory.file("hard.csv").c_str()), 0);
  // Points to a file that does not exist yet. Written through the link, the output would make
  // same.txt, so the two must count as one file before either is there.
  ASSERT_EQ(symlink("same.txt", directory.file("dangling.txt").c_str()), 0);
  std::filesystem::create_directory(directory.file("sub"));
  const std::vector<std::string> names = directory.names();
  PosixFileSystem fs(directory.path().string());
  fs.recordCalls = true;
  for (const ConflictCase& c : cases) {
    BatchOptions options = optionsFor(c.inputs);
    options.output = c.output;
    options.spice = c.spice;
    options.referenceFile = c.reference;
    options.sweepPairs = c.pairs;
    // One file system serves all the cases, so the record is emptied to hold the calls of this
    // case alone.
    fs.calls.clear();
    const Result<void> checked = outputConflict(options, fs);
    EXPECT_EQ(checked ? "" : checked.error().message, c.conflict) << c.name;
    for (const std::string_view call : fs.calls) {
      // These calls look at directories, file status and links. Any other call, such as opening a
      // file to read it or making one, fails the test, as the check has to come before anything is
      // touched.
      EXPECT_TRUE(call == "directoryOpen" || call == "fileStatus" || call == "fileReadLink")
          << c.name << ": " << call;
    }
  }
  EXPECT_EQ(directory.names(), names);
}

// The program refuses as a usage error (exit code 2, the usage on standard error) and leaves
// every file as it was.
TEST(BatchProgram, AnOutputOverAnInputIsAUsageError) {
  support::TempDirectory directory;
  const std::string readings = "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n";
  support::writeBytes(directory.file("in.csv"), readings);
  const std::string usage = runProgram(directory, "--help").out;
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"-o in.csv in.csv", "-o in.csv would replace the input in.csv"},
      {"--csv -o ./in.csv in.csv", "-o ./in.csv would replace the input in.csv"},
      {"-o same.txt --spice ./same.txt in.csv",
       "--spice ./same.txt names the same file as -o same.txt"},
  };
  for (const auto& c : cases) {
    const Program program = runProgram(directory, c.arguments);
    EXPECT_EQ(program.status, 2) << c.arguments;
    EXPECT_EQ(program.out, "") << c.arguments;
    EXPECT_EQ(program.err, "pizora-batch: " + std::string(c.message) + "\n\n" + usage)
        << c.arguments;
    EXPECT_EQ(support::readBytes(directory.file("in.csv")), readings) << c.arguments;
    // err.txt and out.txt hold what the program printed; beside them there is just the input, so
    // neither same.txt nor a temporary file was made.
    EXPECT_EQ(directory.names(), (std::vector<std::string>{"err.txt", "in.csv", "out.txt"}))
        << c.arguments;
  }
}

TEST(BatchProgram, StandardInputGivenTwiceIsAUsageError) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("w.csv"), "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n");
  const std::string usage = runProgram(directory, "--help").out;
  // The message names the places in a fixed order and not as typed: the third case gives
  // --reference first, and the message still begins with --pair.
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"- -", "standard input is given twice (- and -): it can be read only once"},
      {"--pair - -",
       "standard input is given twice (--pair - and --pair -): it can be read only once"},
      {"--reference - --pair - w.csv",
       "standard input is given twice (--pair - and --reference -): it can be read only once"},
  };
  for (const auto& c : cases) {
    const Program program = runProgram(directory, c.arguments + std::string(" < w.csv"));
    EXPECT_EQ(program.status, 2) << c.arguments;
    EXPECT_EQ(program.out, "") << c.arguments;
    EXPECT_EQ(program.err, "pizora-batch: " + std::string(c.message) + "\n\n" + usage)
        << c.arguments;
  }
}

// A plot is never written over an input that lies in the plot directory under its name.
TEST(BatchRun, APlotIsNotWrittenOverAnInput) {
  support::TempDirectory directory;
  std::filesystem::create_directory(directory.file("plots"));
  const std::string readings = "name,f1,f2,fs,fp,As\nA,8999,9001,9000,9005,1\n";
  // A crystal named A gets its plot in plots/A.svg, which is the very file the readings come from.
  // The name ending does not matter for reading: the content is taken as CSV.
  support::writeBytes(directory.file("plots/A.svg"), readings);
  BatchOptions options = optionsFor({"plots/A.svg"});
  options.plotDirectory = "plots";
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "plots/A.svg: not written: it would replace the input plots/A.svg\n");
  EXPECT_EQ(support::readBytes(directory.file("plots/A.svg")), readings);
}

// ---- An output file is replaced as the measurement file is saved ----

constexpr uid_t kOtherUser = 4242;
// Neither root's group nor the one the test user runs with, so a group that was not kept shows.
constexpr gid_t kOtherGroup = 4343;
constexpr uid_t kUser = support::AsUnprivilegedUser::kNobody;
constexpr gid_t kUserGroup = 65534;

struct ProtectedCase {
  const char* name;
  unsigned mode;
  uid_t owner;
  bool asUser;  // else root
};

// A file whose permission bits refuse the write is refused before anything is written, even for
// root when it has no write bit at all, with the shell's words.
TEST(BatchOutputs, AWriteProtectedFileIsRefusedAsAShellRefusesIt) {
  // Without root, chown to another user fails, and the cases could not be set up.
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can hand the test's files to other users";
  }
  // Root could write the first two files in spite of their bits, so their refusal is the tool's
  // own decision. In the last case there is a write bit, but it is the owner's, and the test user
  // is neither that owner nor in a group that may write.
  const ProtectedCase cases[] = {
      {"no write bit, root", 0444, 0, false},
      {"owner's read only, root", 0400, 0, false},
      {"no write bit, its owner", 0444, kUser, true},
      {"another user's, not for others to write", 0644, kOtherUser, true},
  };
  for (const ProtectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDirectory directory;
    // Anybody may make files in the directory, so a refusal can come from nothing but the bits of
    // out.csv.
    ASSERT_EQ(chmod(directory.path().c_str(), 0777), 0);
    support::writeBytes(directory.file("r.csv"), "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n");
    support::writeBytes(directory.file("out.csv"), "old\n");
    ASSERT_EQ(chown(directory.file("out.csv").c_str(), c.owner, 0), 0);
    ASSERT_EQ(chmod(directory.file("out.csv").c_str(), c.mode), 0);
    BatchOptions options = optionsFor({"r.csv"});
    options.output = "out.csv";
    support::BatchRun result;
    {
      // Empty for the root cases. For the others the switch lasts to the end of this block, so the
      // checks and the removal of the directory run as root again.
      std::optional<support::AsUser> user;
      if (c.asUser) {
        user.emplace(kUser, kUserGroup);
      }
      result = support::runBatchIn(directory, options);
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "out.csv: cannot be written: Permission denied\n");
    EXPECT_EQ(support::readBytes(directory.file("out.csv")), "old\n");
    EXPECT_EQ(support::permissionsOf(directory.file("out.csv")), c.mode);
    EXPECT_EQ(directory.names(), (std::vector<std::string>{"out.csv", "r.csv"}));
  }
}

struct KeptCase {
  const char* name;
  bool asUser;  // else root
  uid_t owner;
  gid_t group;
  unsigned mode;
  bool secondName;
  unsigned modeAfter;
  // Whether the file keeps its inode, that is, was written over and not replaced by a new file.
  bool inPlace;
};

// The file keeps its names (hard links), owner and group; a set-id bit stays only where the file
// keeps its owner: root gives the new file the old owner first, while a member of the file's
// group, who may not, writes it in place, and the system clears the bit.
TEST(BatchOutputs, AReplacedFileKeepsItsLinksOwnerAndGroup) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can hand the test's files to other users";
  }
  // A second name decides for writing in place, even for root, since a new file would leave the
  // old text under the other name. With one name root makes a new file and gives it the owner and
  // mode. The group member's 04775 becomes 0775: the write itself clears the set-user-ID bit.
  const KeptCase cases[] = {
      {"root over another user's file", false, kOtherUser, kOtherGroup, 0640, false, 0640, false},
      {"root over another user's set-user-ID file", false, kOtherUser, kOtherGroup, 04755, false,
       04755, false},
      {"root over a file of two names", false, 0, 0, 0644, true, 0644, true},
      {"a group member over another user's set-user-ID file", true, kOtherUser, kOtherGroup, 04775,
       false, 0775, true},
      {"a user over a file of two names of the user's own", true, kUser, kUserGroup, 0600, true,
       0600, true},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDirectory directory;
    ASSERT_EQ(chmod(directory.path().c_str(), 0777), 0);
    support::writeBytes(directory.file("r.csv"), "f1,f2,fs,fp,As\n8999,9001,9000,9005,1\n");
    const std::string out = directory.file("out.csv");
    // Were the file written in place without being cut to its new length, the rest of these
    // characters would remain after the output.
    support::writeBytes(out, std::string(100000, 'x'));  // longer than the output
    ASSERT_EQ(chown(out.c_str(), c.owner, c.group), 0);
    // Set after chown, because a change of owner can clear the set-user-ID bit.
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    if (c.secondName) {
      ASSERT_EQ(link(out.c_str(), directory.file("second-name").c_str()), 0);
    }
    const ino_t inode = support::statusOf(out).st_ino;
    BatchOptions options = optionsFor({"r.csv"});
    options.output = "out.csv";
    support::BatchRun result;
    {
      std::optional<support::AsUser> user;
      if (c.asUser) {
        // The extra group makes the test user a member of the file's group, which is what gives it
        // the right to write the 04775 file it does not own.
        user.emplace(kUser, kUserGroup, std::vector<gid_t>{kOtherGroup});
      }
      result = support::runBatchIn(directory, options);
    }
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The same readings sent to standard output give the bytes that the file must hold.
    const std::string fresh = support::runBatchIn(directory, optionsFor({"r.csv"})).out;
    EXPECT_EQ(support::readBytes(out), fresh);
    const struct stat after = support::statusOf(out);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    // The mask keeps the permission and set-id bits and drops the file type that st_mode also
    // holds.
    EXPECT_EQ(after.st_mode & 07777, c.modeAfter);
    EXPECT_EQ(after.st_ino == inode, c.inPlace);
    EXPECT_EQ(after.st_nlink, c.secondName ? 2u : 1u);
    if (c.secondName) {
      EXPECT_EQ(support::statusOf(directory.file("second-name")).st_ino, after.st_ino);
    }
    // Just r.csv, out.csv and the second name where there is one: no temporary file is left by
    // either way of writing.
    EXPECT_EQ(directory.names().size(), c.secondName ? 3u : 2u);
  }
}

// Written in place, a long output is copied over from its temporary file in blocks, whole.
TEST(BatchOutputs, ALongOutputWrittenInPlaceIsWhole) {
  support::TempDirectory directory;
  std::string readings = "name,f1,f2,fs,fp,As\n";
  for (int i = 0; i < 3000; ++i) {
    readings +=
        "X" + std::to_string(i) + ",8999,9001,9000,9005," + std::to_string(1 + i % 7) + "\n";
  }
  support::writeBytes(directory.file("r.csv"), readings);
  support::writeBytes(directory.file("out.csv"), "old\n");
  // The second name is what makes the tool write in place here.
  ASSERT_EQ(link(directory.file("out.csv").c_str(), directory.file("second-name").c_str()), 0);
  BatchOptions options = optionsFor({"r.csv"});
  const std::string expected = support::runBatchIn(directory, options).out;
  // Makes sure that the output is long, over 100 bytes for each of the 3000 rows, so that the copy
  // is put to work.
  ASSERT_GT(expected.size(), 300000u);
  options.output = "out.csv";
  const support::BatchRun result = support::runBatchIn(directory, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Read through the other name on purpose: had out.csv been replaced by a new file, this one
  // would still hold the old text.
  EXPECT_EQ(support::readBytes(directory.file("second-name")), expected);
  EXPECT_EQ(directory.names(), (std::vector<std::string>{"out.csv", "r.csv", "second-name"}));
}

}  // namespace
}  // namespace pizora::batch
