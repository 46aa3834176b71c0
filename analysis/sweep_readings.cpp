#include "analysis/sweep_readings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/text.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora {

namespace {

struct Band {
  std::size_t below = 0;  // the last point left of the peak below the threshold
  std::size_t above = 0;  // the first point right of it below the threshold
  bool belowFound = false;
  bool aboveFound = false;
};

Band bandAround(const Sweep& sweep, std::size_t peak, double threshold) {
  Band band;
  for (std::size_t i = peak; i-- > 0;) {
    if (sweep.dB[i] < threshold) {
      band.below = i;
      band.belowFound = true;
      break;
    }
  }
  for (std::size_t i = peak + 1; i < sweep.dB.size(); ++i) {
    if (sweep.dB[i] < threshold) {
      band.above = i;
      band.aboveFound = true;
      break;
    }
  }
  return band;
}

// Solves the n by n system in m (its last column the right side) in place; false when singular.
bool solveSystem(long double (&m)[4][5], int n) {
  for (int p = 0; p < n; ++p) {
    int best = p;
    for (int r = p + 1; r < n; ++r) {
      if (std::fabs(m[r][p]) > std::fabs(m[best][p])) {
        best = r;
      }
    }
    if (m[best][p] == 0) {
      return false;
    }
    for (int c = 0; c <= n; ++c) {
      std::swap(m[p][c], m[best][c]);
    }
    for (int r = 0; r < n; ++r) {
      if (r != p) {
        const long double factor = m[r][p] / m[p][p];
        for (int c = 0; c <= n; ++c) {
          m[r][c] -= factor * m[p][c];
        }
      }
    }
  }
  for (int r = 0; r < n; ++r) {
    m[r][n] /= m[r][r];
  }
  return true;
}

// A weighted least-squares polynomial of three terms (a parabola) or four (a cubic) through
// points (x, y) with x within [-1, 1], each weighted by 1 / y^2: the noise is a fraction of each
// point. Its least value near the parabola's vertex is where a notch or peak lies.
class LeastSquaresMinimum {
 public:
  explicit LeastSquaresMinimum(int terms) : terms_(terms) {}

  void add(long double x, long double y) {
    const long double w = 1 / (y * y);
    const long double row[4] = {1, x, x * x, x * x * x};
    for (int r = 0; r < terms_; ++r) {
      for (int c = 0; c < terms_; ++c) {
        m_[r][c] += w * row[r] * row[c];
      }
      m_[r][terms_] += w * row[r] * y;
    }
  }

  // From the parabola's vertex, Newton's steps on the derivative b + 2 c x + 3 d x^2; false
  // when the points make no minimum.
  bool solve(long double& x) {
    if (!solveSystem(m_, terms_)) {
      return false;
    }
    const long double b = m_[1][terms_];
    const long double c = m_[2][terms_];
    const long double d = terms_ == 4 ? m_[3][terms_] : 0;
    if (!(c > 0)) {
      return false;
    }
    x = -b / (2 * c);
    for (int step = 0; step < 20; ++step) {
      const long double slope = b + 2 * c * x + 3 * d * x * x;
      const long double curvature = 2 * c + 6 * d * x;
      if (!(curvature > 0)) {
        return false;
      }
      x -= slope / curvature;
    }
    return std::isfinite(x);
  }

  // The polynomial's value at x, once solved.
  long double at(long double x) const {
    const long double d = terms_ == 4 ? m_[3][terms_] : 0;
    return m_[0][terms_] + m_[1][terms_] * x + m_[2][terms_] * x * x + d * x * x * x;
  }

