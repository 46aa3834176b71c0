// Win32Platform: one window whose client area shows the raster through StretchDIBits from an
// 8-bit DIB whose colour table is the raster's palette, redrawn only when the raster's version
// or the client size changed. Key messages are taken in the platform's own message loop, not in
// the window procedure, so that a key press and the characters TranslateMessage makes of it are
// seen together (how AltGr characters are told from Ctrl and Alt combinations); nothing of the
// keyboard reaches DefWindowProc, so F10 and Alt never open the window's menu.
#include "platforms/win32/win32_platform.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "screen/window_layout.hpp"

namespace pizora {

namespace {

constexpr const wchar_t* kWindowTitle = L"Pizora - Crystal Equivalent Circuit Calculator";
constexpr const wchar_t* kWindowClass = L"PizoraWindow";
constexpr DWORD kWindowedStyle = WS_OVERLAPPEDWINDOW;

// The key map's own names for the virtual keys are Windows' values.
static_assert(vk::Cancel == VK_CANCEL && vk::Back == VK_BACK && vk::Tab == VK_TAB);
static_assert(vk::Clear == VK_CLEAR && vk::Return == VK_RETURN && vk::Shift == VK_SHIFT);
static_assert(vk::Control == VK_CONTROL && vk::Menu == VK_MENU && vk::Pause == VK_PAUSE);
static_assert(vk::Capital == VK_CAPITAL && vk::Escape == VK_ESCAPE && vk::Space == VK_SPACE);
static_assert(vk::Prior == VK_PRIOR && vk::Next == VK_NEXT && vk::End == VK_END);
static_assert(vk::Home == VK_HOME && vk::Left == VK_LEFT && vk::Up == VK_UP);
static_assert(vk::Right == VK_RIGHT && vk::Down == VK_DOWN && vk::Snapshot == VK_SNAPSHOT);
static_assert(vk::Insert == VK_INSERT && vk::Delete == VK_DELETE && vk::LWin == VK_LWIN);
static_assert(vk::RWin == VK_RWIN && vk::Apps == VK_APPS && vk::Numpad0 == VK_NUMPAD0);
static_assert(vk::Multiply == VK_MULTIPLY && vk::Add == VK_ADD && vk::Subtract == VK_SUBTRACT);
static_assert(vk::Decimal == VK_DECIMAL && vk::Divide == VK_DIVIDE && vk::F1 == VK_F1);
static_assert(vk::F4 == VK_F4 && vk::NumLock == VK_NUMLOCK && vk::Scroll == VK_SCROLL);
static_assert(vk::LShift == VK_LSHIFT && vk::RShift == VK_RSHIFT && vk::LControl == VK_LCONTROL);
static_assert(vk::RControl == VK_RCONTROL && vk::LMenu == VK_LMENU && vk::RMenu == VK_RMENU);
static_assert(vk::OemMinus == VK_OEM_MINUS && vk::OemPlus == VK_OEM_PLUS && vk::Oem4 == VK_OEM_4);

bool held(int key) {
  return (GetKeyState(key) & 0x8000) != 0;
}

// The modifier state as of the message last taken from the queue (GetKeyState follows the
// messages, not the keyboard).
unsigned currentMods() {
  unsigned mods = 0;
  if (held(VK_SHIFT)) {
    mods |= keymod::Shift;
  }
  if (held(VK_CONTROL)) {
    mods |= keymod::Ctrl;
  }
  if (held(VK_LMENU)) {
    mods |= keymod::LeftAlt;
  }
  if (held(VK_RMENU)) {
    mods |= keymod::RightAlt;
  }
  // Some senders of key messages set only the generic Alt key.
  if (held(VK_MENU) && (mods & keymod::Alt) == 0) {
    mods |= keymod::LeftAlt;
  }
  if ((GetKeyState(VK_NUMLOCK) & 1) != 0) {
    mods |= keymod::NumLock;
  }
  return mods;
}

bool isCharMessage(UINT message) {
  return message == WM_CHAR || message == WM_SYSCHAR;
}

bool isDeadCharMessage(UINT message) {
  return message == WM_DEADCHAR || message == WM_SYSDEADCHAR;
}

std::string lastErrorText(const char* what) {
  const DWORD code = GetLastError();
  std::string text = what;
  char buffer[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string message(buffer, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (code == 0) {
    // Wine without a display fails so, saying nothing more.
    return text + " failed: no window can be shown here";
  }
  text += " failed (error " + std::to_string(code) + (message.empty() ? "" : ": " + message) + ")";
  return text;
}

// The window's outer size for a client area of `width` x `height`.
SIZE windowSizeFor(int width, int height) {
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, kWindowedStyle, FALSE, 0);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

struct StdinReader {
  std::mutex mutex;
  std::deque<int> bytes;  // -1 last, once the input has ended
  HANDLE ready = nullptr;
  ~StdinReader() {
    if (ready != nullptr) {
      CloseHandle(ready);
    }
  }
};

namespace {

// The reader thread: reads ahead until the input ends. It is never joined: it may be blocked in
// a read of a pipe that stays open for as long as the process lives, and the state it fills is
// shared, so it outlives the platform harmlessly.
void readStdinAhead(std::shared_ptr<StdinReader> reader) {
  for (;;) {
    const int byte = readStandardInputByte();
    {
      const std::lock_guard<std::mutex> lock(reader->mutex);
      reader->bytes.push_back(byte);
    }
    SetEvent(reader->ready);
    if (byte < 0) {
      return;
    }
  }
}

}  // namespace

Win32Platform::~Win32Platform() {
  silenceBell(bell_);
  closeDisplay();
  setInterruptKeys(true);
}

bool Win32Platform::openDisplay() {
  if (window_ != nullptr) {
    return true;
  }
  // Without it a scaled desktop (125 %, 150 %) would stretch the window's pixels once more,
  // blurred, and the whole factor of the picture would be in pixels the screen does not have.
  SetProcessDPIAware();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  // The program's own icon when it has one (resource 1), else the system's.
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  if (windowClass.hIcon == nullptr) {
    windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  }
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    displayError_ = lastErrorText("RegisterClassEx");
    return false;
  }

  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const int areaWidth = area.right - area.left;
  const int areaHeight = area.bottom - area.top;
  const SIZE frame = windowSizeFor(0, 0);
  const int scale = initialScale(areaWidth, areaHeight, frame.cx, frame.cy);
  const SIZE size = windowSizeFor(Raster::width * scale, Raster::height * scale);
  const int x = area.left + std::max(0, (areaWidth - static_cast<int>(size.cx)) / 2);
  const int y = area.top + std::max(0, (areaHeight - static_cast<int>(size.cy)) / 2);

  // The error of whatever failed before must not pass for CreateWindowEx's.
  SetLastError(0);
  window_ = CreateWindowExW(0, kWindowClass, kWindowTitle, kWindowedStyle, x, y, size.cx, size.cy,
                            nullptr, nullptr, instance, this);
  if (window_ == nullptr) {
    displayError_ = lastErrorText("CreateWindowEx");
    return false;
  }
  displayError_.clear();
  dib_.header.biSize = sizeof dib_.header;
  dib_.header.biWidth = Raster::width;
  // Negative: the rows run from the top, as the raster's do.
  dib_.header.biHeight = -Raster::height;
  dib_.header.biPlanes = 1;
  dib_.header.biBitCount = 8;
  dib_.header.biCompression = BI_RGB;
  dib_.header.biClrUsed = 16;
  indices_.assign(static_cast<std::size_t>(Raster::width) * Raster::height, 0);
  shown_ = false;
  needsRedraw_ = true;
  fullScreen_ = false;
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
  return true;
}

void Win32Platform::closeDisplay() {
  if (window_ == nullptr) {
    return;
  }
  const HWND window = std::exchange(window_, nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
  shown_ = false;
}

LRESULT CALLBACK Win32Platform::windowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* platform = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (platform == nullptr || platform->window_ != window) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return platform->handleWindowMessage(message, wParam, lParam);
}

LRESULT Win32Platform::handleWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      // The program saves and ends as after F7; the window goes when the program closes it.
      closeRequested_ = true;
      return 0;
    case WM_QUERYENDSESSION:
      // Nothing to ask: the readings are saved when the end comes.
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE) {
        sessionEnded_ = true;
        if (sessionEndHandler_ != nullptr) {
          sessionEndHandler_();
        }
      }
      return 0;
    case WM_SYSCOMMAND:
      // The menu by keyboard (F10, Alt alone, Alt+Space) would swallow the next keys.
      if ((wParam & 0xFFF0) == SC_KEYMENU) {
        return 0;
      }
      break;
    case WM_GETMINMAXINFO:
      if (!fullScreen_) {
        const SIZE least = windowSizeFor(Raster::width, Raster::height);
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT{least.cx, least.cy};
      }
      return 0;
    case WM_SIZE:
      needsRedraw_ = true;
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      // paint covers the whole client area, bars included.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(window_, &ps);
      RECT client;
      GetClientRect(window_, &client);
      paint(dc, client);
      EndPaint(window_, &ps);
      return 0;
    }
    case WM_KILLFOCUS:
      // The release of Alt goes to another window: a half-composed code is dropped.
      compose_ = Win32Compose{};
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void Win32Platform::paint(HDC dc, const RECT& client) {
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  if (!shown_) {
    FillRect(dc, &client, black);
    return;
  }
  const PictureRect picture = pictureRect(width, height);
  // The bars around the picture, never the picture itself, so a redraw does not flicker.
  const RECT bars[] = {
      {0, 0, width, picture.y},
      {0, picture.y + picture.height, width, height},
      {0, picture.y, picture.x, picture.y + picture.height},
      {picture.x + picture.width, picture.y, width, picture.y + picture.height},
  };
  for (const RECT& bar : bars) {
    if (bar.right > bar.left && bar.bottom > bar.top) {
      FillRect(dc, &bar, black);
    }
  }
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, picture.x, picture.y, picture.width, picture.height, 0, 0, Raster::width,
                Raster::height, indices_.data(), reinterpret_cast<const BITMAPINFO*>(&dib_),
                DIB_RGB_COLORS, SRCCOPY);
}

