// The POSIX calls behind platform/files.hpp, each counted by the test seam and each answering
// with errno. Interrupted calls are repeated; nothing here decides what a failure means.
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace pizora {

namespace {

// Counts the call and tells whether the seam makes it fail, with which errno.
bool injectedFailure(FileSystem& fs, int& error) {
  ++fs.callCount;
  if (fs.failAtCall > 0 && fs.callCount == fs.failAtCall) {
    error = fs.failErrno;
    return true;
  }
  return false;
}

FileStatus statusFrom(const struct stat& info) {
  return FileStatus{S_ISDIR(info.st_mode), S_ISLNK(info.st_mode),
                    static_cast<unsigned>(info.st_mode & 07777)};
}

std::string joinPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

// A well-mixed 64-bit value (splitmix64's finaliser) for the suffix of a temporary name.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::string temporarySuffix(FileSystem& fs) {
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::uint64_t bits = mix(static_cast<std::uint64_t>(now) ^
                           (static_cast<std::uint64_t>(getpid()) << 32) ^ fs.temporarySerial++);
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += kAlphabet[bits % kAlphabet.size()];
    bits /= kAlphabet.size();
  }
  return suffix;
}

}  // namespace

int fileStatus(FileSystem& fs, const std::string& path, FileStatus& status) {
  int error = 0;
  if (injectedFailure(fs, error)) {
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
  if (injectedFailure(fs, error)) {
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
  if (injectedFailure(fs, error)) {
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
  if (injectedFailure(fs, error)) {
    return error;
  }
  int opened = -1;
  do {
    opened = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    return errno;
  }
  // open(2) lets a directory be opened for reading; only read(2) would refuse it.
  struct stat info {};
  if (fstat(opened, &info) != 0 || S_ISDIR(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    close(opened);
    return error;
  }
  fd = opened;
  return 0;
}

int fileCheckWritable(FileSystem& fs, const std::string& path) {
  int error = 0;
  if (injectedFailure(fs, error)) {
    return error;
  }
  int opened = -1;
  do {
    opened = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    return errno;
  }
  close(opened);
  return 0;
}

int directoryCheckWritable(FileSystem& fs, const std::string& directory) {
  int error = 0;
  if (injectedFailure(fs, error)) {
    return error;
  }
  // AT_EACCESS: the effective user is the one who will create the file.
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return errno;
  }
  return 0;
}

int fileCreateTemporary(FileSystem& fs, const std::string& directory, std::string_view stem,
                        int& fd, std::string& path) {
  int error = 0;
  if (injectedFailure(fs, error)) {
    return error;
  }
  // A hidden name beside the real file, so the final rename stays within one directory.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate =
        joinPath(directory, "." + std::string(stem) + "." + temporarySuffix(fs));
    const int opened =
        open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (opened >= 0) {
      fd = opened;
      path = std::move(candidate);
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
  if (injectedFailure(fs, error)) {
    return error;
  }
  if (fchmod(fd, static_cast<mode_t>(permissions & 07777)) != 0) {
    return errno;
  }
  return 0;
}

int fileRead(FileSystem& fs, int fd, char* data, std::size_t size, std::size_t& got) {
  int error = 0;
  if (injectedFailure(fs, error)) {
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
  if (injectedFailure(fs, error)) {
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
  if (injectedFailure(fs, error)) {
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
  const bool injected = injectedFailure(fs, error);
  // Linux releases the descriptor even when close(2) fails, EINTR included, so it is never
  // repeated; an interrupted close has still closed the file.
  if (close(fd) != 0 && !injected && errno != EINTR) {
    return errno;
  }
  return error;
}

int fileRename(FileSystem& fs, const std::string& from, const std::string& to) {
  int error = 0;
  if (injectedFailure(fs, error)) {
    return error;
  }
  if (rename(from.c_str(), to.c_str()) != 0) {
    return errno;
  }
  return 0;
}

int fileExchange(FileSystem& fs, const std::string& first, const std::string& second) {
  int error = 0;
  if (injectedFailure(fs, error)) {
    return error;
  }
  if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
    return errno;
  }
  return 0;
}

int fileRemove(FileSystem& fs, const std::string& path) {
  int error = 0;
  if (injectedFailure(fs, error)) {
    return error;
  }
  if (unlink(path.c_str()) != 0) {
    return errno;
  }
  return 0;
}

int directorySync(FileSystem& fs, const std::string& directory) {
  int error = 0;
  if (injectedFailure(fs, error)) {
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

}  // namespace pizora
