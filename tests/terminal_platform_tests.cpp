// The terminal platform on a pseudo-terminal: the mode it sets and gives back exactly (also when
// a signal or exit() ends the process, and while a stop lasts), the session ended by SIGTERM,
// SIGHUP or a hang-up, frames written only when the raster changed, keys read with the Esc quiet
// time and across reads, the size message with its redraw and the keys it refuses, redirected
// input.
#include "platforms/terminal/terminal_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "screen/font.hpp"
#include "support/temp_directory.hpp"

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

// The mutex under which the live Pty's reader thread appends what it read. A fork waits for it:
// a child forked while that thread was inside the allocator would inherit the allocator's lock
// held, and hang at its first allocation or at the sanitizer's leak check when it exits.
std::mutex* forkGuard = nullptr;

void registerForkGuard() {
  static const bool registered = pthread_atfork(
                                     [] {
                                       if (forkGuard != nullptr) {
                                         forkGuard->lock();
                                       }
                                     },
                                     [] {
                                       if (forkGuard != nullptr) {
                                         forkGuard->unlock();
                                       }
                                     },
                                     [] {
                                       if (forkGuard != nullptr) {
                                         forkGuard->unlock();
                                       }
                                     }) == 0;
  static_cast<void>(registered);
}

// A pseudo-terminal whose output a thread keeps reading, so that a whole frame never blocks.
class Pty {
 public:
  Pty() {
    registerForkGuard();
    forkGuard = &mutex_;
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      std::abort();
    }
    // The terminal's other end without its name: no path outside the test's own.
    slave_ = ioctl(master_, TIOCGPTPEER, O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
      std::abort();
    }
    resize(80, 30);
    reader_ = std::thread([this] {
      char buffer[4096];
      started_ = true;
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
    // The thread's start-up allocates; a fork during it would leave the child the allocator's
    // lock held (see forkGuard), so the tests fork only once it runs.
    while (!started_) {
      std::this_thread::yield();
    }
  }
  ~Pty() {
    hangUp();
    close(slave_);
    forkGuard = nullptr;
  }

  // Closes the terminal's far side, as a terminal emulator that went away does.
  void hangUp() {
    stop_ = true;
    if (reader_.joinable()) {
      reader_.join();
    }
    if (master_ >= 0) {
      close(master_);
      master_ = -1;
    }
  }

  int slave() const { return slave_; }
  int master() const { return master_; }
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
  std::atomic<bool> started_ = false;
  std::mutex mutex_;
  std::string output_;
};

termios modeOf(int fd) {
  termios mode{};
  tcgetattr(fd, &mode);
  return mode;
}

// The bytes typed at the terminal that nobody has read, taken without waiting.
std::string unreadInput(int fd) {
  const termios before = modeOf(fd);
  termios now = before;
  now.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  now.c_cc[VMIN] = 0;
  now.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &now);
  std::string bytes;
  char buffer[64];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  tcsetattr(fd, TCSANOW, &before);
  return bytes;
}

// A child process, for what ends, stops or signals a process. The body's return value is the
// child's exit code: 0 when every check in it held, else a number saying which one failed.
class Child {
 public:
  explicit Child(const std::function<int(Child&)>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
      std::abort();
    }
    pid_ = fork();
    if (pid_ < 0) {
      std::abort();
    }
    if (pid_ == 0) {
      close(fds[0]);
      readyFd_ = fds[1];
      // No core files from the signals that dump one.
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      _exit(body(*this));
    }
    close(fds[1]);
    readyFd_ = fds[0];
  }
  ~Child() {
    if (!ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(readyFd_);
  }

  pid_t pid() const { return pid_; }

  // In the child: the body has got to where the parent may act.
  void ready() {
    const ssize_t ignored = write(readyFd_, "r", 1);
    static_cast<void>(ignored);
  }

  // In the parent: true once the child is ready, false after 5 seconds.
  bool waitReady() {
    pollfd entry{readyFd_, POLLIN, 0};
    char byte = 0;
    return poll(&entry, 1, 5000) == 1 && read(readyFd_, &byte, 1) == 1;
  }

  // In the parent: the status once the child has ended (or, with WUNTRACED, stopped); -1 when
  // nothing happened within 5 seconds.
  int wait(int options = 0) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, options | WNOHANG) == pid_) {
        ended_ = WIFEXITED(status) || WIFSIGNALED(status);
        return status;
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int readyFd_ = -1;
  bool ended_ = false;
};

std::string statusText(int status) {
  if (status == -1) {
    return "still running";
  }
  if (WIFEXITED(status)) {
    return "exit code " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "ended by signal " + std::to_string(WTERMSIG(status));
  }
  if (WIFSTOPPED(status)) {
    return "stopped by signal " + std::to_string(WSTOPSIG(status));
  }
  return "status " + std::to_string(status);
}

