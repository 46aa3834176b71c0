// Tests of the graphics canvas: the application's set-up, the world-to-device mapping, the
// pixels of lines, circles, arcs and pen-command strings, the last point, the palette, and the
// faults of invalid arguments. Pixels are compared as whole sets, so nothing extra may be set.
#include "screen/canvas.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/main_screen.hpp"
#include "core/fault.hpp"
#include "screen/colours.hpp"
#include "screen/readback.hpp"
#include "screen/text_screen.hpp"
#include "tests/support/fault_assertions.hpp"

namespace pizora {
namespace {

using Pixel = std::pair<int, int>;  // device (x, y)
using PixelSet = std::set<Pixel>;

// Slightly less than pi, so the quarter and three-quarter turns built from it stop just short of
// straight up and straight down. The arc tests still expect the topmost and bottommost pixels,
// which ties them to how the canvas rounds angles to pixels.
constexpr float kPi = 3.14159f;  // the application's pi

// Reads the raster directly and over its full size, so a pixel that escaped a viewport is found
// too. The result is an ordered set, so comparing two results ignores the order of drawing.
PixelSet pixelsOf(const GraphicsCanvas& canvas, int attribute) {
  PixelSet found;
  for (int y = 0; y < Raster::height; ++y) {
    for (int x = 0; x < Raster::width; ++x) {
      if (canvas.raster.at(x, y) == attribute) {
        found.insert({x, y});
      }
    }
  }
  return found;
}

// Pixels whose attribute is not `attribute`.
PixelSet pixelsNotOf(const GraphicsCanvas& canvas, int attribute) {
  // With the cleared background as the argument this catches stray pixels in other colours as
  // well, which a search for one drawing colour would miss.
  PixelSet found;
  for (int y = 0; y < Raster::height; ++y) {
    for (int x = 0; x < Raster::width; ++x) {
      if (canvas.raster.at(x, y) != attribute) {
        found.insert({x, y});
      }
    }
  }
  return found;
}

// Both ends are included and may come in either order: 351 to 415 and 415 to 351 each give 65
// pixels. A pixel already in the set is kept once, so elements that touch or overlap can be added
// independently.
void addVertical(PixelSet& set, int x, int yFrom, int yTo) {
  for (int y = std::min(yFrom, yTo); y <= std::max(yFrom, yTo); ++y) {
    set.insert({x, y});
  }
}

// Takes the row first and then the two columns, the other way round from addVertical, which takes
// its column first. The ends are again inclusive and in either order.
void addHorizontal(PixelSet& set, int y, int xFrom, int xTo) {
  for (int x = std::min(xFrom, xTo); x <= std::max(xFrom, xTo); ++x) {
    set.insert({x, y});
  }
}

// The 16 colours the mode starts with, as levels 0 to 63: the reference the canvas's own table
// is held to, and the only place the tests spell it out.
constexpr std::array<PaletteEntry, 16> kDefaultPalette{{{0, 0, 0},
                                                        {0, 0, 42},
                                                        {0, 42, 0},
                                                        {0, 42, 42},
                                                        {42, 0, 0},
                                                        {42, 0, 42},
                                                        {42, 21, 0},
                                                        {42, 42, 42},
                                                        {21, 21, 21},
                                                        {21, 21, 63},
                                                        {21, 63, 21},
                                                        {21, 63, 63},
                                                        {63, 21, 21},
                                                        {63, 21, 63},
                                                        {63, 63, 21},
                                                        {63, 63, 63}}};

// The left half of a radius-5 circle, from its topmost to its bottommost pixel.
constexpr std::array<Pixel, 15> kLeftArcOffsets{{{0, -5},
                                                 {-1, -5},
                                                 {-2, -5},
                                                 {-3, -4},
                                                 {-4, -3},
                                                 {-5, -2},
                                                 {-5, -1},
                                                 {-5, 0},
                                                 {-5, 1},
                                                 {-5, 2},
                                                 {-4, 3},
                                                 {-3, 4},
                                                 {-2, 5},
                                                 {-1, 5},
                                                 {0, 5}}};

// The ring of radius 2; its centre is not part of it.
constexpr std::array<Pixel, 12> kRingOffsets{{{2, 0},
                                              {-2, 0},
                                              {0, 2},
                                              {0, -2},
                                              {1, 2},
                                              {-1, 2},
                                              {1, -2},
                                              {-1, -2},
                                              {2, 1},
                                              {-2, 1},
                                              {2, -1},
                                              {-2, -1}}};

// Offsets are in device pixels, so a positive dy goes down. Passing -1 as mirrorX turns the left
// half of a circle into the right half: about x = 100, the offset -5 gives 105 instead of 95.
template <std::size_t N>
void addOffsets(PixelSet& set, Pixel centre, const std::array<Pixel, N>& offsets, int mirrorX = 1) {
  for (const auto& [dx, dy] : offsets) {
    set.insert({centre.first + mirrorX * dx, centre.second + dy});
  }
}

// The last point is held twice, in device and in world coordinates. Pen strings move the device
// half alone, so the two can disagree and the tests read them separately.
Pixel lastDevice(const GraphicsCanvas& canvas) {
  return {canvas.lastDx, canvas.lastDy};
}
std::pair<float, float> lastWorld(const GraphicsCanvas& canvas) {
  return {canvas.lastWx, canvas.lastWy};
}

// An absolute world point. The third member is the flag that separates it from the relative points
// made by by().
WorldPoint at(float x, float y) {
  return {x, y, false};
}
// A step from the last world point, not from the last device point. After world (160, 224), by(0,
// -10) means (160, 214), wherever a pen string has left the pen since.
WorldPoint by(float x, float y) {
  return {x, y, true};
}

// Everything an operation may change, for comparing the state before and after.
auto stateOf(const GraphicsCanvas& c) {
  // make_tuple copies its arguments, pixels and palette included, so a snapshot stays as it was
  // while the canvas changes. The raster's version is not part of it; tests that need the version
  // unchanged compare it separately.
  return std::make_tuple(c.raster.pixels, c.raster.palette, c.modeSet, c.foreground, c.background,
                         c.currentColour, c.vx1, c.vy1, c.vx2, c.vy2, c.ox, c.oy, c.viewportSet,
                         c.windowActive, c.wx1, c.wy1, c.wx2, c.wy2, c.sx, c.sy, c.lastDx, c.lastDy,
                         c.lastWx, c.lastWy, c.noDrawPrefix);
}

// The application's set-up, then the clear at the top of a screen cycle and its three palette
// entries; drawing colour 3 as the foreground.
class ApplicationCanvas : public ::testing::Test {
 protected:
  // The foreground is changed after the clear, and the clear copies the foreground into the
  // current colour. The current colour is therefore not yet teal when a test starts, and pen
  // strings, which draw in the current colour, have to select it themselves.
  void SetUp() override {
    setApplicationMode(*screen);
    ASSERT_TRUE(canvas.modeSet);
    clearGraphicsViewport(canvas);
    setMainPalette(canvas);
    canvas.foreground = colour::teal;
  }

