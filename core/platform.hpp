// The one interface between the core and the machine: the display surface, the keyboard queue,
// the console (standard input and output), the bell and the interrupt keys. Implemented by the
// SDL window, the terminal and the scripted platform of the tests and the replay tool.
#pragma once

#include "core/key_string.hpp"

namespace pizora {

// The 640 x 480 picture of palette attributes that the screen services draw.
struct Raster;

class Platform {
 public:
  virtual ~Platform() = default;

  // The display: opening it sets the 640 x 480, 16-colour mode (false when no display can be
  // opened); closing gives it back to what it was before.
  virtual bool openDisplay() = 0;
  virtual void closeDisplay() = 0;
  // Shows the raster; cheap when nothing changed since the last call.
  virtual void present(const Raster& raster) = 0;

  // The keyboard queue. takeKey never waits and returns an empty string when no key waits.
  virtual KeyString takeKey() = 0;
  virtual bool keyWaiting() = 0;
  // Blocks until a key waits (or the user asks to close the window).
  virtual void waitForKey() = 0;
  virtual void discardKeys() = 0;
  // The user closed the window, or the session ended (SIGTERM, SIGHUP, the display server
  // gone): the program saves and ends as after F7.
  virtual bool closeRequested() = 0;
  // The close request came from the session ending: nobody is left to read a message, so a
  // save that fails ends the program at once.
  virtual bool sessionEnded() = 0;
  // The save after a close request failed and the window stays open to say so: the request is
  // forgotten (a session that ended cannot be taken back, so that one stays).
  virtual void cancelClose() = 0;

  // The console. Redirected means a regular file or a pipe.
  virtual bool stdinIsConsole() = 0;
  virtual bool stdoutIsConsole() = 0;
  // The next byte of redirected standard input, waiting for it; -1 at its end.
  virtual int readStdinByte() = 0;

  virtual void bell() = 0;
  // false switches the platform's own handling of Ctrl+C and Ctrl+Break off; true restores it.
  virtual void setInterruptKeys(bool platformHandles) = 0;
  virtual void pauseMs(int milliseconds) = 0;
};

}  // namespace pizora
