// The batch tool's files, through the file system port: readings files read a block at a time,
// and output files written whole or not at all (a hidden temporary file beside the target,
// synced and renamed over it, as the measurement file is saved).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/file_system.hpp"
#include "tools/batch/chunk_source.hpp"

namespace pizora::batch {

struct InputFile {
  FileSystem* fs = nullptr;
  FileHandle handle = kNoFile;
};

// False with `reason` ("File not found") when the file cannot be opened.
bool openInputFile(FileSystem& fs, const std::string& path, InputFile& file, std::string& reason);
void closeInputFile(InputFile& file);

// An open input file as a chunk source: reads through the file system port; a failure throws
// ReadFailure. The file outlives it.
class InputFileChunks final : public ChunkSource {
 public:
  explicit InputFileChunks(InputFile& file) : file_(&file) {}
  std::size_t read(char* data, std::size_t size) override;

 private:
  InputFile* file_;
};

struct OutputFile {
  FileSystem* fs = nullptr;
  std::string target;     // the file replaced at the end
  std::string directory;  // where target and the temporary file stand ("" for here)
  std::string temporary;
  FileHandle handle = kNoFile;
};

// Each returns false with `reason` on a failure; the temporary file is then gone and the target
// untouched.
bool beginOutputFile(FileSystem& fs, const std::string& path, OutputFile& file,
                     std::string& reason);
bool writeOutputFile(OutputFile& file, std::string_view bytes, std::string& reason);
// Syncs, renames over the target and syncs the directory.
bool commitOutputFile(OutputFile& file, std::string& reason);
// Removes the temporary file: the target stays as it was.
void abandonOutputFile(OutputFile& file);

}  // namespace pizora::batch
