// The terminal platform on a pseudo-terminal: the mode it sets and gives back exactly (also when
// a signal ends the process), frames written only when the raster changed, keys read with the
// Esc quiet time and across reads, the size message and its redraw, redirected input.
#include "platform/terminal_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/font.hpp"

namespace pizora {
namespace {

using namespace std::chrono_literals;

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal whose output a thread keeps reading, so that a whole frame never blocks.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      std::abort();
    }
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
      std::abort();
    }
    resize(80, 30);
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        pollfd entry{master_, POLLIN, 0};
        if (poll(&entry, 1, 20) > 0) {
          const ssize_t got = read(master_, buffer, sizeof buffer);
          if (got > 0) {
            const std::lock_guard lock(mutex_);
            output_.append(buffer, static_cast<std::size_t>(got));
            continue;
          }
        }
        if (stop_) {
          return;
        }
      }
    });
  }
  ~Pty() {
    stop_ = true;
    reader_.join();
    close(slave_);
    close(master_);
  }

  int slave() const { return slave_; }
  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits until the typed bytes can be read on the terminal's side.
  void waitTyped() {
    pollfd entry{slave_, POLLIN, 0};
    poll(&entry, 1, 1000);
  }
  // What the terminal was sent, once it has been quiet for a moment; taken away.
  std::string takeOutput() {
    std::string last;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(30ms);
      const std::lock_guard lock(mutex_);
      if (output_ == last) {
        break;
      }
      last = output_;
    }
    const std::lock_guard lock(mutex_);
    return std::exchange(output_, {});
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::string output_;
};

termios modeOf(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  return mode;
}

void drawGlyph(Raster& raster, int row, int column, std::uint8_t code, std::uint8_t attribute) {
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool set = (kFont[code][static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
      raster.pixels[static_cast<std::size_t>((16 * (row - 1) + y) * Raster::width +
                                             8 * (column - 1) + x)] = set ? attribute : 0;
    }
  }
  ++raster.version;
}

class TerminalPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COLORTERM", "truecolor", 1);
    raster->palette[0] = {0, 0, 40};
    raster->palette[7] = {42, 42, 42};
  }

  Pty pty;
  std::unique_ptr<Raster> raster = std::make_unique<Raster>();
};

TEST_F(TerminalPlatformTest, DisplayTakesRawModeAndGivesTheSavedModeBackExactly) {
  const termios before = modeOf(pty.slave());
  {
    TerminalPlatform platform(pty.slave(), pty.slave());
    platform.setInterruptKeys(false);
    EXPECT_EQ(modeOf(pty.slave()).c_lflag & ISIG, 0u);
    ASSERT_TRUE(platform.openDisplay());
    const termios raw = modeOf(pty.slave());
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(pty.takeOutput(), kEnterScreen);

    platform.closeDisplay();
    EXPECT_TRUE(sameMode(modeOf(pty.slave()), before));
    EXPECT_EQ(pty.takeOutput(), kLeaveScreen);
    platform.setInterruptKeys(true);
    EXPECT_TRUE(sameMode(modeOf(pty.slave()), before));
  }
  EXPECT_EQ(pty.takeOutput(), "");
}

TEST_F(TerminalPlatformTest, EndingWithoutClosingStillGivesTheTerminalBack) {
  const termios before = modeOf(pty.slave());
  {
    TerminalPlatform platform(pty.slave(), pty.slave());
    platform.setInterruptKeys(false);
    ASSERT_TRUE(platform.openDisplay());
    pty.takeOutput();
  }
  EXPECT_TRUE(sameMode(modeOf(pty.slave()), before));
  EXPECT_EQ(pty.takeOutput(), kLeaveScreen);
}

