// The thin POSIX layer: errno answers, the counting seam that makes the Nth call fail, and the
// calls the save is built from (temporary files, exchange, directory sync).
#include "platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/temp_directory.hpp"

namespace pizora {
namespace {

using testing::AsUnprivilegedUser;
using testing::permissionsOf;
using testing::readBytes;
using testing::TempDirectory;
using testing::writeBytes;

class FilesTest : public ::testing::Test {
 protected:
  TempDirectory dir;
  FileSystem fs;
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
      fileCreateTemporary(fs, dir.path().string(), "pizora1.dat", first, firstPath);
  const int secondError =
      fileCreateTemporary(fs, dir.path().string(), "pizora1.dat", second, secondPath);
  umask(oldMask);
  ASSERT_EQ(firstError, 0);
  ASSERT_EQ(secondError, 0);
  EXPECT_NE(firstPath, secondPath);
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
  EXPECT_EQ(fileCreateTemporary(fs, dir.file("missing"), "x", first, firstPath), ENOENT);
}

TEST_F(FilesTest, WrittenBytesReadBackInBlocksUntilTheEnd) {
  int fd = -1;
  std::string path;
  ASSERT_EQ(fileCreateTemporary(fs, dir.path().string(), "data", fd, path), 0);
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

}  // namespace
}  // namespace pizora
