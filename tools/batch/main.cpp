// pizora-batch: Pizora's solution for many crystals at once, from readings files to a table,
// CSV or JSON, a SPICE library and matched sets for ladder filters.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platforms/windows/windows_files.hpp"
#include "platforms/windows/windows_serial_port.hpp"
#else
#include "platforms/posix/files.hpp"
#include "platforms/posix/posix_serial_port.hpp"
#endif
#include "tools/batch/analyser_run.hpp"
#include "tools/batch/batch.hpp"
#include "tools/batch/options.hpp"

namespace {

using namespace pizora;
using namespace pizora::batch;

#ifdef _WIN32
// The CRT's descriptors, in binary mode (main sets it), so no CR is added before an LF and none
// taken away. A signal never interrupts them.
using NativeFileSystem = WindowsFileSystem;
using NativeSerialPort = WindowsSerialPort;
bool errorIsTerminal() {
  return _isatty(2) != 0;
}
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;
constexpr bool interrupted() {
  return false;
}
// The CRT takes an unsigned count of at most INT_MAX bytes.
constexpr std::size_t kMostBytesAtOnce = 1U << 30;
int writeSome(int descriptor, const char* data, std::size_t size) {
  return _write(descriptor, data, static_cast<unsigned>(std::min(size, kMostBytesAtOnce)));
}
int readSome(int descriptor, char* data, std::size_t size) {
  return _read(descriptor, data, static_cast<unsigned>(std::min(size, kMostBytesAtOnce)));
}
#else
using NativeFileSystem = PosixFileSystem;
using NativeSerialPort = PosixSerialPort;
bool errorIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}
constexpr int kStandardInput = STDIN_FILENO;
constexpr int kStandardOutput = STDOUT_FILENO;
constexpr int kStandardError = STDERR_FILENO;
bool interrupted() {
  return errno == EINTR;
}
ssize_t writeSome(int descriptor, const char* data, std::size_t size) {
  return write(descriptor, data, size);
}
ssize_t readSome(int descriptor, char* data, std::size_t size) {
  return ::read(descriptor, data, size);
}
#endif

Result<void> writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = writeSome(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (interrupted()) {
        continue;
      }
      return problem(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

class StandardInput final : public ChunkSource {
 public:
  Result<std::size_t> read(char* data, std::size_t size) override {
    for (;;) {
      const auto got = readSome(kStandardInput, data, size);
      if (got >= 0) {
        return static_cast<std::size_t>(got);
      }
      if (!interrupted()) {
        return readFailure(std::strerror(errno));
      }
    }
  }
};

class StandardStreams final : public BatchStreams {
 public:
  ChunkSource& standardInput() override { return input_; }
  Result<void> writeOutput(std::string_view bytes) override {
    return writeAll(kStandardOutput, bytes);
  }
  void writeError(std::string_view bytes) override {
    // With standard error gone there is nowhere left to say so; the exit code still tells.
    (void)writeAll(kStandardError, bytes);
  }

 private:
  StandardInput input_;
};

// --help and --version: their text on standard output, exit code 0 (1 when it cannot be written).
int printInformation(const std::string& text) {
  std::cout << text << std::flush;
  if (!std::cout) {
    std::cerr << "pizora-batch: cannot write to standard output\n";
    return 1;
  }
  return 0;
}

#ifdef _WIN32
// The arguments in UTF-8, as the file system port takes names: the CRT's argv is in the ANSI
// code page, which cannot spell every file name.
struct Utf8Arguments {
  std::vector<std::string> text;
  std::vector<char*> pointers;
};

void takeUtf8Arguments(Utf8Arguments& arguments, int& argc, char**& argv) {
  int count = 0;
  wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return;  // the CRT's arguments then
  }
  for (int i = 0; i < count; ++i) {
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(needed, 1)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), needed, nullptr, nullptr);
    text.resize(text.size() - 1);
    arguments.text.push_back(std::move(text));
  }
  LocalFree(wide);
  for (std::string& text : arguments.text) {
    arguments.pointers.push_back(text.data());
  }
  arguments.pointers.push_back(nullptr);
  argc = count;
  argv = arguments.pointers.data();
}
#endif

// Ctrl+C while measuring: every wait on the analyser ends, its sweep is set back, and the
// program ends with what was measured kept.
std::atomic<bool> gInterrupted = false;

extern "C" void onInterrupt(int) {
  gInterrupted = true;
}

void catchInterrupts() {
#ifdef _WIN32
  std::signal(SIGINT, onInterrupt);
#else
  // Without SA_RESTART: a read of the user's Enter ends at once too.
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

std::optional<std::string> readOperatorLine() {
  std::string line;
  if (gInterrupted || !std::getline(std::cin, line)) {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

// --list-ports: the USB serial devices, one a line, with what the system says they are.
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

// The sweeps of a run without --save-sweeps: a directory of the program's own, removed at the
// end.
std::string makeSweepDirectory() {
  std::random_device random;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  for (int attempt = 0; attempt < 100 && !error; ++attempt) {
    const std::filesystem::path path =
        base / ("pizora-batch-sweeps-" + std::to_string(random()) + std::to_string(random()));
    if (std::filesystem::create_directory(path, error)) {
      return path.string();
    }
  }
  return {};
}

int measure(const BatchOptions& options, AnalyserOptions analyser) {
  std::string ownDirectory;
  if (analyser.sweepDirectory.empty()) {
    ownDirectory = makeSweepDirectory();
    if (ownDirectory.empty()) {
      std::cerr << "pizora-batch: no temporary directory for the sweeps: give one with "
                   "--save-sweeps DIR\n";
      return 1;
    }
    analyser.sweepDirectory = ownDirectory;
  }
  catchInterrupts();
  NativeFileSystem fs;
  StandardStreams streams;
  NativeSerialPort port;
  Bench bench;
  bench.port = &port;
  bench.readLine = readOperatorLine;
  bench.interrupted = &gInterrupted;
  bench.errorIsTerminal = errorIsTerminal();
  const int code = runAnalyser(options, analyser, fs, streams, bench);
  if (!ownDirectory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(ownDirectory, ignored);
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(kStandardInput, _O_BINARY);
  _setmode(kStandardOutput, _O_BINARY);
  _setmode(kStandardError, _O_BINARY);
  Utf8Arguments utf8;
  takeUtf8Arguments(utf8, argc, argv);
#endif
  NativeFileSystem fs;
  const auto command = parseOptions(argc, argv, fs);
  if (!command) {
    const OptionsEnd& end = command.error();
    std::cerr << end.error << std::flush;
    return end.output.empty() ? end.exitCode : printInformation(end.output);
  }
  if (command->listPorts) {
    return listPorts();
  }
#ifndef _WIN32
  // An output past `ulimit -f` then fails as a full disk would, and the old file stays.
  ignoreFileSizeLimitSignal();
#endif
  if (!command->analyser.port.empty()) {
    return measure(command->options, command->analyser);
  }
  StandardStreams streams;
  return runBatch(command->options, fs, streams);
}
