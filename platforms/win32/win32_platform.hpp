// The Windows platform: the raster in a Win32 window (whole-number scaling, letterboxed,
// Alt+Enter for full screen), the keyboard as PC key strings through the Win32 key map, the bell
// through PlaySound, and the Windows console checks for redirected standard input and output.
// Every wait blocks in MsgWaitForMultipleObjectsEx, so an idle program uses no processor time.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.hpp"
#include "input/key_queue.hpp"
#include "platforms/win32/win32_bell.hpp"
#include "platforms/win32/win32_keymap.hpp"
#include "platforms/windows/windows_console.hpp"
#include "screen/raster.hpp"

namespace pizora {

// Redirected standard input read by a thread of its own, so that a wait for its next byte can
// keep the window's messages going: a pipe's handle cannot be waited on.
struct StdinReader;

class Win32Platform final : public Platform {
 public:
  Win32Platform() = default;
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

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

  // Why the last openDisplay failed; empty after one that succeeded.
  const std::string& displayError() const { return displayError_; }

  // Windows ends the session (WM_ENDSESSION): once the window procedure returns from it the
  // process may be ended at any moment, so the main loop will not get to save. The handler is
  // called from inside that message and is to save and end the process itself.
  void setSessionEndHandler(void (*handler)()) { sessionEndHandler_ = handler; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void pumpMessages();
  void handleQueued(MSG& message);
  void handleKeyDown(MSG& message);
  void handleKeyUp(const MSG& message);
  void handleChars(const MSG& message);
  // The characters queued right behind a message (TranslateMessage's, or the rest of a
  // surrogate pair), taken from the queue.
  std::u16string takeQueuedChars(HWND window);
  void pushKey(KeyString key);
  // Blocks until a message comes, or `event` (if any) is set, or `timeoutMs` passes.
  void waitForMessages(HANDLE event, DWORD timeoutMs);
  // True once the window was closed or the session ended; from then on keys are dropped.
  bool closing() const { return closeRequested_ || sessionEnded_; }
  void toggleFullScreen();
  // Draws the last presented raster when it changed or the window needs it.
  void refresh();
  void paint(HDC dc, const RECT& client);

  HWND window_ = nullptr;
  std::string displayError_;

  // What the window shows: the raster (owned by the caller for the whole run), its version and
  // the client size it was drawn at; the DIB of palette indices it was drawn from.
  const Raster* raster_ = nullptr;
  bool shown_ = false;
  const Raster* shownRaster_ = nullptr;
  std::uint64_t shownVersion_ = 0;
  int shownWidth_ = -1;
  int shownHeight_ = -1;
  bool needsRedraw_ = false;
  struct DibInfo {
    BITMAPINFOHEADER header;
    std::array<RGBQUAD, 16> colours;
  };
  DibInfo dib_{};
  std::vector<std::uint8_t> indices_;

  bool fullScreen_ = false;
  DWORD windowedStyle_ = 0;
  WINDOWPLACEMENT windowedPlacement_{};

  KeyQueue keys_;
  Win32Compose compose_;
  bool closeRequested_ = false;
  bool sessionEnded_ = false;
  void (*sessionEndHandler_)() = nullptr;

  Win32Bell bell_;
  StandardStreamCheck stdin_{StandardStream::Input};
  StandardStreamCheck stdout_{StandardStream::Output};
  std::shared_ptr<StdinReader> stdinReader_;
  bool interruptsIgnored_ = false;
};

}  // namespace pizora
