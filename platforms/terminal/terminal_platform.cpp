// TerminalPlatform: the alternate screen with the cursor hidden and auto-wrap off, redrawn from
// the raster only where cells changed; keys read from the raw terminal with poll() and decoded as
// they come. Signals reach the main thread through a self-pipe: a resize redraws, SIGTERM and
// SIGHUP ask the program to save and end, a stop gives the terminal back until the process goes
// on, and every other signal that ends the process gives the terminal back before it goes.
#include "platforms/terminal/terminal_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platforms/posix/posix_console.hpp"
#include "platforms/terminal/terminal_keys.hpp"

namespace pizora {

namespace {

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// Signals whose default action ends the process (some with a core dump): each gives the terminal
// back and then ends the process as it would have without us. The real-time signals, which end it
// too, are added at run time, since their range is not a constant. Not among them: SIGKILL and
// SIGSTOP, which cannot be caught; SIGINT, ignored while the program has the interrupt keys;
// SIGTERM and SIGHUP, which ask the program to save and end. SIGPOLL is SIGIO under another name.
constexpr int kEndingSignals[] = {
    SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM,
    SIGPROF,   SIGIO,   SIGSYS,  SIGTRAP, SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// The end of the session (logging out, the terminal emulator closed, the connection lost): the
// program saves and ends as when its window is closed.
constexpr int kSessionSignals[] = {SIGTERM, SIGHUP};

template <typename Function>
void forEachEndingSignal(Function function) {
  for (const int signal : kEndingSignals) {
    function(signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    function(signal);
  }
}

// A fault of the program's own code: returning from the handler runs the faulting instruction
// again, which raises the signal again with its own details.
bool faultRecurs(int signal, const siginfo_t* info) {
  const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
  // A positive code is the kernel's report of a fault; kill() and raise() give zero or less.
  return fault && info != nullptr && info->si_code > 0;
}

// What the signal handlers reach. A handler can see nothing but file-scope state, so this is the
// platform's one piece of it; the platform fills the fields before it raises the flags.
struct SignalState {
  volatile sig_atomic_t screenShown = 0;  // the alternate screen is on
  volatile sig_atomic_t modeChanged = 0;  // the terminal's mode is not `saved`
  volatile sig_atomic_t resized = 0;
  // The program goes on after a stop (or after a signal whose handler let it live): the
  // terminal is taken again.
  volatile sig_atomic_t retake = 0;
  volatile sig_atomic_t sessionEnded = 0;
  int ttyFd = -1;
  int outputFd = -1;
  int wakeFd = -1;
  termios saved{};
  bool installed = false;
  bool ownStack = false;
  std::array<bool, NSIG> replaced{};
  std::array<struct sigaction, NSIG> previous{};
};

SignalState signalState;

// The handlers' own stack, so that a stack overflow can still give the terminal back.
alignas(16) char alternateStack[64 * 1024];

// The handlers below make only async-signal-safe calls: write, tcsetattr, tcflush, sigaction,
// pthread_sigmask, raise.

void wakeMainThread() {
  if (signalState.wakeFd >= 0) {
    const char wake = 0;
    const ssize_t ignored = write(signalState.wakeFd, &wake, 1);
    static_cast<void>(ignored);
  }
}

// Without waiting for output to drain: a terminal that does not take output must not keep the
// process from going.
void giveTerminalBack(bool discardInput) {
  if (signalState.screenShown != 0) {
    const ssize_t ignored = write(signalState.outputFd, kLeaveScreen, sizeof kLeaveScreen - 1);
    static_cast<void>(ignored);
  }
  if (signalState.modeChanged != 0) {
    tcsetattr(signalState.ttyFd, TCSANOW, &signalState.saved);
    if (discardInput) {
      // Keys typed but never read go with the program rather than to the shell.
      tcflush(signalState.ttyFd, TCIFLUSH);
    }
  }
}

void giveBackAndEnd(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  giveTerminalBack(true);
  // The action from before takes the signal: the default ends the process as it would have
  // without us (with its core dump), a handler set before ours (a sanitizer's) has its turn.
  sigaction(signal, &signalState.previous[signal], nullptr);
  // Should that handler let the process go on, the main thread takes the terminal again.
  signalState.retake = 1;
  wakeMainThread();
  // Any other signal is sent again; it stays blocked until this handler returns.
  if (!faultRecurs(signal, info)) {
    raise(signal);
  }
  errno = savedErrno;
}

// A stop from outside (kill -TSTP; Ctrl+Z is a key in raw mode): the shell gets the terminal as
// it was while the program is stopped.
void giveBackAndStop(int) {
  const int savedErrno = errno;
  giveTerminalBack(false);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigset_t before;
  pthread_sigmask(SIG_UNBLOCK, &tstp, &before);
  // The process stops here until SIGCONT. In a process group that no shell can continue (an
  // orphaned one) the kernel drops the signal instead, and the program simply goes on.
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  signalState.retake = 1;
  wakeMainThread();
  errno = savedErrno;
}

// SIGCONT, also after a SIGSTOP that gave no chance to give the terminal back: what the terminal
// shows and its mode may have been changed meanwhile, so the main thread sets both again.
void noteContinue(int) {
  const int savedErrno = errno;
  signalState.retake = 1;
  wakeMainThread();
  errno = savedErrno;
}

void noteSessionEnd(int) {
  const int savedErrno = errno;
  signalState.sessionEnded = 1;
  wakeMainThread();
  errno = savedErrno;
}

void noteResize(int) {
  const int savedErrno = errno;
  signalState.resized = 1;
  wakeMainThread();
  errno = savedErrno;
}

// Gives the terminal back when something ends the process through exit() while the screen is
// shown; after a normal end there is nothing left to give back.
void giveBackAtExit() {
  giveTerminalBack(true);
}

bool ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// A signal the user chose to ignore (nohup) stays ignored where `keepIgnored`.
void replaceAction(int signal, const struct sigaction& action, bool keepIgnored) {
  if (signal <= 0 || signal >= NSIG || signalState.replaced[static_cast<std::size_t>(signal)]) {
    return;
  }
  struct sigaction previous {};
  if (sigaction(signal, nullptr, &previous) != 0 || (keepIgnored && ignored(previous))) {
    return;
  }
  // Kept before ours is set: the handler passes the signal on to it.
  signalState.previous[static_cast<std::size_t>(signal)] = previous;
  signalState.replaced[static_cast<std::size_t>(signal)] = true;
  sigaction(signal, &action, nullptr);
}

struct sigaction actionFor(void (*handler)(int), int flags) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  action.sa_handler = handler;
  return action;
}

void installHandlers() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own{};
    own.ss_sp = alternateStack;
    own.ss_size = sizeof alternateStack;
    signalState.ownStack = sigaltstack(&own, nullptr) == 0;
  }

