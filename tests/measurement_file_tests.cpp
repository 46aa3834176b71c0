// The measurement file: the exact bytes saved, the lenient reading rules, the record of a
// measurement set, the faults of every failure, saving that never loses the old file, and the
// match of the name in another case.
#include "storage/measurement_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/fault.hpp"
#include "platforms/posix/files.hpp"
#include "storage/output_file.hpp"
#include "tests/support/lock_holder.hpp"
#include "tests/support/save_calls.hpp"
#include "tests/support/temp_directory.hpp"

namespace pizora {
namespace {

using support::AsUnprivilegedUser;
using support::permissionsOf;
using support::readBytes;
using support::TempDirectory;
using support::writeBytes;

// The seven fields in file order with their kinds: f1, f2, fs, fp (doubles), As, spare
// (singles), f (double).
constexpr std::array<NumberKind, 7> kFileKinds = {
    NumberKind::Double, NumberKind::Double, NumberKind::Double, NumberKind::Double,
    NumberKind::Single, NumberKind::Single, NumberKind::Double};

using Seven = std::array<double, 7>;
constexpr Seven kDefaults = {8999, 9001, 9000, 9005, 1, 20, 9002};
constexpr Seven kFirstTuned = {7000, 7002, 7001, 7003, 2, 7.5, 7001.5};

MeasurementSet setOf(const Seven& values) {
  MeasurementSet set;
  set.f1 = values[0];
  set.f2 = values[1];
  set.fs = values[2];
  set.fp = values[3];
  set.As = static_cast<float>(values[4]);
  set.spare = static_cast<float>(values[5]);
  set.f = values[6];
  return set;
}

Seven valuesOf(const MeasurementSet& set) {
  return {set.f1, set.f2, set.fs, set.fp, set.As, set.spare, set.f};
}

std::vector<NumberValue> valueList(const Seven& values) {
  std::vector<NumberValue> list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    list.push_back(NumberValue{values[i], kFileKinds[i]});
  }
  return list;
}

// Users and groups the tests hand files to (only root can), and the ordinary user they act as.
constexpr uid_t kOtherUser = 4242;
constexpr gid_t kOtherGroup = 4343;
constexpr uid_t kUser = AsUnprivilegedUser::kNobody;
constexpr gid_t kUserGroup = 65534;

// The fault a call raised, or nothing when it returned.
template <typename Call>
std::optional<FaultCode> faultOf(Call&& call) {
  try {
    call();
  } catch (const Fault& fault) {
    return fault.code;
  }
  return std::nullopt;
}

class MeasurementFileTest : public ::testing::Test {
 protected:
  // The save of the main loop: open, one line of seven values, close.
  void save(const std::string& path, const Seven& values) {
    const std::vector<NumberValue> list = valueList(values);
    openForWriting(table, fs, path, 1);
    writeValueList(table, fs, 1, list);
    closeFile(table, fs, 1);
  }

  // The start-up read: seven values in file order, then close.
  Seven load(const std::string& path) {
    Seven values{};
    openForReading(table, fs, path, 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = readValue(table, fs, 1, kFileKinds[i]);
    }
    closeFile(table, fs, 1);
    return values;
  }

  TempDirectory dir;
  const std::string path = dir.file("pizora1.dat");
  FileTable table;
  PosixFileSystem fs{dir.path().string()};
};

// ---- The bytes written ----

TEST_F(MeasurementFileTest, SavingTheDefaultsWritesExactlyOneLineOf31Bytes) {
  save(path, kDefaults);
  EXPECT_EQ(readBytes(path), "8999,9001,9000,9005,1,20,9002\r\n");
  EXPECT_TRUE(table.open.empty());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
}

TEST_F(MeasurementFileTest, ATunedFrequencySavesWith15DigitsAndReadsBackTheSame) {
  // f after one press of Right: 9002 plus the single-precision step 0.1.
  Seven values = kDefaults;
  values[6] = 9002.0 + static_cast<double>(0.1f);
  ASSERT_EQ(values[6], 9002.100000001490116119384765625);
  save(path, values);
  const std::string line = "8999,9001,9000,9005,1,20,9002.10000000149\r\n";
  EXPECT_EQ(readBytes(path), line);
  EXPECT_EQ(line.size(), 43u);
  EXPECT_EQ(load(path)[6], values[6]);
}

TEST_F(MeasurementFileTest, ADoubleSurvivesASaveOnlyTo15Digits) {
  Seven values = kDefaults;
  values[6] = 9003.00000001490116119384765625;
  save(path, values);
  EXPECT_EQ(readBytes(path), "8999,9001,9000,9005,1,20,9003.0000000149\r\n");
  EXPECT_EQ(load(path)[6], std::nextafter(values[6], 0.0));
}

TEST_F(MeasurementFileTest, SavingReplacesAnOldFileWhole) {
  writeBytes(path, std::string(2000, '7'));  // longer than the new line and than one block
  save(path, kDefaults);
  EXPECT_EQ(readBytes(path), "8999,9001,9000,9005,1,20,9002\r\n");
}

// ---- Reading values ----

struct ReadCase {
  const char* name;
  std::string content;
  Seven expected;
  // The read (0 to 6) that faults, with its code; 7 when all seven read.
  std::size_t faultingRead = 7;
  FaultCode fault = FaultCode::None;
};

// NUL bytes inside the first and the sixth value.
constexpr char kWithNulsText[] =
    "89\0"
    "99,9001,9000,9005,1,2\0"
    "0,9002";
const std::string kWithNuls(kWithNulsText, sizeof kWithNulsText - 1);

const ReadCase kReadCases[] = {
    {"as saved", "8999,9001,9000,9005,1,20,9002\r\n", kDefaults},
    {"one per line with CR LF", "8999\r\n9001\r\n9000\r\n9005\r\n1\r\n20\r\n9002\r\n", kDefaults},
    {"one per line with LF alone", "8999\n9001\n9000\n9005\n1\n20\n9002\n", kDefaults},
    {"one per line with LF CR", "8999\n\r9001\n\r9000\n\r9005\n\r1\n\r20\n\r9002\n\r", kDefaults},
    {"one per line with CR alone", "8999\r9001\r9000\r9005\r1\r20\r9002", kDefaults},
    {"no line end at the end", "8999,9001,9000,9005,1,20,9002", kDefaults},
    {"blanks as separators", "  8999 9001   9000,9005 ,1  \r\n20 \n9002", kDefaults},
    {"NUL bytes dropped", kWithNuls, kDefaults},
    {"tab inside a number", "1\t2,2,3,4,5,6,7", {12, 2, 3, 4, 5, 6, 7}},
    {"text is zero", "abc,12abc,,9005,1,20,9002", {0, 12, 0, 9005, 1, 20, 9002}},
    {"text after a number is the next field", "9002.1 kHz,1,2,3,4,5", {9002.1, 0, 1, 2, 3, 4, 5}},
    {"an empty line is an empty field", "1\r\n\r\n2,3,4,5,6", {1, 0, 2, 3, 4, 5, 6}},
    {"E, D and based forms",
     "1E3,2.5D-1,&H10,&O17,-.5,1.5!,7#",
     {1000, 0.25, 16, 15, -0.5, 1.5, 7}},
    {"six values",
     "8999,9001,9000,9005,1,20\r\n",
     {8999, 9001, 9000, 9005, 1, 20},
     6,
     FaultCode::InputPastEndOfFile},
    {"empty file", "", {}, 0, FaultCode::InputPastEndOfFile},
    {"blanks only", "   ", {}, 0, FaultCode::InputPastEndOfFile},
    {"Ctrl+Z ends the file",
     "1,2,3\x1a"
     "4,5,6,7\r\n",
     {1, 2, 3},
     3,
     FaultCode::InputPastEndOfFile},
    {"Ctrl+Z after the last value", "1,2,3,4,5,6,7\x1a\r\n", {1, 2, 3, 4, 5, 6, 7}},
    {"double beyond its range", "1D+309,2,3,4,5,6,7", {}, 0, FaultCode::Overflow},
    {"single beyond its range", "1,2,3,4,1E+39,6,7", {1, 2, 3, 4}, 4, FaultCode::Overflow},
    {"type mark that does not fit", "1,2.5%,3,4,5,6,7", {1}, 1, FaultCode::TypeMismatch},
    // Reading stops at kMostBytesRead bytes, as if the file ended there.
    {"values that end at the read limit",
     std::string(kMostBytesRead - 13, ' ') + "1,2,3,4,5,6,7",
     {1, 2, 3, 4, 5, 6, 7}},
    {"a value cut at the read limit",
     std::string(kMostBytesRead - 13, ' ') + "1,2,3,4,5,6,78",
     {1, 2, 3, 4, 5, 6, 7}},
    {"values beyond the read limit",
     std::string(kMostBytesRead, ' ') + "1,2,3,4,5,6,7",
     {},
     0,
     FaultCode::InputPastEndOfFile},
    {"NUL bytes past the read limit",
     std::string(kMostBytesRead + 1000, '\0') + "1,2,3,4,5,6,7",
     {0},
     1,
     FaultCode::InputPastEndOfFile},
};

void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

class ReadingValues : public MeasurementFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingValues, GiveTheValuesOrTheFaultAtTheRightRead) {
  const ReadCase& c = GetParam();
  writeBytes(path, c.content);
  openForReading(table, fs, path, 1);
  for (std::size_t i = 0; i < c.faultingRead; ++i) {
    EXPECT_EQ(readValue(table, fs, 1, kFileKinds[i]), c.expected[i]) << "read " << i;
  }
  if (c.faultingRead < 7) {
    EXPECT_EQ(faultOf([&] { readValue(table, fs, 1, kFileKinds[c.faultingRead]); }), c.fault);
  }
  closeFile(table, fs, 1);
  EXPECT_TRUE(table.open.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, ReadingValues, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) {
                               name += *p;
                             }
                           }
                           return name;
                         });

