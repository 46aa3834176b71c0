/*
 * Scans the arguments from left to right for two fixed words and answers the first match with a
 * constant text. The text goes through one helper that writes and flushes it, and the helper's
 * result becomes the exit code handed back to the caller.
 */
#include "platforms/desktop/command_line.hpp"

#include <cstdio>
#include <string_view>

namespace pizora {

namespace {

// The version is the CMake project's, given by the build.
constexpr std::string_view kVersion = "pizora " PIZORA_VERSION
                                      "\n"
                                      "License GPL-2.0-or-later: GNU GPL version 2 or later.\n";

// Adjacent literals join into one string, so each output line needs its own \n.
constexpr std::string_view kHelp =
    "Usage: pizora [--help | --version]\n"
    "\n"
    "Works out the equivalent circuit of a quartz crystal (Rs, Cs, Ls, Co, Q and the\n"
    "bandwidth B) from five readings taken on the bench: the -3 dB frequencies f1 and f2,\n"
    "the series and parallel resonant frequencies fs and fp (kHz) and the loss As at fs (dB).\n"
    "For a frequency of interest f it shows the reactance X and the series Cres or Lres that\n"
    "makes the crystal resonate there.\n"
    "\n"
    "Pizora opens a window when a display is available, else it runs in the terminal\n"
    "(80 x 30 characters at least, UTF-8). Keys on the main screen: 1 to 5 enter the readings,\n"
    "7 enters f, Left and Right tune f, Up and Down change the step, space recalculates,\n"
    "F1 shows the help pages, F7 saves the readings and ends.\n"
    "\n"
    "The readings are read from and saved to pizora1.dat in the working directory.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Other arguments are ignored. Exit status: 0 when the run ends normally, 255 when no\n"
    "screen can be shown or a fault ends the run. The manual: man pizora.\n";

int print(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The flush stands first so that it runs even after a short write; buffered text can fail only
  // here, with fwrite having reported the full count.
  if (std::fflush(stdout) != 0 || !written) {
    std::fprintf(stderr, "pizora: cannot write to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace

std::optional<int> answerInformationOption(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    // The view makes == compare whole contents, not pointers: "--help=x" does not match.
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      return print(kHelp);
    }
    if (argument == "--version") {
      return print(kVersion);
    }
  }
  // Empty differs from 0, which also ends the run in main.
  return std::nullopt;
}

}  // namespace pizora
