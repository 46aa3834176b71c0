// The batch tool's solution: at 50 ohm bit for bit what the interactive program stores (many
// seeded random readings through the whole path from CSV text, a digest recorded from the
// solution before it took the fixture, and the worked default set); a 12.5 ohm fixture worked by
// hand and checked forward against a model crystal's exact S21; a measured Co; the loading
// factor k; the load resonance fL and RL.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/readings.hpp"
#include "analysis/solution.hpp"
#include "calc/circuit.hpp"
#include "formats/csv_reader.hpp"
#include "numbers/number_conversion.hpp"
#include "tests/support/model_crystal.hpp"
#include "tests/support/string_chunks.hpp"

namespace pizora::batch {
namespace {

// ---- random readings as a person would type them ----

struct ReadingTexts {
  std::string f1, f2, fs, fp, As;
};

// Uniform in [0, 1) from the top 53 bits: the same numbers on every standard library.
double unit(std::mt19937_64& random) {
  return static_cast<double>(random() >> 11) * 0x1p-53;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// fs from 1 to 60 MHz to the Hz, a loaded Q of 2000 to 100000 with fs anywhere in the middle
// 40% of the band, fp 0.01% to 0.3% above f2, As 0.1 to 20 dB, a quarter of them negative.
ReadingTexts randomReadings(std::mt19937_64& random) {
  const double fs = 1000 + std::floor(unit(random) * 59'000'000) / 1000;
  const double loadedQ = 2000 + unit(random) * 98'000;
  const double dF = fs / loadedQ;
  const double below = 0.3 + 0.4 * unit(random);
  const double fp = fs + (1 - below) * dF + fs * (1e-4 + unit(random) * 29e-4);
  const double As = 0.1 + unit(random) * 19.9;
  const bool negative = (random() & 3) == 0;
  return {fixed(fs - below * dF, 3), fixed(fs + (1 - below) * dF, 3), fixed(fs, 3), fixed(fp, 3),
          (negative ? "-" : "") + fixed(As, 2)};
}

// What the interactive program stores for the same typed readings: each entry converted by the
// entry's rule, a negative As taken as its magnitude, the solution with its own call.
EquivalentCircuit interactiveSolution(const ReadingTexts& texts) {
  auto typed = [](const std::string& text, NumberKind kind) {
    return convertNumber(text, kind, TrailingText::Refuse).value;
  };
  MeasurementSet set;
  set.f1 = typed(texts.f1, NumberKind::Double);
  set.f2 = typed(texts.f2, NumberKind::Double);
  set.fs = typed(texts.fs, NumberKind::Double);
  set.fp = typed(texts.fp, NumberKind::Double);
  const double As = typed(texts.As, NumberKind::Single);
  set.As = static_cast<float>(As < 0 ? -As : As);
  EquivalentCircuit circuit;
  solveEquivalentCircuit(set, circuit);
  return circuit;
}

// The batch path: the rows as a readings file, read, checked and solved as the tool does.
std::vector<Solution> batchSolutions(const std::vector<ReadingTexts>& rows) {
  std::string file = "As,fp,name,fs,f2,f1\n";  // any order
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ReadingTexts& r = rows[i];
    file +=
        r.As + "," + r.fp + ",X" + std::to_string(i) + "," + r.fs + "," + r.f2 + "," + r.f1 + "\n";
  }
  support::StringChunks source(file);
  CsvReader reader = makeCsvReader(source);
  CsvRecord record;
  Header header;
  std::string error;
  EXPECT_EQ(readHeader(reader, record), true);
  EXPECT_TRUE(readHeaderColumns(record, reader.separator, header, error)) << error;
  std::vector<Solution> solutions;
  Readings readings;
  while (readRecord(reader, record).value_or(false)) {
    EXPECT_TRUE(readRow(header, record, 50, readings, error)) << record.line << ": " << error;
    Solution solution;
    solveReadings(readings, std::nullopt, solution);
    solutions.push_back(solution);
  }
  return solutions;
}

struct StoredBits {
  std::uint64_t dF;
  std::uint32_t values[8];
};

StoredBits bitsOf(const EquivalentCircuit& c) {
  return {std::bit_cast<std::uint64_t>(c.dF),
          {std::bit_cast<std::uint32_t>(c.Rs), std::bit_cast<std::uint32_t>(c.XL),
           std::bit_cast<std::uint32_t>(c.Cs), std::bit_cast<std::uint32_t>(c.Ls),
           std::bit_cast<std::uint32_t>(c.Q), std::bit_cast<std::uint32_t>(c.Xp),
           std::bit_cast<std::uint32_t>(c.Co), std::bit_cast<std::uint32_t>(c.B)}};
}

// FNV-1a over the stored bits in field order, dF's eight bytes then the singles' four each.
struct Digest {
  std::uint64_t value = 0xcbf29ce484222325ull;
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      value = (value ^ bytes[i]) * 0x100000001b3ull;
    }
  }
  void add(const EquivalentCircuit& c) {
    add(&c.dF, sizeof c.dF);
    const float values[] = {c.Rs, c.XL, c.Cs, c.Ls, c.Q, c.Xp, c.Co, c.B};
    add(values, sizeof values);
  }
};

