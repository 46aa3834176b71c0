// The Touchstone writer. Double precision.
#include "formats/touchstone_writer.hpp"

#include <cstdio>

namespace pizora {

namespace {

void appendValue(std::string& out, double value) {
  // %.9g writes the C locale's point: nothing here sets another locale.
  char text[32];
  // The leading blank separates the value from what precedes it, so callers add none. The longest
  // text, such as " -1.23456789e-308", is 17 characters and fits the buffer.
  std::snprintf(text, sizeof text, " %.9g", value);
  out += text;
}

void appendPair(std::string& out, std::complex<double> value) {
  appendValue(out, value.real());
  appendValue(out, value.imag());
}

}  // namespace

std::string twoPortTouchstone(const std::vector<TwoPortPoint>& points,
                              const std::vector<std::string>& comments, double referenceOhm) {
  std::string out;
  // A comment must be one line, since only its start gets the "! ".
  for (const std::string& comment : comments) {
    out += "! " + comment + "\n";
  }
  out += "! S12 and S22 are S21 and S11 as measured: the crystal in series in its fixture is a\n";
  out += "! symmetric two-port.\n";
  out += "# Hz S RI R";
  appendValue(out, referenceOhm);
  out += "\n";
  for (const TwoPortPoint& point : points) {
    // Written as an integer, since nine digits would turn 1234567891 into 1.23456789e+09.
    out += std::to_string(point.hz);
    appendPair(out, point.s11);
    appendPair(out, point.s21);
    // Version 1 two-port order is S11, S21, S12, S22, so this second S21 stands as S12.
    appendPair(out, point.s21);
    appendPair(out, point.s11);
    out += "\n";
  }
  return out;
}

}  // namespace pizora
