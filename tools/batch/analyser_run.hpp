// pizora-batch --analyser: crystals measured straight from a NanoVNA on a serial port. Each
// crystal's sweep is kept as a Touchstone file and solved as any sweep file is (runBatch), the
// output written whole after each crystal; the analyser's own sweep is set back at the end, on
// every fault and after an interrupt.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/file_system.hpp"
#include "core/serial_port.hpp"
#include "tools/batch/batch.hpp"

namespace pizora::batch {

struct AnalyserOptions {
  std::string port;
  // The span in kHz: --span START STOP, or --nominal FREQ (0.1 % below to 0.6 % above).
  std::optional<std::pair<double, double>> spanKHz;
  std::optional<double> nominalKHz;
  int repeat = 1;
  bool batch = false;   // one crystal after another, the user asked for each
  std::string names;    // "X%d": the crystals' names, numbered from 1; empty: typed, or X1, X2...
  bool resume = false;  // continue the batch whose sweeps the sweep directory holds
  // Where each crystal's sweep is kept (--save-sweeps, or a directory of the program's own).
  std::string sweepDirectory;
};

// What the program's entry gives the run besides its streams.
struct Bench {
  SerialPort* port = nullptr;
  // The user's next line (the Enter after a crystal is in the fixture); none at the end of input
  // or when interrupted.
  std::function<std::optional<std::string>()> readLine;
  // Set by Ctrl+C.
  const std::atomic<bool>* interrupted = nullptr;
  // Standard error is a terminal: the progress as one line redrawn, else a line per scan.
  bool errorIsTerminal = false;
  // The terminal's width in columns, asked at each redraw (it follows a resize); 0 when the
  // terminal does not say, and unset, count as 80.
  std::function<int()> errorColumns;
};

// The exit code: 0 when every crystal was measured and solved, 1 on a fault (what was measured
// before it is kept: its sweeps, and the output as of the crystal before).
int runAnalyser(const BatchOptions& options, const AnalyserOptions& analyser, FileSystem& fs,
                BatchStreams& streams, const Bench& bench);

// The crystal's name for number `n` by a --names pattern ("X%d" -> "X3"); the pattern without
// %d gets the number after it.
std::string crystalName(const std::string& pattern, int n);

// Why `name` cannot name a crystal, or nothing when it can: a crystal's name is its sweep's file
// name in --save-sweeps DIR, so it holds no path separator, drive colon or control character and
// is not "." or "..".
std::optional<std::string> crystalNameProblem(std::string_view name);

// The next number of a batch whose sweeps are named `stems` (file names without .s2p; a repeat's
// "NAME-2" counts as NAME) by `pattern`: one past the highest, 1 for none.
int nextCrystalNumber(const std::string& pattern, const std::vector<std::string>& stems);

// The repeated measurements' mean and spread (sample standard deviation) of each value in the
// tool's JSON output, as lines for standard error.
std::string repeatSummary(const std::string& name, const std::string& json);

}  // namespace pizora::batch
