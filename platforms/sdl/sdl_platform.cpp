// SdlPlatform: one window with a streaming texture that is redrawn only when the raster's
// version or the window's size changed; keys from SDL's key and text events through the key map;
// waits block in SDL_WaitEvent so that an idle program uses no processor time. SIGTERM and SIGHUP
// reach those waits through a self-pipe and a watcher thread that pushes an SDL event:
// SDL_WaitEvent goes back to waiting after a signal, so the signal alone would be seen only with
// the window's next event.
#include "platforms/sdl/sdl_platform.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platforms/posix/posix_console.hpp"
#include "platforms/sdl/x11_window_watch.hpp"
#include "screen/window_layout.hpp"

namespace pizora {

namespace {

constexpr const char* kWindowTitle = "Pizora - Crystal Equivalent Circuit Calculator";

// How often a wait for redirected standard input looks at the window.
constexpr int kStdinPollMs = 50;

// What the session signals' handler reaches: it can see nothing but file-scope state.
volatile sig_atomic_t sessionSignalled = 0;
volatile sig_atomic_t sessionPipeFd = -1;

// Only async-signal-safe calls. The pipe's write end does not block, so a storm of signals that
// fills it loses nothing: one byte is enough to wake every wait.
void noteSessionEnd(int) {
  const int savedErrno = errno;
  sessionSignalled = 1;
  const int fd = sessionPipeFd;
  if (fd >= 0) {
    const char wake = 0;
    const ssize_t ignored = write(fd, &wake, 1);
    static_cast<void>(ignored);
  }
  errno = savedErrno;
}

// The watcher thread: waits for the first session signal and wakes the window's wait with
// `wakeEvent`, or for the stop pipe. One wake is enough, since a session end is never taken back:
// every later wait sees the flag before it blocks.
void watchForSessionEnd(int signalFd, int stopFd, Uint32 wakeEvent) {
  std::array<pollfd, 2> fds{{{signalFd, POLLIN, 0}, {stopFd, POLLIN, 0}}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[1].revents != 0) {
      return;
    }
    if (fds[0].revents != 0) {
      SDL_Event event{};
      event.type = wakeEvent;
      SDL_PushEvent(&event);
      return;
    }
  }
}

void closePipe(std::array<int, 2>& fds) {
  for (int& fd : fds) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
}

// The largest whole factor by which the 640 x 480 picture fits the desktop's usable area (SDL's
// sizes are of the client area, without a frame).
int desktopScale() {
  SDL_Rect area{};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0) {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
      return 1;
    }
    area.w = mode.w;
    area.h = mode.h;
  }
  return initialScale(area.w, area.h, 0, 0);
}

// Whether SDL's video driver `name` can show a window here. Wayland is tried only where a
// compositor's socket can be found, since libwayland complains on standard error otherwise.
bool showsAWindow(const std::string& name) {
  if (name == "offscreen" || name == "dummy" || name == "evdev") {
    return false;
  }
  if (name == "wayland") {
    const char* socket = SDL_getenv("WAYLAND_DISPLAY");
    return SDL_getenv("XDG_RUNTIME_DIR") != nullptr || (socket != nullptr && socket[0] == '/');
  }
  return true;
}

}  // namespace

SdlPlatform::SdlPlatform() {
  // Ctrl+C in the terminal must not turn into a quit request; the program decides about SIGINT.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, "Pizora");
}

SdlPlatform::~SdlPlatform() {
  bell_.close();
  closeDisplay();
  setInterruptKeys(true);
  restoreSessionSignals();
  SDL_Quit();
}

bool SdlPlatform::openDisplay() {
  if (window_ != nullptr) {
    return true;
  }
  if (!startVideo()) {
    return false;
  }
  const int scale = desktopScale();
  window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             Raster::width * scale, Raster::height * scale, SDL_WINDOW_RESIZABLE);
  if (window_ != nullptr) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
  }
  if (renderer_ != nullptr) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 Raster::width, Raster::height);
  }
  if (texture_ == nullptr) {
    displayError_ = SDL_GetError();
    closeDisplay();
    return false;
  }
  displayError_.clear();
  SDL_SetWindowMinimumSize(window_, Raster::width, Raster::height);
  SDL_StartTextInput();
  shown_ = false;
  needsRedraw_ = true;
  fullScreen_ = false;
  watchX11Window(window_);
  watchSessionSignals();
  return true;
}

