// The three endings of the program and the one exit sequence they share.
#pragma once

#include "core/ending.hpp"
#include "core/file_system.hpp"
#include "core/platform.hpp"
#include "screen/text_screen.hpp"

namespace pizora {

struct FileTable;

// The exit sequence: close every file, the exit prompt (break and fault endings on an interactive
// console only, and never once the session has ended), the display given back, the interrupt keys
// restored. Returns the exit code. `displayShown` is false when the display could never be opened:
// then no prompt waits for a key on a screen nobody sees.
int runExitSequence(Screen& screen, Platform& platform, FileTable& files, FileSystem& fs,
                    Ending ending, bool displayShown = true);

}  // namespace pizora