bool exitedWith(int status, int code) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool endedBy(int status, int signal) {
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

bool stoppedBy(int status, int signal) {
  return status != -1 && WIFSTOPPED(status) && WSTOPSIG(status) == signal;
}

// The next key, polled for at most `limit`; empty when none came.
KeyString keyWithin(TerminalPlatform& platform, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    KeyString key = platform.takeKey();
    if (!key.empty() || std::chrono::steady_clock::now() >= end) {
      return key;
    }
    std::this_thread::sleep_for(5ms);
  }
}

bool isRaw(const termios& mode) {
  return (mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (mode.c_iflag & ICRNL) == 0;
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

TEST_F(TerminalPlatformTest, EndingSignalGivesTheTerminalBackAndDropsUnreadKeys) {
  std::vector<int> signals{SIGQUIT, SIGABRT,   SIGUSR1, SIGUSR2,  SIGPIPE,      SIGALRM, SIGXCPU,
                           SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,    SIGSYS,       SIGTRAP, SIGBUS,
                           SIGFPE,  SIGILL,    SIGSEGV, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
  for (const int signal : signals) {
    const termios before = modeOf(pty.slave());
    Child child([&](Child& self) {
      TerminalPlatform platform(pty.slave(), pty.slave());
      platform.setInterruptKeys(false);
      platform.openDisplay();
      self.ready();
      for (;;) {
        pause();
      }
      return 3;
    });
    ASSERT_TRUE(child.waitReady()) << "signal " << signal;
    pty.type("abc");
    pty.waitTyped();
    kill(child.pid(), signal);
    const int status = child.wait();
    struct sigaction first {};
    sigaction(signal, nullptr, &first);
    if (first.sa_handler == SIG_DFL) {
      // Ended as the signal ends a process that does not handle it.
      EXPECT_TRUE(endedBy(status, signal)) << "signal " << signal << ": " << statusText(status);
    } else {
      // A handler that was there first (a sanitizer's) had its turn and ended the process.
      EXPECT_TRUE(status != -1 && !exitedWith(status, 3) && !WIFSTOPPED(status))
          << "signal " << signal << ": " << statusText(status);
    }
    EXPECT_TRUE(sameMode(modeOf(pty.slave()), before)) << "signal " << signal;
    EXPECT_EQ(pty.takeOutput(), std::string(kEnterScreen) + kLeaveScreen) << "signal " << signal;
    EXPECT_EQ(unreadInput(pty.slave()), "") << "signal " << signal;
  }
}

// The program's own faults: a read of memory that is not there, a stack that overflows. The
// sanitizers' handler, which was there first, still reports them.
int deepest = 0;
volatile int recursionLimit = 1 << 30;
int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  deepest = depth;
  return depth < recursionLimit ? recurse(depth + 1) + frame[0] : 0;
}

TEST_F(TerminalPlatformTest, FaultOfTheProgramGivesTheTerminalBack) {
  const std::vector<std::pair<const char*, std::function<void()>>> faults{
      {"unmapped memory",
       [] {
         void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         static_cast<void>(*static_cast<volatile char*>(page));
       }},
      {"stack overflow", [] { recurse(0); }},
  };
  for (const auto& [name, fault] : faults) {
    const termios before = modeOf(pty.slave());
    Child child([&](Child&) {
      TerminalPlatform platform(pty.slave(), pty.slave());
      platform.setInterruptKeys(false);
      platform.openDisplay();
      fault();
      return 3;
    });
    const int status = child.wait();
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(exitedWith(status, 1)) << name << ": " << statusText(status);
#else
    EXPECT_TRUE(endedBy(status, SIGSEGV)) << name << ": " << statusText(status);
#endif
    EXPECT_TRUE(sameMode(modeOf(pty.slave()), before)) << name;
    EXPECT_TRUE(pty.takeOutput().starts_with(std::string(kEnterScreen) + kLeaveScreen)) << name;
  }
}

TEST_F(TerminalPlatformTest, ExitWhileTheScreenShowsGivesTheTerminalBack) {
  const termios before = modeOf(pty.slave());
  Child child([&](Child&) {
    TerminalPlatform platform(pty.slave(), pty.slave());
    platform.setInterruptKeys(false);
    platform.openDisplay();
    // No destructor runs.
    std::exit(4);
    return 3;
  });
  const int status = child.wait();
  EXPECT_TRUE(exitedWith(status, 4)) << statusText(status);
  EXPECT_TRUE(sameMode(modeOf(pty.slave()), before));
  EXPECT_EQ(pty.takeOutput(), std::string(kEnterScreen) + kLeaveScreen);
}

// SIGTERM and SIGHUP end the session: every wait wakes, and the program is asked to save and end
// (it is not ended by the signal). Nobody is left to read a message, and that cannot be taken
// back.
TEST_F(TerminalPlatformTest, SessionEndSignalWakesEveryWaitAndAsksToSave) {
  enum class Wait { ForKey, ForInput, Pause };
  for (const int signal : {SIGTERM, SIGHUP}) {
    for (const Wait wait : {Wait::ForKey, Wait::ForInput, Wait::Pause}) {
      const std::string what =
          "signal " + std::to_string(signal) + ", wait " + std::to_string(static_cast<int>(wait));
      // Input that never ends: the write end stays open in both processes.
      int input[2];
      ASSERT_EQ(pipe(input), 0);
      const termios before = modeOf(pty.slave());
      Child child([&](Child& self) {
        TerminalPlatform platform(wait == Wait::ForInput ? input[0] : pty.slave(), pty.slave());
        platform.setInterruptKeys(false);
        platform.openDisplay();
        platform.present(*raster);
        if (platform.closeRequested()) {
          return 10;
        }
        self.ready();
        const auto start = std::chrono::steady_clock::now();
        switch (wait) {
          case Wait::ForKey:
            platform.waitForKey();
            if (!platform.takeKey().empty()) {
              return 11;
            }
            break;
          case Wait::ForInput:
            if (platform.readStdinByte() != -1) {
              return 12;
            }
            break;
          case Wait::Pause:
            platform.pauseMs(20000);
            break;
        }
        if (std::chrono::steady_clock::now() - start > 3s) {
          return 13;
        }
        if (!platform.closeRequested() || !platform.sessionEnded()) {
          return 14;
        }
        platform.cancelClose();
        if (!platform.closeRequested() || !platform.sessionEnded()) {
          return 15;
        }
        // The screen is still the program's until it ends.
        if (!isRaw(modeOf(pty.slave()))) {
          return 16;
        }
        platform.closeDisplay();
        platform.setInterruptKeys(true);
        return 0;
      });
      ASSERT_TRUE(child.waitReady()) << what;
      std::this_thread::sleep_for(50ms);
      kill(child.pid(), signal);
      const int status = child.wait();
      EXPECT_TRUE(exitedWith(status, 0)) << what << ": " << statusText(status);
      EXPECT_TRUE(sameMode(modeOf(pty.slave()), before)) << what;
      close(input[0]);
      close(input[1]);
      pty.takeOutput();
    }
  }
}

TEST_F(TerminalPlatformTest, IgnoredHangUpStaysIgnored) {
  Child child([&](Child& self) {
    // As under nohup.
    signal(SIGHUP, SIG_IGN);
    TerminalPlatform platform(pty.slave(), pty.slave());
    platform.setInterruptKeys(false);
    platform.openDisplay();
    self.ready();
    platform.waitForKey();
    if (platform.takeKey() != "x") {
      return 10;
    }
    return platform.closeRequested() || platform.sessionEnded() ? 11 : 0;
  });
  ASSERT_TRUE(child.waitReady());
  kill(child.pid(), SIGHUP);
  std::this_thread::sleep_for(100ms);
  pty.type("x");
  const int status = child.wait();
  EXPECT_TRUE(exitedWith(status, 0)) << statusText(status);
}

TEST_F(TerminalPlatformTest, HungUpTerminalEndsTheSession) {
  Child child([&](Child& self) {
    // The copy of the far side that came with the fork would keep the terminal up.
    close(pty.master());
    TerminalPlatform platform(pty.slave(), pty.slave());
    platform.setInterruptKeys(false);
    platform.openDisplay();
    if (platform.closeRequested()) {
      return 10;
    }
    self.ready();
    platform.waitForKey();
    if (!platform.takeKey().empty()) {
      return 11;
    }
    if (!platform.closeRequested() || !platform.sessionEnded()) {
      return 12;
    }
    platform.cancelClose();
    return platform.sessionEnded() ? 0 : 13;
  });
  ASSERT_TRUE(child.waitReady());
  pty.hangUp();
  const int status = child.wait();
  EXPECT_TRUE(exitedWith(status, 0)) << statusText(status);
}

// A stop from outside (kill -TSTP) gives the shell the terminal as it was; going on (SIGCONT)
// takes it again and draws everything anew. A SIGSTOP gives no chance to give it back, but the
// redraw after it is the same.
TEST_F(TerminalPlatformTest, StopGivesTheTerminalBackAndGoingOnRedrawsEverything) {
  const termios before = modeOf(pty.slave());
  Child child([&](Child& self) {
    // A process group of its own, so that the stop is not dropped as it is in a group that no
    // shell controls.
    setpgid(0, 0);
    drawGlyph(*raster, 1, 1, 'P', 7);
    TerminalPlatform platform(pty.slave(), pty.slave());
    platform.setInterruptKeys(false);
    platform.openDisplay();
    platform.present(*raster);
    self.ready();
    for (;;) {
      platform.waitForKey();
      const KeyString key = platform.takeKey();
      if (!key.empty()) {
        return key == "q" ? 0 : 10;
      }
      if (platform.closeRequested()) {
        return 11;
      }
    }
  });
  ASSERT_TRUE(child.waitReady());
  pty.takeOutput();
  const std::string redraw = std::string(kEnterScreen) + "\x1b[0m\x1b[2J\x1b[1;1H";

  kill(child.pid(), SIGTSTP);
  int status = child.wait(WUNTRACED);
  ASSERT_TRUE(stoppedBy(status, SIGTSTP)) << statusText(status);
  EXPECT_TRUE(sameMode(modeOf(pty.slave()), before));
  EXPECT_EQ(pty.takeOutput(), kLeaveScreen);
  kill(child.pid(), SIGCONT);
  std::string output = pty.takeOutput();
  EXPECT_TRUE(output.starts_with(redraw)) << output.substr(0, 40);
  EXPECT_NE(output.find("P"), std::string::npos);
  EXPECT_TRUE(isRaw(modeOf(pty.slave())));

  kill(child.pid(), SIGSTOP);
  status = child.wait(WUNTRACED);
  ASSERT_TRUE(stoppedBy(status, SIGSTOP)) << statusText(status);
  EXPECT_EQ(pty.takeOutput(), "");
  // What a shell might do meanwhile.
  tcsetattr(pty.slave(), TCSANOW, &before);
  kill(child.pid(), SIGCONT);
  output = pty.takeOutput();
  EXPECT_TRUE(output.starts_with(redraw)) << output.substr(0, 40);
  EXPECT_TRUE(isRaw(modeOf(pty.slave())));

  // The keys work as before.
  pty.type("q");
  status = child.wait();
  EXPECT_TRUE(exitedWith(status, 0)) << statusText(status);
  EXPECT_TRUE(sameMode(modeOf(pty.slave()), before));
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

// Keys typed while only the size message shows would act unseen: all but Ctrl+C are refused
// with the bell, and none of them comes through once the screen shows again.
TEST_F(TerminalPlatformTest, SmallTerminalRefusesKeysWithTheBellButCtrlC) {
  TerminalPlatform platform(pty.slave(), pty.slave());
  ASSERT_TRUE(platform.openDisplay());
  platform.present(*raster);
  pty.resize(60, 20);
  raise(SIGWINCH);
  platform.present(*raster);
  pty.takeOutput();

  // 7 (an entry), F7 (save and end), Enter, a NUL (Ctrl+Space), then Ctrl+C.
  pty.type(std::string("7\x1bOS\r") + '\0' + "\x03");
  pty.waitTyped();
  EXPECT_EQ(keyWithin(platform, 2s), "\x03");
  EXPECT_EQ(platform.takeKey(), "");
  const std::string bells = pty.takeOutput();
  EXPECT_FALSE(bells.empty());
  EXPECT_EQ(bells.find_first_not_of('\a'), std::string::npos) << bells;

  pty.resize(80, 30);
  raise(SIGWINCH);
  platform.present(*raster);
  pty.type("7");
  pty.waitTyped();
  EXPECT_EQ(keyWithin(platform, 2s), "7");
  EXPECT_EQ(platform.takeKey(), "");
  EXPECT_EQ(pty.takeOutput().find('\a'), std::string::npos);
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
    // Ctrl+C: the one key a terminal this small lets through.
    pty.type("\x03");
  });
  platform.waitForKey();
  resizer.join();
  EXPECT_EQ(platform.takeKey(), "\x03");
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

// Standard input that is the console but no terminal and ends at once: a device like the null
// device (a copy made in the test's own directory, where the system lets the test make one) and
// a socket whose other end is closed.
TEST_F(TerminalPlatformTest, ConsoleWithoutKeysAsksToEnd) {
  support::TempDirectory directory;
  std::vector<std::pair<const char*, int>> inputs;
  if (support::makeCharacterDevice(directory.file("null"), 1, 3)) {
    inputs.emplace_back("a device", open(directory.file("null").c_str(), O_RDONLY));
    ASSERT_GE(inputs.back().second, 0);
  }
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  close(sockets[1]);
  inputs.emplace_back("a socket", sockets[0]);
  for (const auto& [name, input] : inputs) {
    {
      TerminalPlatform platform(input, pty.slave());
      EXPECT_TRUE(platform.stdinIsConsole()) << name;
      ASSERT_TRUE(platform.openDisplay()) << name;
      platform.waitForKey();
      EXPECT_EQ(platform.takeKey(), "") << name;
      EXPECT_TRUE(platform.closeRequested()) << name;
      EXPECT_TRUE(platform.sessionEnded()) << name;
    }
    close(input);
  }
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