  // Puts the pen at a device point without drawing, as an operation taking a world point would.
  void penAt(int x, int y) { resetPoint(canvas, at(static_cast<float>(x), 479.0f - y)); }

  // Declared before the canvas reference below, because members are initialised in the order of
  // declaration and the reference is bound to an object inside this one.
  std::unique_ptr<Screen> screen = std::make_unique<Screen>();
  GraphicsCanvas& canvas = screen->canvas;
  // One numeric and one text variable: the first serves references such as "c=colour;", the second
  // provokes the type mismatch of "c=label;".
  const std::array<PenVariable, 2> variables{{{"colour", 3.0}, {"label", "Rs"}}};
};

// ---------------------------------------------------------------------------------------------
// The drawing of the circuit on the main screen, as the program draws it.

// The cells the drawing lies in: rows 5 to 28, columns 14 to 32, below the headings and between
// the labels, so that no text of the main screen falls inside them.
constexpr int kDrawingLeft = 8 * 13;
// A cell is 8 pixels wide and columns count from 1, so column 14 starts at 8 * 13 = 104 and column
// 32 ends at 8 * 32 - 1 = 255.
constexpr int kDrawingRight = 8 * 32 - 1;
// Cells are 16 pixels high and rows count from 1: row 5 starts at 16 * 4 = 64.
constexpr int kDrawingTop = 16 * 4;
// Row 28 ends at 447, which is exactly where the lower terminal wire in schematicPixels ends.
// Lengthening that wire means enlarging this area too.
constexpr int kDrawingBottom = 16 * 28 - 1;

// All four bounds are inclusive, which is why the right and bottom constants carry the - 1.
bool inDrawingArea(const Pixel& pixel) {
  return pixel.first >= kDrawingLeft && pixel.first <= kDrawingRight &&
         pixel.second >= kDrawingTop && pixel.second <= kDrawingBottom;
}

PixelSet inDrawingArea(const PixelSet& pixels) {
  PixelSet inside;
  for (const Pixel& pixel : pixels) {
    if (inDrawingArea(pixel)) {
      inside.insert(pixel);
    }
  }
  return inside;
}

// The device pixels of the main screen's drawing, element by element.
PixelSet schematicPixels() {
  // Coordinates are device pixels, with y = 479 - world y: world 64 is row 415 and world 128 is
  // row 351. Neighbouring elements share their end pixels, and the set merges them.
  PixelSet set;
  // Resistor leads and body.
  addVertical(set, 160, 351, 368);
  addVertical(set, 160, 398, 415);
  // The body spans columns 155 to 164, five pixels to the left of the lead's column 160 and four
  // to the right, so it is not symmetrical about the lead.
  addHorizontal(set, 368, 155, 164);
  addHorizontal(set, 398, 155, 164);
  addVertical(set, 155, 368, 398);
  addVertical(set, 164, 368, 398);
  // Series capacitor plates and leads.
  addHorizontal(set, 317, 152, 168);
  addHorizontal(set, 321, 168, 152);
  addVertical(set, 160, 321, 351);
  addVertical(set, 160, 317, 287);
  // Shunt capacitor plates and leads.
  addHorizontal(set, 317, 216, 232);
  addHorizontal(set, 321, 216, 232);
  addVertical(set, 224, 321, 351);
  addVertical(set, 224, 317, 287);
  // Inductor leads and arcs.
  addVertical(set, 160, 223, 239);
  addVertical(set, 160, 271, 287);
  // Centres 10 apart with radius 5 make neighbouring arcs share a pixel: 265 - 5 = 255 + 5 = 260.
  // Together the three cover rows 240 to 270 and so join the leads, which end at 239 and 271.
  for (const int y : {265, 255, 245}) {
    addOffsets(set, {160, y}, kLeftArcOffsets);
  }
  // Wires.
  addVertical(set, 224, 415, 351);
  addVertical(set, 224, 287, 223);
  addHorizontal(set, 223, 224, 160);
  addHorizontal(set, 415, 160, 224);
  // The terminal wires leave the middle column 192: up from row 223 to 191 and down from row 415
  // to 447.
  addVertical(set, 192, 223, 191);
  addVertical(set, 192, 447, 415);
  // Dots.
  addOffsets(set, {192, 415}, kRingOffsets);
  // The ring has no centre pixel of its own. At both dots the centre is set anyway, because the
  // wires cross there.
  addOffsets(set, {192, 223}, kRingOffsets);
  return set;
}

TEST_F(ApplicationCanvas, SchematicSetsExactlyTheDevicePixelsOfTheLayout) {
  drawMainScreen(*screen);

  const PixelSet expected = schematicPixels();
  // Guards the expectation itself. The picture is cut to the drawing area before it is compared,
  // so an expected pixel outside that area could not be matched and the failure would point at the
  // wrong cause.
  ASSERT_EQ(inDrawingArea(expected), expected);
  // Checks the drawing colour alone; the comparison with the background that follows also catches
  // pixels of another colour inside the area.
  EXPECT_EQ(inDrawingArea(pixelsOf(canvas, 3)), expected);
  // Nothing else was drawn there at all: every other pixel is still the cleared background.
  EXPECT_EQ(inDrawingArea(pixelsNotOf(canvas, 0)), expected);
  // Outside the drawing the main screen holds text alone: every cell there is blank or shows
  // one glyph.
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      // The same cells as the kDrawing constants, here as row and column numbers counted from 1.
      const bool inside = row >= 5 && row <= 28 && column >= 14 && column <= 32;
      if (!inside) {
        EXPECT_NE(readCell(canvas.raster, row, column).kind, CellKind::Drawing)
            << "row " << row << ", column " << column;
      }
    }
  }
}

TEST_F(ApplicationCanvas, SeriesArmIsOneVerticalLineBetweenTheSymbols) {
  drawMainScreen(*screen);
  for (int y = 223; y <= 415; ++y) {
    // The comparisons are strict because rows 368 and 398 are the body's own edges, which cross
    // column 160 and must be set there. The same holds for the plates at 317 and 321.
    const bool inResistorBody = y > 368 && y < 398;
    const bool betweenPlates = y > 317 && y < 321;
    // The coil bulges to the left, so between its leads column 160 is touched just where arcs end,
    // at rows 240, 250, 260 and 270. The whole stretch is skipped.
    const bool inCoil = y > 239 && y < 271;
    if (!inResistorBody && !betweenPlates && !inCoil) {
      EXPECT_EQ(canvas.raster.at(160, y), 3) << "y " << y;
    }
  }
  EXPECT_EQ(canvas.raster.at(224, 351), 3);
  EXPECT_EQ(canvas.raster.at(224, 287), 3);
}

// ---------------------------------------------------------------------------------------------
// Mode, viewport, clear.

