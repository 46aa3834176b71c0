// The pizora program on the desktop: Pizora in an SDL window, with the files of the working
// directory; in the terminal when no window opens and standard output is a terminal. When neither
// can show the screen the run ends with a fault that no screen can show, so its cause and the
// fault report go to standard error. A window whose X server goes away saves as the end of the
// session does.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/main_loop.hpp"
#include "platforms/desktop/command_line.hpp"
#include "platforms/posix/files.hpp"
#include "platforms/posix/posix_console.hpp"
#include "platforms/sdl/sdl_platform.hpp"
#include "platforms/terminal/terminal_platform.hpp"
#include "screen/text_screen.hpp"

// Last: Xlib's macros (KeyPress, None, Status) would rewrite names in the headers above.
#include <X11/Xlib.h>

namespace {

// A fault report that no exit prompt held on the screen goes to standard error, so a fault
// ending always leaves a trace.
void reportOnStandardError(const pizora::RunResult& result) {
  if (result.reportToStandardError && !result.faultReport.empty()) {
    const bool ended = result.faultReport.back() == '\n';
    std::fprintf(stderr, "%s%s", result.faultReport.c_str(), ended ? "" : "\n");
  }
}

// Xlib's I/O-error handler: the connection to the X server is gone (the server ended, the
// session with it). Xlib ends the process with exit code 1 when the handler returns, and nothing
// of X or SDL can be called any more, so the readings are saved here and the process ends here.
int saveOnLostDisplay(Display*) {
  // A second thread that meets the lost connection waits for the first one's _exit.
  static std::atomic_flag entered = ATOMIC_FLAG_INIT;
  if (entered.test_and_set()) {
    for (;;) {
      pause();
    }
  }
  const pizora::RunResult result = pizora::saveForLostSession();
  if (result.reportToStandardError && !result.faultReport.empty()) {
    std::fprintf(stderr, "pizora: the connection to the display was lost\n");
    reportOnStandardError(result);
    std::fflush(stderr);
  }
  // No exit handlers: SDL's would talk to the X server that is gone.
  _exit(result.exitCode);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: what is opened later must not become standard input or output.
  pizora::occupyStandardDescriptors();
  // A save past `ulimit -f` then fails as a full disk would, and the readings stay.
  pizora::ignoreFileSizeLimitSignal();
  // --help and --version answer before any window or terminal is touched.
  if (const std::optional<int> answered = pizora::answerInformationOption(argc, argv)) {
    return *answered;
  }
  pizora::SdlPlatform platform;
  pizora::PosixFileSystem fs;
  // The raster is large for the stack.
  const auto screen = std::make_unique<pizora::Screen>();
  // The window stays open for the run; without one the terminal shows the screen.
  const bool windowOpen = platform.openDisplay();
  if (!windowOpen && pizora::stdoutIsTerminal()) {
    pizora::TerminalPlatform terminal;
    const pizora::RunResult result = pizora::runPizora(terminal, fs, *screen);
    reportOnStandardError(result);
    return result.exitCode;
  }
  // Set once SDL has opened its X connections (XOpenDisplay sets Xlib's default handler only
  // while none is set, so later connections keep this one); without X it is never called.
  if (windowOpen) {
    XSetIOErrorHandler(saveOnLostDisplay);
  }
  const pizora::RunResult result = pizora::runPizora(platform, fs, *screen);
  if (!platform.displayError().empty()) {
    std::fprintf(stderr, "pizora: cannot open a window: %s\n", platform.displayError().c_str());
  }
  reportOnStandardError(result);
  return result.exitCode;
}