TEST_F(MeasurementFileTest, FieldsAcrossTheEdgeOfTheReadBufferReadWhole) {
  // 510 blanks put "8999" across the first 512-byte block; the rest cross the next edges.
  std::string content(510, ' ');
  content += "8999,9001";
  content += std::string(500, ' ');
  content += "9000,9005,1,20,9002\r\n";
  writeBytes(path, content);
  EXPECT_EQ(load(path), kDefaults);
}

TEST_F(MeasurementFileTest, ASingleIsReadAsTheSingleNearestTheText) {
  writeBytes(path, "1,2,3,4,.1,7.5,5");
  const Seven values = load(path);
  EXPECT_EQ(values[4], static_cast<double>(0.1f));
  EXPECT_EQ(values[5], 7.5);
}

// ---- The record of a measurement set ----

// Each field goes to its own place with its own kind: a single written as a double would show
// the digits its widening adds.
TEST_F(MeasurementFileTest, AMeasurementSetIsWrittenAsOneLineInFileOrder) {
  MeasurementSet tuned = setOf(kDefaults);
  tuned.As = 0.1f;
  tuned.spare = 7.5f;
  tuned.f = 9002.0 + static_cast<double>(0.1f);
  const struct {
    const char* what;
    MeasurementSet set;
    std::string line;
  } cases[] = {
      {"the defaults", MeasurementSet{}, "8999,9001,9000,9005,1,20,9002\r\n"},
      {"seven different values", setOf({1, 2, 3, 4, 5, 6, 7}), "1,2,3,4,5,6,7\r\n"},
      {"singles and a tuned f", tuned, "8999,9001,9000,9005,.1,7.5,9002.10000000149\r\n"},
  };
  for (const auto& c : cases) {
    openForWriting(table, fs, path, 1);
    writeMeasurementSet(table, fs, 1, c.set);
    closeFile(table, fs, 1);
    EXPECT_EQ(readBytes(path), c.line) << c.what;
  }
  EXPECT_TRUE(table.open.empty());
}

// A fault part way leaves the fields read before it stored and the others as they were.
TEST_F(MeasurementFileTest, AMeasurementSetIsReadInFileOrderEachValueStoredAsItIsRead) {
  constexpr double u = -1;  // what every field held before the read
  const double single = static_cast<double>(0.1f);
  const struct {
    const char* what;
    std::string content;
    Seven expected;
    std::optional<FaultCode> fault;
  } cases[] = {
      {"seven values", "1,2,3,4,5,6,7\r\n", {1, 2, 3, 4, 5, 6, 7}, std::nullopt},
      {"each with its kind", "1,2,3,4,.1,.1,.1", {1, 2, 3, 4, single, single, 0.1}, std::nullopt},
      {"an empty file", "", {u, u, u, u, u, u, u}, FaultCode::InputPastEndOfFile},
      {"four values", "1,2,3,4\r\n", {1, 2, 3, 4, u, u, u}, FaultCode::InputPastEndOfFile},
      {"six values", "1,2,3,4,5,6\r\n", {1, 2, 3, 4, 5, 6, u}, FaultCode::InputPastEndOfFile},
      {"As beyond a single", "1,2,3,4,1E+39,6,7", {1, 2, 3, 4, u, u, u}, FaultCode::Overflow},
      {"f2 of the wrong type", "1,2.5%,3,4,5,6,7", {1, u, u, u, u, u, u}, FaultCode::TypeMismatch},
  };
  for (const auto& c : cases) {
    writeBytes(path, c.content);
    MeasurementSet set = setOf({u, u, u, u, u, u, u});
    openForReading(table, fs, path, 1);
    EXPECT_EQ(faultOf([&] { readMeasurementSet(table, fs, 1, set); }), c.fault) << c.what;
    closeFile(table, fs, 1);
    EXPECT_EQ(valuesOf(set), c.expected) << c.what;
  }
  EXPECT_TRUE(table.open.empty());
}

TEST_F(MeasurementFileTest, AWrittenMeasurementSetReadsBackTheSame) {
  const MeasurementSet written = setOf({8998.5, 9001.25, 9000.1, 9004, 2.5, 0.1, 9002.10000000149});
  openForWriting(table, fs, path, 1);
  writeMeasurementSet(table, fs, 1, written);
  closeFile(table, fs, 1);
  MeasurementSet read = setOf(kFirstTuned);
  openForReading(table, fs, path, 1);
  readMeasurementSet(table, fs, 1, read);
  closeFile(table, fs, 1);
  EXPECT_EQ(valuesOf(read), valuesOf(written));
}

// The file read whole by its path, as the batch tool reads it: the set or the fault, and the file
// closed whichever of the read's calls fails (a failing close loses nothing of a file read).
TEST_F(MeasurementFileTest, AFileReadByItsPathGivesTheSetOrTheFaultAndIsAlwaysClosed) {
  writeBytes(path, "8998.5,9001.25,9000.1,9004,2.5,.1,9002\r\n");
  EXPECT_EQ(valuesOf(readMeasurementFile(fs, path)),
            (Seven{8998.5, 9001.25, 9000.1, 9004, 2.5, static_cast<double>(0.1f), 9002}));
  EXPECT_EQ(faultOf([&] { readMeasurementFile(fs, dir.file("missing.dat")); }),
            FaultCode::FileNotFound);
  writeBytes(path, "1,2,3,4\r\n");
  EXPECT_EQ(faultOf([&] { readMeasurementFile(fs, path); }), FaultCode::InputPastEndOfFile);

  writeBytes(path, "1,2,3,4,5,6,7\r\n");
  fs.recordCalls = true;
  readMeasurementFile(fs, path);
  const std::vector<std::string_view> calls = fs.calls;
  ASSERT_EQ(std::count(calls.begin(), calls.end(), "fileOpenForReading"), 1);
  ASSERT_EQ(std::count(calls.begin(), calls.end(), "fileClose"), 1);
  const auto opening = std::find(calls.begin(), calls.end(), "fileOpenForReading") - calls.begin();
  for (std::size_t failing = 1; failing <= calls.size(); ++failing) {
    fs.calls.clear();
    fs.callCount = 0;
    fs.failAtCall = static_cast<int>(failing);
    fs.failErrno = EIO;
    const std::optional<FaultCode> fault = faultOf([&] { readMeasurementFile(fs, path); });
    const std::string_view call = calls[failing - 1];
    EXPECT_EQ(fault.has_value(), call != "fileClose") << call;
    const bool opened = static_cast<std::ptrdiff_t>(failing - 1) > opening;
    EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "fileClose"), opened ? 1 : 0) << call;
  }
}

// An output file that goes out of scope uncommitted, as when its run ends by an exception, is
// abandoned: the target as it was and no temporary file beside it. Committed, it replaces the
// target.
TEST_F(MeasurementFileTest, AnOutputFileLeftUncommittedLeavesTheTargetAndNoTemporaryFile) {
  const std::string target = dir.file("out.csv");
  writeBytes(target, "old\n");
  const auto names = [this] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  };
  std::string reason;
  {
    OutputFile file;
    ASSERT_TRUE(beginOutputFile(fs, target, file, reason)) << reason;
    ASSERT_TRUE(writeOutputFile(file, "new\n", reason)) << reason;
    EXPECT_EQ(names().size(), 2u);  // the temporary file beside the target
  }
  EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
  EXPECT_EQ(readBytes(target), "old\n");
  {
    OutputFile file;
    ASSERT_TRUE(beginOutputFile(fs, target, file, reason)) << reason;
    ASSERT_TRUE(writeOutputFile(file, "new\n", reason)) << reason;
    ASSERT_TRUE(commitOutputFile(file, reason)) << reason;
  }
  EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
  EXPECT_EQ(readBytes(target), "new\n");
}

// ---- Opening faults ----

TEST_F(MeasurementFileTest, AMissingFileIsFileNotFound) {
  EXPECT_EQ(faultOf([&] { openForReading(table, fs, path, 1); }), FaultCode::FileNotFound);
  EXPECT_TRUE(table.open.empty());
}

