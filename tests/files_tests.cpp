// The thin POSIX layer: errno answers, the counting seam that makes the Nth call fail, and the
// calls the save is built from (temporary files and their names, exchange, directory sync,
// writing in place, the clean-up of what killed saves left).
#include "platforms/posix/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "tests/support/temp_directory.hpp"

namespace pizora {
namespace {

using support::AsUnprivilegedUser;
using support::permissionsOf;
using support::readBytes;
using support::TempDirectory;
using support::writeBytes;

class FilesTest : public ::testing::Test {
 protected:
  TempDirectory dir;
  FileSystem fs;
  FileStatus created;  // what fileCreateTemporary tells about the file it made
};

TEST_F(FilesTest, TheChosenCallFailsWithTheChosenErrnoWithoutDoingItsWork) {
  const std::string path = dir.file("victim");
  writeBytes(path, "x");
  fs.failAtCall = 2;
  fs.failErrno = EIO;
  FileStatus status;
  EXPECT_EQ(fileStatus(fs, path, status), 0);
  EXPECT_EQ(fileRemove(fs, path), EIO);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(fileRemove(fs, path), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(fs.callCount, 3);
}

TEST_F(FilesTest, AnInjectedCloseFailureStillReleasesTheDescriptor) {
  const std::string path = dir.file("data");
  writeBytes(path, "x");
  int fd = -1;
  ASSERT_EQ(fileOpenForReading(fs, path, fd), 0);
  fs.failAtCall = fs.callCount + 1;
  fs.failErrno = EIO;
  EXPECT_EQ(fileClose(fs, fd), EIO);
  errno = 0;
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FilesTest, OpeningForReadingReportsErrno) {
  writeBytes(dir.file("plain"), "x");
  std::filesystem::create_directory(dir.path() / "folder");
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.file("missing"), ENOENT},
      {dir.file("no-such-directory/file"), ENOENT},
      {dir.file("plain/file"), ENOTDIR},
      {dir.file("folder"), EISDIR},
      {dir.file("plain"), 0},
  };
  for (const auto& c : cases) {
    int fd = -1;
    EXPECT_EQ(fileOpenForReading(fs, c.path, fd), c.error) << c.path;
    if (c.error == 0) {
      EXPECT_GE(fd, 0);
      EXPECT_EQ(fileClose(fs, fd), 0);
    }
  }
}

TEST_F(FilesTest, CheckingWriteAccessLeavesTheFileAsItWas) {
  const std::string path = dir.file("data");
  writeBytes(path, "old content\r\n");
  EXPECT_EQ(fileCheckWritable(fs, path), 0);
  EXPECT_EQ(readBytes(path), "old content\r\n");
  EXPECT_EQ(fileCheckWritable(fs, dir.file("missing")), ENOENT);
  EXPECT_EQ(fileCheckWritable(fs, dir.path().string()), EISDIR);
}

TEST_F(FilesTest, WriteAccessChecksFollowThePermissionBits) {
  const std::string readOnly = dir.file("read-only");
  const std::string closedDirectory = dir.file("closed");
  writeBytes(readOnly, "x");
  chmod(readOnly.c_str(), 0444);
  std::filesystem::create_directory(closedDirectory);
  chmod(closedDirectory.c_str(), 0555);
  AsUnprivilegedUser::giveAway(dir.path().string());
  AsUnprivilegedUser::giveAway(readOnly);
  AsUnprivilegedUser::giveAway(closedDirectory);

  const AsUnprivilegedUser user;
  EXPECT_EQ(fileCheckWritable(fs, readOnly), EACCES);
  EXPECT_EQ(directoryCheckWritable(fs, closedDirectory), EACCES);
  EXPECT_EQ(directoryCheckWritable(fs, dir.path().string()), 0);
  EXPECT_EQ(directoryCheckWritable(fs, dir.file("missing")), ENOENT);
}

TEST_F(FilesTest, TemporaryFilesAreNewHiddenAndGetTheModeLessTheUmask) {
  const mode_t oldMask = umask(027);
  int first = -1;
  int second = -1;
  std::string firstPath;
  std::string secondPath;
  const int firstError =
      fileCreateTemporary(fs, dir.path().string(), "pizora1.dat", first, firstPath, created);
  const int secondError =
      fileCreateTemporary(fs, dir.path().string(), "pizora1.dat", second, secondPath, created);
  umask(oldMask);
  ASSERT_EQ(firstError, 0);
  ASSERT_EQ(secondError, 0);
  EXPECT_NE(firstPath, secondPath);
  EXPECT_TRUE(created.isRegular);
  EXPECT_EQ(created.inode, support::statusOf(secondPath).st_ino);
  EXPECT_EQ(created.owner, geteuid());
  EXPECT_EQ(created.group, support::statusOf(secondPath).st_gid);
  for (const std::string& path : {firstPath, secondPath}) {
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path());
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind(".pizora1.dat.", 0), 0u);
    EXPECT_EQ(permissionsOf(path), 0640u);
    EXPECT_EQ(readBytes(path), "");
  }
  EXPECT_EQ(fileSetPermissions(fs, first, 0604), 0);
  EXPECT_EQ(permissionsOf(firstPath), 0604u);
  EXPECT_EQ(fileClose(fs, first), 0);
  EXPECT_EQ(fileClose(fs, second), 0);
  EXPECT_EQ(fileCreateTemporary(fs, dir.file("missing"), "x", first, firstPath, created), ENOENT);
}

