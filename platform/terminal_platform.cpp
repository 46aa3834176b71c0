// TerminalPlatform: the alternate screen with the cursor hidden and auto-wrap off, redrawn from
// the raster only where cells changed; keys read from the raw terminal with poll() and decoded as
// they come; SIGWINCH through a self-pipe, and the signals that end a run restoring the terminal
// before the process goes.
#include "platform/terminal_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/posix_console.hpp"
#include "platform/terminal_keys.hpp"

namespace pizora {

namespace {

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// Signals that end the process: each restores the terminal first. SIGINT is not among them,
// since it is ignored while the program has the interrupt keys.
constexpr std::array kEndingSignals{SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

// What the signal handlers reach. A handler can see nothing but file-scope state, so this is the
// platform's one piece of it; the platform fills the fields before it raises the flags.
struct SignalState {
  volatile sig_atomic_t screenShown = 0;  // the alternate screen is on
  volatile sig_atomic_t modeChanged = 0;  // the terminal's mode is not `saved`
  volatile sig_atomic_t resized = 0;
  int ttyFd = -1;
  int outputFd = -1;
  int wakeFd = -1;
  termios saved{};
  bool installed = false;
  std::array<struct sigaction, kEndingSignals.size()> previous{};
  struct sigaction previousWinch {};
};

SignalState signalState;

// Only async-signal-safe calls: write, tcsetattr, raise.
void restoreAndRaise(int signal) {
  const int savedErrno = errno;
  if (signalState.screenShown != 0) {
    const ssize_t ignored = write(signalState.outputFd, kLeaveScreen, sizeof kLeaveScreen - 1);
    static_cast<void>(ignored);
  }
  if (signalState.modeChanged != 0) {
    tcsetattr(signalState.ttyFd, TCSANOW, &signalState.saved);
  }
  errno = savedErrno;
  // SA_RESETHAND has put the default action back: once the handler returns, the signal ends the
  // process as it would have without us.
  raise(signal);
}

void noteResize(int) {
  const int savedErrno = errno;
  signalState.resized = 1;
  if (signalState.wakeFd >= 0) {
    const char wake = 0;
    const ssize_t ignored = write(signalState.wakeFd, &wake, 1);
    static_cast<void>(ignored);
  }
  errno = savedErrno;
}

void installHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  action.sa_handler = restoreAndRaise;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction& previous = signalState.previous[i];
    sigaction(kEndingSignals[i], nullptr, &previous);
    // A signal the user chose to ignore (nohup) stays ignored.
    if (previous.sa_handler != SIG_IGN) {
      sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
  struct sigaction winch {};
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  winch.sa_handler = noteResize;
  sigaction(SIGWINCH, &winch, &signalState.previousWinch);
  signalState.installed = true;
}

void removeHandlers() {
  if (!signalState.installed) {
    return;
  }
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    sigaction(kEndingSignals[i], &signalState.previous[i], nullptr);
  }
  sigaction(SIGWINCH, &signalState.previousWinch, nullptr);
  signalState = SignalState{};
}

// Raw input: bytes as they are typed, no echo, no signals from Ctrl+C, Ctrl+\ or Ctrl+Z, no flow
// control on Ctrl+S and Ctrl+Q, CR left as CR. Output processing stays as it was.
void makeRaw(termios& mode) {
  mode.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
}

void drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

bool stdoutIsTerminal() {
  return isatty(STDOUT_FILENO) != 0;
}

TerminalPlatform::TerminalPlatform(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd) {
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
}

TerminalPlatform::~TerminalPlatform() {
  closeDisplay();
  setInterruptKeys(true);
  if (taken_) {
    removeHandlers();
  }
  if (wakeRead_ >= 0) {
    close(wakeRead_);
    close(wakeWrite_);
  }
}

void TerminalPlatform::takeTerminal() {
  if (taken_) {
    return;
  }
  taken_ = true;
  ttyFd_ = isatty(inputFd_) ? inputFd_ : isatty(outputFd_) ? outputFd_ : -1;
  if (ttyFd_ >= 0 && tcgetattr(ttyFd_, &saved_) != 0) {
    ttyFd_ = -1;
  }
  signalState.ttyFd = ttyFd_;
  signalState.outputFd = outputFd_;
  signalState.wakeFd = wakeWrite_;
  signalState.saved = saved_;
  installHandlers();
}

void TerminalPlatform::applyMode() {
  if (ttyFd_ < 0) {
    return;
  }
  if (!displayOpen_ && !interruptsOff_) {
    restoreMode();
    return;
  }
  termios mode = saved_;
  if (interruptsOff_) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  if (displayOpen_) {
    makeRaw(mode);
  }
  // Raised first, so that a signal arriving during the change still restores.
  signalState.modeChanged = 1;
  modeChanged_ = true;
  tcsetattr(ttyFd_, TCSADRAIN, &mode);
}

void TerminalPlatform::restoreMode() {
  if (!modeChanged_) {
    return;
  }
  // Keys typed but never read go with the raw mode rather than to the shell.
  tcsetattr(ttyFd_, TCSAFLUSH, &saved_);
  modeChanged_ = false;
  signalState.modeChanged = 0;
}

void TerminalPlatform::writeOut(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(outputFd_, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && errno == EAGAIN) {
      pollfd entry{outputFd_, POLLOUT, 0};
      poll(&entry, 1, -1);
    } else {
      // The terminal has gone; nothing can be shown any more.
      return;
    }
  }
}

bool TerminalPlatform::openDisplay() {
  if (displayOpen_) {
    return true;
  }
  if (isatty(outputFd_) == 0) {
    return false;
  }
  takeTerminal();
  depth_ = colourDepthFor(std::getenv("COLORTERM"));
  displayOpen_ = true;
  applyMode();
  updateSize();
  signalState.screenShown = 1;
  writeOut(kEnterScreen);
  shown_.cells.clear();
  messageColumns_ = 0;
  messageRows_ = 0;
  return true;
}

void TerminalPlatform::closeDisplay() {
  if (!displayOpen_) {
    return;
  }
  writeOut(kLeaveScreen);
  signalState.screenShown = 0;
  displayOpen_ = false;
  // The saved mode exactly, whatever the interrupt keys are set to.
  restoreMode();
  shown_.cells.clear();
}

void TerminalPlatform::updateSize() {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  } else {
    // A terminal that does not tell its size is taken to be large enough.
    columns_ = kTerminalColumns;
    rows_ = kTerminalRows;
  }
}

