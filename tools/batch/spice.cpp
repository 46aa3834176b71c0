/*
 * Turns solved circuits into the text of a SPICE library. spiceNumber shifts the decimal exponent
 * in the text instead of multiplying the double, so the scaling adds no rounding. spiceModel
 * parses that same text back and so holds the values written in the element lines of
 * appendSubcircuit. One SpiceNames has to serve a whole library, because spiceName checks new
 * names against those it holds; its result is the name to pass to appendSubcircuit.
 */
#include "tools/batch/spice.hpp"

#include <charconv>
#include <cstddef>

#include "formats/text.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora::batch {

namespace {

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Text that does not parse leaves the result at 0.
double readBack(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void appendValue(std::string& out, const char* label, double value, NumberKind kind,
                 const char* unit) {
  out += label;
  out += ' ';
  appendShortestText(out, value, kind);
  out += unit;
}

}  // namespace

// Tracks the place of the point while collecting digits, then rebuilds the number with one digit
// before the point. For "0.0035" the two zeros after the point bring pointPower to -2 and the
// digits are "35", which gives "3.5e-3", or "3.5e-15" with powerOfTen -12.
std::string spiceNumber(double value, NumberKind kind, int powerOfTen) {
  const std::string text = shortestText(value, kind);
  // Split the text into its digits and the power of ten of the first digit.
  std::string result;
  std::string digits;
  int pointPower = 0;  // digits before the point
  bool seenPoint = false;
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '-') {
    result += '-';
    ++pos;
  }
  for (; pos < text.size() && (isDigit(text[pos]) || text[pos] == '.'); ++pos) {
    if (text[pos] == '.') {
      seenPoint = true;
    } else if (digits.empty() && text[pos] == '0') {
      if (seenPoint) {
        --pointPower;
      }
    } else {
      digits += text[pos];
      if (!seenPoint) {
        ++pointPower;
      }
    }
  }
  int exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    const char* begin = text.data() + pos + 1;
    // from_chars accepts a minus sign but not a plus.
    if (*begin == '+') {
      ++begin;
    }
    std::from_chars(begin, text.data() + text.size(), exponent);
  }
  // pointPower is already counted, so dropping zeros keeps the magnitude: "120" becomes "1.2e2".
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  // Zero leaves no digits, as leading zeros are not collected; its sign is dropped too.
  if (digits.empty()) {
    return "0";
  }
  result += digits[0];
  if (digits.size() > 1) {
    result += '.';
    result.append(digits, 1);
  }
  result += 'e';
  result += std::to_string(pointPower - 1 + exponent + powerOfTen);
  return result;
}

// The kinds and powers of ten must match the element lines in appendSubcircuit, or the two models
// drift apart.
CrystalModel spiceModel(const EquivalentCircuit& circuit) {
  return CrystalModel{.Rs = readBack(spiceNumber(circuit.Rs, NumberKind::Single, 0)),
                      .Ls = readBack(spiceNumber(circuit.Ls, NumberKind::Single, -3)),
                      .Cs = readBack(spiceNumber(circuit.Cs, NumberKind::Single, -12)),
                      .Co = readBack(spiceNumber(circuit.Co, NumberKind::Single, -12))};
}

std::string spiceName(std::string_view name, SpiceNames& names) {
  std::string base = safeName(name, "");
  // The X goes in before the uniqueness check, so that check sees the full name.
  if (base.empty() || !isLetter(base[0])) {
    base.insert(0, "X");
  }
  return uniqueName(base, "_", "", names.used);
}

std::string spiceLibraryHeader() {
  return "* Quartz crystal models from pizora-batch: Rs, Ls and Cs in series between pins 1 and "
         "2,\n"
         "* Co across the pins. Include this file and use a model as \"X1 a b NAME\".\n";
}

void appendSubcircuit(std::string& out, const std::string& subcircuit, const Readings& readings,
                      const Solution& solution) {
  const MeasurementSet& set = readings.set;
  const EquivalentCircuit& c = solution.circuit;
  out += "\n* ";
  // A comment must stay on its line and be text: the name is shown as on a terminal.
  out += shownText(readings.name);
  out += "\n* readings: ";
  appendValue(out, "f1", set.f1, NumberKind::Double, " kHz, ");
  appendValue(out, "f2", set.f2, NumberKind::Double, " kHz, ");
  appendValue(out, "fs", set.fs, NumberKind::Double, " kHz, ");
  if (readings.fpRead) {
    appendValue(out, "fp", set.fp, NumberKind::Double, " kHz, ");
  }
  appendValue(out, "As", set.As, NumberKind::Single, " dB, ");
  appendValue(out, "fixture", readings.fixture, NumberKind::Double, " ohm");
  // The fixture's unit ends without a comma, so this optional label brings its own.
  if (readings.measuredCo) {
    appendValue(out, ", Co measured", *readings.measuredCo, NumberKind::Single, " pF");
  }
  out += "\n* ";
  appendValue(out, "Q", c.Q, NumberKind::Single, ", ");
  appendValue(out, "k", solution.k, NumberKind::Single, "\n");
  // Nodes 3 and 4 are internal and join the series branch; only Co connects both pins directly.
  out += ".subckt " + subcircuit + " 1 2\n";
  out += "Rs 1 3 " + spiceNumber(c.Rs, NumberKind::Single, 0) + "\n";
  out += "Ls 3 4 " + spiceNumber(c.Ls, NumberKind::Single, -3) + "\n";
  out += "Cs 4 2 " + spiceNumber(c.Cs, NumberKind::Single, -12) + "\n";
  out += "Co 1 2 " + spiceNumber(c.Co, NumberKind::Single, -12) + "\n";
  out += ".ends " + subcircuit + "\n";
}

}  // namespace pizora::batch
