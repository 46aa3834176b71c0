/*
 * Evaluates closed-form crystal formulas in plain doubles, keeping no state and raising no Fault,
 * so callers must supply usable values.
 */
#include "calc/crystal_model.hpp"

#include <cmath>
#include <numbers>

namespace pizora {

std::complex<double> seriesS21(const CrystalModel& model, double fixture, double hertz) {
  const double omega = 2 * std::numbers::pi * hertz;
  // Both capacitive reactances divide by omega, so hertz, Cs and Co must be nonzero.
  const std::complex<double> arm(model.Rs, omega * model.Ls - 1 / (omega * model.Cs));
  const std::complex<double> shunt(0, -1 / (omega * model.Co));
  const std::complex<double> crystal = arm * shunt / (arm + shunt);
  return 2 * fixture / (2 * fixture + crystal);
}

double seriesResonanceHz(const CrystalModel& model) {
  return 1 / (2 * std::numbers::pi * std::sqrt(model.Ls * model.Cs));
}

double loadingFactor(const CrystalModel& model, double fixture, double hertz) {
  return 2 * std::numbers::pi * hertz * model.Co * (model.Rs + 2 * fixture);
}

double loadResonanceHz(const CrystalModel& model, double loadFarad) {
  // A loadFarad of 0 is valid here if Co is nonzero.
  return seriesResonanceHz(model) * std::sqrt(1 + model.Cs / (model.Co + loadFarad));
}

double loadResistance(const CrystalModel& model, double loadFarad) {
  // Needs a nonzero loadFarad; Co of 5 pF with 20 pF gives 1.25, so Rs grows 1.5625 times.
  const double factor = 1 + model.Co / loadFarad;
  return model.Rs * factor * factor;
}

}  // namespace pizora
