// The measurement file: the table of file numbers, the lenient reading of values through a
// 512-byte buffer, and saving that never loses the old file (the new text goes to a temporary
// file beside it, which replaces it only once it is complete and synced), or, where a new file
// could not keep the old one's owner, group or links, writes over the old file itself.
#include "storage/measurement_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/fault.hpp"
#include "core/path.hpp"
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
inline constexpr std::uint16_t writeProtected = 32;
inline constexpr std::uint16_t checkFileAccess = 33;
inline constexpr std::uint16_t updateCopy = 34;
}  // namespace step

// What a file written in place is copied over from its temporary file in.
constexpr std::size_t kCopyBlockSize = 64 * 1024;

// A file replaced again and again while this save waits for its lock counts as in use after
// this many rounds.
constexpr int kMostLockRounds = 3;

[[noreturn]] void raiseFileFault(FaultCode fault, std::uint16_t stepSite) {
  raiseFault(fault, site::file + stepSite);
}

[[noreturn]] void raiseFileFault(const FileResult& failure, std::uint16_t stepSite) {
  raiseFileFault(failure.fault, stepSite);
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

// Finds the file a save of `given` writes: the name matched in its directory (in another letter
// case too, with `matchCase`), then symbolic
// links followed to the file they name (which may not exist yet), so a save replaces that file
// in its own directory and leaves the link alone. Each link is read once, and followed only
// where saveMayFollowLink lets it; each directory is opened once and held, so what was checked
// is what the save writes. Directories on the way are the system's to follow.
SaveTarget resolveSaveTarget(FileSystem& fs, std::string_view given, bool matchCase,
                             bool guarded = true) {
  const PathParts parts = splitPath(given);
  SaveTarget target;
  FileStatus directory;
  FileResult result =
      fs.directoryOpen(FileStep::OpenForWriting, parts.directory.empty() ? "." : parts.directory,
                       target.directory, directory);
  if (result.failed()) {
    raiseFileFault(result, step::lookUpName);
  }
  target.name =
      matchCase ? matchName(*target.directory, parts.name, FileStep::OpenForWriting) : parts.name;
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
    if (guarded && !saveMayFollowLink(status, directory, fs.effectiveUser())) {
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
          hasPathRoot(next.directory) ? next.directory : joinPath(shownDirectory, next.directory);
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
  if (!status.isRegular) {
    raiseFileFault(FaultCode::PathFileAccessError, stepSite);
  }
  if ((status.permissions & 0222) == 0) {
    raiseFileFault(FaultCode::PathFileAccessError, step::writeProtected);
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

// Writes over the content of the file `name` itself, which keeps everything of the file but its
// content: `text`, or the content of the file `copyFrom` when one is given. It cannot be atomic:
// a failure after the first write leaves the new content over the start of the old (so the
// new values are still the first read), or, when the write itself stopped, part of the new
// content before the rest of the old.
void writeInPlace(FileSystem& fs, const std::string& name, std::string_view text,
                  const std::string* copyFrom = nullptr) {
  FileStatus file;
  const FileHandle handle = openLocked(fs, name, file);
  FileHandle source = kNoFile;
  FileResult result;
  const auto fail = [&](FaultCode fault, std::uint16_t stepSite) {
    if (source != kNoFile) {
      fs.fileClose(FileStep::Reading, source);
    }
    fs.fileClose(FileStep::Writing, handle);
    raiseFileFault(fault, stepSite);
  };
  // The file that was opened may not be the one that was looked at before.
  if ((file.permissions & 0222) == 0) {
    fail(FaultCode::PathFileAccessError, step::writeProtected);
  }
  std::size_t length = 0;
  if (copyFrom == nullptr) {
    for (std::size_t start = 0; start < text.size(); start += kBlockSize) {
      if ((result = fs.fileWrite(handle, text.substr(start, kBlockSize))).failed()) {
        fail(result.fault, step::updateWrite);
      }
    }
    length = text.size();
  } else {
    if ((result = fs.fileOpenForReading(*copyFrom, source)).failed()) {
      fail(result.fault, step::updateCopy);
    }
    std::string block(kCopyBlockSize, '\0');
    for (;;) {
      std::size_t got = 0;
      if ((result = fs.fileRead(source, block.data(), block.size(), got)).failed()) {
        fail(result.fault, step::updateCopy);
      }
      if (got == 0) {
        break;
      }
      if ((result = fs.fileWrite(handle, std::string_view(block).substr(0, got))).failed()) {
        fail(result.fault, step::updateWrite);
      }
      length += got;
    }
    fs.fileClose(FileStep::Reading, source);
    source = kNoFile;
  }
  if ((result = fs.fileTruncate(handle, length)).failed()) {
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

// The new file that replaces `name`, written before it takes the name.
struct Replacement {
  FileHandle handle = kNoFile;
  std::string temporary;
};

// Closes and removes the new file, and raises the fault of the step.
[[noreturn]] void abandonReplacement(FileSystem& fs, Replacement& replacement,
                                     const FileResult& failure, std::uint16_t stepSite) {
  if (replacement.handle != kNoFile) {
    fs.fileClose(FileStep::Writing, replacement.handle);
    replacement.handle = kNoFile;
  }
  fs.fileRemove(replacement.temporary);
  raiseFileFault(failure, stepSite);
}

// Makes the new file beside `name`, with the old file's owner, group and mode (`old`; none when
// there is no file yet). False, with nothing left, when it could not take the old owner and
// group: the old file is then to be written in place.
bool startReplacement(FileSystem& fs, const std::string& name, const FileStatus* old,
                      Replacement& replacement) {
  const bool replacing = old != nullptr;
  FileStatus created;
  FileResult result =
      fs.fileCreateTemporary("", name, replacement.handle, replacement.temporary, created);
  if (result.failed()) {
    replacement.handle = kNoFile;
    raiseFileFault(result, step::saveCreate);
  }
  // A new file keeps the 0666-less-umask mode and the owner it was created with. Over an old
  // file the new one takes the old owner and group first, where they differ (a file system
  // that cannot change owners at all still saves this user's own files): NotPermitted means this
  // user may not give them (someone else's file, or a group the user is not in). Only with both
  // in place are the old mode's set-id bits safe to copy (and changing the owner would clear
  // them again).
  if (replacing && (created.owner != old->owner || created.group != old->group)) {
    result = fs.fileSetOwner(replacement.handle, old->owner, old->group);
    if (result.is(FileCondition::NotPermitted)) {
      fs.fileClose(FileStep::Writing, replacement.handle);
      fs.fileRemove(replacement.temporary);
      replacement = Replacement{};
      return false;
    }
    if (result.failed()) {
      abandonReplacement(fs, replacement, result, step::saveOwner);
    }
  }
  if (replacing &&
      (result = fs.fileSetPermissions(replacement.handle, old->permissions)).failed()) {
    abandonReplacement(fs, replacement, result, step::savePermissions);
  }
  return true;
}

void writeReplacement(FileSystem& fs, Replacement& replacement, std::string_view bytes) {
  for (std::size_t start = 0; start < bytes.size(); start += kBlockSize) {
    const FileResult result = fs.fileWrite(replacement.handle, bytes.substr(start, kBlockSize));
    if (result.failed()) {
      abandonReplacement(fs, replacement, result, step::saveWrite);
    }
  }
}

// Syncs the new file and gives it the name. Until then the old file is untouched; a failure
// after the rename swaps the old one back. Any failure removes the new file and raises the fault
// of the step. False when the directory refused the rename over the old file (a sticky
// directory lets only the owner of a file, or of the directory, rename over it): the new file
// is then left closed under its temporary name, and the old file is to be written in place.
bool installReplacement(FileSystem& fs, Replacement& replacement, const std::string& name,
                        const FileStatus* old) {
  const bool replacing = old != nullptr;
  const std::string& temporary = replacement.temporary;
  FileResult result = fs.fileSync(replacement.handle);
  if (result.failed()) {
    abandonReplacement(fs, replacement, result, step::saveSync);
  }
  result = fs.fileClose(FileStep::Writing, replacement.handle);
  replacement.handle = kNoFile;
  if (result.failed()) {
    abandonReplacement(fs, replacement, result, step::saveClose);
  }

  // Over an old file the names are exchanged, so the old content stays at hand (under the
  // temporary name) until the directory is synced. A file system that cannot exchange gets a
  // plain rename; after it there is nothing left to swap back.
  bool exchanged = false;
  if (replacing) {
    result = fs.fileExchange(temporary, name);
    exchanged = !result.failed();
    if (result.is(FileCondition::CannotExchange)) {
      result = fs.fileRename(temporary, name);
    }
    if (result.is(FileCondition::NotPermitted)) {
      return false;
    }
  } else {
    result = fs.fileRename(temporary, name);
  }
  if (result.failed()) {
    abandonReplacement(fs, replacement, result, step::saveReplace);
  }
  const auto undo = [&](const FileResult& failure, std::uint16_t stepSite) {
    if (exchanged) {
      fs.fileExchange(temporary, name);
      fs.fileRemove(temporary);
    } else if (!replacing) {
      fs.fileRemove(name);
    }
    raiseFileFault(failure, stepSite);
  };
  if ((result = fs.directorySync(".")).failed()) {
    undo(result, step::saveDirectorySync);
  }
  // Gone already is as good as removed.
  if (exchanged && (result = fs.fileRemove(temporary)).failed() &&
      !result.is(FileCondition::NotFound)) {
    undo(result, step::saveCleanUp);
  }
  return true;
}

// What a save finds before it writes: the old file (none when there is none yet), and whether
// it is to be written in place because replacing it would lose something or cannot be done (it
// has more names than this one, or its directory takes no new entries). A directory that takes
// no new entries also tells that no temporary file can be made.
struct SaveStart {
  bool exists = false;
  FileStatus old;
  bool inPlace = false;
  bool directoryTakesEntries = true;
};

SaveStart startSave(FileSystem& fs, const std::string& name) {
  removeStaleTemporaryFiles(fs, name);
  SaveStart start;
  const FileResult status = fs.fileStatus(FileStep::Writing, name, start.old);
  if (status.is(FileCondition::NotFound)) {
    return start;
  }
  if (status.failed()) {
    raiseFileFault(status, step::saveStatus);
  }
  start.exists = true;
  checkSaveTarget(start.old, step::saveStatus);
  start.inPlace = start.old.links > 1;
  if (!start.inPlace) {
    // NotPermitted: an immutable directory.
    const FileResult check = fs.directoryCheckWritable(FileStep::Writing, ".");
    start.directoryTakesEntries =
        !check.is(FileCondition::AccessDenied) && !check.is(FileCondition::NotPermitted);
    start.inPlace = !start.directoryTakesEntries;
    if (check.failed() && !start.inPlace) {
      raiseFileFault(check, step::saveDirectoryCheck);
    }
  }
  return start;
}

// Saves `text` as the file `name` of the directory `fs` works in (the file links lead to). A new
// file, or one this user can replace keeping everything of it, is replaced whole and
// atomically, so two saves at once each leave a whole file. The old file is written in place
// instead when replacing it would lose something or cannot be done: it has more names than this
// one, its directory takes no new entries, this user may not give a new file its owner and
// group, or may not rename over it (a sticky directory); that write holds the file's lock.
void saveFile(FileSystem& fs, const std::string& name, const std::string& text) {
  const SaveStart start = startSave(fs, name);
  const FileStatus* old = start.exists ? &start.old : nullptr;
  if (!start.inPlace) {
    Replacement replacement;
    if (startReplacement(fs, name, old, replacement)) {
      writeReplacement(fs, replacement, text);
      if (installReplacement(fs, replacement, name, old)) {
        return;
      }
      fs.fileRemove(replacement.temporary);
    }
  }
  writeInPlace(fs, name, text);
}

// The checks of a file about to be saved, before anything is written: an existing file must be
// a regular file this user may write, and for a missing file its directory must take new
// entries, so a save that cannot succeed faults before anything is touched. (An existing file in
// a directory that takes no new entries is written in place when it is saved.)
void checkSaveTargetWritable(const SaveTarget& target) {
  if (target.exists) {
    checkSaveTarget(target.status, step::checkFile);
    const FileResult result = target.directory->fileCheckWritable(target.name);
    if (result.is(FileCondition::AccessDenied)) {
      raiseFileFault(result, step::checkFileAccess);
    }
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

// Nothing is written here: the file is only checked (checkSaveTargetWritable).
void openForWriting(FileTable& table, FileSystem& fs, std::string_view name, int number) {
  checkNumberFree(table, number);
  SaveTarget target = resolveSaveTarget(fs, name, true);
  checkNotBeingWritten(table, target.path);
  checkSaveTargetWritable(target);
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

MeasurementSet readMeasurementFile(FileSystem& fs, std::string_view path) {
  // A table of its own, closed when the reading ends however it ends; closing a file read
  // raises nothing.
  struct OwnTable {
    FileSystem& fs;
    FileTable table;
    ~OwnTable() { closeAllFiles(table, fs); }
  } own{fs, {}};
  constexpr int kNumber = 1;
  openForReading(own.table, fs, path, kNumber);
  MeasurementSet set;
  readMeasurementSet(own.table, fs, kNumber, set);
  return set;
}

bool saveMayFollowLink(const FileStatus& link, const FileStatus& directory, std::uint32_t user) {
  const bool stickyForAll = (directory.permissions & 01002) == 01002;
  return !stickyForAll || link.owner == user || link.owner == directory.owner;
}

bool isStaleTemporaryFile(const FileStatus& file, std::int64_t nowSeconds) {
  return nowSeconds - file.changedSeconds > kStaleTemporarySeconds;
}

void beginStreamedSave(FileSystem& fs, std::string_view path, StreamedSave& save) {
  abandonStreamedSave(save);
  SaveTarget target = resolveSaveTarget(fs, path, false);
  checkSaveTargetWritable(target);
  FileSystem& directory = *target.directory;
  const SaveStart start = startSave(directory, target.name);
  StreamedSave begun;
  begun.exists = start.exists;
  begun.old = start.old;
  begun.inPlace = start.inPlace;
  if (!begun.inPlace) {
    Replacement replacement;
    if (startReplacement(directory, target.name, begun.exists ? &begun.old : nullptr,
                         replacement)) {
      begun.handle = replacement.handle;
      begun.temporary = std::move(replacement.temporary);
    } else {
      begun.inPlace = true;
    }
  }
  // Written in place, the bytes wait in a temporary file of their own until the end, or in
  // memory where the directory takes none.
  if (begun.inPlace && start.directoryTakesEntries) {
    FileStatus created;
    const FileResult result =
        directory.fileCreateTemporary("", target.name, begun.handle, begun.temporary, created);
    if (result.failed()) {
      raiseFileFault(result, step::saveCreate);
    }
  }
  begun.directory = std::move(target.directory);
  begun.name = std::move(target.name);
  begun.open = true;
  save = std::move(begun);
}

void writeStreamedSave(StreamedSave& save, std::string_view bytes) {
  if (save.temporary.empty()) {
    save.held += bytes;
    return;
  }
  Replacement replacement{save.handle, save.temporary};
  try {
    writeReplacement(*save.directory, replacement, bytes);
  } catch (const Fault&) {
    save = StreamedSave{};
    throw;
  }
}

void finishStreamedSave(StreamedSave& save) {
  StreamedSave finishing = std::move(save);
  save = StreamedSave{};
  FileSystem& fs = *finishing.directory;
  const FileStatus* old = finishing.exists ? &finishing.old : nullptr;
  Replacement replacement{finishing.handle, finishing.temporary};
  if (!finishing.inPlace) {
    if (installReplacement(fs, replacement, finishing.name, old)) {
      return;
    }
  } else if (!replacement.temporary.empty()) {
    const FileResult result = fs.fileClose(FileStep::Writing, replacement.handle);
    replacement.handle = kNoFile;
    if (result.failed()) {
      abandonReplacement(fs, replacement, result, step::saveClose);
    }
  }
  if (replacement.temporary.empty()) {
    writeInPlace(fs, finishing.name, finishing.held);
    return;
  }
  try {
    writeInPlace(fs, finishing.name, {}, &replacement.temporary);
  } catch (const Fault&) {
    fs.fileRemove(replacement.temporary);
    throw;
  }
  fs.fileRemove(replacement.temporary);
}

void abandonStreamedSave(StreamedSave& save) {
  if (save.open) {
    if (save.handle != kNoFile) {
      save.directory->fileClose(FileStep::Writing, save.handle);
    }
    if (!save.temporary.empty()) {
      save.directory->fileRemove(save.temporary);
    }
  }
  save = StreamedSave{};
}

bool identifyFile(FileSystem& fs, std::string_view path, FileIdentity& identity) {
  try {
    const SaveTarget target = resolveSaveTarget(fs, path, false, false);
    identity = FileIdentity{};
    identity.exists = target.exists;
    if (target.exists) {
      identity.device = target.status.device;
      identity.inode = target.status.inode;
      return true;
    }
    FileStatus directory;
    std::unique_ptr<FileSystem> same;
    if (target.directory->directoryOpen(FileStep::OpenForReading, ".", same, directory).failed()) {
      return false;
    }
    identity.device = directory.device;
    identity.inode = directory.inode;
    identity.name = target.name;
    return true;
  } catch (const Fault&) {
    return false;
  }
}

bool isWriteRefused(const Fault& fault) {
  return fault.code == FaultCode::PathFileAccessError &&
         (fault.site == site::file + step::writeProtected ||
          fault.site == site::file + step::checkFileAccess);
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
