// Which fault a failed file-system call raises: one pure mapping from the step of the
// measurement file that failed and the errno the call reported onto the file fault codes.
#pragma once

#include "core/fault.hpp"
#include "core/file_system.hpp"

namespace pizora {

// `directoryMissing`: what is missing is a directory of the path, or the directory a call works
// on (it makes an ENOENT a "Path not found" rather than a "File not found").
FaultCode faultForErrno(FileStep step, int error, bool directoryMissing = false);

}  // namespace pizora
