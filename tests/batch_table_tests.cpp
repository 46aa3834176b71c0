// The batch tool's table: each number fits its column with a blank before it, in exponent form
// where fixed notation would not fit (widths over magnitudes huge, tiny and negative), so that
// rows written as they come stay aligned; and names and messages that came from input files show
// their control characters escaped, so that nothing they hold can move a terminal's cursor.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <string>
#include <vector>

#include "support/temp_directory.hpp"
#include "tests/support/batch_run.hpp"
#include "tools/batch/batch.hpp"
#include "tools/batch/outputs.hpp"

namespace pizora::batch {
namespace {

struct CellCase {
  double value;
  int digits;  // significant digits, or decimals for fixedCell
  int width;
  const char* cell;
};

TEST(TableCell, SignificantDigitsFitTheirColumnAfterABlank) {
  const std::vector<CellCase> cases{
      {12.201845, 4, 10, "     12.20"},     {0, 4, 10, "         0"},
      {41380.4, 4, 10, "     41380"},       {0.0266, 3, 10, "    0.0266"},
      {0.0001403, 4, 10, " 0.0001403"},  // nine characters: still fixed
      {0.00001403, 4, 10, " 1.403e-05"},    {-0.00001403, 4, 10, " -1.40e-05"},
      {-0.0001403, 4, 10, " -1.40e-04"},    {123456789, 4, 10, " 123456789"},
      {-12345678, 4, 10, " -12345678"},     {1234567890, 4, 10, " 1.235e+09"},
      {-123456789, 4, 10, " -1.23e+08"},    {9195482112, 4, 10, " 9.195e+09"},
      {999999999.7, 4, 10, " 1.000e+09"},  // rounds up to ten digits
      {3.4028235e38, 4, 10, " 3.403e+38"},  {1e-300, 4, 10, " 1.00e-300"},
      {-1e-300, 4, 10, " -1.0e-300"},       {-1.7976931348623157e308, 4, 10, " -1.8e+308"},
      {4.9e-324, 4, 10, " 4.94e-324"},      {1e-20, 4, 13, "    1.000e-20"},
      {0.00001403, 4, 13, "   0.00001403"}, {1.5e12, 4, 13, "    1.500e+12"},
      {-1e-300, 4, 7, " -1e-300"},  // nothing fits: the shortest, still after a blank
      {NAN, 4, 10, "       nan"},           {INFINITY, 4, 10, "       inf"},
      {-INFINITY, 4, 10, "      -inf"},
  };
  for (const CellCase& c : cases) {
    EXPECT_EQ(significantCell(c.value, c.digits, c.width), c.cell) << c.value << " in " << c.width;
  }
}

TEST(TableCell, FixedDecimalsFitTheirColumnAfterABlank) {
  const std::vector<CellCase> cases{
      {8999.22, 3, 13, "     8999.220"},
      {99999999.999, 3, 13, " 99999999.999"},
      {1e9, 3, 13, " 1.000000e+09"},
      {-1e9, 3, 13, " -1.00000e+09"},
      {-99999999.9, 3, 13, " -1.00000e+08"},  // "-99999999.900" is 13 characters
      {1e-9, 3, 13, "        0.000"},
      {1.7976931348623157e308, 3, 13, " 1.79769e+308"},
      {1.0, 3, 10, "     1.000"},
      {123456.789, 3, 10, " 1.235e+05"},
      {-20.5, 3, 10, "   -20.500"},
  };
  for (const CellCase& c : cases) {
    EXPECT_EQ(fixedCell(c.value, c.digits, c.width), c.cell) << c.value << " in " << c.width;
  }
}

BatchOptions tableOf(std::vector<std::string> inputs) {
  BatchOptions options;
  options.inputs = std::move(inputs);
  options.format = Format::Table;
  return options;
}

const std::string kHeader =
    "       fs kHz    Rs ohm     Ls mH     Cs fF     Co pF         Q      B Hz         k    R0 "
    "ohm  name\n";

TEST(Table, ValuesTooWideForTheirColumnTakeExponentFormAndTheColumnsStayApart) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"),
                      "name,f1,f2,fs,fp,As\n"
                      "A,8999,9001,9000,9005,1\n"
                      "narrow,999999.9995,1000000.0005,1000000,1000010,1\n"
                      "big,999999999.5,1000000000.5,1000000000,1000000010,0.1\n");
  const support::BatchRun result = support::runBatchIn(directory, tableOf({"r.csv"}));
  // No quartz crystal has such values: the two rows are warned of and marked, and still written.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err,
            "r.csv:3: warning: fs 1e+06 kHz: outside 1 kHz to 500 MHz, where quartz crystals are "
            "made (a frequency in the wrong unit?)\n"
            "r.csv:3: warning: Cs 1.418e-06 fF: outside 0.1 fF to 200 fF, a quartz crystal's "
            "motional capacitance (readings in the wrong unit?)\n"
            "r.csv:3: warning: Co 7.116e-05 pF: outside 0.1 pF to 200 pF, a quartz crystal's "
            "shunt capacitance\n"
            "r.csv:3: warning: Q fs 9.2e+18 Hz: above 2e13 Hz, beyond the losses of quartz "
            "itself\n"
            "r.csv:4: warning: fs 1e+09 kHz: outside 1 kHz to 500 MHz, where quartz crystals are "
            "made (a frequency in the wrong unit?)\n"
            "r.csv:4: warning: Cs 1.573e-09 fF: outside 0.1 fF to 200 fF, a quartz crystal's "
            "motional capacitance (readings in the wrong unit?)\n"
            "r.csv:4: warning: Co 0.000212 pF: outside 0.1 pF to 200 pF, a quartz crystal's "
            "shunt capacitance\n"
            "r.csv:4: warning: Q fs 8.74e+22 Hz: above 2e13 Hz, beyond the losses of quartz "
            "itself\n");
  EXPECT_EQ(result.out,
            kHeader +
                "     9000.000     12.20     8.929     35.02     31.51     41380     217.5     "
                "0.200     50.00  A\n"
                "  1000000.000     12.20     17857 1.418e-06 7.116e-05 9.195e+09    0.1087 "
                "0.0000502     50.00 !narrow\n"
                " 1.000000e+09     1.158     16.10 1.573e-09 0.0002120 8.736e+10     11.45     "
                "0.135     50.00 !big\n");
}

