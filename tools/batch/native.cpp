/*
 * Ties the batch tool to the process it runs in: its standard streams, serial ports and temporary
 * directory. The stream methods pass bytes on to the platform's functions and turn their errors
 * into the tool's own results. A measuring run picks a directory for its sweeps, fills a bench
 * with the port and the operator's input, and hands both to the analyser run, whose exit code it
 * returns.
 */
#include "tools/batch/native.hpp"

#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#ifdef _WIN32
#include "platforms/windows/windows_program.hpp"
#else
#include "platforms/posix/program.hpp"
#endif

namespace pizora::batch {

Result<std::size_t> StandardInput::read(char* data, std::size_t size) {
  const auto got = readStandardInput(data, size);
  if (!got) {
    return readFailure(got.error());
  }
  return *got;
}

Result<void> StandardStreams::writeOutput(std::string_view bytes) {
  const auto written = writeStandardOutput(bytes);
  if (!written) {
    return problem(written.error());
  }
  return {};
}

void StandardStreams::writeError(std::string_view bytes) {
  writeStandardError(bytes);
}

int printInformation(const std::string& text) {
  std::cout << text << std::flush;
  // The flush comes first because buffered text can fail only when it is really written; testing
  // earlier would miss a full disk.
  if (!std::cout) {
    std::cerr << "pizora-batch: cannot write to standard output\n";
    return 1;
  }
  return 0;
}

int listPorts() {
  NativeSerialPort port;
  std::string text;
  for (const SerialPortName& name : port.listPorts()) {
    text += name.name + (name.description.empty() ? "" : "  " + name.description) + "\n";
  }
  if (text.empty()) {
    std::cerr << "pizora-batch: no USB serial port found: is the analyser plugged in and "
                 "switched on?\n";
    return 1;
  }
  return printInformation(text);
}

namespace {

// The user's answer at the bench: a line of standard input without its line end; none once
// Ctrl+C was pressed or the input has ended.
std::optional<std::string> readOperatorLine() {
  std::string line;
  // The flag is tested before reading, since getline would otherwise wait for another line after
  // an interrupt.
  if (interruptRequested() || !std::getline(std::cin, line)) {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

// A directory of the program's own for the sweeps of a run without --save-sweeps; empty when
// none can be made.
std::string makeSweepDirectory() {
  std::random_device random;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  for (int attempt = 0; attempt < 100 && !error; ++attempt) {
    const std::filesystem::path path =
        base / ("pizora-batch-sweeps-" + std::to_string(random()) + std::to_string(random()));
    // A name already taken gives false without an error, so the loop draws another; a real error
    // ends it.
    if (std::filesystem::create_directory(path, error)) {
      return path.string();
    }
  }
  return {};
}

}  // namespace

int measure(const BatchOptions& options, AnalyserOptions analyser) {
  std::string ownDirectory;
  if (analyser.sweepDirectory.empty()) {
    ownDirectory = makeSweepDirectory();
    if (ownDirectory.empty()) {
      std::cerr << "pizora-batch: no temporary directory for the sweeps: give one with "
                   "--save-sweeps DIR\n";
      return 1;
    }
    // The options were taken by value, so the caller's copy keeps its empty directory.
    analyser.sweepDirectory = ownDirectory;
  }
  catchInterrupts();
  NativeFileSystem fs;
  StandardStreams streams;
  NativeSerialPort port;
  Bench bench;
  bench.port = &port;
  bench.readLine = readOperatorLine;
  // A pointer to the flag, not its value now, lets the run notice an interrupt that comes later.
  bench.interrupted = &interruptRequested();
  bench.errorIsTerminal = standardErrorIsTerminal();
  bench.errorColumns = standardErrorColumns;
  const int code = runAnalyser(options, analyser, fs, streams, bench);
  // Only a directory made here is removed; one given by the user stays. A failed removal leaves
  // the exit code unchanged.
  if (!ownDirectory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(ownDirectory, ignored);
  }
  return code;
}

}  // namespace pizora::batch
