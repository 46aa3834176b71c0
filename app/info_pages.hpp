// The three pages of help text behind F1: what Pizora is for, how to measure, the keys, and a
// note to the user.
#pragma once

#include "core/platform.hpp"
#include "screen/text_screen.hpp"

namespace pizora {

// Shows page 1 and pages on with the space bar (PgDn too on pages 2 and 3) until Esc or F7;
// returns with the screen cleared and the text viewport at rows 1 to 28.
void showInformationPages(Screen& screen, Platform& platform);

}  // namespace pizora
