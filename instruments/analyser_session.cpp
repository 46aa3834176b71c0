// The session's reading and writing. Reads come in slices of at most kSliceMs, so an interrupt
// is seen soon; a wait's time limit counts the slices in which nothing came.
#include "instruments/analyser_session.hpp"

#include <algorithm>
#include <cmath>

namespace pizora::instruments {

namespace {

// This is the longest single read in readUntil. drain waits half of it, 50 ms, for the line to
// fall quiet.
constexpr int kSliceMs = 100;
// What a text answer may hold before it counts as garbage: the longest is a text scan of the
// most points (about 60 bytes a line on NanoVNA-D).
constexpr std::size_t kMostAnswerBytes = 1 << 20;
// The banner and whatever else an analyser sends before it is asked.
constexpr std::size_t kMostBannerBytes = 1 << 16;
// Bounds each of the two zoom loops in measureCrystal separately. The count is tested before a
// band is scanned, so the result of the tenth band is still judged before the loop gives up.
constexpr int kMostZooms = 10;

tl::unexpected<Problem> fault(std::string message) {
  return problem(std::move(message));
}

// Rounds to the nearest tenth of a second and leaves out a zero tenth: 3000 gives 30 tenths and "3
// s", 1250 gives 13 tenths and "1.3 s".
std::string seconds(int milliseconds) {
  const int tenths = (milliseconds + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

// Quotes at most the first 40 bytes of what was received, with "..." when there were more. Bytes
// outside printable ASCII are escaped, so that binary scan data can stand in a message: 0x9c comes
// out as \x9c.
std::string shown(std::string_view bytes) {
  std::string text;
  for (const char c : bytes.substr(0, 40)) {
    // The unsigned type matters where char is signed: a byte from 0x80 up would be negative, and
    // the shift below would index before the start of kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  return bytes.size() > 40 ? text + "..." : text;
}

// Puts a failed port call into words for the user. `what` is a phrase such as "while connecting"
// and is used only for Gone and the general case at the end; the other conditions explain
// themselves with the port's own detail.
std::string portFault(const Session& session, const SerialResult& result, std::string_view what) {
  const std::string& port = session.portName;
  switch (result.condition) {
    case SerialCondition::NotFound:
      return port + ": no such port (pizora-batch --list-ports lists the USB serial ports)";
    case SerialCondition::NotPermitted:
      return port + ": not permitted to open it (" + result.detail +
             "): on Debian, add yourself to the dialout group (sudo adduser $USER dialout) and "
             "log in again";
    case SerialCondition::Busy:
      return port + ": in use by another program (" + result.detail +
             "): close the terminal or analyser program that holds it";
    case SerialCondition::NotSerial:
      return port + ": not a serial port (" + result.detail + ")";
    case SerialCondition::Gone:
      return port + ": the analyser went away " + std::string(what) +
             " (the cable pulled?): what was measured before is kept";
    case SerialCondition::Failed:
    case SerialCondition::None:
      break;
  }
  return port + ": " + result.detail + " " + std::string(what);
}

// Reads until `done` holds, for at most `timeLimitMs` of silence and `mostBytes` pending.
template <class Done>
AnalyserResult<void> readUntil(Session& session, Done done, int timeLimitMs, std::size_t mostBytes,
                               std::string_view what) {
  char buffer[4096];
  int silentMs = 0;
  // `done` is asked first, so bytes already pending can satisfy a wait without a read, and an
  // answer that is complete wins over an interrupt, the byte limit and the time limit. It is asked
  // again after every read and must judge by session.pending alone.
  while (!done()) {
    if (!session.restoring && session.interrupted != nullptr && session.interrupted->load()) {
      session.stoppedByUser = true;
      return fault("interrupted " + std::string(what));
    }
    // Checked between reads, so pending may pass the limit by up to one buffer before the wait
    // ends. This ends a stream that would otherwise keep the wait alive, since arriving bytes do
    // not use up the time limit.
    if (session.pending.size() > mostBytes) {
      return fault(session.portName + ": the analyser sent more than " + std::to_string(mostBytes) +
                   " bytes " + std::string(what) + " without its prompt: \"" +
                   shown(session.pending) + "\"");
    }
    if (silentMs >= timeLimitMs) {
      // connect looks for the words "no answer" in this message to tell a timeout from other
      // faults; keep the two in step.
      return fault(session.portName + ": no answer within " + seconds(timeLimitMs) + " " +
                   std::string(what) +
                   (session.pending.empty() ? std::string()
                                            : " (it sent \"" + shown(session.pending) + "\")"));
    }
    // The last slice is cut to what is left of the limit: 250 ms of silence is waited as 100, 100
    // and 50.
    const int slice = std::min(kSliceMs, timeLimitMs - silentMs);
    std::size_t got = 0;
    const SerialResult result = session.port->read(buffer, sizeof buffer, slice, got);
    if (result.failed()) {
      // Once set, the flag stays set through later faults. restoreSweep reads it to avoid talking
      // to a device that is no longer there.
      session.gone = session.gone || result.condition == SerialCondition::Gone;
      return fault(portFault(session, result, what));
    }
    // Silence adds up over the whole wait and is not reset when bytes come, so an answer that
    // arrives in bursts has one allowance for all its gaps together.
    if (got == 0) {
      silentMs += slice;
    } else {
      session.pending.append(buffer, got);
    }
  }
  return {};
}

// Reads what arrives until a slice passes with nothing.
AnalyserResult<void> drain(Session& session) {
  char buffer[4096];
  for (;;) {
    std::size_t got = 0;
    const SerialResult result = session.port->read(buffer, sizeof buffer, kSliceMs / 2, got);
    if (result.failed()) {
      return fault(portFault(session, result, "while connecting"));
    }
    if (got == 0) {
      session.pending.clear();
      return {};
    }
    // The bytes are kept until the line falls quiet only so that the fault below can quote them;
    // success throws them away.
    session.pending.append(buffer, got);
    if (session.pending.size() > kMostBannerBytes) {
      return fault(session.portName + ": it sends without end (\"" + shown(session.pending) +
                   "\"): is this a NanoVNA?");
    }
  }
}

// Sends the command and takes its echo off the pending bytes. `skipBefore`: bytes before the
// echo are dropped (left over from the connection), else they are a fault.
AnalyserResult<void> sendCommand(Session& session, std::string_view command, int timeLimitMs,
                                 bool skipBefore) {
  const auto line = commandLine(command);
  if (!line) {
    return fault(line.error());
  }
  const std::string what = "to \"" + std::string(command) + "\"";
  // Set before the write, so that a write that fails partway still counts as a command in flight.
  // The flag and its time limit are what restoreSweep needs to wait for the outstanding prompt;
  // readAnswer clears the flag.
  session.answerPending = true;
  session.pendingTimeLimitMs = timeLimitMs;
  const SerialResult written = session.port->write(*line);
  if (written.failed()) {
    return fault(portFault(session, written, what));
  }
  const std::string echo = expectedEcho(command);
  // Without skipBefore the wait ends either when enough bytes are there or at the first byte that
  // departs from the echo. For an echo starting "sweep", a pending "sw" waits on, while "sx" ends
  // the wait at once and is reported as a wrong echo instead of a timeout.
  auto ready = [&] {
    if (skipBefore) {
      return session.pending.find(echo) != std::string::npos;
    }
    return session.pending.size() >= echo.size() ||
           !std::string_view(echo).starts_with(session.pending);
  };
  // In the strict case the byte limit cannot trigger: pending longer than the echo already
  // satisfies `ready`. It counts only when bytes before the echo are being skipped.
  auto read =
      readUntil(session, ready, timeLimitMs, skipBefore ? kMostBannerBytes : echo.size(), what);
  if (!read) {
    return read;
  }
  const std::size_t at = session.pending.find(echo);
  if ((skipBefore && at == std::string::npos) || (!skipBefore && at != 0)) {
    return fault(session.portName + ": the analyser echoed \"" + shown(session.pending) +
                 "\" for \"" + std::string(command) + "\": is this a NanoVNA shell?");
  }
  // Only the echo and what stood before it go. The same read may have brought the beginning of the
  // answer, which readAnswer needs.
  session.pending.erase(0, at + echo.size());
  return {};
}

// Expects sendCommand to have taken the echo off already. The answer is everything before the
// prompt; the prompt and anything behind it are dropped, so the next command starts with nothing
// pending. On a fault answerPending stays set and the bytes stay in pending.
AnalyserResult<std::string> readAnswer(Session& session, std::string_view command,
                                       int timeLimitMs) {
  auto read = readUntil(
      session, [&] { return promptOffset(session.pending).has_value(); }, timeLimitMs,
      kMostAnswerBytes, "to \"" + std::string(command) + "\"");
  if (!read) {
    return tl::make_unexpected(read.error());
  }
  std::string answer = session.pending.substr(0, *promptOffset(session.pending));
  session.pending.clear();
  session.answerPending = false;
  return answer;
}

}  // namespace

AnalyserResult<std::string> runCommand(Session& session, std::string_view command, int timeLimitMs,
                                       bool refusalIsAnswer) {
  auto sent = sendCommand(session, command, timeLimitMs, false);
  if (!sent) {
    return tl::make_unexpected(sent.error());
  }
  auto answer = readAnswer(session, command, timeLimitMs);
  // With refusalIsAnswer the caller gets the refusal text as an ordinary answer and has to test it
  // with refusal() itself, as connect does for the commands an analyser may lack.
  if (answer && !refusalIsAnswer) {
    const std::string refused = refusal(command, *answer);
    if (!refused.empty()) {
      return fault(session.portName + ": the analyser refused \"" + std::string(command) +
                   "\": " + refused);
    }
  }
  return answer;
}

AnalyserResult<void> connect(Session& session, const std::string& portName) {
  session.portName = portName;
  session.pending.clear();
  // Until a scan is made there is nothing to put back, so restoreSweep after a connect that failed
  // halfway does nothing.
  session.sweepChanged = false;
  SerialResult opened = session.port->open(portName);
  if (!opened.failed()) {
    opened = session.port->makeRaw();
  }
  if (opened.failed()) {
    return fault(portFault(session, opened, "while opening it"));
  }
  if (auto drained = drain(session); !drained) {
    return drained;
  }
  // An empty line: the shell answers with its prompt, which leaves it at a clean line whatever
  // was typed to it before. The first command then drops whatever still came before its echo.
  const SerialResult written = session.port->write("\r");
  if (written.failed()) {
    return fault(portFault(session, written, "while connecting"));
  }
  auto prompted = readUntil(
      session, [&] { return promptOffset(session.pending).has_value(); }, kCommandTimeLimitMs,
      kMostBannerBytes, "to an empty line (is the analyser switched on, and this its port?)");
  if (!prompted) {
    // Bytes without a prompt mean that some other device is talking, which deserves a clearer
    // message than a timeout. The test goes by the wording of readUntil's fault; an interrupt or a
    // lost port is passed on unchanged.
    if (!session.pending.empty() &&
        prompted.error().message.find("no answer") != std::string::npos) {
      return fault(portName + ": this is no NanoVNA shell: it answered \"" +
                   shown(session.pending) + "\" to an empty line, without the prompt \"ch> \"");
    }
    return prompted;
  }
  session.pending.clear();
  if (auto sent = sendCommand(session, "version", kCommandTimeLimitMs, true); !sent) {
    return sent;
  }
  auto version = readAnswer(session, "version", kCommandTimeLimitMs);
  if (!version) {
    return tl::make_unexpected(version.error());
  }
  if (!looksLikeAnalyser(*version)) {
    return fault(portName + ": this is no NanoVNA shell: it answered \"" + shown(*version) +
                 "\" to \"version\"");
  }
  // A refusal here must not end the connection: identify gets an empty text in place of a refused
  // `info`, and the help text as it came.
  auto info = runCommand(session, "info", kCommandTimeLimitMs, true);
  if (!info) {
    return tl::make_unexpected(info.error());
  }
  auto help = runCommand(session, "help", kCommandTimeLimitMs, true);
  if (!help) {
    return tl::make_unexpected(help.error());
  }
  session.identity = identify(*version, refusal("info", *info).empty() ? *info : "", *help);
  auto bandwidth = runCommand(session, "bandwidth", kCommandTimeLimitMs, true);
  if (!bandwidth) {
    return tl::make_unexpected(bandwidth.error());
  }
  // With no bandwidth known, the scan time limit is worked out from the points and an empty
  // optional.
  session.bandwidthHz =
      refusal("bandwidth", *bandwidth).empty() ? parseBandwidthHz(*bandwidth) : std::nullopt;
  // Unlike the optional commands before it, this one has to succeed and parse: without the saved
  // sweep, restoreSweep would have nothing to set back.
  auto sweep = runCommand(session, "sweep");
  if (!sweep) {
    return tl::make_unexpected(sweep.error());
  }
  auto setting = parseSweepSetting(*sweep);
  if (!setting) {
    return fault(portName + ": " + setting.error());
  }
  session.savedSweep = *setting;
  auto cal = runCommand(session, "cal", kCommandTimeLimitMs, true);
  if (!cal) {
    return tl::make_unexpected(cal.error());
  }
  session.calibrated = calibrationApplied(*cal);
  return {};
}

AnalyserResult<ScanData> runScan(Session& session, const ScanRequest& request) {
  if (request.points < 1 || request.points > session.identity.pointsLimit) {
    return fault("a scan of " + std::to_string(request.points) +
                 " points, more than the analyser's " +
                 std::to_string(session.identity.pointsLimit));
  }
  const ScanForm form = session.identity.scanForm;
  const std::string command = scanCommand(request.startHz, request.stopHz, request.points, form);
  const int limit = scanTimeLimitMs(request.points, session.bandwidthHz);
  // Set before the command goes out, because a scan that is interrupted or fails may already have
  // changed the analyser's sweep.
  session.sweepChanged = true;
  if (auto sent = sendCommand(session, command, limit, false); !sent) {
    return tl::make_unexpected(sent.error());
  }
  const std::string what = "to \"" + command + "\"";
  tl::expected<ScanData, std::string> data;
  if (form == ScanForm::Text) {
    auto answer = readAnswer(session, command, limit);
    if (!answer) {
      return tl::make_unexpected(answer.error());
    }
    data = parseScanText(*answer, request.points);
  } else {
    // Exactly so many bytes, never looking for the prompt inside them; an answer that starts
    // as no binary header does ("usage: ...", "scan_bin?") is read as text.
    const std::size_t size = binaryScanBytes(request.points);
    // The mask that the answer should begin with, cut to its low byte. The wait below also accepts
    // the plain mask without the binary bit as the start of a binary answer.
    const char first =
        static_cast<char>(kScanMask | (form == ScanForm::BinaryMask ? kBinaryMaskBit : 0));
    bool text = false;
    auto read = readUntil(
        session,
        [&] {
          // The first byte decides how the end is found. Text ends at its prompt; binary ends by
          // its length, since scan data may happen to contain the prompt's bytes. While nothing is
          // pending, neither is decided.
          if (!session.pending.empty() && session.pending[0] != first &&
              session.pending[0] != static_cast<char>(kScanMask)) {
            text = true;
            return promptOffset(session.pending).has_value();
          }
          return session.pending.size() >= size;
        },
        limit, size + kMostAnswerBytes, what);
    if (!read) {
      return tl::make_unexpected(read.error());
    }
    if (text) {
      const std::string answer = session.pending.substr(0, *promptOffset(session.pending));
      session.pending.clear();
      session.answerPending = false;
      const std::string refused = refusal(command, answer);
      return fault(session.portName + ": the analyser answered \"" +
                   shown(refused.empty() ? answer : refused) + "\" " + what +
                   ", not a binary scan");
    }
    // The scan is cut off by length first, and only then is the prompt looked for in what follows.
    // Anything between the two means that the length assumed for this form was wrong, so the data
    // is not parsed.
    const std::string bytes = session.pending.substr(0, size);
    session.pending.erase(0, size);
    auto after = readAnswer(session, command, kCommandTimeLimitMs);
    if (!after) {
      return tl::make_unexpected(after.error());
    }
    if (!after->empty()) {
      return fault(session.portName + ": the binary scan " + what + " ran on past its " +
                   std::to_string(size) + " bytes: \"" + shown(*after) + "\"");
    }
    data = parseScanBinary(bytes, request.points);
  }
  if (!data) {
    return fault(session.portName + ": " + data.error() + " (" + command + ")");
  }
  // The test rejects undefined values (NaN) as well as infinite ones, in both S parameters, before
  // the points reach the zoom steps and the merge.
  for (const ScanPoint& point : data->points) {
    if (!std::isfinite(point.s21.real()) || !std::isfinite(point.s21.imag()) ||
        !std::isfinite(point.s11.real()) || !std::isfinite(point.s11.imag())) {
      return fault(session.portName + ": the analyser measured an infinite value at " +
                   std::to_string(point.hz) + " Hz: calibrate it again over the span");
    }
  }
  return *std::move(data);
}

AnalyserResult<void> restoreSweep(Session& session) {
  if (!session.sweepChanged || !session.savedSweep) {
    return {};
  }
  // Nothing can be sent any more, so the fault spells out the sweep command with the saved values
  // for the user to set by hand.
  if (session.gone) {
    return fault(session.portName + ": the analyser went away: set its sweep (" +
                 sweepCommand(*session.savedSweep) + ") on the analyser itself");
  }
  // Makes readUntil ignore the interrupt flag, which is typically still set when this runs after
  // an interrupt. Every way out below has to clear it again, or later waits could not be
  // interrupted.
  session.restoring = true;
  if (session.answerPending) {
    // The rest of the answer in flight, to its prompt; a scan's bytes with it.
    auto rest = readUntil(
        session, [&] { return promptOffset(session.pending).has_value(); },
        session.pendingTimeLimitMs,
        kMostAnswerBytes + binaryScanBytes(session.identity.pointsLimit),
        "while finishing the last command");
    if (!rest) {
      session.restoring = false;
      return rest;
    }
    session.answerPending = false;
  }
  // Drops the finished answer and its prompt; the strict echo check in sendCommand would take
  // leftover bytes for a wrong echo.
  session.pending.clear();
  auto set = runCommand(session, sweepCommand(*session.savedSweep));
  AnalyserResult<void> result;
  if (!set) {
    result = tl::make_unexpected(set.error());
  } else if (auto resumed = runCommand(session, "resume"); !resumed) {
    result = tl::make_unexpected(resumed.error());
  } else {
    // Cleared only when both the sweep and `resume` went through, so after a fault another call
    // tries again.
    session.sweepChanged = false;
  }
  session.restoring = false;
  return result;
}

void disconnect(Session& session) {
  if (session.port != nullptr) {
    session.port->close();
  }
}

// Works from wide to narrow: a coarse scan brackets the resonances, the zooms close in on fs and
// then on fp, and dense scans cover both. The loaded width found at fs sets the search for fp and
// the dense scans, so fs has to be resolved first. The first fault ends the measurement and no
// partial result is returned.
AnalyserResult<CrystalSweep> measureCrystal(Session& session, Span span,
                                            const ScanProgress& progress) {
  CrystalSweep result;
  std::vector<std::vector<ScanPoint>> scans;
  const int limit = session.identity.pointsLimit;
  // Every scan goes through here, so that it is announced, counted and kept for the final merge.
  // `progress` is given the number already made, 0 before the first. Of several text scans the
  // coarsest quantum is kept.
  auto scan = [&](const ScanRequest& request) -> AnalyserResult<std::vector<ScanPoint>> {
    if (progress) {
      progress(result.scans, request);
    }
    auto data = runScan(session, request);
    if (!data) {
      return tl::make_unexpected(data.error());
    }
    ++result.scans;
    if (data->quantum > 0) {
      result.quantum = std::max(result.quantum, data->quantum);
    }
    scans.push_back(data->points);
    return data->points;
  };
  // Covers a band with one point per Hz at most: 7000000 to 7000100 Hz has 101 frequencies, so 101
  // points even if the limit is higher. The band must not end below its start, as the subtraction
  // is unsigned.
  auto band = [&](Span within) -> AnalyserResult<std::vector<ScanPoint>> {
    std::vector<std::vector<ScanPoint>> parts;
    // Whole Hz: never more points than the band has frequencies.
    const int points = static_cast<int>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(limit), within.stopHz - within.startHz + 1));
    for (const ScanRequest& request : splitScan(within.startHz, within.stopHz, points, limit)) {
      auto part = scan(request);
      if (!part) {
        return part;
      }
      parts.push_back(*part);
    }
    return mergeScans(parts);
  };
  const std::string where =
      " between " + std::to_string(span.startHz) + " and " + std::to_string(span.stopHz) + " Hz";

  auto coarse = band(span);
  if (!coarse) {
    return tl::make_unexpected(coarse.error());
  }
  const Brackets brackets = bracketResonances(*coarse);
  // Only fs is required of the coarse scan; a missing fp bracket is made up for below.
  if (!brackets.fs) {
    return fault("no resonance" + where + ": is a crystal in the fixture, and the span around it?");
  }
  // fs: zoom in until its peak is resolved.
  SeriesZoom series = zoomSeries(*coarse, span);
  for (int zoom = 0; !series.resolved; ++zoom) {
    if (zoom == kMostZooms) {
      return fault("the series resonance" + where + " did not resolve in " +
                   std::to_string(kMostZooms) + " scans: is the crystal seated well?");
    }
    auto next = band(series.next);
    if (!next) {
      return tl::make_unexpected(next.error());
    }
    series = zoomSeries(*next, span);
  }
  result.fsHz = series.fsHz;
  result.loadedWidthHz = series.loadedWidthHz;

  // fp: zoom in to the dense scans' step.
  const double denseStep = std::max(6 * series.loadedWidthHz / 200, 1.0);
  // Rounded up so that the band begins no lower than fs; it bounds the zooms towards fp.
  const Span aboveFs{static_cast<std::uint64_t>(std::ceil(series.fsHz)), span.stopHz};
  // fp from the coarse scan's bracket; where fp lies within a coarse step of fs (an overtone
  // crystal), the coarse scan cannot show it: three coarse steps above fs, then.
  const double coarseStep = static_cast<double>(span.stopHz - span.startHz) / (limit - 1);
  // With a coarse step of 1000 Hz, fs at 7000000 and a loaded width of 500 Hz, this searches
  // 7000500 to 7003000 Hz.
  Span fpSpan{static_cast<std::uint64_t>(series.fsHz + series.loadedWidthHz),
              static_cast<std::uint64_t>(std::ceil(series.fsHz + 3 * coarseStep))};
  // A bracket that begins within one loaded width of fs is passed over, and the span above stands.
  if (brackets.fp && brackets.fp->lowHz > series.fsHz + series.loadedWidthHz) {
    fpSpan = {static_cast<std::uint64_t>(brackets.fp->lowHz),
              static_cast<std::uint64_t>(std::ceil(brackets.fp->highHz))};
  }
  // The stop is first raised to at least 1 Hz above the start, which matters when the loaded width
  // exceeds three coarse steps, and then held to the measured span. If the start already lies at
  // or beyond the span's end, the result is empty and the check below reports it.
  fpSpan.stopHz = std::min(std::max(fpSpan.stopHz, fpSpan.startHz + 1), span.stopHz);
  if (fpSpan.startHz >= fpSpan.stopHz) {
    return fault("no parallel resonance above fs" + where + ": widen the span above the crystal");
  }
  // Starts unresolved with the search span as its next band, so the first pass of the loop scans
  // it; the fs zoom could start from the coarse scan instead.
  ParallelZoom parallel{false, 0, fpSpan};
  for (int zoom = 0; !parallel.resolved; ++zoom) {
    if (zoom == kMostZooms) {
      return fault("the parallel resonance" + where + " did not resolve in " +
                   std::to_string(kMostZooms) + " scans");
    }
    auto next = band(parallel.next);
    if (!next) {
      return tl::make_unexpected(next.error());
    }
    // The step asked for is 6 loaded widths over 200, but at least 1 Hz: a width of 500 Hz gives
    // 15 Hz, one of 20 Hz gives 1 Hz instead of 0.6.
    parallel = zoomParallel(*next, denseStep, aboveFs);
  }
  result.fpHz = parallel.fpHz;

  // Both resonances are scanned with the loaded width measured at fs, and both stay tied to the
  // user's span.
  for (const double centre : {series.fsHz, parallel.fpHz}) {
    for (const ScanRequest& request : denseScans(centre, series.loadedWidthHz, limit, span)) {
      auto dense = scan(request);
      if (!dense) {
        return tl::make_unexpected(dense.error());
      }
    }
  }
  // The merge takes in the coarse and zoom scans too, not only the dense ones.
  result.points = mergeScans(scans);
  return result;
}

}  // namespace pizora::instruments
