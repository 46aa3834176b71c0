// Saving the measurement file under faults, seen from the whole program and from outside it: F7
// with each counted file-system call of the save failing in turn, and a saving process killed at
// random moments. The old file must survive byte for byte (or be replaced whole), no temporary
// file may stay behind a failed save, and the fault must be the one the failure table names; a
// failure the save survives (tests/support/save_calls.hpp) must leave the file saved. What a
// killed save leaves behind, the next save a minute later removes.
// PIZORA_LONG=1 kills the saving process thousands of times instead of hundreds (ctest -L long).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/main_loop.hpp"
#include "core/fault.hpp"
#include "input/key_names.hpp"
#include "platforms/headless/scripted_platform.hpp"
#include "platforms/posix/files.hpp"
#include "screen/readback.hpp"
#include "storage/measurement_file.hpp"
#include "tests/support/key_scripts.hpp"
#include "tests/support/lock_holder.hpp"
#include "tests/support/save_calls.hpp"
#include "tests/support/temp_directory.hpp"

namespace pizora {
namespace {

using support::readBytes;
using support::TempDirectory;
using support::writeBytes;

constexpr const char* kDefaultsLine = "8999,9001,9000,9005,1,20,9002\r\n";

bool longRun() {
  const char* flag = std::getenv("PIZORA_LONG");
  return flag != nullptr && std::string(flag) == "1";
}

// ---- F7 with a failing call ----

struct RunOutcome {
  bool ended = false;  // false: the program waits for a key the script does not have
  int exitCode = -1;
  std::string faultReport;
  std::string shownF;     // row 15 from column 51: "At  ######.### kHz"
  std::string promptRow;  // row 11 from column 10, where a failed save says so
  int calls = 0;          // counted file-system calls of the run
  std::vector<std::string_view> callNames;
};

// Where the keys of a run come from: the keyboard, or a redirected standard input (a script),
// after which a failed save ends the run at once.
enum class Keys { Keyboard, Redirected };

std::string cellsAt(const Raster& raster, int row, int column, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c) {
    const CellReading cell = readCell(raster, row, c);
    text += cell.kind == CellKind::Glyph ? static_cast<char>(cell.code) : ' ';
  }
  return text;
}

// The whole program with its files in `dir` and the keys of `script`; the Nth counted call fails
// when failAtCall is N.
RunOutcome runProgram(const TempDirectory& dir, const std::string& script, int failAtCall = 0,
                      int failErrno = 0, Keys keys = Keys::Keyboard) {
  ScriptedPlatform platform;
  platform.stdoutRedirected = true;  // no exit prompt waiting for a key
  if (keys == Keys::Keyboard) {
    support::scriptKeys(platform, script);
  } else {
    platform.redirectStdin(support::bytesOf(script));
  }
  PosixFileSystem fs(dir.path().string());
  fs.recordCalls = true;
  fs.failAtCall = failAtCall;
  fs.failErrno = failErrno;
  auto screen = std::make_unique<Screen>();
  RunOutcome outcome;
  try {
    const RunResult result = runPizora(platform, fs, *screen);
    outcome.ended = true;
    outcome.exitCode = result.exitCode;
    outcome.faultReport = result.faultReport;
  } catch (const ScriptExhausted&) {
  }
  outcome.shownF = cellsAt(screen->canvas.raster, 15, 51, 18);
  outcome.promptRow = cellsAt(screen->canvas.raster, 11, 10, 60);
  outcome.calls = fs.callCount;
  outcome.callNames = fs.calls;
  return outcome;
}

// The number of counted calls openForWriting makes on the measurement file as it stands.
int openingCalls(const std::string& path) {
  PosixFileSystem fs;
  FileTable table;
  openForWriting(table, fs, path, 1);
  table.open.clear();
  return fs.callCount;
}

struct InjectedError {
  int error;
  FaultCode whileOpening;  // the checks of the file and its directory when it is opened
  FaultCode whileSaving;   // the writing of the new content when it is closed
};

const InjectedError kInjectedErrors[] = {
    {ENOSPC, FaultCode::TooManyFiles, FaultCode::DiskFull},
    {EIO, FaultCode::DeviceIoError, FaultCode::DeviceIoError},
    {EACCES, FaultCode::PathFileAccessError, FaultCode::PathFileAccessError},
    {EPERM, FaultCode::PathFileAccessError, FaultCode::PathFileAccessError},
    {EROFS, FaultCode::PermissionDenied, FaultCode::PermissionDenied},
};

class SaveFault : public ::testing::TestWithParam<InjectedError> {
 protected:
  // Whether the save of `whole` (a run that saved) survives its call `before + n` failing.
  bool survives(const RunOutcome& whole, int before, int opening, int n, bool oldFile) const {
    return n > opening && support::saveSurvivesFailure(
                              whole.callNames, static_cast<std::size_t>(before + opening),
                              static_cast<std::size_t>(before + n - 1), GetParam().error, oldFile);
  }