TEST(CanvasMode, SwitchingResetsPixelsPaletteAndState) {
  GraphicsCanvas canvas;
  // Spoils pixels, palette and state with values that differ from the defaults, so that each later
  // expectation can be met only by an actual reset.
  canvas.raster.pixels.fill(9);
  canvas.raster.palette.fill({1, 2, 3});
  canvas.foreground = 4;
  canvas.currentColour = 4;
  canvas.vx1 = 10;
  canvas.ox = 10;
  canvas.viewportSet = true;
  canvas.windowActive = true;
  canvas.noDrawPrefix = true;
  canvas.lastDx = 1;
  canvas.lastWy = 1;
  const std::uint64_t versionBefore = canvas.raster.version;

  // True reports that the mode was really switched. On a canvas already in the mode the call
  // returns false and leaves the picture alone, as SecondSetGraphicsModeChangesNothing checks.
  EXPECT_TRUE(setGraphicsMode(canvas));

  EXPECT_EQ(pixelsNotOf(canvas, 0), PixelSet{});
  EXPECT_EQ(canvas.raster.palette, kDefaultPalette);
  EXPECT_NE(canvas.raster.version, versionBefore);
  EXPECT_EQ(canvas.foreground, 15);
  EXPECT_EQ(canvas.background, 0);
  EXPECT_EQ(canvas.currentColour, 15);
  EXPECT_EQ(std::make_tuple(canvas.vx1, canvas.vy1, canvas.vx2, canvas.vy2, canvas.ox, canvas.oy),
            std::make_tuple(0, 0, 639, 479, 0, 0));
  EXPECT_FALSE(canvas.viewportSet);
  EXPECT_FALSE(canvas.windowActive);
  EXPECT_FALSE(canvas.noDrawPrefix);
  EXPECT_EQ(lastDevice(canvas), Pixel(320, 240));
  // Without a window the world half equals the device half, so the centre is (320, 240) in both.
  // With the application's window the same pixel is world (320, 239).
  EXPECT_EQ(lastWorld(canvas), std::make_pair(320.0f, 240.0f));
}

TEST(CanvasMode, WithoutWindowWorldCoordinatesAreDeviceCoordinates) {
  GraphicsCanvas canvas;
  setGraphicsMode(canvas);
  setPoint(canvas, at(10, 20));
  EXPECT_EQ(lastDevice(canvas), Pixel(10, 20));
  // Added to the last world point: 10 + 5 = 15 and 20 - 3 = 17. A negative y step goes up here,
  // since y is not flipped until a window is set.
  setPoint(canvas, by(5, -3));
  EXPECT_EQ(lastDevice(canvas), Pixel(15, 17));
  EXPECT_EQ(pixelsNotOf(canvas, 0), (PixelSet{{10, 20}, {15, 17}}));
  EXPECT_EQ(canvas.raster.at(15, 17), 15);
}

TEST(CanvasMode, ApplicationViewportFillsEveryPixelAndItsBorderDrawsNothing) {
  GraphicsCanvas canvas;
  setGraphicsMode(canvas);
  // The border runs one pixel outside the viewport. Around the full screen that means columns -1
  // and 640 and rows -1 and 480, none of which exist, so 15 appears nowhere.
  setGraphicsViewport(canvas, 0, 0, 639, 479, 7, 15);

  EXPECT_EQ(pixelsNotOf(canvas, 7), PixelSet{});
  EXPECT_TRUE(canvas.viewportSet);
  EXPECT_EQ(canvas.currentColour, 15);  // the border's, although it drew nothing
  EXPECT_EQ(lastDevice(canvas), Pixel(320, 240));
}

TEST_F(ApplicationCanvas, SecondSetGraphicsModeChangesNothing) {
  drawMainScreen(*screen);
  const auto before = stateOf(canvas);
  const std::uint64_t versionBefore = canvas.raster.version;

  EXPECT_FALSE(setGraphicsMode(canvas));

  EXPECT_EQ(stateOf(canvas), before);
  // Compared on its own because stateOf leaves the version out.
  EXPECT_EQ(canvas.raster.version, versionBefore);
}

TEST_F(ApplicationCanvas, ClearBlanksTheScreenAndCentresTheLastPoint) {
  drawMainScreen(*screen);
  // A string ending in "b" leaves the no-draw prefix set, which gives the clear something to
  // reset. The colour 9 below does the same for the current colour, as the foreground is 3.
  runPenCommands(canvas, "b");
  canvas.currentColour = 9;

  clearGraphicsViewport(canvas);

  EXPECT_EQ(pixelsNotOf(canvas, 0), PixelSet{});
  EXPECT_EQ(lastDevice(canvas), Pixel(320, 240));
  // The world half is derived from the centred device point: 479 - 240 = 239.
  EXPECT_EQ(lastWorld(canvas), std::make_pair(320.0f, 239.0f));
  EXPECT_EQ(canvas.currentColour, canvas.foreground);
  EXPECT_FALSE(canvas.noDrawPrefix);
}

TEST(CanvasViewport, SmallerViewportIsFilledAndBorderedOnePixelOutside) {
  GraphicsCanvas canvas;
  setGraphicsMode(canvas);
  // Corners in either order.
  setGraphicsViewport(canvas, 200, 150, 100, 50, 2, 4);

  // The viewport includes both corners, so the fill is 101 by 101 pixels, 10201 in all.
  PixelSet inside;
  for (int y = 50; y <= 150; ++y) {
    addHorizontal(inside, y, 100, 200);
  }
  // One pixel outside on every side gives columns 99 to 201 and rows 49 to 151, a frame 103 pixels
  // square and one pixel thick, which has 408 pixels.
  PixelSet border;
  addHorizontal(border, 49, 99, 201);
  addHorizontal(border, 151, 99, 201);
  addVertical(border, 99, 49, 151);
  addVertical(border, 201, 49, 151);
  EXPECT_EQ(pixelsOf(canvas, 2), inside);
  EXPECT_EQ(pixelsOf(canvas, 4), border);
  // The two sets do not overlap, so equal counts rule out pixels of a third colour: 10201 + 408 =
  // 10609.
  EXPECT_EQ(pixelsNotOf(canvas, 0).size(), inside.size() + border.size());

  EXPECT_EQ(std::make_tuple(canvas.vx1, canvas.vy1, canvas.vx2, canvas.vy2, canvas.ox, canvas.oy),
            std::make_tuple(100, 50, 200, 150, 100, 50));
  // 101 pixels across: the centre is 100 + 101 div 2.
  EXPECT_EQ(lastDevice(canvas), Pixel(150, 100));
  // The border is drawn after the fill, and its colour is the one that remains current.
  EXPECT_EQ(canvas.currentColour, 4);
}

