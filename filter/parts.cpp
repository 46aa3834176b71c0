#include "filter/parts.hpp"

#include <cmath>
#include <numbers>

#include "filter/deterministic.hpp"

namespace pizora::filter {

namespace {

// E12 and E24 as the standard lists them (some values stand off the geometric series); E48 and
// E96 are the series rounded to three figures.
const std::vector<double> kE12{1.0, 1.2, 1.5, 1.8, 2.2, 2.7, 3.3, 3.9, 4.7, 5.6, 6.8, 8.2};
const std::vector<double> kE24{1.0, 1.1, 1.2, 1.3, 1.5, 1.6, 1.8, 2.0, 2.2, 2.4, 2.7, 3.0,
                               3.3, 3.6, 3.9, 4.3, 4.7, 5.1, 5.6, 6.2, 6.8, 7.5, 8.2, 9.1};

// 10^k for a whole k, correctly rounded (a power of ten up to 10^22 is exact, and one division
// rounds once): the same bits everywhere, where pow's may differ in the last place.
double powerOfTen(int k) {
  double p = 1;
  for (int i = 0; i < std::abs(k); ++i) {
    p *= 10;
  }
  return k >= 0 ? p : 1 / p;
}

double decadeOf(double farads) {
  return powerOfTen(static_cast<int>(std::floor(log10Of(farads))));
}

std::vector<double> geometric(int n) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) {
    values.push_back(std::round(100 * powerOf(10.0, static_cast<double>(i) / n)) / 100);
  }
  return values;
}

// The standard value nearest to `farads`, in the decades either side.
double nearest(double farads, const std::vector<double>& values) {
  const double decade = decadeOf(farads);
  double best = 0;
  for (const double scale : {decade / 10, decade, decade * 10}) {
    for (const double v : values) {
      const double candidate = v * scale;
      if (best == 0 || std::abs(candidate - farads) < std::abs(best - farads)) {
        best = candidate;
      }
    }
  }
  return best;
}

double offBy(double value, double farads) {
  return std::abs(value - farads) / farads;
}

}  // namespace

std::vector<double> seriesValues(Series series) {
  switch (series) {
    case Series::E12:
      return kE12;
    case Series::E24:
      return kE24;
    case Series::E48:
      return geometric(48);
    case Series::E96:
      return geometric(96);
    case Series::None:
      break;
  }
  return {};
}

Part standardPart(double farads, Series series, double pairAbove) {
  if (series == Series::None || farads <= 0) {
    return Part{.first = farads};
  }
  const std::vector<double> values = seriesValues(series);
  Part part{.first = nearest(farads, values)};
  if (offBy(part.first, farads) <= pairAbove) {
    return part;
  }
  // The larger of a pair lies between half the value and the value; the smaller makes up the
  // rest.
  const double decade = decadeOf(farads);
  for (const double scale : {decade / 10, decade}) {
    for (const double v : values) {
      const double larger = v * scale;
      if (larger < farads / 2 || larger >= farads) {
        continue;
      }
      const double smaller = nearest(farads - larger, values);
      if (offBy(larger + smaller, farads) < offBy(part.value(), farads)) {
        part = Part{.first = larger, .second = smaller};
      }
    }
  }
  return part;
}

Built withStandardParts(const Ladder& ladder, Series series, double pairAbove) {
  Built built{.ladder = ladder, .seriesC = {}, .couplingC = {}};
  for (double& c : built.ladder.seriesC) {
    const Part part = c == 0 ? Part{} : standardPart(c, series, pairAbove);
    built.seriesC.push_back(part);
    c = part.value();
  }
  for (double& c : built.ladder.couplingC) {
    const Part part = standardPart(c, series, pairAbove);
    built.couplingC.push_back(part);
    c = part.value();
  }
  return built;
}

LNetwork lNetwork(double systemOhms, double filterOhms, double f0, double inductorQ) {
  const double w = 2 * std::numbers::pi * f0;
  const bool upwards = filterOhms > systemOhms;
  const double high = std::max(systemOhms, filterOhms);
  const double low = std::min(systemOhms, filterOhms);
  // Seen from the filter, the inductor's resistance r adds to the system's where the capacitor is
  // at the filter (the system's side is the low one) and takes from the termination's where it
  // is at the system: Q = sqrt(high / (low +- r) - 1). r follows from L; a few rounds settle it.
  double r = 0;
  LNetwork network;
  for (int round = 0; round < 30; ++round) {
    const double lowSide = upwards ? low + r : low - r;
    const double q = std::sqrt(high / lowSide - 1);
    network = LNetwork{.L = q * lowSide / w, .C = q / (high * w), .shuntAtFilter = upwards};
    r = w * network.L / inductorQ;
  }
  return network;
}

Matching matchingFor(const Ladder& ladder, MatchingKind kind, double systemOhms, double inductorQ,
                     double f0) {
  Matching matching;
  matching.kind = kind;
  matching.systemOhms = systemOhms;
  matching.inductorQ = inductorQ;
  matching.f0 = f0;
  matching.input = lNetwork(systemOhms, ladder.R1, f0, inductorQ);
  matching.output = lNetwork(systemOhms, ladder.R2, f0, inductorQ);
  matching.turnsIn = std::sqrt(ladder.R1 / systemOhms);
  matching.turnsOut = std::sqrt(ladder.R2 / systemOhms);
  return matching;
}

}  // namespace pizora::filter
