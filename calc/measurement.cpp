// The measurement set's defaults and the initial tuning step.
#include "calc/measurement.hpp"

namespace pizora {

// The defaults are the record's own initial values, so they stand in one place.
void setDefaults(MeasurementSet& set) {
  set = MeasurementSet{};
}

// The step starts as a single 0.1 and is widened, so it is not the double nearest 0.1.
double initialStep() {
  return static_cast<double>(0.1f);
}

}  // namespace pizora