TEST_F(FilesTest, WrittenBytesReadBackInBlocksUntilTheEnd) {
  int fd = -1;
  std::string path;
  ASSERT_EQ(fileCreateTemporary(fs, dir.path().string(), "data", fd, path, created), 0);
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += static_cast<char>('a' + i % 26);
  }
  EXPECT_EQ(fileWrite(fs, fd, text), 0);
  EXPECT_EQ(fileSync(fs, fd), 0);
  EXPECT_EQ(fileClose(fs, fd), 0);

  ASSERT_EQ(fileOpenForReading(fs, path, fd), 0);
  std::string back;
  std::size_t sizes[3] = {};
  for (std::size_t& got : sizes) {
    char block[512];
    ASSERT_EQ(fileRead(fs, fd, block, sizeof block, got), 0);
    back.append(block, got);
  }
  EXPECT_EQ(fileClose(fs, fd), 0);
  EXPECT_EQ(sizes[0], 512u);
  EXPECT_EQ(sizes[1], 488u);
  EXPECT_EQ(sizes[2], 0u);
  EXPECT_EQ(back, text);
}

TEST_F(FilesTest, ExchangeSwapsTwoNamesAndRenameReplacesTheTarget) {
  const std::string a = dir.file("a");
  const std::string b = dir.file("b");
  writeBytes(a, "first");
  writeBytes(b, "second");
  ASSERT_EQ(fileExchange(fs, a, b), 0);
  EXPECT_EQ(readBytes(a), "second");
  EXPECT_EQ(readBytes(b), "first");
  EXPECT_EQ(fileRename(fs, a, b), 0);
  EXPECT_EQ(readBytes(b), "second");
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(fileExchange(fs, a, b), ENOENT);
  EXPECT_EQ(directorySync(fs, dir.path().string()), 0);
  EXPECT_EQ(directorySync(fs, dir.file("missing")), ENOENT);
}

TEST_F(FilesTest, ListingGivesTheNamesSortedWithoutDotEntries) {
  for (const char* name : {"b", "B", "a.dat", ".hidden"}) {
    writeBytes(dir.file(name), "");
  }
  std::vector<std::string> names;
  ASSERT_EQ(listDirectory(fs, dir.path().string(), names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B", "a.dat", "b"}));
  EXPECT_EQ(listDirectory(fs, dir.file("missing"), names), ENOENT);
}

TEST_F(FilesTest, StatusAndLinkTextDescribeTheEntryItself) {
  const std::string target(300, 't');  // longer than the first guess of the link's length
  const std::string link = dir.file("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  FileStatus status;
  ASSERT_EQ(fileStatus(fs, link, status), 0);
  EXPECT_TRUE(status.isSymbolicLink);
  std::string text;
  ASSERT_EQ(fileReadLink(fs, link, text), 0);
  EXPECT_EQ(text, target);
  ASSERT_EQ(fileStatus(fs, dir.path().string(), status), 0);
  EXPECT_TRUE(status.isDirectory);
  EXPECT_EQ(fileStatus(fs, dir.file("missing"), status), ENOENT);
}

TEST_F(FilesTest, RecordedCallsAreNamedInTheOrderMade) {
  const std::string path = dir.file("data");
  writeBytes(path, "x");
  fs.recordCalls = true;
  FileStatus status;
  int fd = -1;
  EXPECT_EQ(fileStatus(fs, path, status), 0);
  ASSERT_EQ(fileOpenForReading(fs, path, fd), 0);
  EXPECT_EQ(fileClose(fs, fd), 0);
  EXPECT_EQ(processCheck(fs, getpid()), 0);
  EXPECT_EQ(fs.calls, (std::vector<std::string_view>{"fileStatus", "fileOpenForReading",
                                                     "fileClose", "processCheck"}));
  EXPECT_EQ(fs.callCount, 4);
}

TEST_F(FilesTest, StatusTellsTheKindOwnerGroupAndNames) {
  const std::string path = dir.file("data");
  writeBytes(path, "x");
  ASSERT_EQ(link(path.c_str(), dir.file("second").c_str()), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), 4242, 4343), 0);
  }
  FileStatus status;
  ASSERT_EQ(fileStatus(fs, path, status), 0);
  EXPECT_TRUE(status.isRegular);
  EXPECT_FALSE(status.isDirectory);
  EXPECT_EQ(status.links, 2u);
  EXPECT_EQ(status.owner, support::statusOf(path).st_uid);
  EXPECT_EQ(status.group, support::statusOf(path).st_gid);
  EXPECT_EQ(status.inode, support::statusOf(path).st_ino);
  ASSERT_TRUE(support::makeFifo(dir.file("fifo")));
  ASSERT_EQ(fileStatus(fs, dir.file("fifo"), status), 0);
  EXPECT_FALSE(status.isRegular);
  EXPECT_FALSE(status.isDirectory);
}

