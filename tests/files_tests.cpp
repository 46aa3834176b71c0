// The file system port on POSIX files: the fault and condition of each failure in the step it is
// asked for, the errno-to-fault table, the counting seam that makes the Nth call fail, the
// directory it works in, and the calls the save is built from (temporary files and their names,
// exchange, directory sync, writing in place, the clean-up of what killed saves left).
#include "platforms/posix/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platforms/posix/file_faults.hpp"
#include "tests/support/file_results.hpp"
#include "tests/support/temp_directory.hpp"

namespace pizora {
namespace {

using support::AsUnprivilegedUser;
using support::permissionsOf;
using support::readBytes;
using support::TempDirectory;
using support::writeBytes;

using F = FaultCode;
using C = FileCondition;
using enum FileStep;

// A value-initialised FileResult, for which failed() is false. Comparing a whole result with it
// checks the fault and the condition at once, so a call that succeeds but leaves a condition
// behind does not pass as done.
constexpr FileResult kDone{};

// GoogleTest builds a new fixture for each test, so the call counter, the injected failure and the
// record of calls start afresh along with the directory. Tests that name a call by its absolute
// number, such as failAtCall = 2, depend on that.
class FilesTest : public ::testing::Test {
 protected:
  TempDirectory dir;
  PosixFileSystem fs;
  FileStatus created;  // what fileCreateTemporary tells about the file it made
};

// Traced through the counter: fileStatus is call 1 and passes, the first fileRemove is call 2 and
// fails with EIO while the file stays, and the second fileRemove is call 3 and does delete it. A
// failed call is counted like the others, and the injection strikes one call, not every call from
// there on.
TEST_F(FilesTest, TheChosenCallFailsWithTheChosenErrnoWithoutDoingItsWork) {
  const std::string path = dir.file("victim");
  writeBytes(path, "x");
  fs.failAtCall = 2;
  fs.failErrno = EIO;
  FileStatus status;
  EXPECT_EQ(fs.fileStatus(Writing, path, status), kDone);
  EXPECT_EQ(fs.fileRemove(path), (FileResult{F::DeviceIoError, C::None}));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(fs.fileRemove(path), kDone);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(fs.callCount, 3);
}

// The caller gets no second chance to close a file, so a close that reports a failure must still
// give the descriptor back. Otherwise each failed close would leave one open.
TEST_F(FilesTest, AnInjectedCloseFailureStillReleasesTheDescriptor) {
  const std::string path = dir.file("data");
  writeBytes(path, "x");
  FileHandle fd = kNoFile;
  ASSERT_EQ(fs.fileOpenForReading(path, fd), kDone);
  // failAtCall is an absolute number, and the open above has already been counted, so the next
  // call to fail is callCount + 1.
  fs.failAtCall = fs.callCount + 1;
  fs.failErrno = EIO;
  EXPECT_EQ(fs.fileClose(Reading, fd), (FileResult{F::DeviceIoError, C::None}));
  // A successful fcntl leaves errno alone, so it is cleared first and the EBADF below can only
  // come from this probe. No file may be opened between the close and the probe, as it could be
  // given the same number and make the descriptor look alive.
  errno = 0;
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// A missing file and a file in a missing directory both end in ENOENT and cannot be told apart
// here, so both are FileNotFound. A plain file used as a directory is a bad path instead, and a
// folder is an access error whose condition stays None.
TEST_F(FilesTest, OpeningForReadingReportsTheFaultOfOpening) {
  writeBytes(dir.file("plain"), "x");
  std::filesystem::create_directory(dir.path() / "folder");
  const struct {
    std::string path;
    FileResult result;
  } cases[] = {
      {dir.file("missing"), {F::FileNotFound, C::NotFound}},
      {dir.file("no-such-directory/file"), {F::FileNotFound, C::NotFound}},
      {dir.file("plain/file"), {F::PathNotFound, C::None}},
      {dir.file("folder"), {F::PathFileAccessError, C::None}},
      {dir.file("plain"), kDone},
  };
  for (const auto& c : cases) {
    FileHandle fd = kNoFile;
    EXPECT_EQ(fs.fileOpenForReading(c.path, fd), c.result) << c.path;
    // Only the case that succeeds has a descriptor to close.
    if (!c.result.failed()) {
      EXPECT_GE(fd, 0);
      EXPECT_EQ(fs.fileClose(Reading, fd), kDone);
    }
  }
}

// The check must neither truncate nor create. The content is compared byte for byte, line ending
// included, and a missing file is reported as NotFound.
TEST_F(FilesTest, CheckingWriteAccessLeavesTheFileAsItWas) {
  const std::string path = dir.file("data");
  writeBytes(path, "old content\r\n");
  EXPECT_EQ(fs.fileCheckWritable(path), kDone);
  EXPECT_EQ(readBytes(path), "old content\r\n");
  EXPECT_EQ(fs.fileCheckWritable(dir.file("missing")), (FileResult{F::PathNotFound, C::NotFound}));
  EXPECT_EQ(fs.fileCheckWritable(dir.path().string()),
            (FileResult{F::PathFileAccessError, C::None}));
}

// Root passes permission checks whatever the mode bits say, so the refusals can be seen only as an
// unprivileged user. Modes and ownership are therefore all set up before the switch of user, which
// then lasts to the end of the test.
TEST_F(FilesTest, WriteAccessChecksFollowThePermissionBits) {
  const std::string readOnly = dir.file("read-only");
  const std::string closedDirectory = dir.file("closed");
  writeBytes(readOnly, "x");
  chmod(readOnly.c_str(), 0444);
  std::filesystem::create_directory(closedDirectory);
  // Mode 0555 still lets a directory be entered and listed. Only making or removing entries in it
  // is refused, which is what a save needs to know beforehand.
  chmod(closedDirectory.c_str(), 0555);
  AsUnprivilegedUser::giveAway(dir.path().string());
  AsUnprivilegedUser::giveAway(readOnly);
  AsUnprivilegedUser::giveAway(closedDirectory);

  const AsUnprivilegedUser user;
  const FileResult denied{F::PathFileAccessError, C::AccessDenied};
  EXPECT_EQ(fs.fileCheckWritable(readOnly), denied);
  EXPECT_EQ(fs.directoryCheckWritable(OpenForWriting, closedDirectory), denied);
  // The same refusal under another step gives the same fault: EACCES does not depend on the step,
  // unlike the ENOENT of a missing file.
  EXPECT_EQ(fs.directoryCheckWritable(Writing, closedDirectory), denied);
  EXPECT_EQ(fs.directoryCheckWritable(OpenForWriting, dir.path().string()), kDone);
  EXPECT_EQ(fs.directoryCheckWritable(OpenForWriting, dir.file("missing")),
            (FileResult{F::PathNotFound, C::NotFound}));
}

// With a umask of 027 the expected mode is 0666 less 027, that is 0640. A file made with the
// private 0600 of mkstemp and left so would fail here. Two files from one stem must get different
// names.
TEST_F(FilesTest, TemporaryFilesAreNewHiddenAndGetTheModeLessTheUmask) {
  const mode_t oldMask = umask(027);
  FileHandle first = kNoFile;
  FileHandle second = kNoFile;
  std::string firstPath;
  std::string secondPath;
  const FileResult firstResult =
      fs.fileCreateTemporary(dir.path().string(), "pizora1.dat", first, firstPath, created);
  const FileResult secondResult =
      fs.fileCreateTemporary(dir.path().string(), "pizora1.dat", second, secondPath, created);
  // The umask belongs to the whole process and a failing ASSERT leaves the test at once, so the
  // mask is put back before either result is looked at. Otherwise later tests would create their
  // files under 027.
  umask(oldMask);
  ASSERT_EQ(firstResult, kDone);
  ASSERT_EQ(secondResult, kDone);
  EXPECT_NE(firstPath, secondPath);
  EXPECT_TRUE(created.isRegular);
  // Both creations filled the same status, so it now describes the second file and is compared
  // with that one.
  EXPECT_EQ(created.inode, support::statusOf(secondPath).st_ino);
  EXPECT_EQ(created.owner, geteuid());
  EXPECT_EQ(created.group, support::statusOf(secondPath).st_gid);
  for (const std::string& path : {firstPath, secondPath}) {
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path());
    // rfind with position 0 can match only at the very start, so a result of 0 means that the name
    // begins with this prefix.
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind(".pizora1.dat.", 0), 0u);
    EXPECT_EQ(permissionsOf(path), 0640u);
    EXPECT_EQ(readBytes(path), "");
  }
  // 0604 differs from the 0640 checked above in both the group and the other bits, so a call that
  // changed nothing would be noticed.
  EXPECT_EQ(fs.fileSetPermissions(first, 0604), kDone);
  EXPECT_EQ(permissionsOf(firstPath), 0604u);
  EXPECT_EQ(fs.fileClose(Writing, first), kDone);
  EXPECT_EQ(fs.fileClose(Writing, second), kDone);
  EXPECT_EQ(fs.fileCreateTemporary(dir.file("missing"), "x", first, firstPath, created),
            (FileResult{F::PathNotFound, C::NotFound}));
}

// 1000 bytes read in blocks of 512 come as 512, then 488, then 0. The end of the file is a
// successful read of no bytes, not a fault, so a reading loop must stop on the size and not on the
// result.
TEST_F(FilesTest, WrittenBytesReadBackInBlocksUntilTheEnd) {
  FileHandle fd = kNoFile;
  std::string path;
  ASSERT_EQ(fs.fileCreateTemporary(dir.path().string(), "data", fd, path, created), kDone);
  std::string text;
  // The text repeats every 26 bytes and 512 is not a multiple of 26, so a block read twice or out
  // of place would not match the text.
  for (int i = 0; i < 1000; ++i) {
    text += static_cast<char>('a' + i % 26);
  }
  EXPECT_EQ(fs.fileWrite(fd, text), kDone);
  EXPECT_EQ(fs.fileSync(fd), kDone);
  EXPECT_EQ(fs.fileClose(Writing, fd), kDone);

  ASSERT_EQ(fs.fileOpenForReading(path, fd), kDone);
  std::string back;
  std::size_t sizes[3] = {};
  for (std::size_t& got : sizes) {
    char block[512];
    ASSERT_EQ(fs.fileRead(fd, block, sizeof block, got), kDone);
    // The block is not initialised, and only its first got bytes mean anything after a read.
    back.append(block, got);
  }
  EXPECT_EQ(fs.fileClose(Reading, fd), kDone);
  EXPECT_EQ(sizes[0], 512u);
  EXPECT_EQ(sizes[1], 488u);
  EXPECT_EQ(sizes[2], 0u);
  EXPECT_EQ(back, text);
}

// The contents show which name holds which file: after the exchange a is "second" and b is
// "first", and renaming a onto b leaves "second" in b and discards "first".
TEST_F(FilesTest, ExchangeSwapsTwoNamesAndRenameReplacesTheTarget) {
  const std::string a = dir.file("a");
  const std::string b = dir.file("b");
  writeBytes(a, "first");
  writeBytes(b, "second");
  ASSERT_EQ(fs.fileExchange(a, b), kDone);
  EXPECT_EQ(readBytes(a), "second");
  EXPECT_EQ(readBytes(b), "first");
  EXPECT_EQ(fs.fileRename(a, b), kDone);
  EXPECT_EQ(readBytes(b), "second");
  EXPECT_FALSE(std::filesystem::exists(a));
  const FileResult missing{F::PathNotFound, C::NotFound};
  // The rename has used up the name a. An exchange needs both names to exist, so it now fails with
  // NotFound although b is still there.
  EXPECT_EQ(fs.fileExchange(a, b), missing);
  EXPECT_EQ(fs.directorySync(dir.path().string()), kDone);
  EXPECT_EQ(fs.directorySync(dir.file("missing")), missing);
}

// The order is that of the bytes: '.' comes before 'B', and upper case before lower case, whatever
// the locale. The entries "." and ".." are dropped, but a hidden file stays in the list, since
// temporary files have such names.
TEST_F(FilesTest, ListingGivesTheNamesSortedWithoutDotEntries) {
  for (const char* name : {"b", "B", "a.dat", ".hidden"}) {
    writeBytes(dir.file(name), "");
  }
  std::vector<std::string> names;
  ASSERT_EQ(fs.listDirectory(OpenForReading, dir.path().string(), names), kDone);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B", "a.dat", "b"}));
  EXPECT_EQ(fs.listDirectory(OpenForReading, dir.file("missing"), names),
            (FileResult{F::PathNotFound, C::NotFound}));
}

// The link dangles, for nothing bears the name it points to, so its status can be had only from
// the link itself. A lookup that followed it would answer NotFound.
TEST_F(FilesTest, StatusAndLinkTextDescribeTheEntryItself) {
  const std::string target(300, 't');  // longer than the first guess of the link's length
  const std::string link = dir.file("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  FileStatus status;
  ASSERT_EQ(fs.fileStatus(OpenForWriting, link, status), kDone);
  EXPECT_TRUE(status.isSymbolicLink);
  std::string text;
  ASSERT_EQ(fs.fileReadLink(OpenForWriting, link, text), kDone);
  EXPECT_EQ(text, target);
  ASSERT_EQ(fs.fileStatus(OpenForWriting, dir.path().string(), status), kDone);
  EXPECT_TRUE(status.isDirectory);
  EXPECT_EQ(fs.fileStatus(OpenForReading, dir.file("missing"), status),
            (FileResult{F::FileNotFound, C::NotFound}));
}

// Each method counts as one call however many system calls it makes: fileOpenForLocking also
// returns a status but is recorded once. Tests that fail the Nth call depend on this numbering.
TEST_F(FilesTest, RecordedCallsAreNamedInTheOrderMade) {
  const std::string path = dir.file("data");
  writeBytes(path, "x");
  fs.recordCalls = true;
  FileStatus status;
  FileHandle fd = kNoFile;
  EXPECT_EQ(fs.fileStatus(OpenForReading, path, status), kDone);
  ASSERT_EQ(fs.fileOpenForReading(path, fd), kDone);
  EXPECT_EQ(fs.fileClose(Reading, fd), kDone);
  ASSERT_EQ(fs.fileOpenForLocking(path, fd, status), kDone);
  EXPECT_EQ(fs.fileLock(fd), kDone);
  EXPECT_EQ(fs.fileClose(Reading, fd), kDone);
  // Not counted.
  EXPECT_EQ(fs.effectiveUser(), geteuid());
  EXPECT_GT(fs.currentTimeSeconds(), 0);
  // With skipWaits set, the 50 asked for is still added to waitedMs, so a test can check how long
  // a retry would have waited. The wait is neither counted nor recorded as a call.
  fs.skipWaits = true;
  fs.waitBeforeRetry(50);
  EXPECT_EQ(fs.calls,
            (std::vector<std::string_view>{"fileStatus", "fileOpenForReading", "fileClose",
                                           "fileOpenForLocking", "fileLock", "fileClose"}));
  EXPECT_EQ(fs.callCount, 6);
  EXPECT_EQ(fs.waitedMs, 50);
}

// The second hard link makes links 2, which tells a file with several names from one with a single
// name. A save that puts a new file under one name would part it from the others.
TEST_F(FilesTest, StatusTellsTheKindOwnerGroupAndNames) {
  const std::string path = dir.file("data");
  writeBytes(path, "x");
  ASSERT_EQ(link(path.c_str(), dir.file("second").c_str()), 0);
  // Only root can give a file away. Without root the owner stays the user running the test, and
  // the expectations below are read from the file itself, so they hold in both cases.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
  }
  FileStatus status;
  ASSERT_EQ(fs.fileStatus(Writing, path, status), kDone);
  EXPECT_TRUE(status.isRegular);
  EXPECT_FALSE(status.isDirectory);
  EXPECT_EQ(status.links, 2u);
  EXPECT_EQ(status.owner, support::statusOf(path).st_uid);
  EXPECT_EQ(status.group, support::statusOf(path).st_gid);
  EXPECT_EQ(status.inode, support::statusOf(path).st_ino);
  ASSERT_TRUE(support::makeFifo(dir.file("fifo")));
  ASSERT_EQ(fs.fileStatus(Writing, dir.file("fifo"), status), kDone);
  // A FIFO is neither of the two kinds, so code must not take "not a directory" to mean a regular
  // file.
  EXPECT_FALSE(status.isRegular);
  EXPECT_FALSE(status.isDirectory);
}

// What is not a regular file is refused at once, without a byte read and without waiting for a
// FIFO's writer, also behind a link.
TEST_F(FilesTest, OpeningForReadingRefusesWhatIsNotARegularFileWithoutWaiting) {
  ASSERT_TRUE(support::makeFifo(dir.file("fifo")));
  ASSERT_TRUE(support::makeSocket(dir.file("socket")));
  // The link's text is relative and is resolved from the directory the link lies in, not from the
  // working directory of the process.
  ASSERT_EQ(symlink("fifo", dir.file("link-to-fifo").c_str()), 0);
  std::vector<std::string> refused = {"fifo", "socket", "link-to-fifo"};
  // Making a device node needs privileges the test may not have, so this case joins the list only
  // when the node could be made.
  if (support::makeCharacterDevice(dir.file("endless"), 1, 5)) {
    refused.push_back("endless");
  }
  for (const std::string& name : refused) {
    FileHandle fd = kNoFile;
    EXPECT_EQ(fs.fileOpenForReading(dir.file(name), fd),
              (FileResult{F::PathFileAccessError, C::AccessDenied}))
        << name;
    // A refused open leaves the handle at kNoFile, so the caller has nothing to close.
    EXPECT_EQ(fd, kNoFile) << name;
  }
}

// Writing starts at the first byte and replaces only as much as it covers: "new" over "old
// content" gives "new content". A caller that writes shorter content must cut the rest off
// afterwards, as the truncation to 5 bytes does, leaving "new c".
TEST_F(FilesTest, OpeningForUpdateWritesOverTheContentWithoutCuttingIt) {
  const std::string path = dir.file("data");
  writeBytes(path, "old content");
  FileHandle fd = kNoFile;
  FileStatus status;
  ASSERT_EQ(fs.fileOpenForUpdate(path, fd, status), kDone);
  EXPECT_EQ(status.inode, support::statusOf(path).st_ino);
  EXPECT_TRUE(status.isRegular);
  EXPECT_EQ(readBytes(path), "old content");
  EXPECT_EQ(fs.fileWrite(fd, "new"), kDone);
  EXPECT_EQ(readBytes(path), "new content");
  EXPECT_EQ(fs.fileTruncate(fd, 5), kDone);
  EXPECT_EQ(readBytes(path), "new c");
  EXPECT_EQ(fs.fileClose(Writing, fd), kDone);
}

// The link is refused although it points to a regular file, since writing in place through a link
// would change a file other than the one named. The errno of each case decides its fault, and the
// handle stays at kNoFile.
TEST_F(FilesTest, OpeningForUpdateRefusesLinksAndWhatIsNotARegularFile) {
  writeBytes(dir.file("data"), "x");
  ASSERT_EQ(symlink("data", dir.file("link").c_str()), 0);
  ASSERT_TRUE(support::makeFifo(dir.file("fifo")));
  std::filesystem::create_directory(dir.file("folder"));
  const struct {
    std::string name;
    FileResult result;
  } cases[] = {
      {"link", {F::PathNotFound, C::None}},           // ELOOP
      {"fifo", {F::DeviceUnavailable, C::None}},      // ENXIO: no reader
      {"folder", {F::PathFileAccessError, C::None}},  // EISDIR
      {"missing", {F::PathNotFound, C::NotFound}},    // ENOENT
  };
  for (const auto& c : cases) {
    FileHandle fd = kNoFile;
    FileStatus status;
    EXPECT_EQ(fs.fileOpenForUpdate(dir.file(c.name), fd, status), c.result) << c.name;
    EXPECT_EQ(fd, kNoFile) << c.name;
  }
  EXPECT_EQ(readBytes(dir.file("data")), "x");
  // A FIFO that has a reader opens for writing at once, and is then refused.
  const int reader = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  // With O_NONBLOCK the reading end opens at once without a writer. While it is open, opening the
  // FIFO for writing no longer fails with ENXIO, so the refusal below comes from the kind of the
  // file and has another fault: PathFileAccessError, not DeviceUnavailable.
  ASSERT_GE(reader, 0);
  FileHandle fd = kNoFile;
  FileStatus status;
  EXPECT_EQ(fs.fileOpenForUpdate(dir.file("fifo"), fd, status),
            (FileResult{F::PathFileAccessError, C::AccessDenied}));
  EXPECT_EQ(fd, kNoFile);
  close(reader);
}

TEST_F(FilesTest, SettingTheOwnerIsRootsAloneForAnotherUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  FileHandle fd = kNoFile;
  std::string path;
  ASSERT_EQ(fs.fileCreateTemporary(dir.path().string(), "data", fd, path, created), kDone);
  // The ids are bare numbers that need no account on the system. The owner and the group differ,
  // so a swap of the two arguments would show.
  EXPECT_EQ(fs.fileSetOwner(fd, 4242, 4343), kDone);
  EXPECT_EQ(support::statusOf(path).st_uid, 4242u);
  EXPECT_EQ(support::statusOf(path).st_gid, 4343u);
  EXPECT_EQ(fs.fileClose(Writing, fd), kDone);

  // The directory was made by root, and the unprivileged user has to create a file in it, so it is
  // opened to everyone first.
  chmod(dir.path().c_str(), 0777);
  {
    // The block bounds the time spent as the other user. Root's rights are back before the owner
    // is checked and the directory is cleaned up.
    const AsUnprivilegedUser user;
    const FileResult refused{F::PathFileAccessError, C::NotPermitted};
    ASSERT_EQ(fs.fileCreateTemporary(dir.path().string(), "data", fd, path, created), kDone);
    // An id of -1 leaves that half of the ownership as it is, so the two calls try the owner alone
    // and the group alone. Each is refused with EPERM, which gives NotPermitted, not the
    // AccessDenied of EACCES.
    EXPECT_EQ(fs.fileSetOwner(fd, 4242, static_cast<gid_t>(-1)), refused);
    EXPECT_EQ(fs.fileSetOwner(fd, static_cast<uid_t>(-1), 4343), refused);
    EXPECT_EQ(fs.fileClose(Writing, fd), kDone);
  }
  EXPECT_EQ(support::statusOf(path).st_uid, AsUnprivilegedUser::kNobody);
}

// The entry itself is judged, not what it points to, so the link is refused and its target keeps
// its content. A folder is refused with the same fault as the link but without a condition, and
// the list of names at the end shows that only "plain" is gone.
TEST_F(FilesTest, RemovingIfRegularLeavesEverythingElse) {
  writeBytes(dir.file("plain"), "x");
  writeBytes(dir.file("target"), "kept");
  ASSERT_EQ(symlink("target", dir.file("link").c_str()), 0);
  ASSERT_TRUE(support::makeFifo(dir.file("fifo")));
  std::filesystem::create_directory(dir.file("folder"));
  const FileResult refused{F::PathFileAccessError, C::AccessDenied};
  EXPECT_EQ(fs.fileRemoveIfRegular(dir.file("plain")), kDone);
  EXPECT_EQ(fs.fileRemoveIfRegular(dir.file("link")), refused);
  EXPECT_EQ(fs.fileRemoveIfRegular(dir.file("fifo")), refused);
  EXPECT_EQ(fs.fileRemoveIfRegular(dir.file("folder")),
            (FileResult{F::PathFileAccessError, C::None}));
  EXPECT_EQ(fs.fileRemoveIfRegular(dir.file("missing")),
            (FileResult{F::PathNotFound, C::NotFound}));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"fifo", "folder", "link", "target"}));
  EXPECT_EQ(readBytes(dir.file("target")), "kept");
}

