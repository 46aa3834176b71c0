// The measurement file: the table of file numbers, the lenient reading of values through a
// 512-byte buffer, and saving that never loses the old file (the new text goes to a temporary
// file beside it, which replaces it only once it is complete and synced).
#include "storage/measurement_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "app/fault.hpp"
#include "input/number_conversion.hpp"
#include "storage/file_faults.hpp"

namespace pizora {

namespace {

// Codes for breaking the rules of file numbers, which the program itself never does; they have
// no message and are reported as "Unprintable error".
constexpr FaultCode kBadFileNumber = static_cast<FaultCode>(52);
constexpr FaultCode kBadFileMode = static_cast<FaultCode>(54);
constexpr FaultCode kFileAlreadyOpen = static_cast<FaultCode>(55);

constexpr int kLowestFileNumber = 1;
constexpr int kHighestFileNumber = 255;
constexpr std::size_t kBlockSize = 512;
constexpr int kMostLinksFollowed = 40;

constexpr char kEndOfFileMark = 26;  // Ctrl+Z ends the file wherever it stands

// The steps of this module that can fault, each its own site.
namespace step {
inline constexpr std::uint16_t lookUpName = 1;
inline constexpr std::uint16_t followLink = 2;
inline constexpr std::uint16_t openForReading = 3;
inline constexpr std::uint16_t checkFile = 4;
inline constexpr std::uint16_t checkDirectory = 5;
inline constexpr std::uint16_t fillBuffer = 6;
inline constexpr std::uint16_t pastEnd = 7;
inline constexpr std::uint16_t convert = 8;
inline constexpr std::uint16_t saveStatus = 9;
inline constexpr std::uint16_t saveCreate = 10;
inline constexpr std::uint16_t savePermissions = 11;
inline constexpr std::uint16_t saveWrite = 12;
inline constexpr std::uint16_t saveSync = 13;
inline constexpr std::uint16_t saveClose = 14;
inline constexpr std::uint16_t saveReplace = 15;
inline constexpr std::uint16_t saveDirectorySync = 16;
inline constexpr std::uint16_t saveCleanUp = 17;
inline constexpr std::uint16_t badNumber = 18;
inline constexpr std::uint16_t alreadyOpen = 19;
inline constexpr std::uint16_t badMode = 20;
inline constexpr std::uint16_t noFreeNumber = 21;
}  // namespace step

[[noreturn]] void raiseFileFault(FileStep fileStep, int error, std::uint16_t stepSite,
                                 bool directoryMissing = false) {
  raiseFault(faultForErrno(fileStep, error, directoryMissing), site::file + stepSite);
}

// A path cut at its last "/". A bare name has an empty directory (the working directory).
struct PathParts {
  std::string directory;
  std::string name;
};

PathParts splitPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return PathParts{"", std::string(path)};
  }
  return PathParts{std::string(path.substr(0, slash == 0 ? 1 : slash)),
                   std::string(path.substr(slash + 1))};
}

std::string joinPath(const std::string& directory, std::string_view name) {
  if (directory.empty()) {
    return std::string(name);
  }
  return directory.back() == '/' ? directory + std::string(name)
                                 : directory + "/" + std::string(name);
}

