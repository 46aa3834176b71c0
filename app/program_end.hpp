// The three endings of the program and the one exit sequence they share.
#pragma once

#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "screen/colours.hpp"
#include "screen/text_screen.hpp"

namespace pizora {

struct FileTable;

enum class Ending { Normal, Break, Fault };

// The colour attribute of console text: "*Break*", the fault report and the exit prompt.
inline constexpr int kConsoleTextColour = colour::lightGrey;

// Thrown by endProgram; the exit sequence runs where the run is owned (runPizora), so the process
// ends in one place.
struct ProgramEnd {
  Ending ending = Ending::Normal;
};

[[noreturn]] void endProgram(Ending ending);

// The exit sequence: close every file, the exit prompt (break and fault endings on an interactive
// console only, and never once the session has ended), the display given back, the interrupt keys
// restored. Returns the exit code. `displayShown` is false when the display could never be opened:
// then no prompt waits for a key on a screen nobody sees.
int runExitSequence(Screen& screen, Platform& platform, FileTable& files, FileSystem& fs,
                    Ending ending, bool displayShown = true);

int exitCodeOf(Ending ending);

}  // namespace pizora