// ---- Locks ----

// A lock is the open file's: a second open file of the same file (in this process, or in
// another one) finds it Busy until the first is closed.
TEST_F(FilesTest, ALockIsHeldUntilItsFileIsClosed) {
  const std::string path = dir.file("data");
  writeBytes(path, "x");
  FileStatus status;
  FileHandle first = kNoFile;
  FileHandle second = kNoFile;
  ASSERT_EQ(fs.fileOpenForLocking(path, first, status), kDone);
  ASSERT_EQ(fs.fileOpenForLocking(path, second, status), kDone);
  EXPECT_EQ(fs.fileLock(first), kDone);
  EXPECT_EQ(fs.fileLock(first), kDone);  // again by the holder
  EXPECT_EQ(fs.fileLock(second), (FileResult{F::PermissionDenied, C::Busy}));
  // The child inherits the parent's open files and would hold the lock through them, so it opens
  // the file anew with a file system of its own. Only that separate open file can find the lock
  // Busy.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixFileSystem own;
    FileHandle mine = kNoFile;
    FileStatus seen;
    const bool opened = !own.fileOpenForLocking(path, mine, seen).failed();
    // _exit ends the child without running destructors or the rest of the test program, which
    // would otherwise delete the directory the parent still uses. The status is 0 only if the file
    // opened and its lock was Busy.
    _exit(opened && own.fileLock(mine).is(C::Busy) ? 0 : 1);
  }
  int exit = 0;
  // The wait also matters for what follows: the child's inherited copies keep the open file alive,
  // so closing first in the parent would not free the lock while the child still ran.
  ASSERT_EQ(waitpid(child, &exit, 0), child);
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "another process took the lock";
  EXPECT_EQ(fs.fileClose(Writing, first), kDone);
  EXPECT_EQ(fs.fileLock(second), kDone);
  EXPECT_EQ(fs.fileClose(Writing, second), kDone);
}

