// The Windows file system port under the measurement file: saving and reading through the
// storage layer in a temporary directory, a failure at every call of a save keeping the old file
// byte for byte with no temporary file left, and the Windows cases of what a save must refuse or
// keep: read-only files, another letter case, hard and symbolic links, directories and devices.
#include "platforms/windows/windows_files.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calc/measurement.hpp"
#include "core/fault.hpp"
#include "storage/measurement_file.hpp"
#include "tests/windows/support/windows_temp_directory.hpp"

namespace pizora {
namespace {

using support::readBytes;
using support::TempDirectory;
using support::writeBytes;

const std::string kOldLine = "8999,9001,9000,9005,1,20,9002.5\r\n";
const MeasurementSet kNewSet{1, 2, 3, 4, 5, 6, 7};
const std::string kNewLine = "1,2,3,4,5,6,7\r\n";
const std::vector<std::string> kOnlyTheFile = {"pizora1.dat"};

std::optional<FaultCode> faultOf(const std::function<void()>& statement) {
  try {
    statement();
  } catch (const Fault& fault) {
    return fault.code;
  }
  return std::nullopt;
}

// Opens `name` for writing, writes the set and closes (which saves): the fault of the opening,
// else of the save, else none.
std::optional<FaultCode> save(FileSystem& fs, const std::string& name,
                              const MeasurementSet& set = kNewSet) {
  FileTable table;
  if (auto fault = faultOf([&] { openForWriting(table, fs, name, 1); })) {
    return fault;
  }
  writeMeasurementSet(table, fs, 1, set);
  auto fault = faultOf([&] { closeFile(table, fs, 1); });
  EXPECT_TRUE(table.open.empty());
  return fault;
}

std::optional<FaultCode> load(FileSystem& fs, const std::string& name, MeasurementSet& set) {
  FileTable table;
  auto fault = faultOf([&] {
    openForReading(table, fs, name, 1);
    readMeasurementSet(table, fs, 1, set);
  });
  closeAllFiles(table, fs);
  return fault;
}

TEST(WindowsFiles, SavesAndReadsBackTheSevenValues) {
  TempDirectory dir;
  WindowsFileSystem fs(dir.path());
  ASSERT_EQ(fs.openError(), 0u);
  ASSERT_EQ(save(fs, "pizora1.dat"), std::nullopt);
  EXPECT_EQ(readBytes(dir.file("pizora1.dat")), kNewLine);
  EXPECT_EQ(dir.names(), kOnlyTheFile);

  MeasurementSet read;
  ASSERT_EQ(load(fs, "pizora1.dat", read), std::nullopt);
  EXPECT_EQ(read.f1, 1);
  EXPECT_EQ(read.fs, 3);
  EXPECT_EQ(read.As, 5);
  EXPECT_EQ(read.f, 7);

  // Saved again over the old file: replaced whole, nothing left beside it.
  MeasurementSet other = kNewSet;
  other.f = 9002.5;
  ASSERT_EQ(save(fs, "pizora1.dat", other), std::nullopt);
  EXPECT_EQ(readBytes(dir.file("pizora1.dat")), "1,2,3,4,5,6,9002.5\r\n");
  EXPECT_EQ(dir.names(), kOnlyTheFile);
}

TEST(WindowsFiles, RelativeNamesResolveAgainstTheDirectoryGivenNotTheProcesssOwn) {
  TempDirectory dir;
  TempDirectory elsewhere;
  WindowsFileSystem fs(dir.path());
  ASSERT_EQ(save(fs, "pizora1.dat"), std::nullopt);
  EXPECT_EQ(dir.names(), kOnlyTheFile);
  EXPECT_TRUE(elsewhere.names().empty());
  // Both separators work in a name below the directory.
  ASSERT_TRUE(CreateDirectoryW((dir.widePath() + L"\\sub").c_str(), nullptr));
  ASSERT_EQ(save(fs, "sub/pizora1.dat"), std::nullopt);
  EXPECT_EQ(readBytes(dir.file("sub\\pizora1.dat")), kNewLine);
}

// Names are UTF-8 in the port and wide in Windows: a directory spelt outside ASCII works, and a
// name that is no UTF-8 at all is a bad path, never some other file.
TEST(WindowsFiles, NamesAreUtf8) {
  TempDirectory dir;
  const std::string name = "Quarze-\xc2\xb5-\xe6\x99\xb6";  // "Quarze-µ-晶"
  ASSERT_TRUE(CreateDirectoryW((dir.widePath() + L"\\Quarze-\u00b5-\u6676").c_str(), nullptr));
  WindowsFileSystem fs(dir.file(name));
  ASSERT_EQ(fs.openError(), 0u);
  ASSERT_EQ(save(fs, "pizora1.dat"), std::nullopt);
  EXPECT_EQ(readBytes(dir.file(name + "\\pizora1.dat")), kNewLine);
  std::vector<std::string> names;
  ASSERT_FALSE(WindowsFileSystem(dir.path()).listDirectory(FileStep::Reading, ".", names).failed());
  EXPECT_EQ(names, std::vector<std::string>{name});

  FileStatus status;
  const FileResult bad = fs.fileStatus(FileStep::OpenForReading, "pizora\xff.dat", status);
  EXPECT_EQ(bad.fault, FaultCode::PathNotFound);
  EXPECT_EQ(WindowsFileSystem("\xc3(").openError(),
            static_cast<std::uint32_t>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(WindowsFiles, ADirectoryThatIsNotThereCannotBeUsed) {
  TempDirectory dir;
  WindowsFileSystem missing(dir.file("not-there"));
  EXPECT_EQ(missing.openError(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  MeasurementSet set;
  EXPECT_NE(load(missing, "pizora1.dat", set), std::nullopt);
  EXPECT_NE(save(missing, "pizora1.dat"), std::nullopt);

  ASSERT_TRUE(writeBytes(dir.file("plain"), "x"));
  WindowsFileSystem file(dir.file("plain"));
  EXPECT_NE(file.openError(), 0u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"plain"});
}

// A save and the clean-up of temporary files, one after the other, without failures: the names
// of their counted calls, and how many of them were the opening's.
struct SaveCalls {
  std::vector<std::string_view> names;
  std::size_t opening = 0;
};

struct InjectedError {
  DWORD error;
  FaultCode whileOpening;
  FaultCode whileSaving;
  const char* name;
};

const InjectedError kInjectedErrors[] = {
    {ERROR_DISK_FULL, FaultCode::TooManyFiles, FaultCode::DiskFull, "DiskFull"},
    {ERROR_ACCESS_DENIED, FaultCode::PathFileAccessError, FaultCode::PathFileAccessError,
     "AccessDenied"},
    {ERROR_SHARING_VIOLATION, FaultCode::PermissionDenied, FaultCode::PermissionDenied,
     "SharingViolation"},
    {ERROR_CRC, FaultCode::DiskMediaError, FaultCode::DiskMediaError, "Crc"},
    {ERROR_GEN_FAILURE, FaultCode::DeviceIoError, FaultCode::DeviceIoError, "GenFailure"},
};

// Whether the save still succeeds when its call `name` fails with `error`: the listing of the
// clean-up never fails a save, and over an old file a directory that takes no new entries sends
// the save to write the old file in place.
bool saveSurvivesFailure(std::string_view name, DWORD error, bool oldFile) {
  if (name == "listDirectory") {
    return true;
  }
  return oldFile && name == "directoryCheckWritable" && error == ERROR_ACCESS_DENIED;
}

class FailingSave : public ::testing::TestWithParam<InjectedError> {
 protected:
  SaveCalls countCalls() {
    WindowsFileSystem counting(dir.path());
    counting.recordCalls = true;
    FileTable table;
    openForWriting(table, counting, "pizora1.dat", 1);
    SaveCalls calls;
    calls.opening = counting.calls.size();
    writeMeasurementSet(table, counting, 1, kNewSet);
    closeFile(table, counting, 1);
    calls.names = counting.calls;
    return calls;
  }

  // Fails each counted call of the save in turn: before the save itself the opening faults,
  // else the save either survives (the new line saved) or faults keeping the old file.
  void failEveryCall(bool oldFile) {
    const InjectedError& injected = GetParam();
    const auto restore = [&] {
      support::removeTree(support::widen(dir.file("pizora1.dat")));
      if (oldFile) {
        ASSERT_TRUE(writeBytes(dir.file("pizora1.dat"), kOldLine));
      }
    };
    restore();
    const SaveCalls calls = countCalls();
    ASSERT_GE(calls.names.size(), 8u);
    const std::vector<std::string> kept = oldFile ? kOnlyTheFile : std::vector<std::string>{};
    int survived = 0;
    for (std::size_t n = 1; n <= calls.names.size(); ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + ", " + std::string(calls.names[n - 1]) +
                   ", fails with " + injected.name);
      restore();
      WindowsFileSystem fs(dir.path());
      fs.failAtCall = static_cast<int>(n);
      fs.failError = injected.error;
      const std::optional<FaultCode> fault = save(fs, "pizora1.dat");
      if (n <= calls.opening) {
        EXPECT_EQ(fault, injected.whileOpening);
      } else if (saveSurvivesFailure(calls.names[n - 1], injected.error, oldFile)) {
        EXPECT_EQ(fault, std::nullopt);
        EXPECT_EQ(readBytes(dir.file("pizora1.dat")), kNewLine);
        EXPECT_EQ(dir.names(), kOnlyTheFile);
        ++survived;
        continue;
      } else {
        EXPECT_EQ(fault, injected.whileSaving);
      }
      if (oldFile) {
        EXPECT_EQ(readBytes(dir.file("pizora1.dat")), kOldLine);
      }
      EXPECT_EQ(dir.names(), kept);
    }
    EXPECT_GE(survived, 1);
  }

  TempDirectory dir;
};

TEST_P(FailingSave, AtAnyCallKeepsTheOldFileByteForByteAndLeavesNoTemporaryFile) {
  failEveryCall(true);
}

TEST_P(FailingSave, AtAnyCallWithoutAFileLeavesNoFileAtAll) {
  failEveryCall(false);
}

INSTANTIATE_TEST_SUITE_P(Errors, FailingSave, ::testing::ValuesIn(kInjectedErrors),
                         [](const ::testing::TestParamInfo<InjectedError>& info) {
                           return std::string(info.param.name);
                         });

TEST(WindowsFiles, TheSaveMovesTheNewFileOverTheOldAndHasNoExchange) {
  TempDirectory dir;
  ASSERT_TRUE(writeBytes(dir.file("pizora1.dat"), kOldLine));
  WindowsFileSystem fs(dir.path());
  fs.recordCalls = true;
  ASSERT_EQ(save(fs, "pizora1.dat"), std::nullopt);
  const auto count = [&](std::string_view name) {
    return std::count(fs.calls.begin(), fs.calls.end(), name);
  };
  EXPECT_EQ(count("fileCreateTemporary"), 1);
  EXPECT_EQ(count("fileSync"), 1);
  EXPECT_EQ(count("fileExchange"), 1);
  EXPECT_EQ(count("fileRename"), 1);
  EXPECT_EQ(count("fileOpenForUpdate"), 0);
  EXPECT_EQ(fs.fileExchange("a", "b").condition, FileCondition::CannotExchange);
}

// Storage checks the write bits before it writes: read-only is mode 0444, so the save faults at
// the opening, as a file without write bits does on Linux, and nothing is made or changed.
TEST(WindowsFiles, AReadOnlyFileFaultsBeforeAnythingIsWritten) {
  TempDirectory dir;
  const std::string path = dir.file("pizora1.dat");
  ASSERT_TRUE(writeBytes(path, kOldLine));
  ASSERT_TRUE(SetFileAttributesW(support::widen(path).c_str(), FILE_ATTRIBUTE_READONLY));
  WindowsFileSystem fs(dir.path());
  FileStatus status;
  ASSERT_FALSE(fs.fileStatus(FileStep::Writing, "pizora1.dat", status).failed());
  EXPECT_EQ(status.permissions, 0444u);
  fs.recordCalls = true;
  EXPECT_EQ(save(fs, "pizora1.dat"), FaultCode::PathFileAccessError);
  for (const std::string_view call : fs.calls) {
    EXPECT_NE(call, "fileCreateTemporary");
    EXPECT_NE(call, "fileOpenForUpdate");
  }
  EXPECT_EQ(readBytes(path), kOldLine);
  EXPECT_EQ(dir.names(), kOnlyTheFile);
  EXPECT_NE(support::attributesOf(path) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(WindowsFiles, PermissionsSetAndClearTheReadOnlyAttribute) {
  TempDirectory dir;
  WindowsFileSystem fs(dir.path());
  FileHandle file = kNoFile;
  std::string path;
  FileStatus status;
  ASSERT_FALSE(fs.fileCreateTemporary("", "pizora1.dat", file, path, status).failed());
  EXPECT_EQ(status.permissions, 0666u);
  EXPECT_EQ(status.owner, fs.effectiveUser());
  EXPECT_EQ(temporaryFileProcess(path, "pizora1.dat"),
            static_cast<ProcessId>(GetCurrentProcessId()));
  ASSERT_FALSE(fs.fileSetPermissions(file, 0444).failed());
  EXPECT_NE(support::attributesOf(dir.file(path)) & FILE_ATTRIBUTE_READONLY, 0u);
  ASSERT_FALSE(fs.fileSetPermissions(file, 0644).failed());
  EXPECT_EQ(support::attributesOf(dir.file(path)) & FILE_ATTRIBUTE_READONLY, 0u);
  // A read-only temporary file can still be removed, as unlink would on Linux.
  ASSERT_FALSE(fs.fileSetPermissions(file, 0444).failed());
  ASSERT_FALSE(fs.fileClose(FileStep::Writing, file).failed());
  EXPECT_FALSE(fs.fileRemove(path).failed());
  EXPECT_TRUE(dir.names().empty());
}

// Linux finds PIZORA1.DAT for pizora1.dat and replaces it under its own name; so does Windows.
TEST(WindowsFiles, AFileInAnotherLetterCaseIsFoundAndReplacedUnderItsOwnName) {
  TempDirectory dir;
  ASSERT_TRUE(writeBytes(dir.file("PIZORA1.DAT"), kOldLine));
  WindowsFileSystem fs(dir.path());
  MeasurementSet read;
  ASSERT_EQ(load(fs, "pizora1.dat", read), std::nullopt);
  EXPECT_EQ(read.f, 9002.5);
  ASSERT_EQ(save(fs, "pizora1.dat"), std::nullopt);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"PIZORA1.DAT"});
  EXPECT_EQ(readBytes(dir.file("PIZORA1.DAT")), kNewLine);
}

TEST(WindowsFiles, ADirectoryNamedLikeTheFileIsRefusedAndLeftAlone) {
  TempDirectory dir;
  ASSERT_TRUE(CreateDirectoryW((dir.widePath() + L"\\pizora1.dat").c_str(), nullptr));
  WindowsFileSystem fs(dir.path());
  MeasurementSet read;
  EXPECT_EQ(load(fs, "pizora1.dat", read), FaultCode::PathFileAccessError);
  FileHandle file = kNoFile;
  const FileResult opened = fs.fileOpenForReading("pizora1.dat", file);
  EXPECT_EQ(opened.fault, FaultCode::PathFileAccessError);
  EXPECT_EQ(opened.condition, FileCondition::None);
  EXPECT_EQ(save(fs, "pizora1.dat"), FaultCode::PathFileAccessError);
  EXPECT_NE(support::attributesOf(dir.file("pizora1.dat")) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(dir.names(), kOnlyTheFile);
}

// A device is never read nor written as a file, and never waited on.
TEST(WindowsFiles, DevicesAreRefusedLikeFilesThatAreNotRegular) {
  TempDirectory dir;
  WindowsFileSystem fs(dir.path());
  for (const char* device : {"NUL", "nul"}) {
    SCOPED_TRACE(device);
    FileStatus status;
    if (!fs.fileStatus(FileStep::OpenForWriting, device, status).failed()) {
      EXPECT_FALSE(status.isRegular);
      EXPECT_FALSE(status.isDirectory);
    }
    FileHandle file = kNoFile;
    const FileResult opened = fs.fileOpenForReading(device, file);
    EXPECT_EQ(opened.fault, FaultCode::PathFileAccessError);
    MeasurementSet read;
    EXPECT_NE(load(fs, device, read), std::nullopt);
    EXPECT_EQ(save(fs, device), FaultCode::PathFileAccessError);
  }
  EXPECT_TRUE(dir.names().empty());
}

// A file with a second name is written in place, as on Linux, so both names keep one file.
TEST(WindowsFiles, AFileWithHardLinksIsWrittenInPlace) {
  TempDirectory dir;
  ASSERT_TRUE(writeBytes(dir.file("pizora1.dat"), kOldLine + "and more after the line\r\n"));
  ASSERT_TRUE(CreateHardLinkW(support::widen(dir.file("other.dat")).c_str(),
                              support::widen(dir.file("pizora1.dat")).c_str(), nullptr));
  WindowsFileSystem fs(dir.path());
  FileStatus status;
  ASSERT_FALSE(fs.fileStatus(FileStep::Writing, "pizora1.dat", status).failed());
  EXPECT_EQ(status.links, 2u);
  fs.recordCalls = true;
  ASSERT_EQ(save(fs, "pizora1.dat"), std::nullopt);
  EXPECT_NE(std::find(fs.calls.begin(), fs.calls.end(), "fileOpenForUpdate"), fs.calls.end());
  EXPECT_EQ(readBytes(dir.file("pizora1.dat")), kNewLine);
  EXPECT_EQ(readBytes(dir.file("other.dat")), kNewLine);
  EXPECT_EQ((std::vector<std::string>{"other.dat", "pizora1.dat"}), dir.names());
}

// A symbolic link is kept: the save replaces the file it leads to, in that file's directory.
TEST(WindowsFiles, ASymbolicLinkIsKeptAndTheFileItLeadsToReplaced) {
  TempDirectory dir;
  ASSERT_TRUE(CreateDirectoryW((dir.widePath() + L"\\real").c_str(), nullptr));
  ASSERT_TRUE(writeBytes(dir.file("real\\target.dat"), kOldLine));
  // Wine answers success without making the link, so the link itself is looked for.
  if (!CreateSymbolicLinkW(support::widen(dir.file("pizora1.dat")).c_str(),
                           support::widen(dir.file("real\\target.dat")).c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      support::attributesOf(dir.file("pizora1.dat")) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  WindowsFileSystem fs(dir.path());
  FileStatus status;
  const FileResult looked = fs.fileStatus(FileStep::OpenForWriting, "pizora1.dat", status);
  ASSERT_FALSE(looked.failed()) << static_cast<int>(looked.fault);
  EXPECT_TRUE(status.isSymbolicLink);
  MeasurementSet read;
  ASSERT_EQ(load(fs, "pizora1.dat", read), std::nullopt);
  EXPECT_EQ(read.f, 9002.5);
  ASSERT_EQ(save(fs, "pizora1.dat"), std::nullopt);
  EXPECT_NE(support::attributesOf(dir.file("pizora1.dat")) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(readBytes(dir.file("real\\target.dat")), kNewLine);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"pizora1.dat", "real"}));
}

// While the file is open for reading another program may still move it away and put a new one
// in its place, as replacing a file on Windows goes: without the delete sharing the first move
// would be refused.
TEST(WindowsFiles, AFileBeingReadCanBeMovedAwayAndReplacedFromOutside) {
  TempDirectory dir;
  ASSERT_TRUE(writeBytes(dir.file("pizora1.dat"), kOldLine));
  ASSERT_TRUE(writeBytes(dir.file("new.dat"), kNewLine));
  WindowsFileSystem fs(dir.path());
  FileHandle file = kNoFile;
  ASSERT_FALSE(fs.fileOpenForReading("pizora1.dat", file).failed());
  EXPECT_TRUE(MoveFileExW(support::widen(dir.file("pizora1.dat")).c_str(),
                          support::widen(dir.file("old.dat")).c_str(), 0))
      << GetLastError();
  EXPECT_TRUE(MoveFileExW(support::widen(dir.file("new.dat")).c_str(),
                          support::widen(dir.file("pizora1.dat")).c_str(), 0))
      << GetLastError();
  char buffer[64];
  std::size_t got = 0;
  ASSERT_FALSE(fs.fileRead(file, buffer, sizeof buffer, got).failed());
  EXPECT_EQ(std::string(buffer, got), kOldLine);
  ASSERT_FALSE(fs.fileRead(file, buffer, sizeof buffer, got).failed());
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(fs.fileClose(FileStep::Reading, file).failed());
  EXPECT_EQ(readBytes(dir.file("pizora1.dat")), kNewLine);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"old.dat", "pizora1.dat"}));
}

// Sets the time a file last changed `seconds` back, as if it had been left there that long ago.
void ageFile(const std::string& path, int seconds) {
  const HANDLE handle = CreateFileW(support::widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  ticks.QuadPart -= static_cast<ULONGLONG>(seconds) * 10'000'000ULL;
  FILETIME then{ticks.LowPart, ticks.HighPart};
  EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &then));
  CloseHandle(handle);
}

// A lock is the open handle's: a second handle of the same file finds it Busy until the first is
// closed; a temporary file is locked from its creation.
TEST(WindowsFiles, ALockIsHeldUntilItsHandleIsClosed) {
  TempDirectory dir;
  ASSERT_TRUE(writeBytes(dir.file("data"), "x"));
  WindowsFileSystem fs(dir.path());
  FileStatus status;
  FileHandle first = kNoFile;
  FileHandle second = kNoFile;
  ASSERT_FALSE(fs.fileOpenForLocking("data", first, status).failed());
  ASSERT_FALSE(fs.fileOpenForLocking("data", second, status).failed());
  EXPECT_FALSE(fs.fileLock(first).failed());
  EXPECT_TRUE(fs.fileLock(second).is(FileCondition::Busy));
  EXPECT_FALSE(fs.fileClose(FileStep::Writing, first).failed());
  EXPECT_FALSE(fs.fileLock(second).failed());
  EXPECT_FALSE(fs.fileClose(FileStep::Writing, second).failed());

  FileHandle made = kNoFile;
  std::string path;
  ASSERT_FALSE(fs.fileCreateTemporary("", "pizora1.dat", made, path, status).failed());
  ASSERT_FALSE(fs.fileOpenForLocking(path, second, status).failed());
  EXPECT_TRUE(fs.fileLock(second).is(FileCondition::Busy));
  EXPECT_FALSE(fs.fileClose(FileStep::Writing, made).failed());
  EXPECT_FALSE(fs.fileLock(second).failed());
  EXPECT_FALSE(fs.fileClose(FileStep::Writing, second).failed());
}

// What a killed save left goes with the next save once it is old and unlocked; a temporary file
// of a save still under way (held open, so locked, however old) stays, and so do a young one and
// anything not named exactly like one.
TEST(WindowsFiles, TheNextSaveRemovesOnlyOldUnlockedTemporaryFiles) {
  TempDirectory dir;
  const ProcessId gone = static_cast<ProcessId>(support::endedProcess());
  const std::string stale = temporaryFileName("pizora1.dat", gone, "abcd1234");
  const std::string young = temporaryFileName("pizora1.dat", gone, "youngone");
  ASSERT_TRUE(writeBytes(dir.file(stale), "stale"));
  ASSERT_TRUE(writeBytes(dir.file(young), "young"));
  ASSERT_TRUE(writeBytes(dir.file(".pizora1.dat.x"), "other"));
  ageFile(dir.file(stale), 2 * kStaleTemporarySeconds);
  ageFile(dir.file(".pizora1.dat.x"), 2 * kStaleTemporarySeconds);
  WindowsFileSystem fs(dir.path());
  FileHandle running = kNoFile;
  std::string runningName;
  FileStatus status;
  ASSERT_FALSE(fs.fileCreateTemporary("", "pizora1.dat", running, runningName, status).failed());
  ageFile(dir.file(runningName), 2 * kStaleTemporarySeconds);
  ASSERT_EQ(save(fs, "pizora1.dat"), std::nullopt);
  EXPECT_FALSE(fs.fileClose(FileStep::Writing, running).failed());
  std::vector<std::string> expected = {runningName, young, ".pizora1.dat.x", "pizora1.dat"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
}

// Reading stops at the 64 KiB storage asks for, whatever follows in the file.
TEST(WindowsFiles, ReadingStopsAtTheMostBytesRead) {
  TempDirectory dir;
  ASSERT_TRUE(writeBytes(dir.file("pizora1.dat"),
                         std::string(kMostBytesRead - 4, ' ') + "1,2,3,4,5,6,7\r\n"));
  WindowsFileSystem fs(dir.path());
  MeasurementSet read;
  // "1,2," fits; the rest is past the end.
  EXPECT_EQ(load(fs, "pizora1.dat", read), FaultCode::InputPastEndOfFile);
  EXPECT_EQ(read.f1, 1);
  EXPECT_EQ(read.f2, 2);
  EXPECT_EQ(read.fs, MeasurementSet{}.fs);
}

}  // namespace
}  // namespace pizora
