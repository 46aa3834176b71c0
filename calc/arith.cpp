// Checked extended-precision arithmetic. Every fault is found by looking at the operands and the
// result; the floating-point status flags are never consulted.
#include "calc/arith.hpp"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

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

constexpr std::array<Extended, 28> kExactPowersOfTen = [] {
  std::array<Extended, 28> powers{};
  Extended power = 1;
  for (Extended& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// ---- The power operation ----
//
// The library's powl differs between C libraries in the last bit, and every stored value must be
// the same on every platform, so the power is computed here from operations whose results IEEE
// arithmetic defines exactly: +, -, *, / and sqrt, exact scaling and conversions, on extended
// and on the 113-bit binary128 format (__float128, whose arithmetic is the compiler's own
// software, the same wherever it runs). log2(base) and 2^t are worked out in binary128 and the
// result is rounded once, to nearest, to the extended format (to its denormals too). The error
// before that rounding is below 2^-90 of the result, so the result is the correctly rounded one
// unless the exact value lies that close to a halfway point; where it lies that close and the
// value could be exactly halfway, that is decided exactly.

using Quad = __float128;

// A constant to about 128 bits: the nearest extended value and the nearest one to the rest.
struct Split {
  Extended high;
  Extended low;
};

constexpr Quad toQuad(Split value) {
  return static_cast<Quad>(value.high) + static_cast<Quad>(value.low);
}

template <std::size_t N>
constexpr std::array<Quad, N> toQuads(const Split (&values)[N]) {
  std::array<Quad, N> quads{};
  for (std::size_t i = 0; i < N; ++i) {
    quads[i] = toQuad(values[i]);
  }
  return quads;
}

constexpr Quad kLn2 = toQuad({0xb.17217f7d1cf79acp-4L, -0xd.871319ff0342543p-70L});
constexpr Quad kTwoOverLn2 = toQuad({0xb.8aa3b295c17f0bcp-2L, -0x8.2f0025f2dc582eep-67L});
constexpr Quad kOne = 1;
constexpr Quad kHalf = 0.5L;
// Powers of two, so that multiplying by them is exact, and cheaper than dividing.
constexpr Quad kOneOver1024 = 1.0L / 1024;

// log2 reduces its argument m in [45/64, 90/64] with g = G / 1024, G = round(65536 / i) for
// i = round(64 m): m g - 1 is exact (64 + 11 bits) and within 0.012 of 0. This is -log2(g),
// from i = 45 to 90 (correctly rounded parts, computed with MPFR); i = 64 gives g = 1 and 0, so
// that log2 of a power of two is exact.
constexpr int kFirstLogIndex = 45;
constexpr int kLastLogIndex = 90;
constexpr Split kMinusLog2OfReciprocal[] = {
    {-0x8.1fed45cbccbf99dp-4L, 0xb.cb9bfa9852e0d35p-69L},   // 45: G = 1456
    {-0xf.4181414d305e7b2p-5L, -0xe.c77ed4df7a3d072p-70L},  // 46: G = 1425
    {-0xe.3d8fc627a8d1fb6p-5L, -0xc.dd7ba903335e835p-75L},  // 47: G = 1394
    {-0xd.4519f8bda215a6bp-5L, 0xc.d0f8e6c2a5f5cb1p-71L},   // 48: G = 1365
    {-0xc.502602d5dcab6bep-5L, 0x9.5ffa9f3b9040336p-71L},   // 49: G = 1337
    {-0xb.680df6564f79d56p-5L, -0x8.f1b06846b248bcp-73L},   // 50: G = 1311
    {-0xa.7b4faec1831e6dcp-5L, 0xb.6d146e666f15fbap-70L},   // 51: G = 1285
    {-0x9.931cb1b5941acd7p-5L, -0xf.8f03b557bc711cfp-72L},  // 52: G = 1260
    {-0x8.b962194c72da364p-5L, -0xc.0c8841fdb3c2f44p-71L},  // 53: G = 1237
    {-0xf.b722b2b3ff2aac7p-6L, 0xb.a2c6ba1e9770307p-71L},   // 54: G = 1214
    {-0xe.06db66eca6f7207p-6L, -0x9.b662673fbd0d7bp-73L},   // 55: G = 1192
    {-0xc.4e86855a1866687p-6L, -0xd.d00e4c36ad0cf9ep-71L},  // 56: G = 1170
    {-0xa.b6fa9946ac62ad9p-6L, -0xe.0d266ac036f2878p-71L},  // 57: G = 1150
    {-0x9.184832e94bc89f4p-6L, 0xe.e74ef2149de2336p-72L},   // 58: G = 1130
    {-0xf.0eeddc887801742p-7L, -0xa.844534d13b90092p-73L},  // 59: G = 1111
    {-0xb.df774b5c51409e2p-7L, -0xd.7191aa1fa539b3dp-75L},  // 60: G = 1092
    {-0x8.cdba034faf84ca1p-7L, 0xf.dc9a23d256946a2p-73L},   // 61: G = 1074
    {-0xb.b6e7b91d5a34c2cp-8L, 0xa.7a9100649a7e9e9p-75L},   // 62: G = 1057
    {-0xb.73cb42e16914c53p-9L, -0xe.27e211810af9461p-74L},  // 63: G = 1040
    {0x0p+0L, 0x0p+0L},                                     // 64: G = 1024
    {0xb.a1f7430f9aab1b3p-9L, -0xb.7c9ee083f40fa61p-74L},   // 65: G = 1008
    {0xb.5a8714bd7e6702dp-8L, 0x8.d678fb1f749f989p-74L},    // 66: G = 993
    {0x8.7cd31a331d6e65fp-7L, -0x9.eec92c80edcafe4p-72L},   // 67: G = 978
    {0xb.2671360338ab5a2p-7L, -0xd.eb6d2b6392ae94cp-75L},   // 68: G = 964
    {0xd.da0817c929c9e33p-7L, 0x9.da2d6d114573693p-73L},    // 69: G = 950
    {0x8.4bf1c673032495dp-6L, 0x9.0fbf64c965533fap-72L},    // 70: G = 936
    {0x9.9689f234975b56p-6L, -0xd.5fceb93c0d4edcap-71L},    // 71: G = 923
    {0xa.e5d29d03b1769a9p-6L, -0xc.a5f850e850cd317p-73L},   // 72: G = 910
    {0xc.1f98266e2d535c6p-6L, 0xc.bc7ddff73992ef4p-71L},    // 73: G = 898
    {0xd.5d9654f63a39316p-6L, 0xe.191290843655109p-71L},    // 74: G = 886
    {0xe.9feaa1d256ae3d2p-6L, 0xd.c91ceaf19944b99p-71L},    // 75: G = 874
    {0xf.e6b3bf2d640e6dep-6L, -0xd.125f71b308d972bp-72L},   // 76: G = 862
    {0x8.8b2373bc8a34ab8p-5L, 0xa.c1f4e92f2922fb6p-70L},    // 77: G = 851
    {0x9.24e69589e6b6268p-5L, 0x8.3e072a57679e5a2p-71L},    // 78: G = 840
    {0x9.b271288e6410678p-5L, 0x8.1dff0bd2d55c25ap-70L},    // 79: G = 830
    {0xa.501ee5e970dee48p-5L, 0xf.235de05abfd57c3p-71L},    // 80: G = 819
    {0xa.e1504b509aee1a6p-5L, 0xc.2243209157382abp-70L},    // 81: G = 809
    {0xb.745002110d8f4cbp-5L, 0xb.0f2eb84f71a4585p-72L},    // 82: G = 799
    {0xb.fa3172c70b44141p-5L, 0xb.4138d554c3bd2f3p-71L},    // 83: G = 790
    {0xc.90c004926e9dbfcp-5L, -0xe.e542a399b39b08bp-70L},   // 84: G = 780
    {0xd.19e92fe58fd61d7p-5L, 0xc.9646eb327c05d43p-70L},    // 85: G = 771
    {0xd.a4aea748c2fba98p-5L, -0xd.1a02311e980feeep-70L},   // 86: G = 762
    {0xe.311a36e50efed0fp-5L, -0xb.27dcc5407a967cbp-70L},   // 87: G = 753
    {0xe.af5626a31ebef0ap-5L, 0xb.3a796794b106079p-71L},    // 88: G = 745
    {0xf.3efaff29c559a78p-5L, -0x9.5d4a6d897785542p-71L},   // 89: G = 736
    {0xf.c02574686680cc7p-5L, -0x8.68c80acf5a3e595p-70L},   // 90: G = 728
};
constexpr auto kMinusLog2OfReciprocalQuad = toQuads(kMinusLog2OfReciprocal);
static_assert(std::size(kMinusLog2OfReciprocal) == kLastLogIndex - kFirstLogIndex + 1);

constexpr long long reciprocalOf(int index) {
  return (65536 + index / 2) / index;
}

// log2 of a finite positive value, with a relative error below 2^-105.
Quad log2Of(Extended value) {
  int exponent = 0;
  Extended m = 2 * std::frexp(value, &exponent);  // [1, 2)
  exponent -= 1;
  // Folding [1.40625, 2) onto [0.703125, 1) keeps the value near 1 apart from the exponent,
  // so log2 stays relatively accurate there, where it is small.
  if (m > 1.40625L) {
    m /= 2;
    exponent += 1;
  }
  const int index = static_cast<int>(m * 64 + 0.5L);
  const Quad r =
      static_cast<Quad>(m) * static_cast<Quad>(reciprocalOf(index)) * kOneOver1024 - kOne;
  // log2(1 + r) = (2 / ln 2) atanh(s), s = r / (2 + r), |s| < 0.006: the series
  // s + s^3/3 + s^5/5 + ..., whose terms from s^9 on are small enough for extended.
  const Quad s = r / (2 + r);
  const Quad s2 = s * s;
  const Extended w = static_cast<Extended>(s2);
  const Extended tail = 1.0L / 9 + w * (1.0L / 11 + w * (1.0L / 13 + w * (1.0L / 15)));
  constexpr Quad kThird = kOne / 3;
  constexpr Quad kFifth = kOne / 5;
  constexpr Quad kSeventh = kOne / 7;
  const Quad series =
      s2 * (kThird + s2 * (kFifth + s2 * (kSeventh + s2 * static_cast<Quad>(tail))));
  const Quad scaled = s * kTwoOverLn2;
  return (static_cast<Quad>(exponent) + kMinusLog2OfReciprocalQuad[index - kFirstLogIndex]) +
         (scaled + scaled * series);
}

// 2^(j/64) for j = -32 to 32 (correctly rounded parts, computed with MPFR).
constexpr int kExpSteps = 64;
constexpr Split kExp2Steps[] = {
    {0xb.504f333f9de6484p-4L, 0xb.2fb1366ea957d3ep-69L},   // 2^(-32/64)
    {0xb.6fd91e328d17791p-4L, 0xe.2cbe1bbaa834b3fp-73L},   // 2^(-31/64)
    {0xb.8fbaf4762fb9ee9p-4L, 0xd.c3cbbc2b35b2d0dp-71L},   // 2^(-30/64)
    {0xb.aff5ab2133e45fbp-4L, 0xe.9aa33a48b270718p-69L},   // 2^(-29/64)
    {0xb.d08a39f580c36bfp-4L, -0xa.efdc09325e0a10cp-69L},  // 2^(-28/64)
    {0xb.f1799b67a731083p-4L, -0xb.f517aa1a07a3d7bp-71L},  // 2^(-27/64)
    {0xc.12c4cca66709456p-4L, 0xf.88afab34a010f6bp-69L},   // 2^(-26/64)
    {0xc.346ccda24976407p-4L, 0x8.3b21584a2e0e90ap-70L},   // 2^(-25/64)
    {0xc.5672a115506daddp-4L, 0xf.8ab432593767cdep-70L},   // 2^(-24/64)
    {0xc.78d74c8abb9b15dp-4L, -0xf.b17471a24ff6207p-70L},  // 2^(-23/64)
    {0xc.9b9bd866e2f27a3p-4L, -0xf.e3c0dabf5dd2d04p-69L},  // 2^(-22/64)
    {0xc.bec14fef2727c5dp-4L, -0xb.6f8370ba1409231p-72L},  // 2^(-21/64)
    {0xc.e248c151f8480e4p-4L, -0xe.e53e3835069c895p-71L},  // 2^(-20/64)
    {0xd.06333daef2b2595p-4L, -0xa.4ae8e6a996cabf8p-70L},  // 2^(-19/64)
    {0xd.2a81d91f12ae45ap-4L, 0x9.12472be1ef20143p-71L},   // 2^(-18/64)
    {0xd.4f35aabcfedfa1fp-4L, 0xb.243bdff4c4c58b5p-69L},   // 2^(-17/64)
    {0xd.744fccad69d6af4p-4L, 0xe.69a2ee640b4ff78p-70L},   // 2^(-16/64)
    {0xd.99d15c278afd7b6p-4L, -0xb.c6109ae0f6a2a2p-75L},   // 2^(-15/64)
    {0xd.bfbb797daf23755p-4L, 0xf.610356a78a6a991p-70L},   // 2^(-14/64)
    {0xd.e60f4825e0e9124p-4L, -0x8.be174985ee65e9cp-70L},  // 2^(-13/64)
    {0xe.0ccdeec2a94e111p-4L, 0xc.b12a091ba667944p-73L},   // 2^(-12/64)
    {0xe.33f8972be8a5a51p-4L, 0x9.bfe90795980eecfp-72L},   // 2^(-11/64)
    {0xe.5b906e77c8348a8p-4L, 0xf.2f47a5276dd8765p-71L},   // 2^(-10/64)
    {0xe.8396a503c4bdc68p-4L, 0xf.22f21a158e18fbcp-69L},   // 2^(-9/64)
    {0xe.ac0c6e7dd24392fp-4L, -0xb.f4a29323e46ac15p-70L},  // 2^(-8/64)
    {0xe.d4f301ed9942b84p-4L, 0xc.01a5b6d4c97f624p-69L},   // 2^(-7/64)
    {0xe.fe4b99bdcdaf5cbp-4L, 0x8.cac39ed291b7226p-69L},   // 2^(-6/64)
    {0xf.281773c59ffb13ap-4L, -0xb.b3fab19b85c2da7p-71L},  // 2^(-5/64)
    {0xf.5257d152486cc2cp-4L, 0xf.73a18f5db301f87p-69L},   // 2^(-4/64)
    {0xf.7d0df730ad13bb9p-4L, -0xb.795b494f8248a8bp-75L},  // 2^(-3/64)
    {0xf.a83b2db722a033ap-4L, 0xf.84b762862baff99p-69L},   // 2^(-2/64)
    {0xf.d3e0c0cf486c175p-4L, -0xf.5818b4d9c3e23fap-69L},  // 2^(-1/64)
    {0x8p-3L, 0x0p+0L},                                    // 2^(0/64)
    {0x8.164d1f3bc030773p-3L, 0xf.7caca4f7a29bde9p-68L},   // 2^(1/64)
    {0x8.2cd8698ac2ba1d7p-3L, 0xf.8a91d6d19482ffdp-69L},   // 2^(2/64)
    {0x8.43a28c3acde4046p-3L, 0xd.7c976509fe8ac1p-70L},    // 2^(3/64)
    {0x8.5aac367cc487b15p-3L, -0xe.8da91cf7aacf938p-69L},  // 2^(4/64)
    {0x8.71f61969e8d101p-3L, 0xe.85c9f15ed4aa559p-69L},    // 2^(5/64)
    {0x8.8980e8092da8527p-3L, 0xb.bf1aed9318ceac6p-68L},   // 2^(6/64)
    {0x8.a14d575496efd9ap-3L, 0x8.0ca1d92c3680c22p-71L},   // 2^(7/64)
    {0x8.b95c1e3ea8bd6e7p-3L, -0x8.373af14eb586dfdp-72L},  // 2^(8/64)
    {0x8.d1adf5b7e5ba9e6p-3L, -0x9.67096d2e37ca594p-68L},  // 2^(9/64)
    {0x8.ea4398b45cd53cp-3L, 0xb.70051321e0f5317p-69L},    // 2^(10/64)
    {0x9.031dc431466b1dcp-3L, 0xe.eb02950929d0fc5p-68L},   // 2^(11/64)
    {0x9.1c3d373ab11c336p-3L, 0xf.d6d8e0ae5ac9d82p-71L},   // 2^(12/64)
    {0x9.35a2b2f13e6e92cp-3L, -0xb.319afc589b6c463p-69L},  // 2^(13/64)
    {0x9.4f4efa8fef70961p-3L, 0xb.a2beb4495477951p-69L},   // 2^(14/64)
    {0x9.6942d3720185ap-3L, 0x9.1d536d07538458ap-68L},     // 2^(15/64)
    {0x9.837f0518db8a96fp-3L, 0x8.d5a46305c85ededp-68L},   // 2^(16/64)
    {0x9.9e0459320b7fa65p-3L, -0xd.e7bc9a65a501a8cp-70L},  // 2^(17/64)
    {0x9.b8d39b9d54e5539p-3L, -0xb.aafd0bab86781c2p-68L},  // 2^(18/64)
    {0x9.d3ed9a72cffb751p-3L, -0x8.6dacc3ebc5993d4p-69L},  // 2^(19/64)
    {0x9.ef5326091a111aep-3L, -0xb.eddc1ec288c045dp-68L},  // 2^(20/64)
    {0xa.0b0510fb9714fc2p-3L, 0xc.96e3cf6d87ecd4cp-70L},   // 2^(21/64)
    {0xa.27043030c496819p-3L, -0xc.90bf620fe6042b1p-68L},  // 2^(22/64)
    {0xa.43515ae09e6809ep-3L, 0xd.1db4831781e1eecp-71L},   // 2^(23/64)
    {0xa.5fed6a9b15138eap-3L, 0xe.5ebfb10b88380d9p-70L},   // 2^(24/64)
    {0xa.7cd93b4e965356ap-3L, -0xc.2749655f8c11aa2p-68L},  // 2^(25/64)
    {0xa.9a15ab4ea7c0ef8p-3L, 0xa.83c49d86a63f4e6p-68L},   // 2^(26/64)
    {0xa.b7a39b5a93ed337p-3L, 0xc.b004764eb3c00f3p-68L},   // 2^(27/64)
    {0xa.d583eea42a14ac6p-3L, 0x9.3015191eb345d89p-68L},   // 2^(28/64)
    {0xa.f3b78ad690a4375p-3L, -0x8.367bf8cd132bf35p-69L},  // 2^(29/64)
    {0xb.123f581d2ac259p-3L, -0xf.05f902d25bd44e3p-68L},   // 2^(30/64)
    {0xb.311c412a9112489p-3L, 0xf.b3c5371e629467p-69L},    // 2^(31/64)
    {0xb.504f333f9de6484p-3L, 0xb.2fb1366ea957d3ep-68L},   // 2^(32/64)
};
constexpr auto kExp2StepsQuad = toQuads(kExp2Steps);
constexpr Quad kStep = kOne / kExpSteps;
static_assert(std::size(kExp2Steps) == kExpSteps + 1);

// 2^t = 2^n p: n whole and p in [1, 2), with a relative error in p below 2^-108 plus that of t.
struct PowerOfTwo {
  long long n;
  Quad p;
};

long long floorOf(Quad value) {
  long long whole = static_cast<long long>(value);  // toward zero
  if (static_cast<Quad>(whole) > value) {
    --whole;
  }
  return whole;
}

PowerOfTwo exp2Of(Quad t) {
  // t = n + j/64 + h with |h| <= 1/128; both differences are exact.
  long long n = floorOf(t + kHalf);
  const Quad f = t - static_cast<Quad>(n);
  const long long j = floorOf(f * kExpSteps + kHalf);
  const Quad h = f - static_cast<Quad>(j) * kStep;
  // 2^h = e^v, |v| < 0.0055: the Taylor series, from v^6/6! on in extended.
  const Quad v = h * kLn2;
  const Extended x = static_cast<Extended>(v);
  const Extended tail =
      1.0L / 720 +
      x * (1.0L / 5040 +
           x * (1.0L / 40320 + x * (1.0L / 362880 + x * (1.0L / 3628800 + x * (1.0L / 39916800)))));
  constexpr Quad kSixth = kOne / 6;
  constexpr Quad kTwentyFourth = kOne / 24;
  constexpr Quad kOneHundredTwentieth = kOne / 120;
  const Quad e =
      kOne +
      (v + v * v *
               (kHalf + v * (kSixth + v * (kTwentyFourth + v * (kOneHundredTwentieth +
                                                                v * static_cast<Quad>(tail))))));
  Quad p = kExp2StepsQuad[j + kExpSteps / 2] * e;
  if (p < kOne) {
    p *= 2;
    --n;
  } else if (p >= 2) {
    p *= kHalf;
    ++n;
  }
  return {n, p};
}

// Whether base^exponent is exactly odd 2^scale, odd an odd whole number. A power can lie
// exactly halfway between two extended values only for an exponent a / 2^k with a odd, k <= 5
// and 1 < exponent <= 41 (then base = w^(2^k) 2^(2^k e) with w odd, and w^a has 65 bits), so
// exponents outside looser bounds than these are answered at once.
bool isExactly(Extended base, Extended exponent, unsigned __int128 odd, long long scale) {
  if (!(exponent > 0 && exponent <= 64)) {
    return false;
  }
  int k = 0;
  Extended a = exponent;
  while (std::trunc(a) != a) {
    if (++k > 6) {
      return false;
    }
    a *= 2;
  }
  const auto numerator = static_cast<unsigned long long>(a);
  // base = u 2^e with u odd.
  int exponentOfBase = 0;
  const Extended fraction = std::frexp(base, &exponentOfBase);
  auto u = static_cast<unsigned long long>(std::ldexp(fraction, 64));
  long long e = exponentOfBase - 64;
  while (u % 2 == 0) {
    u /= 2;
    ++e;
  }
  // The 2^k-th root of base, which must be dyadic for the power to be.
  for (int i = 0; i < k; ++i) {
    if (e % 2 != 0) {
      return false;
    }
    e /= 2;
    auto root = static_cast<unsigned long long>(std::sqrt(static_cast<Extended>(u)));
    while (static_cast<unsigned __int128>(root) * root > u) {
      --root;
    }
    while (static_cast<unsigned __int128>(root + 1) * (root + 1) <= u) {
      ++root;
    }
    if (static_cast<unsigned __int128>(root) * root != u) {
      return false;
    }
    u = root;
  }
  // u^a, given up once it is larger than any odd value compared with.
  unsigned __int128 powerOfU = 1;
  for (unsigned long long i = 0; i < numerator; ++i) {
    powerOfU *= u;
    if (powerOfU > odd) {
      return false;
    }
  }
  return powerOfU == odd && e * static_cast<long long>(numerator) == scale;
}

// 2^t = base^exponent rounded once to nearest (ties to even) in extended: infinite beyond the
// range, and a denormal or 0 below it. |t| < 16384.
Extended roundedPowerOfTwo(Quad t, Extended base, Extended exponent) {
  const PowerOfTwo power = exp2Of(t);
  // The result is a whole number of units of 2^(n - shift): 2^-63 of 2^n, or the smallest
  // denormal below the normal range.
  constexpr long long kSmallestNormalExponent = -16382;
  constexpr long long kSmallestDenormalExponent = -16445;
  const long long shift =
      power.n >= kSmallestNormalExponent ? 63 : power.n - kSmallestDenormalExponent;
  const Quad units = power.p * static_cast<Quad>(1ULL << shift);  // shift is 61 to 63
  // Adding and taking away 2^112 rounds to a whole number, ties to even.
  constexpr Quad kWholeFrom = static_cast<Quad>(1ULL << 56) * static_cast<Quad>(1ULL << 56);
  Quad whole = (units + kWholeFrom) - kWholeFrom;
  const Quad fraction = units - whole;  // exact
  constexpr Quad kNearHalf = kHalf - static_cast<Quad>(1.0L / (1 << 20));
  if (fraction >= kNearHalf || fraction <= -kNearHalf) {
    // Beyond the error of the approximation only an exact halfway value is rounded otherwise.
    const auto doubled = static_cast<unsigned __int128>(whole) * 2;
    const unsigned __int128 odd = fraction > 0 ? doubled + 1 : doubled - 1;
    if (isExactly(base, exponent, odd, power.n - shift - 1)) {
      const unsigned __int128 below = odd / 2;
      whole = static_cast<Quad>(below % 2 == 0 ? below : below + 1);
    }
  }
  return std::ldexp(static_cast<Extended>(whole), static_cast<int>(power.n - shift));
}

// ---- The power's quick path ----
//
// For the powers the program meets (10^(As/20) for every crystal) the binary128 steps above are
// more than is needed. The same log2 and 2^t are worked out on pairs of doubles (about 106 bits:
// Dekker's exact sum and product, + - * only, on IEEE doubles, with no fused multiply-add, as
// the strict C++ mode compiles them) for results between 2^-64 and 2^64, and the result is
// taken only when its rounding is certain: when the exact power lies further than the error
// bound from every halfway point between extended values. Else (some 1 in 5,000 powers, and
// every exact halfway case) the binary128 steps decide, so the result is the same bits either
// way. The extended operands are taken apart and the result put together by their bits, so no
// extended arithmetic takes part (an emulator that works extended values in doubles, as
// valgrind does, still gives the exact pairs).
//
// The error budget, relative: the constants below 2^-105 (pairs of the binary128 values);
// log2(1 + r) below 2^-97 of itself (the series to r^16 is within 2^-105, its tail from r^8 on
// is in plain doubles); log2(base) below 2^-94 of itself (at worst where a reduced log2 of
// 0.0224 and a log2(1 + r) of 0.018 nearly cancel); t = exponent * log2(base) off by |t| 2^-94 +
// 2^-104 < 2^-88 for |t| < 64, which 2^t turns into 2^-88.5 of the result; 2^t's own series (to
// v^11, from v^5 on in doubles) and products below 2^-95. The bound taken, 2^-78, leaves a
// factor of 1000 (measured against MPFR over millions of operands, the error stays below
// 2^-97). The quick path's answers are held to the binary128 path's in power_paths_tests and
// to MPFR's in power_accuracy_tests.

// x = hi + lo, |lo| at most half a unit of hi.
struct Pair {
  double hi;
  double lo;
};

// Exact: a + b = hi + lo (Knuth's sum, any order of magnitude).
Pair twoSum(double a, double b) {
  const double sum = a + b;
  const double bPart = sum - a;
  const double aPart = sum - bPart;
  return {sum, (a - aPart) + (b - bPart)};
}

// Exact when |a| >= |b| (or a is 0).
Pair fastTwoSum(double a, double b) {
  const double sum = a + b;
  return {sum, b - (sum - a)};
}

// Veltkamp's split of a 53-bit significand into halves of 26 and 27 bits (the second signed),
// whose products are exact.
Pair split(double a) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double scaled = kSplitter * a;
  const double high = scaled - (scaled - a);
  return {high, a - high};
}

// Exact: a * b = hi + lo (Dekker's product).
Pair twoProduct(double a, double b) {
  const double product = a * b;
  const Pair x = split(a);
  const Pair y = split(b);
  return {product, ((x.hi * y.hi - product) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

Pair times(Pair a, Pair b) {
  const Pair product = twoProduct(a.hi, b.hi);
  return fastTwoSum(product.hi, product.lo + (a.hi * b.lo + a.lo * b.hi));
}

Pair times(Pair a, double b) {
  const Pair product = twoProduct(a.hi, b);
  return fastTwoSum(product.hi, product.lo + a.lo * b);
}

Pair plus(Pair a, Pair b) {
  const Pair sum = twoSum(a.hi, b.hi);
  return fastTwoSum(sum.hi, sum.lo + (a.lo + b.lo));
}

// a + b * c, the step of a series on pairs.
Pair plusTimes(Pair a, Pair b, Pair c) {
  return plus(a, times(b, c));
}

// A binary128 value as a pair: its nearest double and the nearest to the rest.
constexpr Pair toPair(Quad value) {
  const auto hi = static_cast<double>(value);
  return {hi, static_cast<double>(value - static_cast<Quad>(hi))};
}

template <std::size_t N>
constexpr std::array<Pair, N> toPairs(const std::array<Quad, N>& values) {
  std::array<Pair, N> pairs{};
  for (std::size_t i = 0; i < N; ++i) {
    pairs[i] = toPair(values[i]);
  }
  return pairs;
}

constexpr auto kMinusLog2OfReciprocalPair = toPairs(kMinusLog2OfReciprocalQuad);
constexpr auto kExp2StepsPair = toPairs(kExp2StepsQuad);
constexpr Pair kLn2Pair = toPair(kLn2);
constexpr Pair kLog2OfE = toPair(kTwoOverLn2 * kHalf);
// log2(10) to 2^-107 (computed with MPFR).
constexpr Pair kLog2OfTen = {0x1.a934f0979a371p+1, 0x1.7f2495fb7fa6dp-53};
constexpr Pair kPairOne = {1, 0};
// 1/k, for the series.
constexpr Pair kPairHalf = {0.5, 0};
constexpr Pair kPairMinusHalf = {-0.5, 0};
constexpr Pair kPairThird = toPair(kOne / 3);
constexpr Pair kPairMinusQuarter = {-0.25, 0};
constexpr Pair kPairFifth = toPair(kOne / 5);
constexpr Pair kPairSixth = toPair(kOne / 6);
constexpr Pair kPairMinusSixth = toPair(-kOne / 6);
constexpr Pair kPairSeventh = toPair(kOne / 7);
constexpr Pair kPairTwentyFourth = toPair(kOne / 24);

// The x87 extended format as stored: 64 significand bits (the leading one explicit, 0 for a
// zero or denormal), then the sign and the exponent biased by 16383.
struct ExtendedBits {
  std::uint64_t significand;
  std::uint16_t signAndExponent;
};

ExtendedBits bitsOf(Extended value) {
  ExtendedBits bits{};
  std::memcpy(&bits.significand, &value, sizeof bits.significand);
  std::memcpy(&bits.signAndExponent, reinterpret_cast<const char*>(&value) + 8,
              sizeof bits.signAndExponent);
  return bits;
}

Extended fromBits(ExtendedBits bits) {
  Extended value = 0;
  std::memcpy(&value, &bits.significand, sizeof bits.significand);
  std::memcpy(reinterpret_cast<char*>(&value) + 8, &bits.signAndExponent,
              sizeof bits.signAndExponent);
  return value;
}

constexpr int kExtendedBias = 16383;

// 2^n as a double: 0 below the normal range, infinite above it.
double doubleTwoToThe(int n) {
  if (n < -1022) {
    return 0;
  }
  if (n > 1023) {
    return std::numeric_limits<double>::infinity();
  }
  return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
}

// v 2^scale exactly, for |v| < 2^85 (the top 53 bits and the rest).
Pair pairOf(__int128 v, int scale) {
  const auto high = static_cast<long long>(v >> 32);
  const auto low = static_cast<long long>(v & 0xffff'ffff);
  return twoSum(static_cast<double>(high) * doubleTwoToThe(scale + 32),
                static_cast<double>(low) * doubleTwoToThe(scale));
}

// A finite extended value as a pair: exact, but that a magnitude below 2^-1022 counts as 0 and
// one above 2^1023 as infinite.
Pair pairOf(Extended value) {
  const ExtendedBits bits = bitsOf(value);
  const int biased = bits.signAndExponent & 0x7fff;
  // value = significand 2^(exponent - 63); a denormal's exponent is that of the smallest normal.
  const int scale = (biased == 0 ? 1 : biased) - kExtendedBias - 63;
  const double sign = (bits.signAndExponent & 0x8000) != 0 ? -1 : 1;
  return fastTwoSum(sign * static_cast<double>(bits.significand >> 11) * doubleTwoToThe(scale + 11),
                    sign * static_cast<double>(bits.significand & 0x7ff) * doubleTwoToThe(scale));
}

// log2 of a positive normal value, within 2^-94 of itself; the reduction is log2Of's, worked
// exactly in integers.
Pair quickLog2(Extended value) {
  const ExtendedBits bits = bitsOf(value);
  int exponent = (bits.signAndExponent & 0x7fff) - kExtendedBias;
  // m in [45/64, 90/64]: the significand (s 2^-63, in [1, 2)), halved from 1.40625 on.
  int shift = 63;
  if (bits.significand > 0xb400'0000'0000'0000ULL) {
    shift = 64;
    exponent += 1;
  }
  // index = round(64 m), G = round(65536 / index), r = m G / 1024 - 1 = (s G - 2^(shift + 10))
  // 2^-(shift + 10), |r| < 0.012: exact.
  const auto index =
      static_cast<int>((bits.significand >> (shift - 6)) + ((bits.significand >> (shift - 7)) & 1));
  const auto scaled = static_cast<__int128>(static_cast<unsigned __int128>(bits.significand) *
                                            static_cast<unsigned>(reciprocalOf(index)));
  const Pair r = pairOf(scaled - (static_cast<__int128>(1024) << shift), -(shift + 10));
  // ln(1 + r) = r (1 - r/2 + r^2/3 - ... - r^15/16): the terms to r^6 on pairs, the rest in
  // doubles.
  const double x = r.hi;
  const double tail =
      -1.0 / 8 +
      x * (1.0 / 9 +
           x * (-1.0 / 10 +
                x * (1.0 / 11 +
                     x * (-1.0 / 12 +
                          x * (1.0 / 13 + x * (-1.0 / 14 + x * (1.0 / 15 + x * (-1.0 / 16))))))));
  Pair series = plus(kPairSeventh, times(r, tail));
  series = plusTimes(kPairMinusSixth, r, series);
  series = plusTimes(kPairFifth, r, series);
  series = plusTimes(kPairMinusQuarter, r, series);
  series = plusTimes(kPairThird, r, series);
  series = plusTimes(kPairMinusHalf, r, series);
  series = plusTimes(kPairOne, r, series);
  const Pair log2OfOnePlusR = times(times(r, series), kLog2OfE);
  const Pair whole =
      plus({static_cast<double>(exponent), 0}, kMinusLog2OfReciprocalPair[index - kFirstLogIndex]);
  return plus(whole, log2OfOnePlusR);
}

// 2^t for |t.hi| < 64 as 2^n p, p in [0.7, 1.42], within 2^-95 of itself.
struct QuickPowerOfTwo {
  int n;
  Pair p;
};

QuickPowerOfTwo quickExp2(Pair t) {
  // k = round(64 t): adding and taking away 1.5 * 2^52 rounds to a whole number.
  constexpr double kRounder = 0x1.8p52;
  const double k = (t.hi * kExpSteps + kRounder) - kRounder;
  const auto whole = static_cast<int>(k);
  const int n = (whole + kExpSteps / 2) >> 6;  // floor((k + 32) / 64)
  const int j = whole - n * kExpSteps;         // -32 to 31
  // t = n + j/64 + h, |h| <= 1/128 (plus t.lo): t.hi - k/64 is exact.
  const Pair h = twoSum(t.hi - k / kExpSteps, t.lo);
  // 2^h = e^v, |v| < 0.0055: the Taylor series to v^11, from v^5/5! on in doubles.
  const Pair v = times(h, kLn2Pair);
  const double x = v.hi;
  const double tail =
      1.0 / 120 +
      x * (1.0 / 720 +
           x * (1.0 / 5040 + x * (1.0 / 40320 + x * (1.0 / 362880 +
                                                     x * (1.0 / 3628800 + x * (1.0 / 39916800))))));
  Pair e = plus(kPairTwentyFourth, times(v, tail));
  e = plusTimes(kPairSixth, v, e);
  e = plusTimes(kPairHalf, v, e);
  e = plusTimes(kPairOne, v, e);
  e = plusTimes(kPairOne, v, e);
  return {n, times(kExp2StepsPair[j + kExpSteps / 2], e)};
}

// base^exponent for a positive normal base and a finite exponent when the result lies within
// 2^+-64 and its rounding is certain; else nothing.
std::optional<Extended> quickPower(Extended base, Extended exponent) {
  // The program's own base, 10, has its log2 ready.
  const Pair log2OfBase = base == 10 ? kLog2OfTen : quickLog2(base);
  const Pair t = times(pairOf(exponent), log2OfBase);
  if (!(t.hi > -64 && t.hi < 64)) {
    return std::nullopt;
  }
  const QuickPowerOfTwo power = quickExp2(t);
  // p in units of 2^-90, within 2^-78 p 2^90 + 1 < 6000 units of the exact value (p.hi =
  // M 2^e with M of 53 bits and e >= -53; p.lo taken toward zero).
  const auto hiBits = std::bit_cast<std::uint64_t>(power.p.hi);
  const auto hiSignificand = (hiBits & ((1ULL << 52) - 1)) | (1ULL << 52);
  const int hiExponent = static_cast<int>(hiBits >> 52) - 1023 - 52;
  const __int128 units = (static_cast<__int128>(hiSignificand) << (hiExponent + 90)) +
                         static_cast<long long>(power.p.lo * 0x1p90);
  // Rounded to 64 bits: units of 2^-63 from 1 on, of 2^-64 below.
  constexpr __int128 kOne90 = static_cast<__int128>(1) << 90;
  const int dropped = units >= kOne90 ? 27 : 26;
  const __int128 half = static_cast<__int128>(1) << (dropped - 1);
  const __int128 rest = units & ((half << 1) - 1);
  constexpr __int128 kDoubt = 6000;
  if (rest > half - kDoubt && rest < half + kDoubt) {
    return std::nullopt;
  }
  auto significand = static_cast<unsigned __int128>(units >> dropped) + (rest > half ? 1 : 0);
  int exponentOfP = dropped == 27 ? 0 : -1;
  if (significand >> 64 != 0) {  // rounded up to 1
    significand >>= 1;
    exponentOfP += 1;
  }
  return fromBits({static_cast<std::uint64_t>(significand),
                   static_cast<std::uint16_t>(power.n + exponentOfP + kExtendedBias)});
}

bool isNormalPositive(Extended value) {
  return value >= std::numeric_limits<Extended>::min() &&
         value <= std::numeric_limits<Extended>::max();
}

}  // namespace

namespace power_paths {

std::optional<Extended> quick(Extended base, Extended exponent) {
  if (!isNormalPositive(base) || !std::isfinite(exponent)) {
    return std::nullopt;
  }
  return quickPower(base, exponent);
}

Extended binary128(Extended base, Extended exponent, std::uint16_t site) {
  constexpr Quad kInfinity = std::numeric_limits<Extended>::infinity();
  const Quad log2OfBase = std::isinf(base) ? kInfinity : log2Of(base);
  // Exact but for its last binary128 rounding, and NaN for 1^infinity or infinity^0.
  const Quad product = static_cast<Quad>(exponent) * log2OfBase;
  if (product != product) {
    raiseFault(FaultCode::Overflow, site);
  }
  if (product >= kPowerLimit) {
    raiseFault(FaultCode::Overflow, site);
  }
  if (product <= -kPowerLimit) {
    return 0;
  }
  // Just under the limit the result may still round beyond the range.
  return checkedResult(roundedPowerOfTwo(product, base, exponent), site);
}

}  // namespace power_paths

namespace {

Extended positivePower(Extended base, Extended exponent, std::uint16_t site) {
  if (const std::optional<Extended> quick = power_paths::quick(base, exponent)) {
    return *quick;
  }
  return power_paths::binary128(base, exponent, site);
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

// A NaN operand makes the sum, difference or product a NaN, which the check of the result
// reports as the Overflow a NaN operand is: the result alone decides.
Extended multiply(Extended a, Extended b, std::uint16_t site) {
  return checkedResult(a * b, site);
}

Extended add(Extended a, Extended b, std::uint16_t site) {
  return checkedResult(a + b, site);
}

Extended subtract(Extended a, Extended b, std::uint16_t site) {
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
  // The solution's 10^9 and its like first, from the table (a NaN fails every comparison).
  if (base == 10 && exponent >= 0 && exponent <= kLargestExactPowerOfTen) {
    const auto whole = static_cast<int>(exponent);
    if (static_cast<Extended>(whole) == exponent) {
      return kExactPowersOfTen[static_cast<std::size_t>(whole)];
    }
  }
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