void TerminalPlatform::checkResize() {
  if (signalState.resized == 0) {
    return;
  }
  signalState.resized = 0;
  if (wakeRead_ >= 0) {
    drain(wakeRead_);
  }
  if (!displayOpen_) {
    return;
  }
  updateSize();
  // What the terminal showed may be gone or moved: everything again.
  shown_.cells.clear();
  messageColumns_ = 0;
  messageRows_ = 0;
  refresh();
}

void TerminalPlatform::refresh() {
  if (!displayOpen_ || raster_ == nullptr) {
    return;
  }
  if (columns_ < kTerminalColumns || rows_ < kTerminalRows) {
    if (messageColumns_ != columns_ || messageRows_ != rows_) {
      writeOut(tooSmallScreen(columns_, rows_));
      messageColumns_ = columns_;
      messageRows_ = rows_;
    }
    shown_.cells.clear();
    return;
  }
  messageColumns_ = 0;
  messageRows_ = 0;
  if (!shown_.cells.empty() && shownRaster_ == raster_ && shownVersion_ == raster_->version) {
    return;
  }
  TerminalFrame next = terminalFrame(*raster_, depth_);
  writeOut(frameUpdate(shown_, next));
  shown_ = std::move(next);
  shownRaster_ = raster_;
  shownVersion_ = raster_->version;
}

void TerminalPlatform::present(const Raster& raster) {
  raster_ = &raster;
  checkResize();
  refresh();
}

bool TerminalPlatform::keysFromTerminal() {
  return stdinIsConsole();
}

void TerminalPlatform::decodePending(bool timedOut) {
  TerminalKeys decoded = decodeTerminalKeys(pending_, timedOut);
  for (KeyString& key : decoded.keys) {
    keys_.push_back(std::move(key));
  }
  pending_.erase(0, decoded.used);
}

void TerminalPlatform::settleIfQuiet() {
  if (!pending_.empty() && Clock::now() - lastByte_ >= kEscapeWait) {
    decodePending(true);
  }
}