// What is not a regular file is refused at once, without a byte read and without waiting for a
// FIFO's writer, also behind a link.
TEST_F(FilesTest, OpeningForReadingRefusesWhatIsNotARegularFileWithoutWaiting) {
  ASSERT_TRUE(support::makeFifo(dir.file("fifo")));
  ASSERT_TRUE(support::makeSocket(dir.file("socket")));
  ASSERT_EQ(symlink("fifo", dir.file("link-to-fifo").c_str()), 0);
  std::vector<std::string> refused = {"fifo", "socket", "link-to-fifo"};
  if (support::makeCharacterDevice(dir.file("endless"), 1, 5)) {
    refused.push_back("endless");
  }
  for (const std::string& name : refused) {
    int fd = -1;
    EXPECT_EQ(fileOpenForReading(fs, dir.file(name), fd), EACCES) << name;
    EXPECT_EQ(fd, -1) << name;
  }
}

TEST_F(FilesTest, OpeningForUpdateWritesOverTheContentWithoutCuttingIt) {
  const std::string path = dir.file("data");
  writeBytes(path, "old content");
  int fd = -1;
  FileStatus status;
  ASSERT_EQ(fileOpenForUpdate(fs, path, fd, status), 0);
  EXPECT_EQ(status.inode, support::statusOf(path).st_ino);
  EXPECT_TRUE(status.isRegular);
  EXPECT_EQ(readBytes(path), "old content");
  EXPECT_EQ(fileWrite(fs, fd, "new"), 0);
  EXPECT_EQ(readBytes(path), "new content");
  EXPECT_EQ(fileTruncate(fs, fd, 5), 0);
  EXPECT_EQ(readBytes(path), "new c");
  EXPECT_EQ(fileClose(fs, fd), 0);
}

TEST_F(FilesTest, OpeningForUpdateRefusesLinksAndWhatIsNotARegularFile) {
  writeBytes(dir.file("data"), "x");
  ASSERT_EQ(symlink("data", dir.file("link").c_str()), 0);
  ASSERT_TRUE(support::makeFifo(dir.file("fifo")));
  std::filesystem::create_directory(dir.file("folder"));
  const struct {
    std::string name;
    int error;
  } cases[] = {
      {"link", ELOOP},
      {"fifo", ENXIO},
      {"folder", EISDIR},
      {"missing", ENOENT},
  };
  for (const auto& c : cases) {
    int fd = -1;
    FileStatus status;
    EXPECT_EQ(fileOpenForUpdate(fs, dir.file(c.name), fd, status), c.error) << c.name;
    EXPECT_EQ(fd, -1) << c.name;
  }
  EXPECT_EQ(readBytes(dir.file("data")), "x");
  // A FIFO that has a reader opens for writing at once, and is then refused.
  const int reader = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int fd = -1;
  FileStatus status;
  EXPECT_EQ(fileOpenForUpdate(fs, dir.file("fifo"), fd, status), EACCES);
  EXPECT_EQ(fd, -1);
  close(reader);
}

