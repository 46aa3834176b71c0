// The file system as the measurement file uses it: the one interface between the storage layer
// and the machine's files, implemented by the POSIX files (platforms/posix). Relative names
// resolve against the directory the implementation was given to work in.
//
// A failing call answers with the fault it raises in the step of the measurement file it belongs
// to, so the storage layer never sees the machine's own error numbers; beside the fault it names
// the few conditions the storage layer acts on instead of faulting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/fault.hpp"

namespace pizora {

// The operation of the measurement file a failed call belongs to. Saving is all Writing, from
// the temporary file's creation to the directory sync after the rename. The same failure may
// raise another fault in another step (a missing name is "File not found" only while opening
// for reading), so the calls that serve more than one step are told which.
enum class FileStep { OpenForReading, OpenForWriting, Reading, Writing };

// The fault of a failure with no closer meaning, in each step: what the file system adapters'
// error tables fall back to.
constexpr FaultCode catchAllFault(FileStep step) {
  switch (step) {
    case FileStep::OpenForReading:
      return FaultCode::FileNotFound;
    case FileStep::OpenForWriting:
      return FaultCode::TooManyFiles;
    case FileStep::Reading:
      return FaultCode::DeviceIoError;
    case FileStep::Writing:
      return FaultCode::PathFileAccessError;
  }
  return FaultCode::DeviceIoError;
}

// What a failed call tells besides its fault, for the failures a save works around.
enum class FileCondition : std::uint8_t {
  None,
  NotFound,        // no such entry
  AccessDenied,    // the permission bits refuse this user
  NotPermitted,    // refused to this user whatever the bits say (another user's file or group,
                   // a sticky or immutable directory)
  CannotExchange,  // the file system cannot swap two names atomically
  Busy,            // fileLock: another open file holds the lock
  NoLocks,         // fileLock: the file system has no locks
};

struct FileResult {
  FaultCode fault = FaultCode::None;  // None: the call succeeded
  FileCondition condition = FileCondition::None;

  bool failed() const { return fault != FaultCode::None; }
  bool is(FileCondition wanted) const { return failed() && condition == wanted; }
  friend bool operator==(const FileResult&, const FileResult&) = default;
};

// An open file of the file system.
using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

using ProcessId = std::int32_t;

// What the status of one entry tells.
struct FileStatus {
  bool isDirectory = false;
  bool isSymbolicLink = false;
  bool isRegular = false;
  unsigned permissions = 0;  // the mode bits 07777
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 0;  // the number of names the file has
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // When the entry last changed (its content, its name or its attributes), in seconds since
  // 1970, on the clock of currentTimeSeconds.
  std::int64_t changedSeconds = 0;
};

// Every call but effectiveUser may fail. A file that is not a regular file (a device, FIFO or
// socket) is refused by the calls that open one, as "Path/File access error" with AccessDenied;
// a directory as the same fault without a condition.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The entry itself, a symbolic link not followed.
  virtual FileResult fileStatus(FileStep step, const std::string& path, FileStatus& status) = 0;
  virtual FileResult fileReadLink(FileStep step, const std::string& path, std::string& target) = 0;
  // Opens a directory (links on the way followed as the system follows them) as a file system of
  // its own that works in it: its relative names resolve in that directory whatever later
  // happens to the path that named it. `status` is the directory's. The new one shares this
  // one's test seam, so this one must outlive it.
  virtual FileResult directoryOpen(FileStep step, const std::string& directory,
                                   std::unique_ptr<FileSystem>& inside, FileStatus& status) = 0;
  // The names in a directory, "." and ".." left out, sorted by their bytes. A directory that is
  // not there is a missing path, never a missing file.
  virtual FileResult listDirectory(FileStep step, const std::string& directory,
                                   std::vector<std::string>& names) = 0;

  // Opens an existing regular file for reading (FileStep::OpenForReading). It never waits: a
  // FIFO is refused like any other file that is not a regular one.
  virtual FileResult fileOpenForReading(const std::string& path, FileHandle& file) = 0;
  // Whether the file may be opened for writing (FileStep::OpenForWriting), without waiting on a
  // FIFO and without touching the content.
  virtual FileResult fileCheckWritable(const std::string& path) = 0;
  // Whether new entries may be made in the directory (write and search permission).
  virtual FileResult directoryCheckWritable(FileStep step, const std::string& directory) = 0;

