#include "storage/output_file.hpp"

#include <cstddef>

#include "core/fault.hpp"

namespace pizora {

namespace {

std::string reasonOf(const FileResult& result) {
  return std::string(faultMessage(result.fault));
}

void splitPath(const std::string& path, std::string& directory, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory.clear();
    name = path;
  } else {
    directory = path.substr(0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
  }
}

}  // namespace

bool beginOutputFile(FileSystem& fs, const std::string& path, OutputFile& file,
                     std::string& reason) {
  file = OutputFile{};
  file.fs = &fs;
  file.target = path;
  std::string name;
  splitPath(path, file.directory, name);
  if (name.empty()) {
    reason = std::string(faultMessage(FaultCode::PathFileAccessError));
    return false;
  }
  // Only a regular file is replaced: a directory, a device or a link is refused before anything
  // is written.
  FileStatus status;
  const FileResult existing = fs.fileStatus(FileStep::OpenForWriting, path, status);
  const bool exists = !existing.failed();
  if (existing.failed() && !existing.is(FileCondition::NotFound)) {
    reason = reasonOf(existing);
    return false;
  }
  if (exists && !status.isRegular) {
    reason = std::string(faultMessage(FaultCode::PathFileAccessError));
    return false;
  }
  FileStatus made;
  const FileResult created =
      fs.fileCreateTemporary(file.directory, name, file.handle, file.temporary, made);
  if (created.failed()) {
    file.handle = kNoFile;
    reason = reasonOf(created);
    return false;
  }
  // A replaced file keeps its mode; a new one has 0666 less the umask.
  if (exists) {
    const FileResult mode = fs.fileSetPermissions(file.handle, status.permissions);
    if (mode.failed()) {
      reason = reasonOf(mode);
      abandonOutputFile(file);
      return false;
    }
  }
  return true;
}

bool writeOutputFile(OutputFile& file, std::string_view bytes, std::string& reason) {
  const FileResult result = file.fs->fileWrite(file.handle, bytes);
  if (result.failed()) {
    reason = reasonOf(result);
    abandonOutputFile(file);
    return false;
  }
  return true;
}

bool commitOutputFile(OutputFile& file, std::string& reason) {
  FileResult result = file.fs->fileSync(file.handle);
  if (!result.failed()) {
    result = file.fs->fileClose(FileStep::Writing, file.handle);
    file.handle = kNoFile;
  }
  if (!result.failed()) {
    result = file.fs->fileRename(file.temporary, file.target);
  }
  if (result.failed()) {
    reason = reasonOf(result);
    abandonOutputFile(file);
    return false;
  }
  file.temporary.clear();
  // The rename is done; a failing directory sync only leaves it less durable.
  file.fs->directorySync(file.directory);
  return true;
}

void abandonOutputFile(OutputFile& file) {
  if (file.handle != kNoFile) {
    file.fs->fileClose(FileStep::Writing, file.handle);
    file.handle = kNoFile;
  }
  if (!file.temporary.empty()) {
    file.fs->fileRemove(file.temporary);
    file.temporary.clear();
  }
}

}  // namespace pizora