void SdlPlatform::watchSessionSignals() {
  if (!sessionSignalsCaught_) {
    if (pipe2(signalPipe_.data(), O_NONBLOCK | O_CLOEXEC) != 0 ||
        pipe2(stopPipe_.data(), O_CLOEXEC) != 0) {
      // Without the pipes a signal could not wake a wait: leave the signals as they are.
      closePipe(signalPipe_);
      closePipe(stopPipe_);
      return;
    }
    sessionSignalled = 0;
    sessionPipeFd = signalPipe_[1];
    struct sigaction action {};
    action.sa_handler = noteSessionEnd;
    sigemptyset(&action.sa_mask);
    // Whatever call the signal lands in (SDL's, the driver's, a file write) carries on: the
    // flag and the pipe are looked at by the waits themselves.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSessionSignals.size(); ++i) {
      struct sigaction& previous = savedSessionSignal_[i];
      sessionSignalSaved_[i] = false;
      if (sigaction(kSessionSignals[i], nullptr, &previous) != 0) {
        continue;
      }
      // A signal the user ignores (nohup, a session that is to carry on without a terminal)
      // stays ignored.
      if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) {
        continue;
      }
      sessionSignalSaved_[i] = sigaction(kSessionSignals[i], &action, nullptr) == 0;
    }
    sessionSignalsCaught_ = true;
  }
  if (watcher_.joinable() || !videoStarted_) {
    return;
  }
  const Uint32 registered = SDL_RegisterEvents(1);
  wakeEvent_ =
      registered == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : registered;
  // The watcher takes no signals, so that they land where their wait is.
  sigset_t all;
  sigset_t previousMask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previousMask);
  try {
    watcher_ = std::thread(watchForSessionEnd, signalPipe_[0], stopPipe_[0], wakeEvent_);
  } catch (const std::system_error&) {
    // No thread: a signal is still seen at the next event or key.
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

void SdlPlatform::stopWatcher() {
  if (!watcher_.joinable()) {
    return;
  }
  const char stop = 0;
  const ssize_t ignored = write(stopPipe_[1], &stop, 1);
  static_cast<void>(ignored);
  watcher_.join();
  // A later openDisplay starts a new watcher on an empty stop pipe.
  char drained = 0;
  while (waitReadable(stopPipe_[0], 0) && read(stopPipe_[0], &drained, 1) == 1) {
  }
}

void SdlPlatform::restoreSessionSignals() {
  stopWatcher();
  if (!sessionSignalsCaught_) {
    return;
  }
  for (std::size_t i = 0; i < kSessionSignals.size(); ++i) {
    if (sessionSignalSaved_[i]) {
      sigaction(kSessionSignals[i], &savedSessionSignal_[i], nullptr);
      sessionSignalSaved_[i] = false;
    }
  }
  sessionPipeFd = -1;
  closePipe(signalPipe_);
  closePipe(stopPipe_);
  sessionSignalsCaught_ = false;
}

bool SdlPlatform::startVideo() {
  startX11ErrorWatch();
  // A video driver the user names is used as it is.
  if (SDL_getenv("SDL_VIDEODRIVER") != nullptr) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      displayError_ = SDL_GetError();
      stopX11ErrorWatch();
      return false;
    }
    videoStarted_ = true;
    return true;
  }
  // Otherwise only drivers that show something on a screen will do: SDL would fall back on its
  // offscreen driver, and the user would wait for a window that never comes.
  std::string errors;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    if (!showsAWindow(name)) {
      continue;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      videoStarted_ = true;
      return true;
    }
    errors += (errors.empty() ? "" : "; ") + name + ": " + SDL_GetError();
  }
  displayError_ = errors.empty() ? std::string("no video driver") : errors;
  stopX11ErrorWatch();
  return false;
}