// From the moment it exists until it is closed, a temporary file is locked by its maker.
TEST_F(FilesTest, ATemporaryFileIsLockedFromItsCreationUntilItIsClosed) {
  // fileLock is not called on this handle, so the Busy below shows that the creation itself took
  // the lock. Closing the file frees the lock but leaves the file in place, and another open file
  // can then take it.
  FileHandle made = kNoFile;
  std::string path;
  ASSERT_EQ(fs.fileCreateTemporary(dir.path().string(), "pizora1.dat", made, path, created), kDone);
  FileHandle other = kNoFile;
  FileStatus status;
  ASSERT_EQ(fs.fileOpenForLocking(path, other, status), kDone);
  EXPECT_EQ(fs.fileLock(other), (FileResult{F::PermissionDenied, C::Busy}));
  EXPECT_EQ(fs.fileClose(Writing, made), kDone);
  EXPECT_EQ(fs.fileLock(other), kDone);
  EXPECT_EQ(fs.fileClose(Writing, other), kDone);
}

// Opening to lock never follows a link, never waits on a FIFO and takes only a regular file; it
// tells when the file last changed.
TEST_F(FilesTest, OpeningToLockTakesOnlyARegularFileAndTellsItsChange) {
  const std::string path = dir.file("data");
  writeBytes(path, "x");
  // The access time is left alone and the modification time is set to 1000 seconds after the
  // epoch. The system stamps the change time by itself, so a status that reported the modification
  // time would give 1000 and fail both checks below.
  const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);  // changes the ctime to now
  ASSERT_EQ(symlink("data", dir.file("link").c_str()), 0);
  ASSERT_TRUE(support::makeFifo(dir.file("fifo")));
  FileStatus status;
  FileHandle fd = kNoFile;
  ASSERT_EQ(fs.fileOpenForLocking(path, fd, status), kDone);
  EXPECT_TRUE(status.isRegular);
  EXPECT_EQ(status.changedSeconds, support::statusOf(path).st_ctim.tv_sec);
  // One second of slack covers a clock that ticks over between the change and this reading.
  EXPECT_LE(fs.currentTimeSeconds() - status.changedSeconds, 1);
  EXPECT_EQ(fs.fileClose(Writing, fd), kDone);
  EXPECT_EQ(fs.fileOpenForLocking(dir.file("link"), fd, status),
            (FileResult{F::PathNotFound, C::None}));
  EXPECT_EQ(fs.fileOpenForLocking(dir.file("fifo"), fd, status),
            (FileResult{F::PathFileAccessError, C::AccessDenied}));
  EXPECT_EQ(fs.fileOpenForLocking(dir.path().string(), fd, status),
            (FileResult{F::PathFileAccessError, C::None}));
}

