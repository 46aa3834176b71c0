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

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include "platforms/windows/windows_files.hpp"
#include "platforms/windows/windows_serial_port.hpp"
#else
#include "platforms/posix/files.hpp"
#include "platforms/posix/posix_serial_port.hpp"
#endif
#include "numbers/strict_numbers.hpp"
#include "tools/batch/analyser_run.hpp"
#include "tools/batch/batch.hpp"

namespace {

using namespace pizora;
using namespace pizora::batch;

constexpr int kUsageError = 2;

// The version is the CMake project's, given by the build.
constexpr const char* kVersion = "pizora-batch " PIZORA_VERSION
                                 "\n"
                                 "License GPL-2.0-or-later: GNU GPL version 2 or later.";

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

void writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = writeSome(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (interrupted()) {
        continue;
      }
      throw WriteFailure{std::strerror(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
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
  void writeOutput(std::string_view bytes) override { writeAll(kStandardOutput, bytes); }
  void writeError(std::string_view bytes) override {
    try {
      writeAll(kStandardError, bytes);
    } catch (const WriteFailure&) {
      // Nowhere left to say it; the exit code still tells.
    }
  }

 private:
  StandardInput input_;
};

// A number option, read as strictly as a field: false (and a message) when it is no number or
// breaks `acceptable`.
template <typename Acceptable>
bool readOption(const std::string& name, const std::string& text, NumberKind kind,
                Acceptable acceptable, const char* rule, double& value, std::string& error) {
  const StrictNumber number = readStrictNumber(text, kind, DecimalMark::Point);
  if (!number.ok || !acceptable(number.value)) {
    error = name + ": \"" + text + "\" " + (number.ok ? rule : number.reason);
    return false;
  }
  value = number.value;
  return true;
}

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
  CLI::App app{
      "Solves the equivalent circuit (Rs, Ls, Cs, Co, Q, B) of many quartz crystals from their\n"
      "readings (f1, f2, fs, fp in kHz, As in dB), with Pizora's own maths. FILE is a readings\n"
      "file (CSV with a header row), a sweep (Touchstone .s2p or a level table), a\n"
      "pizora1.dat, or - for standard input.",
      "pizora-batch"};
  // CLI11 on Windows would take "/x" for an option: the options are the same everywhere, and a
  // path from the root is a file.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", kVersion, "Print the version and exit");
  std::vector<std::string> inputs;
  bool csv = false;
  bool json = false;
  std::string output;
  std::string sort;
  std::string spice;
  std::string match;
  std::string tolerance;
  std::string fixture;
  std::string loadCapacitance;
  bool sweeps = false;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string reference;
  std::string plot;
  bool strict = false;
  std::string analyserPort;
  std::vector<std::string> span;
  std::string nominal;
  std::string repeat;
  bool benchBatch = false;
  std::string names;
  bool resume = false;
  std::string saveSweeps;
  bool listPortsFlag = false;
  auto* fileOption =
      app.add_option("FILE", inputs,
                     "Readings files, sweeps (.s2p, level tables), pizora1.dat files, - for stdin");
  auto* csvFlag = app.add_flag("--csv", csv, "Write CSV: every input column and every value");
  app.add_flag("--json", json, "Write JSON: every input column and every value")->excludes(csvFlag);
  app.add_option("-o,--output", output, "Write to FILE (whole or not at all), not standard output")
      ->type_name("FILE");
  app.add_option("--sort", sort, "Order the rows by fs, Q, Rs or name")
      ->type_name("fs|Q|Rs|name")
      ->check(CLI::IsMember({"fs", "Q", "Rs", "name"}, CLI::ignore_case));
  app.add_option("--spice", spice, "Write a SPICE library of the crystals to FILE")
      ->type_name("FILE");
  auto* matchOption =
      app.add_option("--match", match, "Matched sets of N crystals for a ladder filter")
          ->type_name("N");
  auto* toleranceOption =
      app.add_option("--tolerance", tolerance, "Highest fs (or fL) minus lowest in a set, at most")
          ->type_name("HZ");
  matchOption->needs(toleranceOption);
  toleranceOption->needs(matchOption);
  app.add_option("--fixture", fixture,
                 "Source and load resistance on each side of the crystal (default 50)")
      ->type_name("OHMS");
  app.add_flag("--sweep", sweeps, "Take every FILE as a sweep (else a file's content tells)");
  auto* pairOption =
      app.add_option("--pair", pairs,
                     "Two sweeps of one crystal: a narrow one around fs and a wide one to fp")
          ->type_name("NARROW WIDE")
          ->allow_extra_args(false)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  fileOption->required(false);
  app.add_option("--reference", reference,
                 "The through level for sweeps in dBm: a through sweep's FILE, or DBM")
      ->type_name("FILE|DBM");
  app.add_option("--load-capacitance", loadCapacitance,
                 "Add the load resonance fL and its resistance RL for this load capacitance")
      ->type_name("PF");
  app.add_option("--plot", plot, "Write each crystal's plot (sweep and model) as an SVG into DIR")
      ->type_name("DIR");
  app.add_flag("--strict", strict,
               "Take every warning as an error: the crystal is skipped and the exit code is 1");
  auto* analyserOption =
      app.add_option("--analyser", analyserPort,
                     "Measure with a NanoVNA on PORT (/dev/ttyACM0, COM3) instead of files")
          ->type_name("PORT");
  auto* spanOption = app.add_option("--span", span, "The span to measure in, in kHz")
                         ->type_name("START STOP")
                         ->expected(2)
                         ->allow_extra_args(false);
  auto* nominalOption =
      app.add_option("--nominal", nominal, "Measure from 0.1 % below FREQ to 0.6 % above (kHz)")
          ->type_name("FREQ")
          ->excludes(spanOption);
  auto* repeatOption =
      app.add_option("--repeat", repeat, "Measure each crystal N times: their mean and spread")
          ->type_name("N");
  auto* batchFlag =
      app.add_flag("--batch", benchBatch, "One crystal after another, each when you press Enter");
  auto* namesOption =
      app.add_option("--names", names, "Name the crystals by PATTERN, %d their number (X%d)")
          ->type_name("PATTERN");
  auto* resumeFlag =
      app.add_flag("--resume", resume, "Continue the batch whose sweeps --save-sweeps DIR holds");
  auto* saveOption =
      app.add_option("--save-sweeps", saveSweeps, "Keep each crystal's sweep in DIR (.s2p)")
          ->type_name("DIR");
  auto* listOption =
      app.add_flag("--list-ports", listPortsFlag, "List the USB serial ports and exit");
  for (auto* option :
       {spanOption, nominalOption, repeatOption, batchFlag, namesOption, resumeFlag, saveOption}) {
    option->needs(analyserOption);
  }
  analyserOption->excludes(fileOption);
  listOption->excludes(analyserOption);
  resumeFlag->needs(saveOption);

  try {
    app.parse(argc, argv);
    if (listPortsFlag) {
      return listPorts();
    }
    if (!analyserPort.empty() && span.empty() && nominal.empty()) {
      throw CLI::RequiredError(spanOption->get_name() + " or " + nominalOption->get_name());
    }
    if (inputs.empty() && pairs.empty() && analyserPort.empty()) {
      throw CLI::RequiredError(fileOption->get_name() + " or " + pairOption->get_name());
    }
    // CLI11 fills a pair that an option cuts short with the option itself.
    for (const auto& [narrow, wide] : pairs) {
      for (const std::string* file : {&narrow, &wide}) {
        if (file->size() > 1 && file->front() == '-') {
          throw CLI::ValidationError(
              pairOption->get_name(),
              "takes two files, NARROW WIDE, and \"" + *file + "\" is an option");
        }
      }
    }
  } catch (const CLI::CallForHelp&) {
    return printInformation(app.help());
  } catch (const CLI::CallForVersion& version) {
    return printInformation(std::string(version.what()) + "\n");
  } catch (const CLI::ParseError& error) {
    std::cerr << "pizora-batch: " << error.what() << "\n\n" << app.help();
    return kUsageError;
  }

  BatchOptions options;
  options.inputs = inputs;
  options.format = csv ? Format::Csv : json ? Format::Json : Format::Table;
  options.output = output;
  options.spice = spice;
  options.sweeps = sweeps;
  options.plotDirectory = plot;
  options.strict = strict;
  options.sweepPairs = pairs;
  if (!reference.empty()) {
    const StrictNumber dBm = readStrictNumber(reference, NumberKind::Double, DecimalMark::Point);
    if (dBm.ok) {
      options.referenceDbm = dBm.value;
    } else {
      options.referenceFile = reference;
    }
  }
  const std::string sortKey = CLI::detail::to_lower(sort);
  options.sort = sortKey == "fs"     ? SortKey::Fs
                 : sortKey == "q"    ? SortKey::Q
                 : sortKey == "rs"   ? SortKey::Rs
                 : sortKey == "name" ? SortKey::Name
                                     : SortKey::None;
  std::string error;
  double value = 0;
  bool usable = true;
  if (!fixture.empty()) {
    usable = readOption(
        "--fixture", fixture, NumberKind::Double, [](double v) { return v > 0; },
        "is not above 0 ohm", value, error);
    options.fixture = value;
  }
  if (usable && !loadCapacitance.empty()) {
    usable = readOption(
        "--load-capacitance", loadCapacitance, NumberKind::Single, [](double v) { return v > 0; },
        "is not above 0 pF", value, error);
    options.loadCapacitance = static_cast<float>(value);
  }
  if (usable && !match.empty()) {
    usable = readOption(
        "--match", match, NumberKind::Double,
        [](double v) { return v >= 1 && v <= 1e6 && v == static_cast<long>(v); },
        "is not a whole number of crystals from 1 on", value, error);
    options.matchSize = static_cast<std::size_t>(value);
  }
  if (usable && !tolerance.empty()) {
    usable = readOption(
        "--tolerance", tolerance, NumberKind::Double, [](double v) { return v >= 0; },
        "is below 0 Hz", value, error);
    options.toleranceHz = value;
  }
#ifndef _WIN32
  // An output past `ulimit -f` then fails as a full disk would, and the old file stays.
  ignoreFileSizeLimitSignal();
#endif
  NativeFileSystem fs;
  // Before anything is read: an output must not replace an input or another output.
  if (usable) {
    error = standardInputTwice(options);
    usable = error.empty();
  }
  if (usable) {
    error = outputConflict(options, fs);
    usable = error.empty();
  }
  AnalyserOptions analyser;
  analyser.port = analyserPort;
  analyser.batch = benchBatch;
  analyser.names = names;
  analyser.resume = resume;
  analyser.sweepDirectory = saveSweeps;
  if (usable && !span.empty()) {
    double start = 0;
    double stop = 0;
    usable = readOption(
                 "--span", span[0], NumberKind::Double, [](double v) { return v > 0; },
                 "is not above 0 kHz", start, error) &&
             readOption(
                 "--span", span[1], NumberKind::Double, [start](double v) { return v > start; },
                 "is not above the start", stop, error);
    analyser.spanKHz = std::pair{start, stop};
  }
  if (usable && !nominal.empty()) {
    usable = readOption(
        "--nominal", nominal, NumberKind::Double, [](double v) { return v > 0; },
        "is not above 0 kHz", value, error);
    analyser.nominalKHz = value;
  }
  if (usable && !repeat.empty()) {
    usable = readOption(
        "--repeat", repeat, NumberKind::Double,
        [](double v) { return v >= 1 && v <= 1000 && v == static_cast<long>(v); },
        "is not a whole number of measurements from 1 to 1000", value, error);
    analyser.repeat = static_cast<int>(value);
  }
  if (usable && resume && output.empty()) {
    error = "--resume continues the batch of an -o file: give it";
    usable = false;
  }
  if (!usable) {
    std::cerr << "pizora-batch: " << error << "\n\n" << app.help();
    return kUsageError;
  }
  if (!analyser.port.empty()) {
    return measure(options, analyser);
  }
  StandardStreams streams;
  return runBatch(options, fs, streams);
}
