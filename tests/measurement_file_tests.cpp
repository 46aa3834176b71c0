// The measurement file: the exact bytes saved, the lenient reading rules, the faults of every
// failure, saving that never loses the old file, and the match of the name in another case.
#include "storage/measurement_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/fault.hpp"
#include "storage/file_faults.hpp"
#include "tests/temp_directory.hpp"

namespace pizora {
namespace {

using testing::AsUnprivilegedUser;
using testing::permissionsOf;
using testing::readBytes;
using testing::TempDirectory;
using testing::writeBytes;

// The seven fields in file order with their kinds: f1, f2, fs, fp (doubles), As, spare
// (singles), f (double).
constexpr std::array<NumberKind, 7> kFileKinds = {
    NumberKind::Double, NumberKind::Double, NumberKind::Double, NumberKind::Double,
    NumberKind::Single, NumberKind::Single, NumberKind::Double};

using Seven = std::array<double, 7>;
constexpr Seven kDefaults = {8999, 9001, 9000, 9005, 1, 20, 9002};

std::vector<NumberValue> valueList(const Seven& values) {
  std::vector<NumberValue> list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    list.push_back(NumberValue{values[i], kFileKinds[i]});
  }
  return list;
}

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
  FileSystem fs;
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
    {EROFS, FaultCode::PermissionDenied, FaultCode::PermissionDenied},
};

void PrintTo(const InjectedError& e, std::ostream* out) {
  *out << strerrorname_np(e.error);
}

class FailingSave : public MeasurementFileTest,
                    public ::testing::WithParamInterface<InjectedError> {
 protected:
  // The number of counted calls openForWriting makes, and a whole save, without failures.
  std::pair<int, int> countCalls() {
    FileSystem counting;
    const std::vector<NumberValue> list = valueList(kDefaults);
    openForWriting(table, counting, path, 1);
    const int opening = counting.callCount;
    writeValueList(table, counting, 1, list);
    closeFile(table, counting, 1);
    return {opening, counting.callCount};
  }

  // Fails the Nth call of a save for every N the save makes and checks that each failure
  // raises its fault, closes the file and leaves the directory as `restore` makes it.
  template <typename Restore, typename Check>
  void failEveryCall(Restore&& restore, Check&& check) {
    restore();
    const auto [openingCalls, savingCalls] = countCalls();
    ASSERT_GE(savingCalls, 10);
    for (int n = 1; n <= savingCalls; ++n) {
      restore();
      fs = FileSystem{};
      fs.failAtCall = n;
      fs.failErrno = GetParam().error;
      const std::vector<NumberValue> list = valueList({1, 2, 3, 4, 5, 6, 7});
      const auto opening = faultOf([&] { openForWriting(table, fs, path, 1); });
      std::optional<FaultCode> saving;
      if (!opening) {
        writeValueList(table, fs, 1, list);
        saving = faultOf([&] { closeFile(table, fs, 1); });
      }
      if (n <= openingCalls) {
        EXPECT_EQ(opening, GetParam().whileOpening) << "call " << n;
      } else {
        EXPECT_EQ(opening, std::nullopt) << "call " << n;
        EXPECT_EQ(saving, GetParam().whileSaving) << "call " << n;
      }
      EXPECT_TRUE(table.open.empty()) << "call " << n;
      check(n);
    }
  }
};

TEST_P(FailingSave, AtAnyCallLeavesTheOldFileByteForByte) {
  const std::string old = "8999,9001,9000,9005,1,20,9002.5\r\n";
  failEveryCall(
      [&] {
        writeBytes(path, old);
        chmod(path.c_str(), 0640);
      },
      [&](int n) {
        EXPECT_EQ(readBytes(path), old) << "call " << n;
        EXPECT_EQ(permissionsOf(path), 0640u) << "call " << n;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"}) << "call " << n;
      });
}

TEST_P(FailingSave, AtAnyCallLeavesNoNewFileBehind) {
  failEveryCall([&] { std::filesystem::remove(path); },
                [&](int n) { EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "call " << n; });
}

INSTANTIATE_TEST_SUITE_P(Errors, FailingSave, ::testing::ValuesIn(kInjectedErrors),
                         [](const ::testing::TestParamInfo<InjectedError>& info) {
                           return std::string(strerrorname_np(info.param.error));
                         });

