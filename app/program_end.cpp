#include "app/program_end.hpp"

#include <string_view>

#include "screen/colours.hpp"
#include "storage/measurement_file.hpp"

namespace pizora {

namespace {

constexpr std::string_view kExitPrompt = "Hit any key to return to system";
// Long enough that a key already on its way when the prompt appears cannot end the wait.
constexpr int kExitPauseMs = 300;

// The exit prompt: keys typed before it appeared are thrown away, the next press (not echoed)
// ends the wait, and whatever that press left in the queue goes as well.
void showExitPrompt(Screen& screen, Platform& platform) {
  setTextColour(screen, colour::consoleText);
  consoleLineEnd(screen);
  consoleText(screen, kExitPrompt);
  platform.present(screen.canvas.raster);
  platform.pauseMs(kExitPauseMs);
  platform.discardKeys();
  // A closed window counts as the key.
  while (platform.takeKey().empty() && !platform.closeRequested()) {
    platform.waitForKey();
  }
  platform.discardKeys();
  consoleLineEnd(screen);
  platform.present(screen.canvas.raster);
}

}  // namespace

int runExitSequence(Screen& screen, Platform& platform, FileTable& files, FileSystem& fs,
                    Ending ending, bool displayShown) {
  closeAllFiles(files, fs);
  // Nobody is left to press a key once the session has ended.
  if (ending != Ending::Normal && displayShown && platform.stdinIsConsole() &&
      platform.stdoutIsConsole() && !platform.sessionEnded()) {
    showExitPrompt(screen, platform);
  }
  platform.closeDisplay();
  platform.setInterruptKeys(true);
  return exitCodeOf(ending);
}

}  // namespace pizora