void SdlPlatform::closeDisplay() {
  // The watcher pushes SDL events: it must be gone before SDL's event queue is.
  stopWatcher();
  if (texture_ != nullptr) {
    SDL_DestroyTexture(texture_);
    texture_ = nullptr;
  }
  if (renderer_ != nullptr) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  if (window_ != nullptr) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
  if (videoStarted_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
    // Only now: SDL's last requests may still meet a window another client destroyed.
    unwatchX11Window();
    stopX11ErrorWatch();
  }
  shown_ = false;
}

void SdlPlatform::present(const Raster& raster) {
  raster_ = &raster;
  refresh();
}

void SdlPlatform::refresh() {
  if (renderer_ == nullptr || raster_ == nullptr || x11WindowGone()) {
    return;
  }
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
    return;
  }
  const bool changed = !shown_ || shownRaster_ != raster_ || shownVersion_ != raster_->version;
  if (!changed && !needsRedraw_ && width == shownWidth_ && height == shownHeight_) {
    return;
  }
  if (changed) {
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const PaletteEntry& entry = raster_->palette[i];
      colours[i] = 0xFF000000u | std::uint32_t{paletteLevelTo8Bit(entry.red)} << 16 |
                   std::uint32_t{paletteLevelTo8Bit(entry.green)} << 8 |
                   paletteLevelTo8Bit(entry.blue);
    }
    for (std::size_t i = 0; i < argb_.size(); ++i) {
      argb_[i] = colours[raster_->pixels[i] & 0x0F];
    }
    SDL_UpdateTexture(texture_, nullptr, argb_.data(),
                      Raster::width * static_cast<int>(sizeof(std::uint32_t)));
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const PictureRect picture = pictureRect(width, height);
  const SDL_Rect target{picture.x, picture.y, picture.width, picture.height};
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
  shown_ = true;
  shownRaster_ = raster_;
  shownVersion_ = raster_->version;
  shownWidth_ = width;
  shownHeight_ = height;
  needsRedraw_ = false;
}

void SdlPlatform::pumpEvents() {
  if (!videoStarted_) {
    return;
  }
  SDL_Event event;
  while (SDL_PollEvent(&event) == 1) {
    handleEvent(event);
  }
}

bool SdlPlatform::closing() {
  foldSessionEnd();
  return closeRequested_ || sessionEnded_;
}

void SdlPlatform::foldSessionEnd() {
  if ((sessionSignalsCaught_ && sessionSignalled != 0) || x11WindowGone()) {
    sessionEnded_ = true;
  }
}

void SdlPlatform::handleEvent(const SDL_Event& event) {
  // Keys typed after a close request are not the user's to act on any more: the close takes
  // effect right after the keys queued before it.
  const bool keyEvent = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP ||
                        event.type == SDL_TEXTINPUT || event.type == SDL_TEXTEDITING;
  if (keyEvent && closing()) {
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      closeRequested_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          closeRequested_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
          needsRedraw_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_SYSWMEVENT:
      // A window another client destroyed cannot show a message about a failed save, nor be
      // closed again: it ends the session, as the session's own end does.
      if (isX11WindowDestroyed(event)) {
        sessionEnded_ = true;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // The texture's content may be gone: upload the raster again.
      shown_ = false;
      break;
    case SDL_KEYDOWN:
      handleKeyDown(event.key);
      break;
    case SDL_KEYUP:
      if (std::optional<KeyString> key =
              keyStringOfRelease(compose_, event.key.keysym.scancode, event.key.keysym.mod)) {
        pushKey(std::move(*key));
      }
      break;
    case SDL_TEXTINPUT: {
      // Text without a key press of its own (an input method). With Ctrl or Alt held the key
      // press has already given its key.
      const SDL_Keymod mod = SDL_GetModState();
      if ((mod & (KMOD_CTRL | KMOD_LALT)) == 0) {
        pushKey(textToKeyBytes(event.text.text));
      }
      break;
    }
    default:
      break;
  }
}

void SdlPlatform::handleKeyDown(const SDL_KeyboardEvent& key) {
  // The text a press types is queued right behind its key event; take them together so that
  // the mapping can tell AltGr characters from Alt combinations.
  std::string text;
  SDL_Event next;
  if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
      next.type == SDL_TEXTINPUT &&
      SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1) {
    text = next.text.text;
  }
  const KeyPress press{key.keysym.sym, key.keysym.scancode, key.keysym.mod, text};
  if (isFullScreenToggle(press)) {
    if (key.repeat == 0 && window_ != nullptr) {
      fullScreen_ = !fullScreen_;
      SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      needsRedraw_ = true;
    }
    return;
  }
  if (std::optional<KeyString> result = keyStringOfPress(compose_, press)) {
    pushKey(std::move(*result));
  }
}