TEST(CanvasViewport, BorderIsClippedToTheScreenNotTheViewport) {
  GraphicsCanvas canvas;
  setGraphicsMode(canvas);
  // A fill of -1 means no fill. The border would run over columns -1 to 51 and rows 99 to 480, of
  // which column -1 and row 480 are cut off by the screen.
  setGraphicsViewport(canvas, 0, 100, 50, 479, -1, 20);  // 20 is taken as 15

  // The left column and the bottom row lie off the screen.
  PixelSet border;
  addHorizontal(border, 99, 0, 51);
  addVertical(border, 51, 99, 479);
  EXPECT_EQ(pixelsNotOf(canvas, 0), border);
  EXPECT_EQ(pixelsOf(canvas, 15), border);
}

TEST(CanvasViewport, WithoutBorderTheFillIsTheCurrentColourAndAbove15Is15) {
  GraphicsCanvas canvas;
  setGraphicsMode(canvas);
  // The fill 99 is cut to 15, and -1 as the last argument means no border.
  setGraphicsViewport(canvas, 10, 10, 19, 19, 99, -1);
  EXPECT_EQ(canvas.currentColour, 15);
  EXPECT_EQ(pixelsOf(canvas, 15).size(), 100u);
  // 10 pixels across: the centre is rounded up.
  EXPECT_EQ(lastDevice(canvas), Pixel(15, 15));
}

TEST(CanvasViewport, DrawingStaysInsideTheViewportAndClearOnlyClearsIt) {
  GraphicsCanvas canvas;
  setGraphicsMode(canvas);
  // Colours the whole screen 7 first, so that both a line leaving the small viewport and a clear
  // reaching beyond it would be visible.
  setGraphicsViewport(canvas, 0, 0, 639, 479, 7, -1);
  setGraphicsViewport(canvas, 100, 100, 199, 199, -1, -1);
  canvas.currentColour = 5;
  // Device pixels counted from the viewport origin; the pen starts at its centre (150, 150).
  runPenCommands(canvas, "c5 bm+0,-20 r80");

  // The pen goes from (150, 150) up to row 130 and then 80 to the right, to column 230. The pixels
  // stop at the viewport's last column, 199, while the pen's position is not clipped.
  PixelSet drawn;
  addHorizontal(drawn, 130, 150, 199);
  EXPECT_EQ(pixelsOf(canvas, 5), drawn);
  EXPECT_EQ(lastDevice(canvas), Pixel(230, 130));  // the pen still ends outside

  clearGraphicsViewport(canvas);
  PixelSet cleared;
  for (int y = 100; y <= 199; ++y) {
    addHorizontal(cleared, y, 100, 199);
  }
  // Cleared pixels take the background 0, so what differs from 7 is exactly the 100 by 100
  // viewport.
  EXPECT_EQ(pixelsNotOf(canvas, 7), cleared);
  EXPECT_EQ(lastDevice(canvas), Pixel(150, 150));
}

TEST_F(ApplicationCanvas, SmallerViewportKeepsTheWindowAndRescalesIt) {
  // The window still spans 0 to 639 and 0 to 479 but is now mapped onto 100 by 100 pixels, so its
  // corners must land on the corners of the new viewport.
  setGraphicsViewport(canvas, 100, 100, 199, 199, -1, -1);
  ASSERT_TRUE(canvas.windowActive);
  setPoint(canvas, at(0, 0));
  EXPECT_EQ(lastDevice(canvas), Pixel(100, 199));
  setPoint(canvas, at(639, 479));
  EXPECT_EQ(lastDevice(canvas), Pixel(199, 100));
}

// ---------------------------------------------------------------------------------------------
// World window and points.

TEST_F(ApplicationCanvas, WorldPointsMapToDeviceWithYFlipped) {
  struct Case {
    float x, y;
    Pixel device;
  };
  // Device x equals world x and device y is 479 - y, so world 224 becomes row 255. For the last
  // case 479 - 500 = -21.
  const Case cases[] =
      {
          {0, 0, {0, 479}},      {639, 479, {639, 0}},   {160, 224, {160, 255}},
          {160, 96, {160, 383}}, {224, 160, {224, 319}}, {192, 64, {192, 415}},
          {-5, 500, {-5, -21}},  // outside the viewport: the last point still moves there
      };
  for (const Case& c : cases) {
    setPoint(canvas, at(c.x, c.y));
    EXPECT_EQ(lastDevice(canvas), c.device) << c.x << ", " << c.y;
    EXPECT_EQ(lastWorld(canvas), std::make_pair(c.x, c.y));
  }
  // Six pixels for seven points: the one outside the viewport moved the last point but plotted
  // nothing.
  EXPECT_EQ(pixelsOf(canvas, 3),
            (PixelSet{{0, 479}, {639, 0}, {160, 255}, {160, 383}, {224, 319}, {192, 415}}));
}

TEST_F(ApplicationCanvas, SetWorldWindowRecomputesTheWorldHalfOnly) {
  penAt(100, 50);                           // world (100, 429)
  setWorldWindow(canvas, 0, 0, 1278, 958);  // half a pixel per world unit
  // The pen stays on its pixel when the window changes; just the world coordinates of that pixel
  // are worked out anew. At two world units per pixel, x is 100 * 2 = 200 and y is 958 - 50 * 2 =
  // 858.
  EXPECT_EQ(lastDevice(canvas), Pixel(100, 50));
  EXPECT_EQ(lastWorld(canvas), std::make_pair(200.0f, 858.0f));
}

TEST_F(ApplicationCanvas, DeviceCoordinatesRoundHalvesToEven) {
  // Half a device pixel per world unit in both directions: odd world coordinates fall on
  // halves.
  setWorldWindow(canvas, 0, 0, 1278, 958);
  // World 1, 3, 5 and 7 give 0.5, 1.5, 2.5 and 3.5, which go to 0, 2, 2 and 4. Rounding halves up
  // would give 1 for the first and 3 for the third. The negative values hold the rule below zero:
  // -1.5 becomes -2.
  const std::pair<float, int> xs[] = {{1, 0}, {3, 2}, {5, 2}, {7, 4}, {2, 1}, {-1, 0}, {-3, -2}};
  for (const auto& [x, device] : xs) {
    setPoint(canvas, at(x, 958));
    EXPECT_EQ(canvas.lastDx, device) << "x " << x;
  }
  // Device y is (958 - y) / 2.
  const std::pair<float, int> ys[] = {{957, 0}, {955, 2}, {953, 2}, {951, 4}};
  for (const auto& [y, device] : ys) {
    setPoint(canvas, at(0, y));
    EXPECT_EQ(canvas.lastDy, device) << "y " << y;
  }
}

TEST_F(ApplicationCanvas, ResetPointPlotsTheBackgroundAndMovesBothHalves) {
  setPoint(canvas, at(10, 10));
  // Makes sure the pixel was set, so that the 0 read below is the work of resetPoint and not of
  // the earlier clear.
  ASSERT_EQ(canvas.raster.at(10, 469), 3);
  resetPoint(canvas, at(10, 10));
  EXPECT_EQ(canvas.raster.at(10, 469), 0);
  // The background stays behind as the current colour. A pen string that follows without a colour
  // command therefore draws in the background.
  EXPECT_EQ(canvas.currentColour, 0);
  EXPECT_EQ(lastDevice(canvas), Pixel(10, 469));
  EXPECT_EQ(lastWorld(canvas), std::make_pair(10.0f, 10.0f));
}

