// The Win32 calls behind the file system port. Each call is counted by the test seam; the real
// work answers with a Windows error code (0 for success), which the table of
// windows_file_faults.cpp turns into the fault of the step and the condition the storage layer
// acts on. Nothing here decides what a failure means for the measurement file.
#include "platforms/windows/windows_files.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <utility>

#include "core/path.hpp"
#include "platforms/windows/windows_file_faults.hpp"

namespace pizora {

// The table names the codes by number, so it builds anywhere; here they meet winerror.h.
static_assert(windows_error::kFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(windows_error::kPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(windows_error::kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(windows_error::kSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(windows_error::kLockViolation == ERROR_LOCK_VIOLATION);
static_assert(windows_error::kHandleDiskFull == ERROR_HANDLE_DISK_FULL);
static_assert(windows_error::kDiskFull == ERROR_DISK_FULL);
static_assert(windows_error::kInvalidName == ERROR_INVALID_NAME);
static_assert(windows_error::kFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE);
static_assert(windows_error::kInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(windows_error::kNotSupported == ERROR_NOT_SUPPORTED);
static_assert(windows_error::kDirectory == ERROR_DIRECTORY);
static_assert(windows_error::kCantResolveFilename == ERROR_CANT_RESOLVE_FILENAME);
static_assert(windows_error::kCantAccessFile == ERROR_CANT_ACCESS_FILE);
static_assert(windows_error::kPrivilegeNotHeld == ERROR_PRIVILEGE_NOT_HELD);
static_assert(windows_error::kNoUnicodeTranslation == ERROR_NO_UNICODE_TRANSLATION);
static_assert(windows_error::kNetNameDeleted == ERROR_NETNAME_DELETED);
static_assert(windows_error::kDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED);
static_assert(windows_error::kNoMediaInDrive == ERROR_NO_MEDIA_IN_DRIVE);
static_assert(windows_error::kUnrecognizedMedia == ERROR_UNRECOGNIZED_MEDIA);
static_assert(windows_error::kFileReadOnly == ERROR_FILE_READ_ONLY);

namespace {

using Error = std::uint32_t;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileResult resultOf(FileStep step, Error error, bool directoryMissing = false) {
  if (error == 0) {
    return FileResult{};
  }
  return FileResult{faultForWindowsError(step, error, directoryMissing),
                    conditionForWindowsError(error)};
}

// The calls that work on a directory: a missing name there is a missing path.
FileResult directoryResultOf(FileStep step, Error error) {
  return resultOf(step, error, true);
}

Error lastError() {
  const DWORD error = GetLastError();
  // A failure must never read as success.
  return error == 0 ? ERROR_GEN_FAILURE : static_cast<Error>(error);
}

Error toWide(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) {
    return 0;
  }
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  const int length = static_cast<int>(text.size());
  const int needed =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) {
    return ERROR_NO_UNICODE_TRANSLATION;
  }
  wide.resize(static_cast<std::size_t>(needed));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
  return 0;
}

std::string toUtf8(const wchar_t* wide, std::size_t size) {
  if (size == 0) {
    return {};
  }
  const int length = static_cast<int>(size);
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(needed, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), needed, nullptr, nullptr);
  return text;
}

bool isAbsolute(const std::wstring& name) {
  return (!name.empty() && name[0] == L'\\') || (name.size() >= 2 && name[1] == L':');
}

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Opens `name` with `access`; INVALID_HANDLE_VALUE with the error set when it fails. Every open
// shares read, write and delete, so another program may still read, replace or remove the file
// while it is held.
HANDLE openExisting(const std::wstring& name, DWORD access, DWORD flags) {
  return CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Closes `handle` and answers `error`, for the paths that give up on an opened handle.
Error closeWith(HANDLE handle, Error error) {
  CloseHandle(handle);
  return error;
}

bool isSymbolicLink(HANDLE handle, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return false;
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
}

// FILETIME counts 100 ns from 1601; the port's clock counts seconds from 1970.
std::int64_t unixSeconds(const FILETIME& time) {
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kSeconds1601To1970 = 11'644'473'600;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970;
}

// An exclusive lock of the whole file (every byte that could ever be in it), not waiting.
Error lockFile(HANDLE handle) {
  OVERLAPPED from{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &from)) {
    return lastError();
  }
  return 0;
}

// The status of an opened handle. Anything not on a disk (a device, a pipe, the console) is
// neither file nor directory, which the storage layer refuses as it refuses a FIFO.
Error statusOfHandle(HANDLE handle, FileStatus& status) {
  status = FileStatus{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    status.permissions = 0666;
    status.links = 1;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    return lastError();
  }
  status.isSymbolicLink = isSymbolicLink(handle, info.dwFileAttributes);
  status.isDirectory =
      !status.isSymbolicLink && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.isRegular = !status.isSymbolicLink && !status.isDirectory;
  // Read-only is the one permission a Windows file carries that the storage layer's mode bits
  // can say; the rest is the file's security, which a replacing file inherits from the
  // directory.
  status.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  status.links = info.nNumberOfLinks;
  status.device = info.dwVolumeSerialNumber;
  status.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.changedSeconds = unixSeconds(info.ftLastWriteTime);
  return 0;
}

// What the calls that open a file answer for one that is not a regular file: a directory is
// refused without a condition (EISDIR), anything else as access denied.
Error refusalOf(const FileStatus& status) {
  return status.isDirectory ? windows_error::kDirectoryNotSupported : ERROR_ACCESS_DENIED;
}

// Keeps an opened handle only when it is a regular file; anything else is closed and refused.
Error keepIfRegular(HANDLE handle, FileStatus& status) {
  const Error error = statusOfHandle(handle, status);
  if (error != 0) {
    return closeWith(handle, error);
  }
  if (status.isSymbolicLink) {
    // Opened without following, as O_NOFOLLOW would refuse it.
    return closeWith(handle, ERROR_CANT_RESOLVE_FILENAME);
  }
  if (!status.isRegular) {
    return closeWith(handle, refusalOf(status));
  }
  return 0;
}

// The attributes of an open file with read-only set or cleared.
Error setReadOnly(HANDLE handle, bool readOnly) {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info)) {
    return lastError();
  }
  DWORD attributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  attributes = readOnly ? attributes | FILE_ATTRIBUTE_READONLY
                        : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  // No attribute at all would mean "leave them as they are".
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  // Zero times are left as they are.
  info.CreationTime.QuadPart = 0;
  info.LastAccessTime.QuadPart = 0;
  info.LastWriteTime.QuadPart = 0;
  info.ChangeTime.QuadPart = 0;
  if (!SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info)) {
    return lastError();
  }
  return 0;
}

// ---- The real calls, on resolved wide names, each answering with the error code ----

Error statusAt(const std::wstring& name, FileStatus& status) {
  // Opened without any access to the content, a link not followed, a directory too.
  const HANDLE handle = openExisting(name, FILE_READ_ATTRIBUTES,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    return lastError();
  }
  return closeWith(handle, statusOfHandle(handle, status));
}

// The path a symbolic link leads to, in full: "\\?\C:\dir\file" with forward slashes, which the
// storage layer takes as an absolute path ("//?/C:/dir/file") and this port back again. A link
// to nothing cannot be followed (the file it names has to exist to be found).
Error readLinkAt(const std::wstring& name, std::string& target) {
  const HANDLE handle = openExisting(name, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    return lastError();
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      return closeWith(handle, lastError());
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length + 1);
  }
  CloseHandle(handle);
  target = toUtf8(path.data(), path.size());
  std::replace(target.begin(), target.end(), '\\', '/');
  return 0;
}

