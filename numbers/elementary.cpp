#include "numbers/elementary.hpp"

#include <bit>
#include <cstdint>
#include <limits>

namespace pizora {
namespace {

// A value as the unevaluated sum hi + lo.
struct TwoSum {
  double hi = 0;
  double lo = 0;
};

// a = hi + lo exactly, hi with the upper 26 bits of a's significand (Veltkamp's split).
TwoSum split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b exactly as hi + lo (Dekker's product), for |a|, |b| below 2^995.
TwoSum exactProduct(double a, double b) {
  const double p = a * b;
  const TwoSum x = split(a);
  const TwoSum y = split(b);
  const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, e};
}

// x rounded to the nearest integer (ties to even) for |x| below 2^51, by the default rounding.
double nearestInteger(double x) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  return (x + kShift) - kShift;
}

// 2^n for n from -1022 to 1023, built from its bits.
double powerOfTwo(int n) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

// ln 2 in two parts, the first with 32 significant bits so that k ln2Hi is exact for |k| < 2^20.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInverseLn2 = 1.4426950408889634;

// e^(x + tail), tail much smaller than x's last place.
double exponentialOf(double x, double tail) {
  if (x != x) {
    return x;
  }
  if (x > 709.79) {
    return std::numeric_limits<double>::infinity();
  }
  if (x < -745.2) {
    return 0;
  }
  // x = k ln 2 + r with |r| <= ln(2) / 2: e^x = 2^k e^r.
  const double k = nearestInteger(x * kInverseLn2);
  const double r = (x - k * kLn2Hi) - k * kLn2Lo + tail;
  // e^r - 1 by its Taylor series to r^13 / 13!: the next term is below 2^-60 of the sum.
  constexpr double kInverseFactorial[] = {
      1.0 / 2,     1.0 / 6,      1.0 / 24,      1.0 / 120,      1.0 / 720,       1.0 / 5040,
      1.0 / 40320, 1.0 / 362880, 1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800,
  };
  double series = 0;
  for (int i = 11; i >= 0; --i) {
    series = kInverseFactorial[i] + r * series;
  }
  const double expm1 = r + r * r * series;
  const double value = 1 + expm1;
  const int n = static_cast<int>(k);
  if (n > 1023) {
    return value * 2 * powerOfTwo(n - 1);
  }
  if (n < -1021) {
    // Into the subnormals in two steps: the first exact, the second rounding once.
    return value * powerOfTwo(n + 1000) * powerOfTwo(-1000);
  }
  return value * powerOfTwo(n);
}

// sin x and cos x for |x| <= pi / 4 (a little beyond), by their Taylor series: the next terms
// (x^21 / 21!, x^22 / 22!) are below 2^-70 of the value.
SineCosine sinCosReduced(double x) {
  const double x2 = x * x;
  double s = 0;
  // -1/3!, 1/5!, ..., 1/19!
  constexpr double kSine[] = {-1.0 / 6,
                              1.0 / 120,
                              -1.0 / 5040,
                              1.0 / 362880,
                              -1.0 / 39916800,
                              1.0 / 6227020800,
                              -1.0 / 1307674368000,
                              1.0 / 355687428096000,
                              -1.0 / 121645100408832000};
  for (int i = 8; i >= 0; --i) {
    s = kSine[i] + x2 * s;
  }
  // 1/4!, -1/6!, ..., 1/20!
  constexpr double kCosine[] = {1.0 / 24,
                                -1.0 / 720,
                                1.0 / 40320,
                                -1.0 / 3628800,
                                1.0 / 479001600,
                                -1.0 / 87178291200,
                                1.0 / 20922789888000,
                                -1.0 / 6402373705728000,
                                1.0 / 2432902008176640000};
  double c = 0;
  for (int i = 8; i >= 0; --i) {
    c = kCosine[i] + x2 * c;
  }
  return {x + x * x2 * s, 1 - (0.5 * x2 - x2 * x2 * c)};
}

// pi / 180 in two parts.
constexpr double kRadianHi = 0.017453292519943295;
constexpr double kRadianLo = 2.9486522708701687e-19;

// ln(m) for m in [sqrt(1/2), sqrt(2)] as hi + lo: 2 atanh(t), t = (m - 1) / (m + 1), by its
// series to t^23 (|t| <= 0.172: the next term is below 2^-62 of the sum).
TwoSum logarithmReduced(double m) {
  const double numerator = m - 1;  // exact
  const double denominator = m + 1;
  const double t = numerator / denominator;
  // The quotient's rounding, for the leading term: numerator - t denominator exactly.
  const TwoSum td = exactProduct(t, denominator);
  const double tail = ((numerator - td.hi) - td.lo) / denominator;
  const double t2 = t * t;
  constexpr double kInverseOdd[] = {1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,  1.0 / 11, 1.0 / 13,
                                    1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21, 1.0 / 23};
  double series = 0;
  for (int i = 10; i >= 0; --i) {
    series = kInverseOdd[i] + t2 * series;
  }
  const double hi = 2 * t;
  return {hi, 2 * tail + 2 * t * t2 * series};
}

// ln x as hi + lo, x finite and above 0.
TwoSum logarithmParts(double x) {
  int exponent = 0;
  if (x < 0x1p-1022) {
    x *= 0x1p54;
    exponent -= 54;
  }
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  exponent += static_cast<int>(bits >> 52) - 1023;
  // The significand in [1, 2), then in [sqrt(1/2), sqrt(2)).
  double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  if (m > 1.4142135623730951) {
    m /= 2;  // exact
    ++exponent;
  }
  const TwoSum reduced = logarithmReduced(m);
  const double k = exponent;
  // k ln 2 + ln m: k ln2Hi exact, the sum of the large parts rounded once.
  const double big = k * kLn2Hi;
  const double hi = big + reduced.hi;
  const double lo = ((big - hi) + reduced.hi) + (reduced.lo + k * kLn2Lo);
  return {hi, lo};
}

}  // namespace

