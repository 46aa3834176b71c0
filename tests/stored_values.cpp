// stored_values SEED COUNT: solves COUNT seeded measurement sets as the program does, from the
// readings typed as text to every stored result and the digits shown, and prints each value's
// bits. The Windows build's output must equal the Linux build's line for line: the same sets,
// the same bits, the same digits.
//
// The sets are made from integers only (no floating-point random distributions), so both
// builds type exactly the same texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "calc/circuit.hpp"
#include "core/fault.hpp"
#include "numbers/number_conversion.hpp"
#include "numbers/number_text.hpp"

namespace {

using pizora::NumberKind;

// A reading as the user types it: an integer part and `decimals` digits after the point.
std::string typed(std::uint64_t whole, std::uint64_t fraction, int decimals) {
  std::string text = std::to_string(whole);
  if (decimals > 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(
        0, static_cast<std::size_t>(decimals) - std::min<std::size_t>(digits.size(), decimals),
        '0');
    text += '.' + digits.substr(0, static_cast<std::size_t>(decimals));
  }
  return text;
}

double entered(const std::string& text, NumberKind kind) {
  const pizora::Conversion conversion =
      pizora::convertNumber(text, kind, pizora::TrailingText::Refuse);
  return conversion.status == pizora::ConversionStatus::Value ? conversion.value : -1;
}

template <typename T>
void printBits(const char* name, T value) {
  if constexpr (sizeof(T) == sizeof(std::uint32_t)) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::printf(" %s=%08X", name, bits);
  } else {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::printf(" %s=%016llX", name, static_cast<unsigned long long>(bits));
  }
  std::printf(
      "(%s)",
      pizora::numberText(value, sizeof(T) == 4 ? NumberKind::Single : NumberKind::Double).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stored_values SEED COUNT\n");
    return 2;
  }
#ifdef _WIN32
  // Line ends as on Linux: no CR added.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::mt19937_64 random(std::strtoull(argv[1], nullptr, 10));
  const long count = std::strtol(argv[2], nullptr, 10);
  for (long n = 0; n < count; ++n) {
    // fs from 100 kHz to 150 MHz with up to three decimals (Hz), the others around it.
    const int decimals = static_cast<int>(random() % 4);
    const std::uint64_t fsHz = 100'000 + random() % 150'000'000;
    const std::uint64_t halfBand = 1 + random() % (fsHz / 2000 + 1);
    const std::uint64_t gap = 1 + random() % (fsHz / 200 + 1);
    const auto kHz = [&](std::uint64_t hz) { return typed(hz / 1000, hz % 1000, decimals); };
    pizora::MeasurementSet set;
    set.f1 = entered(kHz(fsHz - halfBand), NumberKind::Double);
    set.f2 = entered(kHz(fsHz + halfBand), NumberKind::Double);
    set.fs = entered(kHz(fsHz), NumberKind::Double);
    set.fp = entered(kHz(fsHz + halfBand + gap), NumberKind::Double);
    // As as typed: 0.01 to 120 dB, with one or two decimals, and now and then a whole number.
    const std::uint64_t centiDb = 1 + random() % 12'000;
    const int asDecimals = static_cast<int>(random() % 3);
    set.As = static_cast<float>(
        entered(typed(centiDb / 100, centiDb % 100, asDecimals), NumberKind::Single));
    const double f = set.fs + (static_cast<double>(random() % 2001) - 1000) * set.fs * 1e-6;
    set.f = f;

    std::printf("%ld", n);
    printBits("f1", set.f1);
    printBits("As", set.As);
    pizora::EquivalentCircuit circuit;
    pizora::ResonatingValues values;
    try {
      pizora::solveEquivalentCircuit(set, circuit);
      const bool resonates = pizora::resonateAt(circuit, set.f, values);
      printBits("dF", circuit.dF);
      printBits("Rs", circuit.Rs);
      printBits("XL", circuit.XL);
      printBits("Cs", circuit.Cs);
      printBits("Ls", circuit.Ls);
      printBits("Q", circuit.Q);
      printBits("Xp", circuit.Xp);
      printBits("Co", circuit.Co);
      printBits("B", circuit.B);
      printBits("Xs", values.Xs);
      printBits("Xco", values.Xco);
      if (resonates) {
        printBits("X", values.X);
        printBits("Cres", values.Cres);
        printBits("Lres", values.Lres);
      }
    } catch (const pizora::Fault& fault) {
      std::printf(" fault=%d@%04X", static_cast<int>(fault.code), fault.site);
    }
    std::printf("\n");
  }
  return 0;
}