Error listAt(const std::wstring& directory, std::vector<std::string>& names) {
  // A directory named by a file is no directory (ENOTDIR), whatever FindFirstFile would make of
  // it.
  const DWORD attributes = GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return lastError();
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return ERROR_DIRECTORY;
  }
  std::wstring pattern = directory;
  if (!pattern.empty() && pattern.back() != L'\\') {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  names.clear();
  if (search == INVALID_HANDLE_VALUE) {
    // The root of an empty drive has not even "." and "..".
    const Error error = lastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  Error error = 0;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(toUtf8(name.data(), name.size()));
    }
  } while (FindNextFileW(search, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    error = lastError();
  }
  FindClose(search);
  std::sort(names.begin(), names.end());
  return error;
}

Error openForReadingAt(const std::wstring& name, HANDLE& opened) {
  // Backup semantics, so a directory opens and is refused as what it is. A device is opened but
  // never read: GetFileType tells it apart first.
  const HANDLE handle = openExisting(name, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    return lastError();
  }
  FileStatus status;
  const Error error = statusOfHandle(handle, status);
  if (error != 0) {
    return closeWith(handle, error);
  }
  if (!status.isRegular) {
    return closeWith(handle, refusalOf(status));
  }
  opened = handle;
  return 0;
}

Error checkWritableAt(const std::wstring& name) {
  const HANDLE handle =
      openExisting(name, GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    return lastError();
  }
  FileStatus status;
  const Error error = keepIfRegular(handle, status);
  if (error != 0) {
    return error;
  }
  CloseHandle(handle);
  return 0;
}

