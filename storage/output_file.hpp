// Any output file written whole or not at all, through the file system port: the bytes go to a
// hidden temporary file beside the target, which is synced and renamed over it, as the
// measurement file is saved. The bytes are written as they come, so a long output is never held
// in memory.
#pragma once

#include <string>
#include <string_view>

#include "core/file_system.hpp"

namespace pizora {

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

}  // namespace pizora
