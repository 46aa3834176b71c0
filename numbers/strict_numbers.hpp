// The numbers of the batch tool: a field is checked strictly before Pizora's own conversion reads
// it, and every value written for another program is the shortest text that the same conversion
// reads back to the stored value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "numbers/number_kind.hpp"

namespace pizora {

enum class DecimalMark { Point, PointOrComma };

// What a strict read found: a value, or why the text is no number.
struct StrictNumber {
  bool ok = false;
  double value = 0;    // as stored: a single's value when read as a single
  std::string reason;  // when not ok: "is not a number", "is too large"
};

// An optional sign, digits with at most one decimal mark and an optional exponent (E or e, an
// optional sign, digits), with blanks around it but none inside. The value is times
// 10^powerOfTen (a unit's prefix), applied to the decimal text before the conversion, so "9.0001"
// MHz reads exactly as "9000.1" kHz typed into Pizora.
StrictNumber readStrictNumber(std::string_view text, NumberKind kind, DecimalMark mark,
                              int powerOfTen = 0);

// The shortest text that Pizora's conversion reads back, as `kind`, to exactly `value`: digits
// with a point, or with an exponent where that is shorter (as "1.5e-07"). `value` is finite.
std::string shortestText(double value, NumberKind kind);

// Appends shortestText(value, kind) to `out`.
void appendShortestText(std::string& out, double value, NumberKind kind);

// The room writeShortestText needs at `out`: the text is at most 24 characters, and it may
// pass over bytes beyond them (left undefined) while writing.
constexpr std::size_t kShortestTextRoom = 64;

// Writes shortestText(value, kind) at `out`, which has kShortestTextRoom characters of room,
// and returns the end of the text: for a row of numbers written into one buffer.
char* writeShortestText(char* out, double value, NumberKind kind);

}  // namespace pizora