Error checkDirectoryWritableAt(const std::wstring& directory) {
  // The right to add a file is what making the temporary file needs; the directory's security
  // decides, not its read-only attribute, which Windows ignores for directories.
  const HANDLE handle = openExisting(
      directory, FILE_ADD_FILE | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    return lastError();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    return closeWith(handle, lastError());
  }
  return closeWith(handle,
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_DIRECTORY);
}

// Opens an existing regular file, a link at the end of the path not followed: for writing over
// its content (GENERIC_WRITE) or for taking its lock (GENERIC_READ).
Error openExistingRegularAt(const std::wstring& name, DWORD access, HANDLE& opened,
                            FileStatus& status) {
  const HANDLE handle =
      openExisting(name, access, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    return lastError();
  }
  const Error error = keepIfRegular(handle, status);
  if (error == 0) {
    opened = handle;
  }
  return error;
}

Error truncateTo(HANDLE handle, std::size_t length) {
  if (length > static_cast<std::size_t>(std::numeric_limits<LONGLONG>::max())) {
    return ERROR_FILE_TOO_LARGE;
  }
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
    return lastError();
  }
  return 0;
}

Error writeAll(HANDLE handle, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1U << 30));
    DWORD written = 0;
    if (!WriteFile(handle, data.data(), chunk, &written, nullptr)) {
      return lastError();
    }
    if (written == 0) {
      return ERROR_DISK_FULL;
    }
    data.remove_prefix(written);
  }
  return 0;
}

Error readFrom(HANDLE handle, char* data, std::size_t size, std::size_t& got) {
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
  DWORD length = 0;
  if (!ReadFile(handle, data, chunk, &length, nullptr)) {
    const Error error = lastError();
    if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) {
      return error;
    }
    length = 0;
  }
  got = length;
  return 0;
}

// The name the entry `name` has on the disk, which may differ from `name` in letter case; `name`
// itself when there is no such entry.
std::wstring spellingOnDisk(const std::wstring& name) {
  WIN32_FIND_DATAW entry{};
  const HANDLE search =
      FindFirstFileExW(name.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return name;
  }
  FindClose(search);
  const std::size_t slash = name.find_last_of(L"\\/");
  const std::wstring_view last =
      std::wstring_view(name).substr(slash == std::wstring::npos ? 0 : slash + 1);
  // Only a change of case: wildcards or a short 8.3 name must not pick another file.
  if (last.size() != std::wcslen(entry.cFileName) ||
      CompareStringOrdinal(last.data(), static_cast<int>(last.size()), entry.cFileName, -1, TRUE) !=
          CSTR_EQUAL) {
    return name;
  }
  return name.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + entry.cFileName;
}

Error renameOver(const std::wstring& from, const std::wstring& to) {
  // One move that replaces the old entry: atomic on NTFS and, with write-through, on the disk
  // before it returns, so no directory sync follows. The old file's spelling is kept, as a
  // replaced file keeps its name on Linux.
  if (!MoveFileExW(from.c_str(), spellingOnDisk(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastError();
  }
  return 0;
}

// DeleteFile refuses a read-only file, where unlink(2) would not look at the mode: the attribute
// is cleared first (and set again if the file stays).
Error removeAt(const std::wstring& name) {
  if (DeleteFileW(name.c_str())) {
    return 0;
  }
  const Error error = lastError();
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return error;
  }
  const DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (!SetFileAttributesW(name.c_str(), cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared)) {
    return error;
  }
  if (DeleteFileW(name.c_str())) {
    return 0;
  }
  const Error again = lastError();
  SetFileAttributesW(name.c_str(), attributes);
  return again;
}

Error removeIfRegularAt(const std::wstring& name) {
  FileStatus status;
  const Error error = statusAt(name, status);
  if (error != 0) {
    return error;
  }
  if (!status.isRegular) {
    return refusalOf(status);
  }
  return removeAt(name);
}

}  // namespace

WindowsFileSystem::WindowsFileSystem(const std::string& directory) {
  std::wstring wide;
  openError_ = toWide(directory, wide);
  if (openError_ != 0) {
    return;
  }
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // The full name now, so a later change of the process's directory changes nothing here.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    openError_ = lastError();
    return;
  }
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) {
    openError_ = length == 0 ? lastError() : ERROR_FILENAME_EXCED_RANGE;
    return;
  }
  full.resize(length);
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    openError_ = lastError();
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    openError_ = ERROR_DIRECTORY;
  } else {
    directory_ = std::move(full);
  }
}

