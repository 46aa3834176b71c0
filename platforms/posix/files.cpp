// The POSIX calls behind platform/files.hpp, each counted by the test seam and each answering
// with errno (all but geteuid, which cannot fail), and the pure rule of temporary file names.
// Interrupted calls are repeated; nothing here decides what a failure means.
#include "platforms/posix/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace pizora {

namespace {

// Counts the call and tells whether the seam makes it fail, with which errno.
bool injectedFailure(FileSystem& fs, std::string_view call, int& error) {
  ++fs.callCount;
  if (fs.recordCalls) {
    fs.calls.push_back(call);
  }
  if (fs.failAtCall > 0 && fs.callCount == fs.failAtCall) {
    error = fs.failErrno;
    return true;
  }
  return false;
}

FileStatus statusFrom(const struct stat& info) {
  FileStatus status;
  status.isDirectory = S_ISDIR(info.st_mode);
  status.isSymbolicLink = S_ISLNK(info.st_mode);
  status.isRegular = S_ISREG(info.st_mode);
  status.permissions = static_cast<unsigned>(info.st_mode & 07777);
  status.owner = info.st_uid;
  status.group = info.st_gid;
  status.links = info.st_nlink;
  status.device = info.st_dev;
  status.inode = info.st_ino;
  return status;
}

// What the calls that open a file answer for one that is not a regular file.
int refusalOf(const struct stat& info) {
  return S_ISDIR(info.st_mode) ? EISDIR : EACCES;
}

// open(2), repeated when interrupted; -1 with errno set when it fails.
int openRetrying(const std::string& path, int flags) {
  int opened = -1;
  do {
    opened = open(path.c_str(), flags);
  } while (opened < 0 && errno == EINTR);
  return opened;
}

std::string joinPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

// A well-mixed 64-bit value (splitmix64's finaliser) for the suffix of a temporary name.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::string temporarySuffix(FileSystem& fs) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::uint64_t bits = mix(static_cast<std::uint64_t>(now) ^
                           (static_cast<std::uint64_t>(getpid()) << 32) ^ fs.temporarySerial++);
  std::string suffix;
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
    suffix += kAlphabet[bits % kAlphabet.size()];
    bits /= kAlphabet.size();
  }
  return suffix;
}

}  // namespace

int fileStatus(FileSystem& fs, const std::string& path, FileStatus& status) {
  int error = 0;
  if (injectedFailure(fs, "fileStatus", error)) {
    return error;
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return errno;
  }
  status = statusFrom(info);
  return 0;
}

int fileReadLink(FileSystem& fs, const std::string& path, std::string& target) {
  int error = 0;
  if (injectedFailure(fs, "fileReadLink", error)) {
    return error;
  }
  // A link's text may be longer than any first guess: grow until it fits.
  std::string text(256, '\0');
  for (;;) {
    const ssize_t length = readlink(path.c_str(), text.data(), text.size());
    if (length < 0) {
      return errno;
    }
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      target = text;
      return 0;
    }
    text.resize(text.size() * 2);
  }
}

int listDirectory(FileSystem& fs, const std::string& directory, std::vector<std::string>& names) {
  int error = 0;
  if (injectedFailure(fs, "listDirectory", error)) {
    return error;
  }
  DIR* const handle = opendir(directory.c_str());
  if (handle == nullptr) {
    return errno;
  }
  names.clear();
  for (;;) {
    errno = 0;
    const dirent* const entry = readdir(handle);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  return error;
}

int fileOpenForReading(FileSystem& fs, const std::string& path, int& fd) {
  int error = 0;
  if (injectedFailure(fs, "fileOpenForReading", error)) {
    return error;
  }
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever. What is
  // opened is then looked at before a byte is read: a character device such as /dev/zero never
  // ends, a FIFO or socket may never answer, and only read(2) would refuse a directory.
  const int opened = openRetrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) {
    // A socket, or a device without its driver, cannot be opened at all (ENXIO, ENODEV); it is
    // refused as what it is, not a regular file.
    error = errno;
    struct stat info {};
    if ((error == ENXIO || error == ENODEV) && stat(path.c_str(), &info) == 0 &&
        !S_ISREG(info.st_mode)) {
      return refusalOf(info);
    }
    return error;
  }
  struct stat info {};
  if (fstat(opened, &info) != 0) {
    error = errno;
    close(opened);
    return error;
  }
  if (!S_ISREG(info.st_mode)) {
    close(opened);
    return refusalOf(info);
  }
  fd = opened;
  return 0;
}

