// The file system port on Windows files: the Win32 calls (wide-character, the port's UTF-8
// names converted), each failure's error code sorted onto its fault by the table of
// windows_file_faults.hpp, and the same test seam as the POSIX files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.hpp"

namespace pizora {

// Owned by the program's entry and handed to the storage layer. Relative names resolve against
// the working directory, or against the directory it was given, without the process changing
// directory. Both '/' and '\' separate names.
//
// Windows has no owners or mode bits the storage layer could copy: every file is owned by user 0
// in group 0 (effectiveUser is 0 too, so a save never tries to hand a file over), and its mode is
// 0666, or 0444 with the read-only attribute. A symbolic link (a reparse point of that kind) is
// reported as a link and reads as the full path of the file it leads to, so a save replaces that
// file and keeps the link. Devices (NUL, CON, COM1...) and anything else that is not a file on a
// disk are refused like the POSIX files refuse a FIFO.
//
// The test seam: when failAtCall is N > 0, the Nth counted call fails with the Windows error
// code failError, which becomes its fault and condition as a real failure would. An injected
// failure skips the real work, except fileClose, which still closes the handle. With recordCalls
// set, every counted call leaves its name in `calls`. Every call is counted but effectiveUser,
// currentTimeSeconds, waitBeforeRetry and directorySync, which cannot fail (waitBeforeRetry adds
// what it is asked to waitedMs and, with skipWaits set, returns at once). A directory opened by
// directoryOpen shares the seam of the file system it was opened from.
//
// Locks are LockFileEx's, of the whole file; Windows has no sticky directories, so a save
// follows every link.
class WindowsFileSystem final : public FileSystem {
 public:
  // Works in the working directory of the process.
  WindowsFileSystem() = default;
  // Works in `directory`; when it is not a directory that can be used, openError() tells why and
  // every call with a relative name fails.
  explicit WindowsFileSystem(const std::string& directory);
  ~WindowsFileSystem() override;
  WindowsFileSystem(WindowsFileSystem&& other) noexcept;
  WindowsFileSystem& operator=(WindowsFileSystem&& other) noexcept;
  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  // The Windows error code of using the directory it was given; 0 when it works.
  std::uint32_t openError() const { return openError_; }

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
  std::uint32_t failError = 0;
  int callCount = 0;
  bool recordCalls = false;
  std::vector<std::string_view> calls;
  bool skipWaits = false;
  long waitedMs = 0;

 private:
  // Works in the directory of the full wide name `directory`, with the seam of `seam`.
  WindowsFileSystem(std::wstring directory, WindowsFileSystem& seam);

  // Counts the call and tells whether the seam makes it fail, with which error.
  bool injectedFailure(std::string_view call, std::uint32_t& error);
  // The wide name Win32 wants for `path`, resolved against the directory; 0 or the error.
  std::uint32_t wideName(const std::string& path, std::wstring& name) const;
  // The open handles, a FileHandle being the index; null where free.
  FileHandle keepHandle(void* handle);
  void* handleOf(FileHandle file) const;
  std::string temporarySuffix();

  std::wstring directory_;  // empty: the working directory
  std::uint32_t openError_ = 0;
  std::vector<void*> handles_;
  unsigned temporarySerial_ = 0;
  WindowsFileSystem* seam_ = this;  // whose test seam counts this one's calls
};

}  // namespace pizora
