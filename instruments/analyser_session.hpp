// A session with a NanoVNA-family analyser on a serial port: connecting (the banner drained,
// the analyser identified, its sweep and calibration read), one command at a time with its echo
// checked before its answer is read, scans in text or binary, the measurement of one crystal
// by the scan plan, and the analyser's own sweep restored at the end. Every wait has a time
// limit and ends early when the user interrupts.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/serial_port.hpp"
#include "formats/problem.hpp"
#include "instruments/scan_plan.hpp"
#include "instruments/shell_protocol.hpp"

namespace pizora::instruments {

// What went wrong is a Problem, in words that say what to do (the port's name in front).
template <class T>
using AnalyserResult = Result<T>;

struct Session {
  SerialPort* port = nullptr;
  std::string portName;
  // Set (by a signal handler) when the user asks to stop: every wait ends as a fault, except
  // those that restore the analyser's sweep.
  const std::atomic<bool>* interrupted = nullptr;

  // What connect learnt.
  Identity identity;
  std::optional<double> bandwidthHz;
  bool calibrated = false;
  std::optional<SweepSetting> savedSweep;  // the analyser's sweep, restored by restoreSweep

  // The bytes read and not yet taken by an answer.
  std::string pending;
  // A scan has changed the analyser's sweep since connect (or the last restore).
  bool sweepChanged = false;
  bool restoring = false;
  // A wait ended because the user asked to stop (the problem says so too).
  bool stoppedByUser = false;
  // The device went away: nothing more can be said to it.
  bool gone = false;
  // A command was sent whose answer was not read to its prompt (an interrupt, a fault): the
  // restore waits for that prompt first, for at most commandTimeLimitMs.
  bool answerPending = false;
  int pendingTimeLimitMs = 0;
};

// The time limit of an ordinary command's answer.
inline constexpr int kCommandTimeLimitMs = 3000;

// Opens the port, drains what the analyser sent on its own (the banner), finds its prompt, and
// reads `version`, `info`, `help`, `bandwidth`, `sweep` and `cal`.
AnalyserResult<void> connect(Session& session, const std::string& portName);

// Sends one command and returns its answer (the lines before the prompt, CR LF kept), after
// checking the echo. An unknown command ("NAME?") or a "usage:" line is a fault unless
// `refusalIsAnswer`.
AnalyserResult<std::string> runCommand(Session& session, std::string_view command,
                                       int timeLimitMs = kCommandTimeLimitMs,
                                       bool refusalIsAnswer = false);

// One scan, in the form the analyser offers, within its time limit from the points and the IF
// bandwidth. Infinite or undefined values are a fault.
AnalyserResult<ScanData> runScan(Session& session, const ScanRequest& request);

// Sets the analyser's sweep back to what connect read, and resumes it. It runs even after an
// interrupt, with its own time limits. Nothing to do when no scan changed it.
AnalyserResult<void> restoreSweep(Session& session);

// Closes the port.
void disconnect(Session& session);

// The sweep of one crystal: every point the scans made, merged.
struct CrystalSweep {
  std::vector<ScanPoint> points;
  double quantum = 0;  // the text's last-digit step where any scan was text; else 0
  int scans = 0;
  double fsHz = 0;  // the plan's own estimates, for the progress
  double fpHz = 0;
  double loadedWidthHz = 0;  // B_L
};

// Told before each scan: how many were made, and the one that comes.
using ScanProgress = std::function<void(int done, const ScanRequest& next)>;

// Measures one crystal within `span` by the scan plan (scan_plan.hpp).
AnalyserResult<CrystalSweep> measureCrystal(Session& session, Span span,
                                            const ScanProgress& progress = {});

}  // namespace pizora::instruments
