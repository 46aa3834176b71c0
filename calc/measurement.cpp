// The measurement set's defaults and the initial tuning step.
#include "calc/measurement.hpp"

namespace pizora {

void setDefaults(MeasurementSet& set) {
  set.f1 = 8999;
  set.f2 = 9001;
  set.fs = 9000;
  set.fp = 9005;
  set.As = 1;
  set.spare = 20;
  set.f = 9002;
}

// The step starts as a single 0.1 and is widened, so it is not the double nearest 0.1.
double initialStep() {
  return static_cast<double>(0.1f);
}

}  // namespace pizora