// ---- A directory opened to work in ----

// Opened, a directory stays the one it was when the path that named it changes, and its calls
// count, and fail, in the seam of the file system it was opened from.
TEST_F(FilesTest, AnOpenedDirectoryStaysTheOneItNamed) {
  // After the rename a new, empty "sub" stands at the old path. A file system that kept only the
  // path would look there and find no "data", while one that holds the directory open still reads
  // "first" from what is now "moved".
  std::filesystem::create_directory(dir.file("sub"));
  writeBytes(dir.file("sub/data"), "first");
  PosixFileSystem in(dir.path().string());
  std::unique_ptr<FileSystem> sub;
  FileStatus status;
  ASSERT_EQ(in.directoryOpen(Writing, "sub", sub, status), kDone);
  EXPECT_TRUE(status.isDirectory);
  EXPECT_EQ(status.inode, support::statusOf(dir.file("sub")).st_ino);
  std::filesystem::rename(dir.file("sub"), dir.file("moved"));
  std::filesystem::create_directory(dir.file("sub"));
  FileHandle fd = kNoFile;
  ASSERT_EQ(sub->fileOpenForReading("data", fd), kDone);
  char text[8] = {};
  std::size_t got = 0;
  EXPECT_EQ(sub->fileRead(fd, text, sizeof text, got), kDone);
  EXPECT_EQ(std::string(text, got), "first");
  EXPECT_EQ(sub->fileClose(Reading, fd), kDone);

  in.recordCalls = true;
  // The failure is set on the parent file system, but the calls go through sub: the first passes
  // and the second fails. Both draw on one counter and one record, so a test can inject a failure
  // without knowing which directory a call works in.
  in.failAtCall = in.callCount + 2;
  in.failErrno = EIO;
  EXPECT_EQ(sub->fileStatus(Writing, "data", status), kDone);
  EXPECT_EQ(sub->fileStatus(Writing, "data", status), (FileResult{F::DeviceIoError, C::None}));
  EXPECT_EQ(in.calls, (std::vector<std::string_view>{"fileStatus", "fileStatus"}));

  // Links on the way are followed; a missing directory is a missing path.
  ASSERT_EQ(symlink("moved", dir.file("linked").c_str()), 0);
  EXPECT_EQ(in.directoryOpen(Writing, "linked", sub, status), kDone);
  // Unlike opening to lock or to update, opening a directory goes through a link, so the status is
  // that of the directory reached and not of the link.
  EXPECT_EQ(status.inode, support::statusOf(dir.file("moved")).st_ino);
  EXPECT_EQ(in.directoryOpen(OpenForReading, "missing", sub, status),
            (FileResult{F::PathNotFound, C::NotFound}));
  EXPECT_EQ(in.directoryOpen(Writing, "moved/data", sub, status),
            (FileResult{F::PathNotFound, C::None}));
}

