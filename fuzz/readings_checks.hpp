// What a row read into a crystal's readings promises, checked by the fuzz targets of the
// readings files (CSV and the tool's own JSON).
#pragma once

#include <cmath>
#include <cstddef>
#include <string>

#include "analysis/readings.hpp"
#include "fuzz/fuzz_support.hpp"

namespace pizora::fuzzing {

// Readings that can describe a crystal, so that checkReadings finds nothing wrong, and one
// carried field for each column the tool does not know.
inline void checkRead(const Readings& readings, const Header& header, const std::string& context) {
  const MeasurementSet& set = readings.set;
  for (const double value : {set.f1, set.f2, set.fs, set.fp, double{set.As}, readings.fixture}) {
    require(std::isfinite(value), context + ": a value that is not finite");
  }
  require(0 < set.f1 && set.f1 < set.fs && set.fs < set.f2, context + ": not 0 < f1 < fs < f2");
  require(readings.fpRead ? set.f2 < set.fp : set.fp == 0 && readings.measuredCo.has_value(),
          context + ": fp neither above f2 nor left out for a measured Co");
  require(set.As > 0, context + ": As not above 0");
  require(readings.fixture > 0, context + ": a fixture not above 0");
  require(!readings.measuredCo || (std::isfinite(*readings.measuredCo) && *readings.measuredCo > 0),
          context + ": a measured Co not above 0");
  require(checkReadings(readings).empty(),
          context + ": read, but checkReadings says " + checkReadings(readings));
  std::size_t others = 0;
  for (const HeaderColumn& column : header.columns) {
    others += column.column == Column::Other ? 1 : 0;
  }
  require(readings.carried.size() == others, context + ": not one carried field per column");
}

}  // namespace pizora::fuzzing
