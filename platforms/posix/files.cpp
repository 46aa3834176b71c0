// The POSIX calls behind the file system port. Each call is counted by the test seam; the real
// work answers with errno (0 for success), which the table of file_faults.cpp turns into the
// fault of the step, with the conditions the storage layer acts on. Interrupted calls are
// repeated; nothing here decides what a failure means for the measurement file.
#include "platforms/posix/files.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/path.hpp"
#include "platforms/posix/file_faults.hpp"

namespace pizora {

namespace {

// What a call that ended with `error` answers. The conditions are the errno values the storage
// layer works around: a missing entry, and the two kinds of refusal (the permission bits, or a
// rule no permission bit lifts).
FileResult resultOf(FileStep step, int error, bool directoryMissing = false) {
  if (error == 0) {
    return FileResult{};
  }
  FileCondition condition = FileCondition::None;
  switch (error) {
    case ENOENT:
      condition = FileCondition::NotFound;
      break;
    case EACCES:
      condition = FileCondition::AccessDenied;
      break;
    case EPERM:
      condition = FileCondition::NotPermitted;
      break;
    default:
      break;
  }
  return FileResult{faultForErrno(step, error, directoryMissing), condition};
}

// The calls that work on a directory: a missing name there is a missing path.
FileResult directoryResultOf(FileStep step, int error) {
  return resultOf(step, error, true);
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
  status.changedSeconds = info.st_ctim.tv_sec;
  return status;
}

// What the calls that open a file answer for one that is not a regular file.
int refusalOf(const struct stat& info) {
  return S_ISDIR(info.st_mode) ? EISDIR : EACCES;
}

// openat(2) in the directory `at`, repeated when interrupted; -1 with errno set when it fails.
int openRetrying(int at, const char* path, int flags) {
  int opened = -1;
  do {
    opened = openat(at, path, flags);
  } while (opened < 0 && errno == EINTR);
  return opened;
}

// The directory as openat wants it: an empty one is the working directory.
const char* directoryName(const std::string& directory) {
  return directory.empty() ? "." : directory.c_str();
}

// A well-mixed 64-bit value (splitmix64's finaliser) for the suffix of a temporary name.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// ---- The real calls, in the directory `at`, each answering with errno ----

int statusAt(int at, const std::string& path, FileStatus& status) {
  struct stat info {};
  if (fstatat(at, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  status = statusFrom(info);
  return 0;
}

int readLinkAt(int at, const std::string& path, std::string& target) {
  // A link's text may be longer than any first guess: grow until it fits.
  std::string text(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(at, path.c_str(), text.data(), text.size());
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

int openDirectoryAt(int at, const std::string& directory, int& fd, FileStatus& status) {
  // O_PATH: only names are looked up through it, so a directory that may not be listed still
  // works, as a working directory would.
  const int opened = openRetrying(at, directoryName(directory), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    return errno;
  }
  struct stat info {};
  if (fstat(opened, &info) != 0) {
    const int error = errno;
    close(opened);
    return error;
  }
  fd = opened;
  status = statusFrom(info);
  return 0;
}

// flock(2): a lock of the open file itself, so two descriptors of one process exclude each other
// as two processes do, in any PID namespace; NFS carries it to other hosts as a lock of the
// whole file.
int lockFile(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int listAt(int at, const std::string& directory, std::vector<std::string>& names) {
  const int opened =
      openRetrying(at, directoryName(directory), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    return errno;
  }
  DIR* const handle = fdopendir(opened);
  if (handle == nullptr) {
    const int error = errno;
    close(opened);
    return error;
  }
  names.clear();
  int error = 0;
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

// Keeps an opened descriptor only when it is a regular file: anything else is closed again and
// refused as what it is. 0 with `fd` and `info` set, else the error.
int keepIfRegular(int opened, int& fd, struct stat& info) {
  if (fstat(opened, &info) != 0) {
    const int error = errno;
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

int openForReadingAt(int at, const std::string& path, int& fd) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever. What is
  // opened is then looked at before a byte is read: a character device such as /dev/zero never
  // ends, a FIFO or socket may never answer, and only read(2) would refuse a directory.
  const int opened = openRetrying(at, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) {
    // A socket, or a device without its driver, cannot be opened at all (ENXIO, ENODEV); it is
    // refused as what it is, not a regular file.
    const int error = errno;
    struct stat info {};
    if ((error == ENXIO || error == ENODEV) && fstatat(at, path.c_str(), &info, 0) == 0 &&
        !S_ISREG(info.st_mode)) {
      return refusalOf(info);
    }
    return error;
  }
  struct stat info {};
  return keepIfRegular(opened, fd, info);
}

int checkWritableAt(int at, const std::string& path) {
  const int opened =
      openRetrying(at, path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) {
    return errno;
  }
  close(opened);
  return 0;
}

int checkDirectoryWritableAt(int at, const std::string& directory) {
  // AT_EACCESS: the effective user is the one who will create the file.
  if (faccessat(at, directoryName(directory), W_OK | X_OK, AT_EACCESS) != 0) {
    return errno;
  }
  return 0;
}

// Opens an existing regular file, a link at the end of the path not followed: for writing over
// its content (O_WRONLY) or for taking its lock (O_RDONLY).
int openExistingRegularAt(int at, const std::string& path, int access, int& fd,
                          FileStatus& status) {
  const int opened =
      openRetrying(at, path.c_str(), access | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) {
    return errno;
  }
  struct stat info {};
  const int error = keepIfRegular(opened, fd, info);
  if (error != 0) {
    return error;
  }
  status = statusFrom(info);
  return 0;
}

int truncateTo(int fd, std::size_t length) {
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

int readFrom(int fd, char* data, std::size_t size, std::size_t& got) {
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

int writeAll(int fd, std::string_view data) {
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

int syncFile(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int removeIfRegularAt(int at, const std::string& path) {
  struct stat info {};
  if (fstatat(at, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  if (!S_ISREG(info.st_mode)) {
    return refusalOf(info);
  }
  if (unlinkat(at, path.c_str(), 0) != 0) {
    return errno;
  }
  return 0;
}

int syncDirectoryAt(int at, const std::string& directory) {
  const int opened = openat(at, directoryName(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

}  // namespace

void ignoreFileSizeLimitSignal() {
  signal(SIGXFSZ, SIG_IGN);
}

PosixFileSystem::PosixFileSystem(const std::string& directory) {
  // O_PATH: only names are looked up through it, so a directory that may not be listed still
  // works, as a working directory would.
  directory_ = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) {
    openError_ = errno;
  }
}

PosixFileSystem::PosixFileSystem(int directory, PosixFileSystem& seam)
    : directory_(directory), seam_(&seam) {}

PosixFileSystem::~PosixFileSystem() {
  if (directory_ >= 0) {
    close(directory_);
  }
}

PosixFileSystem::PosixFileSystem(PosixFileSystem&& other) noexcept
    : failAtCall(other.failAtCall),
      failErrno(other.failErrno),
      callCount(other.callCount),
      recordCalls(other.recordCalls),
      calls(std::move(other.calls)),
      directory_(std::exchange(other.directory_, AT_FDCWD)),
      openError_(other.openError_),
      seam_(other.seam_ == &other ? this : other.seam_),
      temporarySerial_(other.temporarySerial_) {}

PosixFileSystem& PosixFileSystem::operator=(PosixFileSystem&& other) noexcept {
  if (this != &other) {
    if (directory_ >= 0) {
      close(directory_);
    }
    failAtCall = other.failAtCall;
    failErrno = other.failErrno;
    callCount = other.callCount;
    recordCalls = other.recordCalls;
    calls = std::move(other.calls);
    directory_ = std::exchange(other.directory_, AT_FDCWD);
    openError_ = other.openError_;
    seam_ = other.seam_ == &other ? this : other.seam_;
    temporarySerial_ = other.temporarySerial_;
  }
  return *this;
}

bool PosixFileSystem::injectedFailure(std::string_view call, int& error) {
  PosixFileSystem& seam = *seam_;
  ++seam.callCount;
  if (seam.recordCalls) {
    seam.calls.push_back(call);
  }
  if (seam.failAtCall > 0 && seam.callCount == seam.failAtCall) {
    error = seam.failErrno;
    return true;
  }
  return false;
}

std::string PosixFileSystem::temporarySuffix() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::uint64_t bits =
      mix(static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(getpid()) << 32) ^
          seam_->temporarySerial_++);
  std::string suffix;
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
    suffix += kTemporarySuffixAlphabet[bits % kTemporarySuffixAlphabet.size()];
    bits /= kTemporarySuffixAlphabet.size();
  }
  return suffix;
}

FileResult PosixFileSystem::fileStatus(FileStep step, const std::string& path, FileStatus& status) {
  int error = 0;
  if (!injectedFailure("fileStatus", error)) {
    error = statusAt(directory_, path, status);
  }
  return resultOf(step, error);
}

FileResult PosixFileSystem::fileReadLink(FileStep step, const std::string& path,
                                         std::string& target) {
  int error = 0;
  if (!injectedFailure("fileReadLink", error)) {
    error = readLinkAt(directory_, path, target);
  }
  return resultOf(step, error);
}

FileResult PosixFileSystem::directoryOpen(FileStep step, const std::string& directory,
                                          std::unique_ptr<FileSystem>& inside, FileStatus& status) {
  int error = 0;
  int opened = -1;
  if (!injectedFailure("directoryOpen", error)) {
    error = openDirectoryAt(directory_, directory, opened, status);
  }
  if (error == 0) {
    inside.reset(new PosixFileSystem(opened, *seam_));
  }
  return directoryResultOf(step, error);
}

FileResult PosixFileSystem::listDirectory(FileStep step, const std::string& directory,
                                          std::vector<std::string>& names) {
  int error = 0;
  if (!injectedFailure("listDirectory", error)) {
    error = listAt(directory_, directory, names);
  }
  return directoryResultOf(step, error);
}

FileResult PosixFileSystem::fileOpenForReading(const std::string& path, FileHandle& file) {
  int error = 0;
  if (!injectedFailure("fileOpenForReading", error)) {
    error = openForReadingAt(directory_, path, file);
  }
  return resultOf(FileStep::OpenForReading, error);
}

FileResult PosixFileSystem::fileCheckWritable(const std::string& path) {
  int error = 0;
  if (!injectedFailure("fileCheckWritable", error)) {
    error = checkWritableAt(directory_, path);
  }
  return resultOf(FileStep::OpenForWriting, error);
}

FileResult PosixFileSystem::directoryCheckWritable(FileStep step, const std::string& directory) {
  int error = 0;
  if (!injectedFailure("directoryCheckWritable", error)) {
    error = checkDirectoryWritableAt(directory_, directory);
  }
  return directoryResultOf(step, error);
}

FileResult PosixFileSystem::fileCreateTemporary(const std::string& directory, std::string_view stem,
                                                FileHandle& file, std::string& path,
                                                FileStatus& status) {
  int error = 0;
  if (injectedFailure("fileCreateTemporary", error)) {
    return resultOf(FileStep::Writing, error);
  }
  // A hidden name beside the real file, so the final rename stays within one directory; the
  // pid in it tells a later save whether its maker still runs.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate =
        joinPath(directory, temporaryFileName(stem, getpid(), temporarySuffix()), PathRules::Posix);
    const int opened = openat(directory_, candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (opened >= 0) {
      // Locked at once, for as long as it is open: a clean-up elsewhere leaves a locked file
      // alone. Without locks it goes unlocked, and a clean-up there removes none.
      lockFile(opened);
      struct stat info {};
      if (fstat(opened, &info) != 0) {
        error = errno;
        close(opened);
        unlinkat(directory_, candidate.c_str(), 0);
        return resultOf(FileStep::Writing, error);
      }
      file = opened;
      path = std::move(candidate);
      status = statusFrom(info);
      return FileResult{};
    }
    if (errno != EEXIST && errno != EINTR) {
      return resultOf(FileStep::Writing, errno);
    }
  }
  return resultOf(FileStep::Writing, EEXIST);
}

FileResult PosixFileSystem::fileSetPermissions(FileHandle file, unsigned permissions) {
  int error = 0;
  if (!injectedFailure("fileSetPermissions", error) &&
      fchmod(file, static_cast<mode_t>(permissions & 07777)) != 0) {
    error = errno;
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::fileSetOwner(FileHandle file, std::uint32_t owner,
                                         std::uint32_t group) {
  int error = 0;
  if (!injectedFailure("fileSetOwner", error) &&
      fchown(file, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) {
    error = errno;
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::fileOpenForUpdate(const std::string& path, FileHandle& file,
                                              FileStatus& status) {
  int error = 0;
  if (!injectedFailure("fileOpenForUpdate", error)) {
    error = openExistingRegularAt(directory_, path, O_WRONLY, file, status);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::fileOpenForLocking(const std::string& path, FileHandle& file,
                                               FileStatus& status) {
  int error = 0;
  if (!injectedFailure("fileOpenForLocking", error)) {
    error = openExistingRegularAt(directory_, path, O_RDONLY, file, status);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::fileLock(FileHandle file) {
  int error = 0;
  if (!injectedFailure("fileLock", error)) {
    error = lockFile(file);
  }
  FileResult result = resultOf(FileStep::Writing, error);
  if (error == EWOULDBLOCK) {
    result.condition = FileCondition::Busy;
  } else if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS) {
    result.condition = FileCondition::NoLocks;
  }
  return result;
}

void PosixFileSystem::waitBeforeRetry(int milliseconds) {
  seam_->waitedMs += milliseconds;
  if (seam_->skipWaits || milliseconds <= 0) {
    return;
  }
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

FileResult PosixFileSystem::fileTruncate(FileHandle file, std::size_t length) {
  int error = 0;
  if (!injectedFailure("fileTruncate", error)) {
    error = truncateTo(file, length);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::fileWrite(FileHandle file, std::string_view data) {
  int error = 0;
  if (!injectedFailure("fileWrite", error)) {
    error = writeAll(file, data);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::fileSync(FileHandle file) {
  int error = 0;
  if (!injectedFailure("fileSync", error)) {
    error = syncFile(file);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::fileRename(const std::string& from, const std::string& to) {
  int error = 0;
  if (!injectedFailure("fileRename", error) &&
      renameat(directory_, from.c_str(), directory_, to.c_str()) != 0) {
    error = errno;
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::fileExchange(const std::string& first, const std::string& second) {
  int error = 0;
  if (!injectedFailure("fileExchange", error) &&
      renameat2(directory_, first.c_str(), directory_, second.c_str(), RENAME_EXCHANGE) != 0) {
    error = errno;
  }
  FileResult result = resultOf(FileStep::Writing, error);
  // The answers of a file system (or a kernel) without the exchange.
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    result.condition = FileCondition::CannotExchange;
  }
  return result;
}

FileResult PosixFileSystem::fileRemove(const std::string& path) {
  int error = 0;
  if (!injectedFailure("fileRemove", error) && unlinkat(directory_, path.c_str(), 0) != 0) {
    error = errno;
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::fileRemoveIfRegular(const std::string& path) {
  int error = 0;
  if (!injectedFailure("fileRemoveIfRegular", error)) {
    error = removeIfRegularAt(directory_, path);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::directorySync(const std::string& directory) {
  int error = 0;
  if (!injectedFailure("directorySync", error)) {
    error = syncDirectoryAt(directory_, directory);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult PosixFileSystem::fileRead(FileHandle file, char* data, std::size_t size,
                                     std::size_t& got) {
  int error = 0;
  if (!injectedFailure("fileRead", error)) {
    error = readFrom(file, data, size, got);
  }
  return resultOf(FileStep::Reading, error);
}

FileResult PosixFileSystem::fileClose(FileStep step, FileHandle file) {
  int error = 0;
  const bool injected = injectedFailure("fileClose", error);
  // Linux releases the descriptor even when close(2) fails, EINTR included, so it is never
  // repeated; an interrupted close has still closed the file.
  if (close(file) != 0 && !injected && errno != EINTR) {
    error = errno;
  }
  return resultOf(step, error);
}

std::uint32_t PosixFileSystem::effectiveUser() {
  return geteuid();
}

std::int64_t PosixFileSystem::currentTimeSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr)) + seam_->clockOffsetSeconds;
}

}  // namespace pizora
