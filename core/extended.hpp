// The format of every intermediate value: a 64-bit significand (the x87 80-bit extended format),
// rounded to nearest, ties to even. Values are rounded to single or double only when stored.
#pragma once

#include <limits>

namespace pizora {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "Pizora needs long double to be the x87 80-bit extended format (64-bit significand)");

}  // namespace pizora