TEST(BatchSolution, At50OhmEveryStoredValueIsBitForBitThatOfTheInteractiveProgram) {
  std::mt19937_64 random(20261224);
  std::vector<ReadingTexts> rows;
  for (int i = 0; i < 10000; ++i) {
    rows.push_back(randomReadings(random));
  }
  const std::vector<Solution> batch = batchSolutions(rows);
  ASSERT_EQ(batch.size(), rows.size());
  Digest digest;
  int mismatches = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StoredBits expected = bitsOf(interactiveSolution(rows[i]));
    const StoredBits actual = bitsOf(batch[i].circuit);
    if (std::memcmp(&expected, &actual, sizeof expected) != 0 && ++mismatches <= 5) {
      ADD_FAILURE() << "row " << i << ": " << rows[i].f1 << " " << rows[i].f2 << " " << rows[i].fs
                    << " " << rows[i].fp << " " << rows[i].As;
    }
    digest.add(batch[i].circuit);
  }
  EXPECT_EQ(mismatches, 0);
  // Recorded from the interactive program's solution as it was before the fixture became an
  // input (a fixed 100 ohm loop), over these same 10000 readings: the digest of every stored
  // bit. A change that moves any digit of any of them changes it.
  EXPECT_EQ(digest.value, 0x9084218072f7e6dcull);
}

