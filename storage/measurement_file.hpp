// The measurement file "pizora1.dat": file numbers, reading values with the lenient rules of the
// file, the number text form of each value written, the record of the seven values of a
// measurement set, and the faults of every file operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calc/measurement.hpp"
#include "core/file_system.hpp"
#include "numbers/number_kind.hpp"
#include "numbers/number_text.hpp"

namespace pizora {

inline constexpr std::string_view kMeasurementFileName = "pizora1.dat";

// Reading stops after this many bytes, as if the file ended there: far more than any line of
// seven values, and few enough that a huge file cannot hold up the start.
inline constexpr std::size_t kMostBytesRead = 64 * 1024;

struct NumberValue {
  double value = 0;
  NumberKind kind = NumberKind::Double;
};

// One open file. The storage layer owns these fields and may add to them.
struct OpenFile {
  int number = 0;  // 1 to 255
  bool writing = false;
  FileHandle handle = kNoFile;
  std::string path;  // the file actually used (the real name after case matching, the file a
                     // link leads to), as people read it
  // Writing: the directory the file is saved in, held open from the opening on (so the save
  // lands where the checks looked, whatever happens to the path meanwhile), and the file's name
  // in it.
  std::unique_ptr<FileSystem> directory;
  std::string name;
  std::string buffer;  // reading: the 512-byte input buffer; writing: the bytes written so far
  std::size_t position = 0;
  std::size_t bytesRead = 0;  // reading: taken from the file so far, at most kMostBytesRead
  bool atEnd = false;
};

// The table of open files.
struct FileTable {
  std::vector<OpenFile> open;
};

int freeFileNumber(const FileTable& table);
void openForReading(FileTable& table, FileSystem& fs, std::string_view name, int number);
void openForWriting(FileTable& table, FileSystem& fs, std::string_view name, int number);
double readValue(FileTable& table, FileSystem& fs, int number, NumberKind kind);
void writeValueList(FileTable& table, FileSystem& fs, int number,
                    std::span<const NumberValue> values);
// Flushes and closes; a number that is not open is left alone.
void closeFile(FileTable& table, FileSystem& fs, int number);
void closeAllFiles(FileTable& table, FileSystem& fs);

// The record of the file: the seven values of a measurement set in file order (f1, f2, fs, fp
// as doubles, As and the spare value as singles, f as a double). Reading stores each value as
// soon as it is read, so a fault part way leaves the fields read before it stored and the rest
// as they were.
void readMeasurementSet(FileTable& table, FileSystem& fs, int number, MeasurementSet& set);
// Writes the seven values as one line.
void writeMeasurementSet(FileTable& table, FileSystem& fs, int number, const MeasurementSet& set);

// The measurement set of the file at `path`, read as the interactive program reads its own file
// at the start (the lenient rules of the file), for the tools that take such files among their
// inputs: no file number for them to choose. Raises the fault of what failed; the file is closed
// on every path.
MeasurementSet readMeasurementFile(FileSystem& fs, std::string_view path);

// ---- Any file saved the way the measurement file is, its bytes written as they come ----
//
// The same checks and steps as the measurement file's save (links followed only where
// saveMayFollowLink lets them, the file replaced whole through a temporary file beside it with
// its owner, group and mode, or written in place under its lock where replacing it would lose
// something), for a file whose content is not held whole: the bytes go to the temporary file as
// they come. Each step raises the fault of what failed, and a failure leaves the old file as it
// was and no temporary file behind (a failure while writing in place, at the end, cannot be
// undone). The name is taken as it is, in no other letter case.
struct StreamedSave {
  std::unique_ptr<FileSystem> directory;
  std::string name;  // in the directory
  bool exists = false;
  FileStatus old;
  bool inPlace = false;
  FileHandle handle = kNoFile;  // the temporary file the bytes go to
  std::string temporary;
  std::string held;  // in place where no temporary file can be made: the bytes
  bool open = false;
};

// Checks the file and makes the temporary file, before anything is written.
void beginStreamedSave(FileSystem& fs, std::string_view path, StreamedSave& save);
void writeStreamedSave(StreamedSave& save, std::string_view bytes);
// Puts the bytes in place of the old file.
void finishStreamedSave(StreamedSave& save);
// Removes the temporary file: the old file stays as it was. Nothing happens when the save is not
// under way.
void abandonStreamedSave(StreamedSave& save);

// Which file a path names, all links followed: the file itself where it exists, else its
// directory and the name it would take there. Two paths name the same file when their
// identities are equal.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;  // of the file, or of its directory
  std::uint64_t inode = 0;
  std::string name;  // in its directory, when the file does not exist
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// False when it cannot be told (a directory of the path is missing, say).
bool identifyFile(FileSystem& fs, std::string_view path, FileIdentity& identity);

// Whether the fault is a save's refusal of a file whose permission bits refuse this user the
// write (a write-protected file), where a shell would say "Permission denied".
bool isWriteRefused(const Fault& fault);

// ---- The decisions of a save, each on what the file system told ----

// Whether a save follows the symbolic link `link`, found in the directory `directory`, for
// `user`: only where the system's own guard against planted links (fs.protected_symlinks)
// would follow it. In a sticky directory that anyone may write (such as /tmp), that is a link
// of the user's own or of the directory's owner; elsewhere any link.
bool saveMayFollowLink(const FileStatus& link, const FileStatus& directory, std::uint32_t user);

// A temporary file left beside the measurement file counts as a killed save's only once it is
// older than this and no process holds its lock; a save under way holds the lock of its own.
inline constexpr std::int64_t kStaleTemporarySeconds = 60;
bool isStaleTemporaryFile(const FileStatus& file, std::int64_t nowSeconds);

// A save that finds the file locked by another save waits this long for it, trying again at
// this interval, before it fails as a file in use.
inline constexpr int kLockPatienceMs = 5000;
inline constexpr int kLockRetryMs = 50;

// Whether the fault is that of a save that gave up waiting for the file, which another
// program held locked ("Permission denied" in the fault table).
bool isFileInUse(const Fault& fault);

}  // namespace pizora
