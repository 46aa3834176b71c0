#include "numbers/int16.hpp"

#include <cmath>

#include "core/fault.hpp"

namespace pizora {

std::int16_t toInt16(Extended value, std::uint16_t site) {
  if (std::isnan(value)) {
    raiseFault(FaultCode::Overflow, site);
  }
  // The fraction value - trunc(value) is always exact, so the tie test is exact too.
  Extended rounded = std::trunc(value);
  const Extended fraction = value - rounded;
  const Extended away = value < 0 ? -1 : 1;
  if (std::fabs(fraction) > 0.5L) {
    rounded += away;
  } else if (std::fabs(fraction) == 0.5L && std::trunc(rounded / 2) != rounded / 2) {
    rounded += away;
  }
  // An infinity fails here too.
  if (rounded < -32768 || rounded > 32767) {
    raiseFault(FaultCode::Overflow, site);
  }
  return static_cast<std::int16_t>(rounded);
}

}  // namespace pizora
