// Which fault a failed Windows file call raises, and what it tells the storage layer besides:
// one pure mapping from the step of the measurement file and the Windows error code (what
// GetLastError gives) onto the file fault codes, with the same meanings as the errno table of
// platforms/posix/file_faults.hpp. The codes are plain numbers here, so the table needs no
// windows.h and its test also runs on Linux.
#pragma once

#include <cstdint>

#include "core/fault.hpp"
#include "core/file_system.hpp"

namespace pizora {

// The Windows error codes the table tells apart, as winerror.h numbers them.
namespace windows_error {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kInvalidFunction = 1;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kTooManyOpenFiles = 4;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidDrive = 15;
inline constexpr std::uint32_t kWriteProtect = 19;
inline constexpr std::uint32_t kBadUnit = 20;
inline constexpr std::uint32_t kNotReady = 21;
inline constexpr std::uint32_t kCrc = 23;
inline constexpr std::uint32_t kSeek = 25;
inline constexpr std::uint32_t kNotDosDisk = 26;
inline constexpr std::uint32_t kSectorNotFound = 27;
inline constexpr std::uint32_t kWriteFault = 29;
inline constexpr std::uint32_t kReadFault = 30;
inline constexpr std::uint32_t kGenFailure = 31;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kLockViolation = 33;
inline constexpr std::uint32_t kWrongDisk = 34;
inline constexpr std::uint32_t kHandleDiskFull = 39;
inline constexpr std::uint32_t kNotSupported = 50;
inline constexpr std::uint32_t kBadNetPath = 53;
inline constexpr std::uint32_t kDevNotExist = 55;
inline constexpr std::uint32_t kUnexpectedNetworkError = 59;
inline constexpr std::uint32_t kNetNameDeleted = 64;
inline constexpr std::uint32_t kNetworkAccessDenied = 65;
inline constexpr std::uint32_t kBadNetName = 67;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kDriveLocked = 108;
inline constexpr std::uint32_t kDiskFull = 112;
inline constexpr std::uint32_t kInvalidName = 123;
inline constexpr std::uint32_t kBusy = 170;
inline constexpr std::uint32_t kFilenameExcedRange = 206;
inline constexpr std::uint32_t kFileTooLarge = 223;
inline constexpr std::uint32_t kDirectory = 267;
inline constexpr std::uint32_t kDirectoryNotSupported = 336;
inline constexpr std::uint32_t kDeviceNotConnected = 1167;
inline constexpr std::uint32_t kNoMediaInDrive = 1112;
inline constexpr std::uint32_t kIoDevice = 1117;
inline constexpr std::uint32_t kUnrecognizedMedia = 1785;
inline constexpr std::uint32_t kDiskCorrupt = 1393;
inline constexpr std::uint32_t kFileCorrupt = 1392;
inline constexpr std::uint32_t kCantResolveFilename = 1921;
inline constexpr std::uint32_t kPrivilegeNotHeld = 1314;
inline constexpr std::uint32_t kInvalidOwner = 1307;
inline constexpr std::uint32_t kNoUnicodeTranslation = 1113;
inline constexpr std::uint32_t kDiskQuotaExceeded = 1295;
inline constexpr std::uint32_t kUserMappedFile = 1224;
inline constexpr std::uint32_t kFileReadOnly = 6009;
inline constexpr std::uint32_t kCantAccessFile = 1920;
}  // namespace windows_error

// `directoryMissing`: what is missing is a directory of the path, or the directory a call works
// on (it makes a missing file a "Path not found" rather than a "File not found").
FaultCode faultForWindowsError(FileStep step, std::uint32_t error, bool directoryMissing = false);

// The condition the storage layer acts on: a missing entry, a refusal by the file's or the
// directory's permissions, or one no permission lifts (a privilege this user lacks).
FileCondition conditionForWindowsError(std::uint32_t error);

}  // namespace pizora
