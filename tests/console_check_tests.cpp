// The shared console state of the platforms: the kind of a standard stream found out once and
// kept, and SIGINT ignored and given back.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platforms/posix/posix_console.hpp"

namespace pizora {
namespace {

TEST(ConsoleCheck, AnswersAsFoundTheFirstTimeAsked) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);

  ConsoleCheck redirected(pipeEnds[0]);
  ConsoleCheck console(sockets[0]);
  EXPECT_FALSE(redirected.isConsole());
  EXPECT_TRUE(console.isConsole());

  // The descriptors now stand for the other kind of stream; the answers stay.
  const int savedPipe = dup(pipeEnds[0]);
  ASSERT_GE(savedPipe, 0);
  ASSERT_GE(dup2(sockets[1], pipeEnds[0]), 0);
  ASSERT_GE(dup2(savedPipe, sockets[0]), 0);
  EXPECT_FALSE(redirected.isConsole());
  EXPECT_TRUE(console.isConsole());
  // A check made now sees what the descriptors are.
  EXPECT_TRUE(ConsoleCheck(pipeEnds[0]).isConsole());
  EXPECT_FALSE(ConsoleCheck(sockets[0]).isConsole());

  for (const int fd : {pipeEnds[0], pipeEnds[1], sockets[0], sockets[1], savedPipe}) {
    close(fd);
  }
}

volatile sig_atomic_t interrupts = 0;
void countInterrupt(int) {
  interrupts = interrupts + 1;
}

// The action SIGINT has now, as its handler.
void (*currentHandler())(int) {
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler;
}

class InterruptKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    struct sigaction counting {};
    counting.sa_handler = countInterrupt;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &counting, &before_), 0);
    interrupts = 0;
  }
  void TearDown() override { sigaction(SIGINT, &before_, nullptr); }

 private:
  struct sigaction before_ {};
};

TEST_F(InterruptKeysTest, IgnoredUntilRestoredThenTheOldHandlerAgain) {
  InterruptKeys keys;
  keys.ignore();
  EXPECT_EQ(currentHandler(), SIG_IGN);
  raise(SIGINT);
  EXPECT_EQ(interrupts, 0);
  // A second ignore must not take the ignoring for the action to give back.
  keys.ignore();
  keys.restore();
  EXPECT_EQ(currentHandler(), countInterrupt);
  raise(SIGINT);
  EXPECT_EQ(interrupts, 1);
}

TEST_F(InterruptKeysTest, RestoreWithoutIgnoreLeavesTheActionAlone) {
  InterruptKeys keys;
  keys.restore();
  EXPECT_EQ(currentHandler(), countInterrupt);

  keys.ignore();
  keys.restore();
  // Set by someone else after the restore: a second restore keeps it.
  signal(SIGINT, SIG_DFL);
  keys.restore();
  EXPECT_EQ(currentHandler(), SIG_DFL);
  // And it is what the next ignore gives back.
  keys.ignore();
  keys.restore();
  EXPECT_EQ(currentHandler(), SIG_DFL);
}

}  // namespace
}  // namespace pizora