WindowsFileSystem::WindowsFileSystem(std::wstring directory, WindowsFileSystem& seam)
    : directory_(std::move(directory)), seam_(&seam) {}

WindowsFileSystem::~WindowsFileSystem() {
  for (void* handle : handles_) {
    if (handle != nullptr) {
      CloseHandle(handle);
    }
  }
}

WindowsFileSystem::WindowsFileSystem(WindowsFileSystem&& other) noexcept
    : failAtCall(other.failAtCall),
      failError(other.failError),
      callCount(other.callCount),
      recordCalls(other.recordCalls),
      calls(std::move(other.calls)),
      directory_(std::move(other.directory_)),
      openError_(other.openError_),
      handles_(std::move(other.handles_)),
      temporarySerial_(other.temporarySerial_),
      seam_(other.seam_ == &other ? this : other.seam_) {
  other.handles_.clear();
}

WindowsFileSystem& WindowsFileSystem::operator=(WindowsFileSystem&& other) noexcept {
  if (this != &other) {
    for (void* handle : handles_) {
      if (handle != nullptr) {
        CloseHandle(handle);
      }
    }
    failAtCall = other.failAtCall;
    failError = other.failError;
    callCount = other.callCount;
    recordCalls = other.recordCalls;
    calls = std::move(other.calls);
    directory_ = std::move(other.directory_);
    openError_ = other.openError_;
    handles_ = std::move(other.handles_);
    other.handles_.clear();
    temporarySerial_ = other.temporarySerial_;
    seam_ = other.seam_ == &other ? this : other.seam_;
  }
  return *this;
}

bool WindowsFileSystem::injectedFailure(std::string_view call, std::uint32_t& error) {
  WindowsFileSystem& seam = *seam_;
  ++seam.callCount;
  if (seam.recordCalls) {
    seam.calls.push_back(call);
  }
  if (seam.failAtCall > 0 && seam.callCount == seam.failAtCall) {
    error = seam.failError;
    return true;
  }
  return false;
}

std::uint32_t WindowsFileSystem::wideName(const std::string& path, std::wstring& name) const {
  const Error error = toWide(path.empty() ? std::string_view(".") : std::string_view(path), name);
  if (error != 0) {
    return error;
  }
  // "\\?\" names take no forward slashes; every other name takes both.
  std::replace(name.begin(), name.end(), L'/', L'\\');
  if (isAbsolute(name)) {
    return 0;
  }
  if (openError_ != 0) {
    return openError_;
  }
  if (!directory_.empty()) {
    name = directory_ + (directory_.back() == L'\\' ? L"" : L"\\") + name;
  }
  return 0;
}

FileHandle WindowsFileSystem::keepHandle(void* handle) {
  const auto free = std::find(handles_.begin(), handles_.end(), nullptr);
  if (free != handles_.end()) {
    *free = handle;
    return static_cast<FileHandle>(free - handles_.begin());
  }
  handles_.push_back(handle);
  return static_cast<FileHandle>(handles_.size() - 1);
}

void* WindowsFileSystem::handleOf(FileHandle file) const {
  if (file < 0 || static_cast<std::size_t>(file) >= handles_.size()) {
    return INVALID_HANDLE_VALUE;
  }
  void* const handle = handles_[static_cast<std::size_t>(file)];
  return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

std::string WindowsFileSystem::temporarySuffix() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::uint64_t bits =
      mix(static_cast<std::uint64_t>(now) ^
          (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ seam_->temporarySerial_++);
  std::string suffix;
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
    suffix += kTemporarySuffixAlphabet[bits % kTemporarySuffixAlphabet.size()];
    bits /= kTemporarySuffixAlphabet.size();
  }
  return suffix;
}

FileResult WindowsFileSystem::fileStatus(FileStep step, const std::string& path,
                                         FileStatus& status) {
  Error error = 0;
  std::wstring name;
  if (!injectedFailure("fileStatus", error) && (error = wideName(path, name)) == 0) {
    error = statusAt(name, status);
  }
  return resultOf(step, error);
}

FileResult WindowsFileSystem::fileReadLink(FileStep step, const std::string& path,
                                           std::string& target) {
  Error error = 0;
  std::wstring name;
  if (!injectedFailure("fileReadLink", error) && (error = wideName(path, name)) == 0) {
    error = readLinkAt(name, target);
  }
  return resultOf(step, error);
}