  TempDirectory dir;
  const std::string path = dir.file("pizora1.dat");
};

// At the keyboard the failed save keeps the readings on the screen (f is still the 9002.5 of
// the file), says on the prompt row what failed, and the old file is as it was.
TEST_P(SaveFault, AtTheKeyboardKeepsTheReadingsAndTheOldFileAndSaysWhatFailed) {
  const std::string old = "8999,9001,9000,9005,1,20,9002.5\r\n";
  writeBytes(path, old);
  const int opening = openingCalls(path);
  const int before = runProgram(dir, "").calls;
  const RunOutcome whole = runProgram(dir, "{F7}");
  ASSERT_TRUE(whole.ended);
  const int saveCalls = whole.calls - before;
  ASSERT_GE(saveCalls, 10);
  for (int n = 1; n <= saveCalls; ++n) {
    writeBytes(path, old);
    const RunOutcome outcome = runProgram(dir, "{F7}", before + n, GetParam().error);
    if (survives(whole, before, opening, n, true)) {
      EXPECT_TRUE(outcome.ended) << "call " << n;
      EXPECT_EQ(outcome.exitCode, 0) << "call " << n;
      EXPECT_EQ(readBytes(path), old) << "call " << n;  // the readings of the file, saved again
      EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"}) << "call " << n;
      continue;
    }
    const FaultCode expected = n <= opening ? GetParam().whileOpening : GetParam().whileSaving;
    const std::string message =
        "Not saved: " + std::string(faultMessage(expected)) + " - F7 to try again";
    EXPECT_FALSE(outcome.ended) << "call " << n;
    EXPECT_EQ(outcome.shownF, "At    9002.500 kHz") << "call " << n;
    EXPECT_EQ(outcome.promptRow.substr(0, message.size()), message) << "call " << n;
    EXPECT_EQ(readBytes(path), old) << "call " << n;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"}) << "call " << n;
  }
  std::printf("%s: each of the %d calls of the save failed in turn\n",
              strerrorname_np(GetParam().error), saveCalls);
}

// With the keys from a redirected standard input, and after the trap was taken at start-up (a
// short file): the failed save is reported with the fault of the failure table, the program ends
// with 255 at once, and the old file is as it was.
TEST_P(SaveFault, LaterFaultIsReportedWithItsCodeAndKeepsTheOldFile) {
  const std::string old = "8999,9001,9000,9005,1,20\r\n";
  writeBytes(path, old);
  const int opening = openingCalls(path);
  const int before = runProgram(dir, "").calls;
  const RunOutcome whole = runProgram(dir, "{F7}");
  ASSERT_TRUE(whole.ended);
  ASSERT_EQ(whole.exitCode, 0);
  const int saveCalls = whole.calls - before;
  for (int n = 1; n <= saveCalls; ++n) {
    writeBytes(path, old);
    const RunOutcome outcome =
        runProgram(dir, "{F7}", before + n, GetParam().error, Keys::Redirected);
    if (survives(whole, before, opening, n, true)) {
      EXPECT_TRUE(outcome.ended) << "call " << n;
      EXPECT_EQ(outcome.exitCode, 0) << "call " << n;
      EXPECT_EQ(readBytes(path), kDefaultsLine) << "call " << n;
      EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"}) << "call " << n;
      continue;
    }
    const FaultCode expected = n <= opening ? GetParam().whileOpening : GetParam().whileSaving;
    const std::string start = std::string(faultMessage(expected)) + " in line ";
    ASSERT_TRUE(outcome.ended) << "call " << n;
    EXPECT_EQ(outcome.exitCode, 255) << "call " << n;
    EXPECT_TRUE(outcome.faultReport.starts_with(start))
        << "call " << n << ": " << outcome.faultReport;
    EXPECT_EQ(readBytes(path), old) << "call " << n;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"pizora1.dat"}) << "call " << n;
  }
}