TEST_F(TerminalPlatformTest, EndingSignalRestoresTheTerminalBeforeTheProcessGoes) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    const termios before = modeOf(pty.slave());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TerminalPlatform platform(pty.slave(), pty.slave());
      platform.setInterruptKeys(false);
      platform.openDisplay();
      raise(signal);
      _exit(3);  // not reached when the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "signal " << signal;
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal);
    EXPECT_TRUE(sameMode(modeOf(pty.slave()), before)) << "signal " << signal;
    EXPECT_EQ(pty.takeOutput(), std::string(kEnterScreen) + kLeaveScreen) << "signal " << signal;
  }
}

TEST_F(TerminalPlatformTest, PresentWritesOnlyWhenTheRasterChanged) {
  TerminalPlatform platform(pty.slave(), pty.slave());
  ASSERT_TRUE(platform.openDisplay());
  pty.takeOutput();

  platform.present(*raster);
  const std::string first = pty.takeOutput();
  EXPECT_TRUE(first.starts_with("\x1b[0m\x1b[2J\x1b[1;1H\x1b[48;2;0;0;162m "))
      << first.substr(0, 30);

  platform.present(*raster);
  EXPECT_EQ(pty.takeOutput(), "");

  drawGlyph(*raster, 17, 9, '8', 7);
  platform.present(*raster);
  EXPECT_EQ(pty.takeOutput(), "\x1b[17;9H\x1b[38;2;170;170;170;48;2;0;0;162m8");

  // A change that shows nothing new writes nothing either.
  ++raster->version;
  platform.present(*raster);
  EXPECT_EQ(pty.takeOutput(), "");
}

TEST_F(TerminalPlatformTest, SmallTerminalShowsTheSizeItNeedsAndRedrawsWhenResized) {
  TerminalPlatform platform(pty.slave(), pty.slave());
  ASSERT_TRUE(platform.openDisplay());
  platform.present(*raster);
  pty.takeOutput();

  pty.resize(60, 20);
  raise(SIGWINCH);
  EXPECT_EQ(platform.takeKey(), "");
  EXPECT_EQ(pty.takeOutput(),
            "\x1b[0m\x1b[2J\x1b[1;1HPizora needs a terminal of 80 x 30; this one is 60 x 20");

  // The program goes on behind the message.
  drawGlyph(*raster, 1, 1, 'P', 7);
  platform.present(*raster);
  EXPECT_EQ(pty.takeOutput(), "");

  pty.resize(100, 40);
  raise(SIGWINCH);
  platform.present(*raster);
  const std::string redraw = pty.takeOutput();
  EXPECT_TRUE(redraw.starts_with("\x1b[0m\x1b[2J\x1b[1;1H\x1b[38;2;170;170;170;48;2;0;0;162mP"))
      << redraw.substr(0, 40);
}

TEST_F(TerminalPlatformTest, ResizeWhileWaitingForAKeyRedraws) {
  TerminalPlatform platform(pty.slave(), pty.slave());
  ASSERT_TRUE(platform.openDisplay());
  platform.present(*raster);
  pty.takeOutput();
  std::thread resizer([this] {
    std::this_thread::sleep_for(50ms);
    pty.resize(70, 30);
    raise(SIGWINCH);
    std::this_thread::sleep_for(100ms);
    pty.type("x");
  });
  platform.waitForKey();
  resizer.join();
  EXPECT_EQ(platform.takeKey(), "x");
  EXPECT_NE(pty.takeOutput().find("this one is 70 x 30"), std::string::npos);
}

TEST_F(TerminalPlatformTest, KeysArriveDecodedAndInOrder) {
  TerminalPlatform platform(pty.slave(), pty.slave());
  ASSERT_TRUE(platform.openDisplay());
  pty.type("7\x1b[A\x03\x1bOP\r");
  pty.waitTyped();
  platform.waitForKey();
  EXPECT_EQ(platform.takeKey(), "7");
  EXPECT_EQ(platform.takeKey(), (KeyString{'\0', 72}));
  EXPECT_EQ(platform.takeKey(), "\x03");
  EXPECT_EQ(platform.takeKey(), (KeyString{'\0', 59}));
  EXPECT_EQ(platform.takeKey(), "\r");
  EXPECT_EQ(platform.takeKey(), "");
  EXPECT_FALSE(platform.closeRequested());
}

