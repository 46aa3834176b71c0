// The desktop platform: the raster in an SDL2 window (whole-number scaling, letterboxed,
// Alt+Enter for full screen), the keyboard as PC key strings, the bell through SDL audio, the
// POSIX console for redirected standard input and output, and SIGTERM, SIGHUP and the window's
// destruction by another X client as the end of the session while the window is open.
#pragma once

#include <SDL.h>
#include <signal.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/platform.hpp"
#include "input/key_queue.hpp"
#include "platforms/posix/posix_console.hpp"
#include "platforms/sdl/sdl_bell.hpp"
#include "platforms/sdl/sdl_keymap.hpp"
#include "screen/raster.hpp"

namespace pizora {

class SdlPlatform final : public Platform {
 public:
  SdlPlatform();
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  bool openDisplay() override;
  void closeDisplay() override;
  void present(const Raster& raster) override;

  KeyString takeKey() override;
  bool keyWaiting() override;
  void waitForKey() override;
  void discardKeys() override;
  bool closeRequested() override;
  bool sessionEnded() override;
  void cancelClose() override;

  bool stdinIsConsole() override;
  bool stdoutIsConsole() override;
  int readStdinByte() override;

  void bell() override;
  void setInterruptKeys(bool platformHandles) override;
  void pauseMs(int milliseconds) override;

  // Why the last openDisplay failed (SDL's error text); empty after one that succeeded.
  const std::string& displayError() const { return displayError_; }

 private:
  // Starts SDL's video on a driver that can show a window; false with displayError_ set.
  bool startVideo();
  void handleEvent(const SDL_Event& event);
  void handleKeyDown(const SDL_KeyboardEvent& key);
  void pushKey(KeyString key);
  void pumpEvents();
  // True once the window was closed or the session ended; from then on key events are dropped.
  bool closing();
  // Folds a SIGTERM or SIGHUP that has come, or the window's destruction by another X client,
  // into sessionEnded_.
  void foldSessionEnd();
  // The session's end signals are caught while the window is open (unless they are ignored, as
  // under nohup); a watcher thread turns one into an SDL event that wakes a waiting SDL_WaitEvent,
  // which a signal alone does not.
  void watchSessionSignals();
  void stopWatcher();
  void restoreSessionSignals();
  // Redraws the last presented raster when it changed or the window needs it.
  void refresh();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool videoStarted_ = false;
  std::string displayError_;

  // What the window shows: the raster (owned by the caller for the whole run), its version and
  // the output size it was drawn at.
  const Raster* raster_ = nullptr;
  bool shown_ = false;
  const Raster* shownRaster_ = nullptr;
  std::uint64_t shownVersion_ = 0;
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  bool needsRedraw_ = false;
  std::vector<std::uint32_t> argb_ = std::vector<std::uint32_t>(Raster::width * Raster::height);

  KeyQueue keys_;
  AltCompose compose_;
  bool closeRequested_ = false;
  bool sessionEnded_ = false;
  bool fullScreen_ = false;

  // Waits block no longer than the bell needs to close its audio device once the tone played.
  SdlBell bell_;

  ConsoleCheck stdin_{0};
  ConsoleCheck stdout_{1};
  InterruptKeys interrupts_;

  // The session manager ends a session with SIGTERM; a closed terminal sends SIGHUP.
  static constexpr std::array<int, 2> kSessionSignals{SIGTERM, SIGHUP};
  bool sessionSignalsCaught_ = false;
  std::array<bool, kSessionSignals.size()> sessionSignalSaved_{};
  std::array<struct sigaction, kSessionSignals.size()> savedSessionSignal_{};
  // Written by the signal handler and never drained, so that it stays readable for every wait
  // after the session ended; the watcher also waits on the stop pipe.
  std::array<int, 2> signalPipe_{-1, -1};
  std::array<int, 2> stopPipe_{-1, -1};
  std::thread watcher_;
  Uint32 wakeEvent_ = SDL_USEREVENT;
};

}  // namespace pizora
