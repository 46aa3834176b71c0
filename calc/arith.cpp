// Checked extended-precision arithmetic. Every fault is found by looking at the operands and the
// result; the floating-point status flags are never consulted.
#include "calc/arith.hpp"

#include <cfloat>
#include <cmath>

#include "core/fault.hpp"

namespace pizora {

namespace {

// The smallest magnitudes that round (to nearest, ties to even) beyond a field's largest finite
// value: the largest value plus half a unit in its last place. Both are exact in extended.
const Extended kSingleOverflowFrom = static_cast<Extended>(FLT_MAX) + std::ldexp(1.0L, 103);
const Extended kDoubleOverflowFrom = static_cast<Extended>(DBL_MAX) + std::ldexp(1.0L, 970);

// |exponent * log2(base)| from which the result leaves the extended range.
constexpr Extended kPowerLimit = 16384;

Extended checkedResult(Extended result, std::uint16_t site) {
  if (!std::isfinite(result)) {
    raiseFault(FaultCode::Overflow, site);
  }
  return result;
}

void rejectNaN(Extended a, Extended b, std::uint16_t site) {
  if (std::isnan(a) || std::isnan(b)) {
    raiseFault(FaultCode::Overflow, site);
  }
}

bool isIntegral(Extended value) {
  return std::trunc(value) == value;
}

// 10 to the powers 0 to 27 are exact in a 64-bit significand (5^27 < 2^63), so multiplying them
// out gives the very value the library's power does, without its slow transcendental steps; the
// solution forms 10^9 three times for every crystal.
constexpr Extended kLargestExactPowerOfTen = 27;

Extended exactPowerOfTen(int exponent) {
  Extended result = 1;
  for (int i = 0; i < exponent; ++i) {
    result *= 10;
  }
  return result;
}

Extended positivePower(Extended base, Extended exponent, std::uint16_t site) {
  if (base == 10 && exponent >= 0 && exponent <= kLargestExactPowerOfTen && isIntegral(exponent)) {
    return exactPowerOfTen(static_cast<int>(exponent));
  }
  const Extended product = exponent * std::log2(base);
  if (std::isnan(product)) {
    raiseFault(FaultCode::Overflow, site);
  }
  if (product >= kPowerLimit) {
    raiseFault(FaultCode::Overflow, site);
  }
  if (product <= -kPowerLimit) {
    return 0;
  }
  // Just under the limit the rounded product may still land a hair outside the range.
  return checkedResult(std::pow(base, exponent), site);
}

}  // namespace

Extended divide(Extended numerator, Extended denominator, std::uint16_t site) {
  rejectNaN(numerator, denominator, site);
  if (denominator == 0) {
    // 0 / 0 is an invalid operation, which wins over the division by zero.
    raiseFault(numerator == 0 ? FaultCode::Overflow : FaultCode::DivisionByZero, site);
  }
  return checkedResult(numerator / denominator, site);
}

Extended multiply(Extended a, Extended b, std::uint16_t site) {
  rejectNaN(a, b, site);
  return checkedResult(a * b, site);
}

Extended add(Extended a, Extended b, std::uint16_t site) {
  rejectNaN(a, b, site);
  return checkedResult(a + b, site);
}

Extended subtract(Extended a, Extended b, std::uint16_t site) {
  rejectNaN(a, b, site);
  return checkedResult(a - b, site);
}

float storeSingle(Extended value, std::uint16_t site) {
  // The negated test also catches a NaN.
  if (!(std::fabs(value) < kSingleOverflowFrom)) {
    raiseFault(FaultCode::Overflow, site);
  }
  return static_cast<float>(value);
}

double storeDouble(Extended value, std::uint16_t site) {
  if (!(std::fabs(value) < kDoubleOverflowFrom)) {
    raiseFault(FaultCode::Overflow, site);
  }
  return static_cast<double>(value);
}

Extended power(Extended base, Extended exponent, std::uint16_t site) {
  rejectNaN(base, exponent, site);
  if (base == 0) {
    if (exponent < 0) {
      raiseFault(FaultCode::IllegalFunctionCall, site);
    }
    return exponent == 0 ? 1 : 0;
  }
  if (base > 0) {
    return positivePower(base, exponent, site);
  }
  if (!isIntegral(exponent)) {
    raiseFault(FaultCode::IllegalFunctionCall, site);
  }
  const Extended magnitude = positivePower(-base, exponent, site);
  const bool odd = std::fmod(exponent, 2.0L) != 0;
  return odd ? -magnitude : magnitude;
}

bool equalExactly(Extended a, Extended b, std::uint16_t site) {
  rejectNaN(a, b, site);
  return a == b;
}

}  // namespace pizora