 private:
  int terms_;
  long double m_[4][5] = {};
};

// Near series resonance 1 / |S21|^2 is nearly a parabola in f ((Rs + 2 R0)^2 + X^2 with X
// nearly linear), so a least-squares fit through every point of the band finds the peak far
// better than the highest point does. The current Co takes tilts the parabola, by k across the
// band: a cubic term takes that up, which would otherwise pull fs by about k / 4 of B. False
// when the points make no minimum.
bool fitPeak(const Sweep& sweep, std::size_t first, std::size_t last, double& kHz, double& dB) {
  const double centre = (sweep.kHz[first] + sweep.kHz[last]) / 2;
  const double scale = std::max((sweep.kHz[last] - sweep.kHz[first]) / 2, 1e-300);
  LeastSquaresMinimum fit(last - first + 1 >= kFewestBandPoints + 1 ? 4 : 3);
  for (std::size_t i = first; i <= last; ++i) {
    fit.add((sweep.kHz[i] - centre) / scale, std::pow(10.0L, -sweep.dB[i] / 10.0L));
  }
  long double x = 0;
  if (!fit.solve(x)) {
    return false;
  }
  const long double least = fit.at(x);
  if (!(least > 0) || !(std::fabs(x) <= 1)) {
    return false;
  }
  kHz = static_cast<double>(centre + x * scale);
  dB = static_cast<double>(-10 * std::log10(least));
  return true;
}

constexpr const char* kUnsettledBand =
    "no clear series resonance: the band within 3 dB of the peak does not settle";

// Where the line from point i to point i + 1 crosses `level`.
double crossing(const Sweep& sweep, std::size_t i, double level) {
  const double t = (level - sweep.dB[i]) / (sweep.dB[i + 1] - sweep.dB[i]);
  return sweep.kHz[i] + t * (sweep.kHz[i + 1] - sweep.kHz[i]);
}

Result<FoundReadings> findSeries(const Sweep& sweep) {
  const std::size_t n = sweep.dB.size();
  if (n < kFewestBandPoints + 2) {
    return problem("holds " + std::to_string(n) + " points: too few for a sweep");
  }
  const std::size_t peak = static_cast<std::size_t>(
      std::max_element(sweep.dB.begin(), sweep.dB.end()) - sweep.dB.begin());
  if (peak == 0 || peak == n - 1) {
    return problem("the peak is at the sweep's edge (" + kHzShortText(sweep.kHz[peak]) +
                   "): centre the span on fs");
  }
  double peakDb = sweep.dB[peak];
  double fs = sweep.kHz[peak];
  Band band;
  for (int round = 0; round < 4; ++round) {
    const Band next = bandAround(sweep, peak, peakDb - 3);
    if (!next.belowFound) {
      return problem("f1 is below the sweep's span: the response at its first point (" +
                     kHzShortText(sweep.kHz.front()) +
                     ") is within 3 dB of the peak; widen the span below fs");
    }
    if (!next.aboveFound) {
      return problem("f2 is above the sweep's span: the response at its last point (" +
                     kHzShortText(sweep.kHz.back()) +
                     ") is within 3 dB of the peak; widen the span above fs");
    }
    const std::size_t inside = next.above - next.below - 1;
    if (inside < kFewestBandPoints) {
      const double width = crossing(sweep, next.below, peakDb - 3) <= 0
                               ? 0
                               : crossing(sweep, next.above - 1, peakDb - 3) -
                                     crossing(sweep, next.below, peakDb - 3);
      // kFewestBandPoints + 1 spacings across the band leave at least kFewestBandPoints inside.
      const double span = static_cast<double>(n - 1) * width / (kFewestBandPoints + 1);
      return problem("sweep too coarse: " + std::to_string(inside) +
                     " points within the -3 dB band; narrow the span around fs to at most " +
                     kHzShortText(span) + " (or take more points)");
    }
    if (round > 0 && next.below == band.below && next.above == band.above) {
      break;
    }
    band = next;
    if (!fitPeak(sweep, band.below + 1, band.above - 1, fs, peakDb)) {
      return problem("no clear series resonance: the points within 3 dB of the peak make no peak");
    }
  }
  const double threshold = peakDb - 3;
  // Four rounds that did not settle leave a band found for the peak before the last fit: the
  // crossings are taken on the band of the last threshold, never extrapolated past its points.
  const Band settled = bandAround(sweep, peak, threshold);
  if (!settled.belowFound || !settled.aboveFound || sweep.dB[peak] < threshold ||
      settled.above - settled.below - 1 < kFewestBandPoints) {
    return problem(kUnsettledBand);
  }
  band = settled;
  FoundReadings found;
  found.fs = fs;
  found.peakDb = peakDb;
  found.As = -peakDb;
  found.f1 = crossing(sweep, band.below, threshold);
  found.f2 = crossing(sweep, band.above - 1, threshold);
  found.bandPoints = band.above - band.below - 1;
  if (!(found.f1 <= found.fs && found.fs <= found.f2)) {
    return problem(kUnsettledBand);
  }
  if (!(found.As > 0)) {
    return problem("the peak of |S21| is " + std::to_string(peakDb) +
                   " dB, not below 0 dB: a crystal between the fixture's resistors has loss; "
                   "check the calibration or the --reference level");
  }
  return found;
}

// The most points either side of the notch's deepest that its fit takes. Across the notch Y's
// susceptance bends: its slope changes by about 2 k Rs / (Rs + 2 R0) over half the notch's width
// at 3 dB above the floor, so |Y|^2 is a parabola only near its vertex. A parabola through that
// whole width came off the vertex by a fixed share of the width, more than a point spacing on a
// fine sweep (70 points within the half-width at k 0.1). Bounded by points, the fit's span, and
// with it the error, shrinks with the spacing; the cubic takes up the bend, leaving a few
// thousandths of a spacing at most.
constexpr std::size_t kNotchSidePoints = 16;

// The greatest loss above f2, refined by a fit through it and the notch's points around it,
// within a point spacing of it.
Result<double> findParallel(const Sweep& sweep, double f2, double peakDb) {
  const std::size_t n = sweep.kHz.size();
  const std::size_t first = static_cast<std::size_t>(
      std::upper_bound(sweep.kHz.begin(), sweep.kHz.end(), f2) - sweep.kHz.begin());
  if (first >= n) {
    return problem("fp is above the sweep's span, which ends at " + kHzShortText(sweep.kHz.back()) +
                   ": widen the span above fs, or add a wide sweep that reaches fp");
  }
  const std::size_t deepest = static_cast<std::size_t>(
      std::min_element(sweep.dB.begin() + static_cast<long>(first), sweep.dB.end()) -
      sweep.dB.begin());
  if (deepest == n - 1) {
    return problem("fp is above the sweep's span: the loss still grows at its last point (" +
                   kHzShortText(sweep.kHz.back()) +
                   "); widen the span above fs, or add a wide sweep that reaches fp");
  }
  const double rise =
      *std::max_element(sweep.dB.begin() + static_cast<long>(deepest) + 1, sweep.dB.end()) -
      sweep.dB[deepest];
  if (deepest == first || rise < 3 || sweep.dB[deepest] > peakDb - 10) {
    return problem("no clear parallel resonance: the deepest point above fs (" +
                   kHzShortText(sweep.kHz[deepest]) + ", " + std::to_string(sweep.dB[deepest]) +
                   " dB) is no notch; widen the span above fs to reach fp");
  }
  // Near parallel resonance S21 / (1 - S21) = 2 R0 Y, and |Y|^2 is nearly a parabola in f;
  // without the phase, |S21|^2 / (1 - |S21|^2) stands for |2 R0 Y|^2 (Y's real part is small
  // there), and it is least where |S21| is. A weighted least-squares fit through the notch's
  // points within 3 dB of its floor, and at most kNotchSidePoints either side of the deepest,
  // finds its least value; a cubic where it has 5 points, a parabola where fewer.
  std::size_t low = deepest - 1;
  std::size_t last = deepest + 1;
  const double floor = sweep.dB[deepest] + 3;
  while (low > first && deepest - low < kNotchSidePoints && sweep.dB[low - 1] < floor) {
    --low;
  }
  while (last + 1 < n && last - deepest < kNotchSidePoints && sweep.dB[last + 1] < floor) {
    ++last;
  }
  const double centre = sweep.kHz[deepest];
  const double scale = std::max(sweep.kHz[last] - sweep.kHz[low], 1e-300);
  LeastSquaresMinimum fit(last - low + 1 >= 5 ? 4 : 3);
  for (std::size_t i = low; i <= last; ++i) {
    const long double p = std::pow(10.0L, sweep.dB[i] / 10.0L);
    fit.add((sweep.kHz[i] - centre) / scale, p / (1 - std::min(p, 0.99L)));
  }
  long double x = 0;
  const double offset = fit.solve(x) ? static_cast<double>(x * scale) : 0;
  return centre +
         std::clamp(offset, sweep.kHz[deepest - 1] - centre, sweep.kHz[deepest + 1] - centre);
}

double storedDouble(double value) {
  return readStrictNumber(shortestText(value, NumberKind::Double), NumberKind::Double,
                          DecimalMark::Point)
      .value;
}

}  // namespace

Result<FoundReadings> findReadings(const Sweep& narrow, const Sweep* wide) {
  Result<FoundReadings> found = findSeries(narrow);
  if (!found) {
    return found;
  }
  const Sweep& parallel = wide != nullptr ? *wide : narrow;
  const Result<double> fp = findParallel(parallel, found->f2, found->peakDb);
  if (!fp) {
    return tl::unexpected<Problem>(fp.error());
  }
  found->fp = *fp;
  return found;
}

void storeFoundReadings(const FoundReadings& found, MeasurementSet& set) {
  set.f1 = storedDouble(found.f1);
  set.f2 = storedDouble(found.f2);
  set.fs = storedDouble(found.fs);
  set.fp = storedDouble(found.fp);
  set.As = static_cast<float>(readStrictNumber(shortestText(found.As, NumberKind::Double),
                                               NumberKind::Single, DecimalMark::Point)
                                  .value);
}

}  // namespace pizora