// With no file yet (so the trap is taken at start-up) and the keys redirected, a failed save is
// reported and leaves no file, nor a temporary one.
TEST_P(SaveFault, NoFileBeforeMeansNoFileAfter) {
  const int opening = openingCalls(path);
  const int before = runProgram(dir, "").calls;
  const RunOutcome whole = runProgram(dir, "{F7}");
  ASSERT_TRUE(whole.ended);
  ASSERT_EQ(readBytes(path), kDefaultsLine);
  const int saveCalls = whole.calls - before;
  for (int n = 1; n <= saveCalls; ++n) {
    std::remove(path.c_str());
    const RunOutcome outcome =
        runProgram(dir, "{F7}", before + n, GetParam().error, Keys::Redirected);
    if (survives(whole, before, opening, n, false)) {
      EXPECT_TRUE(outcome.ended) << "call " << n;
      EXPECT_EQ(outcome.exitCode, 0) << "call " << n;
      EXPECT_EQ(readBytes(path), kDefaultsLine) << "call " << n;
      continue;
    }
    const FaultCode expected = n <= opening ? GetParam().whileOpening : GetParam().whileSaving;
    ASSERT_TRUE(outcome.ended) << "call " << n;
    EXPECT_EQ(outcome.exitCode, 255) << "call " << n;
    EXPECT_TRUE(outcome.faultReport.starts_with(std::string(faultMessage(expected)) + " in line "))
        << "call " << n << ": " << outcome.faultReport;
    EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "call " << n;
  }
  std::printf("%s: each of the %d calls of saving a new file failed in turn\n",
              strerrorname_np(GetParam().error), saveCalls);
}

INSTANTIATE_TEST_SUITE_P(Errors, SaveFault, ::testing::ValuesIn(kInjectedErrors),
                         [](const ::testing::TestParamInfo<InjectedError>& info) {
                           return std::string(strerrorname_np(info.param.error));
                         });

// ---- Limits and locks ----

// What a run in a child process showed: its prompt row, f, whether it ended, its fault report,
// or the signal that ended the child itself.
struct ChildOutcome {
  int signal = 0;
  bool ended = false;
  int exitCode = -1;
  std::string promptRow;
  std::string faultReport;
  long waitedMs = 0;
};

// F7 in a child process under a file-size limit of 0 bytes (`ulimit -f 0`), set up as the
// program's main sets it up: the save's write fails with EFBIG instead of ending the process.
ChildOutcome runUnderNoFileSize(const TempDirectory& dir, Keys keys) {
  int result[2];
  if (pipe(result) != 0) {
    std::abort();
  }
  const pid_t child = fork();
  if (child < 0) {
    std::abort();
  }
  if (child == 0) {
    close(result[0]);
    ignoreFileSizeLimitSignal();
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &none) != 0) {
      _exit(2);
    }
    const RunOutcome outcome = runProgram(dir, "{F7}", 0, 0, keys);
    const std::string text = std::string(outcome.ended ? "1" : "0") + "\n" +
                             std::to_string(outcome.exitCode) + "\n" + outcome.promptRow + "\n" +
                             outcome.faultReport;
    _exit(write(result[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  close(result[1]);
  std::string text;
  char block[512];
  for (ssize_t got = 0; (got = read(result[0], block, sizeof block)) > 0;) {
    text.append(block, static_cast<std::size_t>(got));
  }
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ChildOutcome outcome;
  if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
    return outcome;
  }
  const std::size_t first = text.find('\n');
  const std::size_t second = text.find('\n', first + 1);
  const std::size_t third = text.find('\n', second + 1);
  if (third == std::string::npos) {
    return outcome;
  }
  outcome.ended = text.substr(0, first) == "1";
  outcome.exitCode = std::stoi(text.substr(first + 1, second - first - 1));
  outcome.promptRow = text.substr(second + 1, third - second - 1);
  outcome.faultReport = text.substr(third + 1);
  return outcome;
}

// At the keyboard the failed save says so and keeps the readings and the old file; with the
// keys redirected it ends with the report. Either way nothing is left behind.
TEST(SaveLimits, AFileSizeLimitFailsTheSaveAsAFullDisk) {
  for (const bool oldFile : {true, false}) {
    for (const Keys keys : {Keys::Keyboard, Keys::Redirected}) {
      SCOPED_TRACE(std::string(oldFile ? "over an old file, " : "a new file, ") +
                   (keys == Keys::Keyboard ? "at the keyboard" : "keys redirected"));
      TempDirectory dir;
      const std::string old = "8999,9001,9000,9005,1,20,9002.5\r\n";
      if (oldFile) {
        writeBytes(dir.file("pizora1.dat"), old);
      }
      const ChildOutcome outcome = runUnderNoFileSize(dir, keys);
      ASSERT_EQ(outcome.signal, 0) << strsignal(outcome.signal);
      if (keys == Keys::Keyboard) {
        EXPECT_FALSE(outcome.ended);
        EXPECT_EQ(outcome.promptRow,
                  "Not saved: Disk full - F7 to try again" + std::string(60 - 38, ' '));
      } else {
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exitCode, 255);
        EXPECT_TRUE(outcome.faultReport.starts_with("Disk full in line ")) << outcome.faultReport;
      }
      EXPECT_EQ(dir.names(),
                oldFile ? std::vector<std::string>{"pizora1.dat"} : std::vector<std::string>{});
      if (oldFile) {
        EXPECT_EQ(readBytes(dir.file("pizora1.dat")), old);
      }
    }
  }
}