TEST_F(MeasurementFileTest, AMissingDirectoryIsPathNotFound) {
  writeBytes(dir.file("plain"), "");
  for (const std::string& name : {dir.file("gone/pizora1.dat"), dir.file("plain/pizora1.dat")}) {
    EXPECT_EQ(faultOf([&] { openForReading(table, fs, name, 1); }), FaultCode::PathNotFound)
        << name;
    EXPECT_EQ(faultOf([&] { openForWriting(table, fs, name, 1); }), FaultCode::PathNotFound)
        << name;
  }
  EXPECT_TRUE(table.open.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
}

TEST_F(MeasurementFileTest, ADirectoryInPlaceOfTheFileIsAnAccessError) {
  std::filesystem::create_directory(path);
  EXPECT_EQ(faultOf([&] { openForReading(table, fs, path, 1); }), FaultCode::PathFileAccessError);
  EXPECT_EQ(faultOf([&] { openForWriting(table, fs, path, 1); }), FaultCode::PathFileAccessError);
  EXPECT_TRUE(table.open.empty());
}

TEST_F(MeasurementFileTest, AReadOnlyFileFaultsWhenOpenedForWritingAndStaysUnchanged) {
  const std::string old = "1,2,3,4,5,6,7\r\n";
  writeBytes(path, old);
  chmod(path.c_str(), 0444);
  AsUnprivilegedUser::giveAway(dir.path().string());
  AsUnprivilegedUser::giveAway(path);
  {
    const AsUnprivilegedUser user;
    EXPECT_EQ(faultOf([&] { openForWriting(table, fs, path, 1); }), FaultCode::PathFileAccessError);
    // The main loop still writes and closes after a fault it did not trap; nothing is open.
    EXPECT_TRUE(table.open.empty());
    closeFile(table, fs, 1);
  }
  EXPECT_EQ(readBytes(path), old);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
}

TEST_F(MeasurementFileTest, ANewFileInADirectoryThatRefusesEntriesFaultsAtOpening) {
  chmod(dir.path().c_str(), 0555);
  AsUnprivilegedUser::giveAway(dir.path().string());
  const AsUnprivilegedUser user;
  EXPECT_EQ(faultOf([&] { openForWriting(table, fs, path, 1); }), FaultCode::PathFileAccessError);
  EXPECT_TRUE(table.open.empty());
}

// ---- Saving never loses the old file ----

struct InjectedError {
  int error;
  FaultCode whileOpening;  // openForWriting's check of the file and its directory
  FaultCode whileSaving;   // closeFile's writing of the new content
};

const InjectedError kInjectedErrors[] = {
    {ENOSPC, FaultCode::TooManyFiles, FaultCode::DiskFull},
    {EIO, FaultCode::DeviceIoError, FaultCode::DeviceIoError},
    {EACCES, FaultCode::PathFileAccessError, FaultCode::PathFileAccessError},
    {EPERM, FaultCode::PathFileAccessError, FaultCode::PathFileAccessError},
    {EROFS, FaultCode::PermissionDenied, FaultCode::PermissionDenied},
};

void PrintTo(const InjectedError& e, std::ostream* out) {
  *out << strerrorname_np(e.error);
}

// The counted calls of one whole save without failures, by name.
struct SaveCalls {
  std::size_t opening = 0;  // how many of them openForWriting makes
  std::vector<std::string_view> names;
};

class SaveFailures : public MeasurementFileTest {
 protected:
  SaveCalls countCalls() {
    PosixFileSystem counting(dir.path().string());
    counting.recordCalls = true;
    counting.clockOffsetSeconds = clockOffset;
    const std::vector<NumberValue> list = valueList(kNewValues);
    openForWriting(table, counting, path, 1);
    const std::size_t opening = counting.calls.size();
    writeValueList(table, counting, 1, list);
    closeFile(table, counting, 1);
    return SaveCalls{opening, counting.calls};
  }

  // Fails the Nth call of a save for every N the save makes, with `error`. A failure the save
  // cannot survive raises the fault of the table, closes the file and must leave it as `kept`
  // checks; one the save survives (saveSurvivesFailure) completes it, which `saved` checks.
  // Both get the calls made and the number of the failing one.
  template <typename Restore, typename Kept, typename Saved>
  void failEveryCall(const InjectedError& faults, bool oldFile, Restore&& restore, Kept&& kept,
                     Saved&& saved) {
    const int error = faults.error;
    restore();
    const SaveCalls calls = countCalls();
    ASSERT_GE(calls.names.size(), 10u);
    int survived = 0;
    for (std::size_t n = 1; n <= calls.names.size(); ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + ", " + std::string(calls.names[n - 1]) +
                   ", fails with " + strerrorname_np(error));
      restore();
      fs = PosixFileSystem(dir.path().string());
      fs.clockOffsetSeconds = clockOffset;
      fs.failAtCall = static_cast<int>(n);
      fs.failErrno = error;
      const std::vector<NumberValue> list = valueList(kNewValues);
      const auto opening = faultOf([&] { openForWriting(table, fs, path, 1); });
      std::optional<FaultCode> saving;
      if (!opening) {
        writeValueList(table, fs, 1, list);
        saving = faultOf([&] { closeFile(table, fs, 1); });
      }
      EXPECT_TRUE(table.open.empty());
      if (n <= calls.opening) {
        EXPECT_EQ(opening, faults.whileOpening);
        kept(calls, n);
      } else if (support::saveSurvivesFailure(calls.names, calls.opening, n - 1, error, oldFile)) {
        EXPECT_EQ(opening, std::nullopt);
        EXPECT_EQ(saving, std::nullopt);
        saved(calls, n);
        ++survived;
      } else {
        EXPECT_EQ(opening, std::nullopt);
        EXPECT_EQ(saving, faults.whileSaving);
        kept(calls, n);
      }
    }
    // The clean-up's listing at least.
    EXPECT_GE(survived, 1);
  }

  static constexpr Seven kNewValues = {1, 2, 3, 4, 5, 6, 7};
  const std::string newLine = "1,2,3,4,5,6,7\r\n";
  // Added to the clock of the saves, so what the test made looks that much older.
  std::int64_t clockOffset = 0;
};

class FailingSave : public SaveFailures, public ::testing::WithParamInterface<InjectedError> {};

TEST_P(FailingSave, AtAnyCallLeavesTheOldFileByteForByte) {
  const std::string old = "8999,9001,9000,9005,1,20,9002.5\r\n";
  const auto only = std::vector<std::string>{"pizora1.dat"};
  failEveryCall(
      GetParam(), true,
      [&] {
        writeBytes(path, old);
        chmod(path.c_str(), 0640);
      },
      [&](const SaveCalls&, std::size_t) {
        EXPECT_EQ(readBytes(path), old);
        EXPECT_EQ(permissionsOf(path), 0640u);
        EXPECT_EQ(dir.names(), only);
      },
      [&](const SaveCalls&, std::size_t) {
        EXPECT_EQ(readBytes(path), newLine);
        EXPECT_EQ(permissionsOf(path), 0640u);
        EXPECT_EQ(dir.names(), only);
      });
}

// Root saving another user's set-user-ID file: the new file is given the old owner and group
// before it gets the mode, and a refusal to give them (EPERM) writes the file in place, so at no
// call does a file with the set-id bit belong to anyone but its owner.
TEST_P(FailingSave, AtAnyCallKeepsAnotherUsersFileTheirs) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can hand the test's files to other users";
  }
  const std::string old = "8999,9001,9000,9005,1,20,9002.5\r\n";
  const auto only = std::vector<std::string>{"pizora1.dat"};
  const auto keptTheirs = [&] {
    const struct stat info = support::statusOf(path);
    EXPECT_EQ(info.st_uid, kOtherUser);
    EXPECT_EQ(info.st_gid, kOtherGroup);
    EXPECT_EQ(info.st_mode & 07777, 04750u);
    EXPECT_EQ(dir.names(), only);
  };
  bool ownerGiven = false;
  failEveryCall(
      GetParam(), true,
      [&] {
        writeBytes(path, old);
        ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherGroup), 0);
        ASSERT_EQ(chmod(path.c_str(), 04750), 0);
      },
      [&](const SaveCalls& calls, std::size_t n) {
        ownerGiven = ownerGiven || calls.names[n - 1] == "fileSetOwner";
        EXPECT_EQ(readBytes(path), old);
        keptTheirs();
      },
      [&](const SaveCalls& calls, std::size_t n) {
        ownerGiven = ownerGiven || calls.names[n - 1] == "fileSetOwner";
        EXPECT_EQ(readBytes(path), newLine);
        keptTheirs();
      });
  EXPECT_TRUE(ownerGiven);
}

TEST_P(FailingSave, AtAnyCallLeavesNoNewFileBehind) {
  failEveryCall(
      GetParam(), false, [&] { std::filesystem::remove(path); },
      [&](const SaveCalls&, std::size_t) { EXPECT_EQ(dir.names(), std::vector<std::string>{}); },
      [&](const SaveCalls&, std::size_t) {
        EXPECT_EQ(readBytes(path), newLine);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
      });
}

// Written in place (the file has a second name), a save cannot be atomic, but every failure
// still raises its fault and closes the file, the file keeps both names and its mode, and it
// holds the old content until the first write, the new line over the start of the old content
// after it, and the new line alone once the file has been cut to it. The set-user-ID bit makes
// the owner's save set the mode again after writing, so that call fails in turn too.
TEST_P(FailingSave, InPlaceAtAnyCallFaultsAndKeepsTheLinks) {
  const std::string old = "8999,9001,9000,9005,1,20,9002.5\r\n";
  const std::string other = dir.file("other-name");
  const auto names = std::vector<std::string>{"other-name", "pizora1.dat"};
  const auto madeBefore = [](const SaveCalls& calls, std::size_t n, std::string_view call) {
    return std::find(calls.names.begin() + calls.opening, calls.names.begin() + (n - 1), call) !=
           calls.names.begin() + (n - 1);
  };
  bool modeSetAgain = false;
  failEveryCall(
      GetParam(), true,
      [&] {
        std::filesystem::remove(other);
        writeBytes(path, old);
        ASSERT_EQ(chmod(path.c_str(), 04640), 0);
        ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
      },
      [&](const SaveCalls& calls, std::size_t n) {
        modeSetAgain = modeSetAgain || calls.names[n - 1] == "fileSetPermissions";
        const std::string expected = madeBefore(calls, n, "fileTruncate") ? newLine
                                     : madeBefore(calls, n, "fileWrite")
                                         ? newLine + old.substr(newLine.size())
                                         : old;
        EXPECT_EQ(readBytes(path), expected);
        // Root's write keeps the set-id bits; anyone else's clears them until they are set again.
        const bool cleared = geteuid() != 0 && madeBefore(calls, n, "fileWrite") &&
                             !madeBefore(calls, n, "fileSetPermissions");
        EXPECT_EQ(permissionsOf(path), cleared ? 0640u : 04640u);
        EXPECT_EQ(support::statusOf(path).st_nlink, 2u);
        EXPECT_EQ(support::statusOf(path).st_ino, support::statusOf(other).st_ino);
        EXPECT_EQ(dir.names(), names);
      },
      [&](const SaveCalls&, std::size_t) {
        EXPECT_EQ(readBytes(other), newLine);
        EXPECT_EQ(permissionsOf(path), 04640u);
        EXPECT_EQ(support::statusOf(path).st_ino, support::statusOf(other).st_ino);
        EXPECT_EQ(dir.names(), names);
      });
  EXPECT_TRUE(modeSetAgain);
}

