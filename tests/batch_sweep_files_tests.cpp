// Sweeps of the batch tool: Touchstone 1.x in every unit and format, wrapped and with a noise
// block, Touchstone 2.0 in both data orders, Touchstone files shaped like instruments' exports
// (tests/sweeps), level tables in S21, loss and dBm; what is refused and why; the readings found
// on sweeps made here from model crystals with the exact S21 of the crystal between two fixture
// resistors (worked here, apart from the tool's), held to the accuracy docs/sweeps.md gives at
// 1601 points, 0.01 dB of noise and any offset of the grid; and the messages for sweeps that do not
// hold the readings. S12 and S22 are written unlike S21 and S11, so a reader that takes the wrong
// column finds no crystal.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/readings.hpp"
#include "analysis/solution.hpp"
#include "analysis/sweep_readings.hpp"
#include "formats/level_table.hpp"
#include "formats/touchstone.hpp"
#include "tests/support/model_crystal.hpp"
#include "tests/support/results.hpp"

namespace pizora::batch {
namespace {

using support::failure;
using support::failureAt;

// ---- model crystals and their sweeps ----

// Rs, Ls, Cs from fs, Rs, Q-like Ls and Co: the motional values of a typical crystal.
CrystalModel crystal(double fsHz, double Rs, double LsHenry, double CoFarad) {
  const double omega = 2 * std::numbers::pi * fsHz;
  return {Rs, LsHenry, 1 / (omega * omega * LsHenry), CoFarad};
}

double modelDb(const CrystalModel& model, double fixture, double hertz) {
  return 20 * std::log10(std::abs(support::modelS21(model, fixture, hertz)));
}

// The extreme of the model's |S21| in dB within [a, b] by golden section: the highest when
// `highest`, else the lowest.
double extremeOf(const CrystalModel& model, double fixture, double a, double b, bool highest) {
  const double g = (std::sqrt(5.0) - 1) / 2;
  const auto value = [&](double f) {
    const double d = modelDb(model, fixture, f);
    return highest ? -d : d;
  };
  for (int i = 0; i < 200; ++i) {
    const double c = b - g * (b - a);
    const double d = a + g * (b - a);
    if (value(c) < value(d)) {
      b = d;
    } else {
      a = c;
    }
  }
  return (a + b) / 2;
}

double levelCrossing(const CrystalModel& model, double fixture, double a, double b, double level) {
  const bool rising = modelDb(model, fixture, a) < level;
  for (int i = 0; i < 200; ++i) {
    const double m = (a + b) / 2;
    if ((modelDb(model, fixture, m) < level) == rising) {
      a = m;
    } else {
      b = m;
    }
  }
  return (a + b) / 2;
}

// The readings a perfect reading of the model's trace gives, in Hz and dB.
struct TrueReadings {
  double f1, f2, fs, fp, As;
};

TrueReadings trueReadings(const CrystalModel& model, double fixture) {
  const double series = 1 / (2 * std::numbers::pi * std::sqrt(model.Ls * model.Cs));
  const double parallel = series * std::sqrt(1 + model.Cs / model.Co);
  const double B = (model.Rs + 2 * fixture) / (2 * std::numbers::pi * model.Ls);
  TrueReadings r{};
  r.fs = extremeOf(model, fixture, series - B, series + B, true);
  const double peak = modelDb(model, fixture, r.fs);
  r.As = -peak;
  r.f1 = levelCrossing(model, fixture, r.fs - 3 * B, r.fs, peak - 3);
  r.f2 = levelCrossing(model, fixture, r.fs, r.fs + 3 * B, peak - 3);
  r.fp = extremeOf(model, fixture, (r.fs + parallel) / 2, 2 * parallel - r.fs, false);
  return r;
}

// One point of a written sweep: the frequency in Hz and the four S parameters.
struct Point {
  double hertz;
  std::complex<double> s11, s21, s12, s22;
};

// Gaussian noise of `noiseDb` (standard deviation) on |S21|, from a fixed seed: Box-Muller on
// the top 53 bits, the same on every standard library.
struct Noise {
  std::mt19937_64 random;
  double unit() { return (static_cast<double>(random() >> 11) + 0.5) * 0x1p-53; }
  double gaussian() {
    return std::sqrt(-2 * std::log(unit())) * std::cos(2 * std::numbers::pi * unit());
  }
};

std::vector<Point> makeSweep(const CrystalModel& model, double fixture, double startHz,
                             double stopHz, int points, double noiseDb, std::uint64_t seed) {
  Noise noise{std::mt19937_64(seed)};
  std::vector<Point> sweep;
  for (int i = 0; i < points; ++i) {
    const double f = startHz + (stopHz - startHz) * i / (points - 1);
    Point p{};
    p.hertz = f;
    p.s21 = support::modelS21(model, fixture, f);
    if (noiseDb > 0) {
      p.s21 *= std::pow(10.0, noiseDb * noise.gaussian() / 20);
    }
    p.s11 = 1.0 - support::modelS21(model, fixture, f);
    // Unlike S21 and S11: a flat, lossy reverse path and a mismatch of its own.
    p.s12 = std::polar(0.5, 0.3 + i * 1e-3);
    p.s22 = std::polar(0.2, -1.0);
    sweep.push_back(p);
  }
  return sweep;
}

enum class Form { RI, MA, DB };

std::string pairText(std::complex<double> s, Form form) {
  char text[96];
  switch (form) {
    case Form::RI:
      std::snprintf(text, sizeof text, " %.12e %.12e", s.real(), s.imag());
      break;
    case Form::MA:
      std::snprintf(text, sizeof text, " %.12e %.10f", std::abs(s),
                    std::arg(s) * 180 / std::numbers::pi);
      break;
    case Form::DB:
      std::snprintf(text, sizeof text, " %.10f %.10f", 20 * std::log10(std::abs(s)),
                    std::arg(s) * 180 / std::numbers::pi);
      break;
  }
  return text;
}

struct Unit {
  const char* name;
  double hertz;
};

std::string frequencyText(double hertz, const Unit& unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", hertz / unit.hertz);
  return text;
}

// Touchstone 1.x: the option line as given, "!" comments, each point on one line or wrapped
// after S21, and a noise block after the data when asked.
std::string touchstone1(const std::vector<Point>& sweep, const std::string& optionLine,
                        const Unit& unit, Form form, bool wrapped, bool noiseBlock) {
  std::string text = "! a model crystal\n! made by the tests\n" + optionLine + "\n";
  for (const Point& p : sweep) {
    text += frequencyText(p.hertz, unit) + pairText(p.s11, form) + pairText(p.s21, form);
    text += wrapped ? " ! wrapped\n   " : "";
    text += pairText(p.s12, form) + pairText(p.s22, form) + "\n";
  }
  if (noiseBlock) {
    text += "! noise parameters\n";
    for (int i = 0; i < 3; ++i) {
      text += frequencyText(sweep.front().hertz + i * 1000, unit) + " 1.5 0.3 45 0.4\n";
    }
  }
  return text;
}

std::string touchstone2(const std::vector<Point>& sweep, bool order21First, Form form) {
  const Unit mhz{"MHz", 1e6};
  std::string text = "! version 2 keyword file\n[Version] 2.0\n# MHz S " +
                     std::string(form == Form::RI   ? "RI"
                                 : form == Form::MA ? "MA"
                                                    : "DB") +
                     " R 50\n[Number of Ports] 2\n[Two-Port Data Order] " +
                     (order21First ? "21_12" : "12_21") + "\n[Number of Frequencies] " +
                     std::to_string(sweep.size()) + "\n[Reference] 50 50\n[Network Data]\n";
  for (const Point& p : sweep) {
    text += frequencyText(p.hertz, mhz) + pairText(p.s11, form);
    text += order21First ? pairText(p.s21, form) + pairText(p.s12, form)
                         : pairText(p.s12, form) + pairText(p.s21, form);
    text += pairText(p.s22, form) + "\n";
  }
  text += "[Noise Data]\n" + frequencyText(sweep.front().hertz, mhz) + " 1.5 0.3 45 0.4\n[End]\n";
  return text;
}

enum class Level { S21, Loss, Dbm };

// A level table; dBm levels stand `throughDbm` above S21.
std::string levelTable(const std::vector<Point>& sweep, const std::string& header, char separator,
                       const Unit& unit, Level level, double throughDbm = 0) {
  std::string text = "# exported trace\n" + header + "\n";
  for (const Point& p : sweep) {
    const double dB = 20 * std::log10(std::abs(p.s21));
    const double value = level == Level::S21 ? dB : level == Level::Loss ? -dB : dB + throughDbm;
    char number[64];
    std::snprintf(number, sizeof number, "%.10f", value);
    std::string field = number;
    std::string frequency = frequencyText(p.hertz, unit);
    if (separator == ';') {
      for (std::string* s : {&field, &frequency}) {
        for (char& c : *s) {
          c = c == '.' ? ',' : c;
        }
      }
    }
    text += frequency + separator + field + "\n";
  }
  return text;
}

// ---- a crystal the format cases share ----

const CrystalModel kCrystal = crystal(10e6, 20, 10e-3, 5e-12);  // B about 1.9 kHz, k 0.038
constexpr double kFixture = 50;

struct Span {
  double start, stop;
};

Span spanAround(const CrystalModel& model, double fixture, double bandwidths) {
  const TrueReadings r = trueReadings(model, fixture);
  const double B = r.f2 - r.f1;
  return {r.fs - bandwidths * B, r.fp + bandwidths * B};
}

void expectModelReadings(const Sweep& sweep, const CrystalModel& model, double fixture,
                         double fsTolerance) {
  const Result<FoundReadings> read = findReadings(sweep, nullptr);
  ASSERT_TRUE(read) << failure(read);
  const FoundReadings& found = *read;
  const TrueReadings r = trueReadings(model, fixture);
  const double B = r.f2 - r.f1;
  EXPECT_NEAR(found.fs * 1000, r.fs, fsTolerance * B);
  EXPECT_NEAR(found.f1 * 1000, r.f1, fsTolerance * B);
  EXPECT_NEAR(found.f2 * 1000, r.f2, fsTolerance * B);
  EXPECT_NEAR(found.As, r.As, 0.01);
  EXPECT_NEAR(found.fp * 1000, r.fp, (sweep.kHz[1] - sweep.kHz[0]) * 1000);
}

// ---- Touchstone 1.x ----

struct Version1Case {
  const char* optionLine;
  Unit unit;
  Form form;
  bool wrapped;
  bool noiseBlock;
};

class Version1 : public testing::TestWithParam<Version1Case> {};

TEST_P(Version1, ReadsS21InEveryUnitFormatAndLetterCase) {
  const Version1Case& c = GetParam();
  const Span span = spanAround(kCrystal, kFixture, 6);
  const std::vector<Point> points = makeSweep(kCrystal, kFixture, span.start, span.stop, 801, 0, 1);
  const std::string text =
      touchstone1(points, c.optionLine, c.unit, c.form, c.wrapped, c.noiseBlock);
  ASSERT_TRUE(looksLikeTouchstone(text));
  const Result<Sweep> read = readTouchstone(text, "crystal.s2p");
  ASSERT_TRUE(read) << failure(read);
  const Sweep& sweep = *read;
  ASSERT_EQ(sweep.kHz.size(), points.size());
  ASSERT_TRUE(sweep.hasPhase);
  EXPECT_NEAR(sweep.kHz[10], points[10].hertz / 1000, 1e-9);
  EXPECT_NEAR(std::abs(sweep.s21[400] - points[400].s21), 0, 1e-9);
  EXPECT_NEAR(sweep.dB[400], 20 * std::log10(std::abs(points[400].s21)), 1e-8);
  expectModelReadings(sweep, kCrystal, kFixture, 0.002);
}

const Unit kHz{"Hz", 1};
const Unit kKHz{"kHz", 1e3};
const Unit kMHz{"MHz", 1e6};
const Unit kGHz{"GHz", 1e9};

INSTANTIATE_TEST_SUITE_P(
    Touchstone, Version1,
    testing::Values(Version1Case{"# HZ S RI R 50", kHz, Form::RI, false, false},
                    Version1Case{"# khz s ma r 50", kKHz, Form::MA, false, false},
                    Version1Case{"# MHz S dB R 12.5", kMHz, Form::DB, false, false},
                    Version1Case{"# GHZ S RI R 50", kGHz, Form::RI, true, false},
                    Version1Case{"# Mhz Db", kMHz, Form::DB, true, true},
                    // Every part missing: GHz, S, MA, R 50.
                    Version1Case{"#", kGHz, Form::MA, false, true},
                    Version1Case{"# R 75 MA HZ S", kHz, Form::MA, false, false}));

TEST(Touchstone, WhatCarriesNoTransmissionOrIsNotSIsRefusedWithAMessage) {
  struct Case {
    std::string text;
    const char* name;
    int line;
    const char* message;
  };
  const std::string line = "10000000 0.5 10 0.5 20 0.5 30 0.5 40\n";
  const char* const onePort =
      "is a one-port file (S11 only), which carries no transmission: save the crystal's sweep as "
      "a two-port .s2p with S21";
  const std::string notS =
      " parameters, not S parameters: the readings are found from the transmission S21; save "
      "the sweep as S parameters";
  const std::string y = "holds Y" + notS;
  const std::string z = "holds Z" + notS;
  const std::string h = "holds H" + notS;
  const std::string g = "holds G" + notS;
  const Case cases[] = {
      {"# Hz S RI R 50\n10000000 0.5 0.1\n", "crystal.s1p", 0, onePort},
      {"# Hz S RI R 50\n10000000 0.5 0.1\n10000001 0.5 0.1\n", "sweep", 0, onePort},
      {"# Hz S RI R 50\n" + line, "crystal.s3p", 0,
       "has 3 ports: only a two-port sweep (.s2p) of the crystal between the fixture's resistors "
       "is read"},
      {"# Hz Y RI R 50\n" + line, "crystal.s2p", 1, y.c_str()},
      {"# Hz Z RI R 50\n" + line, "crystal.s2p", 1, z.c_str()},
      {"# Hz h RI R 50\n" + line, "crystal.s2p", 1, h.c_str()},
      {"# Hz G RI R 50\n" + line, "crystal.s2p", 1, g.c_str()},
      {"# Hz S XY R 50\n" + line, "crystal.s2p", 1,
       "option line: unknown part \"XY\" (units HZ KHZ MHZ GHZ, parameter S, formats RI MA DB, R "
       "ohm)"},
      {"# Hz S RI R\n" + line, "crystal.s2p", 1, "option line: R is not followed by a resistance"},
      {"# Hz S RI\n10000000 0.5 10 0.5 20 0.5\n", "crystal.s2p", 2,
       "the last frequency's data is incomplete: 6 of 9 numbers"},
      {"# Hz S RI\n10000000 0.5 10 0.5 2O 0.5 30 0.5 40\n", "crystal.s2p", 2,
       "\"2O\" is not a number"},
      {"# Hz S RI\n" + line + line, "crystal.s2p", 3, "the frequencies do not rise"},
      {"[Version] 2.0\n# Hz S RI\n[Number of Ports] 1\n", "x.s1p", 3, onePort},
      {"[Version] 3.0\n", "x.ts", 1,
       "[Version] \"3.0\" is not read: Touchstone 1.x, 2.0 and 2.1 are"},
      {"[Version] 2.0\n# Hz S RI\n[Number of Ports] 2\n[Number of Frequencies] 1\n"
       "[Network Data]\n" +
           line,
       "x.ts", 5, "[Two-Port Data Order] is missing before [Network Data]"},
      {"[Version] 2.0\n# Hz S RI\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
       "[Number of Frequencies] 2\n[Network Data]\n" +
           line + "[End]\n",
       "x.ts", 0, "[Number of Frequencies] says 2, the data holds 1"},
      {"[Version] 2.0\n# Hz S RI\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
       "[Matrix Format] Lower\n",
       "x.ts", 5, "[Matrix Format] Lower is not read: save the two-port's full matrix"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(readTouchstone(c.text, c.name)), failureAt(c.line, c.message)) << c.text;
  }
}

TEST(Touchstone, ErrorsNameTheirLine) {
  EXPECT_EQ(failure(readTouchstone("! one\n# MHz S DB R 50\n10 -1 0 -2 0 -3 0 -4 0\n10.1 -1 0 x 0 "
                                   "-3 0 -4 0\n",
                                   "c.s2p")),
            "4: \"x\" is not a number");
}

// The rounding a comment says the values have, as pizora-batch saves an analyser's text scans;
// the coarsest where comments say more than one, 0 where none says it plainly.
TEST(Touchstone, TheTextsDecimalsInACommentGiveTheValuesResolution) {
  const struct {
    std::string comments;
    double resolution;
  } cases[] = {
      {"! Crystal X1, 12 scans, values in text to 6 decimals\n", 1e-6},
      {"! values in text to 9 decimals\n", 1e-9},
      {"! values in text to 9 decimals\n!values in text to 6 decimals\n", 1e-6},
      {"! values as binary floats\n", 0},
      {"! values in text to many decimals\n", 0},
      {"! values in text to 6 places\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    const Result<Sweep> sweep = readTouchstone(
        c.comments + "# MHz S RI R 50\n10 0 0 0.5 0.1 0 0 0 0\n10.1 0 0 0.6 0.1 0 0 0 0\n",
        "c.s2p");
    ASSERT_TRUE(sweep.has_value()) << sweep.error().message;
    EXPECT_EQ(sweep->resolution, c.resolution) << c.comments;
  }
}

// ---- Touchstone files as instruments and programs write them (tests/sweeps) ----

std::string fixtureText(const std::string& name) {
  std::ifstream file(std::string(PIZORA_SOURCE_DIR) + "/tests/sweeps/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(TouchstoneFixtures, ExportsAndTheFormatsOwnVariantsReadTheirS21) {
  // Each holds three points at 9999, 10000 and 10001 kHz; S12 and S22 unlike S21.
  struct Case {
    const char* name;
    double middleDb;  // |S21| at 10000 kHz, from the file's own figures
    double edgeDb;    // and at 10001 kHz
    bool defaultOptions;
  };
  const double half = 20 * std::log10(0.5);
  const double quarter = 20 * std::log10(0.25);
  const Case cases[] = {
      // Comments before the option line, one in Latin-1, CR LF, exponents with signs, DB.
      {"instrument_db.s2p", -1.5, -6.2, false},
      // A UTF-8 byte order mark and comment, lower-case options, tabs, kHz, MA.
      {"lowercase_bom.s2p", quarter, half, false},
      // A second option line among the data, which counts for nothing.
      {"second_option.s2p", 0, half, false},
      // A complex reference impedance, and one reference resistance for each port.
      {"complex_reference.s2p", 0, half, false},
      {"per_port_reference.s2p", quarter, half, false},
      // Version 2.0: keywords in any case, [Reference] over two lines, an information block,
      // wrapped points, a comment after data, a noise block.
      {"keywords.ts", 0, half, false},
      // No option line: GHz S MA R 50, and said so.
      {"no_option.s2p", quarter, half, true},
  };
  for (const Case& c : cases) {
    const std::string text = fixtureText(c.name);
    ASSERT_FALSE(text.empty()) << c.name;
    // Without an option line only the name tells a Touchstone file.
    EXPECT_EQ(looksLikeTouchstone(text), !c.defaultOptions) << c.name;
    const Result<Sweep> read = readTouchstone(text, c.name);
    ASSERT_TRUE(read) << c.name << ": " << failure(read);
    const Sweep& sweep = *read;
    ASSERT_EQ(sweep.kHz.size(), 3u) << c.name;
    EXPECT_EQ(sweep.kHz[0], 9999) << c.name;
    EXPECT_EQ(sweep.kHz[1], 10000) << c.name;
    EXPECT_EQ(sweep.kHz[2], 10001) << c.name;
    EXPECT_NEAR(sweep.dB[1], c.middleDb, 1e-12) << c.name;
    EXPECT_NEAR(sweep.dB[2], c.edgeDb, 1e-12) << c.name;
    EXPECT_EQ(sweep.defaultOptions, c.defaultOptions) << c.name;
  }
}

TEST(TouchstoneFixtures, FilesThatCannotBeReadSayWhyAndOnWhichLine) {
  struct Case {
    const char* name;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"renamed_one_port.s2p", 0,
       "holds 3 numbers a line, a one-port file's data (frequency and S11), though its name ends "
       "in .s2p: it carries no transmission; save the crystal's sweep as a two-port .s2p with "
       "S21"},
      {"negative_magnitude.s2p", 4,
       "the magnitude -0.6 is negative: MA data hold magnitudes of 0 or more (is the format DB "
       "or RI?)"},
      {"many_ports.ts", 3,
       "has 1e30 ports: only a two-port sweep (.s2p) of the crystal between the fixture's "
       "resistors is read"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(readTouchstone(fixtureText(c.name), c.name)), failureAt(c.line, c.message))
        << c.name;
  }
}

TEST(Touchstone, CountsBeyondRangeAreRefusedWithAMessage) {
  struct Case {
    std::string text;
    int line;
    const char* message;
  };
  const std::string head = "[Version] 2.0\n# MHz S RI R 50\n";
  const Case cases[] = {
      {head + "[Number of Ports] 1e30\n", 3,
       "has 1e30 ports: only a two-port sweep (.s2p) of the crystal between the fixture's "
       "resistors is read"},
      {head + "[Number of Ports] 2\n[Number of Frequencies] 1e30\n", 4,
       "[Number of Frequencies] 1e30 is more than the 1000000 points a sweep may hold: a "
       "crystal's sweep needs a few thousand; save fewer"},
      {head + "[Number of Ports] 2\n[Number of Frequencies] 1000001\n", 4,
       "[Number of Frequencies] 1000001 is more than the 1000000 points a sweep may hold: a "
       "crystal's sweep needs a few thousand; save fewer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(readTouchstone(c.text, "x.ts")), failureAt(c.line, c.message)) << c.text;
  }
}

// ---- Touchstone 2.0 ----

TEST(Touchstone, Version2ReadsS21InEitherDataOrderAndIgnoresTheNoiseData) {
  const Span span = spanAround(kCrystal, kFixture, 6);
  const std::vector<Point> points = makeSweep(kCrystal, kFixture, span.start, span.stop, 801, 0, 2);
  for (const bool order21First : {true, false}) {
    for (const Form form : {Form::RI, Form::DB}) {
      const std::string text = touchstone2(points, order21First, form);
      ASSERT_TRUE(looksLikeTouchstone(text));
      const Result<Sweep> read = readTouchstone(text, "crystal.ts");
      ASSERT_TRUE(read) << failure(read);
      const Sweep& sweep = *read;
      ASSERT_EQ(sweep.kHz.size(), points.size());
      EXPECT_NEAR(std::abs(sweep.s21[123] - points[123].s21), 0, 1e-9);
      expectModelReadings(sweep, kCrystal, kFixture, 0.002);
    }
  }
}

// Each keyword before the network data alone: what it makes the reader do and what it says, or
// the problem that refuses the file.
TEST(Touchstone, Version2KeywordsAreDecidedOneAtATime) {
  struct Case {
    const char* keyword;
    const char* value;
    std::string outcome;  // the step, or the failure on line 7
    TouchstoneKeywords said;
  };
  const auto at7 = [](const std::string& message) { return failureAt(7, message); };
  const TouchstoneKeywords none;
  const Case cases[] = {
      {"number of ports", "2", "next", {true, -1, 0}},
      {"number of ports", "2.0", "next", {true, -1, 0}},
      {"number of ports", "1",
       at7("is a one-port file (S11 only), which carries no transmission: save the crystal's "
           "sweep as a two-port .s2p with S21"),
       none},
      {"number of ports", "4",
       at7("has 4 ports: only a two-port sweep (.s2p) of the crystal between the fixture's "
           "resistors is read"),
       none},
      {"number of ports", "2.5", at7("[Number of Ports] \"2.5\" is no port count"), none},
      {"number of ports", "0", at7("[Number of Ports] \"0\" is no port count"), none},
      {"two-port data order", "21_12", "next", {false, -1, 1}},
      {"two-port data order", "12_21", "next", {false, -1, 2}},
      {"two-port data order", "21_21", at7("[Two-Port Data Order] \"21_21\" is not 12_21 or 21_12"),
       none},
      {"number of frequencies", "801", "next", {false, 801, 0}},
      {"number of frequencies", "1000000", "next", {false, 1000000, 0}},
      {"number of frequencies",
       "1000001",
       at7("[Number of Frequencies] 1000001 is more than the 1000000 points a sweep may hold: a "
           "crystal's sweep needs a few thousand; save fewer"),
       {false, 1000001, 0}},
      {"number of frequencies", "-3", at7("[Number of Frequencies] \"-3\" is no count"), none},
      {"matrix format", "Full", "next", none},
      {"matrix format", "Upper",
       at7("[Matrix Format] Upper is not read: save the two-port's full matrix"), none},
      {"mixed-mode order", "D2,1 C2,1",
       at7("mixed-mode parameters are not read: save single-ended S parameters"), none},
      {"noise data", "", at7("[noise data] before [Network Data]"), none},
      {"end", "", at7("[end] before [Network Data]"), none},
      {"begin information", "", "skip information", none},
      {"reference", "50 50", "reference", none},
      {"network data", "", "network data", none},
      {"number of noise frequencies", "3", "next", none},
      {"some keyword of later versions", "x", "next", none},
  };
  for (const Case& c : cases) {
    TouchstoneKeywords said;
    const Result<KeywordStep> step = takeKeyword(c.keyword, c.value, 7, said);
    std::string outcome = failure(step);
    if (step) {
      const char* const kSteps[] = {"next", "skip information", "reference", "network data"};
      outcome = kSteps[static_cast<int>(*step)];
    }
    EXPECT_EQ(outcome, c.outcome) << c.keyword << " " << c.value;
    EXPECT_EQ(said.portsSeen, c.said.portsSeen) << c.keyword << " " << c.value;
    EXPECT_EQ(said.frequencies, c.said.frequencies) << c.keyword << " " << c.value;
    EXPECT_EQ(said.pair, c.said.pair) << c.keyword << " " << c.value;
  }
}

TEST(Touchstone, Version2NetworkDataNeedsThePortsTheOrderAndTheCount) {
  const TouchstoneKeywords all{true, 801, 1};
  EXPECT_TRUE(checkKeywordsComplete(all, 9));
  TouchstoneKeywords noPorts = all;
  noPorts.portsSeen = false;
  EXPECT_EQ(failure(checkKeywordsComplete(noPorts, 9)),
            "9: [Number of Ports] is missing before [Network Data]");
  TouchstoneKeywords noOrder = all;
  noOrder.pair = 0;
  EXPECT_EQ(failure(checkKeywordsComplete(noOrder, 9)),
            "9: [Two-Port Data Order] is missing before [Network Data]");
  TouchstoneKeywords noCount = all;
  noCount.frequencies = -1;
  EXPECT_EQ(failure(checkKeywordsComplete(noCount, 9)),
            "9: [Number of Frequencies] is missing before [Network Data]");
}

// ---- level tables ----

TEST(LevelTable, ReadsS21LossAndAbsoluteLevelsWithTheirUnitsAndSeparators) {
  const Span span = spanAround(kCrystal, kFixture, 6);
  const std::vector<Point> points = makeSweep(kCrystal, kFixture, span.start, span.stop, 801, 0, 3);
  struct Case {
    std::string header;
    char separator;
    Unit unit;
    Level level;
    LevelKind kind;
  };
  const Case cases[] = {
      {"Frequency (MHz),S21 (dB)", ',', kMHz, Level::S21, LevelKind::S21},
      {"Freq [Hz]\tInsertion Loss [dB]", '\t', kHz, Level::Loss, LevelKind::Loss},
      {"Frequency (kHz)  Level (dBm)", ' ', kKHz, Level::Dbm, LevelKind::Absolute},
      // Titles of several words, apart by two blanks or more, or after a unit.
      {"Freq [Hz]  Insertion Loss [dB]", ' ', kHz, Level::Loss, LevelKind::Loss},
      {"Frequency (MHz) Trace A Level (dBm)   Phase (deg)", ' ', kMHz, Level::Dbm,
       LevelKind::Absolute},
      {"Frequency[GHz];Trace 1[dBm]", ';', kGHz, Level::Dbm, LevelKind::Absolute},
      {"\"Frequency (Hz)\",\"Magnitude (dB)\",\"Phase (deg)\"", ',', kHz, Level::S21,
       LevelKind::S21},
  };
  constexpr double kThrough = -7.25;
  for (const Case& c : cases) {
    const std::string text = levelTable(points, c.header, c.separator, c.unit, c.level, kThrough);
    ASSERT_FALSE(looksLikeTouchstone(text));
    ASSERT_TRUE(looksLikeLevelTable(text)) << c.header;
    Result<LevelTable> read = readLevelTable(text);
    ASSERT_TRUE(read) << c.header << ": " << failure(read);
    Sweep& sweep = read->sweep;
    const LevelKind kind = read->kind;
    EXPECT_EQ(kind, c.kind) << c.header;
    EXPECT_FALSE(sweep.hasPhase);
    ASSERT_EQ(sweep.kHz.size(), points.size());
    if (kind == LevelKind::Absolute) {
      Sweep copy = sweep;
      EXPECT_EQ(failure(applyReference(copy, std::nullopt, nullptr)),
                "0: holds an absolute level in dBm: give the through level with --reference FILE "
                "or --reference DBM");
      ASSERT_TRUE(applyReference(sweep, kThrough, nullptr));
    }
    EXPECT_NEAR(sweep.dB[500], 20 * std::log10(std::abs(points[500].s21)), 1e-8) << c.header;
    expectModelReadings(sweep, kCrystal, kFixture, 0.002);
  }
}

// A level table's lines split by the CSV reader: a quoted title keeps the separators in it, and
// the separator is guessed from those outside quotes, as a readings file's.
TEST(LevelTable, QuotedTitlesKeepTheirSeparators) {
  const Result<LevelTable> read =
      readLevelTable("Frequency (Hz);\"Level, trace 1, (dBm)\"\n1000;-20,5\n2000;\"-21\"\n");
  ASSERT_TRUE(read) << failure(read);
  EXPECT_EQ(read->kind, LevelKind::Absolute);
  EXPECT_EQ(read->sweep.kHz, (std::vector<double>{1, 2}));
  EXPECT_EQ(read->sweep.dB, (std::vector<double>{-20.5, -21}));
  EXPECT_EQ(failure(readLevelTable("Frequency (Hz),S21 (dB)\n1,-2\n2,\"-1\n")),
            "3: a quoted field is not closed");
}

TEST(LevelTable, AThroughSweepIsTakenOffPointByPoint) {
  const Span span = spanAround(kCrystal, kFixture, 6);
  const std::vector<Point> points = makeSweep(kCrystal, kFixture, span.start, span.stop, 801, 0, 4);
  // A through level that falls 1 dB across the span, at fewer points than the sweep.
  std::string through = "Frequency (Hz),Level (dBm)\n";
  for (int i = 0; i <= 10; ++i) {
    char line[96];
    const double f = span.start - 1000 + (span.stop - span.start + 2000) * i / 10;
    std::snprintf(line, sizeof line, "%.6f,%.6f\n", f, -5.0 - i * 0.1);
    through += line;
  }
  std::string measured = "Frequency (Hz),Level (dBm)\n";
  for (const Point& p : points) {
    const double t = (p.hertz - (span.start - 1000)) / (span.stop - span.start + 2000);
    char line[96];
    std::snprintf(line, sizeof line, "%.6f,%.10f\n", p.hertz,
                  20 * std::log10(std::abs(p.s21)) - 5.0 - t);
    measured += line;
  }
  const Result<LevelTable> throughRead = readLevelTable(through);
  ASSERT_TRUE(throughRead) << failure(throughRead);
  const Sweep& reference = throughRead->sweep;
  Result<LevelTable> measuredRead = readLevelTable(measured);
  ASSERT_TRUE(measuredRead) << failure(measuredRead);
  Sweep sweep = measuredRead->sweep;
  const Result<void> applied = applyReference(sweep, std::nullopt, &reference);
  ASSERT_TRUE(applied) << failure(applied);
  expectModelReadings(sweep, kCrystal, kFixture, 0.002);

  Sweep narrowReference = reference;
  narrowReference.kHz.resize(5);
  narrowReference.dB.resize(5);
  narrowReference.label = "through.csv";
  sweep = measuredRead->sweep;
  EXPECT_EQ(failure(applyReference(sweep, std::nullopt, &narrowReference)),
            "0: the reference through.csv does not cover the sweep's span");
}

TEST(LevelTable, AHeaderWithoutUnitsOrLevelAndBadRowsAreErrorsWithTheirLine) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"Frequency,S21 (dB)\n1,2\n", 1,
       "column \"Frequency\" names no unit: write Frequency (Hz), (kHz), (MHz) or (GHz)"},
      {"Frequency (THz),S21 (dB)\n1,2\n", 1,
       "column \"Frequency (THz)\" has the unknown unit \"thz\": write Frequency (Hz), (kHz), "
       "(MHz) or (GHz)"},
      {"Frequency (Hz),Phase (deg)\n1,2\n", 1,
       "no level column beside the frequency: name it S21 (dB), Insertion loss (dB) or Level "
       "(dBm)"},
      {"Frequency (Hz),Level (V)\n1,2\n", 1,
       "column \"Level (V)\" has the unit \"v\": a level is read in dB (S21, insertion loss) or "
       "dBm"},
      {"Frequency (Hz),S21 (dB)\n1,-2\n2,-1,5\n3,x\n", 4, "level \"x\" is not a number"},
      {"Frequency (Hz),S21 (dB)\n1,-2\n1,-2\n", 3, "the frequencies do not rise"},
      {"Frequency (Hz),S21 (dB)\n1\n", 2, "has 1 fields, the header 2 or more"},
      {"Frequency (Hz),S21 (dB)\n", 1, "no rows after the header"},
      {"some text\n1,2\n", 0,
       "no header naming a frequency column with its unit and a level column, as Frequency "
       "(MHz),S21 (dB)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(readLevelTable(c.text)), failureAt(c.line, c.message)) << c.text;
  }
}

TEST(SweepFiles, ALineLongerThanAMebibyteIsRefusedWithItsLine) {
  // No sweep has such a line: the reader holds at most one line, so it stops there.
  const std::string longLine(3 << 20, '1');
  EXPECT_EQ(failure(readLevelTable("Frequency (Hz),S21 (dB)\n1,-2\n" + longLine + "\n2,-1\n")),
            "3: is longer than 1048576 bytes: no line of a sweep is");
  EXPECT_EQ(failure(readTouchstone("# MHz S DB R 50\n! " + longLine, "x.s2p")),
            "2: is longer than 1048576 bytes: no line of a sweep is");
}

// ---- the readings: accuracy ----

Sweep sweepOf(const std::vector<Point>& points) {
  Sweep sweep;
  sweep.hasPhase = true;
  for (const Point& p : points) {
    sweep.kHz.push_back(p.hertz / 1000);
    sweep.dB.push_back(20 * std::log10(std::abs(p.s21)));
    sweep.s21.push_back(p.s21);
  }
  return sweep;
}

struct AccuracyCase {
  const char* name;
  CrystalModel model;
  double fixture;
};

// The worst errors over every case and seed, reported at the end.
struct Worst {
  double fs = 0, f1 = 0, f2 = 0, As = 0, fp = 0, Ls = 0;
};

// The loading factor k = 2 pi fs Co (Rs + 2 R0) of a model crystal.
double loadingFactor(const CrystalModel& model, double fixture) {
  const double series = 1 / (2 * std::numbers::pi * std::sqrt(model.Ls * model.Cs));
  return 2 * std::numbers::pi * series * model.Co * (model.Rs + 2 * fixture);
}

TEST(SweepReadings, At1601PointsAnd001DbOfNoiseTheReadingsAndLsHoldTheirTolerances) {
  // Crystals from 1 to 30 MHz with k from 0.005 to 0.04, as docs/sweeps.md says.
  const AccuracyCase cases[] = {
      {"10 MHz, k 0.04", crystal(10e6, 20, 10e-3, 5e-12), 50},
      {"4 MHz, k 0.01", crystal(4e6, 60, 80e-3, 2.5e-12), 50},
      {"20 MHz, k 0.01", crystal(20e6, 15, 15e-3, 0.7e-12), 50},
      {"8 MHz at 12.5 ohm, k 0.008", crystal(8e6, 8, 12e-3, 4e-12), 12.5},
      {"1 MHz, k 0.005", crystal(1e6, 200, 3.0, 2.7e-12), 50},
      {"30 MHz, k 0.02", crystal(30e6, 25, 8e-3, 0.9e-12), 50},
      {"14 MHz, k 0.03", crystal(14e6, 12, 6e-3, 3.0e-12), 50},
      {"6 MHz at 25 ohm, k 0.015", crystal(6e6, 30, 40e-3, 5e-12), 25},
      {"12 MHz, k 0.04", crystal(12e6, 10, 4e-3, 4.7e-12), 50},
      {"2 MHz, k 0.008", crystal(2e6, 100, 0.5, 3.3e-12), 50},
  };
  // The figures of docs/sweeps.md, no looser. With 0.01 dB of noise: 0.3% of the loaded width
  // W = f2 - f1 for fs, 0.45% for f1 and f2, 0.01 dB for As, 0.05 point spacings for fp, 0.6% for
  // Ls (measured at most 0.26%, 0.35%, 0.40%, 0.0087 dB, 0.03 spacings and 0.55%). Without:
  // 0.02%, 0.03%, 0.03%, 0.002 dB, 0.003 spacings and 0.3% (measured 0.006%, 0.014%, 0.013%,
  // 0.0012 dB, 0.0014 spacings and 0.24%, the -3 dB method's own error in Ls).
  struct Level {
    double noiseDb;
    Worst limits;
  };
  const Level levels[] = {{0.01, {0.003, 0.0045, 0.0045, 0.01, 0.05, 0.006}},
                          {0, {0.0002, 0.0003, 0.0003, 0.002, 0.003, 0.003}}};
  // The analyser's grid stands anywhere against the crystal: 16 offsets across a spacing, each
  // with noise of two seeds, or without noise.
  constexpr int kOffsets = 16;
  std::uint64_t seed = 0;
  for (const Level& level : levels) {
    Worst worst;
    for (const AccuracyCase& c : cases) {
      const double k = loadingFactor(c.model, c.fixture);
      ASSERT_GE(k, 0.0049) << c.name;
      ASSERT_LE(k, 0.041) << c.name;
      const TrueReadings r = trueReadings(c.model, c.fixture);
      const double B = r.f2 - r.f1;
      const double spacing = (r.fp - r.fs + 12 * B) / 1600;
      for (int step = 0; step < (level.noiseDb > 0 ? 2 : 1) * kOffsets; ++step) {
        const double offset = spacing * (step % kOffsets) / kOffsets;
        ++seed;
        const std::vector<Point> points =
            makeSweep(c.model, c.fixture, r.fs - 6 * B + offset, r.fp + 6 * B + offset, 1601,
                      level.noiseDb, seed);
        const Sweep sweep = sweepOf(points);
        const Result<FoundReadings> read = findReadings(sweep, nullptr);
        ASSERT_TRUE(read) << c.name << ": " << failure(read);
        const FoundReadings& found = *read;
        Readings readings;
        readings.fixture = c.fixture;
        storeFoundReadings(found, readings.set);
        Solution solution;
        solveReadings(readings, std::nullopt, solution);
        const Worst errors = {std::fabs(found.fs * 1000 - r.fs) / B,
                              std::fabs(found.f1 * 1000 - r.f1) / B,
                              std::fabs(found.f2 * 1000 - r.f2) / B,
                              std::fabs(found.As - r.As),
                              std::fabs(found.fp * 1000 - r.fp) / spacing,
                              std::fabs(solution.circuit.Ls * 1e-3 / c.model.Ls - 1)};
        const std::string where = std::string(c.name) + ", noise " + std::to_string(level.noiseDb) +
                                  " dB, offset " + std::to_string(offset / spacing) + ", seed " +
                                  std::to_string(seed);
        EXPECT_LT(errors.fs, level.limits.fs) << where;
        EXPECT_LT(errors.f1, level.limits.f1) << where;
        EXPECT_LT(errors.f2, level.limits.f2) << where;
        EXPECT_LT(errors.As, level.limits.As) << where;
        EXPECT_LT(errors.fp, level.limits.fp) << where;
        EXPECT_LT(errors.Ls, level.limits.Ls) << where;
        worst.fs = std::max(worst.fs, errors.fs);
        worst.f1 = std::max(worst.f1, errors.f1);
        worst.f2 = std::max(worst.f2, errors.f2);
        worst.As = std::max(worst.As, errors.As);
        worst.fp = std::max(worst.fp, errors.fp);
        worst.Ls = std::max(worst.Ls, errors.Ls);
      }
    }
    std::printf(
        "worst at %.2f dB of noise: fs %.3f%% of B, f1 %.3f%%, f2 %.3f%%, As %.4f dB, fp %.3f "
        "spacings, Ls %.3f%%\n",
        level.noiseDb, 100 * worst.fs, 100 * worst.f1, 100 * worst.f2, worst.As, worst.fp,
        100 * worst.Ls);
  }
}

TEST(SweepReadings, OnFineSweepsFpComesWithinAHundredthOfASpacingWithoutNoise) {
  // k 0.1 at Rs 75 ohm, where the notch's susceptance bends most across its 3 dB width (60 Hz
  // either side): from 1601 to 160,001 points over fs - 6 W to fp + 6 W, 20 to 2,000 points
  // within that half-width. A parabola through the whole width came off fp by a share of the
  // width, more than a spacing from 16,001 points on.
  const CrystalModel model = crystal(63e6, 75, 0.1, 1.45e-12);
  ASSERT_NEAR(loadingFactor(model, kFixture), 0.1, 0.001);
  const TrueReadings r = trueReadings(model, kFixture);
  const double B = r.f2 - r.f1;
  double worst = 0;
  for (const int points : {1601, 16001, 160001}) {
    const double spacing = (r.fp - r.fs + 12 * B) / (points - 1);
    for (int step = 0; step < 4; ++step) {
      const double offset = spacing * step / 4;
      const Sweep sweep = sweepOf(
          makeSweep(model, kFixture, r.fs - 6 * B + offset, r.fp + 6 * B + offset, points, 0, 1));
      const Result<FoundReadings> read = findReadings(sweep, nullptr);
      ASSERT_TRUE(read) << points << ": " << failure(read);
      const FoundReadings& found = *read;
      const double off = std::fabs(found.fp * 1000 - r.fp) / spacing;
      EXPECT_LT(off, 0.01) << points << " points, offset " << step << "/4";
      worst = std::max(worst, off);
    }
  }
  std::printf("worst fp on fine sweeps: %.4f spacings\n", worst);
}

TEST(SweepReadings, FromOneHundredOnePointsOnANarrowSpanAndAWideSweepForFp) {
  const CrystalModel model = crystal(10e6, 20, 10e-3, 5e-12);
  const TrueReadings r = trueReadings(model, kFixture);
  const double B = r.f2 - r.f1;
  const Sweep narrow =
      sweepOf(makeSweep(model, kFixture, r.fs - 2 * B, r.fs + 2.1 * B, 101, 0.01, 7));
  // 201 points over the whole: too coarse around fs, but it reaches fp.
  const Sweep wide =
      sweepOf(makeSweep(model, kFixture, r.fs - 60 * B, r.fp + 60 * B, 201, 0.01, 8));
  EXPECT_EQ(failure(findReadings(narrow, nullptr)),
            failureAt(0,
                      "fp is above the sweep's span: the loss still grows at its last point "
                      "(10004 kHz); widen the span above fs, or add a wide sweep that reaches fp"));
  EXPECT_EQ(failure(findReadings(wide, nullptr)),
            failureAt(0,
                      "sweep too coarse: 1 points within the -3 dB band; narrow the span around "
                      "fs to at most 57.9203 kHz (or take more points)"));
  const Result<FoundReadings> read = findReadings(narrow, &wide);
  ASSERT_TRUE(read) << failure(read);
  const FoundReadings& found = *read;
  EXPECT_NEAR(found.fs * 1000, r.fs, 0.02 * B);
  EXPECT_NEAR(found.f1 * 1000, r.f1, 0.02 * B);
  EXPECT_NEAR(found.f2 * 1000, r.f2, 0.02 * B);
  EXPECT_NEAR(found.As, r.As, 0.05);
  EXPECT_NEAR(found.fp * 1000, r.fp, (wide.kHz[1] - wide.kHz[0]) * 1000);
}

// ---- the readings: what a sweep lacks ----

TEST(SweepReadings, ASweepThatDoesNotHoldTheReadingsSaysWhatIsMissingAndWhatToChange) {
  const CrystalModel model = crystal(10e6, 20, 10e-3, 5e-12);
  const TrueReadings r = trueReadings(model, kFixture);
  const double B = r.f2 - r.f1;
  struct Case {
    const char* name;
    double start, stop;
    int points;
    const char* message;
  };
  const Case cases[] = {
      {"peak at the edge", r.fs, r.fp + 5 * B, 1601,
       "the peak is at the sweep's edge (9999.99 kHz): centre the span on fs"},
      {"f1 outside", r.fs - 0.3 * B, r.fp + 5 * B, 1601,
       "f1 is below the sweep's span: the response at its first point (9999.42 kHz) is within 3 "
       "dB of the peak; widen the span below fs"},
      {"f2 outside", r.fs - 3 * B, r.fs + 0.3 * B, 1601,
       "f2 is above the sweep's span: the response at its last point (10000.6 kHz) is within 3 "
       "dB of the peak; widen the span above fs"},
      {"fp outside", r.fs - 3 * B, (r.fs + r.fp) / 2, 1601,
       "fp is above the sweep's span: the loss still grows at its last point (10012.6 kHz); "
       "widen the span above fs, or add a wide sweep that reaches fp"},
      {"too coarse", r.fs - 40 * B, r.fp + 40 * B, 101,
       "sweep too coarse: 1 points within the -3 dB band; narrow the span around fs to at most "
       "28.8109 kHz (or take more points)"},
  };
  for (const Case& c : cases) {
    const Sweep sweep = sweepOf(makeSweep(model, kFixture, c.start, c.stop, c.points, 0, 9));
    EXPECT_EQ(failure(findReadings(sweep, nullptr)), failureAt(0, c.message)) << c.name;
  }
}

TEST(SweepReadings, TheCoarseSweepsAdviceIsASpanThatHoldsEnoughPoints) {
  const CrystalModel model = crystal(10e6, 20, 10e-3, 5e-12);
  const TrueReadings r = trueReadings(model, kFixture);
  const double B = r.f2 - r.f1;
  const Sweep coarse = sweepOf(makeSweep(model, kFixture, r.fs - 60 * B, r.fp + 60 * B, 201, 0, 1));
  const Result<FoundReadings> refused = findReadings(coarse, nullptr);
  ASSERT_FALSE(refused);
  const std::string& message = refused.error().message;
  const std::string marker = "at most ";
  const std::size_t at = message.find(marker);
  ASSERT_NE(at, std::string::npos) << message;
  const double advisedKHz = std::stod(message.substr(at + marker.size()));
  // The advised span, centred on fs at the same point count, holds enough points.
  const Sweep advised = sweepOf(
      makeSweep(model, kFixture, r.fs - advisedKHz * 500, r.fs + advisedKHz * 500, 201, 0, 1));
  const Result<FoundReadings> narrow = findReadings(advised, nullptr);
  ASSERT_TRUE(narrow) << failure(narrow);
  EXPECT_GE(narrow->bandPoints, kFewestBandPoints);
}

TEST(SweepReadings, NoNotchAboveFsIsNoClearParallelResonance) {
  // A resistor in place of Co's notch: a series RLC alone has no parallel resonance.
  CrystalModel model = crystal(10e6, 20, 10e-3, 1e-20);
  const double B = (model.Rs + 2 * kFixture) / (2 * std::numbers::pi * model.Ls);
  const Sweep sweep = sweepOf(makeSweep(model, kFixture, 10e6 - 5 * B, 10e6 + 40 * B, 1601, 0, 1));
  // The loss still grows where a notch would have turned back.
  EXPECT_EQ(failure(findReadings(sweep, nullptr)),
            failureAt(0,
                      "fp is above the sweep's span: the loss still grows at its last point "
                      "(10076.4 kHz); widen the span above fs, or add a wide sweep that reaches "
                      "fp"));
}

TEST(SweepReadings, TheReadingsAreStoredAsTypedReadingsWouldBe) {
  FoundReadings found;
  found.f1 = 9999.0412345678;
  found.f2 = 10001.123;
  found.fs = 10000.1;
  found.fp = 10025.5;
  found.As = 1.2345678901;
  MeasurementSet set;
  storeFoundReadings(found, set);
  EXPECT_EQ(set.f1, 9999.0412345678);
  EXPECT_EQ(set.fs, 10000.1);
  EXPECT_EQ(set.As, 1.2345679f);
}

}  // namespace
}  // namespace pizora::batch
