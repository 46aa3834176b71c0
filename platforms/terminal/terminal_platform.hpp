// The terminal platform: Pizora's screen in a text terminal (over SSH, on a console without a
// desktop), drawn cell by cell on the alternate screen, with the keys read from the terminal in
// raw mode, and the terminal given back as it was at the end, also when a signal ends the run or
// stops it (and taken again when it goes on). SIGTERM, SIGHUP and a terminal that hung up end
// the session: the program is asked to save and end.
#pragma once

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "core/platform.hpp"
#include "platforms/posix/posix_console.hpp"
#include "platforms/terminal/terminal_render.hpp"
#include "screen/raster.hpp"

namespace pizora {

// Whether standard output is a terminal the program can be shown in.
bool stdoutIsTerminal();

class TerminalPlatform final : public Platform {
 public:
  // Keys come from `inputFd` (while it is the console), the screen goes to `outputFd`. Only one
  // terminal platform may exist at a time: the signal handlers serve it.
  explicit TerminalPlatform(int inputFd = 0, int outputFd = 1);
  ~TerminalPlatform() override;
  TerminalPlatform(const TerminalPlatform&) = delete;
  TerminalPlatform& operator=(const TerminalPlatform&) = delete;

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

 private:
  using Clock = std::chrono::steady_clock;
  // How long the terminal must be quiet before an Esc with nothing after it is the Esc key
  // rather than the start of a sequence.
  static constexpr std::chrono::milliseconds kEscapeWait{50};
  // Beyond this many waiting keys the terminal is not read; its own buffer holds the rest.
  static constexpr std::size_t kQueueLimit = 256;

  // Saves the terminal's mode and installs the signal handlers, the first time either is needed.
  void takeTerminal();
  // Sets the mode the display and the interrupt keys ask for, or the saved one.
  void applyMode();
  void restoreMode();
  // `frame`: bytes of the screen, abandoned when the process stops while they are written.
  void writeOut(const std::string& bytes, bool frame = false);
  void updateSize();
  // Only the size message shows: the terminal is smaller than the grid.
  bool screenHidden() const;
  void redrawAll();
  // Reacts to the signals that arrived since the last look: a resize, the process going on
  // after a stop.
  void takeSignals();
  // Sets the mode and the alternate screen again and redraws everything.
  void retakeTerminal();
  void refresh();
  bool keysFromTerminal();
  // Reads whatever the terminal has sent, without waiting, and decodes it.
  void readAvailable();
  // Settles an unfinished sequence once the terminal has been quiet long enough.
  void settleIfQuiet();
  void decodePending(bool timedOut);
  // The keyboard is gone or the session was ended by a signal.
  bool closeWaiting() const;

  int inputFd_ = 0;
  int outputFd_ = 1;
  int ttyFd_ = -1;  // the terminal whose mode is set: the input's, else the output's
  ColourDepth depth_ = ColourDepth::Colours256;

  bool taken_ = false;
  termios saved_{};
  bool modeChanged_ = false;
  bool displayOpen_ = false;
  bool interruptsOff_ = false;
  InterruptKeys interrupts_;

  int wakeRead_ = -1;  // the signal handlers' self-pipe
  int wakeWrite_ = -1;
  int columns_ = kTerminalColumns;
  int rows_ = kTerminalRows;

  // What the terminal shows: the raster (owned by the caller for the whole run) at a version,
  // or the size message for a size.
  const Raster* raster_ = nullptr;
  const Raster* shownRaster_ = nullptr;
  std::uint64_t shownVersion_ = 0;
  TerminalFrame shown_;
  int messageColumns_ = 0;
  int messageRows_ = 0;

  std::deque<KeyString> keys_;
  std::string pending_;  // bytes of a sequence or character not yet whole
  Clock::time_point lastByte_{};
  bool inputEnded_ = false;

  ConsoleCheck stdin_;
  ConsoleCheck stdout_;
};

}  // namespace pizora
