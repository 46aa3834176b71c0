// How one crystal is measured: a coarse scan of the user's span, scans zooming in on the series
// resonance fs (the peak of |S21|) and the parallel resonance fp (its notch above fs), then dense
// scans around both, merged into one sweep. Pure decisions on scans already made; the session
// makes them. Frequencies in Hz (whole Hz where the analyser is asked), double precision.
//
// A coarse step much wider than the loaded bandwidth B_L can step over fs and fp, so the peak
// and the notch are bracketed by the sign of S21's phase as well as by its magnitude: the crystal
// is capacitive (phase above 0) below fs and above fp, inductive (below 0) between them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "instruments/shell_protocol.hpp"

namespace pizora::instruments {

struct Span {
  std::uint64_t startHz = 0;
  std::uint64_t stopHz = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// The span for a nominal frequency: 0.1 % below it to 0.6 % above (fp lies up to about 0.4 %
// above fs), rounded outwards to whole Hz.
Span nominalSpan(double nominalHz);

struct ScanRequest {
  std::uint64_t startHz = 0;
  std::uint64_t stopHz = 0;
  int points = 0;
  friend bool operator==(const ScanRequest&, const ScanRequest&) = default;
};

// `points` points evenly spread from startHz to stopHz (whole Hz), in scans of at most `limit`
// points that meet end to end: each starts where the one before ended, so the merged sweep
// holds `points` distinct frequencies.
std::vector<ScanRequest> splitScan(std::uint64_t startHz, std::uint64_t stopHz, int points,
                                   int limit);

// A frequency interval that holds a resonance, and the best guess inside it.
struct Bracket {
  double lowHz = 0;
  double highHz = 0;
  double hz = 0;
};

// fs and fp on a scan: fs by the phase falling through 0 nearest the largest |S21| (else the
// points either side of it), fp by the phase rising through 0 nearest the smallest |S21| above
// fs (else the points either side of it). None where the scan shows no resonance: a peak of
// |S21| less than twice its median, or no point above fs.
struct Brackets {
  std::optional<Bracket> fs;
  std::optional<Bracket> fp;
};
Brackets bracketResonances(const std::vector<ScanPoint>& scan);

// What a scan around fs says next: whether its peak is resolved (the -3 dB points found on
// both sides, at least kResolvedSteps steps apart), and if not the interval to scan next.
struct SeriesZoom {
  bool resolved = false;
  double fsHz = 0;
  double loadedWidthHz = 0;  // B_L, between the -3 dB points; when resolved
  Span next;                 // when not resolved
};
inline constexpr int kResolvedSteps = 8;
SeriesZoom zoomSeries(const std::vector<ScanPoint>& scan, Span limits);

// The same around fp: resolved once the scan's step is at most `stepHz`.
struct ParallelZoom {
  bool resolved = false;
  double fpHz = 0;
  Span next;
};
ParallelZoom zoomParallel(const std::vector<ScanPoint>& scan, double stepHz, Span limits);

// The dense scans around a resonance at `centreHz`: centre +- 3 B_L with at least 200 points
// within (every whole Hz there when that is fewer, a band narrower than 33 Hz), within `limits`,
// in scans of at most `limit` points.
std::vector<ScanRequest> denseScans(double centreHz, double loadedWidthHz, int limit, Span limits);

// The scans' points as one sweep of rising frequencies; where two scans hold the same
// frequency, the later one's point.
std::vector<ScanPoint> mergeScans(const std::vector<std::vector<ScanPoint>>& scans);

}  // namespace pizora::instruments