void Win32Platform::present(const Raster& raster) {
  raster_ = &raster;
  refresh();
}

void Win32Platform::refresh() {
  if (window_ == nullptr || raster_ == nullptr) {
    return;
  }
  RECT client;
  if (!GetClientRect(window_, &client)) {
    return;
  }
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  const bool changed = !shown_ || shownRaster_ != raster_ || shownVersion_ != raster_->version;
  if (!changed && !needsRedraw_ && width == shownWidth_ && height == shownHeight_) {
    return;
  }
  if (changed) {
    for (std::size_t i = 0; i < dib_.colours.size(); ++i) {
      const PaletteEntry& entry = raster_->palette[i];
      dib_.colours[i] = RGBQUAD{paletteLevelTo8Bit(entry.blue), paletteLevelTo8Bit(entry.green),
                                paletteLevelTo8Bit(entry.red), 0};
    }
    std::transform(raster_->pixels.begin(), raster_->pixels.end(), indices_.begin(),
                   [](std::uint8_t attribute) { return attribute & 0x0F; });
    shown_ = true;
    shownRaster_ = raster_;
    shownVersion_ = raster_->version;
  }
  // A minimised window has no client area to draw in; it is drawn again when restored.
  if (width > 0 && height > 0) {
    const HDC dc = GetDC(window_);
    if (dc != nullptr) {
      paint(dc, client);
      ReleaseDC(window_, dc);
    }
    ValidateRect(window_, nullptr);
  }
  shownWidth_ = width;
  shownHeight_ = height;
  needsRedraw_ = false;
}

