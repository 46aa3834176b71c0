// Number pictures: a text with one numeric field of "#" positions and an optional point, with
// literal text around it, that fixes how a value is shown.
#pragma once

#include <string>
#include <string_view>

#include "numbers/number_kind.hpp"
#include "screen/text_screen.hpp"

namespace pizora {

// The text to print: prefix, field text, suffix. A single travels as its exact double.
std::string formatPicture(std::string_view picture, double value, NumberKind kind);

// Writes formatPicture's text at the cursor with putText, then newLine.
void printPicture(Screen& screen, std::string_view picture, double value, NumberKind kind);

}  // namespace pizora
