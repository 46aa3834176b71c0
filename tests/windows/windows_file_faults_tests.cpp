// The table of Windows file errors: each code's fault in each step, and the condition it tells
// the storage layer. Built on Linux as well, where every row is also held to the errno table, so
// a save that fails for the same reason faults the same on both systems.
#include "platforms/windows/windows_file_faults.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#ifndef _WIN32
#include <cerrno>

#include "platforms/posix/file_faults.hpp"
#endif

namespace pizora {
namespace {

namespace we = windows_error;

constexpr std::array kSteps = {FileStep::OpenForReading, FileStep::OpenForWriting,
                               FileStep::Reading, FileStep::Writing};

std::string stepName(FileStep step) {
  switch (step) {
    case FileStep::OpenForReading:
      return "OpenForReading";
    case FileStep::OpenForWriting:
      return "OpenForWriting";
    case FileStep::Reading:
      return "Reading";
    case FileStep::Writing:
      return "Writing";
  }
  return "?";
}

// The fault of one code in each step, in the order of kSteps.
struct Row {
  std::uint32_t error;
  std::array<FaultCode, 4> faults;
  FileCondition condition;
};

constexpr FaultCode kNotFound = FaultCode::FileNotFound;
constexpr FaultCode kPath = FaultCode::PathNotFound;
constexpr FaultCode kAccess = FaultCode::PathFileAccessError;
constexpr FaultCode kDenied = FaultCode::PermissionDenied;
constexpr FaultCode kFull = FaultCode::DiskFull;
constexpr FaultCode kTooMany = FaultCode::TooManyFiles;
constexpr FaultCode kIo = FaultCode::DeviceIoError;
constexpr FaultCode kUnavailable = FaultCode::DeviceUnavailable;
constexpr FaultCode kNotReady = FaultCode::DiskNotReady;
constexpr FaultCode kMedia = FaultCode::DiskMediaError;

// Steps: open for reading, open for writing, reading, writing.
constexpr Row kRows[] = {
    {we::kFileNotFound, {kNotFound, kPath, kPath, kPath}, FileCondition::NotFound},
    {we::kPathNotFound, {kPath, kPath, kPath, kPath}, FileCondition::NotFound},
    {we::kInvalidName, {kPath, kPath, kPath, kPath}, FileCondition::None},
    {we::kNoUnicodeTranslation, {kPath, kPath, kPath, kPath}, FileCondition::None},
    {we::kFilenameExcedRange, {kPath, kPath, kPath, kPath}, FileCondition::None},
    {we::kInvalidDrive, {kPath, kPath, kPath, kPath}, FileCondition::None},
    {we::kBadNetPath, {kPath, kPath, kPath, kPath}, FileCondition::None},
    {we::kDirectory, {kPath, kPath, kPath, kPath}, FileCondition::None},
    {we::kCantResolveFilename, {kPath, kPath, kPath, kPath}, FileCondition::None},
    {we::kTooManyOpenFiles, {kTooMany, kTooMany, kTooMany, kTooMany}, FileCondition::None},
    {we::kDiskFull, {kNotFound, kTooMany, kIo, kFull}, FileCondition::None},
    {we::kHandleDiskFull, {kNotFound, kTooMany, kIo, kFull}, FileCondition::None},
    {we::kDiskQuotaExceeded, {kNotFound, kTooMany, kIo, kFull}, FileCondition::None},
    {we::kFileTooLarge, {kNotFound, kTooMany, kIo, kFull}, FileCondition::None},
    {we::kAccessDenied, {kAccess, kAccess, kAccess, kAccess}, FileCondition::AccessDenied},
    {we::kNetworkAccessDenied, {kAccess, kAccess, kAccess, kAccess}, FileCondition::AccessDenied},
    {we::kFileReadOnly, {kAccess, kAccess, kAccess, kAccess}, FileCondition::AccessDenied},
    {we::kPrivilegeNotHeld, {kAccess, kAccess, kAccess, kAccess}, FileCondition::NotPermitted},
    {we::kInvalidOwner, {kAccess, kAccess, kAccess, kAccess}, FileCondition::NotPermitted},
    {we::kDirectoryNotSupported, {kAccess, kAccess, kAccess, kAccess}, FileCondition::None},
    {we::kWriteProtect, {kDenied, kDenied, kDenied, kDenied}, FileCondition::None},
    {we::kSharingViolation, {kDenied, kDenied, kDenied, kDenied}, FileCondition::None},
    {we::kLockViolation, {kDenied, kDenied, kDenied, kDenied}, FileCondition::None},
    {we::kUserMappedFile, {kDenied, kDenied, kDenied, kDenied}, FileCondition::None},
    {we::kBadUnit, {kUnavailable, kUnavailable, kUnavailable, kUnavailable}, FileCondition::None},
    {we::kDevNotExist,
     {kUnavailable, kUnavailable, kUnavailable, kUnavailable},
     FileCondition::None},
    {we::kNotReady, {kNotReady, kNotReady, kNotReady, kNotReady}, FileCondition::None},
    {we::kNoMediaInDrive, {kNotReady, kNotReady, kNotReady, kNotReady}, FileCondition::None},
    {we::kCrc, {kMedia, kMedia, kMedia, kMedia}, FileCondition::None},
    {we::kSectorNotFound, {kMedia, kMedia, kMedia, kMedia}, FileCondition::None},
    {we::kSeek, {kMedia, kMedia, kMedia, kMedia}, FileCondition::None},
    {we::kUnrecognizedMedia, {kMedia, kMedia, kMedia, kMedia}, FileCondition::None},
    {we::kIoDevice, {kIo, kIo, kIo, kIo}, FileCondition::None},
    {we::kGenFailure, {kIo, kIo, kIo, kIo}, FileCondition::None},
    {we::kNetNameDeleted, {kIo, kIo, kIo, kIo}, FileCondition::None},
    {we::kUnexpectedNetworkError, {kIo, kIo, kIo, kIo}, FileCondition::None},
    // No closer meaning: each step's catch-all.
    {we::kNotSupported, {kNotFound, kTooMany, kIo, kAccess}, FileCondition::None},
    {we::kInvalidParameter, {kNotFound, kTooMany, kIo, kAccess}, FileCondition::None},
    {12345, {kNotFound, kTooMany, kIo, kAccess}, FileCondition::None},
};

TEST(WindowsFileFaults, EachCodeRaisesItsFaultInEachStep) {
  for (const Row& row : kRows) {
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
      SCOPED_TRACE("error " + std::to_string(row.error) + " in " + stepName(kSteps[i]));
      EXPECT_EQ(faultForWindowsError(kSteps[i], row.error), row.faults[i]);
    }
    EXPECT_EQ(conditionForWindowsError(row.error), row.condition) << "error " << row.error;
  }
}

// Only a missing file, and only while the file itself is opened for reading, is "File not
// found": in a directory the calls work on, it is the path that is missing.
TEST(WindowsFileFaults, AMissingDirectoryIsAMissingPathInEveryStep) {
  for (const FileStep step : kSteps) {
    SCOPED_TRACE(stepName(step));
    EXPECT_EQ(faultForWindowsError(step, we::kFileNotFound, true), kPath);
    EXPECT_EQ(faultForWindowsError(step, we::kPathNotFound, true), kPath);
  }
}

TEST(WindowsFileFaults, SuccessIsNoCondition) {
  EXPECT_EQ(conditionForWindowsError(we::kSuccess), FileCondition::None);
}

#ifndef _WIN32
// The errno each Windows code stands for: the two tables must agree in every step, with and
// without a missing directory.
struct Counterpart {
  std::uint32_t windows;
  int posix;
};

constexpr Counterpart kCounterparts[] = {
    {we::kFileNotFound, ENOENT},
    {we::kInvalidName, ENOENT},
    {we::kFilenameExcedRange, ENAMETOOLONG},
    {we::kDirectory, ENOTDIR},
    {we::kCantResolveFilename, ELOOP},
    {we::kTooManyOpenFiles, EMFILE},
    {we::kDiskFull, ENOSPC},
    {we::kHandleDiskFull, ENOSPC},
    {we::kDiskQuotaExceeded, EDQUOT},
    {we::kFileTooLarge, EFBIG},
    {we::kAccessDenied, EACCES},
    {we::kPrivilegeNotHeld, EPERM},
    {we::kDirectoryNotSupported, EISDIR},
    {we::kWriteProtect, EROFS},
    {we::kSharingViolation, EBUSY},
    {we::kLockViolation, EAGAIN},
    {we::kUserMappedFile, ETXTBSY},
    {we::kBadUnit, ENODEV},
    {we::kDevNotExist, ENXIO},
    {we::kNoMediaInDrive, ENOMEDIUM},
    {we::kUnrecognizedMedia, EMEDIUMTYPE},
    {we::kIoDevice, EIO},
    {we::kNetNameDeleted, ESTALE},
    {we::kUnexpectedNetworkError, EREMOTEIO},
    {we::kNotSupported, EOPNOTSUPP},
    {12345, EXDEV},
};

TEST(WindowsFileFaults, AgreesWithTheErrnoTable) {
  for (const Counterpart& pair : kCounterparts) {
    for (const FileStep step : kSteps) {
      for (const bool directoryMissing : {false, true}) {
        SCOPED_TRACE("error " + std::to_string(pair.windows) + " / errno " +
                     std::to_string(pair.posix) + " in " + stepName(step) +
                     (directoryMissing ? ", directory missing" : ""));
        // A name Windows refuses is a bad path wherever it is met; POSIX can only say ENOENT,
        // which while reading is the file.
        if (pair.windows == we::kInvalidName && step == FileStep::OpenForReading &&
            !directoryMissing) {
          continue;
        }
        EXPECT_EQ(faultForWindowsError(step, pair.windows, directoryMissing),
                  faultForErrno(step, pair.posix, directoryMissing));
      }
    }
  }
}
#endif

}  // namespace
}  // namespace pizora