void Win32Platform::toggleFullScreen() {
  if (!fullScreen_) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    windowedPlacement_.length = sizeof windowedPlacement_;
    if (!GetWindowPlacement(window_, &windowedPlacement_) ||
        !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
      return;
    }
    windowedStyle_ = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    fullScreen_ = true;
    SetWindowLongPtrW(window_, GWL_STYLE, (windowedStyle_ & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
    const RECT& screen = monitor.rcMonitor;
    SetWindowPos(window_, HWND_TOP, screen.left, screen.top, screen.right - screen.left,
                 screen.bottom - screen.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    fullScreen_ = false;
    SetWindowLongPtrW(window_, GWL_STYLE, windowedStyle_);
    SetWindowPlacement(window_, &windowedPlacement_);
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
  needsRedraw_ = true;
}

void Win32Platform::pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    handleQueued(message);
  }
}

void Win32Platform::handleQueued(MSG& message) {
  switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      handleKeyDown(message);
      return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      handleKeyUp(message);
      return;
    case WM_CHAR:
    case WM_SYSCHAR:
      handleChars(message);
      return;
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
      return;
    default:
      break;
  }
  DispatchMessageW(&message);
}

std::u16string Win32Platform::takeQueuedChars(HWND window) {
  std::u16string text;
  MSG next;
  // TranslateMessage posts its characters, and posted messages come before the next input, so
  // whatever characters wait now are this press's.
  while (PeekMessageW(&next, window, WM_CHAR, WM_SYSDEADCHAR, PM_NOREMOVE) &&
         (isCharMessage(next.message) || isDeadCharMessage(next.message))) {
    PeekMessageW(&next, window, next.message, next.message, PM_REMOVE);
    if (isCharMessage(next.message)) {
      text.push_back(static_cast<char16_t>(next.wParam));
    }
  }
  return text;
}