using support::LockHolder;

// F7 while another program holds the file (of two names, so written in place) locked: after
// the wait the prompt row says the file is in use, the readings and the file stay; with the
// keys redirected the run ends with the report of the fault ("Permission denied"). Once the
// lock is gone, F7 saves.
TEST(SaveLocks, AFileHeldLockedIsNotSavedAndTheUserIsToldItIsInUse) {
  TempDirectory dir;
  const std::string path = dir.file("pizora1.dat");
  const std::string old = "8999,9001,9000,9005,1,20,9002.5\r\n";
  writeBytes(path, old);
  ASSERT_EQ(link(path.c_str(), dir.file("second-name").c_str()), 0);
  const auto run = [&](Keys keys, const std::string& script) {
    ScriptedPlatform platform;
    platform.stdoutRedirected = true;
    if (keys == Keys::Keyboard) {
      support::scriptKeys(platform, script);
    } else {
      platform.redirectStdin(support::bytesOf(script));
    }
    PosixFileSystem fs(dir.path().string());
    fs.skipWaits = true;
    auto screen = std::make_unique<Screen>();
    ChildOutcome outcome;
    try {
      const RunResult result = runPizora(platform, fs, *screen);
      outcome.ended = true;
      outcome.exitCode = result.exitCode;
      outcome.faultReport = result.faultReport;
    } catch (const ScriptExhausted&) {
    }
    outcome.promptRow = cellsAt(screen->canvas.raster, 11, 10, 60);
    outcome.waitedMs = fs.waitedMs;
    return outcome;
  };
  {
    const LockHolder other(path);
    ASSERT_TRUE(other.locked());
    const ChildOutcome keyboard = run(Keys::Keyboard, "{F7}");
    EXPECT_FALSE(keyboard.ended);
    EXPECT_EQ(keyboard.promptRow,
              "Not saved: the file is in use - F7 to try again" + std::string(60 - 47, ' '));
    EXPECT_EQ(keyboard.waitedMs, kLockPatienceMs);
    const ChildOutcome redirected = run(Keys::Redirected, "{F7}");
    EXPECT_TRUE(redirected.ended);
    EXPECT_EQ(redirected.exitCode, 255);
    EXPECT_TRUE(redirected.faultReport.starts_with("Permission denied in line "))
        << redirected.faultReport;
    EXPECT_EQ(readBytes(path), old);
  }
  const ChildOutcome saved = run(Keys::Keyboard, "{F7}");
  EXPECT_TRUE(saved.ended);
  EXPECT_EQ(saved.exitCode, 0);
  EXPECT_EQ(saved.waitedMs, 0);
  EXPECT_EQ(readBytes(dir.file("second-name")), old);  // the readings of the file, saved again
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"pizora1.dat", "second-name"}));
}

// ---- A saving process killed at random moments ----

using Seven = std::array<double, 7>;
constexpr Seven kFirst = {8999, 9001, 9000, 9005, 1, 20, 9002};
constexpr Seven kSecond = {7000, 7002, 7001, 7003, 2, 20, 7001.5};
constexpr const char* kSecondLine = "7000,7002,7001,7003,2,20,7001.5\r\n";

