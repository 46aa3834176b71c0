// The pizora program on the desktop: Pizora in an SDL window, with the files of the working
// directory; in the terminal when no window opens and standard output is a terminal. When neither
// can show the screen the run ends with a fault that no screen can show, so its cause and the
// fault report go to standard error.
#include <cstdio>
#include <memory>

#include "app/main_loop.hpp"
#include "platform/files.hpp"
#include "platform/sdl_platform.hpp"
#include "platform/terminal_platform.hpp"
#include "screen/text_screen.hpp"

namespace {

// A fault report that no exit prompt held on the screen goes to standard error, so a fault
// ending always leaves a trace.
void reportOnStandardError(const pizora::RunResult& result) {
  if (result.reportToStandardError && !result.faultReport.empty()) {
    const bool ended = result.faultReport.back() == '\n';
    std::fprintf(stderr, "%s%s", result.faultReport.c_str(), ended ? "" : "\n");
  }
}

}  // namespace

int main() {
  pizora::SdlPlatform platform;
  pizora::FileSystem fs;
  // The raster is large for the stack.
  const auto screen = std::make_unique<pizora::Screen>();
  // The window stays open for the run; without one the terminal shows the screen.
  if (!platform.openDisplay() && pizora::stdoutIsTerminal()) {
    pizora::TerminalPlatform terminal;
    const pizora::RunResult result = pizora::runPizora(terminal, fs, *screen);
    reportOnStandardError(result);
    return result.exitCode;
  }
  const pizora::RunResult result = pizora::runPizora(platform, fs, *screen);
  if (!platform.displayError().empty()) {
    std::fprintf(stderr, "pizora: cannot open a window: %s\n", platform.displayError().c_str());
  }
  reportOnStandardError(result);
  return result.exitCode;
}