INSTANTIATE_TEST_SUITE_P(Errors, FailingSave, ::testing::ValuesIn(kInjectedErrors),
                         [](const ::testing::TestParamInfo<InjectedError>& info) {
                           return std::string(strerrorname_np(info.param.error));
                         });

// EINVAL is what a file system without an atomic exchange answers, and the save goes on with a
// plain rename; at any other call EINVAL is an ordinary failure that keeps the old file.
TEST_F(SaveFailures, AFileSystemThatCannotExchangeNamesStillSaves) {
  const std::string old = "old\r\n";
  int exchanges = 0;
  failEveryCall(
      InjectedError{EINVAL, FaultCode::TooManyFiles, FaultCode::PathFileAccessError}, true,
      [&] { writeBytes(path, old); },
      [&](const SaveCalls&, std::size_t) {
        EXPECT_EQ(readBytes(path), old);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
      },
      [&](const SaveCalls& calls, std::size_t n) {
        exchanges += calls.names[n - 1] == "fileExchange" ? 1 : 0;
        EXPECT_EQ(readBytes(path), newLine);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
      });
  EXPECT_EQ(exchanges, 1);
}

TEST_F(MeasurementFileTest, SavingKeepsTheOldPermissionsOrUsesTheUmaskForANewFile) {
  writeBytes(path, "old");
  chmod(path.c_str(), 0604);
  save(path, kDefaults);
  EXPECT_EQ(permissionsOf(path), 0604u);

  const std::string fresh = dir.file("fresh/pizora1.dat");
  std::filesystem::create_directory(dir.file("fresh"));
  const mode_t oldMask = umask(027);
  save(fresh, kDefaults);
  umask(oldMask);
  EXPECT_EQ(permissionsOf(fresh), 0640u);
}

TEST_F(MeasurementFileTest, SavingThroughASymbolicLinkReplacesTheFileItNames) {
  std::filesystem::create_directory(dir.file("elsewhere"));
  const std::string real = dir.file("elsewhere/real.dat");
  writeBytes(real, "old");
  ASSERT_EQ(symlink("elsewhere/real.dat", path.c_str()), 0);
  save(path, kDefaults);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(readBytes(real), "8999,9001,9000,9005,1,20,9002\r\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"elsewhere", "pizora1.dat"}));
  std::vector<std::string> inElsewhere;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("elsewhere"))) {
    inElsewhere.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(inElsewhere, std::vector<std::string>{"real.dat"});
}

// ---- Links planted in a shared directory ----

TEST(SaveMayFollowLink, OnlyWhereTheSystemsGuardWould) {
  constexpr std::uint32_t kSaver = 1000;
  constexpr std::uint32_t kOwner = 2000;  // of the directory
  constexpr std::uint32_t kStranger = 3000;
  const struct {
    unsigned directoryMode;
    std::uint32_t linkOwner;
    bool followed;
  } cases[] = {
      {01777, kStranger, false}, {01777, kSaver, true},     {01777, kOwner, true},
      {01773, kStranger, false}, {01002, kStranger, false}, {0777, kStranger, true},
      {01775, kStranger, true},  {01755, kStranger, true},  {0755, kStranger, true},
      {02777, kStranger, true},
  };
  for (const auto& c : cases) {
    FileStatus link;
    link.isSymbolicLink = true;
    link.owner = c.linkOwner;
    FileStatus directory;
    directory.isDirectory = true;
    directory.permissions = c.directoryMode;
    directory.owner = kOwner;
    EXPECT_EQ(saveMayFollowLink(link, directory, kSaver), c.followed)
        << std::oct << c.directoryMode << std::dec << ", link of " << c.linkOwner;
  }
}

struct PlantedLinkCase {
  const char* name;
  unsigned directoryMode;  // of the shared directory holding pizora1.dat
  uid_t directoryOwner;
  uid_t linkOwner;
  bool targetExists;
  bool followed;
};

const PlantedLinkCase kPlantedLinkCases[] = {
    {"AnotherUsersLinkInAStickyDirectory", 01777, 0, kOtherUser, true, false},
    {"AnotherUsersLinkToAMissingFileInAStickyDirectory", 01777, 0, kOtherUser, false, false},
    {"TheSaversOwnLinkInAStickyDirectory", 01777, kOtherUser, 0, true, true},
    {"TheDirectoryOwnersLinkInAStickyDirectory", 01777, kOtherUser, kOtherUser, true, true},
    {"TheSaversOwnLinkToAMissingFileInAStickyDirectory", 01777, 0, 0, false, true},
    {"AnotherUsersLinkInAnOpenDirectory", 0777, 0, kOtherUser, true, true},
};

void PrintTo(const PlantedLinkCase& c, std::ostream* out) {
  *out << c.name;
}

class PlantedLink : public MeasurementFileTest,
                    public ::testing::WithParamInterface<PlantedLinkCase> {};

// Root saves shared/pizora1.dat, a link to a file in root's own 0700 directory: refused before
// anything is written ("Path/File access error"), the file and the link as they were, where
// the system's guard would not follow the link; saved through it where it would.
TEST_P(PlantedLink, IsFollowedOnlyWhereTheSystemsGuardWould) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can hand the test's links to other users";
  }
  const PlantedLinkCase& c = GetParam();
  std::filesystem::create_directory(dir.file("private"));
  ASSERT_EQ(chmod(dir.file("private").c_str(), 0700), 0);
  std::filesystem::create_directory(dir.file("shared"));
  ASSERT_EQ(chown(dir.file("shared").c_str(), c.directoryOwner, 0), 0);
  ASSERT_EQ(chmod(dir.file("shared").c_str(), c.directoryMode), 0);
  const std::string victim = dir.file("private/victim.dat");
  const std::string old = "root's own\n";
  if (c.targetExists) {
    writeBytes(victim, old);
  }
  const std::string planted = dir.file("shared/pizora1.dat");
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  ASSERT_EQ(lchown(planted.c_str(), c.linkOwner, 0), 0);

  const auto fault = faultOf([&] { save(planted, kDefaults); });
  EXPECT_TRUE(table.open.empty());
  EXPECT_EQ(std::filesystem::read_symlink(planted), victim);
  EXPECT_EQ(support::statusOf(planted).st_uid, c.linkOwner);
  const std::vector<std::string> inPrivate = {"victim.dat"};
  if (c.followed) {
    EXPECT_EQ(fault, std::nullopt);
    EXPECT_EQ(readBytes(victim), "8999,9001,9000,9005,1,20,9002\r\n");
  } else {
    EXPECT_EQ(fault, FaultCode::PathFileAccessError);
    EXPECT_EQ(std::filesystem::exists(victim), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(readBytes(victim), old);
    }
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("private"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, c.followed || c.targetExists ? inPrivate : std::vector<std::string>{});
  names.clear();
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("shared"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"pizora1.dat"});
}

INSTANTIATE_TEST_SUITE_P(Saving, PlantedLink, ::testing::ValuesIn(kPlantedLinkCases),
                         [](const ::testing::TestParamInfo<PlantedLinkCase>& info) {
                           return std::string(info.param.name);
                         });

// Every link of a chain is held to the rule in its own directory: the saver's own link in one
// sticky directory, leading to another user's in a second, is refused at the second.
TEST_F(MeasurementFileTest, EachLinkOfAChainIsHeldToTheRuleInItsOwnDirectory) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can hand the test's links to other users";
  }
  for (const char* shared : {"first", "second"}) {
    std::filesystem::create_directory(dir.file(shared));
    ASSERT_EQ(chmod(dir.file(shared).c_str(), 01777), 0);
  }
  const std::string victim = dir.file("victim.dat");
  writeBytes(victim, "kept");
  ASSERT_EQ(symlink(victim.c_str(), dir.file("second/planted").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("second/planted").c_str(), kOtherUser, 0), 0);
  ASSERT_EQ(symlink("../second/planted", dir.file("first/pizora1.dat").c_str()), 0);
  EXPECT_EQ(faultOf([&] { save(dir.file("first/pizora1.dat"), kDefaults); }),
            FaultCode::PathFileAccessError);
  EXPECT_EQ(readBytes(victim), "kept");
}

// The save lands where the opening looked: the directory the link led to is held from the
// opening on, and the link is read once, so a link pointed elsewhere and a directory renamed
// and put back between opening and saving change nothing.
TEST_F(MeasurementFileTest, WhatIsCheckedAtOpeningIsWhatTheSaveWrites) {
  std::filesystem::create_directory(dir.file("a"));
  std::filesystem::create_directory(dir.file("b"));
  writeBytes(dir.file("a/real.dat"), "old");
  writeBytes(dir.file("b/real.dat"), "other");
  ASSERT_EQ(symlink("a/real.dat", path.c_str()), 0);
  openForWriting(table, fs, path, 1);
  writeValueList(table, fs, 1, valueList(kDefaults));
  std::filesystem::remove(path);
  ASSERT_EQ(symlink("b/real.dat", path.c_str()), 0);
  std::filesystem::rename(dir.file("a"), dir.file("a-moved"));
  std::filesystem::create_directory(dir.file("a"));
  closeFile(table, fs, 1);
  EXPECT_EQ(readBytes(dir.file("a-moved/real.dat")), "8999,9001,9000,9005,1,20,9002\r\n");
  EXPECT_EQ(readBytes(dir.file("b/real.dat")), "other");
  EXPECT_FALSE(std::filesystem::exists(dir.file("a/real.dat")));
  EXPECT_EQ(std::filesystem::read_symlink(path), "b/real.dat");
}

// ---- What a save must never replace or write ----