void save(FileSystem& fs, const std::string& path, const Seven& values) {
  static constexpr std::array<NumberKind, 7> kinds = {
      NumberKind::Double, NumberKind::Double, NumberKind::Double, NumberKind::Double,
      NumberKind::Single, NumberKind::Single, NumberKind::Double};
  std::vector<NumberValue> list;
  for (std::size_t i = 0; i < values.size(); ++i) {
    list.push_back(NumberValue{values[i], kinds[i]});
  }
  FileTable table;
  openForWriting(table, fs, path, 1);
  writeValueList(table, fs, 1, list);
  closeFile(table, fs, 1);
}

// The child: tells the parent it runs, then saves the two lines by turns until it is killed.
[[noreturn]] void saveForever(const std::string& path, int ready) {
  PosixFileSystem fs;
  const char byte = 1;
  if (write(ready, &byte, 1) != 1) {
    _exit(2);
  }
  // A bound, should the parent never come to kill it.
  for (int k = 0; k < 1'000'000; ++k) {
    try {
      save(fs, path, k % 2 == 0 ? kSecond : kFirst);
    } catch (const Fault&) {
      _exit(3);
    }
  }
  _exit(0);
}

TEST(SaveCrash, AKilledSaveLeavesTheOldOrTheNewLineNeverATornFile) {
  TempDirectory dir;
  const std::string path = dir.file("pizora1.dat");
  writeBytes(path, kDefaultsLine);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);

  // Kills land anywhere within a few saves: the delays spread over six times one save.
  PosixFileSystem fs;
  const auto start = std::chrono::steady_clock::now();
  constexpr int kTimedSaves = 20;
  for (int k = 0; k < kTimedSaves; ++k) {
    save(fs, path, k % 2 == 0 ? kSecond : kFirst);
  }
  const auto oneSave = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start) /
                       kTimedSaves;
  const long long longestDelay = std::max<long long>(6 * oneSave.count(), 50);
  PosixFileSystem later;
  later.clockOffsetSeconds = 2 * kStaleTemporarySeconds;

  const int kills = longRun() ? 3000 : 300;
  std::mt19937_64 random(77);
  int first = 0;
  int second = 0;
  int torn = 0;
  int leftovers = 0;
  int leftAfterNextSave = 0;
  for (int k = 0; k < kills; ++k) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      saveForever(path, pipeEnds[1]);
    }
    close(pipeEnds[1]);
    char byte = 0;
    ASSERT_EQ(read(pipeEnds[0], &byte, 1), 1);
    close(pipeEnds[0]);
    usleep(static_cast<useconds_t>(random() % static_cast<std::uint64_t>(longestDelay)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself, status " << status;

    const std::string bytes = readBytes(path);
    if (bytes == kDefaultsLine) {
      ++first;
    } else if (bytes == kSecondLine) {
      ++second;
    } else {
      ++torn;
      ADD_FAILURE() << "kill " << k << " left a torn file: \"" << bytes << "\"";
    }
    EXPECT_EQ(support::permissionsOf(path), 0640u) << "kill " << k;
    // A kill in the middle of a save may leave its hidden temporary file, named as the killed
    // process's own; it never takes the measurement file's place.
    for (const std::string& name : dir.names()) {
      if (name != "pizora1.dat") {
        ++leftovers;
        EXPECT_EQ(temporaryFileProcess(name, "pizora1.dat"), child) << "kill " << k << ": " << name;
      }
    }
    // The next save a while later, by another process, removes it (its maker's lock went with
    // the maker): so every kill starts alike.
    save(later, path, kFirst);
    for (const std::string& name : dir.names()) {
      if (name != "pizora1.dat") {
        ++leftAfterNextSave;
        ADD_FAILURE() << "kill " << k << ": the next save left " << name;
        std::remove(dir.file(name).c_str());
      }
    }
  }
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(first + second, kills);
  // Both lines were seen, so the kills fell in different saves.
  EXPECT_GT(first, 0);
  EXPECT_GT(second, 0);
  EXPECT_EQ(leftAfterNextSave, 0);
  std::printf(
      "%d kills (delays up to %lld us, one save %lld us): first line %d, second line %d, "
      "torn %d; temporary files left by a killed save: %d, after the next save: %d\n",
      kills, longestDelay, static_cast<long long>(oneSave.count()), first, second, torn, leftovers,
      leftAfterNextSave);
}

}  // namespace
}  // namespace pizora
