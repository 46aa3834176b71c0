/*
 * Opens, reads and closes input files through the file system port, turning a failed result into a
 * problem worded by its fault message.
 */
#include "analysis/input_files.hpp"

#include <cstddef>
#include <utility>

namespace pizora {

namespace {

std::string reasonOf(const FileResult& result) {
  return std::string(faultMessage(result.fault));
}

}  // namespace

Result<InputFile> openInputFile(FileSystem& fs, const std::string& path) {
  FileHandle handle = kNoFile;
  const FileResult result = fs.fileOpenForReading(path, handle);
  if (result.failed()) {
    return problem(reasonOf(result));
  }
  return InputFile(fs, handle);
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    // The source gives up its handle here, so its own destructor closes nothing and the handle has
    // one owner.
    fs_ = std::exchange(other.fs_, nullptr);
    handle_ = std::exchange(other.handle_, kNoFile);
  }
  return *this;
}

void InputFile::close() {
  // A default or moved-from file has a null fs_, which this test keeps from being used; a repeated
  // close() does nothing.
  if (handle_ != kNoFile) {
    fs_->fileClose(FileStep::Reading, handle_);
    handle_ = kNoFile;
  }
}

Result<std::size_t> InputFileChunks::read(char* data, std::size_t size) {
  std::size_t got = 0;
  const FileResult result = file_->fs()->fileRead(file_->handle(), data, size, got);
  if (result.failed()) {
    return readFailure(reasonOf(result));
  }
  return got;
}

}  // namespace pizora
