// Checked extended arithmetic: which operands fault with which code, the rounding at the store,
// the power operation's edge rules and the 16-bit conversion.
#include "calc/arith.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "calc/measurement.hpp"
#include "core/fault.hpp"
#include "tests/support/fault_assertions.hpp"

namespace pizora {
namespace {

constexpr std::uint16_t kSite = site::arith + 7;
const Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();
const Extended kInfinity = std::numeric_limits<Extended>::infinity();

// Expected outcome of a case: either a value (compared exactly, its sign included) or a fault
// code, raised at the caller's site.
struct Expect {
  std::optional<Extended> value;
  FaultCode fault = FaultCode::None;
};

Expect gives(Extended value) {
  return {value, FaultCode::None};
}
Expect faults(FaultCode code) {
  return {std::nullopt, code};
}

template <typename Operation>
void check(Operation operation, const Expect& expect, const std::string& what) {
  SCOPED_TRACE(what);
  if (expect.value) {
    Extended value = 0;
    ASSERT_NO_FAULT(value = operation());
    EXPECT_EQ(value, *expect.value);
    EXPECT_EQ(std::signbit(value), std::signbit(*expect.value)) << "sign";
  } else {
    EXPECT_FAULT_AT(operation(), expect.fault, kSite);  // the caller's site
  }
}

struct BinaryCase {
  const char* name;
  Extended a;
  Extended b;
  Expect expect;
};

TEST(CheckedDivide, FaultsOnZeroDivisorAndOverflowOnly) {
  const BinaryCase cases[] = {
      {"0 / 0 is invalid, not a division by zero", 0, 0, faults(FaultCode::Overflow)},
      {"-0 / 0 is invalid too", -0.0L, 0, faults(FaultCode::Overflow)},
      {"finite / 0", 1, 0, faults(FaultCode::DivisionByZero)},
      {"negative / -0", -5, -0.0L, faults(FaultCode::DivisionByZero)},
      {"denormal / 0", LDBL_TRUE_MIN, 0, faults(FaultCode::DivisionByZero)},
      {"quotient beyond the extended range", LDBL_MAX, 0.5L, faults(FaultCode::Overflow)},
      {"NaN operand", kNaN, 1, faults(FaultCode::Overflow)},
      {"0 / finite", 0, 7, gives(0)},
      {"exact quotient", 1e9L, 4, gives(2.5e8L)},
      {"inexact quotient rounds to nearest", 1, 3, gives(1.0L / 3)},
      {"underflow is no fault", LDBL_TRUE_MIN, 4, gives(0)},
  };
  for (const BinaryCase& c : cases) {
    check([&] { return divide(c.a, c.b, kSite); }, c.expect, c.name);
  }
}

TEST(CheckedMultiplyAddSubtract, FaultOnlyWhenTheResultIsNotFinite) {
  const BinaryCase products[] = {
      {"beyond the extended range", LDBL_MAX, 2, faults(FaultCode::Overflow)},
      {"large but in range", LDBL_MAX, 0.5L, gives(LDBL_MAX / 2)},
      {"zero times infinity is invalid", 0, kInfinity, faults(FaultCode::Overflow)},
      {"NaN operand", 3, kNaN, faults(FaultCode::Overflow)},
      {"beyond double range is fine in extended", DBL_MAX, DBL_MAX,
       gives(static_cast<Extended>(DBL_MAX) * DBL_MAX)},
      {"underflow to a denormal", LDBL_MIN, 0.25L, gives(LDBL_MIN / 4)},
  };
  for (const BinaryCase& c : products) {
    check([&] { return multiply(c.a, c.b, kSite); }, c.expect, c.name);
  }
  const BinaryCase sums[] = {
      {"sum beyond the range", LDBL_MAX, LDBL_MAX, faults(FaultCode::Overflow)},
      {"infinity minus infinity is invalid", kInfinity, -kInfinity, faults(FaultCode::Overflow)},
      {"ordinary sum", 100, 12.5L, gives(112.5L)},
      {"NaN operand", kNaN, 2, faults(FaultCode::Overflow)},
      {"NaN beside infinity", kInfinity, kNaN, faults(FaultCode::Overflow)},
  };
  for (const BinaryCase& c : sums) {
    check([&] { return add(c.a, c.b, kSite); }, c.expect, c.name);
  }
  const BinaryCase differences[] = {
      {"difference beyond the range", -LDBL_MAX, LDBL_MAX, faults(FaultCode::Overflow)},
      {"ordinary difference", 9001, 8999, gives(2)},
      {"NaN operand", kNaN, kNaN, faults(FaultCode::Overflow)},
  };
  for (const BinaryCase& c : differences) {
    check([&] { return subtract(c.a, c.b, kSite); }, c.expect, c.name);
  }
}

struct StoreCase {
  const char* name;
  Extended value;
  Expect expect;
};

TEST(StoreSingle, RoundsToNearestEvenAndFaultsBeyondTheSingleRange) {
  // From FLT_MAX plus half a unit in its last place a value rounds beyond the range.
  const Extended overflowFrom = static_cast<Extended>(FLT_MAX) + std::ldexp(1.0L, 103);
  const StoreCase cases[] = {
      {"largest single", FLT_MAX, gives(FLT_MAX)},
      {"just below the rounding limit rounds down to FLT_MAX", std::nextafter(overflowFrom, 0.0L),
       gives(FLT_MAX)},
      {"the halfway point rounds to even, beyond the range", overflowFrom,
       faults(FaultCode::Overflow)},
      {"negative beyond the range", -overflowFrom, faults(FaultCode::Overflow)},
      {"3.5E+38", 3.5e38L, faults(FaultCode::Overflow)},
      {"infinity", kInfinity, faults(FaultCode::Overflow)},
      {"NaN", kNaN, faults(FaultCode::Overflow)},
      {"tie rounds to even (down)", 1 + std::ldexp(1.0L, -24), gives(1)},
      {"tie rounds to even (up)", 1 + 3 * std::ldexp(1.0L, -24), gives(1 + std::ldexp(1.0L, -22))},
      {"becomes a denormal", std::ldexp(1.0L, -140), gives(std::ldexp(1.0L, -140))},
      {"too small becomes zero", 1e-50L, gives(0)},
      {"negative too small becomes -0", -1e-50L, gives(-0.0L)},
  };
  for (const StoreCase& c : cases) {
    check([&] { return static_cast<Extended>(storeSingle(c.value, kSite)); }, c.expect, c.name);
  }
}

TEST(StoreDouble, RoundsToNearestEvenAndFaultsBeyondTheDoubleRange) {
  const Extended overflowFrom = static_cast<Extended>(DBL_MAX) + std::ldexp(1.0L, 970);
  const StoreCase cases[] = {
      {"largest double", DBL_MAX, gives(DBL_MAX)},
      {"just below the rounding limit", std::nextafter(overflowFrom, 0.0L), gives(DBL_MAX)},
      {"the halfway point", overflowFrom, faults(FaultCode::Overflow)},
      {"1E+309", 1e309L, faults(FaultCode::Overflow)},
      {"-1E+309", -1e309L, faults(FaultCode::Overflow)},
      {"NaN", kNaN, faults(FaultCode::Overflow)},
      {"tie rounds to even", 1 + std::ldexp(1.0L, -53), gives(1)},
      {"beyond single range is fine", 1e300L, gives(1e300)},
      {"too small becomes zero", 1e-400L, gives(0)},
  };
  for (const StoreCase& c : cases) {
    check([&] { return static_cast<Extended>(storeDouble(c.value, kSite)); }, c.expect, c.name);
  }
}

TEST(Power, GigaIsExact) {
  EXPECT_EQ(power(10, 9, kSite), 1e9L);
  EXPECT_EQ(power(10, 0, kSite), 1);
  EXPECT_EQ(power(10, 1, kSite), 10);
}

// The library's power at run time; the compiler would fold a constant call with its own,
// correctly rounded, arithmetic.
Extended libraryPower(Extended base, Extended exponent) {
  volatile Extended held = exponent;
  return std::pow(base, static_cast<Extended>(held));
}

// The whole powers of ten that are multiplied out rather than taken through the library give
// its values bit for bit, and so do the first ones past them, which it still computes.
TEST(Power, WholePowersOfTenAreTheLibrarysValues) {
  Extended exact = 1;
  for (int n = 0; n <= 30; ++n) {
    SCOPED_TRACE(n);
    const Extended result = power(10, n, kSite);
    EXPECT_EQ(result, libraryPower(10, n));
    if (n <= 27) {
      EXPECT_EQ(result, exact);  // exact in a 64-bit significand up to 10^27
    }
    exact *= 10;
  }
  // A fraction or a negative exponent is never taken for a whole power, and is correctly
  // rounded (where glibc's powl is a unit in the last place off for 10^-2).
  volatile Extended hundred = 100;
  EXPECT_EQ(power(10, -2, kSite), 1 / hundred);
  // 10^8.5 = 316227766.0168379331998893544432718533719555...
  EXPECT_EQ(power(10, 8.5L, kSite), 316227766.0168379331998893544432718533719555L);
}

// Powers whose exact value lies halfway between two extended values round to the even one,
// as the single rounding of one multiplication does; an approximation alone could land on
// either side. Each expected value is such a multiplication at run time.
TEST(Power, HalfwayValuesRoundToEven) {
  struct HalfwayCase {
    const char* name;
    Extended base;
    Extended exponent;
    Extended factor;  // base^exponent = product * factor exactly, product rounded once
    Extended product;
  };
  const Extended a = 3 * std::ldexp(1.0L, 20) + 1;      // a^3 needs 65 bits
  const Extended w = 8191;                              // w^5 needs 65 bits
  const Extended d = std::ldexp(3037000499.0L, -8223);  // d^2 is a denormal halfway value
  const HalfwayCase cases[] = {
      {"(2^32 + 1)^2", std::ldexp(1.0L, 32) + 1, 2, std::ldexp(1.0L, 32) + 1,
       std::ldexp(1.0L, 32) + 1},
      {"(2^32 + 1)^2 / 2^1000", std::ldexp(std::ldexp(1.0L, 32) + 1, -500), 2,
       std::ldexp(std::ldexp(1.0L, 32) + 1, -500), std::ldexp(std::ldexp(1.0L, 32) + 1, -500)},
      {"a^3", a, 3, a * a, a},
      {"(a^2)^1.5", a * a, 1.5L, a * a, a},
      {"(w^2)^2.5", w * w, 2.5L, w * w * w * w, w},
      {"(w^4)^1.25", w * w * w * w, 1.25L, w * w * w * w, w},
      {"a denormal: d^2", d, 2, d, d},
  };
  for (const HalfwayCase& c : cases) {
    SCOPED_TRACE(c.name);
    volatile Extended factor = c.factor;
    const Extended expected = factor * c.product;
    // The case is a halfway one: binary128 holds the exact product, which lies half a step
    // from the rounded one.
    const __float128 exact = static_cast<__float128>(c.factor) * c.product;
    const __float128 step =
        static_cast<__float128>(std::nextafter(expected, exact > expected ? kInfinity : 0.0L)) -
        expected;
    EXPECT_TRUE(2 * (exact - expected) == step);
    EXPECT_EQ(power(c.base, c.exponent, kSite), expected);
  }
}

TEST(Power, FractionalExponentIsAccurateToTheLastExtendedBit) {
  // 10^0.05 = 1.12201845430196343559103894647790573672230850736055...
  const Extended expected = 1.122018454301963435591038946477905737L;
  const Extended result = power(10, 0.05L, kSite);
  EXPECT_LE(std::fabs(result - expected), std::nextafter(expected, 2.0L) - expected);
}

TEST(Power, EdgeRules) {
  const BinaryCase cases[] = {
      {"10^4933 overflows", 10, 4933, faults(FaultCode::Overflow)},
      {"huge exponent", 10, 1e6L, faults(FaultCode::Overflow)},
      {"very negative exponent gives exactly 0", 10, -4933, gives(0)},
      {"2^-16384 gives 0 although a denormal exists", 2, -16384, gives(0)},
      {"2^16384: a product of exactly 16384 overflows", 2, 16384, faults(FaultCode::Overflow)},
      {"2^-16383 is below the limit: a denormal", 2, -16383, gives(std::ldexp(1.0L, -16383))},
      {"0^-1", 0, -1, faults(FaultCode::IllegalFunctionCall)},
      {"0^-0.5", 0, -0.5L, faults(FaultCode::IllegalFunctionCall)},
      {"0^0", 0, 0, gives(1)},
      {"0^2.5", 0, 2.5L, gives(0)},
      {"(-2)^3 is negative", -2, 3, gives(-8)},
      {"(-2)^2 is positive", -2, 2, gives(4)},
      {"(-2)^-1", -2, -1, gives(-0.5L)},
      {"(-2)^0.5 needs an integral exponent", -2, 0.5L, faults(FaultCode::IllegalFunctionCall)},
      {"(-10)^4933 overflows", -10, 4933, faults(FaultCode::Overflow)},
      {"1^1E30", 1, 1e30L, gives(1)},
      {"NaN exponent", 10, kNaN, faults(FaultCode::Overflow)},
  };
  for (const BinaryCase& c : cases) {
    check([&] { return power(c.a, c.b, kSite); }, c.expect, c.name);
  }
  // 16384 / log2(10) = 4932.075...: the last powers of ten on either side of the limit.
  EXPECT_GT(power(10, 4932, kSite), 9.99e4931L);
  EXPECT_GT(power(10, -4932, kSite), 0);
}

TEST(ToInt16, RoundsToNearestEvenWithinTheSixteenBitRange) {
  const StoreCase cases[] = {
      {"0.5", 0.5L, gives(0)},
      {"1.5", 1.5L, gives(2)},
      {"2.5", 2.5L, gives(2)},
      {"-0.5", -0.5L, gives(0)},
      {"-1.5", -1.5L, gives(-2)},
      {"-2.5", -2.5L, gives(-2)},
      {"just below 2.5", std::nextafter(2.5L, 0.0L), gives(2)},
      {"just above 2.5", std::nextafter(2.5L, 3.0L), gives(3)},
      {"80", 80, gives(80)},
      {"32767.4", 32767.4L, gives(32767)},
      {"32767.5 rounds to 32768", 32767.5L, faults(FaultCode::Overflow)},
      {"-32768.5 rounds to even -32768", -32768.5L, gives(-32768)},
      {"-32768.6", -32768.6L, faults(FaultCode::Overflow)},
      {"1E+20", 1e20L, faults(FaultCode::Overflow)},
      {"NaN", kNaN, faults(FaultCode::Overflow)},
  };
  for (const StoreCase& c : cases) {
    check([&] { return static_cast<Extended>(toInt16(c.value, kSite)); }, c.expect, c.name);
  }
}

TEST(EqualExactly, ComparesEveryBitAndFaultsOnNaN) {
  const Extended third = 1.0L / 3;
  EXPECT_TRUE(equalExactly(third, 1.0L / 3, kSite));
  EXPECT_FALSE(equalExactly(third, std::nextafter(third, 1.0L), kSite));
  // A value rounded to double differs from the extended one.
  EXPECT_FALSE(equalExactly(third, static_cast<double>(third), kSite));
  EXPECT_TRUE(equalExactly(0.0L, -0.0L, kSite));
  EXPECT_FAULT_AT(equalExactly(kNaN, kNaN, kSite), FaultCode::Overflow, kSite) << "NaN";
}

// Up multiplies the tuning step by 10 and stores it in its double.
TEST(StepGrowth, TheThreeHundredTenthMultiplicationOverflowsTheDouble) {
  double step = initialStep();
  for (int multiplication = 1; multiplication <= 309; ++multiplication) {
    step = storeDouble(multiply(step, 10, kSite), kSite);
  }
  EXPECT_GT(step, 1e308);
  EXPECT_FAULT_AT(storeDouble(multiply(step, 10, kSite), kSite), FaultCode::Overflow, kSite)
      << "310th multiplication";
}

}  // namespace
}  // namespace pizora
