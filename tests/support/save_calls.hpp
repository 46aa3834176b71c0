// Which counted calls of a save may fail without failing it, for the tests that fail every call
// of a save in turn: the save's own account of its calls, written out once for the tests.
#pragma once

#include <cerrno>
#include <string_view>

namespace pizora::support {

// Whether the save (closeFile of a file open for writing) still succeeds when its call `name`
// fails with `error`; `oldFile` tells whether there was a file to replace. The clean-up of the
// temporary files left by killed saves never fails a save. Over an old file, a directory that
// takes no new entries, an owner or group the new file cannot be given and a rename refused by
// a sticky directory send the save to write the old file in place, and a file system that
// cannot exchange names gets a plain rename.
inline bool saveSurvivesFailure(std::string_view name, int error, bool oldFile) {
  if (name == "listDirectory" || name == "processCheck" || name == "fileRemoveIfRegular") {
    return true;
  }
  if (!oldFile) {
    return false;
  }
  if (name == "directoryCheckWritable") {
    return error == EACCES || error == EPERM;
  }
  if (name == "fileSetOwner") {
    return error == EPERM;
  }
  if (name == "fileExchange") {
    return error == EPERM || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
  }
  return false;
}

}  // namespace pizora::support