  // The calls of a save, all FileStep::Writing.
  //
  // Creates a new, empty file for writing in `directory` (empty: the working directory), named
  // temporaryFileName(stem, this process, a random suffix); `path` is the directory joined with
  // that name, `status` tells the owner and group the file was given. The mode is 0666 less the
  // umask; fileSetPermissions sets another. The file is locked as fileLock locks (where the file
  // system has locks) from the moment it exists until it is closed, so another process can tell
  // that it is in use.
  virtual FileResult fileCreateTemporary(const std::string& directory, std::string_view stem,
                                         FileHandle& file, std::string& path,
                                         FileStatus& status) = 0;
  virtual FileResult fileSetPermissions(FileHandle file, unsigned permissions) = 0;
  // NotPermitted when this user may not give the file that owner or group.
  virtual FileResult fileSetOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) = 0;
  // Opens an existing regular file for writing over its content: not truncated, a symbolic link
  // at the end of the path not followed (a missing path), `status` of the file opened.
  virtual FileResult fileOpenForUpdate(const std::string& path, FileHandle& file,
                                       FileStatus& status) = 0;
  // Opens an existing regular file only to lock it: for reading, never waiting, a symbolic link
  // at the end of the path not followed; `status` of the file opened.
  virtual FileResult fileOpenForLocking(const std::string& path, FileHandle& file,
                                        FileStatus& status) = 0;
  // Takes an exclusive lock on the open file without waiting: advisory, for the whole file, held
  // until the file is closed, and seen by every process that locks the same file (also through
  // another name, from another PID namespace or another host sharing the file system, where
  // that file system carries locks). Busy while another open file holds it; NoLocks where the
  // file system has none.
  virtual FileResult fileLock(FileHandle file) = 0;
  // Waits about `milliseconds` before a lock is tried again.
  virtual void waitBeforeRetry(int milliseconds) = 0;
  virtual FileResult fileTruncate(FileHandle file, std::size_t length) = 0;
  // Writes all of `data`; bytes that do not fit are "Disk full".
  virtual FileResult fileWrite(FileHandle file, std::string_view data) = 0;
  virtual FileResult fileSync(FileHandle file) = 0;
  // `to` is replaced atomically.
  virtual FileResult fileRename(const std::string& from, const std::string& to) = 0;
  // Swaps the two names atomically; CannotExchange where the file system has no way to.
  virtual FileResult fileExchange(const std::string& first, const std::string& second) = 0;
  virtual FileResult fileRemove(const std::string& path) = 0;
  // Removes the entry only when it is a regular file, a symbolic link not followed; anything
  // else is left where it is and refused.
  virtual FileResult fileRemoveIfRegular(const std::string& path) = 0;
  // Makes the directory's entries durable.
  virtual FileResult directorySync(const std::string& directory) = 0;

  // Reads up to `size` bytes (FileStep::Reading); `got` is 0 at the end of the file.
  virtual FileResult fileRead(FileHandle file, char* data, std::size_t size, std::size_t& got) = 0;
  // The file is closed even when the call fails.
  virtual FileResult fileClose(FileStep step, FileHandle file) = 0;

  // The user the files are made and changed as. It cannot fail.
  virtual std::uint32_t effectiveUser() = 0;
  // The time on the clock of FileStatus::changedSeconds. It cannot fail.
  virtual std::int64_t currentTimeSeconds() = 0;
};

// ---- The names of temporary files ----
//
// ".<stem>.<pid>.<suffix>" beside the file `stem`: the pid in decimal, the suffix
// kTemporarySuffixLength letters a-z and digits. The pid and the suffix keep the names of two
// saves apart; whether a file is still in use its lock tells, not the pid (which another PID
// namespace or another host sharing the directory would give to another process).

inline constexpr std::size_t kTemporarySuffixLength = 8;
inline constexpr std::string_view kTemporarySuffixAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

inline std::string temporaryFileName(std::string_view stem, ProcessId process,
                                     std::string_view suffix) {
  std::string name = ".";
  name += stem;
  name += '.';
  name += std::to_string(process);
  name += '.';
  name += suffix;
  return name;
}

// The process that made `name`, when `name` is exactly a temporary file name of `stem`; 0 for
// any other name.
inline ProcessId temporaryFileProcess(std::string_view name, std::string_view stem) {
  if (name.size() < stem.size() + 2 || name[0] != '.' || name.substr(1, stem.size()) != stem ||
      name[stem.size() + 1] != '.') {
    return 0;
  }
  name.remove_prefix(stem.size() + 2);
  // The pid as temporaryFileName writes it: decimal digits, no sign, no leading zero.
  std::size_t digits = 0;
  long long process = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
    process = process * 10 + (name[digits] - '0');
    if (process > std::numeric_limits<ProcessId>::max()) {
      return 0;
    }
    ++digits;
  }
  if (digits == 0 || name[0] == '0' || digits >= name.size() || name[digits] != '.') {
    return 0;
  }
  const std::string_view suffix = name.substr(digits + 1);
  if (suffix.size() != kTemporarySuffixLength ||
      suffix.find_first_not_of(kTemporarySuffixAlphabet) != std::string_view::npos) {
    return 0;
  }
  return static_cast<ProcessId>(process);
}

}  // namespace pizora
