#include "app/main_screen.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "calc/arith.hpp"
#include "core/fault.hpp"
#include "screen/colours.hpp"
#include "screen/picture.hpp"

namespace pizora {

namespace {

// The drawing colour of the schematic and its grid: component positions are in grid units of
// the world window (y up), one grid unit being 16 world units.
constexpr int kDrawingColour = colour::teal;

// The steps of this module that can fault, each its own site. The app's modules share one base,
// so their step numbers differ (the main loop's start at 8).
namespace step {
constexpr std::uint16_t ruledColumn = 1;
}  // namespace step
constexpr int kGridUnit = 16;

constexpr std::string_view kKeyBar =
    "    < F1 > info                                        < F7 > exit";
constexpr std::string_view kTitle = " Crystal Equivalent Circuit Calculator  ";
constexpr char kUnderscore = 95;
constexpr char kLightShade = static_cast<char>(176);

struct GridPoint {
  int x;
  int y;
};

struct Wire {
  GridPoint from;
  GridPoint to;
};

constexpr std::array<Wire, 6> kWires{{
    {{14, 4}, {14, 8}},
    {{14, 12}, {14, 16}},
    {{14, 16}, {10, 16}},
    {{10, 4}, {14, 4}},
    {{12, 16}, {12, 18}},
    {{12, 2}, {12, 4}},
}};

constexpr std::array<GridPoint, 2> kJunctionDots{{{12, 4}, {12, 16}}};

// Pen strings of the symbols, run in order from the symbol's centre; every move is in device
// pixels with "u" up the screen.
constexpr std::array<std::string_view, 3> kCapacitorPen{"bm-8,-2 r16 bm+0,+4 l16", "bm+8,-0 d30",
                                                        "bm+0,-34 u30"};
constexpr std::array<std::string_view, 3> kResistorPen{"bm+0,-32 d17", "bm+0,30 d17",
                                                       "bm+4,-32 d15 l9 u30 r9 d15"};
constexpr std::array<std::string_view, 2> kInductorPen{"bm+0,-32 d16", "bm+0,32 d16"};

struct Label {
  int row;
  int column;
  std::string_view text;
};

constexpr std::array<Label, 2> kHeadings{{
    {3, 8, "The following values are measured with the crystal connected in series"},
    {4, 8, "to a 50 ohm line:"},
}};

WorldPoint worldOf(GridPoint grid) {
  return WorldPoint{static_cast<float>(kGridUnit * grid.x), static_cast<float>(kGridUnit * grid.y),
                    false};
}

// Each symbol starts at its centre with a reset point, which also makes the centre the start
// of the pen, then takes the pen colour from the drawing-colour variable.
template <std::size_t N>
void drawSymbol(Screen& screen, GridPoint centre, const std::array<std::string_view, N>& pen) {
  const std::array<PenVariable, 1> variables{{{"colour", static_cast<double>(kDrawingColour)}}};
  resetPoint(screen.canvas, worldOf(centre));
  runPenCommands(screen.canvas, "c=colour;", variables);
  for (std::string_view commands : pen) {
    runPenCommands(screen.canvas, commands, variables);
  }
}

void drawInductor(Screen& screen, GridPoint centre) {
  drawSymbol(screen, centre, kInductorPen);
  // Three half circles bulging to the left, pi taken as the single 3.14159. The pen strings
  // moved only the device half of the last point, so the first arc's centre is relative to
  // the reset point; each later one is relative to the previous arc's centre.
  const float pi = 3.14159f;
  const float start = pi / 2;
  const float end = 3 * pi / 2;
  drawCircle(screen.canvas, WorldPoint{0, -10, true}, 5, -1, start, end);
  drawCircle(screen.canvas, WorldPoint{0, 10, true}, 5, -1, start, end);
  drawCircle(screen.canvas, WorldPoint{0, 10, true}, 5, -1, start, end);
}

void printLabel(Screen& screen, const Label& label) {
  setCursor(screen, label.row, label.column);
  printLine(screen, label.text);
}

// One ruled row: a single character in every column, each followed by a line end. The column
// counter runs in single precision and is rounded to an integer for the cursor.
void drawRuledRow(Screen& screen, int row, char character) {
  const std::string_view text(&character, 1);
  for (float column = 1; column <= kColumns; column += 1) {
    setCursor(screen, row, toInt16(column, site::app + step::ruledColumn));
    printLine(screen, text);
  }
}

// The key bar on the last row, the rule above it, and the shaded title bar on the first; the
// text viewport then keeps everything else above the rule.
void drawFrame(Screen& screen) {
  setTextColour(screen, colour::teal);
  setCursor(screen, kRows, 1);
  printLine(screen, kKeyBar);
  setTextViewport(screen, 1, kRows);
  setTextColour(screen, colour::yellow);
  drawRuledRow(screen, kRows - 1, kUnderscore);
  setTextViewport(screen, 1, kRows - 2);
  drawRuledRow(screen, 1, kLightShade);
  setTextColour(screen, colour::teal);
  setCursor(screen, 1, 20);
  printLine(screen, kTitle);
  setTextColour(screen, colour::lightGrey);
}

// The results panel: the circuit values and the values at f, each at its place with its picture.
struct CircuitResult {
  int row;
  int column;
  std::string_view picture;
  float EquivalentCircuit::*value;
};

constexpr std::array<CircuitResult, 6> kCircuitResults{{
    {17, 7, "####.### mH", &EquivalentCircuit::Ls},
    {21, 8, "##.#### pF", &EquivalentCircuit::Cs},
    {25, 9, "####.# ohm", &EquivalentCircuit::Rs},
    {15, 33, "Q =####### ", &EquivalentCircuit::Q},
    {17, 33, "B =###.### kHz", &EquivalentCircuit::B},
    {21, 31, "####.## pF", &EquivalentCircuit::Co},
}};

// A value at f and the dash text that stands for it when its magnitude exceeds the limit. The
// limits are strict; 99999 is compared in double, 9999 in single, both against the single.
struct ResonatingResult {
  int row;
  std::string_view picture;
  std::string_view dashes;
  float ResonatingValues::*value;
  bool singleLimit;
  float limit;
};

constexpr int kResonanceColumn = 51;
constexpr std::array<ResonatingResult, 3> kResonatingResults{{
    {17, "X    =######.# ohm", "X    = -----.- ohm", &ResonatingValues::X, false, 99999},
    {18, "Cres =######.# pF ", "Cres = -----.- pF", &ResonatingValues::Cres, false, 99999},
    {19, "Lres =#####.## uH ", "Lres = ----.-- uH ", &ResonatingValues::Lres, true, 9999},
}};

bool beyondLimit(const ResonatingResult& result, float value) {
  return result.singleLimit ? std::fabs(value) > result.limit
                            : std::fabs(static_cast<double>(value)) > result.limit;
}

void printAt(Screen& screen, int row, int column, std::string_view text) {
  setCursor(screen, row, column);
  printLine(screen, text);
}

}  // namespace

void drawMainScreen(Screen& screen) {
  drawFrame(screen);

  setTextColour(screen, kDrawingColour);
  drawSymbol(screen, {10, 6}, kResistorPen);
  printLabel(screen, {24, 12, "Rs"});
  drawSymbol(screen, {10, 10}, kCapacitorPen);
  printLabel(screen, {20, 12, "Cs"});
  drawSymbol(screen, {14, 10}, kCapacitorPen);
  printLabel(screen, {20, 33, "Co"});
  drawInductor(screen, {10, 14});
  printLabel(screen, {16, 12, "Ls"});

  for (const Wire& wire : kWires) {
    setTextColour(screen, kDrawingColour);
    drawLine(screen.canvas, worldOf(wire.from), worldOf(wire.to), -1);
  }
  for (GridPoint dot : kJunctionDots) {
    setTextColour(screen, kDrawingColour);
    drawCircle(screen.canvas, worldOf(dot), 2, -1);
  }

  setTextColour(screen, colour::lightGrey);
  for (const Label& heading : kHeadings) {
    printLabel(screen, heading);
  }
}

void setApplicationMode(Screen& screen) {
  setGraphicsMode(screen);
  setGraphicsViewport(screen.canvas, 0, 0, 639, 479, colour::lightGrey, colour::white);
  setWorldWindow(screen.canvas, 0, 0, 639, 479);
}

void setMainPalette(GraphicsCanvas& canvas) {
  for (const colour::PaletteSetting& setting : colour::kMainPalette) {
    setPaletteEntry(canvas, setting.attribute, colour::paletteValue(setting.levels));
  }
}

void showCircuitResults(Screen& screen, const EquivalentCircuit& circuit) {
  for (const CircuitResult& result : kCircuitResults) {
    setCursor(screen, result.row, result.column);
    printPicture(screen, result.picture, circuit.*result.value, NumberKind::Single);
  }
}

void showResonatingValues(Screen& screen, bool resonant, const ResonatingValues& values) {
  if (!resonant) {
    printAt(screen, kResonatingResults[0].row, kResonanceColumn, kResonatingResults[0].dashes);
    return;
  }
  for (const ResonatingResult& result : kResonatingResults) {
    const float value = values.*result.value;
    if (beyondLimit(result, value)) {
      printAt(screen, result.row, kResonanceColumn, result.dashes);
    } else {
      setCursor(screen, result.row, kResonanceColumn);
      printPicture(screen, result.picture, value, NumberKind::Single);
    }
  }
}

}  // namespace pizora
