// The window's end on X11 when another client destroys it (`xdotool windowclose`): SDL sees
// nothing of it but the errors of its next requests on the window, which Xlib's default handler
// answers by ending the process. The watch takes those errors and the window's DestroyNotify as
// the sign that the window is gone, so that the shell can end the session as a close would.
#pragma once

#include <SDL.h>

namespace pizora {

// Put before SDL's video starts: SDL chains its own X error handler to the one it finds and puts
// that one back when its video ends, after its last requests on a window that may be gone.
void startX11ErrorWatch();
// Once SDL's video has ended: Xlib's handler as it was.
void stopX11ErrorWatch();

// The window whose destruction is watched (on another video driver nothing is watched); from
// now on SDL delivers the X events as SDL_SYSWMEVENT too.
void watchX11Window(SDL_Window* window);
void unwatchX11Window();

// Whether an X request met the watched window gone, or `event` is its DestroyNotify.
bool x11WindowGone();
bool isX11WindowDestroyed(const SDL_Event& event);

}  // namespace pizora
