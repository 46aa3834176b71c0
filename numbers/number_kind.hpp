// The two widths of a stored number: IEEE 754 single (32-bit) and double (64-bit).
#pragma once

namespace pizora {

// Values of either kind travel as double: every single is exactly a double, so nothing is lost.
// The kind says how the value is stored, shown (E or D) and written.
enum class NumberKind { Single, Double };

}  // namespace pizora
