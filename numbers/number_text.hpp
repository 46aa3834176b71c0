// The number text of the measurement file: a value written with 7 significant digits for a
// single, 15 for a double, in fixed form where that is short and with an E or D exponent
// otherwise; it reads back through the number conversion.
#pragma once

#include <string>

#include "numbers/number_kind.hpp"

namespace pizora {

std::string numberText(double value, NumberKind kind);

}  // namespace pizora