TEST_F(ApplicationCanvas, PenStringsMoveOnlyTheDeviceHalfOfTheLastPoint) {
  // World (160, 224) is device row 255. The first string moves up to 223 and draws down to 239;
  // the second moves down to 271 and draws to 287.
  resetPoint(canvas, at(160, 224));
  runPenCommands(canvas, "bm+0,-32 d16", variables);
  runPenCommands(canvas, "bm+0,32 d16", variables);
  EXPECT_EQ(lastDevice(canvas), Pixel(160, 287));
  EXPECT_EQ(lastWorld(canvas), std::make_pair(160.0f, 224.0f));

  // Relative to the reset point, not to where the pen stopped.
  setPoint(canvas, by(0, -10));
  // The world half is still (160, 224), so the step leads to world y 214 and row 479 - 214 = 265.
  // Starting from the pen at row 287 would have given 297.
  EXPECT_EQ(lastDevice(canvas), Pixel(160, 265));
  // A circle leaves its centre as the last point, not the end of the arc, so the next relative
  // step can be counted from the centre.
  drawCircle(canvas, by(0, 0), 5, -1, kPi / 2, 3 * kPi / 2);
  EXPECT_EQ(lastDevice(canvas), Pixel(160, 265));
  setPoint(canvas, by(0, 10));
  EXPECT_EQ(lastDevice(canvas), Pixel(160, 255));
  EXPECT_EQ(lastWorld(canvas), std::make_pair(160.0f, 224.0f));
}

// ---------------------------------------------------------------------------------------------
// Lines.

TEST_F(ApplicationCanvas, VerticalLineAndItsSwappedTwinSetTheSamePixels) {
  PixelSet expected;
  addVertical(expected, 224, 351, 415);
  ASSERT_EQ(expected.size(), 65u);

  drawLine(canvas, at(224, 64), at(224, 128));
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
  EXPECT_EQ(lastDevice(canvas), Pixel(224, 351));
  EXPECT_EQ(lastWorld(canvas), std::make_pair(224.0f, 128.0f));

  clearGraphicsViewport(canvas);
  drawLine(canvas, at(224, 128), at(224, 64));
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
  // The swapped line sets the same pixels but ends at its second argument, so the last point
  // depends on the direction even though the picture does not.
  EXPECT_EQ(lastDevice(canvas), Pixel(224, 415));
}

