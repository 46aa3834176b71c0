#include "analysis/input_files.hpp"

#include <cstddef>

namespace pizora {

namespace {

std::string reasonOf(const FileResult& result) {
  return std::string(faultMessage(result.fault));
}

}  // namespace

bool openInputFile(FileSystem& fs, const std::string& path, InputFile& file, std::string& reason) {
  file.fs = &fs;
  file.handle = kNoFile;
  const FileResult result = fs.fileOpenForReading(path, file.handle);
  if (result.failed()) {
    file.handle = kNoFile;
    reason = reasonOf(result);
    return false;
  }
  return true;
}

Result<std::size_t> InputFileChunks::read(char* data, std::size_t size) {
  std::size_t got = 0;
  const FileResult result = file_->fs->fileRead(file_->handle, data, size, got);
  if (result.failed()) {
    return readFailure(reasonOf(result));
  }
  return got;
}

void closeInputFile(InputFile& file) {
  if (file.handle != kNoFile) {
    file.fs->fileClose(FileStep::Reading, file.handle);
    file.handle = kNoFile;
  }
}

}  // namespace pizora
