#include "filter/figures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "filter/deterministic.hpp"

namespace pizora::filter {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Sample {
  double f;
  double loss;
};

double lossAt(const Analysis& at, double f) {
  return lossDb(at(f));
}

// Where the loss crosses `level` between a and b (one side above, one below), by bisection.
double crossing(const Analysis& at, double a, double b, double level) {
  const bool aBelow = lossAt(at, a) <= level;
  for (int i = 0; i < 60; ++i) {
    const double m = (a + b) / 2;
    if ((lossAt(at, m) <= level) == aBelow) {
      a = m;
    } else {
      b = m;
    }
  }
  return (a + b) / 2;
}

// The extreme of the loss near grid point k (a minimum when `lowest`), by golden section.
double extreme(const Analysis& at, const std::vector<Sample>& grid, std::size_t k, bool lowest) {
  double a = grid[k > 0 ? k - 1 : k].f;
  double b = grid[k + 1 < grid.size() ? k + 1 : k].f;
  const double r = (std::sqrt(5.0) - 1) / 2;
  auto value = [&](double f) { return lowest ? lossAt(at, f) : -lossAt(at, f); };
  double c = b - r * (b - a);
  double d = a + r * (b - a);
  double vc = value(c);
  double vd = value(d);
  for (int i = 0; i < 60; ++i) {
    if (vc < vd) {
      b = d;
      d = c;
      vd = vc;
      c = b - r * (b - a);
      vc = value(c);
    } else {
      a = c;
      c = d;
      vc = vd;
      d = a + r * (b - a);
      vd = value(d);
    }
  }
  const double best = std::min({vc, vd, value(grid[k].f)});
  return lowest ? best : -best;
}

double groupDelay(const Analysis& at, double f, double step) {
  const std::complex<double> ratio = at(f + step).s21 / at(f - step).s21;
  return -std::arg(ratio) / (2 * std::numbers::pi * 2 * step);
}

// The edges where the loss first rises above `level`, walking out from grid point k.
std::pair<double, double> edges(const Analysis& at, const std::vector<Sample>& grid, std::size_t k,
                                double level) {
  double low = kNaN;
  double high = kNaN;
  for (std::size_t i = k; i-- > 0;) {
    if (grid[i].loss > level) {
      low = crossing(at, grid[i].f, grid[i + 1].f, level);
      break;
    }
  }
  for (std::size_t i = k + 1; i < grid.size(); ++i) {
    if (grid[i].loss > level) {
      high = crossing(at, grid[i - 1].f, grid[i].f, level);
      break;
    }
  }
  return {low, high};
}

}  // namespace

Span spanFor(const Prototype& prototype, double centre, double bandwidth) {
  // The crystals' Co steepens the upper skirt and eases the lower one: more room below.
  const double omega60 = prototypeOmegaAt(prototype, 60);
  const double half = std::max(3.0, 1.6 * omega60) * bandwidth / 2;
  return Span{
      .low = centre - 2 * half, .high = centre + half, .centre = centre, .bandwidth = bandwidth};
}

Figures measureFigures(const Analysis& at, const Prototype& prototype, const Span& span) {
  // A grid over the span, finer over the passband, where the ripple and the edges are.
  std::vector<Sample> grid;
  const int coarse = 2000;
  for (int i = 0; i <= coarse; ++i) {
    grid.push_back({span.low + (span.high - span.low) * i / coarse, 0});
  }
  const int fine = 1200;
  for (int i = 0; i <= fine; ++i) {
    const double f = span.centre + span.bandwidth * (1.5 * i / fine - 0.75);
    if (f > span.low && f < span.high) {
      grid.push_back({f, 0});
    }
  }
  std::sort(grid.begin(), grid.end(), [](const Sample& a, const Sample& b) { return a.f < b.f; });
  for (Sample& s : grid) {
    s.loss = lossAt(at, s.f);
  }
  std::size_t best = 0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (grid[i].loss < grid[best].loss) {
      best = i;
    }
  }
  Figures figures;
  figures.lossDb = extreme(at, grid, best, true);
  const double least = figures.lossDb;
  auto [low3, high3] = edges(at, grid, best, least + 3);
  auto [low6, high6] = edges(at, grid, best, least + 6);
  auto [low60, high60] = edges(at, grid, best, least + 60);
  figures.bandwidth3 = high3 - low3;
  figures.bandwidth6 = high6 - low6;
  figures.bandwidth60 = high60 - low60;
  figures.shapeFactor = figures.bandwidth60 / figures.bandwidth6;

  // The design band: within the ripple of the least loss for Chebyshev, its outermost points
  // inside the -3 dB band; the -3 dB band itself for Butterworth.
  if (prototype.response == Response::Chebyshev && !std::isnan(figures.bandwidth3)) {
    const double level = least + prototype.rippleDb;
    std::size_t first = grid.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
      if (grid[i].f > low3 && grid[i].f < high3 && grid[i].loss <= level) {
        first = std::min(first, i);
        last = std::max(last, i);
      }
    }
    figures.lower = crossing(at, grid[first - 1].f, grid[first].f, level);
    figures.upper = crossing(at, grid[last].f, grid[last + 1].f, level);
  } else {
    figures.lower = low3;
    figures.upper = high3;
  }
  figures.bandwidth = figures.upper - figures.lower;
  figures.centre = (figures.lower + figures.upper) / 2;

  // The ripple: the highest loss between the first and the last minimum inside the band.
  std::vector<std::size_t> minima;
  std::size_t highest = grid.size();
  for (std::size_t i = 1; i + 1 < grid.size(); ++i) {
    if (grid[i].f > figures.lower && grid[i].f < figures.upper &&
        grid[i].loss <= grid[i - 1].loss && grid[i].loss <= grid[i + 1].loss) {
      minima.push_back(i);
    }
  }
  figures.rippleDb = 0;
  if (minima.size() > 1) {
    for (std::size_t i = minima.front(); i <= minima.back(); ++i) {
      if (highest == grid.size() || grid[i].loss > grid[highest].loss) {
        highest = i;
      }
    }
    figures.rippleDb = extreme(at, grid, highest, false) - least;
  }

  // The ultimate attenuation: the least beyond the -60 dB points, or at the span's ends.
  double ultimate = std::min(grid.front().loss, grid.back().loss);
  for (const Sample& s : grid) {
    if ((!std::isnan(low60) && s.f < low60) || (!std::isnan(high60) && s.f > high60)) {
      ultimate = std::min(ultimate, s.loss);
    }
  }
  figures.ultimateDb = ultimate - least;

  const double step = std::max(figures.bandwidth, 1e-3) * 1e-5;
  figures.delayCentre = groupDelay(at, figures.centre, step);
  figures.delayPeak = 0;
  double returnLoss = INFINITY;
  const int points = 400;
  for (int i = 0; i <= points; ++i) {
    const double f = figures.lower + figures.bandwidth * i / points;
    figures.delayPeak = std::max(figures.delayPeak, groupDelay(at, f, step));
    returnLoss = std::min(returnLoss, -20 * log10Of(magnitude(at(f).s11)));
  }
  figures.returnLossDb = returnLoss;
  return figures;
}

Curve sampleCurve(const Analysis& at, double low, double high, int points) {
  Curve curve;
  const double step = (high - low) * 1e-6;
  for (int i = 0; i <= points; ++i) {
    const double f = low + (high - low) * i / points;
    curve.f.push_back(f);
    curve.lossDb.push_back(lossAt(at, f));
    curve.delay.push_back(groupDelay(at, f, step));
  }
  return curve;
}

}  // namespace pizora::filter