TEST(CanvasLine, SlantedLinesFollowTheTraversalFromTheSmallerX) {
  struct Case {
    Pixel from, to;
    PixelSet pixels;
  };
  // Step k is k along the major axis and floor(k * minor / major + 3/4) along the minor one,
  // counted from the end with the smaller x, so a line and its swapped twin agree.
  const Case cases[] = {
      {{0, 0}, {5, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {{5, 2}, {0, 0}, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {{0, 5}, {5, 3}, {{0, 5}, {1, 4}, {2, 4}, {3, 4}, {4, 3}, {5, 3}}},
      {{5, 3}, {0, 5}, {{0, 5}, {1, 4}, {2, 4}, {3, 4}, {4, 3}, {5, 3}}},
      {{0, 0}, {2, 5}, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      {{2, 5}, {0, 0}, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      {{0, 3}, {3, 0}, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
      {{7, 7}, {7, 7}, {{7, 7}}},
  };
  // Traced for (0, 0) to (5, 2): steps 1 to 5 give 0.4, 0.8, 1.2, 1.6 and 2.0 plus 3/4, whose
  // floors are 1, 1, 1, 2 and 2. A bias of 1/2 would leave step 1 in row 0. Where y falls, as from
  // (0, 5) to (5, 3), the same amounts are subtracted, and in steep lines the axes change places.
  for (const Case& c : cases) {
    // A new canvas for each case, without a window, so that the points are device coordinates and
    // no earlier line is left in the comparison.
    GraphicsCanvas canvas;
    setGraphicsMode(canvas);
    drawLine(canvas, at(static_cast<float>(c.from.first), static_cast<float>(c.from.second)),
             at(static_cast<float>(c.to.first), static_cast<float>(c.to.second)), 6);
    EXPECT_EQ(pixelsNotOf(canvas, 0), c.pixels)
        << "(" << c.from.first << ", " << c.from.second << ") to (" << c.to.first << ", "
        << c.to.second << ")";
    // The last point is the end the caller gave, even when the pixels are counted from that end.
    EXPECT_EQ(lastDevice(canvas), c.to);
  }
}

TEST_F(ApplicationCanvas, LineColourIsTheForegroundOrTheGivenAttributeAtMost15) {
  struct Case {
    int colour;  // -1: the foreground
    int attribute;
  };
  // The value -1 stands for the foreground, which the fixture sets to 3, and 40 is cut to 15.
  const Case cases[] = {{-1, 3}, {12, 12}, {40, 15}};
  // Each line gets a row of its own, world y 0, 1 and 2 being rows 479, 478 and 477, so a later
  // line cannot overwrite an earlier one.
  float y = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    drawLine(canvas, at(0, y), at(3, y), c.colour);
    EXPECT_EQ(canvas.currentColour, c.attribute);
    y += 1;
  }
  // Each line keeps its own colour.
  EXPECT_EQ(canvas.raster.at(3, 479), 3);
  EXPECT_EQ(canvas.raster.at(3, 478), 12);
  EXPECT_EQ(canvas.raster.at(3, 477), 15);
}

// ---------------------------------------------------------------------------------------------
// Circles and arcs.

TEST_F(ApplicationCanvas, HalfCircleArcSetsTheFifteenLeftPixels) {
  // The pixel plotted here has the background colour, so it does not show up among the pixels
  // compared below. The circle takes the foreground and is not affected by the current colour this
  // leaves.
  penAt(160, 265);
  // Centred on the last point. Angles run counterclockwise from east, so a quarter to three
  // quarters of a turn passes through west and gives the left half.
  drawCircle(canvas, by(0, 0), 5, -1, kPi / 2, 3 * kPi / 2);

  PixelSet expected;
  addOffsets(expected, {160, 265}, kLeftArcOffsets);
  ASSERT_EQ(expected.size(), 15u);
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
  EXPECT_EQ(pixelsOf(canvas, 3), expected);
  EXPECT_EQ(lastDevice(canvas), Pixel(160, 265));
}

TEST_F(ApplicationCanvas, ArcWithEndBeforeStartRunsCounterclockwiseThroughEast) {
  penAt(100, 100);
  // The start is beyond the end, so the arc passes through angle 0 and gives the half that the
  // previous test leaves out.
  drawCircle(canvas, by(0, 0), 5, 9, 3 * kPi / 2, kPi / 2);

  PixelSet expected;
  addOffsets(expected, {100, 100}, kLeftArcOffsets, -1);  // the right half
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
  EXPECT_EQ(pixelsOf(canvas, 9), expected);
}

TEST_F(ApplicationCanvas, ArcWithOnlyAStartRunsToEast) {
  penAt(100, 100);
  // With the end omitted, the arc stops at east. Both end pixels belong to it, which makes eight
  // for the quarter.
  drawCircle(canvas, by(0, 0), 5, -1, 3 * kPi / 2);

  // From straight down (position 24) counterclockwise to east, the lower right quarter.
  PixelSet expected = {{0, 5}, {1, 5}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {5, 1}, {5, 0}};
  PixelSet shifted;
  for (const auto& [dx, dy] : expected) {
    shifted.insert({100 + dx, 100 + dy});
  }
  EXPECT_EQ(pixelsNotOf(canvas, 0), shifted);
}

TEST_F(ApplicationCanvas, RingOfRadius2HasTwelvePixelsAndNoCentre) {
  drawCircle(canvas, at(192, 64), 2);

  PixelSet expected;
  addOffsets(expected, {192, 415}, kRingOffsets);
  ASSERT_EQ(expected.size(), 12u);
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
  // The centre becomes the last point without being plotted.
  EXPECT_EQ(canvas.raster.at(192, 415), 0);
  EXPECT_EQ(lastDevice(canvas), Pixel(192, 415));
  EXPECT_EQ(canvas.currentColour, 3);
}

TEST_F(ApplicationCanvas, FullCircleOfRadius5IsBothHalves) {
  drawCircle(canvas, at(100, 100), 5, 20);  // 20 draws in 15

  // The centre's row is 479 - 100 = 379. The halves share their topmost and bottommost pixels, so
  // the circle has 15 + 15 - 2 = 28 pixels.
  PixelSet expected;
  addOffsets(expected, {100, 379}, kLeftArcOffsets);
  addOffsets(expected, {100, 379}, kLeftArcOffsets, -1);
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
  EXPECT_EQ(pixelsOf(canvas, 15), expected);
}

TEST_F(ApplicationCanvas, CircleRadiusScalesByTheXFactorAlone) {
  // Two device pixels per world unit across, one down.
  setWorldWindow(canvas, 0, 0, 319.5f, 479);
  // The x factor is 639 / 319.5 = 2, so world x 50 is column 100 and the radius 1 becomes 2
  // pixels. That radius holds vertically too, where the factor is 1: the result is a round ring,
  // not an ellipse.
  drawCircle(canvas, at(50, 100), 1);

  PixelSet expected;
  addOffsets(expected, {100, 379}, kRingOffsets);
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
}

// ---------------------------------------------------------------------------------------------
// Pen-command strings.

TEST_F(ApplicationCanvas, D30SetsThirtyOnePixelsAndBmMovesWithoutDrawing) {
  penAt(160, 321);
  // The string has to choose its colour because penAt left the background as the current one.
  // Thirty steps down from row 321 include the starting pixel, hence 31 pixels.
  runPenCommands(canvas, "c3 d30", variables);

  PixelSet expected;
  addVertical(expected, 160, 321, 351);
  ASSERT_EQ(expected.size(), 31u);
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
  EXPECT_EQ(lastDevice(canvas), Pixel(160, 351));

  runPenCommands(canvas, "bm+0,-34", variables);
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
  EXPECT_EQ(lastDevice(canvas), Pixel(160, 317));
}

TEST_F(ApplicationCanvas, CapacitorPlatesAreTwoRowsOfSeventeen) {
  penAt(160, 319);
  // The colour outlives the string, so the next one draws in 3 without naming it. The no-draw
  // prefix, by contrast, is dropped at the start of a string.
  runPenCommands(canvas, "c=colour;", variables);
  // From (160, 319) the pen moves to (152, 317), draws right to 168, moves down to row 321 and
  // draws back to 152. Each row has 16 steps and 17 pixels.
  runPenCommands(canvas, "bm-8,-2 r16 bm+0,+4 l16", variables);

  PixelSet expected;
  addHorizontal(expected, 317, 152, 168);
  addHorizontal(expected, 321, 168, 152);
  ASSERT_EQ(expected.size(), 34u);
  EXPECT_EQ(pixelsOf(canvas, 3), expected);
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
  EXPECT_EQ(lastDevice(canvas), Pixel(152, 321));
}

TEST(CanvasPen, WithoutAColourCommandAResetPointLeavesTheBackground) {
  GraphicsCanvas canvas;
  setGraphicsMode(canvas);
  setGraphicsViewport(canvas, 0, 0, 639, 479, 7, -1);
  // Leaves the background 0 as the current colour, and the string below names no other. The field
  // of 7 makes its five pixels of 0 visible.
  resetPoint(canvas, at(100, 100));
  runPenCommands(canvas, "r4");

  PixelSet expected;
  addHorizontal(expected, 100, 100, 104);
  EXPECT_EQ(pixelsNotOf(canvas, 7), expected);
  EXPECT_EQ(pixelsOf(canvas, 0), expected);
}

TEST_F(ApplicationCanvas, ColourReferenceDrawsInTheVariablesValueAtMost15) {
  struct Case {
    double value;
    int attribute;
  };
  // Values above 15 are cut to 15, and halves round to the even neighbour as device coordinates
  // do: 2.5 gives 2 and 3.5 gives 4.
  const Case cases[] = {{3, 3}, {20, 15}, {2.5, 2}, {3.5, 4}, {0, 0}};
  for (const Case& c : cases) {
    const std::array<PenVariable, 1> colour{{{"colour", c.value}}};
    penAt(50, 50);
    runPenCommands(canvas, "c=colour; r2", colour);
    EXPECT_EQ(canvas.currentColour, c.attribute) << c.value;
    EXPECT_EQ(canvas.raster.at(52, 50), c.attribute) << c.value;
  }
}

TEST_F(ApplicationCanvas, PenSyntaxAcceptsCaseBlanksSignsAndReferences) {
  struct Case {
    std::string_view commands;
    Pixel end;
    std::size_t pixelsSet;
  };
  // Every case starts with the pen at device (100, 100) in colour 3.
  const Case cases[] = {
      {"U5", {100, 95}, 6},
      {"d 5", {100, 105}, 6},
      {"\tl  2", {98, 100}, 3},
      {"r-3", {97, 100}, 4},
      {"l--3", {97, 100}, 4},
      {"u", {100, 99}, 2},
      {"ud", {100, 100}, 2},
      {"d3;r2;", {102, 103}, 6},
      {"m+3,-4", {103, 96}, 5},
      {"BM -2 , +2", {98, 102}, 0},
      {"b c3 r2", {102, 100}, 0},
      {"r=COLOUR;", {103, 100}, 4},
      {"r-= colour ;", {97, 100}, 4},
      {"m100,50", {100, 50}, 51},  // absolute: from the viewport origin
      {"", {100, 100}, 0},
  };
  // Counts include the starting pixel, so "U5" sets 6. In "l--3" the signs cancel and the pen goes
  // left, "ud" retraces its one step and leaves 2 pixels, and "m+3,-4" takes 4 steps along its
  // longer axis, 5 pixels. In "b c3 r2" the prefix outlasts the colour command and suppresses the
  // move to the right.
  for (const Case& c : cases) {
    clearGraphicsViewport(canvas);
    penAt(100, 100);
    // penAt has just made the background current, so colour 3 is chosen again for each case.
    runPenCommands(canvas, "c3", variables);
    runPenCommands(canvas, c.commands, variables);
    EXPECT_EQ(lastDevice(canvas), c.end) << c.commands;
    EXPECT_EQ(pixelsOf(canvas, 3).size(), c.pixelsSet) << c.commands;
  }
}

TEST_F(ApplicationCanvas, EveryStringStartsWithoutTheNoDrawPrefix) {
  penAt(100, 100);
  runPenCommands(canvas, "c3 b", variables);
  // The prefix found no movement to apply to and is still set after the string. The next string
  // must drop it, or its "r2" would draw nothing.
  EXPECT_TRUE(canvas.noDrawPrefix);
  runPenCommands(canvas, "r2", variables);
  EXPECT_EQ(pixelsOf(canvas, 3), (PixelSet{{100, 100}, {101, 100}, {102, 100}}));
}

// ---------------------------------------------------------------------------------------------
// Palette and version.

TEST_F(ApplicationCanvas, PaletteValueIsRedPlus256GreenPlus65536Blue) {
  struct Case {
    int attribute;
    std::int32_t value;
    PaletteEntry levels;
  };
  // Worked values: 2621440 is 40 * 65536, blue 40. 12850 is 50 + 256 * 50, red and green 50.
  // 2634240 is 256 * 50 + 65536 * 40, green 50 and blue 40.
  const Case cases[] = {
      {0, 2621440, {0, 0, 40}},
      {14, 12850, {50, 50, 0}},
      {3, 2634240, {0, 50, 40}},
      {5, 1 + 256 * 2 + 65536 * 3, {1, 2, 3}},
      {15, 63 + 256 * 63 + 65536 * 63, {63, 63, 63}},
  };
  for (const Case& c : cases) {
    setPaletteEntry(canvas, c.attribute, c.value);
    EXPECT_EQ(canvas.raster.palette[static_cast<std::size_t>(c.attribute)], c.levels)
        << c.attribute;
  }
}

TEST_F(ApplicationCanvas, MainPaletteChangesOnlyItsThreeEntriesOfTheDefaults) {
  // Starts from a full copy of the defaults, so the entries not replaced below are held to their
  // old values as well.
  std::array<PaletteEntry, 16> expected = kDefaultPalette;
  expected[0] = {0, 0, 40};    // the dark blue background
  expected[14] = {50, 50, 0};  // yellow
  expected[3] = {0, 50, 40};   // teal
  EXPECT_EQ(canvas.raster.palette, expected);
}

TEST(CanvasPalette, ChangingAnEntryRecoloursPixelsDrawnEarlier) {
  GraphicsCanvas canvas;
  setGraphicsMode(canvas);
  drawLine(canvas, at(0, 0), at(9, 0), 3);
  const std::uint64_t afterDrawing = canvas.raster.version;
  ASSERT_EQ(canvas.raster.palette[3], kDefaultPalette[3]);

  setPaletteEntry(canvas, 3, 2634240);

  EXPECT_EQ(canvas.raster.palette[3], (PaletteEntry{0, 50, 40}));
  EXPECT_EQ(pixelsOf(canvas, 3).size(), 10u);  // the pixels keep their attribute
  // The version rises although no pixel changed its attribute, so it stands for the colours shown
  // as well as for the pixels.
  EXPECT_GT(canvas.raster.version, afterDrawing);
}

TEST_F(ApplicationCanvas, PaletteValueMinusOneChangesNothing) {
  const auto before = stateOf(canvas);
  const std::uint64_t versionBefore = canvas.raster.version;
  setPaletteEntry(canvas, 3, -1);
  // Attribute 99 is out of range, yet no fault is expected: the value -1 takes precedence over the
  // check of the attribute. With the value 0, attribute 16 does fault.
  setPaletteEntry(canvas, 99, -1);
  EXPECT_EQ(stateOf(canvas), before);
  EXPECT_EQ(canvas.raster.version, versionBefore);
}

TEST_F(ApplicationCanvas, EveryPixelChangeBumpsTheVersion) {
  // The operations share one canvas and run in this order, each compared with the version just
  // before it. The test asks for an increase, not for a particular step, since one operation may
  // raise the version several times.
  const std::function<void()> operations[] = {
      [&] { setPoint(canvas, at(1, 1)); },
      [&] { resetPoint(canvas, at(1, 1)); },
      [&] { drawLine(canvas, at(5, 5), at(9, 5)); },
      [&] { drawCircle(canvas, at(50, 50), 3); },
      [&] { runPenCommands(canvas, "c4 r3"); },
      [&] { plotDevicePixel(canvas, 300, 300); },
      [&] { clearGraphicsViewport(canvas); },
      [&] { setGraphicsViewport(canvas, 0, 0, 639, 479, 7, 15); },
  };
  int index = 0;
  for (const auto& operation : operations) {
    const std::uint64_t before = canvas.raster.version;
    operation();
    EXPECT_GT(canvas.raster.version, before) << "operation " << index;
    ++index;
  }
}

// ---------------------------------------------------------------------------------------------
// Faults.

TEST_F(ApplicationCanvas, InvalidViewportFaultsAndLeavesTheViewport) {
  // The first two have no width or no height. The others lie one pixel outside the screen, whose
  // last column is 639 and last row 479.
  const std::array<int, 4> corners[] = {
      {10, 0, 10, 100},  {0, 10, 100, 10}, {-1, 0, 100, 100},
      {0, -1, 100, 100}, {0, 0, 640, 100}, {0, 0, 100, 480},
  };
  for (const auto& [x1, y1, x2, y2] : corners) {
    // The snapshot includes the pixels, so a fill or border drawn before the corners were checked
    // would show up. The call passes real colours, 2 and 4, for that reason.
    const auto before = stateOf(canvas);
    EXPECT_FAULT_AT(setGraphicsViewport(canvas, x1, y1, x2, y2, 2, 4),
                    FaultCode::IllegalFunctionCall, support::anySiteOf(site::canvas))
        << x1 << "," << y1 << "," << x2 << "," << y2;
    EXPECT_EQ(stateOf(canvas), before);
  }
}

TEST_F(ApplicationCanvas, WorldWindowWithEqualCoordinatesFaultsAndKeepsTheWindow) {
  // Equal x or equal y coordinates give the window no extent, and so no finite scale from world to
  // device.
  const std::array<float, 4> corners[] = {{5, 0, 5, 100}, {0, 7, 100, 7}};
  for (const auto& [x1, y1, x2, y2] : corners) {
    const auto before = stateOf(canvas);
    EXPECT_FAULT(setWorldWindow(canvas, x1, y1, x2, y2), FaultCode::IllegalFunctionCall);
    EXPECT_EQ(stateOf(canvas), before);
  }
}

TEST_F(ApplicationCanvas, InvalidPaletteEntryFaultsAndKeepsThePalette) {
  // Attributes run from 0 to 15 and each level from 0 to 63, so 64 is tried in red, green and blue
  // in turn. 0x01000000 has zeros in all three levels and is refused for the bit above them. -2
  // shows that -1 is the one negative value accepted.
  const std::pair<int, std::int32_t> entries[] = {
      {16, 0}, {-1, 0}, {3, 64}, {3, 64 * 256}, {3, 64 * 65536}, {3, 0x01000000}, {3, -2},
  };
  for (const auto& [attribute, value] : entries) {
    const auto before = stateOf(canvas);
    EXPECT_FAULT(setPaletteEntry(canvas, attribute, value), FaultCode::IllegalFunctionCall)
        << attribute << " " << value;
    EXPECT_EQ(stateOf(canvas), before);
  }
}

TEST_F(ApplicationCanvas, InvalidCircleFaultsAfterTheCentreIsResolved) {
  // A negative radius, a colour below the -1 that means the foreground, and angles of 6.3 and
  // -6.3, which exceed a full turn of about 6.2832 in either direction.
  const std::function<void()> circles[] = {
      [&] { drawCircle(canvas, at(100, 100), -1); },
      [&] { drawCircle(canvas, at(100, 100), 5, -2); },
      [&] { drawCircle(canvas, at(100, 100), 5, -1, 6.3f, kPi); },
      [&] { drawCircle(canvas, at(100, 100), 5, -1, 0, -6.3f); },
  };
  for (const auto& circle : circles) {
    // Puts the pen away from the circle's centre, so that the last point found after the fault
    // shows that the centre had already been taken over.
    penAt(10, 10);
    const auto pixelsBefore = canvas.raster.pixels;
    EXPECT_FAULT(circle(), FaultCode::IllegalFunctionCall);
    EXPECT_EQ(canvas.raster.pixels, pixelsBefore);
    EXPECT_EQ(lastDevice(canvas), Pixel(100, 379));
    EXPECT_EQ(lastWorld(canvas), std::make_pair(100.0f, 100.0f));
  }
}

TEST_F(ApplicationCanvas, AnglesUpToTwoPiAreAccepted) {
  // A full turn from 0 to 2 pi (single precision) draws the whole circle.
  drawCircle(canvas, at(100, 100), 5, -1, 0, 6.2831855f);
  // The float 6.2831855 lies a little above the exact 2 pi, so the limit has to be the
  // single-precision value; a more precise one would refuse a full turn.
  PixelSet expected;
  addOffsets(expected, {100, 379}, kLeftArcOffsets);
  addOffsets(expected, {100, 379}, kLeftArcOffsets, -1);
  EXPECT_EQ(pixelsNotOf(canvas, 0), expected);
}

TEST_F(ApplicationCanvas, InvalidPenStringFaultsKeepingWhatWasDrawn) {
  struct Case {
    std::string_view commands;
    FaultCode code;
  };
  // Each string starts with a valid "d2", so every case also shows that commands before the fault
  // take effect. A semicolon may directly follow a number but not a blank, "c" needs a value
  // although "u" alone means one step, and a reference needs a variable's name and a closing
  // semicolon. 40000 exceeds 16 bits by itself; +32767 does so once added to column 100.
  const Case cases[] = {
      {"d2 x", FaultCode::IllegalFunctionCall},
      {"d2 ;", FaultCode::IllegalFunctionCall},
      {"d2 m+1 2", FaultCode::IllegalFunctionCall},
      {"d2 m+1", FaultCode::IllegalFunctionCall},
      {"d2 c", FaultCode::IllegalFunctionCall},
      {"d2 c u", FaultCode::IllegalFunctionCall},
      {"d2 u+", FaultCode::IllegalFunctionCall},
      {"d2 c=nosuch;", FaultCode::IllegalFunctionCall},
      {"d2 c=colour", FaultCode::IllegalFunctionCall},
      {"d2 c=;", FaultCode::IllegalFunctionCall},
      {"d2 c=3;", FaultCode::IllegalFunctionCall},
      {"d2 c=label;", FaultCode::TypeMismatch},
      {"d2 r=label;", FaultCode::TypeMismatch},
      {"d2 c-1", FaultCode::IllegalFunctionCall},
      {"d2 u40000", FaultCode::Overflow},
      {"d2 bm+32767,0", FaultCode::Overflow},
  };
  for (const Case& c : cases) {
    clearGraphicsViewport(canvas);
    penAt(100, 100);
    runPenCommands(canvas, "c3", variables);
    EXPECT_FAULT(runPenCommands(canvas, c.commands, variables), c.code) << c.commands;
    PixelSet drawn;
    // The two steps of "d2" from row 100 give three pixels, and the pen stays at 102, so the
    // failing command moved nothing.
    addVertical(drawn, 100, 100, 102);
    EXPECT_EQ(pixelsNotOf(canvas, 0), drawn) << c.commands;
    EXPECT_EQ(lastDevice(canvas), Pixel(100, 102)) << c.commands;
  }
}

TEST_F(ApplicationCanvas, DeviceCoordinateOutside16BitsOverflows) {
  penAt(10, 10);
  // The world half is set before the device coordinates overflow; the device half stays.
  EXPECT_FAULT(setPoint(canvas, at(40000, 0)), FaultCode::Overflow);
  // The two halves now disagree: world x is 40000 while the device point is still the one penAt
  // set.
  EXPECT_EQ(lastWorld(canvas), std::make_pair(40000.0f, 0.0f));
  EXPECT_EQ(lastDevice(canvas), Pixel(10, 10));

  // Three ways past 32767: y = -40000 maps to row 479 + 40000 = 40479, x = 32767.5 rounds to the
  // even 32768, and the radius is too large although its centre is on the screen.
  const std::pair<const char*, std::function<void()>> overflowing[] = {
      {"line to y -40000", [&] { drawLine(canvas, at(0, 0), at(0, -40000)); }},
      {"reset point at x 32767.5", [&] { resetPoint(canvas, at(32767.5f, 0)); }},
      {"circle of radius 40000", [&] { drawCircle(canvas, at(0, 0), 40000); }},
  };
  for (const auto& [name, operation] : overflowing) {
    EXPECT_FAULT(operation(), FaultCode::Overflow) << name;
  }
  // The lowest 16-bit value is still accepted. It lies far outside the viewport, so nothing is
  // plotted.
  EXPECT_NO_FAULT(setPoint(canvas, at(-32768, 0)));
  // Also shows that the faulting line and circle set no pixel before they gave up.
  EXPECT_EQ(pixelsNotOf(canvas, 0), PixelSet{});
}

}  // namespace
}  // namespace pizora
