// The file system as the measurement file uses it: POSIX files in the working directory.
// Every call reports failure as an errno value (0 for success); mapping errno onto fault codes
// is the storage layer's business.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pizora {

// Owned by the program's entry and handed to the storage layer. Besides the real calls it holds
// a test seam: when failAtCall is N > 0, the Nth counted call fails with failErrno. With
// recordCalls set, every counted call also leaves its name in `calls`, so a test can tell which
// call the Nth one is.
struct FileSystem {
  int failAtCall = 0;
  int failErrno = 0;
  int callCount = 0;
  bool recordCalls = false;
  std::vector<std::string_view> calls;
  // Mixed into the names of temporary files so two in one run never collide.
  unsigned temporarySerial = 0;
};

// What lstat or fstat tells about one file.
struct FileStatus {
  bool isDirectory = false;
  bool isSymbolicLink = false;
  bool isRegular = false;
  unsigned permissions = 0;  // the mode bits 07777
  uid_t owner = 0;
  gid_t group = 0;
  std::uint64_t links = 0;  // the number of names the file has
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Each function below is one counted call of the seam. An injected failure skips the real work,
// except fileClose, which still releases the descriptor (as a failed close(2) does).
//
// A file that is not a regular file (a device, FIFO or socket) is refused with EACCES by the
// calls that open one, as execve(2) refuses it; a directory with EISDIR.

// lstat: the entry itself, a symbolic link not followed.
int fileStatus(FileSystem& fs, const std::string& path, FileStatus& status);
int fileReadLink(FileSystem& fs, const std::string& path, std::string& target);
// The names in a directory, "." and ".." left out, sorted by their bytes.
int listDirectory(FileSystem& fs, const std::string& directory, std::vector<std::string>& names);

// Opens an existing regular file for reading. It never waits: a FIFO is opened without blocking
// and then refused like any other file that is not a regular one.
int fileOpenForReading(FileSystem& fs, const std::string& path, int& fd);
// Whether the file may be opened for writing: opens it write-only without truncating it (and
// without waiting on a FIFO), then closes it again. The content is not touched.
int fileCheckWritable(FileSystem& fs, const std::string& path);
// Whether new entries may be made in the directory (write and search permission).
int directoryCheckWritable(FileSystem& fs, const std::string& directory);

// Creates a new, empty file for writing in `directory`, named temporaryFileName(stem, this
// process, a random suffix); `status` as fstat finds it (the owner and group it was given). The
// mode is 0666 less the umask; fileSetPermissions sets another.
int fileCreateTemporary(FileSystem& fs, const std::string& directory, std::string_view stem,
                        int& fd, std::string& path, FileStatus& status);
int fileSetPermissions(FileSystem& fs, int fd, unsigned permissions);
// fchown(2). EPERM when this user may not give the file that owner or group.
int fileSetOwner(FileSystem& fs, int fd, uid_t owner, gid_t group);

// Opens an existing regular file for writing over its content: not truncated, a symbolic link
// at the end of the path not followed (ELOOP), and `status` as fstat finds the opened file.
int fileOpenForUpdate(FileSystem& fs, const std::string& path, int& fd, FileStatus& status);
int fileTruncate(FileSystem& fs, int fd, std::size_t length);

// Reads up to `size` bytes; `got` is 0 at the end of the file.
int fileRead(FileSystem& fs, int fd, char* data, std::size_t size, std::size_t& got);
// Writes all of `data`; a write that cannot place every byte fails with ENOSPC.
int fileWrite(FileSystem& fs, int fd, std::string_view data);
int fileSync(FileSystem& fs, int fd);
int fileClose(FileSystem& fs, int fd);

// rename(2): `to` is replaced atomically.
int fileRename(FileSystem& fs, const std::string& from, const std::string& to);
// Swaps the two names atomically; EINVAL or ENOSYS where the file system cannot.
int fileExchange(FileSystem& fs, const std::string& first, const std::string& second);
int fileRemove(FileSystem& fs, const std::string& path);
// Removes the entry only when it is a regular file, a symbolic link not followed: anything else
// is left where it is and answers EISDIR (a directory) or EACCES.
int fileRemoveIfRegular(FileSystem& fs, const std::string& path);
// Makes the directory's entries durable: opens it, fsyncs it, closes it.
int directorySync(FileSystem& fs, const std::string& directory);

// kill(pid, 0): 0 while the process exists (EPERM, someone else's process, counts as existing),
// ESRCH once there is none.
int processCheck(FileSystem& fs, pid_t process);

// Not counted: these cannot fail.
uid_t effectiveUser();

// The name of a temporary file beside the file `stem`: ".<stem>.<pid>.<suffix>", the pid in
// decimal, the suffix kTemporarySuffixLength letters a-z and digits.
inline constexpr std::size_t kTemporarySuffixLength = 8;
std::string temporaryFileName(std::string_view stem, pid_t process, std::string_view suffix);
// The process that made `name`, when `name` is exactly a temporary file name of `stem`; 0 for
// any other name.
pid_t temporaryFileProcess(std::string_view name, std::string_view stem);

}  // namespace pizora