// What can stand where the measurement file (or the file a link names) should be.
enum class Special { CharacterDevice, Fifo, Socket, Directory };

struct SpecialCase {
  const char* name;
  Special kind;
  bool throughLink;  // pizora1.dat is a link to it, or is it
};

const SpecialCase kSpecialCases[] = {
    {"CharacterDevice", Special::CharacterDevice, false},
    {"LinkToCharacterDevice", Special::CharacterDevice, true},
    {"Fifo", Special::Fifo, false},
    {"LinkToFifo", Special::Fifo, true},
    {"Socket", Special::Socket, false},
    {"LinkToSocket", Special::Socket, true},
    {"Directory", Special::Directory, false},
    {"LinkToDirectory", Special::Directory, true},
};

void PrintTo(const SpecialCase& c, std::ostream* out) {
  *out << c.name;
}

// Makes `kind` at `path`, open to everyone; false when the system refuses (mknod needs the
// privilege). The device is a copy of the one that discards what is written to it.
bool makeSpecial(Special kind, const std::string& path) {
  bool made = false;
  switch (kind) {
    case Special::CharacterDevice:
      made = support::makeCharacterDevice(path, 1, 3);
      break;
    case Special::Fifo:
      made = support::makeFifo(path);
      break;
    case Special::Socket:
      made = support::makeSocket(path);
      break;
    case Special::Directory:
      made = std::filesystem::create_directory(path);
      break;
  }
  return made && chmod(path.c_str(), kind == Special::Directory ? 0777 : 0666) == 0;
}

class NotARegularFile : public MeasurementFileTest,
                        public ::testing::WithParamInterface<SpecialCase> {};

// A save refuses before anything is written, for root as for an ordinary user, and the special
// file and the link stay as they were.
TEST_P(NotARegularFile, FaultsWhenOpenedForWritingAndIsLeftAlone) {
  const SpecialCase& c = GetParam();
  const std::string target = dir.file("target");
  const std::string& special = c.throughLink ? target : path;
  if (!makeSpecial(c.kind, special)) {
    GTEST_SKIP() << "this system does not let the test make a " << c.name;
  }
  if (c.throughLink) {
    ASSERT_EQ(symlink("target", path.c_str()), 0);
  }
  chmod(dir.path().c_str(), 0777);
  const struct stat before = support::statusOf(special);
  const std::vector<std::string> names = dir.names();
  for (const bool asUser : {false, true}) {
    SCOPED_TRACE(asUser ? "as an ordinary user" : "as root");
    {
      std::optional<AsUnprivilegedUser> user;
      if (asUser) {
        user.emplace();
      }
      EXPECT_EQ(faultOf([&] { openForWriting(table, fs, path, 1); }),
                FaultCode::PathFileAccessError);
      EXPECT_TRUE(table.open.empty());
    }
    const struct stat after = support::statusOf(special);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    if (c.throughLink) {
      EXPECT_EQ(std::filesystem::read_symlink(path), "target");
    }
    EXPECT_EQ(dir.names(), names);
  }
}

INSTANTIATE_TEST_SUITE_P(Saving, NotARegularFile, ::testing::ValuesIn(kSpecialCases),
                         [](const ::testing::TestParamInfo<SpecialCase>& info) {
                           return std::string(info.param.name);
                         });

// A special file put where the regular one was after it was opened is refused by the save too.
TEST_F(MeasurementFileTest, ASpecialFileThatTookTheFilesPlaceAfterOpeningIsNotReplaced) {
  const std::string target = dir.file("target");
  writeBytes(target, "old");
  ASSERT_EQ(symlink("target", path.c_str()), 0);
  openForWriting(table, fs, path, 1);
  writeValueList(table, fs, 1, valueList(kDefaults));
  std::filesystem::remove(target);
  ASSERT_TRUE(support::makeFifo(target));
  EXPECT_EQ(faultOf([&] { closeFile(table, fs, 1); }), FaultCode::PathFileAccessError);
  EXPECT_TRUE(S_ISFIFO(support::statusOf(target).st_mode));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"pizora1.dat", "target"}));
}

// ---- A save keeps the owner, group, mode and names of the file ----

struct KeepCase {
  const char* name;
  bool asUser;                    // false: root saves
  std::vector<gid_t> userGroups;  // the ordinary user's supplementary groups
  uid_t owner;
  gid_t group;
  unsigned mode;
  unsigned directoryMode;
  bool secondName;  // the file has a second hard link
  bool inPlace;     // written over (same inode) rather than replaced by a new file
};

const KeepCase kKeepCases[] = {
    {"RootSavesAnotherUsersFile", false, {}, kOtherUser, kOtherGroup, 0640, 0700, false, false},
    {"RootSavesAnotherUsersSetUserIdFile",
     false,
     {},
     kOtherUser,
     kOtherGroup,
     04755,
     0700,
     false,
     false},
    {"RootSavesAnotherUsersSetGroupIdFile",
     false,
     {},
     kOtherUser,
     kOtherGroup,
     02750,
     0700,
     false,
     false},
    {"RootSavesAFileWithASecondName", false, {}, 0, 0, 0644, 0700, true, true},
    {"UserSavesOwnFile", true, {}, kUser, kUserGroup, 0640, 0777, false, false},
    {"UserSavesOwnFileInAGroupTheUserIsIn",
     true,
     {kOtherGroup},
     kUser,
     kOtherGroup,
     0640,
     0777,
     false,
     false},
    {"UserSavesOwnFileInAGroupTheUserIsNotIn",
     true,
     {},
     kUser,
     kOtherGroup,
     0660,
     0777,
     false,
     true},
    {"GroupMemberSavesAnotherUsersFile",
     true,
     {kOtherGroup},
     kOtherUser,
     kOtherGroup,
     0664,
     0777,
     false,
     true},
    {"UserSavesAnotherUsersFileInAStickyDirectory",
     true,
     {},
     kOtherUser,
     kOtherGroup,
     0666,
     01777,
     false,
     true},
    {"UserSavesOwnFileInADirectoryThatTakesNoNewEntries",
     true,
     {},
     kUser,
     kUserGroup,
     0644,
     0555,
     false,
     true},
    {"UserSavesOwnSetUserIdFileInADirectoryThatTakesNoNewEntries",
     true,
     {},
     kUser,
     kUserGroup,
     04644,
     0555,
     false,
     true},
    {"UserSavesOwnFileWithASecondName", true, {}, kUser, kUserGroup, 0600, 0777, true, true},
};

void PrintTo(const KeepCase& c, std::ostream* out) {
  *out << c.name;
}

class KeepingTheFile : public MeasurementFileTest,
                       public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepingTheFile, SavingKeepsOwnerGroupModeAndNames) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can hand the test's files to other users";
  }
  const KeepCase& c = GetParam();
  const std::string other = dir.file("second-name");
  writeBytes(path, "8999,9001,9000,9005,1,20,9002.5\r\n");
  // chown clears the set-id bits, so the mode comes after it.
  ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
  ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
  if (c.secondName) {
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  }
  ASSERT_EQ(chmod(dir.path().c_str(), c.directoryMode), 0);
  const std::vector<std::string> names = dir.names();
  const struct stat before = support::statusOf(path);
  {
    std::optional<support::AsUser> user;
    if (c.asUser) {
      user.emplace(kUser, kUserGroup, c.userGroups);
    }
    EXPECT_EQ(faultOf([&] { save(path, kDefaults); }), std::nullopt);
  }
  const struct stat after = support::statusOf(path);
  EXPECT_EQ(readBytes(path), "8999,9001,9000,9005,1,20,9002\r\n");
  EXPECT_EQ(after.st_uid, c.owner);
  EXPECT_EQ(after.st_gid, c.group);
  EXPECT_EQ(after.st_mode & 07777, c.mode);
  EXPECT_EQ(after.st_nlink, before.st_nlink);
  EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
  if (c.secondName) {
    EXPECT_EQ(support::statusOf(other).st_ino, after.st_ino);
  }
  EXPECT_EQ(dir.names(), names);
}

INSTANTIATE_TEST_SUITE_P(Saving, KeepingTheFile, ::testing::ValuesIn(kKeepCases),
                         [](const ::testing::TestParamInfo<KeepCase>& info) {
                           return std::string(info.param.name);
                         });

