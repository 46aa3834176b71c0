// The batch tool's input files, through the file system port, read a block at a time. Its output
// files are storage's (storage/output_file.hpp): written whole or not at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/file_system.hpp"
#include "formats/chunk_source.hpp"
#include "formats/problem.hpp"
#include "storage/output_file.hpp"

namespace pizora {

// An input file open for reading, or none; it closes itself when it goes, or at close().
class InputFile {
 public:
  InputFile() = default;
  InputFile(FileSystem& fs, FileHandle handle) : fs_(&fs), handle_(handle) {}
  InputFile(InputFile&& other) noexcept { *this = std::move(other); }
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(); }

  bool isOpen() const { return handle_ != kNoFile; }
  // Closes it now, where its reader is done before it goes.
  void close();

  FileSystem* fs() const { return fs_; }
  FileHandle handle() const { return handle_; }

 private:
  FileSystem* fs_ = nullptr;
  FileHandle handle_ = kNoFile;
};

// The file open for reading, or why it cannot be opened ("File not found").
Result<InputFile> openInputFile(FileSystem& fs, const std::string& path);

// An open input file as a chunk source: reads through the file system port; a failure is its
// readFailure. The file outlives it.
class InputFileChunks final : public ChunkSource {
 public:
  explicit InputFileChunks(InputFile& file) : file_(&file) {}
  Result<std::size_t> read(char* data, std::size_t size) override;

 private:
  InputFile* file_;
};

}  // namespace pizora
