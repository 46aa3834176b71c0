// The program: start-up, the screen cycle, the key loop and its actions, save and exit, with the
// fault trap around the screen set-up.
#pragma once

#include <string>

#include "core/file_system.hpp"
#include "core/platform.hpp"
#include "input/keys.hpp"
#include "screen/text_screen.hpp"

namespace pizora {

struct RunResult {
  int exitCode = 0;
  // The fault report line when the run ended with one (so a platform that could not show the
  // screen can still tell the user); empty otherwise.
  std::string faultReport;
  // The report was never held on a screen for someone to read (no exit prompt: an output is
  // redirected, the session ended, the display never opened): the caller writes it to standard
  // error, so a fault ending always leaves a trace.
  bool reportToStandardError = false;
};

// What a key string does on the main screen.
enum class KeyAction {
  None,
  SaveAndExit,
  Information,
  EnterF1,
  EnterF2,
  EnterFs,
  EnterFp,
  EnterAs,
  EnterF,
  TuneUp,
  TuneDown,
  StepUp,
  StepDown,
  Recalculate,
};

// The main screen's key dispatch: whole and last-character tests in their fixed order.
KeyAction dispatchKey(const KeyString& key);

// For a platform whose loss of the display never returns to the main loop (Xlib's I/O-error
// handler ends the process when it returns): saves the measurement set of the run under way, as
// a session that ends does, and tells how the process must end. A failed save gives exit code
// 255 and the fault report, which the caller writes to standard error. Only the caller of
// runPizora may call it, while that run is under way; without a run it returns exit code 0.
RunResult saveForLostSession();

// Runs Pizora on a platform until it ends. `screen` is the one raster of the run, kept by the
// caller so a headless caller can read it afterwards.
RunResult runPizora(Platform& platform, FileSystem& fs, Screen& screen);

}  // namespace pizora