void Win32Platform::handleKeyDown(MSG& message) {
  // Keys typed after a close request are not the user's to act on any more: the close takes
  // effect right after the keys queued before it.
  if (closing()) {
    return;
  }
  // Only presses are translated: translating the release of Alt would make Windows type the
  // character of an Alt+keypad code itself, in its own code page.
  TranslateMessage(&message);
  const std::u16string text = takeQueuedChars(message.hwnd);
  const auto code = static_cast<unsigned>(message.wParam);
  const Win32KeyDown press{code, ((message.lParam >> 24) & 1) != 0, currentMods(),
                           static_cast<char32_t>(MapVirtualKeyW(code, MAPVK_VK_TO_CHAR) & 0xFFFF),
                           text};
  if (isFullScreenToggle(press)) {
    const bool repeat = ((message.lParam >> 30) & 1) != 0;
    if (!repeat && window_ != nullptr) {
      toggleFullScreen();
    }
    return;
  }
  if (isCloseKey(press)) {
    closeRequested_ = true;
    return;
  }
  if (std::optional<KeyString> key = keyStringOfKeyDown(compose_, press)) {
    pushKey(std::move(*key));
  }
}

void Win32Platform::handleKeyUp(const MSG& message) {
  if (closing()) {
    return;
  }
  if (std::optional<KeyString> key =
          keyStringOfKeyUp(compose_, static_cast<unsigned>(message.wParam), currentMods())) {
    pushKey(std::move(*key));
  }
}

void Win32Platform::handleChars(const MSG& message) {
  if (closing()) {
    return;
  }
  std::u16string text(1, static_cast<char16_t>(message.wParam));
  text += takeQueuedChars(message.hwnd);
  if (std::optional<KeyString> key = keyStringOfChars(compose_, text, currentMods())) {
    pushKey(std::move(*key));
  }
}