// `value` read to as many significant digits as `shown` has is `shown`.
::testing::AssertionResult showsAs(double value, const char* shown) {
  int digits = 0;
  bool leading = true;
  for (const char* c = shown; *c != 0; ++c) {
    leading = leading && (*c < '1' || *c > '9');
    digits += !leading && *c >= '0' && *c <= '9';
  }
  char actual[64];
  char expected[64];
  std::snprintf(actual, sizeof actual, "%.*e", digits - 1, value);
  std::snprintf(expected, sizeof expected, "%.*e", digits - 1, std::atof(shown));
  if (std::strcmp(actual, expected) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual << ", not " << shown;
}

TEST(BatchSolution, TheWorkedDefaultSetGivesTheInteractiveProgramsDigits) {
  const std::vector<Solution> batch = batchSolutions({{"8999", "9001", "9000", "9005", "1"}});
  ASSERT_EQ(batch.size(), 1u);
  const EquivalentCircuit& c = batch[0].circuit;
  EquivalentCircuit interactive;
  solveEquivalentCircuit(MeasurementSet{}, interactive);
  const StoredBits expected = bitsOf(interactive);
  const StoredBits actual = bitsOf(c);
  EXPECT_EQ(std::memcmp(&expected, &actual, sizeof expected), 0);
  // The digits the results panel shows for the default crystal.
  EXPECT_EQ(c.dF, 2);
  EXPECT_TRUE(showsAs(c.Rs, "12.201845"));
  EXPECT_TRUE(showsAs(c.XL, "504908.31"));
  EXPECT_TRUE(showsAs(c.Cs, "0.035023946"));
  EXPECT_TRUE(showsAs(c.Ls, "8.9287386"));
  EXPECT_TRUE(showsAs(c.Q, "41379.668"));
  EXPECT_TRUE(showsAs(c.Xp, "560.89136"));
  EXPECT_TRUE(showsAs(c.Co, "31.510670"));
  EXPECT_TRUE(showsAs(c.B, "0.21749812"));
  // k = 2 pi 9000 kHz 31.51067 pF (12.201845 + 100) ohm = 0.19993: "about 0.2".
  EXPECT_NEAR(batch[0].k, 0.19993, 1e-5);
}

Readings readingsOf(double f1, double f2, double fs, double fp, float As, double fixture) {
  Readings readings;
  readings.set.f1 = f1;
  readings.set.f2 = f2;
  readings.set.fs = fs;
  readings.set.fp = fp;
  readings.set.As = As;
  readings.fixture = fixture;
  return readings;
}

TEST(BatchSolution, A12point5OhmFixtureWorkedByHand) {
  // f1 9999.9, f2 10000.1, fs 10000, fp 10020 kHz, As 3 dB on a 12.5 ohm fixture, loop 25 ohm:
  //   dF = 0.2 kHz
  //   Rs = (10^(3/20) - 1) * 25 = 0.41253754 * 25                      = 10.313439 ohm
  //   XL = (Rs + 25) * fs / dF = 35.313439 * 10000 / 0.2                  = 1765671.9 ohm
  //   Cs = 10^9 / (XL * 2 pi * fs) = 10^9 / (1765671.9 * 62831.853)        = 0.0090138457 pF
  //   Ls = XL / (2 pi fs) = 1765671.9 / 62831.853                          = 28.101542 mH
  //   Q  = (Rs + 25) / (Rs * dF) * fs = 35.313439 / 2.0626878 * 10000      = 171201.09
  //   Xp = 2 pi Ls fp - 10^9 / (Cs 2 pi fp)
  //      = 62957.517 * 28.101542 - 10^9 / (0.0090138457 * 62957.517)      = 7055.64 ohm
  //   Co = 10^9 / (Xp * 2 pi fp) = 10^9 / (7055.64 * 62957.517)             = 2.25121 pF
  //   B  = fs / Q                                                          = 0.058410843 kHz
  //   k  = 2 pi fs Co (Rs + 25) / 10^9 = 62831.853 * 2.25121 * 35.313439 / 10^9 = 0.00499500
  // With 50 ohm the same readings would give Rs = 41.253754 ohm: four times as much.
  Solution s;
  solveReadings(readingsOf(9999.9, 10000.1, 10000, 10020, 3, 12.5), std::nullopt, s);
  const EquivalentCircuit& c = s.circuit;
  EXPECT_NEAR(c.dF, 0.2, 1e-9);
  EXPECT_NEAR(c.Rs, 10.313439, 10.313439 * 1e-6);
  EXPECT_NEAR(c.XL, 1765671.9, 1765671.9 * 1e-6);
  EXPECT_NEAR(c.Cs, 0.0090138457, 0.0090138457 * 1e-6);
  EXPECT_NEAR(c.Ls, 28.101542, 28.101542 * 1e-6);
  EXPECT_NEAR(c.Q, 171201.09, 171201.09 * 1e-6);
  // Xp is the small difference of two reactances near 1.77 Mohm held as singles: five digits.
  EXPECT_NEAR(c.Xp, 7055.64, 7055.64 * 1e-4);
  EXPECT_NEAR(c.Co, 2.25121, 2.25121 * 1e-4);
  EXPECT_NEAR(c.B, 0.058410843, 0.058410843 * 1e-6);
  EXPECT_NEAR(s.k, 0.00499500, 0.00499500 * 1e-4);
  Solution fifty;
  solveReadings(readingsOf(9999.9, 10000.1, 10000, 10020, 3, 50), std::nullopt, fifty);
  EXPECT_NEAR(fifty.circuit.Rs, 41.253754, 41.253754 * 1e-6);
}

// ---- the forward test: readings taken from a model crystal's exact S21 ----

double lossDb(const CrystalModel& model, double fixture, double hertz) {
  return -20 * std::log10(std::abs(support::modelS21(model, fixture, hertz)));
}

// The minimum (or, with sign -1, the maximum) of the loss in [low, high], by golden section.
double extremum(const CrystalModel& model, double fixture, double low, double high, int sign) {
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 200 && high - low > 1e-7; ++i) {
    const double a = high - ratio * (high - low);
    const double b = low + ratio * (high - low);
    if (sign * lossDb(model, fixture, a) < sign * lossDb(model, fixture, b)) {
      high = b;
    } else {
      low = a;
    }
  }
  return (low + high) / 2;
}