TEST_F(FilesTest, SettingTheOwnerIsRootsAloneForAnotherUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  int fd = -1;
  std::string path;
  ASSERT_EQ(fileCreateTemporary(fs, dir.path().string(), "data", fd, path, created), 0);
  EXPECT_EQ(fileSetOwner(fs, fd, 4242, 4343), 0);
  EXPECT_EQ(support::statusOf(path).st_uid, 4242u);
  EXPECT_EQ(support::statusOf(path).st_gid, 4343u);
  EXPECT_EQ(fileClose(fs, fd), 0);

  chmod(dir.path().c_str(), 0777);
  {
    const AsUnprivilegedUser user;
    ASSERT_EQ(fileCreateTemporary(fs, dir.path().string(), "data", fd, path, created), 0);
    EXPECT_EQ(fileSetOwner(fs, fd, 4242, static_cast<gid_t>(-1)), EPERM);
    EXPECT_EQ(fileSetOwner(fs, fd, static_cast<uid_t>(-1), 4343), EPERM);
    EXPECT_EQ(fileClose(fs, fd), 0);
  }
  EXPECT_EQ(support::statusOf(path).st_uid, AsUnprivilegedUser::kNobody);
}

TEST_F(FilesTest, RemovingIfRegularLeavesEverythingElse) {
  writeBytes(dir.file("plain"), "x");
  writeBytes(dir.file("target"), "kept");
  ASSERT_EQ(symlink("target", dir.file("link").c_str()), 0);
  ASSERT_TRUE(support::makeFifo(dir.file("fifo")));
  std::filesystem::create_directory(dir.file("folder"));
  EXPECT_EQ(fileRemoveIfRegular(fs, dir.file("plain")), 0);
  EXPECT_EQ(fileRemoveIfRegular(fs, dir.file("link")), EACCES);
  EXPECT_EQ(fileRemoveIfRegular(fs, dir.file("fifo")), EACCES);
  EXPECT_EQ(fileRemoveIfRegular(fs, dir.file("folder")), EISDIR);
  EXPECT_EQ(fileRemoveIfRegular(fs, dir.file("missing")), ENOENT);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"fifo", "folder", "link", "target"}));
  EXPECT_EQ(readBytes(dir.file("target")), "kept");
}

TEST_F(FilesTest, AProcessExistsUntilItHasEnded) {
  EXPECT_EQ(processCheck(fs, getpid()), 0);
  EXPECT_EQ(processCheck(fs, support::endedProcess()), ESRCH);
  EXPECT_EQ(processCheck(fs, 0), EINVAL);
  EXPECT_EQ(processCheck(fs, -1), EINVAL);
}

TEST_F(FilesTest, AnotherUsersProcessThatMayNotBeSignalledStillExists) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can start a process as another user";
  }
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    close(pipeEnds[1]);
    char byte = 0;
    _exit(setresuid(4242, 4242, 4242) != 0 || read(pipeEnds[0], &byte, 1) < 0 ? 1 : 0);
  }
  close(pipeEnds[0]);
  {
    const AsUnprivilegedUser user;
    // Until the child has become the other user, it may still be signalled.
    for (int wait = 0; wait < 1000 && (kill(other, 0) == 0 || errno != EPERM); ++wait) {
      usleep(1000);
    }
    EXPECT_EQ(kill(other, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(processCheck(fs, other), 0);
  }
  close(pipeEnds[1]);
  int status = 0;
  EXPECT_EQ(waitpid(other, &status, 0), other);
  EXPECT_EQ(processCheck(fs, other), ESRCH);
}

TEST_F(FilesTest, TemporaryFilesAreNamedAfterTheStemAndTheirMaker) {
  int fd = -1;
  std::string path;
  ASSERT_EQ(fileCreateTemporary(fs, dir.path().string(), "pizora1.dat", fd, path, created), 0);
  EXPECT_EQ(fileClose(fs, fd), 0);
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string start = ".pizora1.dat." + std::to_string(getpid()) + ".";
  ASSERT_EQ(name.rfind(start, 0), 0u) << name;
  EXPECT_EQ(name.size(), start.size() + kTemporarySuffixLength) << name;
  EXPECT_EQ(temporaryFileProcess(name, "pizora1.dat"), getpid());
  EXPECT_EQ(temporaryFileName("pizora1.dat", 4321, "abcd1234"), ".pizora1.dat.4321.abcd1234");
}

TEST(TemporaryFileProcess, IsTheMakerOnlyForAnExactName) {
  const struct {
    const char* name;
    pid_t process;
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
  EXPECT_EQ(temporaryFileProcess(".real.dat.77.abcd1234", "real.dat"), 77);
}

}  // namespace
}  // namespace pizora
