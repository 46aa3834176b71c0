// The measurement file: the table of file numbers, the lenient reading of values through a
// 512-byte buffer, and saving that never loses the old file (the new text goes to a temporary
// file beside it, which replaces it only once it is complete and synced), or, where a new file
// could not keep the old one's owner, group or links, writes over the old file itself.
#include "storage/measurement_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/fault.hpp"
#include "numbers/number_conversion.hpp"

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
inline constexpr std::uint16_t saveDirectoryCheck = 22;
inline constexpr std::uint16_t saveOwner = 23;
inline constexpr std::uint16_t updateOpen = 24;
inline constexpr std::uint16_t updateWrite = 25;
inline constexpr std::uint16_t updateTruncate = 26;
inline constexpr std::uint16_t updatePermissions = 27;
inline constexpr std::uint16_t updateSync = 28;
inline constexpr std::uint16_t updateClose = 29;
inline constexpr std::uint16_t updateLock = 30;
inline constexpr std::uint16_t fileInUse = 31;
}  // namespace step

// A file replaced again and again while this save waits for its lock counts as in use after
// this many rounds.
constexpr int kMostLockRounds = 3;

[[noreturn]] void raiseFileFault(FaultCode fault, std::uint16_t stepSite) {
  raiseFault(fault, site::file + stepSite);
}

[[noreturn]] void raiseFileFault(const FileResult& failure, std::uint16_t stepSite) {
  raiseFileFault(failure.fault, stepSite);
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
  FileResult result = fs.fileStatus(fileStep, path, status);
  if (!result.failed()) {
    return path;
  }
  if (!result.is(FileCondition::NotFound)) {
    raiseFileFault(result, step::lookUpName);
  }
  const PathParts parts = splitPath(name);
  std::vector<std::string> entries;
  result = fs.listDirectory(fileStep, directoryOf(path), entries);
  // A directory that cannot be listed may hide another spelling, and saving would then make a
  // second file beside it: that is a fault too.
  if (result.failed()) {
    raiseFileFault(result, step::lookUpName);
  }
  for (const std::string& entry : entries) {
    if (sameIgnoringCase(entry, parts.name)) {
      return joinPath(parts.directory, entry);
    }
  }
  return path;
}

// Where a save writes: the directory, held open, and the name in it, with links followed.
struct SaveTarget {
  std::unique_ptr<FileSystem> directory;
  std::string name;
  std::string path;  // for people, and to tell two open files apart
  bool exists = false;
  FileStatus status;  // of the file the links lead to, when it exists
};

// Finds the file a save of `given` writes: the name matched in its directory, then symbolic
// links followed to the file they name (which may not exist yet), so a save replaces that file
// in its own directory and leaves the link alone. Each link is read once, and followed only
// where saveMayFollowLink lets it; each directory is opened once and held, so what was checked
// is what the save writes. Directories on the way are the system's to follow.
SaveTarget resolveSaveTarget(FileSystem& fs, std::string_view given) {
  const PathParts parts = splitPath(given);
  SaveTarget target;
  FileStatus directory;
  FileResult result =
      fs.directoryOpen(FileStep::OpenForWriting, parts.directory.empty() ? "." : parts.directory,
                       target.directory, directory);
  if (result.failed()) {
    raiseFileFault(result, step::lookUpName);
  }
  target.name = matchName(*target.directory, parts.name, FileStep::OpenForWriting);
  std::string shownDirectory = parts.directory;
  for (int links = 0;; ++links) {
    FileStatus status;
    result = target.directory->fileStatus(FileStep::OpenForWriting, target.name, status);
    if (!result.failed() && !status.isSymbolicLink) {
      target.exists = true;
      target.status = status;
    }
    if (result.is(FileCondition::NotFound) || target.exists) {
      target.path = joinPath(shownDirectory, target.name);
      return target;
    }
    if (result.failed()) {
      raiseFileFault(result, step::followLink);
    }
    // Too many links, as the system says of a longer chain.
    if (links == kMostLinksFollowed) {
      raiseFileFault(FaultCode::PathNotFound, step::followLink);
    }
    if (!saveMayFollowLink(status, directory, fs.effectiveUser())) {
      raiseFileFault(FaultCode::PathFileAccessError, step::followLink);
    }
    std::string text;
    result = target.directory->fileReadLink(FileStep::OpenForWriting, target.name, text);
    if (result.failed()) {
      raiseFileFault(result, step::followLink);
    }
    const PathParts next = splitPath(text);
    if (!next.directory.empty()) {
      std::unique_ptr<FileSystem> inside;
      result = target.directory->directoryOpen(FileStep::OpenForWriting, next.directory, inside,
                                               directory);
      if (result.failed()) {
        raiseFileFault(result, step::followLink);
      }
      target.directory = std::move(inside);
      shownDirectory =
          next.directory.front() == '/' ? next.directory : joinPath(shownDirectory, next.directory);
    }
    // A link to "dir/" names the directory itself, which the checks then refuse.
    target.name = next.name.empty() ? "." : next.name;
  }
}