// Where the loss crosses `level` between `inside` (below it) and `outside` (above it).
double crossing(const CrystalModel& model, double fixture, double level, double inside,
                double outside) {
  for (int i = 0; i < 200; ++i) {
    const double middle = (inside + outside) / 2;
    (lossDb(model, fixture, middle) < level ? inside : outside) = middle;
  }
  return (inside + outside) / 2;
}

struct ForwardCase {
  const char* what;
  double hertz;  // the arm's series resonance
  double Rs;     // ohm
  double Q;      // unloaded
  double Co;     // F
};

TEST(BatchSolution, A12point5OhmFixtureRecoversAModelCrystalWithinTheMethodsBound) {
  const double fixture = 12.5;
  // The -3 dB method's errors, for k = 2 pi fs Co (Rs + 2 R0): taking the loss 3 dB above As
  // (not exactly half power, 3.0103 dB) makes the band narrower by 1 - sqrt(10^0.3 - 1), so Ls
  // comes out larger and Cs and Co smaller by that fraction; the current Co draws moves the
  // minimum of the loss below the arm's resonance by up to k / 2 of the loaded bandwidth (to
  // first order: -k Rs (Rs + 4 R0) / (2 (Rs + 2 R0)^2)), while the loss at the minimum and the
  // width change only at the second order, by a few k^2.
  const double halfPower = 1 - std::sqrt(std::pow(10.0, 0.3) - 1);
  const ForwardCase cases[] = {
      {"10 MHz fundamental", 10e6, 15, 80'000, 5e-12},
      {"4.9152 MHz, high Rs", 4.9152e6, 60, 120'000, 4e-12},
      {"27 MHz overtone, large Co", 27e6, 40, 60'000, 7e-12},
  };
  for (const ForwardCase& c : cases) {
    const double omega = 2 * std::numbers::pi * c.hertz;
    const double Ls = c.Q * c.Rs / omega;
    const CrystalModel model{c.Rs, Ls, 1 / (omega * omega * Ls), c.Co};
    const double loop = c.Rs + 2 * fixture;
    const double k = omega * c.Co * loop;
    const double loadedBandwidth = c.hertz * loop / (omega * Ls);

    const double fs =
        extremum(model, fixture, c.hertz - loadedBandwidth, c.hertz + loadedBandwidth, 1);
    const double As = lossDb(model, fixture, fs);
    const double f1 = crossing(model, fixture, As + 3, fs, fs - 2 * loadedBandwidth);
    const double f2 = crossing(model, fixture, As + 3, fs, fs + 2 * loadedBandwidth);
    const double antiresonance = c.hertz * std::sqrt(1 + model.Cs / model.Co);
    const double fp = extremum(model, fixture, antiresonance - loadedBandwidth,
                               antiresonance + loadedBandwidth, -1);

    Solution s;
    solveReadings(
        readingsOf(f1 / 1000, f2 / 1000, fs / 1000, fp / 1000, static_cast<float>(As), fixture),
        std::nullopt, s);
    const EquivalentCircuit& solved = s.circuit;
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(s.k, k, k * 1e-2);
    EXPECT_LE(std::fabs(fs - c.hertz), k / 2 * loadedBandwidth);
    const double secondOrder = 3 * k * k + 1e-5;  // and the singles' rounding
    EXPECT_NEAR(solved.Rs / c.Rs - 1, 0, secondOrder);
    EXPECT_NEAR(solved.Ls * 1e-3 / Ls - 1, halfPower, secondOrder);
    EXPECT_NEAR(solved.Cs * 1e-12 / model.Cs - 1, -halfPower, secondOrder);
    EXPECT_NEAR(solved.Co * 1e-12 / c.Co - 1, -halfPower, secondOrder);
  }
}

// ---- the measured Co, k, fL and RL ----

TEST(BatchSolution, AMeasuredCoReplacesTheSolvedOneAndNeedsNoFp) {
  Readings withFp = readingsOf(8999, 9001, 9000, 9005, 1, 50);
  withFp.measuredCo = 4.5f;
  Solution measured;
  solveReadings(withFp, std::nullopt, measured);
  Solution solved;
  solveReadings(readingsOf(8999, 9001, 9000, 9005, 1, 50), std::nullopt, solved);
  EXPECT_EQ(measured.circuit.Co, 4.5f);
  // Everything before Co is the same; Xp still comes from fp.
  EXPECT_EQ(measured.circuit.Rs, solved.circuit.Rs);
  EXPECT_EQ(measured.circuit.Ls, solved.circuit.Ls);
  EXPECT_EQ(measured.circuit.Xp, solved.circuit.Xp);
  EXPECT_EQ(measured.circuit.B, solved.circuit.B);
  // k follows the measured Co: 2 pi 9000 kHz 4.5 pF 112.201845 ohm.
  EXPECT_NEAR(measured.k, 2 * std::numbers::pi * 9e6 * 4.5e-12 * 112.201845, 1e-6);

  Readings withoutFp = withFp;
  withoutFp.fpRead = false;
  withoutFp.set.fp = 0;
  Solution noFp;
  solveReadings(withoutFp, std::nullopt, noFp);
  EXPECT_EQ(noFp.circuit.Co, 4.5f);
  EXPECT_EQ(noFp.circuit.Xp, 0);  // not solved
  EXPECT_EQ(noFp.circuit.Q, solved.circuit.Q);
}

TEST(BatchSolution, LoadResonanceIsTheExactFormAndItsResistance) {
  // A 20 MHz crystal with a 10 kHz -3 dB band at As 1 dB: XL = 112.2 * 20000 / 10 = 224404 ohm,
  // Cs = 10^9 / (224404 * 2 pi 20000) = 0.03546 pF. Co measured 5 pF, CL 13 pF:
  // x = Cs / (Co + CL) = 0.00197, and the exact fs sqrt(1 + x) stands below the first-order
  // fs (1 + x / 2) by about fs x^2 / 8 = 9.7 Hz.
  Readings readings = readingsOf(19995, 20005, 20000, 0, 1, 50);
  readings.fpRead = false;
  readings.measuredCo = 5;
  Solution s;
  solveReadings(readings, 13.0f, s);
  const double Cs = s.circuit.Cs;
  EXPECT_NEAR(Cs, 0.03546, 0.00001);
  const double exact = 20000 * std::sqrt(1 + Cs / 18);
  const double firstOrder = 20000 * (1 + Cs / 36);
  EXPECT_NEAR(s.fL, exact, 1e-8);
  EXPECT_NEAR((firstOrder - s.fL) * 1000, 9.7, 0.1);  // Hz
  // RL = Rs (1 + Co / CL)^2 = Rs (18 / 13)^2.
  EXPECT_NEAR(s.RL, s.circuit.Rs * (18.0 / 13) * (18.0 / 13), s.RL * 1e-6);

  Solution none;
  solveReadings(readings, std::nullopt, none);
  EXPECT_EQ(none.fL, 0);
  EXPECT_EQ(none.RL, 0);
}

TEST(BatchSolution, FaultsNameTheirStep) {
  Solution s;
  try {
    solveReadings(readingsOf(8999, 9001, 9000, 9005, 1e30f, 50), std::nullopt, s);
    FAIL() << "no fault";
  } catch (const Fault& fault) {
    EXPECT_EQ(fault.code, FaultCode::Overflow);
    EXPECT_EQ(stepName(fault.site), "Rs");
  }
  EXPECT_EQ(stepName(step::fL), "fL");
  EXPECT_EQ(stepName(site::solve + 8), "Co");
}

}  // namespace
}  // namespace pizora::batch
