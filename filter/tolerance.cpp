/*
 * Repeats the analysis of a ladder on randomly altered copies and condenses each figure into a low
 * and a high value. One generator feeds all the draws in a fixed order, capacitors before
 * crystals, so changing that order or adding a draw changes the results. The matching stays at its
 * given values in every trial. Each figure is sorted separately, so the lows of two figures need
 * not come from the same trial.
 */
#include "filter/tolerance.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "filter/deterministic.hpp"

namespace pizora::filter {

namespace {

// A 64-bit generator (splitmix64) and the uniform and normal numbers from it: defined to the bit,
// where the standard library's distributions differ between implementations.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15u;

  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // In (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0; }
  // Box and Muller's transform.
  double normal() {
    // Drawn in separate statements to fix which number comes first; u is never 0, so its logarithm
    // is finite.
    const double u = uniform();
    const double v = uniform();
    return std::sqrt(-2 * lnOf(u)) * cosPi(2 * v);
  }
};

// Of the trials that reach the level; NaN where none does.
Spread spreadOf(std::vector<double> values) {
  // NaN has no place in an ordering, so it must go before the sort.
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) {
    return Spread{.low = NAN, .high = NAN};
  }
  std::sort(values.begin(), values.end());
  auto at = [&](double share) {
    // Falls between two sorted values as a rule: five values give 0.05 * 4 = 0.2, so 0.8 of the
    // first plus 0.2 of the second.
    const double index = share * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(index));
    // Stays on the last value when there is none above, as with a single value.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double t = index - static_cast<double>(below);
    return values[below] * (1 - t) + values[above] * t;
  };
  return Spread{.low = at(0.05), .high = at(0.95)};
}

}  // namespace

Tolerances toleranceAnalysis(const Ladder& ladder, const Matching& matching,
                             const Prototype& prototype, const Span& span, double capTolerance,
                             int trials) {
  Random random;
  std::vector<double> bandwidth;
  std::vector<double> bandwidth3;
  std::vector<double> ripple;
  std::vector<double> loss;
  for (int trial = 0; trial < trials; ++trial) {
    // A fresh copy each time, so that deviations do not add up from trial to trial.
    Ladder varied = ladder;
    for (double& c : varied.seriesC) {
      // With a tolerance of 0.05, a draw of 0.9 gives a factor of 1.04. An absent capacitor stays
      // 0 but still uses up a draw.
      c *= 1 + capTolerance * (2 * random.uniform() - 1);
    }
    for (double& c : varied.couplingC) {
      c *= 1 + capTolerance * (2 * random.uniform() - 1);
    }
    for (Crystal& crystal : varied.crystals) {
      // A crystal without uncertainties keeps its values and takes no draws.
      if (crystal.uncertainty) {
        const Uncertainty& u = *crystal.uncertainty;
        crystal.fr += u.fr * random.normal();
        // The normal distribution has no lower bound, and a negative resistance would act as gain.
        crystal.Rs = std::max(0.0, crystal.Rs + u.Rs * random.normal());
        crystal.Ls += u.Ls * random.normal();
        crystal.Co += u.Co * random.normal();
      }
    }
    const Figures figures =
        measureFigures([&](double f) { return analyse(varied, matching, f); }, prototype, span);
    bandwidth.push_back(figures.bandwidth);
    bandwidth3.push_back(figures.bandwidth3);
    ripple.push_back(figures.rippleDb);
    loss.push_back(figures.lossDb);
  }
  // The count is of the trials run; a spread may rest on fewer, and with none it is NaN.
  return Tolerances{.bandwidth = spreadOf(bandwidth),
                    .bandwidth3 = spreadOf(bandwidth3),
                    .rippleDb = spreadOf(ripple),
                    .lossDb = spreadOf(loss),
                    .trials = trials};
}

}  // namespace pizora::filter