// Written in place, a longer old content is cut to the new line.
TEST_F(MeasurementFileTest, WritingInPlaceCutsTheOldContentToTheNewLine) {
  writeBytes(path, std::string(2000, '7'));
  ASSERT_EQ(link(path.c_str(), dir.file("second-name").c_str()), 0);
  save(path, kDefaults);
  EXPECT_EQ(readBytes(dir.file("second-name")), "8999,9001,9000,9005,1,20,9002\r\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"pizora1.dat", "second-name"}));
}

// A rename refused (a sticky directory lets only the owner rename over a file) writes in place.
TEST_F(MeasurementFileTest, ARefusedRenameWritesTheFileInPlace) {
  writeBytes(path, "old");
  const ino_t inode = support::statusOf(path).st_ino;
  PosixFileSystem counting(dir.path().string());
  counting.recordCalls = true;
  openForWriting(table, counting, path, 1);
  writeValueList(table, counting, 1, valueList(kDefaults));
  closeFile(table, counting, 1);
  const auto exchange = std::find(counting.calls.begin(), counting.calls.end(), "fileExchange");
  ASSERT_NE(exchange, counting.calls.end());

  writeBytes(path, "old");
  const ino_t newInode = support::statusOf(path).st_ino;
  ASSERT_NE(newInode, inode);
  fs.failAtCall = static_cast<int>(exchange - counting.calls.begin()) + 1;
  fs.failErrno = EPERM;
  save(path, kDefaults);
  EXPECT_EQ(readBytes(path), "8999,9001,9000,9005,1,20,9002\r\n");
  EXPECT_EQ(support::statusOf(path).st_ino, newInode);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
}

// ---- A file that nobody may write ----

struct ReadOnlyCase {
  unsigned mode;
  bool asUser;
  std::optional<FaultCode> fault;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) {
  char text[40];
  std::snprintf(text, sizeof text, "mode %04o as %s", c.mode, c.asUser ? "a user" : "root");
  *out << text;
}

class ReadOnlyFile : public MeasurementFileTest,
                     public ::testing::WithParamInterface<ReadOnlyCase> {};

// Root passes every access check, yet a file without any write bit stays unwritten for root
// too; a file with a write bit for anyone is root's to save.
TEST_P(ReadOnlyFile, FaultsBeforeAnythingIsWrittenForEveryUser) {
  const ReadOnlyCase& c = GetParam();
  if (!c.asUser && geteuid() != 0) {
    GTEST_SKIP() << "a case for root";
  }
  const std::string old = "1,2,3,4,5,6,7\r\n";
  writeBytes(path, old);
  AsUnprivilegedUser::giveAway(path);
  ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const ino_t inode = support::statusOf(path).st_ino;
  {
    std::optional<AsUnprivilegedUser> user;
    if (c.asUser) {
      user.emplace();
    }
    EXPECT_EQ(faultOf([&] { openForWriting(table, fs, path, 1); }), c.fault);
    if (!c.fault) {
      writeValueList(table, fs, 1, valueList(kDefaults));
      EXPECT_EQ(faultOf([&] { closeFile(table, fs, 1); }), std::nullopt);
    }
  }
  EXPECT_TRUE(table.open.empty());
  EXPECT_EQ(permissionsOf(path), c.mode);
  if (c.fault) {
    EXPECT_EQ(support::statusOf(path).st_ino, inode);
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
  chmod(path.c_str(), c.mode | 0400);  // to read it back when the tests do not run as root
  EXPECT_EQ(readBytes(path), c.fault ? old : "8999,9001,9000,9005,1,20,9002\r\n");
}

constexpr FaultCode kAccess = FaultCode::PathFileAccessError;
const ReadOnlyCase kReadOnlyCases[] = {
    {0444, false, kAccess},      {0400, false, kAccess},      {0555, false, kAccess},
    {0000, false, kAccess},      {04555, false, kAccess},     {0444, true, kAccess},
    {0400, true, kAccess},       {0000, true, kAccess},       {0200, false, std::nullopt},
    {0020, false, std::nullopt}, {0002, false, std::nullopt}, {0644, true, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Saving, ReadOnlyFile, ::testing::ValuesIn(kReadOnlyCases),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "Mode%04oAs%s", info.param.mode,
                                         info.param.asUser ? "User" : "Root");
                           return std::string(name);
                         });

TEST_F(MeasurementFileTest, AFileMadeReadOnlyAfterOpeningIsNotSaved) {
  const std::string old = "1,2,3,4,5,6,7\r\n";
  writeBytes(path, old);
  openForWriting(table, fs, path, 1);
  writeValueList(table, fs, 1, valueList(kDefaults));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(faultOf([&] { closeFile(table, fs, 1); }), FaultCode::PathFileAccessError);
  EXPECT_EQ(readBytes(path), old);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
}

// ---- The temporary files of killed saves ----

// ".pizora1.dat.<pid>.<eight letters or digits>", written out here rather than asked of the
// program, so a change of the pattern shows.
std::string temporaryName(const std::string& stem, pid_t process, const std::string& suffix) {
  return "." + stem + "." + std::to_string(process) + "." + suffix;
}

// Far older than a temporary file of a save under way can be.
constexpr std::int64_t kLongAgo = 2 * kStaleTemporarySeconds;

using support::LockHolder;

TEST(StaleTemporaryFile, IsOneChangedMoreThanAMinuteAgo) {
  const struct {
    std::int64_t changed;
    std::int64_t now;
    bool stale;
  } cases[] = {
      {1000, 1000, false}, {1000, 1059, false}, {1000, 1060, false}, {1000, 1061, true},
      {1000, 999, false},  {1000, 5000, true},  {0, 61, true},
  };
  for (const auto& c : cases) {
    FileStatus status;
    status.changedSeconds = c.changed;
    EXPECT_EQ(isStaleTemporaryFile(status, c.now), c.stale) << c.changed << " at " << c.now;
  }
}

// Whatever pid their names hold (one that ended, this process's own, one still running), the
// temporary files of killed saves go once they are old and nobody holds their lock.
TEST_F(MeasurementFileTest, ASaveRemovesTheTemporaryFilesOfKilledSaves) {
  const pid_t gone = support::endedProcess();
  fs.clockOffsetSeconds = kLongAgo;
  for (const bool oldFile : {false, true}) {
    SCOPED_TRACE(oldFile ? "over an old file" : "a new file");
    std::filesystem::remove(path);
    if (oldFile) {
      writeBytes(path, "old");
    }
    writeBytes(dir.file(temporaryName("pizora1.dat", gone, "abcd1234")), "");
    writeBytes(dir.file(temporaryName("pizora1.dat", getpid(), "0z9y8x7w")), "8999,9001\r\n");
    writeBytes(dir.file(temporaryName("pizora1.dat", getppid(), "zzzzzzzz")), "8999");
    save(path, kDefaults);
    EXPECT_EQ(readBytes(path), "8999,9001,9000,9005,1,20,9002\r\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
  }
}

TEST_F(MeasurementFileTest, TheTemporaryFilesOfKilledSavesAreRemovedBesideTheFileALinkNames) {
  const pid_t gone = support::endedProcess();
  fs.clockOffsetSeconds = kLongAgo;
  std::filesystem::create_directory(dir.file("elsewhere"));
  writeBytes(dir.file("elsewhere/real.dat"), "old");
  writeBytes(dir.file("elsewhere/" + temporaryName("real.dat", gone, "abcd1234")), "");
  ASSERT_EQ(symlink("elsewhere/real.dat", path.c_str()), 0);
  save(path, kDefaults);
  std::vector<std::string> inElsewhere;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("elsewhere"))) {
    inElsewhere.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(inElsewhere, std::vector<std::string>{"real.dat"});
}

// A save under way in another PID namespace, or on another host sharing the directory, names its
// temporary file after a pid that means nothing here, or another process: its lock tells that it
// is in use, and the file stays however old it looks. So does a young one nobody holds, which
// may be a save's in the moment before it takes its lock.
TEST_F(MeasurementFileTest, ATemporaryFileInUseOrYoungIsKept) {
  const pid_t gone = support::endedProcess();
  const std::string live = dir.file(temporaryName("pizora1.dat", gone, "livesave"));
  writeBytes(live, "8999,9001,90");
  writeBytes(path, "old");
  const LockHolder elsewhere(live);
  ASSERT_TRUE(elsewhere.locked());
  fs.clockOffsetSeconds = kLongAgo;
  save(path, kDefaults);
  EXPECT_EQ(readBytes(live), "8999,9001,90");

  const std::string young = dir.file(temporaryName("pizora1.dat", gone, "youngone"));
  writeBytes(young, "");
  fs.clockOffsetSeconds = 0;
  save(path, kDefaults);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{temporaryName("pizora1.dat", gone, "livesave"),
                                                   temporaryName("pizora1.dat", gone, "youngone"),
                                                   "pizora1.dat"}));
  EXPECT_EQ(readBytes(path), "8999,9001,9000,9005,1,20,9002\r\n");
}

// Where the file system has no locks nothing tells a live save's file from a killed one's, so
// none is removed.
TEST_F(MeasurementFileTest, WithoutLocksNoTemporaryFileIsRemoved) {
  const pid_t gone = support::endedProcess();
  const std::string left = temporaryName("pizora1.dat", gone, "abcd1234");
  writeBytes(dir.file(left), "");
  writeBytes(path, "old");
  // With locks, the save removes it, and tells which of its calls locks it.
  PosixFileSystem recording(dir.path().string());
  recording.recordCalls = true;
  recording.clockOffsetSeconds = kLongAgo;
  openForWriting(table, recording, path, 1);
  writeValueList(table, recording, 1, valueList(kDefaults));
  closeFile(table, recording, 1);
  const auto locked = std::find(recording.calls.begin(), recording.calls.end(), "fileLock");
  ASSERT_NE(locked, recording.calls.end());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});

  writeBytes(dir.file(left), "");
  fs.clockOffsetSeconds = kLongAgo;
  fs.failAtCall = static_cast<int>(locked - recording.calls.begin()) + 1;
  fs.failErrno = ENOLCK;
  save(path, kDefaults);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{left, "pizora1.dat"}));
  EXPECT_EQ(readBytes(path), "8999,9001,9000,9005,1,20,9002\r\n");
}