int fileCheckWritable(FileSystem& fs, const std::string& path) {
  int error = 0;
  if (injectedFailure(fs, "fileCheckWritable", error)) {
    return error;
  }
  const int opened = openRetrying(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) {
    return errno;
  }
  close(opened);
  return 0;
}

int directoryCheckWritable(FileSystem& fs, const std::string& directory) {
  int error = 0;
  if (injectedFailure(fs, "directoryCheckWritable", error)) {
    return error;
  }
  // AT_EACCESS: the effective user is the one who will create the file.
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return errno;
  }
  return 0;
}

int fileCreateTemporary(FileSystem& fs, const std::string& directory, std::string_view stem,
                        int& fd, std::string& path, FileStatus& status) {
  int error = 0;
  if (injectedFailure(fs, "fileCreateTemporary", error)) {
    return error;
  }
  // A hidden name beside the real file, so the final rename stays within one directory; the
  // pid in it tells a later save whether its maker still runs.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate =
        joinPath(directory, temporaryFileName(stem, getpid(), temporarySuffix(fs)));
    const int opened =
        open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (opened >= 0) {
      struct stat info {};
      if (fstat(opened, &info) != 0) {
        error = errno;
        close(opened);
        unlink(candidate.c_str());
        return error;
      }
      fd = opened;
      path = std::move(candidate);
      status = statusFrom(info);
      return 0;
    }
    if (errno != EEXIST && errno != EINTR) {
      return errno;
    }
  }
  return EEXIST;
}

int fileSetPermissions(FileSystem& fs, int fd, unsigned permissions) {
  int error = 0;
  if (injectedFailure(fs, "fileSetPermissions", error)) {
    return error;
  }
  if (fchmod(fd, static_cast<mode_t>(permissions & 07777)) != 0) {
    return errno;
  }
  return 0;
}

int fileSetOwner(FileSystem& fs, int fd, uid_t owner, gid_t group) {
  int error = 0;
  if (injectedFailure(fs, "fileSetOwner", error)) {
    return error;
  }
  if (fchown(fd, owner, group) != 0) {
    return errno;
  }
  return 0;
}

int fileOpenForUpdate(FileSystem& fs, const std::string& path, int& fd, FileStatus& status) {
  int error = 0;
  if (injectedFailure(fs, "fileOpenForUpdate", error)) {
    return error;
  }
  const int opened = openRetrying(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) {
    return errno;
  }
  struct stat info {};
  if (fstat(opened, &info) != 0) {
    error = errno;
    close(opened);
    return error;
  }
  if (!S_ISREG(info.st_mode)) {
    close(opened);
    return refusalOf(info);
  }
  fd = opened;
  status = statusFrom(info);
  return 0;
}

