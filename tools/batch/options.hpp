// The command line of pizora-batch: what it asks for (a run on files, a run on the analyser, the
// list of serial ports), or the end of the program before it starts (--help, --version, a usage
// error) with exactly what it writes and its exit code.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "core/file_system.hpp"
#include "formats/problem.hpp"
#include "tools/batch/analyser_run.hpp"
#include "tools/batch/batch.hpp"

namespace pizora::batch {

// A usage error: the message, a blank line and the usage, on standard error.
inline constexpr int kUsageError = 2;

// The program ends without a run: `output` for standard output (the help, the version), `error`
// for standard error (a usage error and the usage), and the exit code.
struct OptionsEnd {
  std::string output;
  std::string error;
  int exitCode = 0;
};

// What the command line asks for.
struct Command {
  BatchOptions options;
  AnalyserOptions analyser;  // its port empty: the inputs are files
  bool listPorts = false;    // --list-ports, and nothing else
};

// Reads the arguments (argv[0] the program's name, the rest in UTF-8) as the manual page tells:
// every option checked, numbers read as strictly as a field. Before anything is read or written
// the outputs are checked against the inputs through `fs`, which looks at the files only.
tl::expected<Command, OptionsEnd> parseOptions(int argc, const char* const* argv, FileSystem& fs);

// Why the outputs cannot be written as asked: an output file (-o, --spice) that is one of the
// inputs (the files, the pairs' sweeps, the --reference file) or the other output, the same file
// by any name, link or hard link. Nothing is read or written.
Result<void> outputConflict(const BatchOptions& options, FileSystem& fs);

// Why the inputs cannot be read as asked: standard input ("-") given more than once, among the
// files, the pairs' sweeps and the --reference file; it can be read only once.
Result<void> standardInputTwice(const BatchOptions& options);

}  // namespace pizora::batch