// Only a regular file named exactly as a temporary file of this name, old and unlocked, goes:
// never a name that only resembles the pattern, nor anything but a regular file.
TEST_F(MeasurementFileTest, ASaveRemovesNothingElse) {
  const pid_t gone = support::endedProcess();
  const std::string g = std::to_string(gone);
  const std::vector<std::string> regular = {
      ".pizora1.dat." + g + ".abcd123",
      ".pizora1.dat." + g + ".abcd12345",
      ".pizora1.dat." + g + ".ABCD1234",
      ".pizora1.dat." + g + ".abcd-234",
      ".pizora1.dat." + g + ".abcd1234.x",
      ".pizora1.dat." + g + ".abcd1234~",
      ".pizora1.dat." + g + "..abcd1234",
      ".pizora1.dat." + g + ".",
      ".pizora1.dat." + g,
      ".pizora1.dat.0" + g + ".abcd1234",
      ".pizora1.dat.+" + g + ".abcd1234",
      ".pizora1.dat.-" + g + ".abcd1234",
      ".pizora1.dat..abcd1234",
      ".pizora1.dat.0.abcd1234",
      ".pizora1.dat.99999999999999999999.abcd1234",
      ".pizora1.datx" + g + ".abcd1234",
      ".pizora1.dat" + g + ".abcd1234",
      "pizora1.dat." + g + ".abcd1234",
      "..pizora1.dat." + g + ".abcd1234",
      ".PIZORA1.DAT." + g + ".abcd1234",
      ".other.dat." + g + ".abcd1234",
      ".pizora1." + g + ".abcd1234",
  };
  for (const std::string& name : regular) {
    writeBytes(dir.file(name), "kept");
  }
  // Matching names that are not regular files, and one that is: the save does clean up.
  std::filesystem::create_directory(dir.file(temporaryName("pizora1.dat", gone, "dddddddd")));
  ASSERT_TRUE(support::makeFifo(dir.file(temporaryName("pizora1.dat", gone, "ffffffff"))));
  writeBytes(dir.file("linked"), "kept");
  ASSERT_EQ(symlink("linked", dir.file(temporaryName("pizora1.dat", gone, "llllllll")).c_str()), 0);
  writeBytes(path, "old");
  const std::vector<std::string> kept = dir.names();
  writeBytes(dir.file(temporaryName("pizora1.dat", gone, "rrrrrrrr")), "stale");

  fs.clockOffsetSeconds = kLongAgo;
  save(path, kDefaults);

  EXPECT_EQ(dir.names(), kept);
  for (const std::string& name : regular) {
    EXPECT_EQ(readBytes(dir.file(name)), "kept") << name;
  }
  EXPECT_EQ(readBytes(dir.file("linked")), "kept");
  EXPECT_TRUE(
      std::filesystem::is_symlink(dir.file(temporaryName("pizora1.dat", gone, "llllllll"))));
}

// Two programs saving the same file at the same moment never take each other's temporary file
// away: every save of both succeeds.
TEST_F(MeasurementFileTest, TwoProgramsSavingAtOnceBothSucceed) {
  writeBytes(path, "old");
  constexpr int kSaves = 200;
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PosixFileSystem own;
      FileTable files;
      const std::vector<NumberValue> list = valueList(kDefaults);
      for (int k = 0; k < kSaves; ++k) {
        try {
          openForWriting(files, own, path, 1);
          writeValueList(files, own, 1, list);
          closeFile(files, own, 1);
        } catch (const Fault& fault) {
          _exit(static_cast<int>(fault.code) == 0 ? 1 : static_cast<int>(fault.code));
        }
      }
      _exit(0);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a save faulted with this code";
  }
  EXPECT_EQ(readBytes(path), "8999,9001,9000,9005,1,20,9002\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
}

TEST_P(FailingSave, ACleanUpThatFailsNeverFailsTheSave) {
  const std::string old = "8999,9001,9000,9005,1,20,9002.5\r\n";
  const pid_t gone = support::endedProcess();
  const std::vector<std::string> stale = {temporaryName("pizora1.dat", gone, "abcd1234"),
                                          temporaryName("pizora1.dat", gone, "wxyz6789")};
  clockOffset = kLongAgo;
  std::vector<std::string_view> cleanUpCalls;
  failEveryCall(
      GetParam(), true,
      [&] {
        writeBytes(path, old);
        for (const std::string& name : stale) {
          writeBytes(dir.file(name), "");
        }
      },
      [&](const SaveCalls&, std::size_t) { EXPECT_EQ(readBytes(path), old); },
      [&](const SaveCalls& calls, std::size_t n) {
        const auto look = std::find(calls.names.begin() + static_cast<long>(calls.opening),
                                    calls.names.end(), "fileStatus");
        if (n - 1 < static_cast<std::size_t>(look - calls.names.begin())) {
          cleanUpCalls.push_back(calls.names[n - 1]);
        }
        EXPECT_EQ(readBytes(path), newLine);
      });
  // Each of the two stale files is opened, locked, removed and closed after the listing.
  const std::vector<std::string_view> each = {"fileOpenForLocking", "fileLock",
                                              "fileRemoveIfRegular", "fileClose"};
  std::vector<std::string_view> expected = {"listDirectory"};
  expected.insert(expected.end(), each.begin(), each.end());
  expected.insert(expected.end(), each.begin(), each.end());
  EXPECT_EQ(cleanUpCalls, expected);
}

// ---- Two saves at once ----

// A file written in place (it has a second name) is locked for the write: a save that finds it
// locked by another waits kLockPatienceMs, trying again every kLockRetryMs, then fails as a file
// in use and leaves it as it was; once the other lets go, the save goes through. A file
// replaced whole never waits: each save's rename puts a whole file in place.
TEST_F(MeasurementFileTest, AFileLockedByAnotherSaveIsWaitedForThenInUse) {
  const std::string old = "8999,9001,9000,9005,1,20,9002.5\r\n";
  writeBytes(path, old);
  ASSERT_EQ(link(path.c_str(), dir.file("second-name").c_str()), 0);
  fs.skipWaits = true;
  {
    const LockHolder other(path);
    ASSERT_TRUE(other.locked());
    openForWriting(table, fs, path, 1);
    writeValueList(table, fs, 1, valueList(kDefaults));
    try {
      closeFile(table, fs, 1);
      ADD_FAILURE() << "saved a file another save held locked";
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.code, FaultCode::PermissionDenied);
      EXPECT_TRUE(isFileInUse(fault));
    }
    EXPECT_EQ(fs.waitedMs, kLockPatienceMs);
    EXPECT_TRUE(table.open.empty());
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"pizora1.dat", "second-name"}));
  }
  fs.waitedMs = 0;
  EXPECT_EQ(faultOf([&] { save(path, kDefaults); }), std::nullopt);
  EXPECT_EQ(fs.waitedMs, 0);
  EXPECT_EQ(readBytes(dir.file("second-name")), "8999,9001,9000,9005,1,20,9002\r\n");

  std::filesystem::remove(dir.file("second-name"));
  const LockHolder other(path);
  ASSERT_TRUE(other.locked());
  EXPECT_EQ(faultOf([&] { save(path, kFirstTuned); }), std::nullopt);
  EXPECT_EQ(fs.waitedMs, 0);
  EXPECT_EQ(readBytes(path), "7000,7002,7001,7003,2,7.5,7001.5\r\n");
}

// Each wait is one try of the lock: kLockPatienceMs / kLockRetryMs waits, one try more.
TEST_F(MeasurementFileTest, AWaitForTheLockTriesAgainAtEachInterval) {
  writeBytes(path, "old");
  ASSERT_EQ(link(path.c_str(), dir.file("second-name").c_str()), 0);
  const LockHolder other(path);
  ASSERT_TRUE(other.locked());
  fs.skipWaits = true;
  fs.recordCalls = true;
  EXPECT_EQ(faultOf([&] { save(path, kDefaults); }), FaultCode::PermissionDenied);
  EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "fileLock"),
            kLockPatienceMs / kLockRetryMs + 1);
  EXPECT_EQ(fs.waitedMs, kLockPatienceMs);
  EXPECT_EQ(readBytes(path), "old");
}

// Where the file system has no locks the file is written in place as it always was.
TEST_F(MeasurementFileTest, WithoutLocksAFileIsStillWrittenInPlace) {
  writeBytes(path, "old");
  ASSERT_EQ(link(path.c_str(), dir.file("second-name").c_str()), 0);
  PosixFileSystem recording(dir.path().string());
  recording.recordCalls = true;
  openForWriting(table, recording, path, 1);
  writeValueList(table, recording, 1, valueList(kFirstTuned));
  closeFile(table, recording, 1);
  const auto lock = std::find(recording.calls.begin(), recording.calls.end(), "fileLock");
  ASSERT_NE(lock, recording.calls.end());
  writeBytes(path, "old");
  fs.failAtCall = static_cast<int>(lock - recording.calls.begin()) + 1;
  fs.failErrno = ENOLCK;
  EXPECT_EQ(faultOf([&] { save(path, kDefaults); }), std::nullopt);
  EXPECT_EQ(readBytes(dir.file("second-name")), "8999,9001,9000,9005,1,20,9002\r\n");
}

// Two processes saving a file of two names (written in place) over and over, with lines of
// different lengths, while this one reads it under a shared lock: every read finds one whole
// line, never one line over the other or cut short, and every save succeeds.
TEST_F(MeasurementFileTest, TwoSavesAtOnceInPlaceNeverMixTheirLines) {
  constexpr Seven kLong = {8999.123456, 9001.654321, 9000.5, 9005.25, 1.5, 20, 9003.234567};
  const std::string longLine = "8999.123456,9001.654321,9000.5,9005.25,1.5,20,9003.234567\r\n";
  const std::string shortLine = "8999,9001,9000,9005,1,20,9002\r\n";
  writeBytes(path, shortLine);
  ASSERT_EQ(link(path.c_str(), dir.file("second-name").c_str()), 0);
  constexpr int kSaves = 150;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      close(go[1]);
      char byte = 0;
      if (read(go[0], &byte, 1) < 0) {
        _exit(2);
      }
      PosixFileSystem own;
      FileTable files;
      const std::vector<NumberValue> list = valueList(c == 0 ? kLong : kDefaults);
      for (int k = 0; k < kSaves; ++k) {
        try {
          openForWriting(files, own, path, 1);
          writeValueList(files, own, 1, list);
          closeFile(files, own, 1);
        } catch (const Fault& fault) {
          _exit(static_cast<int>(fault.code) == 0 ? 1 : static_cast<int>(fault.code));
        }
      }
      _exit(0);
    }
  }
  close(go[0]);
  close(go[1]);  // both start at once
  int reads = 0;
  int torn = 0;
  std::string example;
  int exits[2] = {-1, -1};
  for (int running = 2; running > 0;) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    std::string text(256, '\0');
    const ssize_t got = pread(fd, text.data(), text.size(), 0);
    close(fd);
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    ++reads;
    if (text != longLine && text != shortLine) {
      ++torn;
      example = text;
    }
    running = 0;
    for (int c = 0; c < 2; ++c) {
      if (children[c] != 0 && waitpid(children[c], &exits[c], WNOHANG) == 0) {
        ++running;
      } else {
        children[c] = 0;
      }
    }
  }
  for (const int exit : exits) {
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "a save faulted: " << exit;
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads, for instance: " << example;
  const std::string last = readBytes(path);
  EXPECT_TRUE(last == longLine || last == shortLine) << last;
  EXPECT_EQ(support::statusOf(path).st_nlink, 2u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"pizora1.dat", "second-name"}));
}

