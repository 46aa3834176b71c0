// The Windows error codes of the file calls, sorted onto the fault codes of the measurement file
// with the meanings of the errno table (platforms/posix/file_faults.cpp), so a save fails with the
// same fault on both systems. Errors with no closer meaning fall to the catch-all code of each
// step.
#include "platforms/windows/windows_file_faults.hpp"

namespace pizora {

FaultCode faultForWindowsError(FileStep step, std::uint32_t error, bool directoryMissing) {
  using namespace windows_error;
  switch (error) {
    // As ENOENT: a missing file is "File not found" only while the file itself is opened for
    // reading. Windows tells a missing directory apart, which is always the path.
    case kFileNotFound:
      return step == FileStep::OpenForReading && !directoryMissing ? FaultCode::FileNotFound
                                                                   : FaultCode::PathNotFound;
    // A directory that is not there, a name Windows cannot take (bad characters, not UTF-8, too
    // long), a drive or share that does not exist, a link that leads nowhere: ENOTDIR, ELOOP
    // and ENAMETOOLONG say the same of a path.
    case kPathNotFound:
    case kInvalidName:
    case kNoUnicodeTranslation:
    case kFilenameExcedRange:
    case kInvalidDrive:
    case kBadNetPath:
    case kBadNetName:
    case kDirectory:
    case kCantResolveFilename:
      return FaultCode::PathNotFound;
    case kTooManyOpenFiles:
      return FaultCode::TooManyFiles;
    // No room: while opening, the new entry cannot be made; while saving, fewer bytes could be
    // placed than were asked for.
    case kDiskFull:
    case kHandleDiskFull:
    case kDiskQuotaExceeded:
      if (step == FileStep::Writing) {
        return FaultCode::DiskFull;
      }
      return step == FileStep::OpenForWriting ? FaultCode::TooManyFiles : catchAllFault(step);
    case kFileTooLarge:
      return step == FileStep::Writing ? FaultCode::DiskFull : catchAllFault(step);
    // Refused by the file's or the directory's security, for want of a privilege, or because the
    // entry is a directory (EACCES, EPERM, EISDIR).
    case kAccessDenied:
    case kNetworkAccessDenied:
    case kFileReadOnly:
    case kPrivilegeNotHeld:
    case kInvalidOwner:
    case kDirectoryNotSupported:
    case kCantAccessFile:
      return FaultCode::PathFileAccessError;
    // A write-protected medium, and a file that another program holds open without sharing it,
    // locked or mapped: EROFS, EBUSY, ETXTBSY and the lock errors.
    case kWriteProtect:
    case kSharingViolation:
    case kLockViolation:
    case kBusy:
    case kDriveLocked:
    case kUserMappedFile:
      return FaultCode::PermissionDenied;
    case kBadUnit:
    case kDevNotExist:
    case kDeviceNotConnected:
      return FaultCode::DeviceUnavailable;
    case kNotReady:
    case kNoMediaInDrive:
      return FaultCode::DiskNotReady;
    // The medium itself is unreadable or the wrong one.
    case kCrc:
    case kSeek:
    case kSectorNotFound:
    case kNotDosDisk:
    case kWrongDisk:
    case kUnrecognizedMedia:
    case kDiskCorrupt:
      return FaultCode::DiskMediaError;
    // The device or the network failed the transfer: EIO, and ESTALE or EREMOTEIO of a share
    // that went away.
    case kIoDevice:
    case kGenFailure:
    case kReadFault:
    case kWriteFault:
    case kFileCorrupt:
    case kNetNameDeleted:
    case kUnexpectedNetworkError:
      return FaultCode::DeviceIoError;
    default:
      return catchAllFault(step);
  }
}

FileCondition conditionForWindowsError(std::uint32_t error) {
  using namespace windows_error;
  switch (error) {
    case kFileNotFound:
    case kPathNotFound:
      return FileCondition::NotFound;
    case kAccessDenied:
    case kNetworkAccessDenied:
    case kFileReadOnly:
      return FileCondition::AccessDenied;
    case kPrivilegeNotHeld:
    case kInvalidOwner:
      return FileCondition::NotPermitted;
    default:
      return FileCondition::None;
  }
}

}  // namespace pizora