// The name is a dot, the stem, a dot, the maker's process id, a dot and a suffix of fixed length.
// temporaryFileProcess reads the id back out of it, so the two functions must change together.
TEST_F(FilesTest, TemporaryFilesAreNamedAfterTheStemAndTheirMaker) {
  FileHandle fd = kNoFile;
  std::string path;
  ASSERT_EQ(fs.fileCreateTemporary(dir.path().string(), "pizora1.dat", fd, path, created), kDone);
  EXPECT_EQ(fs.fileClose(Writing, fd), kDone);
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string start = ".pizora1.dat." + std::to_string(getpid()) + ".";
  ASSERT_EQ(name.rfind(start, 0), 0u) << name;
  EXPECT_EQ(name.size(), start.size() + kTemporarySuffixLength) << name;
  EXPECT_EQ(temporaryFileProcess(name, "pizora1.dat"), getpid());
  EXPECT_EQ(temporaryFileName("pizora1.dat", 4321, "abcd1234"), ".pizora1.dat.4321.abcd1234");
}

// A result of 0 means that the name is not a temporary file of this stem. The id must be plain
// decimal without sign or leading zero and fit 31 bits: 2147483647 passes, and 2147483648 gives 0
// instead of wrapping round. The suffix must be exactly eight lower-case letters or digits, with
// nothing after it.
TEST(TemporaryFileProcess, IsTheMakerOnlyForAnExactName) {
  const struct {
    const char* name;
    ProcessId process;
  } cases[] = {
      {".pizora1.dat.4321.abcd1234", 4321},
      {".pizora1.dat.1.0z9y8x7w", 1},
      {".pizora1.dat.2147483647.abcdefgh", 2147483647},
      {".pizora1.dat.2147483648.abcdefgh", 0},
      {".pizora1.dat.99999999999999999999.abcdefgh", 0},
      {".pizora1.dat.0.abcd1234", 0},
      {".pizora1.dat.04321.abcd1234", 0},
      {".pizora1.dat.+4321.abcd1234", 0},
      {".pizora1.dat.-4321.abcd1234", 0},
      {".pizora1.dat..abcd1234", 0},
      {".pizora1.dat.4321.abcd123", 0},
      {".pizora1.dat.4321.abcd12345", 0},
      {".pizora1.dat.4321.ABCD1234", 0},
      {".pizora1.dat.4321.abcd_234", 0},
      {".pizora1.dat.4321.abcd1234.tmp", 0},
      {".pizora1.dat.4321..abcd1234", 0},
      {".pizora1.dat.4321.", 0},
      {".pizora1.dat.4321", 0},
      {".pizora1.dat.", 0},
      {".pizora1.dat", 0},
      {"pizora1.dat.4321.abcd1234", 0},
      {"..pizora1.dat.4321.abcd1234", 0},
      {".pizora1.datx4321.abcd1234", 0},
      {".PIZORA1.DAT.4321.abcd1234", 0},
      {".other.dat.4321.abcd1234", 0},
      {".pizora1.4321.abcd1234", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(temporaryFileProcess(c.name, "pizora1.dat"), c.process) << c.name;
  }
  // The stem comes from the caller, so the same pattern with another stem yields its id as well.
  EXPECT_EQ(temporaryFileProcess(".real.dat.77.abcd1234", "real.dat"), 77);
}

// ---- Faults and conditions ----

// The same missing name is a missing file only while opening for reading, and a directory that
// is not there is always a missing path; the same failure raises the catch-all fault of the step
// the call is asked for.
TEST_F(FilesTest, TheStepOfACallDecidesItsFault) {
  const std::string missing = dir.file("missing");
  FileStatus status;
  std::string text;
  std::vector<std::string> names;
  // Each call is kept as a function and runs only in the loop below. The lambdas share status,
  // text and names by reference, which does no harm since only the results are compared.
  const struct {
    const char* what;
    std::function<FileResult()> call;
    FileResult result;
  } cases[] = {
      {"status while opening for reading",
       [&] { return fs.fileStatus(OpenForReading, missing, status); },
       {F::FileNotFound, C::NotFound}},
      {"status while opening for writing",
       [&] { return fs.fileStatus(OpenForWriting, missing, status); },
       {F::PathNotFound, C::NotFound}},
      {"status while saving",
       [&] { return fs.fileStatus(Writing, missing, status); },
       {F::PathNotFound, C::NotFound}},
      {"link while opening for reading",
       [&] { return fs.fileReadLink(OpenForReading, missing, text); },
       {F::FileNotFound, C::NotFound}},
      {"listing while opening for reading",
       [&] { return fs.listDirectory(OpenForReading, missing, names); },
       {F::PathNotFound, C::NotFound}},
      {"directory check while opening for reading",
       [&] { return fs.directoryCheckWritable(OpenForReading, missing); },
       {F::PathNotFound, C::NotFound}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.what;
  }

  // An injected ENOSPC at the close of a file: no room while saving, the catch-all of reading.
  writeBytes(dir.file("data"), "x");
  // One errno, three answers: ENOSPC is DiskFull only for the step that writes data, while the
  // other two steps fall back to their own catch-all. The loop needs no further close, because an
  // injected close failure still releases the descriptor.
  for (const auto& [step, fault] :
       {std::pair{Writing, F::DiskFull}, std::pair{Reading, F::DeviceIoError},
        std::pair{OpenForWriting, F::TooManyFiles}}) {
    FileHandle fd = kNoFile;
    ASSERT_EQ(fs.fileOpenForReading(dir.file("data"), fd), kDone);
    fs.failAtCall = fs.callCount + 1;
    fs.failErrno = ENOSPC;
    EXPECT_EQ(fs.fileClose(step, fd), (FileResult{fault, C::None})) << static_cast<int>(step);
  }
}

// The conditions a save works around, each only where it has its meaning: an injected failure
// answers as the same real failure would.
TEST_F(FilesTest, EachCallNamesTheConditionsItsCallerActsOn) {
  // Neither file is created, and two of the calls below are given kNoFile. That is enough because
  // an injected failure answers before the real work, and if it did not strike, the real call
  // would fail with an errno of its own.
  const std::string a = dir.file("a");
  const std::string b = dir.file("b");
  FileStatus status;
  // The table holds references to these functions, so they are named variables that live as long
  // as it does, and the exchange and the lock can appear in several rows.
  const std::function<FileResult()> exchange = [&] { return fs.fileExchange(a, b); };
  const std::function<FileResult()> rename = [&] { return fs.fileRename(a, b); };
  const std::function<FileResult()> setOwner = [&] { return fs.fileSetOwner(kNoFile, 0, 0); };
  const std::function<FileResult()> checkDirectory = [&] {
    return fs.directoryCheckWritable(Writing, dir.path().string());
  };
  const std::function<FileResult()> lock = [&] { return fs.fileLock(kNoFile); };
  const std::function<FileResult()> lookUp = [&] { return fs.fileStatus(Writing, a, status); };
  const struct {
    const char* what;
    const std::function<FileResult()>& call;
    int error;
    FileResult result;
  } cases[] = {
      {"exchange", exchange, EINVAL, {F::PathFileAccessError, C::CannotExchange}},
      {"exchange", exchange, ENOSYS, {F::PathFileAccessError, C::CannotExchange}},
      {"exchange", exchange, EOPNOTSUPP, {F::PathFileAccessError, C::CannotExchange}},
      {"exchange", exchange, EPERM, {F::PathFileAccessError, C::NotPermitted}},
      {"exchange", exchange, EXDEV, {F::PathFileAccessError, C::None}},
      {"exchange", exchange, EIO, {F::DeviceIoError, C::None}},
      {"rename", rename, EINVAL, {F::PathFileAccessError, C::None}},
      {"rename", rename, EPERM, {F::PathFileAccessError, C::NotPermitted}},
      {"set owner", setOwner, EPERM, {F::PathFileAccessError, C::NotPermitted}},
      {"set owner", setOwner, EACCES, {F::PathFileAccessError, C::AccessDenied}},
      {"set owner", setOwner, EROFS, {F::PermissionDenied, C::None}},
      {"directory check", checkDirectory, EACCES, {F::PathFileAccessError, C::AccessDenied}},
      {"directory check", checkDirectory, EPERM, {F::PathFileAccessError, C::NotPermitted}},
      {"directory check", checkDirectory, EROFS, {F::PermissionDenied, C::None}},
      {"lock", lock, EWOULDBLOCK, {F::PermissionDenied, C::Busy}},
      {"lock", lock, ENOLCK, {F::PermissionDenied, C::NoLocks}},
      {"lock", lock, EOPNOTSUPP, {F::PathFileAccessError, C::NoLocks}},
      {"lock", lock, EIO, {F::DeviceIoError, C::None}},
      {"lock", lock, EACCES, {F::PathFileAccessError, C::AccessDenied}},
      {"status", lookUp, ENOENT, {F::PathNotFound, C::NotFound}},
      {"status", lookUp, ENOTDIR, {F::PathNotFound, C::None}},
      {"status", lookUp, ESRCH, {F::PathFileAccessError, C::None}},
  };
  // The same errno can mean different things to different calls: EINVAL is CannotExchange for an
  // exchange but carries no condition for a rename, and EOPNOTSUPP is CannotExchange for the one
  // and NoLocks for a lock. A caller can therefore act on the condition without knowing the errno.
  for (const auto& c : cases) {
    fs.failAtCall = fs.callCount + 1;
    fs.failErrno = c.error;
    EXPECT_EQ(c.call(), c.result) << c.what << " failing with " << strerrorname_np(c.error);
  }
}

// ---- The directory it works in ----

// Relative names resolve against the directory the file system was given, for every call, and
// the process never leaves its own working directory; absolute names are what they say.
TEST_F(FilesTest, RelativeNamesResolveInTheDirectoryItWasGiven) {
  const std::filesystem::path before = std::filesystem::current_path();
  // If the process already worked in this directory, relative names would resolve there anyway and
  // the test would prove nothing.
  ASSERT_NE(before, dir.path());
  PosixFileSystem in(dir.path().string());
  // A constructor has no result to return, so a directory that could not be opened shows here as
  // an errno, with 0 for success.
  ASSERT_EQ(in.openError(), 0);
  writeBytes(dir.file("data"), "content");
  ASSERT_EQ(symlink("data", dir.file("link").c_str()), 0);
  std::filesystem::create_directory(dir.file("sub"));

  FileStatus status;
  ASSERT_EQ(in.fileStatus(OpenForReading, "data", status), kDone);
  EXPECT_EQ(status.inode, support::statusOf(dir.file("data")).st_ino);
  std::string target;
  ASSERT_EQ(in.fileReadLink(OpenForWriting, "link", target), kDone);
  EXPECT_EQ(target, "data");
  std::vector<std::string> names;
  ASSERT_EQ(in.listDirectory(OpenForReading, ".", names), kDone);
  EXPECT_EQ(names, (std::vector<std::string>{"data", "link", "sub"}));
  ASSERT_EQ(in.listDirectory(OpenForReading, "sub", names), kDone);
  // The vector still held three names from the listing before, so an empty result shows that a
  // listing replaces its contents and does not append to them.
  EXPECT_EQ(names, std::vector<std::string>{});
  EXPECT_EQ(in.fileCheckWritable("data"), kDone);
  EXPECT_EQ(in.directoryCheckWritable(OpenForWriting, "."), kDone);
  EXPECT_EQ(in.directoryCheckWritable(OpenForWriting, "sub"), kDone);

  FileHandle fd = kNoFile;
  ASSERT_EQ(in.fileOpenForReading("data", fd), kDone);
  char bytes[16];
  std::size_t got = 0;
  ASSERT_EQ(in.fileRead(fd, bytes, sizeof bytes, got), kDone);
  EXPECT_EQ(std::string(bytes, got), "content");
  EXPECT_EQ(in.fileClose(Reading, fd), kDone);

  // A temporary file in the working directory (an empty directory) and in a directory below.
  std::string temporary;
  // An empty directory stands for the one the file system works in, and the path that comes back
  // is a bare name. It can be handed straight to the other calls, which resolve it in the same
  // place.
  ASSERT_EQ(in.fileCreateTemporary("", "data", fd, temporary, created), kDone);
  EXPECT_EQ(temporary.find('/'), std::string::npos) << temporary;
  EXPECT_EQ(in.fileWrite(fd, "new"), kDone);
  EXPECT_EQ(in.fileClose(Writing, fd), kDone);
  EXPECT_EQ(readBytes(dir.file(temporary)), "new");
  std::string below;
  ASSERT_EQ(in.fileCreateTemporary("sub", "data", fd, below, created), kDone);
  EXPECT_EQ(in.fileClose(Writing, fd), kDone);
  EXPECT_EQ(below.rfind("sub/.data.", 0), 0u) << below;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(below)));
  EXPECT_EQ(in.fileRemoveIfRegular(below), kDone);

  // "data" holds "content" and the temporary file "new". The exchange swaps them, and the rename
  // then moves "content" back over "new" and uses up the temporary name.
  ASSERT_EQ(in.fileExchange(temporary, "data"), kDone);
  EXPECT_EQ(readBytes(dir.file("data")), "new");
  ASSERT_EQ(in.fileRename(temporary, "data"), kDone);
  EXPECT_EQ(readBytes(dir.file("data")), "content");
  EXPECT_EQ(in.directorySync("."), kDone);
  EXPECT_EQ(in.directorySync("sub"), kDone);
  // From "content", writing "C" over the first byte gives "Content", and cutting it to 4 bytes
  // gives "Cont".
  ASSERT_EQ(in.fileOpenForUpdate("data", fd, status), kDone);
  EXPECT_EQ(in.fileWrite(fd, "C"), kDone);
  EXPECT_EQ(in.fileTruncate(fd, 4), kDone);
  EXPECT_EQ(in.fileClose(Writing, fd), kDone);
  EXPECT_EQ(readBytes(dir.file("data")), "Cont");
  EXPECT_EQ(in.fileRemove("data"), kDone);
  // With "data" gone the link dangles, and removing it still works because the link itself is
  // deleted. The listing below then also shows that neither temporary file was left behind.
  EXPECT_EQ(in.fileRemove("link"), kDone);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"sub"});

  // Absolute names ignore the directory.
  TempDirectory elsewhere;
  writeBytes(elsewhere.file("there"), "x");
  EXPECT_EQ(in.fileStatus(OpenForReading, elsewhere.file("there"), status), kDone);
  // The absolute name just used must not have moved the file system to the other directory, so the
  // bare name is still not found.
  EXPECT_EQ(in.fileStatus(OpenForReading, "there", status),
            (FileResult{F::FileNotFound, C::NotFound}));
  EXPECT_EQ(std::filesystem::current_path(), before);
}

