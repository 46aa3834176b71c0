// The fit's values, uncertainties and misfits, every digit, for sweeps that read the same on
// every platform: model crystals' sweeps made with + - * / alone (their noise summed from
// uniform draws), fitted with phase, by magnitude alone, with each calibration and as pairs, and
// the Touchstone files named on the command line. The Windows build's output must equal the
// Linux build's byte for byte (tests/windows).
//
//   fitted_values [FILE.s2p...]
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "analysis/crystal_fit.hpp"
#include "formats/touchstone.hpp"
#include "numbers/strict_numbers.hpp"

namespace {

using namespace pizora;
using Complex = std::complex<double>;

Complex divided(Complex a, Complex b) {
  const double d = b.real() * b.real() + b.imag() * b.imag();
  return {(a.real() * b.real() + a.imag() * b.imag()) / d,
          (a.imag() * b.real() - a.real() * b.imag()) / d};
}

Complex timesOf(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// S21 of the model in the fixture, by plain arithmetic.
Complex modelS21(const CrystalModel& m, double fixture, double hertz) {
  const double w = 2 * 3.141592653589793 * hertz;
  const double X = w * m.Ls - 1 / (w * m.Cs);
  const double square = m.Rs * m.Rs + X * X;
  const Complex Y(m.Rs / square, -X / square + w * m.Co);
  const Complex twoR0Y = 2 * fixture * Y;
  return divided(twoR0Y, 1.0 + twoR0Y);
}

// A normal draw as the sum of twelve uniform ones, less six: only additions.
double gaussian(std::mt19937_64& random) {
  double sum = -6;
  for (int i = 0; i < 12; ++i) {
    sum += static_cast<double>(random() >> 11) * (1.0 / 9007199254740992.0);
  }
  return sum;
}

std::string text(double value) {
  return shortestText(value, NumberKind::Double);
}

// A linear sweep with relative noise (1.15e-3 in magnitude, 1.75e-3 in phase: 0.01 dB and 0.1
// degree) and a floor of 1e-4, written as a Touchstone file in real and imaginary parts, every
// digit, and read as the tool reads one (its levels in dB by the project's own logarithm).
Sweep sweepOf(const CrystalModel& m, double fixture, double startHz, double stopHz, int points,
              std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string file = "# Hz S RI R 50\n";
  for (int i = 0; i < points; ++i) {
    const double hertz = startHz + (stopHz - startHz) * i / (points - 1);
    Complex s = modelS21(m, fixture, hertz);
    const Complex relative(1 + 1.15e-3 * gaussian(random), 1.75e-3 * gaussian(random));
    s = timesOf(s, relative) + Complex(1e-4 * gaussian(random), 1e-4 * gaussian(random));
    const std::string pair = text(s.real()) + " " + text(s.imag());
    file += text(hertz) + " 0 0 " + pair + " " + pair + " 0 0\n";
  }
  Result<Sweep> sweep = readTouchstone(file, "model.s2p");
  if (!sweep) {
    std::printf("model sweep %d refused: %s\n", static_cast<int>(seed),
                sweep.error().message.c_str());
    return {};
  }
  sweep->label = "model-" + std::to_string(seed);
  return *sweep;
}

void print(const std::string& what, const Result<CrystalFit>& fit) {
  std::string line = what + ":";
  if (!fit) {
    std::printf("%s refused: %s\n", line.c_str(), fit.error().message.c_str());
    return;
  }
  for (const FittedValue* v : {&fit->fr, &fit->Rs, &fit->Ls, &fit->Cs, &fit->Co, &fit->Q}) {
    line += " " + text(v->value) + " (" + text(v->u) + ")";
  }
  const Misfit& m = fit->misfit;
  for (double figure :
       {m.rmsDb, m.rmsDegrees, m.bandRmsDb, m.bandRmsDegrees, m.noiseDb, m.noiseDegrees, fit->gain,
        fit->phaseOffset, fit->slope, fit->delaySeconds}) {
    line += " " + text(figure);
  }
  line +=
      " points " + std::to_string(fit->points) + " iterations " + std::to_string(fit->iterations);
  if (m.flagged) {
    line += " misfit: " + m.finding;
  }
  std::printf("%s\n", line.c_str());
}

void fitAll(const std::string& name, const std::vector<const Sweep*>& sweeps, double fixture) {
  const std::optional<CrystalModel> start =
      threeDbStart(*sweeps[0], sweeps.size() > 1 ? sweeps[1] : nullptr, fixture);
  FitOptions options;
  options.fixture = fixture;
  print(name + " complex", fitCrystal(sweeps, start, options));
  print(name + " admittance start", fitCrystal(sweeps, std::nullopt, options));
  options.calibration = Calibration::Gain;
  print(name + " gain", fitCrystal(sweeps, start, options));
  options.calibration = Calibration::Slope;
  print(name + " slope", fitCrystal(sweeps, start, options));
  options.calibration = Calibration::None;
  options.magnitudeOnly = true;
  print(name + " magnitude", fitCrystal(sweeps, start, options));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Line ends as on Linux: no CR added.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  struct Crystal {
    double MHz, Rs, mH, Co;  // Co in pF
    double fixture;
  };
  const Crystal crystals[] = {{10, 18, 12, 4.2, 50},
                              {1, 1.2, 1.9, 13, 12.5},
                              {30, 45, 240, 1.1, 50},
                              {27, 3, 0.35, 3.1, 12.5},
                              {8, 150, 1500, 1.6, 50}};
  std::uint64_t seed = 1;
  for (const Crystal& c : crystals) {
    CrystalModel m;
    const double w = 2 * 3.141592653589793 * c.MHz * 1e6;
    m.Rs = c.Rs;
    m.Ls = c.mH * 1e-3;
    m.Cs = 1 / (w * w * m.Ls);
    m.Co = c.Co * 1e-12;
    const double width = (m.Rs + 2 * c.fixture) / (2 * 3.141592653589793 * m.Ls);
    const double fs = c.MHz * 1e6;
    const double fp = fs * (1 + m.Cs / (2 * m.Co));
    const Sweep single = sweepOf(m, c.fixture, fs - 6 * width, fp + 6 * width, 1601, seed++);
    fitAll(single.label, {&single}, c.fixture);
    const Sweep narrow = sweepOf(m, c.fixture, fs - 4 * width, fs + 4 * width, 401, seed++);
    const Sweep wide = sweepOf(m, c.fixture, fs - 60 * width, fp + 60 * width, 401, seed++);
    fitAll(narrow.label + "+" + wide.label, {&narrow, &wide}, c.fixture);
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    const Result<Sweep> sweep = readTouchstone(content, "sweep.s2p");
    if (!sweep) {
      std::printf("file %d: %s\n", i, sweep.error().message.c_str());
      continue;
    }
    fitAll("file " + std::to_string(i), {&*sweep}, 50);
  }
  return 0;
}