// The directory as the calls that take a directory want it.
std::string directoryOf(const std::string& path) {
  const PathParts parts = splitPath(path);
  return parts.directory.empty() ? "." : parts.directory;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The file to use for `name`: the name itself when it exists; otherwise, on a file system that
// tells letter case apart, an entry of the same directory that differs only in case (the first
// in byte order, so the choice does not depend on the directory's order); otherwise the name,
// still missing.
std::string matchName(FileSystem& fs, std::string_view name, FileStep fileStep) {
  const std::string path(name);
  FileStatus status;
  int error = fileStatus(fs, path, status);
  if (error == 0) {
    return path;
  }
  if (error != ENOENT) {
    raiseFileFault(fileStep, error, step::lookUpName);
  }
  const PathParts parts = splitPath(name);
  std::vector<std::string> entries;
  error = listDirectory(fs, directoryOf(path), entries);
  // A directory that cannot be listed may hide another spelling, and saving would then make a
  // second file beside it: that is a fault too.
  if (error != 0) {
    raiseFileFault(fileStep, error, step::lookUpName, error == ENOENT || error == ENOTDIR);
  }
  for (const std::string& entry : entries) {
    if (sameIgnoringCase(entry, parts.name)) {
      return joinPath(parts.directory, entry);
    }
  }
  return path;
}

struct ResolvedPath {
  std::string path;
  bool exists = false;
};

// Follows symbolic links to the file they name (which may not exist yet), so a save replaces
// that file in its own directory and leaves the link alone.
ResolvedPath followLinks(FileSystem& fs, std::string path) {
  for (int links = 0; links <= kMostLinksFollowed; ++links) {
    FileStatus status;
    const int error = fileStatus(fs, path, status);
    if (error == ENOENT) {
      return ResolvedPath{path, false};
    }
    if (error != 0) {
      raiseFileFault(FileStep::OpenForWriting, error, step::followLink);
    }
    if (!status.isSymbolicLink) {
      return ResolvedPath{path, true};
    }
    std::string target;
    const int linkError = fileReadLink(fs, path, target);
    if (linkError != 0) {
      raiseFileFault(FileStep::OpenForWriting, linkError, step::followLink);
    }
    path = !target.empty() && target.front() == '/' ? target
                                                    : joinPath(splitPath(path).directory, target);
  }
  raiseFileFault(FileStep::OpenForWriting, ELOOP, step::followLink);
}

OpenFile* findOpen(FileTable& table, int number) {
  const auto found = std::find_if(table.open.begin(), table.open.end(),
                                  [number](const OpenFile& file) { return file.number == number; });
  return found == table.open.end() ? nullptr : &*found;
}

void checkNumberFree(const FileTable& table, int number) {
  if (number < kLowestFileNumber || number > kHighestFileNumber) {
    raiseFault(kBadFileNumber, site::file + step::badNumber);
  }
  for (const OpenFile& file : table.open) {
    if (file.number == number) {
      raiseFault(kFileAlreadyOpen, site::file + step::alreadyOpen);
    }
  }
}

// A file open for writing must not be opened again under another number.
void checkNotBeingWritten(const FileTable& table, const std::string& path) {
  for (const OpenFile& file : table.open) {
    if (file.writing && file.path == path) {
      raiseFault(kFileAlreadyOpen, site::file + step::alreadyOpen);
    }
  }
}

OpenFile& openFileIn(FileTable& table, int number, bool writing) {
  OpenFile* const file = findOpen(table, number);
  if (file == nullptr) {
    raiseFault(kBadFileNumber, site::file + step::badNumber);
  }
  if (file->writing != writing) {
    raiseFault(kBadFileMode, site::file + step::badMode);
  }
  return *file;
}

// The next byte of a file open for reading without taking it, refilling the buffer when it is
// used up; -1 at the end of the file or at a Ctrl+Z, which is never taken.
int peekByte(OpenFile& file, FileSystem& fs) {
  if (file.position >= file.buffer.size() && !file.atEnd) {
    file.buffer.resize(kBlockSize);
    std::size_t got = 0;
    const int error = fileRead(fs, file.fd, file.buffer.data(), kBlockSize, got);
    if (error != 0) {
      file.buffer.clear();
      file.position = 0;
      raiseFileFault(FileStep::Reading, error, step::fillBuffer);
    }
    file.buffer.resize(got);
    file.position = 0;
    file.atEnd = got == 0;
  }
  if (file.position >= file.buffer.size()) {
    return -1;
  }
  const char byte = file.buffer[file.position];
  return byte == kEndOfFileMark ? -1 : static_cast<unsigned char>(byte);
}

void takeByte(OpenFile& file) {
  ++file.position;
}

// Replaces the file at `path` with `text`. Until the new file is complete, synced and renamed
// into place the old one is untouched; a failure after the rename swaps the old one back. Any
// failure removes the temporary file and raises the fault of the step.
void saveFile(FileSystem& fs, const std::string& path, const std::string& text) {
  const PathParts parts = splitPath(path);
  const std::string directory = directoryOf(path);

  FileStatus old;
  const int statusError = fileStatus(fs, path, old);
  const bool replacing = statusError == 0;
  if (statusError != 0 && statusError != ENOENT) {
    raiseFileFault(FileStep::Writing, statusError, step::saveStatus);
  }

  int fd = -1;
  std::string temporary;
  int error = fileCreateTemporary(fs, parts.directory, parts.name, fd, temporary);
  if (error != 0) {
    raiseFileFault(FileStep::Writing, error, step::saveCreate);
  }
  const auto abandon = [&](int failure, std::uint16_t stepSite) {
    if (fd >= 0) {
      fileClose(fs, fd);
    }
    fileRemove(fs, temporary);
    raiseFileFault(FileStep::Writing, failure, stepSite);
  };

  // A new file keeps the 0666-less-umask mode it was created with.
  if (replacing && (error = fileSetPermissions(fs, fd, old.permissions)) != 0) {
    abandon(error, step::savePermissions);
  }
  for (std::size_t start = 0; start < text.size(); start += kBlockSize) {
    if ((error = fileWrite(fs, fd, std::string_view(text).substr(start, kBlockSize))) != 0) {
      abandon(error, step::saveWrite);
    }
  }
  if ((error = fileSync(fs, fd)) != 0) {
    abandon(error, step::saveSync);
  }
  error = fileClose(fs, fd);
  fd = -1;
  if (error != 0) {
    abandon(error, step::saveClose);
  }

  // Over an old file the names are exchanged, so the old content stays at hand (under the
  // temporary name) until the directory is synced. A file system that cannot exchange gets a
  // plain rename; after it there is nothing left to swap back.
  bool exchanged = false;
  if (replacing) {
    error = fileExchange(fs, temporary, path);
    exchanged = error == 0;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      error = fileRename(fs, temporary, path);
    }
  } else {
    error = fileRename(fs, temporary, path);
  }
  if (error != 0) {
    abandon(error, step::saveReplace);
  }
  const auto undo = [&](int failure, std::uint16_t stepSite) {
    if (exchanged) {
      fileExchange(fs, temporary, path);
      fileRemove(fs, temporary);
    } else if (!replacing) {
      fileRemove(fs, path);
    }
    raiseFileFault(FileStep::Writing, failure, stepSite);
  };
  if ((error = directorySync(fs, directory)) != 0) {
    undo(error, step::saveDirectorySync);
  }
  if (exchanged && (error = fileRemove(fs, temporary)) != 0) {
    undo(error, step::saveCleanUp);
  }
}

}  // namespace