// The directory is held open, as a working directory is: renamed, it is still the one the names
// resolve in; and one that cannot be opened says why, and no relative name resolves anywhere.
TEST_F(FilesTest, TheDirectoryIsHeldOpenFromTheStart) {
  std::filesystem::create_directory(dir.file("first"));
  writeBytes(dir.file("first/data"), "x");
  PosixFileSystem in(dir.file("first"));
  ASSERT_EQ(in.openError(), 0);
  std::filesystem::rename(dir.file("first"), dir.file("second"));
  FileStatus status;
  EXPECT_EQ(in.fileStatus(OpenForReading, "data", status), kDone);
  EXPECT_EQ(status.inode, support::statusOf(dir.file("second/data")).st_ino);

  // Moved, the file system still works in the same directory.
  PosixFileSystem moved(std::move(in));
  EXPECT_EQ(moved.fileStatus(OpenForReading, "data", status), kDone);
  in = PosixFileSystem(dir.path().string());
  // A file system that was moved from may be assigned a new one. It now works in the outer
  // directory, where "second" is an entry, while moved keeps the inner one.
  EXPECT_EQ(in.fileStatus(OpenForReading, "second", status), kDone);
  EXPECT_TRUE(status.isDirectory);

  writeBytes(dir.file("plain"), "x");
  for (const std::string& name : {dir.file("missing"), dir.file("plain")}) {
    const PosixFileSystem broken(name);
    EXPECT_NE(broken.openError(), 0) << name;
  }
  PosixFileSystem broken(dir.file("missing"));
  EXPECT_EQ(broken.openError(), ENOENT);
  // A relative name must fail here and not fall back to the working directory of the process,
  // where a save could reach the wrong file. An absolute name does not need the directory, so the
  // next lookup succeeds.
  EXPECT_TRUE(broken.fileStatus(OpenForReading, "data", status).failed());
  EXPECT_EQ(broken.fileStatus(OpenForReading, dir.file("second/data"), status), kDone);
}

