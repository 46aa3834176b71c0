// The file system port on POSIX files: the real calls, each failure's errno sorted onto its
// fault by the table of file_faults.hpp, and a test seam that makes a chosen call fail.
#pragma once

#include <fcntl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.hpp"

namespace pizora {

// Owned by the program's entry and handed to the storage layer. It works in one directory,
// which relative names resolve against as the working directory would: the working directory
// itself, or the one it was given (held open, so the process never has to change directory).
//
// Besides the real calls it holds a test seam: when failAtCall is N > 0, the Nth counted call
// fails with the errno failErrno, which becomes its fault and condition as a real failure
// would. An injected failure skips the real work, except fileClose, which still releases the
// descriptor (as a failed close(2) does). With recordCalls set, every counted call also leaves
// its name (the name of its member function) in `calls`, so a test can tell which call the Nth
// one is. Every call but effectiveUser, currentTimeSeconds and waitBeforeRetry is counted.
// waitBeforeRetry adds the milliseconds asked for to waitedMs and, with skipWaits set, returns
// at once, so a test can count a wait without spending it; clockOffsetSeconds is added to the
// time currentTimeSeconds tells, so a test can make files look older than they are. A directory
// opened by directoryOpen shares the seam of the file system it was opened from.
class PosixFileSystem final : public FileSystem {
 public:
  // Works in the working directory of the process.
  PosixFileSystem() = default;
  // Works in `directory`; when it cannot be opened, openError() tells why and every call with a
  // relative name fails.
  explicit PosixFileSystem(const std::string& directory);
  ~PosixFileSystem() override;
  PosixFileSystem(PosixFileSystem&& other) noexcept;
  PosixFileSystem& operator=(PosixFileSystem&& other) noexcept;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  // The errno of opening the directory it was given; 0 when it works.
  int openError() const { return openError_; }

  FileResult fileStatus(FileStep step, const std::string& path, FileStatus& status) override;
  FileResult fileReadLink(FileStep step, const std::string& path, std::string& target) override;
  FileResult directoryOpen(FileStep step, const std::string& directory,
                           std::unique_ptr<FileSystem>& inside, FileStatus& status) override;
  FileResult listDirectory(FileStep step, const std::string& directory,
                           std::vector<std::string>& names) override;
  FileResult fileOpenForReading(const std::string& path, FileHandle& file) override;
  FileResult fileCheckWritable(const std::string& path) override;
  FileResult directoryCheckWritable(FileStep step, const std::string& directory) override;
  FileResult fileCreateTemporary(const std::string& directory, std::string_view stem,
                                 FileHandle& file, std::string& path, FileStatus& status) override;
  FileResult fileSetPermissions(FileHandle file, unsigned permissions) override;
  FileResult fileSetOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
  FileResult fileOpenForUpdate(const std::string& path, FileHandle& file,
                               FileStatus& status) override;
  FileResult fileOpenForLocking(const std::string& path, FileHandle& file,
                                FileStatus& status) override;
  FileResult fileLock(FileHandle file) override;
  void waitBeforeRetry(int milliseconds) override;
  FileResult fileTruncate(FileHandle file, std::size_t length) override;
  FileResult fileWrite(FileHandle file, std::string_view data) override;
  FileResult fileSync(FileHandle file) override;
  FileResult fileRename(const std::string& from, const std::string& to) override;
  FileResult fileExchange(const std::string& first, const std::string& second) override;
  FileResult fileRemove(const std::string& path) override;
  FileResult fileRemoveIfRegular(const std::string& path) override;
  FileResult directorySync(const std::string& directory) override;
  FileResult fileRead(FileHandle file, char* data, std::size_t size, std::size_t& got) override;
  FileResult fileClose(FileStep step, FileHandle file) override;
  std::uint32_t effectiveUser() override;
  std::int64_t currentTimeSeconds() override;

  // The test seam.
  int failAtCall = 0;
  int failErrno = 0;
  int callCount = 0;
  bool recordCalls = false;
  std::vector<std::string_view> calls;
  bool skipWaits = false;
  long waitedMs = 0;
  std::int64_t clockOffsetSeconds = 0;

 private:
  // Works in the open directory `directory`, which it then owns, with the seam of `seam`.
  PosixFileSystem(int directory, PosixFileSystem& seam);

  // Counts the call and tells whether the seam makes it fail, with which errno.
  bool injectedFailure(std::string_view call, int& error);
  std::string temporarySuffix();

  int directory_ = AT_FDCWD;  // or the directory it was given, held open
  int openError_ = 0;
  PosixFileSystem* seam_ = this;  // whose test seam counts this one's calls
  // Mixed into the names of temporary files so two in one run never collide.
  unsigned temporarySerial_ = 0;
};

// Makes a write past the process's file-size limit (ulimit -f) fail with EFBIG, reported as the
// failed write it is, rather than end the process with SIGXFSZ and lose what was to be saved.
// For a program's main, before anything is written.
void ignoreFileSizeLimitSignal();

}  // namespace pizora
