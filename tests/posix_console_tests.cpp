// Standard input and output kinds: regular files and pipes are redirected, everything else is
// the console; bytes of a redirected input up to its end.
#include "platform/posix_console.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pizora {
namespace {

TEST(PosixConsole, RegularFilesAndPipesAreRedirected) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(isRedirected(fileno(file)));
  std::fclose(file);

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_TRUE(isRedirected(pipeEnds[0]));
  EXPECT_TRUE(isRedirected(pipeEnds[1]));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(PosixConsole, DevicesSocketsAndClosedStreamsAreTheConsole) {
  const int null = open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  EXPECT_FALSE(isRedirected(null));
  close(null);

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

}  // namespace
}  // namespace pizora
