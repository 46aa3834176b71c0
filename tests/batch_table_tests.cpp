// The batch tool's table and messages: names and the text a message quotes came from input files
// and show their control characters escaped, so that nothing they hold can move a terminal's
// cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_directory.hpp"
#include "tests/support/batch_run.hpp"
#include "tools/batch/batch.hpp"

namespace pizora::batch {
namespace {

BatchOptions tableOf(std::vector<std::string> inputs) {
  BatchOptions options;
  options.inputs = std::move(inputs);
  options.format = Format::Table;
  return options;
}

const std::string kHeader =
    "       fs kHz    Rs ohm     Ls mH     Cs fF     Co pF         Q      B Hz         k    R0 "
    "ohm  name\n";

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

}  // namespace
}  // namespace pizora::batch