TEST_F(MeasurementFileTest, AFileSystemThatCannotExchangeNamesStillSaves) {
  // EINVAL is what a file system without an atomic exchange answers, and the save goes on with
  // a plain rename; at any other call EINVAL is an ordinary failure that keeps the old file.
  const std::string old = "old\r\n";
  writeBytes(path, old);
  save(path, kDefaults);
  const int calls = fs.callCount;
  int completed = 0;
  for (int n = 1; n <= calls; ++n) {
    writeBytes(path, old);
    fs = FileSystem{};
    fs.failAtCall = n;
    fs.failErrno = EINVAL;
    const std::vector<NumberValue> list = valueList(kDefaults);
    const auto fault = faultOf([&] {
      openForWriting(table, fs, path, 1);
      writeValueList(table, fs, 1, list);
      closeFile(table, fs, 1);
    });
    EXPECT_EQ(readBytes(path), fault ? old : "8999,9001,9000,9005,1,20,9002\r\n") << "call " << n;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"}) << "call " << n;
    EXPECT_TRUE(table.open.empty()) << "call " << n;
    completed += fault ? 0 : 1;
  }
  EXPECT_EQ(completed, 1);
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

// ---- The bare name in the working directory ----

// Runs a test inside a fresh directory and goes back to the old one afterwards.
class InWorkingDirectory : public MeasurementFileTest {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

TEST_F(InWorkingDirectory, TheBareNameIsSavedAndReadInTheWorkingDirectory) {
  const std::string name(kMeasurementFileName);
  EXPECT_EQ(faultOf([&] { load(name); }), FaultCode::FileNotFound);
  table.open.clear();
  save(name, kDefaults);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"});
  EXPECT_EQ(load(name), kDefaults);
  std::filesystem::rename("pizora1.dat", "PIZORA1.DAT");
  EXPECT_EQ(load(name), kDefaults);
}

// ---- errno onto fault codes ----

struct ErrnoCase {
  FileStep step;
  int error;
  bool directoryMissing;
  FaultCode fault;
};

TEST(FaultForErrno, MapsEachConditionOntoItsFileFault) {
  using enum FileStep;
  using F = FaultCode;
  const ErrnoCase cases[] = {
      {OpenForReading, ENOENT, false, F::FileNotFound},
      {OpenForReading, ENOENT, true, F::PathNotFound},
      {OpenForWriting, ENOENT, true, F::PathNotFound},
      {Writing, ENOENT, false, F::PathNotFound},
      {OpenForReading, ENOTDIR, false, F::PathNotFound},
      {OpenForWriting, ELOOP, false, F::PathNotFound},
      {OpenForReading, ENAMETOOLONG, false, F::PathNotFound},
      {OpenForReading, EMFILE, false, F::TooManyFiles},
      {OpenForWriting, ENFILE, false, F::TooManyFiles},
      {OpenForReading, EACCES, false, F::PathFileAccessError},
      {OpenForWriting, EPERM, false, F::PathFileAccessError},
      {Writing, EACCES, false, F::PathFileAccessError},
      {OpenForReading, EISDIR, false, F::PathFileAccessError},
      {Reading, EISDIR, false, F::PathFileAccessError},
      {OpenForWriting, EROFS, false, F::PermissionDenied},
      {Writing, EROFS, false, F::PermissionDenied},
      {OpenForWriting, ETXTBSY, false, F::PermissionDenied},
      {OpenForReading, EBUSY, false, F::PermissionDenied},
      {Writing, EAGAIN, false, F::PermissionDenied},
      {Writing, ENOLCK, false, F::PermissionDenied},
      {Writing, EDEADLK, false, F::PermissionDenied},
      {Writing, ENOSPC, false, F::DiskFull},
      {Writing, EDQUOT, false, F::DiskFull},
      {Writing, EFBIG, false, F::DiskFull},
      {OpenForWriting, ENOSPC, false, F::TooManyFiles},
      {OpenForWriting, EDQUOT, false, F::TooManyFiles},
      {OpenForReading, EIO, false, F::DeviceIoError},
      {Reading, EIO, false, F::DeviceIoError},
      {Writing, EIO, false, F::DeviceIoError},
      {Writing, ESTALE, false, F::DeviceIoError},
      {OpenForReading, ENXIO, false, F::DeviceUnavailable},
      {Writing, ENODEV, false, F::DeviceUnavailable},
      {OpenForReading, ENOMEDIUM, false, F::DiskNotReady},
      {OpenForReading, EMEDIUMTYPE, false, F::DiskMediaError},
      // Anything else: the catch-all of the step.
      {OpenForReading, EINVAL, false, F::FileNotFound},
      {OpenForWriting, EINVAL, false, F::TooManyFiles},
      {Reading, EINVAL, false, F::DeviceIoError},
      {Writing, EXDEV, false, F::PathFileAccessError},
      {OpenForReading, EOVERFLOW, false, F::FileNotFound},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(faultForErrno(c.step, c.error, c.directoryMissing), c.fault)
        << strerrorname_np(c.error) << " at step " << static_cast<int>(c.step);
  }
}

}  // namespace
}  // namespace pizora
