// The number pictures against the reference of fuzz/picture_reference.hpp, written apart from
// the formatter (the exact decimal expansion by big-integer arithmetic, 16 digits correctly
// rounded with a half going up, the field laid out from the rules of the pictures). Every picture
// in use is swept with seeded random values over all magnitudes, both signs and both precisions,
// and with the carries and ties where rounding goes wrong. PIZORA_LONG=1 sweeps a million values
// per field shape (ctest -L long); the ordinary run sweeps 50,000.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fuzz/picture_reference.hpp"
#include "fuzz/pictures_in_use.hpp"
#include "screen/picture.hpp"
#include "tests/support/picture_examples.hpp"
#include "tests/support/sweep.hpp"

namespace pizora {
namespace {

using namespace reference;
using support::longSweep;
using support::SeededRandom;

// ---- Values ----

double asKind(double value, NumberKind kind) {
  if (kind == NumberKind::Double) {
    return value;
  }
  // Beyond the singles the nearest is the largest (the cast would be undefined).
  if (std::fabs(value) > FLT_MAX) {
    return std::copysign(static_cast<double>(FLT_MAX), value);
  }
  return static_cast<float>(value);
}

// A value exactly at a tie of the 17th significant digit: a whole number Y of 17 - r digits plus
// an odd number of 2^-r, whose r decimals end in 5; or, for small magnitudes (and for singles, r
// from 13 on), an odd number of 2^-r whose exact expansion has 17 digits.
double sixteenthDigitTie(SeededRandom& random, NumberKind kind) {
  if (kind == NumberKind::Double && random.below(2) == 0) {
    const int r = 1 + static_cast<int>(random.below(16));
    const int q = 17 - r;
    std::uint64_t low = 1;
    for (int k = 1; k < q; ++k) {
      low *= 10;
    }
    const std::uint64_t high = std::min(low * 10, std::uint64_t{1} << (53 - r));
    const std::uint64_t y = low + random.below(high - low);
    const std::uint64_t odd = random.below(std::uint64_t{1} << (r - 1)) * 2 + 1;
    return std::ldexp(static_cast<double>((y << r) + odd), -r);
  }
  const int lowestR = kind == NumberKind::Double ? 1 : 13;
  const std::uint64_t limit = kind == NumberKind::Double ? std::uint64_t{1} << 53 : 1u << 24;
  for (;;) {
    const int r = lowestR + static_cast<int>(random.below(25 - lowestR));
    std::uint64_t five = 1;
    for (int k = 0; k < r; ++k) {
      five *= 5;
    }
    const std::uint64_t low = (10'000'000'000'000'000ULL + five - 1) / five;
    const std::uint64_t high = std::min<std::uint64_t>(100'000'000'000'000'000ULL / five, limit);
    if (low >= high) {
      continue;
    }
    const std::uint64_t odd = (low + random.below(high - low)) | 1;
    if (odd < high) {
      return std::ldexp(static_cast<double>(odd), -r);
    }
  }
}

double randomValue(SeededRandom& random, const PictureParts& parts, NumberKind kind) {
  const double sign = random.below(2) == 0 ? 1.0 : -1.0;
  const double lastPlace = std::pow(10.0, -parts.d);
  const int category = static_cast<int>(random.below(100));
  double value = 0;
  if (category < 40) {
    // Any magnitude from well below the last position to well beyond the field.
    const int power = -(parts.d + 4) + static_cast<int>(random.below(parts.n + parts.d + 12));
    value = (1 + 9 * random.unit()) * std::pow(10.0, power);
  } else if (category < 55) {
    // Near a half of the last position.
    const int places = 1 + static_cast<int>(random.below(parts.n + parts.d + 1));
    const double whole = std::floor(random.unit() * std::pow(10.0, places));
    value = (whole + 0.5) * lastPlace;
  } else if (category < 65) {
    // Near a carry into one more integer digit: 9.9995, 99999.95 and so on.
    const int places = static_cast<int>(random.below(parts.n + 3));
    value = std::pow(10.0, places) - 0.5 * lastPlace;
  } else if (category < 75) {
    // Near the edge between a zero with its sign and one unit of the last position.
    value = random.unit() * lastPlace;
  } else if (category < 87) {
    // Any finite value of the precision, by its bits.
    do {
      value = kind == NumberKind::Single
                  ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(random())))
                  : std::bit_cast<double>(random());
    } while (!std::isfinite(value));
    return value;
  } else {
    value = sixteenthDigitTie(random, kind);
  }
  value = asKind(sign * value, kind);
  // A few units in the last place either way, or none.
  const int offset = static_cast<int>(random.below(7)) - 3;
  for (int k = 0; k < std::abs(offset) && random.below(2) == 0; ++k) {
    value = asKind(std::nextafter(value, offset > 0 ? HUGE_VAL : -HUGE_VAL), kind);
  }
  return value;
}

// Fixed cases for every picture: the carries and ties, signed zeros, the extremes.
std::vector<double> specialValues(const PictureParts& parts, NumberKind kind) {
  std::vector<double> values = {0.0,
                                -0.0,
                                9.9995,
                                99999.95,
                                999999.9995,
                                9999.9995,
                                999.95,
                                99.95,
                                0.9995,
                                0.0005,
                                0.00049999999999999999,
                                0.05,
                                0.005,
                                0.0004,
                                1.0005,
                                31.505,
                                47.25,
                                6.605,
                                0.035024,
                                1234567.5,
                                123456789012.3456,
                                12345678,
                                1.23e12,
                                1234.56,
                                99999,
                                41380.4,
                                8.929,
                                1e15,
                                1e16,
                                1e99,
                                1e100,
                                1e200,
                                DBL_MAX,
                                DBL_MIN,
                                std::numeric_limits<double>::denorm_min(),
                                FLT_MAX,
                                FLT_MIN,
                                1000000000000000.5,
                                1000000000000001.5,
                                4503599627370495.5,
                                0.1};
  const double lastPlace = std::pow(10.0, -parts.d);
  for (int places = 0; places <= parts.n + 6; ++places) {
    values.push_back(std::pow(10.0, places) - 0.5 * lastPlace);
    values.push_back(std::pow(10.0, places) - lastPlace);
    values.push_back(std::pow(10.0, places));
  }
  SeededRandom random(20240611);
  for (int k = 0; k < 40; ++k) {
    values.push_back(sixteenthDigitTie(random, kind));
  }
  std::vector<double> all;
  for (const double value : values) {
    for (const double signed_ : {value, -value}) {
      const double v = asKind(signed_, kind);
      for (const double near : {v, std::nextafter(v, HUGE_VAL), std::nextafter(v, -HUGE_VAL)}) {
        // Next to the largest value lies infinity, which never reaches a picture.
        if (std::isfinite(near)) {
          all.push_back(asKind(near, kind));
        }
      }
    }
  }
  return all;
}

// ---- The reference itself ----

TEST(PictureReference, GivesTheWorkedExamples) {
  for (const support::PictureExample& example : support::kWorkedPictureExamples) {
    EXPECT_EQ(referenceText(example.picture, example.value, example.kind), example.text)
        << example.picture << " with " << example.value;
  }
  // The exact expansion itself: the single nearest 0.1, and the smallest denormal's 751 digits.
  EXPECT_EQ(exactDecimal(0.1f).digits, "100000001490116119384765625");
  EXPECT_EQ(exactDecimal(0.1f).exponent, -27);
  const Decimal tiny = exactDecimal(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(tiny.digits.size(), 751u);
  EXPECT_EQ(tiny.digits.substr(0, 17), "49406564584124654");
  EXPECT_EQ(tiny.exponent + static_cast<int>(tiny.digits.size()), -323);
  EXPECT_EQ(sixteenDigits(1000000000000000.5).digits, "1000000000000001");
  // The ties the sweep makes lie exactly halfway at the 17th digit.
  SeededRandom random(1);
  for (const NumberKind kind : {NumberKind::Double, NumberKind::Single}) {
    for (int k = 0; k < 200; ++k) {
      const double tie = sixteenthDigitTie(random, kind);
      const Decimal exact = exactDecimal(tie);
      EXPECT_EQ(exact.digits.size(), 17u) << tie;
      EXPECT_EQ(exact.digits.back(), '5') << tie;
      EXPECT_EQ(asKind(tie, kind), tie);
    }
  }
}

// ---- The sweep ----

// The pictures in use grouped by field shape and precision: each group is swept as one, every
// value shown through each of its pictures.
struct FieldShape {
  int n = 0;
  int d = 0;
  bool hasPoint = false;
  NumberKind kind = NumberKind::Double;
  std::vector<std::string_view> pictures;
};

std::vector<FieldShape> fieldShapes() {
  std::vector<FieldShape> shapes;
  for (const PictureInUse& use : kPicturesInUse) {
    const PictureParts parts = partsOf(use.picture);
    auto found = std::find_if(shapes.begin(), shapes.end(), [&](const FieldShape& shape) {
      return shape.n == parts.n && shape.d == parts.d && shape.hasPoint == parts.hasPoint &&
             shape.kind == use.kind;
    });
    if (found == shapes.end()) {
      shapes.push_back(FieldShape{parts.n, parts.d, parts.hasPoint, use.kind, {}});
      found = shapes.end() - 1;
    }
    found->pictures.push_back(use.picture);
  }
  return shapes;
}

std::string shapeName(const FieldShape& shape) {
  return std::string(shape.kind == NumberKind::Single ? "Single" : "Double") +
         std::to_string(shape.n) + "x" + std::to_string(shape.d);
}

void PrintTo(const FieldShape& shape, std::ostream* out) {
  *out << shapeName(shape) << " (" << shape.pictures.size() << " pictures)";
}

class PictureSweep : public ::testing::TestWithParam<FieldShape> {};

TEST_P(PictureSweep, MatchesTheReferenceForEveryValue) {
  const FieldShape& shape = GetParam();
  const PictureParts parts = partsOf(shape.pictures.front());
  const int count = support::sweepSize(50'000, 1'000'000);
  SeededRandom random(0x5eed0000u + static_cast<unsigned>(shape.n * 16 + shape.d) +
                      (shape.kind == NumberKind::Single ? 0x100u : 0u));

  std::vector<double> values = specialValues(parts, shape.kind);
  const std::size_t specials = values.size();
  support::SweepTally tally;
  const NumberKind other =
      shape.kind == NumberKind::Single ? NumberKind::Double : NumberKind::Single;
  for (int k = 0; k < count + static_cast<int>(specials); ++k) {
    // Three values in four in the picture's own precision, the rest in the other one.
    NumberKind kind = shape.kind;
    double value = 0;
    if (k < static_cast<int>(specials)) {
      value = values[static_cast<std::size_t>(k)];
    } else {
      kind = random.below(4) == 0 ? other : shape.kind;
      value = randomValue(random, parts, kind);
    }
    // The long sweep shows every value through every picture of the shape; the short one
    // through one of them by turns (they differ only in their literal text).
    for (std::size_t p = 0; p < shape.pictures.size(); ++p) {
      const std::string_view picture = shape.pictures[p];
      if (!longSweep() && k >= static_cast<int>(specials) &&
          p != static_cast<std::size_t>(k) % shape.pictures.size()) {
        continue;
      }
      const std::string expected = referenceText(picture, value, kind);
      const std::string actual = formatPicture(picture, value, kind);
      if (tally.mismatch(actual != expected)) {
        ADD_FAILURE() << "\"" << picture << "\" with " << std::hexfloat << value
                      << std::defaultfloat << " (" << value
                      << (kind == NumberKind::Single ? ", single" : ", double") << "): got \""
                      << actual << "\", expected \"" << expected << "\"";
      }
    }
  }
  tally.finish();
  RecordProperty("values", count + static_cast<int>(specials));
  RecordProperty("compared", std::to_string(tally.compared()));
  std::printf(
      "%s: %d values (%zu fixed cases) through %zu pictures, %lld texts compared, %lld "
      "mismatches\n",
      shapeName(shape).c_str(), count + static_cast<int>(specials), specials, shape.pictures.size(),
      tally.compared(), tally.mismatches());
}

INSTANTIATE_TEST_SUITE_P(PicturesInUse, PictureSweep, ::testing::ValuesIn(fieldShapes()),
                         [](const ::testing::TestParamInfo<FieldShape>& info) {
                           return shapeName(info.param);
                         });

}  // namespace
}  // namespace pizora
