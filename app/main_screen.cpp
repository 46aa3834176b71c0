#include "app/main_screen.hpp"

#include <array>
#include <string_view>

#include "app/fault.hpp"
#include "calc/arith.hpp"

namespace pizora {

namespace {

// The drawing colour of the schematic and its grid: component positions are in grid units of
// the world window (y up), one grid unit being 16 world units.
constexpr int kDrawingColour = 3;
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
  for (float column = 1; column <= 80; column += 1) {
    setCursor(screen, row, toInt16(column, site::app + 1));
    printLine(screen, text);
  }
}

void drawFrame(Screen& screen) {
  setTextColour(screen, 3);
  setCursor(screen, 30, 1);
  printLine(screen, kKeyBar);
  setTextViewport(screen, 1, 30);
  setTextColour(screen, 14);
  drawRuledRow(screen, 29, kUnderscore);
  setTextViewport(screen, 1, 28);
  drawRuledRow(screen, 1, kLightShade);
  setTextColour(screen, 3);
  setCursor(screen, 1, 20);
  printLine(screen, kTitle);
  setTextColour(screen, 7);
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

  setTextColour(screen, 7);
  for (const Label& heading : kHeadings) {
    printLabel(screen, heading);
  }
}

}  // namespace pizora