int freeFileNumber(const FileTable& table) {
  for (int number = kLowestFileNumber; number <= kHighestFileNumber; ++number) {
    const bool inUse =
        std::any_of(table.open.begin(), table.open.end(),
                    [number](const OpenFile& file) { return file.number == number; });
    if (!inUse) {
      return number;
    }
  }
  raiseFault(FaultCode::TooManyFiles, site::file + step::noFreeNumber);
}

void openForReading(FileTable& table, FileSystem& fs, std::string_view name, int number) {
  checkNumberFree(table, number);
  const std::string path = matchName(fs, name, FileStep::OpenForReading);
  checkNotBeingWritten(table, path);
  int fd = -1;
  const int error = fileOpenForReading(fs, path, fd);
  if (error != 0) {
    raiseFileFault(FileStep::OpenForReading, error, step::openForReading);
  }
  OpenFile file;
  file.number = number;
  file.writing = false;
  file.fd = fd;
  file.path = path;
  file.buffer.reserve(kBlockSize);
  table.open.push_back(std::move(file));
}

// Nothing is written here: the file (and, for a missing file, its directory) is only checked
// for write access, so a save that cannot succeed faults before anything is touched.
void openForWriting(FileTable& table, FileSystem& fs, std::string_view name, int number) {
  checkNumberFree(table, number);
  const ResolvedPath target = followLinks(fs, matchName(fs, name, FileStep::OpenForWriting));
  checkNotBeingWritten(table, target.path);
  if (target.exists) {
    const int error = fileCheckWritable(fs, target.path);
    if (error != 0) {
      raiseFileFault(FileStep::OpenForWriting, error, step::checkFile);
    }
  }
  // The new content is made beside the file, so its directory must take new entries.
  const int error = directoryCheckWritable(fs, directoryOf(target.path));
  if (error != 0) {
    raiseFileFault(FileStep::OpenForWriting, error, step::checkDirectory, error == ENOENT);
  }
  OpenFile file;
  file.number = number;
  file.writing = true;
  file.path = target.path;
  table.open.push_back(std::move(file));
}

