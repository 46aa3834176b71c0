// pizora-batch: Pizora's solution for many crystals at once, from readings files to a table,
// CSV or JSON, a SPICE library and matched sets for ladder filters.
#include <iostream>

#ifdef _WIN32
#include "platforms/windows/windows_program.hpp"
#else
#include "platforms/posix/program.hpp"
#endif
#include "tools/batch/batch.hpp"
#include "tools/batch/native.hpp"
#include "tools/batch/options.hpp"

int main(int argc, char** argv) {
  using namespace pizora;
  useBinaryStandardStreams();
  const ProgramArguments arguments = programArguments(argc, argv);
  NativeFileSystem fs;
  const auto command = batch::parseOptions(arguments.count(), arguments.values.data(), fs);
  if (!command) {
    const batch::OptionsEnd& end = command.error();
    std::cerr << end.error << std::flush;
    return end.output.empty() ? end.exitCode : batch::printInformation(end.output);
  }
  if (command->listPorts) {
    return batch::listPorts();
  }
#ifndef _WIN32
  // An output past `ulimit -f` then fails as a full disk would, and the old file stays.
  ignoreFileSizeLimitSignal();
#endif
  if (!command->analyser.port.empty()) {
    return batch::measure(command->options, command->analyser);
  }
  batch::StandardStreams streams;
  return batch::runBatch(command->options, fs, streams);
}
