// The fixed parts of the main screen: the frame (title bar, rule, key bar), the drawing of the
// crystal's equivalent circuit with its labels, and the two heading lines.
#pragma once

#include "screen/text_screen.hpp"

namespace pizora {

// Draws onto a freshly cleared screen; leaves the text colour at 7.
void drawMainScreen(Screen& screen);

}  // namespace pizora