// ---- errno onto fault codes ----

struct ErrnoCase {
  FileStep step;
  int error;
  // Tells that the missing name is a directory, which turns ENOENT into PathNotFound even while
  // opening for reading.
  bool directoryMissing;
  FaultCode fault;
};

// Most errno values have one fault for each step listed with them; the step matters for ENOENT,
// for a lack of room and for the catch-all. EINVAL shows the latter: FileNotFound when opening for
// reading, TooManyFiles when opening for writing and DeviceIoError when reading. When writing it
// is PathFileAccessError, shown by EXDEV.
TEST(FaultForErrno, MapsEachConditionOntoItsFileFault) {
  const ErrnoCase cases[] = {
      {OpenForReading, ENOENT, false, F::FileNotFound},
      {OpenForReading, ENOENT, true, F::PathNotFound},
      {OpenForWriting, ENOENT, true, F::PathNotFound},
      {Writing, ENOENT, false, F::PathNotFound},
      {OpenForReading, ENOTDIR, false, F::PathNotFound},
      {OpenForWriting, ELOOP, false, F::PathNotFound},
      {OpenForReading, ENAMETOOLONG, false, F::PathNotFound},
      {OpenForReading, EMFILE, false, F::TooManyFiles},
      {OpenForWriting, ENFILE, false, F::TooManyFiles},
      {OpenForReading, EACCES, false, F::PathFileAccessError},
      {OpenForWriting, EPERM, false, F::PathFileAccessError},
      {Writing, EACCES, false, F::PathFileAccessError},
      {OpenForReading, EISDIR, false, F::PathFileAccessError},
      {Reading, EISDIR, false, F::PathFileAccessError},
      {OpenForWriting, EROFS, false, F::PermissionDenied},
      {Writing, EROFS, false, F::PermissionDenied},
      {OpenForWriting, ETXTBSY, false, F::PermissionDenied},
      {OpenForReading, EBUSY, false, F::PermissionDenied},
      {Writing, EAGAIN, false, F::PermissionDenied},
      {Writing, ENOLCK, false, F::PermissionDenied},
      {Writing, EDEADLK, false, F::PermissionDenied},
      {Writing, ENOSPC, false, F::DiskFull},
      {Writing, EDQUOT, false, F::DiskFull},
      {Writing, EFBIG, false, F::DiskFull},
      {OpenForWriting, ENOSPC, false, F::TooManyFiles},
      {OpenForWriting, EDQUOT, false, F::TooManyFiles},
      {OpenForReading, EIO, false, F::DeviceIoError},
      {Reading, EIO, false, F::DeviceIoError},
      {Writing, EIO, false, F::DeviceIoError},
      {Writing, ESTALE, false, F::DeviceIoError},
      {OpenForReading, ENXIO, false, F::DeviceUnavailable},
      {Writing, ENODEV, false, F::DeviceUnavailable},
      {OpenForReading, ENOMEDIUM, false, F::DiskNotReady},
      {OpenForReading, EMEDIUMTYPE, false, F::DiskMediaError},
      // Anything else: the catch-all of the step.
      {OpenForReading, EINVAL, false, F::FileNotFound},
      {OpenForWriting, EINVAL, false, F::TooManyFiles},
      {Reading, EINVAL, false, F::DeviceIoError},
      {Writing, EXDEV, false, F::PathFileAccessError},
      {OpenForReading, EOVERFLOW, false, F::FileNotFound},
  };
  for (const ErrnoCase& c : cases) {
    // Many rows share a fault, so the message names the errno and the step to tell which row
    // failed.
    EXPECT_EQ(faultForErrno(c.step, c.error, c.directoryMissing), c.fault)
        << strerrorname_np(c.error) << " at step " << static_cast<int>(c.step);
  }
}

}  // namespace
}  // namespace pizora