FileResult WindowsFileSystem::directoryOpen(FileStep step, const std::string& directory,
                                            std::unique_ptr<FileSystem>& inside,
                                            FileStatus& status) {
  Error error = 0;
  std::wstring name;
  if (!injectedFailure("directoryOpen", error) && (error = wideName(directory, name)) == 0) {
    // The directory itself, a link on the way followed.
    const HANDLE handle = openExisting(name, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) {
      error = lastError();
    } else {
      error = closeWith(handle, statusOfHandle(handle, status));
      if (error == 0 && !status.isDirectory) {
        error = ERROR_DIRECTORY;
      }
    }
  }
  if (error == 0) {
    inside.reset(new WindowsFileSystem(std::move(name), *seam_));
  }
  return directoryResultOf(step, error);
}

FileResult WindowsFileSystem::listDirectory(FileStep step, const std::string& directory,
                                            std::vector<std::string>& names) {
  Error error = 0;
  std::wstring name;
  if (!injectedFailure("listDirectory", error) && (error = wideName(directory, name)) == 0) {
    error = listAt(name, names);
  }
  return directoryResultOf(step, error);
}

FileResult WindowsFileSystem::fileOpenForReading(const std::string& path, FileHandle& file) {
  Error error = 0;
  std::wstring name;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!injectedFailure("fileOpenForReading", error) && (error = wideName(path, name)) == 0 &&
      (error = openForReadingAt(name, handle)) == 0) {
    file = keepHandle(handle);
  }
  return resultOf(FileStep::OpenForReading, error);
}

FileResult WindowsFileSystem::fileCheckWritable(const std::string& path) {
  Error error = 0;
  std::wstring name;
  if (!injectedFailure("fileCheckWritable", error) && (error = wideName(path, name)) == 0) {
    error = checkWritableAt(name);
  }
  return resultOf(FileStep::OpenForWriting, error);
}

FileResult WindowsFileSystem::directoryCheckWritable(FileStep step, const std::string& directory) {
  Error error = 0;
  std::wstring name;
  if (!injectedFailure("directoryCheckWritable", error) &&
      (error = wideName(directory, name)) == 0) {
    error = checkDirectoryWritableAt(name);
  }
  return directoryResultOf(step, error);
}