double readValue(FileTable& table, FileSystem& fs, int number, NumberKind kind) {
  OpenFile& file = openFileIn(table, number, false);
  while (peekByte(file, fs) == ' ') {
    takeByte(file);
  }
  if (peekByte(file, fs) < 0) {
    raiseFault(FaultCode::InputPastEndOfFile, site::file + step::pastEnd);
  }

  // The field runs to a comma, a blank or a line end (CR, LF or CR LF); NUL bytes vanish.
  std::string field;
  int byte = peekByte(file, fs);
  while (byte >= 0 && byte != ',' && byte != ' ' && byte != '\r' && byte != '\n') {
    if (byte != 0) {
      field += static_cast<char>(byte);
    }
    takeByte(file);
    byte = peekByte(file, fs);
  }

  // Take the separator, so the next value starts at its own first byte.
  if (byte == ' ') {
    while (byte == ' ') {
      takeByte(file);
      byte = peekByte(file, fs);
    }
  }
  if (byte == ',') {
    takeByte(file);
  } else if (byte == '\r' || byte == '\n') {
    // CR LF, LF CR, CR alone and LF alone each count as one line end.
    takeByte(file);
    const int pair = byte == '\r' ? '\n' : '\r';
    if (peekByte(file, fs) == pair) {
      takeByte(file);
    }
  }

  const Conversion conversion = convertNumber(field, kind, TrailingText::Ignore);
  switch (conversion.status) {
    case ConversionStatus::Value:
      return conversion.value;
    case ConversionStatus::NotANumber:
      return 0;
    case ConversionStatus::Fault:
      raiseFault(conversion.fault, site::file + step::convert);
  }
  return 0;
}

void writeValueList(FileTable& table, FileSystem& /*fs*/, int number,
                    std::span<const NumberValue> values) {
  OpenFile& file = openFileIn(table, number, true);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      file.buffer += ',';
    }
    file.buffer += numberText(values[i].value, values[i].kind);
  }
  file.buffer += "\r\n";
}

void closeFile(FileTable& table, FileSystem& fs, int number) {
  OpenFile* const found = findOpen(table, number);
  if (found == nullptr) {
    return;
  }
  // The file leaves the table before anything can fault: a failed save has still closed it.
  const OpenFile file = std::move(*found);
  table.open.erase(table.open.begin() + (found - table.open.data()));
  if (file.writing) {
    saveFile(fs, file.path, file.buffer);
  } else {
    // Nothing was written, so a failing close loses nothing.
    fileClose(fs, file.fd);
  }
}

void closeAllFiles(FileTable& table, FileSystem& fs) {
  while (!table.open.empty()) {
    closeFile(table, fs, table.open.front().number);
  }
}

}  // namespace pizora
