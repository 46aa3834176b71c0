// The file system as the measurement file uses it: POSIX files in the working directory.
// Every call reports failure as an errno value (0 for success); mapping errno onto fault codes
// is the storage layer's business.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pizora {

// Owned by the program's entry and handed to the storage layer. Besides the real calls it holds
// a test seam: when failAtCall is N > 0, the Nth counted call fails with failErrno.
struct FileSystem {
  int failAtCall = 0;
  int failErrno = 0;
  int callCount = 0;
  // Mixed into the names of temporary files so two in one run never collide.
  unsigned temporarySerial = 0;
};

// What lstat tells about one directory entry.
struct FileStatus {
  bool isDirectory = false;
  bool isSymbolicLink = false;
  unsigned permissions = 0;  // the mode bits 07777
};

// Each function below is one counted call of the seam. An injected failure skips the real work,
// except fileClose, which still releases the descriptor (as a failed close(2) does).

// lstat: the entry itself, a symbolic link not followed.
int fileStatus(FileSystem& fs, const std::string& path, FileStatus& status);
int fileReadLink(FileSystem& fs, const std::string& path, std::string& target);
// The names in a directory, "." and ".." left out, sorted by their bytes.
int listDirectory(FileSystem& fs, const std::string& directory, std::vector<std::string>& names);

// Opens an existing file for reading; a directory fails with EISDIR.
int fileOpenForReading(FileSystem& fs, const std::string& path, int& fd);
// Whether the file may be opened for writing: opens it write-only without truncating it (and
// without waiting on a FIFO), then closes it again. The content is not touched.
int fileCheckWritable(FileSystem& fs, const std::string& path);
// Whether new entries may be made in the directory (write and search permission).
int directoryCheckWritable(FileSystem& fs, const std::string& directory);

// Creates a new, empty file for writing in `directory`, named after `stem` with a unique
// suffix. The mode is 0666 less the umask; fileSetPermissions sets another one.
int fileCreateTemporary(FileSystem& fs, const std::string& directory, std::string_view stem,
                        int& fd, std::string& path);
int fileSetPermissions(FileSystem& fs, int fd, unsigned permissions);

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
// Makes the directory's entries durable: opens it, fsyncs it, closes it.
int directorySync(FileSystem& fs, const std::string& directory);

}  // namespace pizora