  struct sigaction ending {};
  // Nothing else interrupts the handler: the terminal is given back once, in one piece.
  sigfillset(&ending.sa_mask);
  ending.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ending.sa_sigaction = giveBackAndEnd;
  forEachEndingSignal([&](int signal) { replaceAction(signal, ending, true); });

  // Restarted: a second one arriving during the save that the first asked for cuts none of its
  // calls short.
  const struct sigaction session = actionFor(noteSessionEnd, SA_RESTART);
  for (const int signal : kSessionSignals) {
    replaceAction(signal, session, true);
  }

  // Not restarted: a frame being written when the process stopped is abandoned (it would land on
  // the shell's screen) and written whole once the terminal is taken again.
  struct sigaction stop = actionFor(giveBackAndStop, 0);
  sigfillset(&stop.sa_mask);
  replaceAction(SIGTSTP, stop, true);
  replaceAction(SIGCONT, actionFor(noteContinue, 0), false);
  replaceAction(SIGWINCH, actionFor(noteResize, SA_RESTART), false);

  static bool exitHandlerSet = false;
  if (!exitHandlerSet) {
    exitHandlerSet = std::atexit(giveBackAtExit) == 0;
  }
  signalState.installed = true;
}

void removeHandlers() {
  if (!signalState.installed) {
    return;
  }
  for (std::size_t signal = 1; signal < signalState.replaced.size(); ++signal) {
    if (signalState.replaced[signal]) {
      sigaction(static_cast<int>(signal), &signalState.previous[signal], nullptr);
    }
  }
  if (signalState.ownStack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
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

// tcsetattr waits for output to drain for TCSADRAIN and TCSAFLUSH, and a signal can cut that
// short before the mode is set.
void setMode(int fd, int when, const termios& mode) {
  while (tcsetattr(fd, when, &mode) != 0 && errno == EINTR) {
  }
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
    : inputFd_(inputFd), outputFd_(outputFd), stdin_(inputFd), stdout_(outputFd) {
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
  setMode(ttyFd_, TCSADRAIN, mode);
}

void TerminalPlatform::restoreMode() {
  if (!modeChanged_) {
    return;
  }
  // Keys typed but never read go with the raw mode rather than to the shell.
  setMode(ttyFd_, TCSAFLUSH, saved_);
  modeChanged_ = false;
  signalState.modeChanged = 0;
}

void TerminalPlatform::writeOut(const std::string& bytes, bool frame) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The process stopped while it wrote: the rest would land on the shell's screen, and the
    // whole frame is written again once the terminal is taken back.
    if (frame && signalState.retake != 0) {
      return;
    }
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

bool TerminalPlatform::screenHidden() const {
  return displayOpen_ && (columns_ < kTerminalColumns || rows_ < kTerminalRows);
}

void TerminalPlatform::redrawAll() {
  shown_.cells.clear();
  messageColumns_ = 0;
  messageRows_ = 0;
  refresh();
}

void TerminalPlatform::takeSignals() {
  // Emptied before the flags are read: a signal that comes after this leaves a byte that wakes
  // the next wait, so none is missed and none wakes a wait twice.
  if (wakeRead_ >= 0) {
    drain(wakeRead_);
  }
  if (signalState.retake != 0) {
    signalState.retake = 0;
    signalState.resized = 0;
    retakeTerminal();
  }
  if (signalState.resized != 0) {
    signalState.resized = 0;
    if (displayOpen_) {
      updateSize();
      // What the terminal showed may be gone or moved: everything again.
      redrawAll();
    }
  }
}

void TerminalPlatform::retakeTerminal() {
  // The mode first: a process continued in the background stops here (SIGTTOU) until it is
  // brought to the foreground, rather than drawing over the shell.
  applyMode();
  if (!displayOpen_) {
    return;
  }
  signalState.screenShown = 1;
  writeOut(kEnterScreen);
  updateSize();
  redrawAll();
}

void TerminalPlatform::refresh() {
  if (!displayOpen_ || raster_ == nullptr) {
    return;
  }
  if (screenHidden()) {
    if (messageColumns_ != columns_ || messageRows_ != rows_) {
      writeOut(tooSmallScreen(columns_, rows_), true);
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
  writeOut(frameUpdate(shown_, next), true);
  shown_ = std::move(next);
  shownRaster_ = raster_;
  shownVersion_ = raster_->version;
}

void TerminalPlatform::present(const Raster& raster) {
  raster_ = &raster;
  takeSignals();
  refresh();
}

bool TerminalPlatform::keysFromTerminal() {
  return stdinIsConsole();
}

void TerminalPlatform::decodePending(bool timedOut) {
  TerminalKeys decoded = decodeTerminalKeys(pending_, timedOut);
  pending_.erase(0, decoded.used);
  bool refused = false;
  for (KeyString& key : decoded.keys) {
    // Keys typed while only the size message shows would act unseen (an entry typed blind, F7
    // ending the program): refused with the bell. Ctrl+C still breaks an entry, as Ctrl+C does
    // in a terminal that shows nothing of the program either.
    if (screenHidden() && key != "\x03") {
      refused = true;
      continue;
    }
    keys_.push_back(std::move(key));
  }
  if (refused) {
    bell();
  }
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
    // The keyboard is gone (the terminal hung up, or the console is a device with no keys, as a
    // closed standard input is): what arrived is settled and the session has ended.
    inputEnded_ = true;
    decodePending(true);
    return;
  }
}

bool TerminalPlatform::closeWaiting() const {
  return inputEnded_ || signalState.sessionEnded != 0;
}

KeyString TerminalPlatform::takeKey() {
  takeSignals();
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
  takeSignals();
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
    takeSignals();
    readAvailable();
    settleIfQuiet();
    if (!keys_.empty() || closeWaiting()) {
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
  return closeWaiting();
}

// Every close request of the terminal is the session's end: a terminal that hung up, a console
// without keys, SIGTERM or SIGHUP. Nobody is left to read a message.
bool TerminalPlatform::sessionEnded() {
  return closeRequested();
}

// There is no window whose closing could be taken back, and a session end stays.
void TerminalPlatform::cancelClose() {}

bool TerminalPlatform::stdinIsConsole() {
  return stdin_.isConsole();
}

bool TerminalPlatform::stdoutIsConsole() {
  return stdout_.isConsole();
}

int TerminalPlatform::readStdinByte() {
  // The screen keeps following resizes while the input takes its time.
  for (;;) {
    takeSignals();
    // The caller sees the end of the input and then the close request behind it.
    if (closeWaiting()) {
      return -1;
    }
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
      interrupts_.ignore();
      applyMode();
    }
    return;
  }
  if (!interruptsOff_) {
    return;
  }
  interruptsOff_ = false;
  interrupts_.restore();
  applyMode();
}

void TerminalPlatform::pauseMs(int milliseconds) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
  for (;;) {
    takeSignals();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // The end of the session cuts the pause short: the save it asks for comes first.
    if (left.count() <= 0 || signalState.sessionEnded != 0) {
      return;
    }
    pollfd entry{wakeRead_, POLLIN, 0};
    poll(&entry, 1, static_cast<int>(left.count()) + 1);
  }
}

}  // namespace pizora
