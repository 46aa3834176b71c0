// Which fault a failed file-system call raises: one pure mapping from the step of the
// measurement file that failed and the errno the call reported onto the file fault codes.
#pragma once

#include "core/fault.hpp"

namespace pizora {

// The operation of the measurement file a failed call belongs to. Saving is all Writing, from
// the temporary file's creation to the directory sync after the rename.
enum class FileStep { OpenForReading, OpenForWriting, Reading, Writing };

// `directoryMissing`: the caller found that a directory of the path does not exist (it makes an
// ENOENT a "Path not found" rather than a "File not found").
FaultCode faultForErrno(FileStep step, int error, bool directoryMissing = false);

}  // namespace pizora
