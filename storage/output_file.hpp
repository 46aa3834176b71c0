// Any output file written whole or not at all, through the file system port and the measurement
// file's own save (storage/measurement_file.hpp): the bytes go to a hidden temporary file beside
// the target as they come, so a long output is never held in memory, and it replaces the target
// only once it is complete and synced; the target keeps its owner, group, mode and links, and a
// target that nobody may write, or that is no regular file, is refused before anything is
// written.
#pragma once

#include <string>
#include <string_view>

#include "core/file_system.hpp"
#include "storage/measurement_file.hpp"

namespace pizora {

struct OutputFile;
void abandonOutputFile(OutputFile& file);

// An output file being written; one that goes out of scope before it is committed is abandoned,
// on every path.
struct OutputFile {
  StreamedSave save;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandonOutputFile(*this); }
};

// Each returns false with `reason` on a failure; the temporary file is then gone and the target
// untouched (but for a failure in the last step of a file written in place).
bool beginOutputFile(FileSystem& fs, const std::string& path, OutputFile& file,
                     std::string& reason);
bool writeOutputFile(OutputFile& file, std::string_view bytes, std::string& reason);
// Puts the bytes in place of the target.
bool commitOutputFile(OutputFile& file, std::string& reason);
// Removes the temporary file: the target stays as it was. Nothing happens to a file that is not
// being written.
void abandonOutputFile(OutputFile& file);

// What failed, for a message: the fault's message, but "Permission denied" where the target's
// permission bits refuse the write (as a shell says) and "the file is in use" where another
// program held it locked.
std::string outputFailureReason(const Fault& fault);

}  // namespace pizora
