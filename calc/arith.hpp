// Checked extended-precision arithmetic: every operation of the calculation goes through these,
// so a division by zero or a result too large for its field raises its fault at the step that
// met it, and no infinity or NaN is ever handed on. Checks look at operands and results only.
#pragma once

#include <cstdint>
#include <optional>

#include "core/extended.hpp"
#include "numbers/int16.hpp"

namespace pizora {

// Each call takes the site of the step that evaluates it, so its fault names that step.

// A finite nonzero value divided by zero is DivisionByZero; 0 / 0 (or a NaN operand) is Overflow,
// as is a quotient beyond the extended range.
Extended divide(Extended numerator, Extended denominator, std::uint16_t site);

// Overflow when the result is not finite (beyond the extended range, or a NaN operand).
Extended multiply(Extended a, Extended b, std::uint16_t site);
Extended add(Extended a, Extended b, std::uint16_t site);
Extended subtract(Extended a, Extended b, std::uint16_t site);

// Rounds to the field's width (to nearest, ties to even). Overflow when the rounded magnitude
// lies beyond the field's range or the value is not finite; too small a value becomes a
// denormal or zero without a fault.
float storeSingle(Extended value, std::uint16_t site);
double storeDouble(Extended value, std::uint16_t site);

// base raised to exponent. For a positive base, when |exponent * log2(base)| >= 16384 a positive
// product is Overflow and a negative one gives exactly 0. A zero base gives 1 for exponent 0,
// 0 for a positive exponent and IllegalFunctionCall for a negative one. A negative base needs an
// integral exponent (else IllegalFunctionCall) and takes the sign of an odd or even power.
Extended power(Extended base, Extended exponent, std::uint16_t site);

// The two ways power() works out a positive base's power, open to the tests that hold them to
// each other: quick gives the correctly rounded value, or nothing where it cannot be sure of the
// rounding (or the result lies beyond 2^+-64); binary128 is always sure, and raises power()'s
// faults.
namespace power_paths {
std::optional<Extended> quick(Extended base, Extended exponent);
Extended binary128(Extended base, Extended exponent, std::uint16_t site);
}  // namespace power_paths

// The conversion to 16-bit integers, toInt16, lives with the numbers (numbers/int16.hpp), since
// the canvas rounds its coordinates the same way.

// Exact comparison of two extended values; a NaN operand is Overflow, never "unordered".
bool equalExactly(Extended a, Extended b, std::uint16_t site);

}  // namespace pizora