void Win32Platform::pushKey(KeyString key) {
  if (!queueKeys(keys_, key)) {
    bell();
  }
}

void Win32Platform::waitForMessages(HANDLE event, DWORD timeoutMs) {
  // MWMO_INPUTAVAILABLE: a message that came before the call and was only looked at counts too.
  MsgWaitForMultipleObjectsEx(event != nullptr ? 1 : 0, event != nullptr ? &event : nullptr,
                              timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

KeyString Win32Platform::takeKey() {
  pumpMessages();
  refresh();
  return takeQueuedKey(keys_);
}

bool Win32Platform::keyWaiting() {
  pumpMessages();
  return !keys_.keys.empty();
}

void Win32Platform::waitForKey() {
  pumpMessages();
  for (;;) {
    refresh();
    if (!keys_.keys.empty() || closing() || window_ == nullptr) {
      return;
    }
    waitForMessages(nullptr, INFINITE);
    pumpMessages();
  }
}

void Win32Platform::discardKeys() {
  pumpMessages();
  keys_.keys.clear();
  compose_ = Win32Compose{};
}

bool Win32Platform::closeRequested() {
  pumpMessages();
  return closing();
}

bool Win32Platform::sessionEnded() {
  return sessionEnded_;
}

void Win32Platform::cancelClose() {
  // The window close is forgotten and keys are queued again; closing the window again sends a
  // new WM_CLOSE. Keys dropped since the close may have left an Alt code half composed.
  closeRequested_ = false;
  compose_ = Win32Compose{};
}

bool Win32Platform::stdinIsConsole() {
  return isConsole(stdin_);
}

bool Win32Platform::stdoutIsConsole() {
  return isConsole(stdout_);
}

int Win32Platform::readStdinByte() {
  if (window_ == nullptr) {
    return readStandardInputByte();
  }
  if (!stdinReader_) {
    auto reader = std::make_shared<StdinReader>();
    reader->ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (reader->ready == nullptr) {
      return readStandardInputByte();
    }
    try {
      std::thread(readStdinAhead, reader).detach();
    } catch (const std::system_error&) {
      return readStandardInputByte();
    }
    stdinReader_ = std::move(reader);
  }
  // Keep the window alive (redrawn, closable) while the input takes its time.
  for (;;) {
    pumpMessages();
    refresh();
    if (closing()) {
      return -1;
    }
    {
      const std::lock_guard<std::mutex> lock(stdinReader_->mutex);
      if (!stdinReader_->bytes.empty()) {
        const int byte = stdinReader_->bytes.front();
        // The end stays for every later read.
        if (byte >= 0) {
          stdinReader_->bytes.pop_front();
        }
        return byte;
      }
    }
    waitForMessages(stdinReader_->ready, INFINITE);
  }
}

void Win32Platform::bell() {
  ringBell(bell_);
}

void Win32Platform::setInterruptKeys(bool platformHandles) {
  // A program of the GUI subsystem has no console of its own, so Ctrl+C in the window is a key
  // anyway; one that shares a console is kept from ending on Ctrl+C typed there.
  if (platformHandles == interruptsIgnored_) {
    interruptsIgnored_ = !platformHandles;
    SetConsoleCtrlHandler(nullptr, interruptsIgnored_ ? TRUE : FALSE);
  }
}

void Win32Platform::pauseMs(int milliseconds) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(std::max(0, milliseconds));
  if (window_ == nullptr) {
    Sleep(static_cast<DWORD>(std::max(0, milliseconds)));
    return;
  }
  // The window keeps being redrawn and keys keep being queued during the pause.
  for (;;) {
    pumpMessages();
    refresh();
    const ULONGLONG now = GetTickCount64();
    if (now >= end) {
      return;
    }
    waitForMessages(nullptr, static_cast<DWORD>(end - now));
  }
}

}  // namespace pizora