TEST(Table, NamesFromTheFileCannotMoveTheCursor) {
  support::TempDirectory directory;
  // The second name would go up a line and overwrite the first crystal's Rs with 99.99.
  support::writeBytes(directory.file("r.csv"),
                      "name,f1,f2,fs,fp,As\n"
                      "X1,8999,9001,9000,9005,1\n"
                      "\"\x1b[1A\x1b[14G     99.99\",8999,9001,9000,9005,1\n"
                      "\"two\r\nlines\tand\x7f \xc2\x9b"
                      "1A\",8999,9001,9000,9005,1\n"
                      "M\xfcller,8999,9001,9000,9005,1\n");
  const support::BatchRun result = support::runBatchIn(directory, tableOf({"r.csv"}));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const std::string values =
      "     9000.000     12.20     8.929     35.02     31.51     41380     217.5     0.200     "
      "50.00  ";
  EXPECT_EQ(result.out, kHeader + values + "X1\n" + values + "\\x1b[1A\\x1b[14G     99.99\n" +
                            values + "two\\x0d\\x0alines\\x09and\\x7f \\x9b1A\n" + values +
                            "M\xef\xbf\xbdller\n");
}

TEST(Messages, EchoNoControlCharacterAndNoIllFormedUtf8) {
  support::TempDirectory directory;
  support::writeBytes(directory.file("r.csv"),
                      "name,f1,f2,fs,fp,As\n"
                      "X1,8999,9001,\"9000\x1b[2K\r5\",9005,1\n"
                      "X2,8999,9001,9000,9005,1,\x1b]0;owned\x07\n"
                      "X3,8999,9001,9000,9\xe9,1\n");
  support::writeBytes(directory.file("r\x1b[2K.csv"), "");
  const support::BatchRun result =
      support::runBatchIn(directory, tableOf({"r.csv", "r\x1b[2K.csv"}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, kHeader);
  EXPECT_EQ(result.err,
            "r\\x1b[2K.csv: is empty: no header row\n"
            "r.csv:2: column fs: \"9000\\x1b[2K\\x0d5\" is not a number\n"
            "r.csv:3: more fields than the header has columns: \"\\x1b]0;owned\\x07\"\n"
            "r.csv:4: column fp: \"9\xef\xbf\xbd\" is not a number\n");
}

// A value with its uncertainty: the uncertainty to two significant digits, rounded with its
// carry, the value to the same place; in brackets as digits of that place, or in the value's
// units where the uncertainty reaches the decimal point.
TEST(BatchTable, ConciseFormOfAValueAndItsUncertainty) {
  const struct {
    double value;
    double u;
    const char* concise;
  } cases[] = {
      {12.0043, 0.0006, "12.00430(60)"},
      {12.00434, 0.000614, "12.00434(61)"},
      {12.004349, 0.000615, "12.00435(61)"},  // 0.000615 is held as a little below
      {12.00434, 0.000996, "12.0043(10)"},    // 9.96 rounds up to 10: one place fewer
      {8.0012345, 0.0000123, "8.001235(12)"},
      {12.345, 1.2, "12.3(1.2)"},
      {12.345, 9.96, "12(10)"},
      {41887.89, 0.3003, "41887.89(30)"},
      {50123.4, 1234, "50100(1200)"},
      {-3.25, 0.05, "-3.250(50)"},
      {9999.99999905, 6.4289e-7, "9999.99999905(64)"},
      {1.0, 0, ""},
      {1.0, -0.1, ""},
      {1.0, std::numeric_limits<double>::infinity(), ""},
      {std::numeric_limits<double>::quiet_NaN(), 0.1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(conciseForm(c.value, c.u), c.concise) << c.value << " +- " << c.u;
  }
}

}  // namespace
}  // namespace pizora::batch
