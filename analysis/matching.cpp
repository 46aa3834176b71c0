// Some optimal choice always takes every set as a run of neighbours in frequency order: a
// crystal left out between a set's lowest and highest can replace the set's highest without
// widening it, and two sets that interleave can be split into the lower N and the higher N of
// their members without widening either or their sum. So a pass over the sorted frequencies
// decides, from the highest down, whether each crystal starts a run of N or is left over: the
// best from each position on is the more sets, then the smaller total spread.
#include "analysis/matching.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pizora {

namespace {

struct Best {
  std::size_t sets = 0;
  long double spread = 0;
  bool takes = false;  // whether the run of N starting here is a set
};

bool better(std::size_t sets, long double spread, const Best& than) {
  return sets > than.sets || (sets == than.sets && spread < than.spread);
}

}  // namespace

bool withinTolerance(double lowKHz, double highKHz, double toleranceHz) {
  // The difference of two doubles this close is exact in extended.
  const long double spread = (static_cast<long double>(highKHz) - lowKHz) * 1000;
  const double magnitude = std::fabs(highKHz);
  const long double slack =
      (static_cast<long double>(std::nextafter(magnitude, INFINITY)) - magnitude) * 1000;
  return spread <= toleranceHz + slack;
}

Matching matchSets(const std::vector<double>& kHz, std::size_t size, double toleranceHz) {
  std::vector<std::size_t> order(kHz.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return kHz[a] < kHz[b]; });
  const std::size_t n = order.size();
  std::vector<Best> best(n + 1);
  for (std::size_t i = n; i-- > 0;) {
    best[i] = Best{best[i + 1].sets, best[i + 1].spread, false};
    if (size == 0 || i + size > n) {
      continue;
    }
    if (!withinTolerance(kHz[order[i]], kHz[order[i + size - 1]], toleranceHz)) {
      continue;
    }
    const long double spread =
        (static_cast<long double>(kHz[order[i + size - 1]]) - kHz[order[i]]) * 1000;
    const std::size_t sets = best[i + size].sets + 1;
    const long double total = best[i + size].spread + spread;
    if (better(sets, total, best[i])) {
      best[i] = Best{sets, total, true};
    }
  }
  Matching matching;
  for (std::size_t i = 0; i < n;) {
    if (!best[i].takes) {
      matching.leftOver.push_back(order[i]);
      ++i;
      continue;
    }
    MatchedSet set;
    set.members.assign(order.begin() + static_cast<std::ptrdiff_t>(i),
                       order.begin() + static_cast<std::ptrdiff_t>(i + size));
    set.spreadHz = (static_cast<long double>(kHz[order[i + size - 1]]) - kHz[order[i]]) * 1000;
    matching.sets.push_back(std::move(set));
    i += size;
  }
  return matching;
}

}  // namespace pizora
