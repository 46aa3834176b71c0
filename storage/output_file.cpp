/*
 * Turns each fault a streamed save raises into a false return with a reason, through begin, any
 * number of writes, then commit.
 */
#include "storage/output_file.hpp"

#include "core/fault.hpp"

namespace pizora {

std::string outputFailureReason(const Fault& fault) {
  // Asked first because the fault table calls a locked file "Permission denied" too.
  if (isFileInUse(fault)) {
    return "the file is in use";
  }
  if (isWriteRefused(fault)) {
    return "Permission denied";
  }
  return std::string(faultMessage(fault.code));
}

bool beginOutputFile(FileSystem& fs, const std::string& path, OutputFile& file,
                     std::string& reason) {
  try {
    beginStreamedSave(fs, path, file.save);
  } catch (const Fault& fault) {
    reason = outputFailureReason(fault);
    return false;
  }
  return true;
}

bool writeOutputFile(OutputFile& file, std::string_view bytes, std::string& reason) {
  // Only a Fault becomes false; other exceptions pass through, and success leaves reason
  // unchanged.
  try {
    writeStreamedSave(file.save, bytes);
  } catch (const Fault& fault) {
    reason = outputFailureReason(fault);
    return false;
  }
  return true;
}

bool commitOutputFile(OutputFile& file, std::string& reason) {
  try {
    finishStreamedSave(file.save);
  } catch (const Fault& fault) {
    reason = outputFailureReason(fault);
    return false;
  }
  return true;
}

void abandonOutputFile(OutputFile& file) {
  // The destructor also comes here after a commit, when no save is under way.
  abandonStreamedSave(file.save);
}

}  // namespace pizora
