// Turns typed text (or a field of the measurement file) into a single or double value.
#pragma once

#include <string_view>

#include "core/fault.hpp"
#include "numbers/number_kind.hpp"

namespace pizora {

enum class ConversionStatus { Value, NotANumber, Fault };

struct Conversion {
  ConversionStatus status = ConversionStatus::Value;
  double value = 0;                   // for a single target, the single's exact value
  FaultCode fault = FaultCode::None;  // Overflow or TypeMismatch when status is Fault
};

// Refuse: the text must end after the number (the entry's rule, else NotANumber).
// Ignore: whatever follows the number is ignored (the measurement file's rule).
enum class TrailingText { Refuse, Ignore };

Conversion convertNumber(std::string_view text, NumberKind kind, TrailingText trailing);

}  // namespace pizora
