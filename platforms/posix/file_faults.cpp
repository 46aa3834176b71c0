// The errno values a POSIX file system reports, sorted onto the fault codes of the measurement
// file. Errors with no closer meaning fall to the catch-all code of each step.
#include "platforms/posix/file_faults.hpp"

#include <cerrno>

namespace pizora {

FaultCode faultForErrno(FileStep step, int error, bool directoryMissing) {
  switch (error) {
    // A missing name is a missing file only when the file itself is being opened for reading;
    // anywhere else (and whenever a directory is gone) it is the path that is not there.
    case ENOENT:
      return step == FileStep::OpenForReading && !directoryMissing ? FaultCode::FileNotFound
                                                                   : FaultCode::PathNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return FaultCode::PathNotFound;
    case EMFILE:
    case ENFILE:
      return FaultCode::TooManyFiles;
    // No room: while opening, the new entry cannot be made (the directory is full); while
    // saving, fewer bytes could be placed than were asked for.
    case ENOSPC:
    case EDQUOT:
      if (step == FileStep::Writing) {
        return FaultCode::DiskFull;
      }
      return step == FileStep::OpenForWriting ? FaultCode::TooManyFiles : catchAllFault(step);
    case EFBIG:
      return step == FileStep::Writing ? FaultCode::DiskFull : catchAllFault(step);
    case EACCES:
    case EPERM:
    case EISDIR:
      return FaultCode::PathFileAccessError;
    // A write-protected medium, and a file that another program holds busy or locked.
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
    case ENOLCK:
    case EDEADLK:
      return FaultCode::PermissionDenied;
    case ENXIO:
    case ENODEV:
      return FaultCode::DeviceUnavailable;
    case ENOMEDIUM:
      return FaultCode::DiskNotReady;
    case EMEDIUMTYPE:
      return FaultCode::DiskMediaError;
    case EIO:
    case ESTALE:
    case EREMOTEIO:
      return FaultCode::DeviceIoError;
    default:
      return catchAllFault(step);
  }
}

}  // namespace pizora
