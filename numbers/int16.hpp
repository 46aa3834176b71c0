// The one conversion of a value to a 16-bit integer: the calculation's column counters and the
// canvas's device coordinates, radii and arc positions all round this way.
#pragma once

#include <cstdint>

#include "core/extended.hpp"

namespace pizora {

// Rounds to nearest, ties to even; Overflow (at `site`) outside -32768..32767, for an infinity
// or a NaN.
std::int16_t toInt16(Extended value, std::uint16_t site);

}  // namespace pizora