// ---- Start-up never waits ----

// The start-up read of `path` (open, seven values, close) in a child process, so that one that
// never ends cannot hold up the tests: whether it ended (within `limit`, which only a read that
// never ends reaches), the fault it raised (None when all seven values were read), and how many
// bytes it took from the file, as the offset of the file's descriptor tells: what the system
// handed over, whatever the reader counts itself.
struct StartUpRead {
  bool ended = false;
  FaultCode fault = FaultCode::None;
  long long bytesRead = 0;
};

StartUpRead readAtStartUp(const std::string& path, std::chrono::milliseconds limit) {
  struct Report {
    int code = 0;
    long long bytesRead = 0;
  };
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    PosixFileSystem own;
    FileTable files;
    // File 1's offset; 0 while it is not open (an open refused reads nothing).
    const auto offset = [&files] {
      for (const OpenFile& file : files.open) {
        if (file.number == 1) {
          return static_cast<long long>(lseek(file.handle, 0, SEEK_CUR));
        }
      }
      return 0LL;
    };
    Report report;
    try {
      openForReading(files, own, path, 1);
      for (const NumberKind kind : kFileKinds) {
        readValue(files, own, 1, kind);
      }
      report.bytesRead = offset();
      closeFile(files, own, 1);
    } catch (const Fault& fault) {
      report.code = static_cast<int>(fault.code);
      report.bytesRead = std::max(report.bytesRead, offset());
    }
    _exit(write(pipeEnds[1], &report, sizeof report) == sizeof report ? 0 : 1);
  }
  close(pipeEnds[1]);
  StartUpRead result;
  pollfd ready{pipeEnds[0], POLLIN, 0};
  Report report;
  if (child > 0 && poll(&ready, 1, static_cast<int>(limit.count())) == 1 &&
      read(pipeEnds[0], &report, sizeof report) == sizeof report) {
    result.ended = true;
    result.fault = static_cast<FaultCode>(report.code);
    result.bytesRead = report.bytesRead;
  }
  close(pipeEnds[0]);
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return result;
}

struct StartUpCase {
  const char* name;
  std::function<bool(const TempDirectory&, const std::string&)> make;  // false: cannot be made
  FaultCode fault;
  long long bytesRead;
};

bool makeSparse(const std::string& path, const std::string& start) {
  writeBytes(path, start);
  return truncate(path.c_str(), 2LL << 30) == 0;  // 2 GiB of NUL bytes after `start`, no disk
}

// The files that are no regular file are refused at the open, before any byte is read.
const StartUpCase kStartUpCases[] = {
    {"Fifo", [](const TempDirectory&, const std::string& path) { return support::makeFifo(path); },
     FaultCode::PathFileAccessError, 0},
    // A copy of the device that reads as endless NUL bytes.
    {"CharacterDevice",
     [](const TempDirectory&, const std::string& path) {
       return support::makeCharacterDevice(path, 1, 5);
     },
     FaultCode::PathFileAccessError, 0},
    {"LinkToCharacterDevice",
     [](const TempDirectory& dir, const std::string& path) {
       return support::makeCharacterDevice(dir.file("endless"), 1, 5) &&
              symlink("endless", path.c_str()) == 0;
     },
     FaultCode::PathFileAccessError, 0},
    {"Socket",
     [](const TempDirectory&, const std::string& path) { return support::makeSocket(path); },
     FaultCode::PathFileAccessError, 0},
    // Reading stops at kMostBytesRead, as if the file ended there.
    {"TwoGigabytesOfNulBytes",
     [](const TempDirectory&, const std::string& path) { return makeSparse(path, ""); },
     FaultCode::InputPastEndOfFile, static_cast<long long>(kMostBytesRead)},
    // One fill of the 512-byte input buffer holds the line.
    {"ALineBeforeTwoGigabytesOfNulBytes",
     [](const TempDirectory&, const std::string& path) {
       return makeSparse(path, "1,2,3,4,5,6,7\r\n");
     },
     FaultCode::None, 512},
};

void PrintTo(const StartUpCase& c, std::ostream* out) {
  *out << c.name;
}

class StartUp : public MeasurementFileTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUp, EndsHavingReadNoMoreThanItNeeds) {
  if (!GetParam().make(dir, path)) {
    GTEST_SKIP() << "this system does not let the test make a " << GetParam().name;
  }
  const StartUpRead read = readAtStartUp(path, std::chrono::seconds(60));
  ASSERT_TRUE(read.ended) << "still reading after 60 s";
  EXPECT_EQ(read.fault, GetParam().fault);
  EXPECT_EQ(read.bytesRead, GetParam().bytesRead);
}

INSTANTIATE_TEST_SUITE_P(Reading, StartUp, ::testing::ValuesIn(kStartUpCases),
                         [](const ::testing::TestParamInfo<StartUpCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- The name in another letter case ----

TEST_F(MeasurementFileTest, TheNameInAnotherCaseIsReadAndSavedInstead) {
  const std::string upper = dir.file("PIZORA1.DAT");
  writeBytes(upper, "1,2,3,4,5,6,7\r\n");
  EXPECT_EQ(load(path), (Seven{1, 2, 3, 4, 5, 6, 7}));
  save(path, kDefaults);
  EXPECT_EQ(readBytes(upper), "8999,9001,9000,9005,1,20,9002\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"PIZORA1.DAT"});
}

TEST_F(MeasurementFileTest, AmongSeveralSpellingsTheExactNameWinsThenTheFirstByBytes) {
  writeBytes(dir.file("Pizora1.dat"), "2,2,2,2,2,2,2");
  writeBytes(dir.file("PIZORA1.DAT"), "1,1,1,1,1,1,1");
  writeBytes(dir.file("pizora1.DAT"), "3,3,3,3,3,3,3");
  EXPECT_EQ(load(path)[0], 1);  // "PIZORA1.DAT" sorts first
  writeBytes(path, "4,4,4,4,4,4,4");
  EXPECT_EQ(load(path)[0], 4);
}

// ---- File numbers ----

TEST_F(MeasurementFileTest, TheFreeFileNumberIsTheLowestNotInUse) {
  EXPECT_EQ(freeFileNumber(table), 1);
  writeBytes(path, "1");
  openForReading(table, fs, path, 1);
  openForReading(table, fs, path, 3);
  EXPECT_EQ(freeFileNumber(table), 2);
  openForReading(table, fs, path, 2);
  EXPECT_EQ(freeFileNumber(table), 4);
  closeFile(table, fs, 1);
  EXPECT_EQ(freeFileNumber(table), 1);
  closeAllFiles(table, fs);
  EXPECT_TRUE(table.open.empty());
}

TEST_F(MeasurementFileTest, ClosingANumberThatIsNotOpenDoesNothing) {
  writeBytes(path, "1,2");
  openForReading(table, fs, path, 2);
  const int callsBefore = fs.callCount;
  closeFile(table, fs, 1);
  closeFile(table, fs, 7);
  EXPECT_EQ(fs.callCount, callsBefore);
  ASSERT_EQ(table.open.size(), 1u);
  EXPECT_EQ(readValue(table, fs, 2, NumberKind::Double), 1);
  closeFile(table, fs, 2);
  EXPECT_TRUE(table.open.empty());
}

TEST_F(MeasurementFileTest, ClosingAllFilesSavesWhatWasWritten) {
  const std::string other = dir.file("other.dat");
  writeBytes(other, "5");
  openForReading(table, fs, other, 1);
  openForWriting(table, fs, path, 2);
  const std::vector<NumberValue> list = valueList(kDefaults);
  writeValueList(table, fs, 2, list);
  closeAllFiles(table, fs);
  EXPECT_TRUE(table.open.empty());
  EXPECT_EQ(readBytes(path), "8999,9001,9000,9005,1,20,9002\r\n");
}

// ---- The bare name in the directory the file system works in ----

TEST_F(MeasurementFileTest, TheBareNameIsSavedAndReadInTheFileSystemsDirectory) {
  const std::string name(kMeasurementFileName);
  EXPECT_EQ(faultOf([&] { load(name); }), FaultCode::FileNotFound);
  table.open.clear();
  save(name, kDefaults);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
  EXPECT_EQ(load(name), kDefaults);
  std::filesystem::rename(dir.file("pizora1.dat"), dir.file("PIZORA1.DAT"));
  EXPECT_EQ(load(name), kDefaults);
  // A save of a link there follows it from that directory too.
  std::filesystem::create_directory(dir.file("elsewhere"));
  std::filesystem::rename(dir.file("PIZORA1.DAT"), dir.file("elsewhere/real.dat"));
  ASSERT_EQ(symlink("elsewhere/real.dat", path.c_str()), 0);
  save(name, kFirstTuned);
  EXPECT_EQ(readBytes(dir.file("elsewhere/real.dat")), "7000,7002,7001,7003,2,7.5,7001.5\r\n");
  EXPECT_EQ(load(name), kFirstTuned);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
}

}  // namespace
}  // namespace pizora