// An existing file a save may write: a regular file, whatever links lead to it (a save must
// never put a file in the place of a device, FIFO, socket or directory, nor write into one),
// with at least one write permission bit. Root passes every access check, so the mode itself is
// looked at: a file that nobody may write stays unwritten for root too. Both are access errors
// in every step.
void checkSaveTarget(const FileStatus& status, std::uint16_t stepSite) {
  if (!status.isRegular || (status.permissions & 0222) == 0) {
    raiseFileFault(FaultCode::PathFileAccessError, stepSite);
  }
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
    // Past kMostBytesRead the file counts as ended, without another read.
    const std::size_t room = std::min(kBlockSize, kMostBytesRead - file.bytesRead);
    file.buffer.resize(room);
    std::size_t got = 0;
    const FileResult result =
        room == 0 ? FileResult{} : fs.fileRead(file.handle, file.buffer.data(), room, got);
    if (result.failed()) {
      file.buffer.clear();
      file.position = 0;
      raiseFileFault(result, step::fillBuffer);
    }
    file.buffer.resize(got);
    file.position = 0;
    file.bytesRead += got;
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

// Removes the temporary files that saves beside `name` left when they were killed: those older
// than kStaleTemporarySeconds that no process holds locked. A save under way holds the lock of
// its own from the moment it makes it, wherever it runs; where the file system has no locks
// nothing is removed, since nothing then tells another process's file from a killed one's. No
// entry but a regular file named exactly as a temporary file of `name` is ever touched. A
// failure here only leaves a file for a later save to remove, so none of them is a fault.
void removeStaleTemporaryFiles(FileSystem& fs, const std::string& name) {
  std::vector<std::string> entries;
  if (fs.listDirectory(FileStep::Writing, ".", entries).failed()) {
    return;
  }
  for (const std::string& entry : entries) {
    if (temporaryFileProcess(entry, name) == 0) {
      continue;
    }
    FileHandle handle = kNoFile;
    FileStatus status;
    if (fs.fileOpenForLocking(entry, handle, status).failed()) {
      continue;
    }
    // Removed while locked, so no other clean-up takes it for a file of its own to remove.
    if (isStaleTemporaryFile(status, fs.currentTimeSeconds()) && !fs.fileLock(handle).failed()) {
      fs.fileRemoveIfRegular(entry);
    }
    fs.fileClose(FileStep::Writing, handle);
  }
}

// Locks the open file, waiting up to kLockPatienceMs while another save holds it.
FileResult lockWaiting(FileSystem& fs, FileHandle handle) {
  FileResult result = fs.fileLock(handle);
  for (int waited = 0; result.is(FileCondition::Busy) && waited < kLockPatienceMs;
       waited += kLockRetryMs) {
    fs.waitBeforeRetry(kLockRetryMs);
    result = fs.fileLock(handle);
  }
  return result;
}

// Opens the file at `name` for writing over it, locked against every other save (where the file
// system has locks): a save that still finds it locked after kLockPatienceMs fails as a file in
// use. Locked, it must still be the file at `name`, since another save may have replaced it
// while this one waited; `status` is the file's once it is locked.
FileHandle openLocked(FileSystem& fs, const std::string& name, FileStatus& status) {
  for (int round = 1;; ++round) {
    FileHandle handle = kNoFile;
    FileStatus opened;
    FileResult result = fs.fileOpenForUpdate(name, handle, opened);
    if (result.failed()) {
      raiseFileFault(result, step::updateOpen);
    }
    const auto fail = [&](FaultCode fault, std::uint16_t stepSite) {
      fs.fileClose(FileStep::Writing, handle);
      raiseFileFault(fault, stepSite);
    };
    result = lockWaiting(fs, handle);
    if (result.is(FileCondition::Busy)) {
      fail(FaultCode::PermissionDenied, step::fileInUse);
    }
    if (result.is(FileCondition::NoLocks)) {
      status = opened;
      return handle;
    }
    if (result.failed()) {
      fail(result.fault, step::updateLock);
    }
    result = fs.fileStatus(FileStep::Writing, name, status);
    if (!result.failed() && status.device == opened.device && status.inode == opened.inode) {
      return handle;
    }
    if (result.failed() && !result.is(FileCondition::NotFound)) {
      fail(result.fault, step::updateLock);
    }
    if (round == kMostLockRounds) {
      fail(FaultCode::PermissionDenied, step::fileInUse);
    }
    fs.fileClose(FileStep::Writing, handle);
  }
}

// Writes `text` over the content of the file at `path` itself, which keeps everything of the
// file but its content. It cannot be atomic: a failure after the first write leaves the new line
// over the start of the old content (so the new values are still the first read), or, when the
// write itself stopped, part of the new line before the rest of the old content.
void writeInPlace(FileSystem& fs, const std::string& path, const std::string& text) {
  FileStatus file;
  const FileHandle handle = openLocked(fs, path, file);
  FileResult result;
  const auto fail = [&](FaultCode fault, std::uint16_t stepSite) {
    fs.fileClose(FileStep::Writing, handle);
    raiseFileFault(fault, stepSite);
  };
  // The file that was opened may not be the one that was looked at before.
  if ((file.permissions & 0222) == 0) {
    fail(FaultCode::PathFileAccessError, step::updateOpen);
  }
  for (std::size_t start = 0; start < text.size(); start += kBlockSize) {
    if ((result = fs.fileWrite(handle, std::string_view(text).substr(start, kBlockSize)))
            .failed()) {
      fail(result.fault, step::updateWrite);
    }
  }
  if ((result = fs.fileTruncate(handle, text.size())).failed()) {
    fail(result.fault, step::updateTruncate);
  }
  // A write by a user without the privilege to keep them clears the set-id bits. The owner may
  // set them again, and so keeps the mode whole; anyone else may not, and the bits stay cleared.
  if ((file.permissions & 06000) != 0 && fs.effectiveUser() == file.owner &&
      (result = fs.fileSetPermissions(handle, file.permissions)).failed()) {
    fail(result.fault, step::updatePermissions);
  }
  if ((result = fs.fileSync(handle)).failed()) {
    fail(result.fault, step::updateSync);
  }
  if ((result = fs.fileClose(FileStep::Writing, handle)).failed()) {
    raiseFileFault(result, step::updateClose);
  }
}

// Replaces the file at `path` (`old` describes it; none when there is no file yet) with a new
// file holding `text`. Until the new file is complete, synced and renamed into place the old one
// is untouched; a failure after the rename swaps the old one back. Any failure removes the
// temporary file and raises the fault of the step. False, with nothing changed, when the new
// file could not take the old one's owner and group, or could not take its name: the old file
// is then to be written in place.
bool replaceFile(FileSystem& fs, const std::string& path, const std::string& text,
                 const FileStatus* old) {
  const PathParts parts = splitPath(path);
  const std::string directory = directoryOf(path);
  const bool replacing = old != nullptr;

  FileHandle handle = kNoFile;
  std::string temporary;
  FileStatus created;
  FileResult result =
      fs.fileCreateTemporary(parts.directory, parts.name, handle, temporary, created);
  if (result.failed()) {
    raiseFileFault(result, step::saveCreate);
  }
  const auto abandon = [&](const FileResult& failure, std::uint16_t stepSite) {
    if (handle != kNoFile) {
      fs.fileClose(FileStep::Writing, handle);
    }
    fs.fileRemove(temporary);
    raiseFileFault(failure, stepSite);
  };

  // A new file keeps the 0666-less-umask mode and the owner it was created with. Over an old
  // file the new one takes the old owner and group first, where they differ (a file system
  // that cannot change owners at all still saves this user's own files): NotPermitted means this
  // user may not give them (someone else's file, or a group the user is not in). Only with both
  // in place are the old mode's set-id bits safe to copy (and changing the owner would clear
  // them again).
  if (replacing && (created.owner != old->owner || created.group != old->group)) {
    result = fs.fileSetOwner(handle, old->owner, old->group);
    if (result.is(FileCondition::NotPermitted)) {
      fs.fileClose(FileStep::Writing, handle);
      fs.fileRemove(temporary);
      return false;
    }
    if (result.failed()) {
      abandon(result, step::saveOwner);
    }
  }
  if (replacing && (result = fs.fileSetPermissions(handle, old->permissions)).failed()) {
    abandon(result, step::savePermissions);
  }
  for (std::size_t start = 0; start < text.size(); start += kBlockSize) {
    if ((result = fs.fileWrite(handle, std::string_view(text).substr(start, kBlockSize)))
            .failed()) {
      abandon(result, step::saveWrite);
    }
  }
  if ((result = fs.fileSync(handle)).failed()) {
    abandon(result, step::saveSync);
  }
  result = fs.fileClose(FileStep::Writing, handle);
  handle = kNoFile;
  if (result.failed()) {
    abandon(result, step::saveClose);
  }

  // Over an old file the names are exchanged, so the old content stays at hand (under the
  // temporary name) until the directory is synced. A file system that cannot exchange gets a
  // plain rename; after it there is nothing left to swap back.
  bool exchanged = false;
  if (replacing) {
    result = fs.fileExchange(temporary, path);
    exchanged = !result.failed();
    if (result.is(FileCondition::CannotExchange)) {
      result = fs.fileRename(temporary, path);
    }
    // A sticky directory lets only the owner of a file (or of the directory) rename over it.
    if (result.is(FileCondition::NotPermitted)) {
      fs.fileRemove(temporary);
      return false;
    }
  } else {
    result = fs.fileRename(temporary, path);
  }
  if (result.failed()) {
    abandon(result, step::saveReplace);
  }
  const auto undo = [&](const FileResult& failure, std::uint16_t stepSite) {
    if (exchanged) {
      fs.fileExchange(temporary, path);
      fs.fileRemove(temporary);
    } else if (!replacing) {
      fs.fileRemove(path);
    }
    raiseFileFault(failure, stepSite);
  };
  if ((result = fs.directorySync(directory)).failed()) {
    undo(result, step::saveDirectorySync);
  }
  // Gone already is as good as removed.
  if (exchanged && (result = fs.fileRemove(temporary)).failed() &&
      !result.is(FileCondition::NotFound)) {
    undo(result, step::saveCleanUp);
  }
  return true;
}

// Saves `text` as the file `name` of the directory `fs` works in (the file links lead to). A new
// file, or one this user can replace keeping everything of it, is replaced whole and
// atomically, so two saves at once each leave a whole file. The old file is written in place
// instead when replacing it would lose something or cannot be done: it has more names than this
// one, its directory takes no new entries, this user may not give a new file its owner and
// group, or may not rename over it (a sticky directory); that write holds the file's lock.
void saveFile(FileSystem& fs, const std::string& path, const std::string& text) {
  removeStaleTemporaryFiles(fs, path);

  FileStatus old;
  const FileResult status = fs.fileStatus(FileStep::Writing, path, old);
  if (status.is(FileCondition::NotFound)) {
    replaceFile(fs, path, text, nullptr);
    return;
  }
  if (status.failed()) {
    raiseFileFault(status, step::saveStatus);
  }
  checkSaveTarget(old, step::saveStatus);
  bool inPlace = old.links > 1;
  if (!inPlace) {
    // NotPermitted: an immutable directory.
    const FileResult check = fs.directoryCheckWritable(FileStep::Writing, directoryOf(path));
    inPlace = check.is(FileCondition::AccessDenied) || check.is(FileCondition::NotPermitted);
    if (check.failed() && !inPlace) {
      raiseFileFault(check, step::saveDirectoryCheck);
    }
  }
  if (inPlace || !replaceFile(fs, path, text, &old)) {
    writeInPlace(fs, path, text);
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
  FileHandle handle = kNoFile;
  const FileResult result = fs.fileOpenForReading(path, handle);
  if (result.failed()) {
    raiseFileFault(result, step::openForReading);
  }
  OpenFile file;
  file.number = number;
  file.writing = false;
  file.handle = handle;
  file.path = path;
  file.buffer.reserve(kBlockSize);
  table.open.push_back(std::move(file));
}

// Nothing is written here: an existing file is only checked to be a regular file this user may
// write, and for a missing file its directory to take new entries, so a save that cannot
// succeed faults before anything is touched. (An existing file in a directory that takes no new
// entries is written in place when it is saved.)
void openForWriting(FileTable& table, FileSystem& fs, std::string_view name, int number) {
  checkNumberFree(table, number);
  SaveTarget target = resolveSaveTarget(fs, name);
  checkNotBeingWritten(table, target.path);
  if (target.exists) {
    checkSaveTarget(target.status, step::checkFile);
    const FileResult result = target.directory->fileCheckWritable(target.name);
    if (result.failed()) {
      raiseFileFault(result, step::checkFile);
    }
  } else {
    const FileResult result =
        target.directory->directoryCheckWritable(FileStep::OpenForWriting, ".");
    if (result.failed()) {
      raiseFileFault(result, step::checkDirectory);
    }
  }
  OpenFile file;
  file.number = number;
  file.writing = true;
  file.path = std::move(target.path);
  file.directory = std::move(target.directory);
  file.name = std::move(target.name);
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
    saveFile(*file.directory, file.name, file.buffer);
  } else {
    // Nothing was written, so a failing close loses nothing.
    fs.fileClose(FileStep::Reading, file.handle);
  }
}

void closeAllFiles(FileTable& table, FileSystem& fs) {
  while (!table.open.empty()) {
    closeFile(table, fs, table.open.front().number);
  }
}

void readMeasurementSet(FileTable& table, FileSystem& fs, int number, MeasurementSet& set) {
  set.f1 = readValue(table, fs, number, NumberKind::Double);
  set.f2 = readValue(table, fs, number, NumberKind::Double);
  set.fs = readValue(table, fs, number, NumberKind::Double);
  set.fp = readValue(table, fs, number, NumberKind::Double);
  set.As = static_cast<float>(readValue(table, fs, number, NumberKind::Single));
  set.spare = static_cast<float>(readValue(table, fs, number, NumberKind::Single));
  set.f = readValue(table, fs, number, NumberKind::Double);
}

bool saveMayFollowLink(const FileStatus& link, const FileStatus& directory, std::uint32_t user) {
  const bool stickyForAll = (directory.permissions & 01002) == 01002;
  return !stickyForAll || link.owner == user || link.owner == directory.owner;
}

bool isStaleTemporaryFile(const FileStatus& file, std::int64_t nowSeconds) {
  return nowSeconds - file.changedSeconds > kStaleTemporarySeconds;
}

bool isFileInUse(const Fault& fault) {
  return fault.code == FaultCode::PermissionDenied && fault.site == site::file + step::fileInUse;
}

void writeMeasurementSet(FileTable& table, FileSystem& fs, int number, const MeasurementSet& set) {
  const std::array<NumberValue, 7> values{{
      {set.f1, NumberKind::Double},
      {set.f2, NumberKind::Double},
      {set.fs, NumberKind::Double},
      {set.fp, NumberKind::Double},
      {set.As, NumberKind::Single},
      {set.spare, NumberKind::Single},
      {set.f, NumberKind::Double},
  }};
  writeValueList(table, fs, number, values);
}

}  // namespace pizora
