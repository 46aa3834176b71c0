// How a run of the program ends: the three endings, and the two requests that unwind a run to
// where it is owned (runPizora) so the process ends in one place.
#pragma once

namespace pizora {

enum class Ending { Normal, Break, Fault };

// Thrown by endProgram; the exit sequence runs where the run is owned.
struct ProgramEnd {
  Ending ending = Ending::Normal;
};

[[noreturn]] inline void endProgram(Ending ending) {
  throw ProgramEnd{ending};
}

// 0 after a save and after "*Break*", 255 after a fault report.
constexpr int exitCodeOf(Ending ending) {
  return ending == Ending::Fault ? 255 : 0;
}

// Thrown by the key reads when the user closed the window or the session ended: the main loop
// saves and ends as after F7, from whatever screen or entry was running.
struct WindowClosed {};

}  // namespace pizora
