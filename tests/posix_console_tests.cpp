// Standard input and output kinds: regular files and pipes are redirected, everything else is
// the console; bytes of a redirected input up to its end; closed standard descriptors occupied.
#include "platforms/posix/posix_console.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_directory.hpp"

namespace pizora {
namespace {

TEST(PosixConsole, RegularFilesAndPipesAreRedirected) {
  support::TempDirectory directory;
  const int file = open(directory.file("input").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  EXPECT_TRUE(isRedirected(file));
  close(file);

  // A named pipe as a shell's `<` opens it, beside an unnamed one.
  ASSERT_TRUE(support::makeFifo(directory.file("fifo")));
  const int fifo = open(directory.file("fifo").c_str(), O_RDWR);
  ASSERT_GE(fifo, 0);
  EXPECT_TRUE(isRedirected(fifo));
  close(fifo);

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_TRUE(isRedirected(pipeEnds[0]));
  EXPECT_TRUE(isRedirected(pipeEnds[1]));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// A device that is no terminal, as the null device is when standard input comes from it: a copy
// of that device made in the test's own directory.
TEST(PosixConsole, DevicesAreTheConsole) {
  support::TempDirectory directory;
  if (!support::makeCharacterDevice(directory.file("null"), 1, 3)) {
    GTEST_SKIP() << "this system does not let the test make a device node";
  }
  const int device = open(directory.file("null").c_str(), O_RDWR);
  ASSERT_GE(device, 0);
  EXPECT_FALSE(isRedirected(device));
  close(device);
}

TEST(PosixConsole, SocketsAndClosedStreamsAreTheConsole) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  EXPECT_FALSE(isRedirected(sockets[0]));
  close(sockets[0]);
  close(sockets[1]);

  // A descriptor that is not open, as a closed standard input is.
  const int spare = dup(0);
  ASSERT_GE(spare, 0);
  close(spare);
  EXPECT_FALSE(isRedirected(spare));
}

TEST(PosixConsole, ReadsEveryByteIncludingZeroThenTheEnd) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const std::string bytes{'x', '\0', '\xe0', '\r'};
  ASSERT_EQ(write(pipeEnds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(pipeEnds[1]);
  EXPECT_TRUE(waitReadable(pipeEnds[0], 0));
  EXPECT_EQ(readByte(pipeEnds[0]), 'x');
  EXPECT_EQ(readByte(pipeEnds[0]), 0);
  EXPECT_EQ(readByte(pipeEnds[0]), 0xE0);
  EXPECT_EQ(readByte(pipeEnds[0]), '\r');
  EXPECT_EQ(readByte(pipeEnds[0]), -1);
  close(pipeEnds[0]);
}

TEST(PosixConsole, WaitingForAnEmptyOpenPipeTimesOut) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_FALSE(waitReadable(pipeEnds[0], 20));
  ASSERT_EQ(write(pipeEnds[1], "a", 1), 1);
  EXPECT_TRUE(waitReadable(pipeEnds[0], 20));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// In a child process, since it closes its own standard descriptors: each of 0 to 2 starts as an
// end of a pipe, the ones in `closed` are closed, and after the call the closed ones read as
// empty and take writes, the others are the same pipes as before, and what is opened next gets
// a descriptor above 2. The exit code says which check failed.
int occupyInChild(const std::vector<int>& closed) {
  int first[2];
  int second[2];
  if (pipe(first) != 0 || pipe(second) != 0) {
    return 10;
  }
  // 0 reads, 1 and 2 write; the other ends stay open so that nothing reads as ended.
  if (dup2(first[0], 0) < 0 || dup2(second[1], 1) < 0 || dup2(second[1], 2) < 0) {
    return 11;
  }
  struct stat before[3];
  for (int fd = 0; fd <= 2; ++fd) {
    fstat(fd, &before[fd]);
  }
  for (const int fd : closed) {
    close(fd);
  }
  occupyStandardDescriptors();
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat now {};
    if (fstat(fd, &now) != 0) {
      return 20 + fd;
    }
    const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
    if (!wasClosed) {
      if (now.st_ino != before[fd].st_ino || now.st_dev != before[fd].st_dev) {
        return 30 + fd;
      }
      continue;
    }
    // A device that is the console, empty to read and taking every write.
    char byte = 0;
    if (!S_ISCHR(now.st_mode) || isRedirected(fd) || read(fd, &byte, 1) != 0 ||
        write(fd, "x", 1) != 1) {
      return 40 + fd;
    }
  }
  int next[2];
  if (pipe(next) != 0 || next[0] <= 2 || next[1] <= 2) {
    return 50;
  }
  return 0;
}

TEST(PosixConsole, ClosedStandardDescriptorsAreOccupiedAndOpenOnesKept) {
  const std::vector<std::vector<int>> cases{{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      _exit(occupyInChild(closed));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string names;
    for (const int fd : closed) {
      names += std::to_string(fd) + " ";
    }
    EXPECT_TRUE(WIFEXITED(status)) << "closed: " << names;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "closed: " << names;
  }
}

}  // namespace
}  // namespace pizora
