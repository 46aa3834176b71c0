// The batch tool's input files, through the file system port, read a block at a time. Its output
// files are storage's (storage/output_file.hpp): written whole or not at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/file_system.hpp"
#include "formats/chunk_source.hpp"
#include "storage/output_file.hpp"

namespace pizora {

struct InputFile;

// False with `reason` ("File not found") when the file cannot be opened.
bool openInputFile(FileSystem& fs, const std::string& path, InputFile& file, std::string& reason);
// Closes the file early; nothing happens when it is not open.
void closeInputFile(InputFile& file);

// An input file, closed when it goes out of scope, on every path, if not before.
struct InputFile {
  FileSystem* fs = nullptr;
  FileHandle handle = kNoFile;

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { closeInputFile(*this); }
};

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