void SdlPlatform::pushKey(KeyString key) {
  if (!queueKeys(keys_, key)) {
    bell();
  }
}

KeyString SdlPlatform::takeKey() {
  pumpEvents();
  refresh();
  return takeQueuedKey(keys_);
}

bool SdlPlatform::keyWaiting() {
  pumpEvents();
  return !keys_.keys.empty();
}

void SdlPlatform::waitForKey() {
  pumpEvents();
  for (;;) {
    refresh();
    bell_.closeWhenPlayed();
    if (!keys_.keys.empty() || closing() || !videoStarted_) {
      return;
    }
    SDL_Event event;
    const int limit = bell_.waitLimitMs();
    const int got = limit < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, limit);
    if (got == 1) {
      handleEvent(event);
      pumpEvents();
    } else if (limit < 0) {
      // The event queue failed: nothing can come any more.
      return;
    }
  }
}

void SdlPlatform::discardKeys() {
  pumpEvents();
  keys_.keys.clear();
  compose_ = AltCompose{};
}

bool SdlPlatform::closeRequested() {
  pumpEvents();
  return closing();
}

bool SdlPlatform::sessionEnded() {
  foldSessionEnd();
  return sessionEnded_;
}

void SdlPlatform::cancelClose() {
  // The window close is forgotten and keys are queued again; SDL sends its window-close and quit
  // events afresh when the user closes the window again. Keys dropped since the close may have
  // left an Alt code half composed.
  closeRequested_ = false;
  compose_ = AltCompose{};
}

bool SdlPlatform::stdinIsConsole() {
  return stdin_.isConsole();
}

bool SdlPlatform::stdoutIsConsole() {
  return stdout_.isConsole();
}

int SdlPlatform::readStdinByte() {
  if (!videoStarted_) {
    return readByte(0);
  }
  // Keep the window alive (redrawn, closable) while the input takes its time. The session
  // signals' pipe is waited on with the input, so that the end of the session stops the wait at
  // once; the window's events are looked at between waits.
  for (;;) {
    pumpEvents();
    refresh();
    bell_.closeWhenPlayed();
    if (closing()) {
      return -1;
    }
    std::array<pollfd, 2> fds{{{0, POLLIN, 0}, {signalPipe_[0], POLLIN, 0}}};
    const nfds_t count = signalPipe_[0] >= 0 ? 2 : 1;
    const int ready = poll(fds.data(), count, kStdinPollMs);
    if (ready < 0 && errno != EINTR) {
      // Standard input cannot be polled: a read tells what it holds.
      return readByte(0);
    }
    if (ready > 0 && fds[0].revents != 0 && !closing()) {
      return readByte(0);
    }
  }
}

void SdlPlatform::bell() {
  bell_.ring();
}

void SdlPlatform::setInterruptKeys(bool platformHandles) {
  if (platformHandles) {
    interrupts_.restore();
  } else {
    interrupts_.ignore();
  }
}

void SdlPlatform::pauseMs(int milliseconds) {
  if (!videoStarted_) {
    SDL_Delay(static_cast<Uint32>(std::max(0, milliseconds)));
    return;
  }
  // The window keeps being redrawn and keys keep being queued during the pause.
  const std::uint64_t end =
      SDL_GetTicks64() + static_cast<std::uint64_t>(std::max(0, milliseconds));
  for (;;) {
    pumpEvents();
    refresh();
    bell_.closeWhenPlayed();
    const std::uint64_t now = SDL_GetTicks64();
    if (now >= end) {
      return;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(end - now)) == 1) {
      handleEvent(event);
    }
  }
}

}  // namespace pizora
