// Which counted calls of a save may fail without failing it, for the tests that fail every call
// of a save in turn: the save's own account of its calls, written out once for the tests.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <vector>

namespace pizora::support {

// Whether the save (closeFile of a file open for writing) still succeeds when its call
// names[index] fails with `error`. `names` are the counted calls of a whole save, of which
// closeFile's start at names[closing]; `oldFile` tells whether there was a file to replace.
// The clean-up of the temporary files left by killed saves, closeFile's first calls up to its
// first look at the file, never fails a save. Over an old file, a directory that takes no new
// entries, an owner or group the new file cannot be given and a rename refused by a sticky
// directory send the save to write the old file in place, a file system that cannot exchange
// names gets a plain rename, and one without locks writes in place unlocked.
inline bool saveSurvivesFailure(const std::vector<std::string_view>& names, std::size_t closing,
                                std::size_t index, int error, bool oldFile) {
  const auto cleanUpEnd = std::find(names.begin() + static_cast<std::ptrdiff_t>(closing),
                                    names.end(), std::string_view("fileStatus"));
  if (index >= closing && index < static_cast<std::size_t>(cleanUpEnd - names.begin())) {
    return true;
  }
  if (!oldFile) {
    return false;
  }
  const std::string_view name = names[index];
  if (name == "directoryCheckWritable") {
    return error == EACCES || error == EPERM;
  }
  if (name == "fileSetOwner") {
    return error == EPERM;
  }
  if (name == "fileExchange") {
    return error == EPERM || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
  }
  if (name == "fileLock") {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
  }
  return false;
}

}  // namespace pizora::support
