// The watch on Xlib: its error handler and the DestroyNotify among SDL's window-manager events.
#include "platforms/sdl/x11_window_watch.hpp"

#include <SDL_syswm.h>

#include <atomic>

namespace pizora {

namespace {

// Xlib calls its error handler with nothing but the display and the error, from whichever
// thread read the error off the connection.
std::atomic<unsigned long> watchedWindow{0};
std::atomic<bool> windowGone{false};
XErrorHandler previousHandler = nullptr;
bool handlerSet = false;

// An error that names the watched window says it is gone (BadWindow, BadDrawable: SDL's
// requests on it); once it is, the errors of the requests still in flight are its too. Every
// other error goes to the handler found before, in the end Xlib's own, which ends the process.
int noteGoneWindow(Display* display, XErrorEvent* error) {
  const unsigned long window = watchedWindow.load();
  if (window != 0 && (windowGone.load() || error->resourceid == window)) {
    windowGone = true;
    return 0;
  }
  return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

}  // namespace

void startX11ErrorWatch() {
  if (!handlerSet) {
    previousHandler = XSetErrorHandler(noteGoneWindow);
    handlerSet = true;
  }
}

void stopX11ErrorWatch() {
  if (handlerSet) {
    XSetErrorHandler(previousHandler);
    previousHandler = nullptr;
    handlerSet = false;
  }
}

void watchX11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  windowGone = false;
  watchedWindow = info.info.x11.window;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void unwatchX11Window() {
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
  watchedWindow = 0;
  windowGone = false;
}

bool x11WindowGone() {
  return windowGone.load();
}

bool isX11WindowDestroyed(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  const unsigned long window = watchedWindow.load();
  if (x.type == DestroyNotify && window != 0 && x.xdestroywindow.window == window) {
    windowGone = true;
  }
  return windowGone.load();
}

}  // namespace pizora
