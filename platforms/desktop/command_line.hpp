// pizora's command line: --help and --version answer and end the process before anything is
// opened. Every other argument is ignored, as it always was: the program has no options.
#pragma once

#include <optional>

namespace pizora {

// When an argument is --help or --version (the first of them counts), prints the help or the
// version on standard output and returns the exit code: 0, or 1 when the text could not be
// written. Otherwise returns nothing and the program runs.
std::optional<int> answerInformationOption(int argc, const char* const* argv);

}  // namespace pizora