int fileTruncate(FileSystem& fs, int fd, std::size_t length) {
  int error = 0;
  if (injectedFailure(fs, "fileTruncate", error)) {
    return error;
  }
  if (length > static_cast<std::size_t>(std::numeric_limits<off_t>::max())) {
    return EFBIG;
  }
  while (ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int fileRead(FileSystem& fs, int fd, char* data, std::size_t size, std::size_t& got) {
  int error = 0;
  if (injectedFailure(fs, "fileRead", error)) {
    return error;
  }
  ssize_t length = -1;
  do {
    length = read(fd, data, size);
  } while (length < 0 && errno == EINTR);
  if (length < 0) {
    return errno;
  }
  got = static_cast<std::size_t>(length);
  return 0;
}

int fileWrite(FileSystem& fs, int fd, std::string_view data) {
  int error = 0;
  if (injectedFailure(fs, "fileWrite", error)) {
    return error;
  }
  while (!data.empty()) {
    const ssize_t length = write(fd, data.data(), data.size());
    if (length < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (length == 0) {
      return ENOSPC;
    }
    data.remove_prefix(static_cast<std::size_t>(length));
  }
  return 0;
}

int fileSync(FileSystem& fs, int fd) {
  int error = 0;
  if (injectedFailure(fs, "fileSync", error)) {
    return error;
  }
  while (fsync(fd) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int fileClose(FileSystem& fs, int fd) {
  int error = 0;
  const bool injected = injectedFailure(fs, "fileClose", error);
  // Linux releases the descriptor even when close(2) fails, EINTR included, so it is never
  // repeated; an interrupted close has still closed the file.
  if (close(fd) != 0 && !injected && errno != EINTR) {
    return errno;
  }
  return error;
}

int fileRename(FileSystem& fs, const std::string& from, const std::string& to) {
  int error = 0;
  if (injectedFailure(fs, "fileRename", error)) {
    return error;
  }
  if (rename(from.c_str(), to.c_str()) != 0) {
    return errno;
  }
  return 0;
}

int fileExchange(FileSystem& fs, const std::string& first, const std::string& second) {
  int error = 0;
  if (injectedFailure(fs, "fileExchange", error)) {
    return error;
  }
  if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
    return errno;
  }
  return 0;
}

int fileRemove(FileSystem& fs, const std::string& path) {
  int error = 0;
  if (injectedFailure(fs, "fileRemove", error)) {
    return error;
  }
  if (unlink(path.c_str()) != 0) {
    return errno;
  }
  return 0;
}

int fileRemoveIfRegular(FileSystem& fs, const std::string& path) {
  int error = 0;
  if (injectedFailure(fs, "fileRemoveIfRegular", error)) {
    return error;
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return errno;
  }
  if (!S_ISREG(info.st_mode)) {
    return refusalOf(info);
  }
  if (unlink(path.c_str()) != 0) {
    return errno;
  }
  return 0;
}

int directorySync(FileSystem& fs, const std::string& directory) {
  int error = 0;
  if (injectedFailure(fs, "directorySync", error)) {
    return error;
  }
  const int opened = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    return errno;
  }
  int result = 0;
  while (fsync(opened) != 0) {
    // EINVAL: the file system has no way to sync a directory, so there is nothing to wait for.
    if (errno != EINTR) {
      result = errno == EINVAL ? 0 : errno;
      break;
    }
  }
  close(opened);
  return result;
}

int processCheck(FileSystem& fs, pid_t process) {
  int error = 0;
  if (injectedFailure(fs, "processCheck", error)) {
    return error;
  }
  if (process <= 0) {
    return EINVAL;  // kill(2) would signal a whole process group
  }
  if (kill(process, 0) != 0 && errno != EPERM) {
    return errno;
  }
  return 0;
}

uid_t effectiveUser() {
  return geteuid();
}

std::string temporaryFileName(std::string_view stem, pid_t process, std::string_view suffix) {
  std::string name = ".";
  name += stem;
  name += '.';
  name += std::to_string(process);
  name += '.';
  name += suffix;
  return name;
}

pid_t temporaryFileProcess(std::string_view name, std::string_view stem) {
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
    if (process > std::numeric_limits<pid_t>::max()) {
      return 0;
    }
    ++digits;
  }
  if (digits == 0 || name[0] == '0' || digits >= name.size() || name[digits] != '.') {
    return 0;
  }
  const std::string_view suffix = name.substr(digits + 1);
  if (suffix.size() != kTemporarySuffixLength ||
      suffix.find_first_not_of(kAlphabet) != std::string_view::npos) {
    return 0;
  }
  return static_cast<pid_t>(process);
}

}  // namespace pizora