void TerminalPlatform::readAvailable() {
  if (!keysFromTerminal() || inputEnded_) {
    return;
  }
  while (keys_.size() < kQueueLimit) {
    pollfd entry{inputFd_, POLLIN, 0};
    const int ready = poll(&entry, 1, 0);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return;
    }
    char buffer[256];
    const ssize_t got =
        (entry.revents & POLLNVAL) != 0 ? -1 : read(inputFd_, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<std::size_t>(got));
      lastByte_ = Clock::now();
      decodePending(false);
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      return;
    }
    // A line-mode terminal reads as empty after Ctrl+D; only a raw one that reads nothing has
    // gone away.
    if (got == 0 && !displayOpen_ && isatty(inputFd_)) {
      return;
    }
    // The keyboard is gone (the terminal hung up, or the console is a device with no keys):
    // what arrived is settled and the program is asked to end as when its window is closed.
    inputEnded_ = true;
    decodePending(true);
    return;
  }
}

KeyString TerminalPlatform::takeKey() {
  checkResize();
  if (keysFromTerminal()) {
    readAvailable();
    settleIfQuiet();
  }
  if (keys_.empty()) {
    return {};
  }
  KeyString key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

bool TerminalPlatform::keyWaiting() {
  if (keysFromTerminal()) {
    readAvailable();
    settleIfQuiet();
  }
  return !keys_.empty();
}

void TerminalPlatform::waitForKey() {
  // With redirected standard input the keys are its bytes, read elsewhere.
  if (!keysFromTerminal()) {
    return;
  }
  for (;;) {
    checkResize();
    readAvailable();
    settleIfQuiet();
    if (!keys_.empty() || inputEnded_) {
      return;
    }
    int timeoutMs = -1;
    if (!pending_.empty()) {
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte_);
      timeoutMs = static_cast<int>(
          std::max<std::chrono::milliseconds::rep>(1, (kEscapeWait - waited).count() + 1));
    }
    std::array<pollfd, 2> fds{{{inputFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}}};
    poll(fds.data(), fds.size(), timeoutMs);
  }
}

void TerminalPlatform::discardKeys() {
  readAvailable();
  keys_.clear();
  pending_.clear();
}

bool TerminalPlatform::closeRequested() {
  readAvailable();
  return inputEnded_;
}

// A terminal that went away cannot be given a message either.
bool TerminalPlatform::sessionEnded() {
  return closeRequested();
}

void TerminalPlatform::cancelClose() {}

bool TerminalPlatform::stdinIsConsole() {
  if (!stdinChecked_) {
    stdinConsole_ = !isRedirected(inputFd_);
    stdinChecked_ = true;
  }
  return stdinConsole_;
}

bool TerminalPlatform::stdoutIsConsole() {
  if (!stdoutChecked_) {
    stdoutConsole_ = !isRedirected(outputFd_);
    stdoutChecked_ = true;
  }
  return stdoutConsole_;
}

int TerminalPlatform::readStdinByte() {
  // The screen keeps following resizes while the input takes its time.
  for (;;) {
    checkResize();
    std::array<pollfd, 2> fds{{{inputFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}}};
    const int ready = poll(fds.data(), fds.size(), -1);
    if ((ready < 0 && errno != EINTR) || (ready > 0 && fds[0].revents != 0)) {
      return readByte(inputFd_);
    }
  }
}

void TerminalPlatform::bell() {
  writeOut("\a");
}

void TerminalPlatform::setInterruptKeys(bool platformHandles) {
  if (!platformHandles) {
    takeTerminal();
    if (!interruptsOff_) {
      interruptsOff_ = true;
      // Ctrl+C from the terminal is a key now; a SIGINT sent from elsewhere changes nothing
      // either, as on the other platforms.
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigintSaved_ = sigaction(SIGINT, &ignore, &savedSigint_) == 0;
      applyMode();
    }
    return;
  }
  if (!interruptsOff_) {
    return;
  }
  interruptsOff_ = false;
  if (sigintSaved_) {
    sigaction(SIGINT, &savedSigint_, nullptr);
    sigintSaved_ = false;
  }
  applyMode();
}

void TerminalPlatform::pauseMs(int milliseconds) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
  for (;;) {
    checkResize();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      return;
    }
    pollfd entry{wakeRead_, POLLIN, 0};
    poll(&entry, 1, static_cast<int>(left.count()) + 1);
  }
}

}  // namespace pizora