FileResult WindowsFileSystem::fileCreateTemporary(const std::string& directory,
                                                  std::string_view stem, FileHandle& file,
                                                  std::string& path, FileStatus& status) {
  Error error = 0;
  if (injectedFailure("fileCreateTemporary", error)) {
    return resultOf(FileStep::Writing, error);
  }
  // Beside the real file, so the final move stays within one directory; the pid in the name
  // tells a later save whether its maker still runs. Not marked hidden: the move would carry the
  // attribute over to the measurement file.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = joinPath(
        directory,
        temporaryFileName(stem, static_cast<ProcessId>(GetCurrentProcessId()), temporarySuffix()),
        PathRules::Windows);
    std::wstring name;
    if ((error = wideName(candidate, name)) != 0) {
      return resultOf(FileStep::Writing, error);
    }
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      // Locked at once, for as long as it is open: a clean-up elsewhere leaves it alone.
      lockFile(handle);
      if ((error = statusOfHandle(handle, status)) != 0) {
        CloseHandle(handle);
        DeleteFileW(name.c_str());
        return resultOf(FileStep::Writing, error);
      }
      file = keepHandle(handle);
      path = std::move(candidate);
      return FileResult{};
    }
    error = lastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return resultOf(FileStep::Writing, error);
    }
  }
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::fileSetPermissions(FileHandle file, unsigned permissions) {
  Error error = 0;
  if (!injectedFailure("fileSetPermissions", error)) {
    error = setReadOnly(handleOf(file), (permissions & 0222) == 0);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::fileSetOwner(FileHandle /*file*/, std::uint32_t /*owner*/,
                                           std::uint32_t /*group*/) {
  // Every file is owner 0's in group 0 here, so there is never another owner to give.
  Error error = 0;
  injectedFailure("fileSetOwner", error);
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::fileOpenForUpdate(const std::string& path, FileHandle& file,
                                                FileStatus& status) {
  Error error = 0;
  std::wstring name;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!injectedFailure("fileOpenForUpdate", error) && (error = wideName(path, name)) == 0 &&
      (error = openExistingRegularAt(name, GENERIC_WRITE, handle, status)) == 0) {
    file = keepHandle(handle);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::fileOpenForLocking(const std::string& path, FileHandle& file,
                                                 FileStatus& status) {
  Error error = 0;
  std::wstring name;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!injectedFailure("fileOpenForLocking", error) && (error = wideName(path, name)) == 0 &&
      (error = openExistingRegularAt(name, GENERIC_READ, handle, status)) == 0) {
    file = keepHandle(handle);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::fileLock(FileHandle file) {
  Error error = 0;
  if (!injectedFailure("fileLock", error)) {
    error = lockFile(handleOf(file));
  }
  FileResult result = resultOf(FileStep::Writing, error);
  if (error == ERROR_LOCK_VIOLATION) {
    result.condition = FileCondition::Busy;
  } else if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
    result.condition = FileCondition::NoLocks;
  }
  return result;
}

void WindowsFileSystem::waitBeforeRetry(int milliseconds) {
  seam_->waitedMs += milliseconds;
  if (!seam_->skipWaits && milliseconds > 0) {
    Sleep(static_cast<DWORD>(milliseconds));
  }
}

FileResult WindowsFileSystem::fileTruncate(FileHandle file, std::size_t length) {
  Error error = 0;
  if (!injectedFailure("fileTruncate", error)) {
    error = truncateTo(handleOf(file), length);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::fileWrite(FileHandle file, std::string_view data) {
  Error error = 0;
  if (!injectedFailure("fileWrite", error)) {
    error = writeAll(handleOf(file), data);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::fileSync(FileHandle file) {
  Error error = 0;
  if (!injectedFailure("fileSync", error) && !FlushFileBuffers(handleOf(file))) {
    error = lastError();
  }
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::fileRename(const std::string& from, const std::string& to) {
  Error error = 0;
  std::wstring source;
  std::wstring target;
  if (!injectedFailure("fileRename", error) && (error = wideName(from, source)) == 0 &&
      (error = wideName(to, target)) == 0) {
    error = renameOver(source, target);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::fileExchange(const std::string& /*first*/,
                                           const std::string& /*second*/) {
  // Windows has no call that swaps two names; the storage layer then renames over the old file.
  Error error = ERROR_NOT_SUPPORTED;
  injectedFailure("fileExchange", error);
  FileResult result = resultOf(FileStep::Writing, error);
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
    result.condition = FileCondition::CannotExchange;
  }
  return result;
}

FileResult WindowsFileSystem::fileRemove(const std::string& path) {
  Error error = 0;
  std::wstring name;
  if (!injectedFailure("fileRemove", error) && (error = wideName(path, name)) == 0) {
    error = removeAt(name);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::fileRemoveIfRegular(const std::string& path) {
  Error error = 0;
  std::wstring name;
  if (!injectedFailure("fileRemoveIfRegular", error) && (error = wideName(path, name)) == 0) {
    error = removeIfRegularAt(name);
  }
  return resultOf(FileStep::Writing, error);
}

FileResult WindowsFileSystem::directorySync(const std::string& /*directory*/) {
  // The move was written through, and Windows has no way to flush a directory: nothing is left
  // to make durable. Not counted either, since after a plain move over the old file nothing
  // could be swapped back, and a failure here would report a save that had happened.
  return FileResult{};
}

FileResult WindowsFileSystem::fileRead(FileHandle file, char* data, std::size_t size,
                                       std::size_t& got) {
  Error error = 0;
  if (!injectedFailure("fileRead", error)) {
    error = readFrom(handleOf(file), data, size, got);
  }
  return resultOf(FileStep::Reading, error);
}

FileResult WindowsFileSystem::fileClose(FileStep step, FileHandle file) {
  Error error = 0;
  const bool injected = injectedFailure("fileClose", error);
  const HANDLE handle = handleOf(file);
  if (handle == INVALID_HANDLE_VALUE) {
    return resultOf(step, injected ? error : ERROR_INVALID_HANDLE);
  }
  // The slot is free again whatever CloseHandle answers: the handle is gone either way. A lock
  // is let go first, since Windows may take its time over the locks of a closed handle.
  handles_[static_cast<std::size_t>(file)] = nullptr;
  OVERLAPPED from{};
  UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &from);
  if (!CloseHandle(handle) && !injected) {
    error = lastError();
  }
  return resultOf(step, error);
}

std::uint32_t WindowsFileSystem::effectiveUser() {
  return 0;
}

std::int64_t WindowsFileSystem::currentTimeSeconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return unixSeconds(now);
}

}  // namespace pizora