double logarithm(double x) {
  if (!(x > 0)) {
    return x == 0 ? -std::numeric_limits<double>::infinity()
                  : std::numeric_limits<double>::quiet_NaN();
  }
  if (x == std::numeric_limits<double>::infinity()) {
    return x;
  }
  const TwoSum parts = logarithmParts(x);
  return parts.hi + parts.lo;
}

double powerDecibels(double power) {
  if (!(power > 0) || power == std::numeric_limits<double>::infinity()) {
    return 10 * logarithm(power);
  }
  // 10 / ln(10) in two parts.
  constexpr double kHi = 4.342944819032518;
  constexpr double kLo = -1.122126399033548e-16;
  const TwoSum parts = logarithmParts(power);
  const TwoSum product = exactProduct(parts.hi, kHi);
  return product.hi + (product.lo + parts.hi * kLo + parts.lo * kHi);
}

double exponential(double x) {
  return exponentialOf(x, 0);
}

double decibelsToRatio(double dB) {
  // ln(10) / 20 in two parts.
  constexpr double kHi = 0.11512925464970228;
  constexpr double kLo = 5.7995642524661006e-18;
  if (!(dB > -7000 && dB < 7000)) {
    return dB != dB ? dB : (dB < 0 ? 0 : std::numeric_limits<double>::infinity());
  }
  const TwoSum p = exactProduct(dB, kHi);
  return exponentialOf(p.hi, p.lo + dB * kLo);
}

SineCosine sinCosDegrees(double degrees) {
  if (!(degrees - degrees == 0)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  // Whole turns off first where the angle is too large for the division below: by halving
  // multiples of 360 degrees, each subtraction exact (the two are within a factor of two).
  double angle = degrees;
  constexpr double kLarge = 1125899906842624.0;  // 2^50
  if (angle >= kLarge || angle <= -kLarge) {
    double turn = 360.0 * kLarge;
    const double sign = angle < 0 ? -1 : 1;
    angle *= sign;
    while (turn < angle) {
      turn *= 2;
    }
    while (angle >= 360) {
      while (turn > angle) {
        turn /= 2;
      }
      angle -= turn;  // exact: both are multiples of the smaller's last place
    }
    angle *= sign;
  }
  // angle = 90 q + r with |r| <= 45: exact, since 90 q and angle share their last place.
  const double q = nearestInteger(angle / 90);
  const double r = angle - q * 90;
  const TwoSum x = exactProduct(r, kRadianHi);
  const double tail = x.lo + r * kRadianLo;
  const SineCosine reduced = sinCosReduced(x.hi);
  // sin(x + t) = sin x + t cos x, cos(x + t) = cos x - t sin x to the first order in the tail.
  const double s = reduced.sine + tail * reduced.cosine;
  const double c = reduced.cosine - tail * reduced.sine;
  const long long quadrant = static_cast<long long>(q) & 3;
  switch (quadrant) {
    case 0:
      return {s, c};
    case 1:
      return {c, -s};
    case 2:
      return {-s, -c};
    default:
      return {-c, s};
  }
}

}  // namespace pizora
