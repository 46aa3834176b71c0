// The file system port on POSIX files: the real calls, each failure's errno sorted onto its
// fault by the table of file_faults.hpp, and a test seam that makes a chosen call fail.
#pragma once

#include <fcntl.h>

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
// one is. Every call but effectiveUser is counted.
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
  FileResult fileTruncate(FileHandle file, std::size_t length) override;
  FileResult fileWrite(FileHandle file, std::string_view data) override;
  FileResult fileSync(FileHandle file) override;
  FileResult fileRename(const std::string& from, const std::string& to) override;
  FileResult fileExchange(const std::string& first, const std::string& second) override;
  FileResult fileRemove(const std::string& path) override;
  FileResult fileRemoveIfRegular(const std::string& path) override;
  FileResult directorySync(const std::string& directory) override;
  FileResult processCheck(ProcessId process) override;
  FileResult fileRead(FileHandle file, char* data, std::size_t size, std::size_t& got) override;
  FileResult fileClose(FileStep step, FileHandle file) override;
  std::uint32_t effectiveUser() override;

  // The test seam.
  int failAtCall = 0;
  int failErrno = 0;
  int callCount = 0;
  bool recordCalls = false;
  std::vector<std::string_view> calls;

 private:
  // Counts the call and tells whether the seam makes it fail, with which errno.
  bool injectedFailure(std::string_view call, int& error);
  std::string temporarySuffix();

  int directory_ = AT_FDCWD;  // or the directory it was given, held open
  int openError_ = 0;
  // Mixed into the names of temporary files so two in one run never collide.
  unsigned temporarySerial_ = 0;
};

}  // namespace pizora
