// The measurement set's defaults and the equivalent-circuit calculation: the digits of the
// default crystal, parallel resonance, and every input that faults, at its step, with the fields
// of the earlier steps already stored.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "calc/circuit.hpp"
#include "calc/measurement.hpp"
#include "core/fault.hpp"
#include "tests/support/fault_assertions.hpp"

namespace pizora {
namespace {

// True when value, rounded to as many significant digits as `shown` has, reads as `shown`.
::testing::AssertionResult showsAs(double value, const std::string& shown) {
  // Counts from the first nonzero digit on, trailing zeros included: "0.035023946" and
  // "-6.6125040" both have 8. The text must be a plain decimal, as digits of an exponent would be
  // counted too, and must hold a nonzero digit.
  int digits = 0;
  bool leading = true;
  for (const char c : shown) {
    if (c >= '1' && c <= '9') {
      leading = false;
    }
    if (c >= '0' && c <= '9' && !leading) {
      ++digits;
    }
  }
  char actual[64];
  char expected[64];
  // The %e form has one digit before the point, hence digits - 1. Both numbers go through the same
  // format, so sign, digits and exponent are compared together.
  std::snprintf(actual, sizeof actual, "%.*e", digits - 1, value);
  std::snprintf(expected, sizeof expected, "%.*e", digits - 1, std::stod(shown));
  if (std::string(actual) == expected) {
    return ::testing::AssertionSuccess();
  }
  char full[64];
  // 17 significant digits tell any two doubles apart, so the failure shows the exact value.
  std::snprintf(full, sizeof full, "%.17g", value);
  return ::testing::AssertionFailure() << full << " reads " << actual << ", not " << shown;
}

// The fields in the order the steps store them (step n stores element n - 1).
std::array<double, 9> inStepOrder(const EquivalentCircuit& c) {
  // The single fields widen to double without rounding, so exact comparisons of the elements hold
  // for the stored values.
  return {c.dF, c.Rs, c.XL, c.Cs, c.Ls, c.Q, c.Xp, c.Co, c.B};
}
// Must keep the order of inStepOrder, as both are indexed by the same number.
constexpr std::array<const char*, 9> kFieldNames{"dF", "Rs", "XL", "Cs", "Ls",
                                                 "Q",  "Xp", "Co", "B"};

struct Shown {
  const char* name;
  double value;
  const char* shown;
};

TEST(MeasurementSet, DefaultsReplaceEveryField) {
  // Each starting value differs from its default, so a field that setDefaults left alone would
  // show.
  MeasurementSet set{1, 2, 3, 4, -5, 7.5f, 6};
  setDefaults(set);
  EXPECT_EQ(set.f1, 8999);
  EXPECT_EQ(set.f2, 9001);
  EXPECT_EQ(set.fs, 9000);
  EXPECT_EQ(set.fp, 9005);
  EXPECT_EQ(set.As, 1);
  EXPECT_EQ(set.spare, 20);
  EXPECT_EQ(set.f, 9002);
}

TEST(MeasurementSet, InitialStepIsTheWidenedSingleNearestATenth) {
  // The single nearest 0.1 is slightly above it, and widening keeps that difference; a step held
  // as the double 0.1 would fail both lines.
  EXPECT_EQ(initialStep(), 0.10000000149011612);
  EXPECT_NE(initialStep(), 0.1);
}

// With the defaults, 1 dB gives Rs = (10^(1/20) - 1) * 100 = 12.2018, XL = (Rs + 100) * 9000 / 2 =
// 504908 and Q = XL / Rs = 41380.
TEST(SolveEquivalentCircuit, DefaultCrystalGivesEveryShownDigit) {
  EquivalentCircuit c;
  solveEquivalentCircuit(MeasurementSet{}, c);
  const Shown rows[] = {
      {"dF", c.dF, "2"},           {"Rs", c.Rs, "12.201845"}, {"XL", c.XL, "504908.31"},
      {"Cs", c.Cs, "0.035023946"}, {"Ls", c.Ls, "8.9287386"}, {"Q", c.Q, "41379.668"},
      {"Xp", c.Xp, "560.89136"},   {"Co", c.Co, "31.510670"}, {"B", c.B, "0.21749812"},
  };
  for (const Shown& row : rows) {
    EXPECT_TRUE(showsAs(row.value, row.shown)) << row.name;
  }
  // Compared exactly because the one digit shown above would also accept 1.6 or 2.4.
  EXPECT_EQ(c.dF, 2);
}

struct ResonateRow {
  double f;
  const char* Xs;
  const char* Xco;
  const char* X;
  const char* Cres;
  const char* Lres;
};

// X is Xs in parallel with Xco: at 9002, 224.4 * -561.1 / (224.4 - 561.1) = 374.0. Cres and Lres
// are the elements that cancel X, so a positive X gives a positive Cres and a negative Lres, and
// the signs swap where X is negative. At 9000 Xs is small but not 0, and at 9010, above fp, the
// larger Xs turns X negative.
TEST(ResonateAt, DefaultCrystalGivesEveryShownDigit) {
  EquivalentCircuit circuit;
  solveEquivalentCircuit(MeasurementSet{}, circuit);
  const ResonateRow rows[] = {
      {9002, "224.41663", "-561.07825", "374.01141", "47.271156", "-6.6125040"},
      {9000, "0.037860319", "-561.20294", "0.037862875", "467050.66", "-0.00066956255"},
      {8990, "-1122.6046", "-561.82721", "-374.43475", "-47.280739", "6.6288247"},
      {9010, "1121.4337", "-560.58008", "-1120.8867", "-15.759178", "19.799627"},
  };
  for (const ResonateRow& row : rows) {
    ResonatingValues v;
    ASSERT_TRUE(resonateAt(circuit, row.f, v)) << row.f;
    const Shown values[] = {{"Xs", v.Xs, row.Xs},
                            {"Xco", v.Xco, row.Xco},
                            {"X", v.X, row.X},
                            {"Cres", v.Cres, row.Cres},
                            {"Lres", v.Lres, row.Lres}};
    for (const Shown& value : values) {
      EXPECT_TRUE(showsAs(value.value, value.shown)) << "f = " << row.f << ", " << value.name;
    }
  }
}

TEST(ResonateAt, ReportsParallelResonanceAtFpAndKeepsTheResonatingValues) {
  EquivalentCircuit circuit;
  solveEquivalentCircuit(MeasurementSet{}, circuit);
  ResonatingValues v{1, 2, 3, 4, 5};
  // Parallel resonance is a result, returned as false, and not a fault. The starting values 1 to 5
  // show which fields were stored before the return.
  EXPECT_FALSE(resonateAt(circuit, 9005, v));
  // Xs and Xco are stored; they cancel exactly after rounding.
  EXPECT_EQ(v.Xs, circuit.Xp);
  EXPECT_EQ(v.Xco, -circuit.Xp);
  EXPECT_EQ(v.X, 3);
  EXPECT_EQ(v.Cres, 4);
  EXPECT_EQ(v.Lres, 5);
}

TEST(ResonateAt, JustAboveFpIsNoParallelResonanceButALargeCapacitiveReactance) {
  EquivalentCircuit circuit;
  solveEquivalentCircuit(MeasurementSet{}, circuit);
  ResonatingValues v;
  EXPECT_TRUE(resonateAt(circuit, 9005.001, v));
  // Just above fp, Xs + Xco is a tiny positive number under a negative product, so X is large and
  // negative.
  EXPECT_LT(v.X, -1e6f);
}

TEST(SolveEquivalentCircuit, SwappedBandEdgesGiveTheSameCircuit) {
  EquivalentCircuit ordered;
  EquivalentCircuit swapped;
  solveEquivalentCircuit(MeasurementSet{}, ordered);
  // The fields not named keep their defaults. The edges enter through their distance alone, |8999
  // - 9001| = 2.
  solveEquivalentCircuit(MeasurementSet{.f1 = 9001, .f2 = 8999}, swapped);
  // Every field, dF to B, compared exactly.
  EXPECT_EQ(inStepOrder(swapped), inStepOrder(ordered));
}

TEST(SolveEquivalentCircuit, NegativeAsGivesNegativeRsWithoutAFault) {
  EquivalentCircuit c;
  solveEquivalentCircuit(MeasurementSet{.As = -1}, c);
  // (10^(-1/20) - 1) * 100
  EXPECT_NEAR(c.Rs, -10.874906f, 1e-5f);
  // XL stays positive, about 89.1 * 4500, so the negative Rs alone turns Q negative.
  EXPECT_LT(c.Q, 0);
}

// Found by searching adjacent doubles near fs for this As: here the arm's inductive and
// capacitive terms round to the same extended value, so the arm reactance is exactly 0.
constexpr float kCancellingAs = 1.32710004f;
// Serves as fp, where it makes Xp 0, and as f, where it makes Xs 0. It fits only this As with the
// default f1, f2 and fs; a change to any of them or to the rounding of the steps needs a new
// search.
constexpr double kCancellingF = 9000.0002255527161;

// A whole number that a single holds exactly, so it still compares equal after the trip through
// the float fields.
constexpr double kSentinel = -12345;

EquivalentCircuit sentinelCircuit() {
  const auto s = static_cast<float>(kSentinel);
  return {kSentinel, s, s, s, s, s, s, s, s};
}

struct SolveFaultCase {
  const char* name;
  MeasurementSet set;
  FaultCode code;
  int step;
};

TEST(SolveEquivalentCircuit, FaultsAtTheStepThatMeetsTheFaultKeepingEarlierFields) {
  // As = 0 gives Rs = 0, which is first divided by for Q in step 6; fs = 0 gives XL = 0, divided
  // by in step 4. A single ends near 3.40e38: 731 dB gives Rs = 3.55e38, but 730 dB gives 3.16e38,
  // which fits until XL multiplies it by 4500. At 658 dB XL is 3.57e38, still too large. The last
  // row expects 0 / 0 to be reported as Overflow, not as DivisionByZero.
  const SolveFaultCase cases[] = {
      {"f1 equal to f2", {.f1 = 9000, .f2 = 9000}, FaultCode::DivisionByZero, 3},
      {"fs = 0", {.fs = 0}, FaultCode::DivisionByZero, 4},
      {"As = 0", {.As = 0}, FaultCode::DivisionByZero, 6},
      {"fp = 0", {.fp = 0}, FaultCode::DivisionByZero, 7},
      {"Xp = 0", {.fp = kCancellingF, .As = kCancellingAs}, FaultCode::DivisionByZero, 8},
      {"As = 731 dB: Rs beyond the single range", {.As = 731}, FaultCode::Overflow, 2},
      {"As = 1E6 dB: the power leaves the extended range", {.As = 1e6f}, FaultCode::Overflow, 2},
      {"As = 730 dB: Rs fits, XL does not", {.As = 730}, FaultCode::Overflow, 3},
      {"As = 660 dB: XL beyond the single range", {.As = 660}, FaultCode::Overflow, 3},
      {"As = 658 dB", {.As = 658}, FaultCode::Overflow, 3},
      // 10^(As/20) is exactly 0, so Rs = -100 and XL = 0.
      {"As = -1E6 dB", {.As = -1e6f}, FaultCode::DivisionByZero, 4},
      {"f1 = f2 and fs = 0: 0 / 0", {.f1 = 9000, .f2 = 9000, .fs = 0}, FaultCode::Overflow, 3},
  };
  for (const SolveFaultCase& c : cases) {
    EquivalentCircuit circuit = sentinelCircuit();
    EXPECT_FAULT_AT(solveEquivalentCircuit(c.set, circuit), c.code, site::solve + c.step) << c.name;
    const std::array<double, 9> fields = inStepOrder(circuit);
    for (int step = 1; step <= 9; ++step) {
      // The step that faults counts with those that did not run: its own field must still hold the
      // sentinel.
      if (step < c.step) {
        EXPECT_NE(fields[step - 1], kSentinel) << c.name << ": step " << step << " was stored";
      } else {
        EXPECT_EQ(fields[step - 1], kSentinel) << c.name << ": step " << step << " did not run";
      }
    }
  }
}

TEST(SolveEquivalentCircuit, FaultingInputsLeaveTheEarlierValuesTheyComputed) {
  struct Kept {
    const char* name;
    MeasurementSet set;
    // Counted from 0, so 3 is Cs and 4 is Ls; a tolerance of 0 asks for exact equality.
    int element;  // in step order
    double value;
    double tolerance;
  };
  const Kept cases[] = {
      {"As = 0", {.As = 0}, 0, 2, 0},
      {"As = 0", {.As = 0}, 1, 0, 0},
      {"As = 0", {.As = 0}, 2, 450000, 0},  // 100 * 9000 / 2
      {"As = 0", {.As = 0}, 4, 7.957747f, 1e-5f},
      {"As = 0", {.As = 0}, 3, 0.0392975f, 1e-6f},
      {"fs = 0", {.fs = 0}, 2, 0, 0},
      {"Xp = 0", {.fp = kCancellingF, .As = kCancellingAs}, 6, 0, 0},
  };
  for (const Kept& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + kFieldNames[static_cast<std::size_t>(c.element)]);
    EquivalentCircuit circuit = sentinelCircuit();
    // Checks the code alone; the step is covered by the test above.
    EXPECT_FAULT(solveEquivalentCircuit(c.set, circuit), FaultCode::DivisionByZero);
    const double kept = inStepOrder(circuit)[static_cast<std::size_t>(c.element)];
    if (c.tolerance == 0) {
      EXPECT_EQ(kept, c.value);
    } else {
      EXPECT_NEAR(kept, c.value, c.tolerance);
    }
  }
}

TEST(SolveEquivalentCircuit, LargestAttenuationsBelowTheOverflowStillSolve) {
  EquivalentCircuit circuit;
  EXPECT_NO_FAULT(solveEquivalentCircuit({.As = 657}, circuit));
  // At 657 dB XL is about 7.08e34 * 4500 = 3.19e38, just inside the single range.
  EXPECT_GT(circuit.XL, 3e38f);
}

TEST(ResonateAt, FaultsAtTheStepThatMeetsTheFault) {
  EquivalentCircuit solved;
  solveEquivalentCircuit(MeasurementSet{}, solved);
  EquivalentCircuit cancelling;
  solveEquivalentCircuit({.As = kCancellingAs}, cancelling);

  struct Case {
    const char* name;
    EquivalentCircuit circuit;
    double f;
    int step;
  };
  // Step 1 divides by f and Cs for the arm's capacitive term, so a zero in either faults there. Xs
  // = 0 passes step 2 and faults in step 3, which combines Xs and Xco.
  const Case cases[] = {
      {"before the first solution (all zero)", EquivalentCircuit{}, 9002, 1},
      {"f = 0", solved, 0, 1},
      {"Xs = 0", cancelling, kCancellingF, 3},
  };
  for (const Case& c : cases) {
    ResonatingValues values{1, 2, 3, 4, 5};
    EXPECT_FAULT_AT(resonateAt(c.circuit, c.f, values), FaultCode::DivisionByZero,
                    site::resonate + c.step)
        << c.name;
    // Steps 1 and 2 store Xs and Xco; nothing after the faulting step is stored.
    EXPECT_EQ(values.Xs == 1, c.step <= 1) << c.name;
    // Compares two truths: Xco still holds its starting 2 exactly when the fault came no later
    // than step 2.
    EXPECT_EQ(values.Xco == 2, c.step <= 2) << c.name;
    EXPECT_EQ(values.X, 3) << c.name;
    EXPECT_EQ(values.Cres, 4) << c.name;
    EXPECT_EQ(values.Lres, 5) << c.name;
    if (c.step == 3) {
      // Confirms that the fault came from an exact 0 that step 1 had stored.
      EXPECT_EQ(values.Xs, 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace pizora
