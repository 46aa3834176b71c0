// The main screen: the screen mode and palette it is drawn in, its fixed parts (the frame with
// title bar, rule and key bar, the drawing of the crystal's equivalent circuit with its labels,
// the two heading lines), and the results panel with the places and pictures of its values.
#pragma once

#include "calc/circuit.hpp"
#include "screen/text_screen.hpp"

namespace pizora {

// The 640 x 480 mode as the program sets it: the graphics viewport the whole screen, filled with
// light grey and bordered in white, and a world window of x 0 to 639, y 0 to 479 (y up).
void setApplicationMode(Screen& screen);
// The three palette entries each screen cycle sets.
void setMainPalette(GraphicsCanvas& canvas);

// Draws onto a freshly cleared screen; leaves the text colour light grey.
void drawMainScreen(Screen& screen);

// The six circuit values of the results panel, in the current colour.
void showCircuitResults(Screen& screen, const EquivalentCircuit& circuit);
// X, Cres and Lres at f, each replaced by its dash text beyond its limit. At parallel resonance
// (`resonant` false) only X shows dashes and the other two keep what they showed.
void showResonatingValues(Screen& screen, bool resonant, const ResonatingValues& values);

}  // namespace pizora
