// The scan plan's decisions. Double precision.
#include "instruments/scan_plan.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

namespace pizora::instruments {

namespace {

double magnitude(const ScanPoint& point) {
  return std::abs(point.s21);
}

// The phase's sign as its imaginary part's: the real part of S21 of a passive part in series
// between two equal resistors is never negative.
bool capacitive(const ScanPoint& point) {
  return point.s21.imag() > 0;
}

double stepOf(const std::vector<ScanPoint>& scan) {
  if (scan.size() < 2) {
    return 1;
  }
  return static_cast<double>(scan.back().hz - scan.front().hz) /
         static_cast<double>(scan.size() - 1);
}

// Where the imaginary part crosses 0 between points i and i + 1, linearly.
double crossing(const std::vector<ScanPoint>& scan, std::size_t i) {
  const double a = scan[i].s21.imag();
  const double b = scan[i + 1].s21.imag();
  const double low = static_cast<double>(scan[i].hz);
  const double high = static_cast<double>(scan[i + 1].hz);
  if (a == b) {
    return (low + high) / 2;
  }
  return std::clamp(low + (high - low) * a / (a - b), low, high);
}

// The sign change (falling: capacitive to inductive, else rising) nearest index `near`, from
// index `from` on; none when the phase does not change sign there.
std::optional<std::size_t> nearestChange(const std::vector<ScanPoint>& scan, std::size_t near,
                                         std::size_t from, bool falling) {
  std::optional<std::size_t> best;
  for (std::size_t i = from; i + 1 < scan.size(); ++i) {
    const bool change = falling ? (capacitive(scan[i]) && !capacitive(scan[i + 1]))
                                : (!capacitive(scan[i]) && capacitive(scan[i + 1]));
    if (!change) {
      continue;
    }
    const auto distance = [near](std::size_t at) {
      // The change lies between `at` and `at + 1`.
      return near <= at ? at - near : near - at - 1;
    };
    if (!best || distance(i) < distance(*best)) {
      best = i;
    }
  }
  return best;
}

Bracket around(const std::vector<ScanPoint>& scan, std::size_t peak,
               std::optional<std::size_t> change) {
  if (change) {
    return {static_cast<double>(scan[*change].hz), static_cast<double>(scan[*change + 1].hz),
            crossing(scan, *change)};
  }
  const std::size_t low = peak == 0 ? 0 : peak - 1;
  const std::size_t high = std::min(peak + 1, scan.size() - 1);
  return {static_cast<double>(scan[low].hz), static_cast<double>(scan[high].hz),
          static_cast<double>(scan[peak].hz)};
}

Span clampSpan(double lowHz, double highHz, Span limits) {
  const double low = std::max(std::floor(lowHz), static_cast<double>(limits.startHz));
  const double high = std::min(std::ceil(highHz), static_cast<double>(limits.stopHz));
  const auto start = static_cast<std::uint64_t>(std::max(low, 0.0));
  const auto stop = static_cast<std::uint64_t>(std::max(high, 0.0));
  return {start, std::max(stop, start + 1)};
}

// The frequency where |S21| falls through `level` between points i and j = i +- 1, linearly.
double levelCrossing(const ScanPoint& inside, const ScanPoint& outside, double level) {
  const double a = magnitude(inside);
  const double b = magnitude(outside);
  const double f = static_cast<double>(inside.hz);
  const double g = static_cast<double>(outside.hz);
  return a == b ? f : f + (g - f) * (a - level) / (a - b);
}

}  // namespace

Span nominalSpan(double nominalHz) {
  return {static_cast<std::uint64_t>(std::floor(nominalHz * (1 - 0.001))),
          static_cast<std::uint64_t>(std::ceil(nominalHz * (1 + 0.006)))};
}

std::vector<ScanRequest> splitScan(std::uint64_t startHz, std::uint64_t stopHz, int points,
                                   int limit) {
  std::vector<ScanRequest> scans;
  if (points < 2 || limit < 2 || stopHz <= startHz) {
    scans.push_back({startHz, stopHz, std::max(points, 1)});
    return scans;
  }
  const double span = static_cast<double>(stopHz - startHz);
  const auto at = [&](int index) {
    return startHz + static_cast<std::uint64_t>(std::llround(span * index / (points - 1)));
  };
  // Each scan after the first repeats the last point of the one before, which the merge drops.
  for (int first = 0; first < points - 1; first += limit - 1) {
    const int last = std::min(first + limit - 1, points - 1);
    scans.push_back({at(first), at(last), last - first + 1});
  }
  return scans;
}

Brackets bracketResonances(const std::vector<ScanPoint>& scan) {
  Brackets brackets;
  if (scan.size() < 3) {
    return brackets;
  }
  std::vector<double> levels;
  for (const ScanPoint& point : scan) {
    levels.push_back(magnitude(point));
  }
  const std::size_t peak =
      static_cast<std::size_t>(std::max_element(levels.begin(), levels.end()) - levels.begin());
  std::vector<double> sorted = levels;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  if (!(levels[peak] >= 2 * median)) {
    return brackets;
  }
  brackets.fs = around(scan, peak, nearestChange(scan, peak, 0, true));
  // fp: the notch above fs, past the fs bracket.
  std::size_t from = peak + 1;
  while (from < scan.size() && static_cast<double>(scan[from].hz) <= brackets.fs->highHz) {
    ++from;
  }
  if (from >= scan.size()) {
    return brackets;
  }
  const std::size_t notch = static_cast<std::size_t>(
      std::min_element(levels.begin() + static_cast<std::ptrdiff_t>(from), levels.end()) -
      levels.begin());
  brackets.fp = around(scan, notch, nearestChange(scan, notch, from - 1, false));
  return brackets;
}

SeriesZoom zoomSeries(const std::vector<ScanPoint>& scan, Span limits) {
  SeriesZoom zoom;
  if (scan.size() < 3) {
    zoom.next = limits;
    return zoom;
  }
  const double step = stepOf(scan);
  std::size_t peak = 0;
  for (std::size_t i = 1; i < scan.size(); ++i) {
    if (magnitude(scan[i]) > magnitude(scan[peak])) {
      peak = i;
    }
  }
  const double level = magnitude(scan[peak]) / std::sqrt(2.0);
  std::size_t low = peak;
  while (low > 0 && magnitude(scan[low - 1]) >= level) {
    --low;
  }
  std::size_t high = peak;
  while (high + 1 < scan.size() && magnitude(scan[high + 1]) >= level) {
    ++high;
  }
  const bool lowFound = low > 0;
  const bool highFound = high + 1 < scan.size();
  const double first = static_cast<double>(scan.front().hz);
  const double last = static_cast<double>(scan.back().hz);
  const double span = last - first;
  // The peak between its neighbours, by the parabola through the three: the -3 dB points'
  // middle lies off fs where Co tilts the peak.
  zoom.fsHz = static_cast<double>(scan[peak].hz);
  if (peak > 0 && peak + 1 < scan.size()) {
    const double a = magnitude(scan[peak - 1]);
    const double b = magnitude(scan[peak]);
    const double c = magnitude(scan[peak + 1]);
    const double curvature = a - 2 * b + c;
    if (curvature < 0) {
      zoom.fsHz += step * std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
    }
  }
  if (lowFound && highFound) {
    const double f1 = levelCrossing(scan[low], scan[low - 1], level);
    const double f2 = levelCrossing(scan[high], scan[high + 1], level);
    const double width = f2 - f1;
    if (width >= kResolvedSteps * step || step <= 1) {
      zoom.resolved = true;
      zoom.loadedWidthHz = std::max(width, 1.0);
      return zoom;
    }
    if (width >= 2 * step) {
      zoom.next = clampSpan(zoom.fsHz - 2 * width, zoom.fsHz + 2 * width, limits);
      return zoom;
    }
    // The peak falls between points: the phase's fall through 0 brackets it.
    const Bracket bracket = around(scan, peak, nearestChange(scan, peak, 0, true));
    zoom.next = clampSpan(bracket.lowHz - step, bracket.highHz + step, limits);
    return zoom;
  }
  // An edge of the peak lies outside the scan: wider, around the peak.
  if (first <= static_cast<double>(limits.startHz) && last >= static_cast<double>(limits.stopHz)) {
    // Already the whole span: the band is as wide as the span allows.
    zoom.resolved = true;
    zoom.loadedWidthHz = std::max(span, 1.0);
    return zoom;
  }
  zoom.next = clampSpan(zoom.fsHz - 1.5 * span, zoom.fsHz + 1.5 * span, limits);
  return zoom;
}

ParallelZoom zoomParallel(const std::vector<ScanPoint>& scan, double stepHz, Span limits) {
  ParallelZoom zoom;
  if (scan.size() < 3) {
    zoom.next = limits;
    return zoom;
  }
  const double step = stepOf(scan);
  std::size_t notch = 0;
  for (std::size_t i = 1; i < scan.size(); ++i) {
    if (magnitude(scan[i]) < magnitude(scan[notch])) {
      notch = i;
    }
  }
  const Bracket bracket = around(scan, notch, nearestChange(scan, notch, 0, false));
  zoom.fpHz = bracket.hz;
  if (step <= stepHz || step <= 1) {
    zoom.resolved = true;
    return zoom;
  }
  zoom.next = clampSpan(bracket.lowHz - step, bracket.highHz + step, limits);
  return zoom;
}

std::vector<ScanRequest> denseScans(double centreHz, double loadedWidthHz, int limit, Span limits) {
  const Span band = clampSpan(centreHz - 3 * loadedWidthHz, centreHz + 3 * loadedWidthHz, limits);
  const std::uint64_t width = band.stopHz - band.startHz;
  // 200 points within: 201 points, 200 steps; every whole Hz where the steps would be smaller.
  const int points = width >= 200 ? 201 : static_cast<int>(width) + 1;
  return splitScan(band.startHz, band.stopHz, points, limit);
}

std::vector<ScanPoint> mergeScans(const std::vector<std::vector<ScanPoint>>& scans) {
  std::vector<ScanPoint> merged;
  for (const auto& scan : scans) {
    merged.insert(merged.end(), scan.begin(), scan.end());
  }
  // Stable: of equal frequencies the later scan's point stands last, and is kept.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const ScanPoint& a, const ScanPoint& b) { return a.hz < b.hz; });
  std::vector<ScanPoint> unique;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (i + 1 < merged.size() && merged[i + 1].hz == merged[i].hz) {
      continue;
    }
    unique.push_back(merged[i]);
  }
  return unique;
}

}  // namespace pizora::instruments