TEST_F(TerminalPlatformTest, LoneEscIsTheEscKeyOnceTheTerminalIsQuiet) {
  TerminalPlatform platform(pty.slave(), pty.slave());
  ASSERT_TRUE(platform.openDisplay());
  pty.type("\x1b");
  pty.waitTyped();
  EXPECT_FALSE(platform.keyWaiting());
  const auto start = std::chrono::steady_clock::now();
  platform.waitForKey();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(platform.takeKey(), "\x1b");
  EXPECT_GE(waited, 40ms);
  EXPECT_LT(waited, 1s);
}

TEST_F(TerminalPlatformTest, SequenceSplitAcrossReadsIsOneKey) {
  TerminalPlatform platform(pty.slave(), pty.slave());
  ASSERT_TRUE(platform.openDisplay());
  pty.type("\x1b[1;");
  pty.waitTyped();
  EXPECT_FALSE(platform.keyWaiting());
  pty.type("5D");
  platform.waitForKey();
  EXPECT_EQ(platform.takeKey(), (KeyString{'\0', 115}));
  EXPECT_EQ(platform.takeKey(), "");
}

TEST_F(TerminalPlatformTest, DiscardDropsWaitingKeysAndHalfSequences) {
  TerminalPlatform platform(pty.slave(), pty.slave());
  ASSERT_TRUE(platform.openDisplay());
  pty.type("abc\x1b[");
  pty.waitTyped();
  platform.discardKeys();
  pty.type("1~");
  pty.waitTyped();
  platform.waitForKey();
  EXPECT_EQ(platform.takeKey(), "1");
  EXPECT_EQ(platform.takeKey(), "~");
}

TEST_F(TerminalPlatformTest, BellIsBel) {
  TerminalPlatform platform(pty.slave(), pty.slave());
  platform.bell();
  EXPECT_EQ(pty.takeOutput(), "\a");
}

TEST_F(TerminalPlatformTest, RedirectedInputGivesTheBytesAndTheTerminalOnlyShows) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "7x", 2), 2);
  close(fds[1]);
  const termios before = modeOf(pty.slave());
  {
    TerminalPlatform platform(fds[0], pty.slave());
    EXPECT_FALSE(platform.stdinIsConsole());
    EXPECT_TRUE(platform.stdoutIsConsole());
    ASSERT_TRUE(platform.openDisplay());
    // The terminal does not echo what is typed at it while it shows the screen.
    EXPECT_EQ(modeOf(pty.slave()).c_lflag & ECHO, 0u);
    pty.type("q");
    pty.waitTyped();
    EXPECT_EQ(platform.takeKey(), "");
    EXPECT_EQ(platform.readStdinByte(), '7');
    EXPECT_EQ(platform.readStdinByte(), 'x');
    EXPECT_EQ(platform.readStdinByte(), -1);
    platform.closeDisplay();
  }
  EXPECT_TRUE(sameMode(modeOf(pty.slave()), before));
  close(fds[0]);
}

TEST_F(TerminalPlatformTest, ConsoleWithoutKeysAsksToEnd) {
  const int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  {
    TerminalPlatform platform(null, pty.slave());
    EXPECT_TRUE(platform.stdinIsConsole());
    ASSERT_TRUE(platform.openDisplay());
    platform.waitForKey();
    EXPECT_EQ(platform.takeKey(), "");
    EXPECT_TRUE(platform.closeRequested());
  }
  close(null);
}

TEST(TerminalPlatformDisplay, OutputThatIsNoTerminalOpensNoDisplay) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    TerminalPlatform platform(fds[0], fds[1]);
    EXPECT_FALSE(platform.openDisplay());
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace pizora
