// The graphics canvas: entering the mode, the viewport and the world window, the palette, and
// the drawing operations (points, lines, circles and arcs, pen-command strings), all plotting
// into the shared raster and bumping its version on every change.
#include "screen/canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/extended.hpp"
#include "core/fault.hpp"
#include "numbers/int16.hpp"

namespace pizora {

namespace {

// Fault sites of this module, one per faulting step.
namespace step {
constexpr std::uint16_t viewportCorners = 1;
constexpr std::uint16_t viewportFill = 2;
constexpr std::uint16_t viewportBorder = 3;
constexpr std::uint16_t windowCorners = 4;
constexpr std::uint16_t paletteAttribute = 5;
constexpr std::uint16_t paletteValue = 6;
constexpr std::uint16_t pointSum = 7;
constexpr std::uint16_t pointDeviceX = 8;
constexpr std::uint16_t pointDeviceY = 9;
constexpr std::uint16_t lineColour = 10;
constexpr std::uint16_t circleColour = 11;
constexpr std::uint16_t circleRadius = 12;
constexpr std::uint16_t circleRadiusScaled = 13;
constexpr std::uint16_t circleOctant = 14;
constexpr std::uint16_t circleAngle = 15;
constexpr std::uint16_t circleArcPosition = 16;
constexpr std::uint16_t penUnknownCommand = 17;
constexpr std::uint16_t penMoveNumber = 18;
constexpr std::uint16_t penMoveComma = 19;
constexpr std::uint16_t penColourNumber = 20;
constexpr std::uint16_t penColourNegative = 21;
constexpr std::uint16_t penMalformedNumber = 22;
constexpr std::uint16_t penNumberRange = 23;
constexpr std::uint16_t penMalformedReference = 24;
constexpr std::uint16_t penUnknownVariable = 25;
constexpr std::uint16_t penTextVariable = 26;
constexpr std::uint16_t penVariableValue = 27;
constexpr std::uint16_t penMoveTarget = 28;
}  // namespace step

constexpr int kScreenRight = Raster::width - 1;
constexpr int kScreenBottom = Raster::height - 1;
constexpr int kMaxAttribute = 15;

// Levels (red, green, blue), 0 to 63, that each attribute shows after the mode is entered.
constexpr std::array<PaletteEntry, 16> kDefaultPalette{{
    {0, 0, 0},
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
    {63, 63, 63},
}};

// Single-precision constants of the arc-position formula.
constexpr float kFourOverPi = 1.2732395f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kOneOverSqrt2 = 0.70710677f;

// An absent end angle selects every arc position from the start on.
constexpr long long kAbsentEndPosition = 65535;

[[noreturn]] void fail(FaultCode code, std::uint16_t stepNumber) {
  raiseFault(code, static_cast<std::uint16_t>(site::canvas + stepNumber));
}

// Nearest integer, halves to the even neighbour; the result must fit 16 bits signed.
std::int16_t roundToInt16(Extended value, std::uint16_t stepNumber) {
  return toInt16(value, static_cast<std::uint16_t>(site::canvas + stepNumber));
}

bool fitsInt16(long long value) {
  return value >= -32768 && value <= 32767;
}

// Attributes above 15 given to a drawing are taken as 15.
int drawingAttribute(int colour) {
  return std::min(colour, kMaxAttribute);
}

void setPixel(Raster& raster, int x, int y, int colour) {
  std::uint8_t& pixel = raster.pixels[static_cast<std::size_t>(y * Raster::width + x)];
  const auto attribute = static_cast<std::uint8_t>(colour);
  if (pixel != attribute) {
    pixel = attribute;
    ++raster.version;
  }
}

void fillViewport(GraphicsCanvas& canvas, int colour) {
  for (int y = canvas.vy1; y <= canvas.vy2; ++y) {
    for (int x = canvas.vx1; x <= canvas.vx2; ++x) {
      setPixel(canvas.raster, x, y, colour);
    }
  }
}

// Lines are clipped to the viewport, except the viewport's border, which lies outside it.
enum class Clip { Viewport, Screen };

void plotClipped(GraphicsCanvas& canvas, int x, int y, Clip clip) {
  if (clip == Clip::Viewport) {
    plotDevicePixel(canvas, x, y);
  } else if (x >= 0 && x <= kScreenRight && y >= 0 && y <= kScreenBottom) {
    setPixel(canvas.raster, x, y, canvas.currentColour);
  }
}

// Both ends included. The walk starts at the end with the smaller x; at step k the pixel lies
// k along the major axis and floor(k * minor / major + 3/4) along the minor axis, computed in
// integers as floor((4 k minor + 3 major) / (4 major)).
void drawDeviceLine(GraphicsCanvas& canvas, int x0, int y0, int x1, int y1, Clip clip) {
  if (x1 < x0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const long long dx = x1 - x0;
  const long long dy = y1 >= y0 ? y1 - y0 : y0 - y1;
  const int yStep = y1 >= y0 ? 1 : -1;
  if (dx > dy) {
    for (long long k = 0; k <= dx; ++k) {
      const long long minor = (4 * k * dy + 3 * dx) / (4 * dx);
      plotClipped(canvas, static_cast<int>(x0 + k), static_cast<int>(y0 + yStep * minor), clip);
    }
  } else if (dy == 0) {
    plotClipped(canvas, x0, y0, clip);
  } else {
    for (long long k = 0; k <= dy; ++k) {
      const long long minor = (4 * k * dx + 3 * dy) / (4 * dy);
      plotClipped(canvas, static_cast<int>(x0 + minor), static_cast<int>(y0 + yStep * k), clip);
    }
  }
}

void updateScale(GraphicsCanvas& canvas) {
  canvas.sx = static_cast<double>(canvas.vx2 - canvas.vx1) / (canvas.wx2 - canvas.wx1);
  canvas.sy = static_cast<double>(canvas.vy2 - canvas.vy1) / (canvas.wy2 - canvas.wy1);
}

// The world half of the last point from its device half. Without a window world coordinates
// are device coordinates counted from the viewport origin.
void worldFromDevice(GraphicsCanvas& canvas) {
  const double fromLeft = canvas.lastDx - canvas.ox;
  const double fromTop = canvas.lastDy - canvas.oy;
  if (canvas.windowActive) {
    canvas.lastWx = static_cast<float>(canvas.wx1 + fromLeft / canvas.sx);
    canvas.lastWy = static_cast<float>(canvas.wy2 - fromTop / canvas.sy);
  } else {
    canvas.lastWx = static_cast<float>(fromLeft);
    canvas.lastWy = static_cast<float>(fromTop);
  }
}

// Viewport centre, rounded up for an even pixel count: (320, 240) for the whole screen.
void centreLastPoint(GraphicsCanvas& canvas) {
  canvas.noDrawPrefix = false;
  canvas.lastDx = static_cast<std::int16_t>(canvas.vx1 + (canvas.vx2 - canvas.vx1 + 1) / 2);
  canvas.lastDy = static_cast<std::int16_t>(canvas.vy1 + (canvas.vy2 - canvas.vy1 + 1) / 2);
  worldFromDevice(canvas);
}

// Makes the point the last point, world half first: a device coordinate that overflows leaves
// the world half already moved and the device half where it was.
void resolvePoint(GraphicsCanvas& canvas, WorldPoint point) {
  float x = point.x;
  float y = point.y;
  if (point.relative) {
    // Single-precision sums.
    x = canvas.lastWx + point.x;
    y = canvas.lastWy + point.y;
    if (!std::isfinite(x) || !std::isfinite(y)) {
      fail(FaultCode::Overflow, step::pointSum);
    }
  }
  canvas.lastWx = x;
  canvas.lastWy = y;

  Extended deviceX = 0;
  Extended deviceY = 0;
  if (canvas.windowActive) {
    deviceX = canvas.ox + (static_cast<Extended>(x) - canvas.wx1) * canvas.sx;
    deviceY = canvas.oy + (static_cast<Extended>(canvas.wy2) - y) * canvas.sy;
  } else if (point.relative) {
    deviceX = canvas.lastDx + static_cast<Extended>(point.x);
    deviceY = canvas.lastDy + static_cast<Extended>(point.y);
  } else {
    deviceX = canvas.ox + static_cast<Extended>(x);
    deviceY = canvas.oy + static_cast<Extended>(y);
  }
  const std::int16_t dx = roundToInt16(deviceX, step::pointDeviceX);
  const std::int16_t dy = roundToInt16(deviceY, step::pointDeviceY);
  canvas.lastDx = dx;
  canvas.lastDy = dy;
}

// An angle in radians, 0 to 2 pi, as an arc position (8q positions to the full turn). Negative
// angles count by their magnitude.
long long arcPosition(float angle, int r, int q) {
  const Extended magnitude = std::fabs(static_cast<Extended>(angle));
  if (!(magnitude <= static_cast<Extended>(kTwoPi))) {
    fail(FaultCode::IllegalFunctionCall, step::circleAngle);
  }
  const auto k = static_cast<long long>(std::trunc(magnitude * kFourOverPi));
  const long long n = k + 1;
  const Extended base = static_cast<Extended>((n & ~1LL) * q);
  const Extended f = (n & 2) != 0 ? std::fabs(std::cos(magnitude)) : std::fabs(std::sin(magnitude));
  const Extended position = (n & 1) != 0 ? base + f * r : base - f * r;
  return roundToInt16(position, step::circleArcPosition);
}

// Reads a pen-command string left to right; blanks and tabs are skipped before commands and
// numbers.
struct PenReader {
  std::string_view text;
  std::size_t at = 0;

  void skipBlanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
      ++at;
    }
  }
  bool atEnd() const { return at >= text.size(); }
  char peek() const { return text[at]; }
};

bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char l, char r) { return upper(l) == upper(r); });
}

// "=name;" after a number's signs: the named variable's value, rounded.
long long readReference(PenReader& reader, std::span<const PenVariable> variables) {
  ++reader.at;  // the "="
  reader.skipBlanks();
  const std::size_t start = reader.at;
  if (reader.atEnd() || !isLetter(reader.peek())) {
    fail(FaultCode::IllegalFunctionCall, step::penMalformedReference);
  }
  while (!reader.atEnd() && (isLetter(reader.peek()) || isDigit(reader.peek()) ||
                             reader.peek() == '_' || reader.peek() == '.')) {
    ++reader.at;
  }
  const std::string_view name = reader.text.substr(start, reader.at - start);
  reader.skipBlanks();
  if (reader.atEnd() || reader.peek() != ';') {
    fail(FaultCode::IllegalFunctionCall, step::penMalformedReference);
  }
  ++reader.at;
  const auto found = std::find_if(variables.begin(), variables.end(),
                                  [name](const PenVariable& v) { return sameName(v.name, name); });
  if (found == variables.end()) {
    fail(FaultCode::IllegalFunctionCall, step::penUnknownVariable);
  }
  const double* value = std::get_if<double>(&found->value);
  if (value == nullptr) {
    fail(FaultCode::TypeMismatch, step::penTextVariable);
  }
  return roundToInt16(*value, step::penVariableValue);
}

// A command's number; absent (nullopt) when the next non-blank character is a letter or the
// string has ended.
std::optional<long long> readNumber(PenReader& reader, std::span<const PenVariable> variables) {
  reader.skipBlanks();
  if (reader.atEnd() || isLetter(reader.peek())) {
    return std::nullopt;
  }
  bool negative = false;
  while (!reader.atEnd() && (reader.peek() == '+' || reader.peek() == '-')) {
    negative = negative != (reader.peek() == '-');
    ++reader.at;
    reader.skipBlanks();
  }
  long long value = 0;
  if (!reader.atEnd() && reader.peek() == '=') {
    value = readReference(reader, variables);
  } else if (!reader.atEnd() && isDigit(reader.peek())) {
    while (!reader.atEnd() && isDigit(reader.peek())) {
      // Saturates far above the 16-bit range, which is checked below.
      value = std::min(value * 10 + (reader.peek() - '0'), 1000000LL);
      ++reader.at;
    }
    if (!reader.atEnd() && reader.peek() == ';') {
      ++reader.at;
    }
  } else {
    fail(FaultCode::IllegalFunctionCall, step::penMalformedNumber);
  }
  if (negative) {
    value = -value;
  }
  if (!fitsInt16(value)) {
    fail(FaultCode::Overflow, step::penNumberRange);
  }
  return value;
}

// Moves the device half of the last point to the target, drawing the line there unless the
// no-draw prefix is set.
void penMoveTo(GraphicsCanvas& canvas, long long x, long long y) {
  if (!fitsInt16(x) || !fitsInt16(y)) {
    fail(FaultCode::Overflow, step::penMoveTarget);
  }
  if (!canvas.noDrawPrefix) {
    drawDeviceLine(canvas, canvas.lastDx, canvas.lastDy, static_cast<int>(x), static_cast<int>(y),
                   Clip::Viewport);
  }
  canvas.lastDx = static_cast<std::int16_t>(x);
  canvas.lastDy = static_cast<std::int16_t>(y);
  canvas.noDrawPrefix = false;
}

void penMoveBy(GraphicsCanvas& canvas, long long dx, long long dy) {
  penMoveTo(canvas, canvas.lastDx + dx, canvas.lastDy + dy);
}

}  // namespace

bool setGraphicsMode(GraphicsCanvas& canvas) {
  if (canvas.modeSet) {
    return false;
  }
  canvas.raster.pixels.fill(0);
  canvas.raster.palette = kDefaultPalette;
  ++canvas.raster.version;
  canvas.modeSet = true;
  canvas.foreground = 15;
  canvas.background = 0;
  canvas.currentColour = 15;
  canvas.vx1 = 0;
  canvas.vy1 = 0;
  canvas.vx2 = kScreenRight;
  canvas.vy2 = kScreenBottom;
  canvas.ox = 0;
  canvas.oy = 0;
  canvas.viewportSet = false;
  canvas.windowActive = false;
  canvas.wx1 = 0;
  canvas.wy1 = 0;
  canvas.wx2 = 0;
  canvas.wy2 = 0;
  canvas.sx = 1;
  canvas.sy = 1;
  canvas.noDrawPrefix = false;
  canvas.lastDx = 320;
  canvas.lastDy = 240;
  canvas.lastWx = 320;
  canvas.lastWy = 240;
  return true;
}

void setGraphicsViewport(GraphicsCanvas& canvas, int x1, int y1, int x2, int y2, int fill,
                         int border) {
  if (x2 < x1) {
    std::swap(x1, x2);
  }
  if (y2 < y1) {
    std::swap(y1, y2);
  }
  if (x1 == x2 || y1 == y2 || x1 < 0 || y1 < 0 || x2 > kScreenRight || y2 > kScreenBottom) {
    fail(FaultCode::IllegalFunctionCall, step::viewportCorners);
  }
  if (fill < -1) {
    fail(FaultCode::IllegalFunctionCall, step::viewportFill);
  }
  if (border < -1) {
    fail(FaultCode::IllegalFunctionCall, step::viewportBorder);
  }
  canvas.vx1 = x1;
  canvas.vy1 = y1;
  canvas.vx2 = x2;
  canvas.vy2 = y2;
  canvas.ox = x1;
  canvas.oy = y1;
  if (fill != -1) {
    canvas.currentColour = drawingAttribute(fill);
    fillViewport(canvas, canvas.currentColour);
  }
  if (border != -1) {
    // One pixel outside the viewport, so clipped to the screen only: for the whole-screen
    // viewport every border pixel is off the screen.
    canvas.currentColour = drawingAttribute(border);
    const int left = x1 - 1;
    const int top = y1 - 1;
    const int right = x2 + 1;
    const int bottom = y2 + 1;
    drawDeviceLine(canvas, left, top, right, top, Clip::Screen);
    drawDeviceLine(canvas, right, top, right, bottom, Clip::Screen);
    drawDeviceLine(canvas, left, bottom, right, bottom, Clip::Screen);
    drawDeviceLine(canvas, left, top, left, bottom, Clip::Screen);
  }
  canvas.viewportSet = true;
  if (canvas.windowActive) {
    updateScale(canvas);
  }
  centreLastPoint(canvas);
}

void setWorldWindow(GraphicsCanvas& canvas, float x1, float y1, float x2, float y2) {
  if (x1 == x2 || y1 == y2 || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) ||
      !std::isfinite(y2)) {
    fail(FaultCode::IllegalFunctionCall, step::windowCorners);
  }
  canvas.wx1 = std::min(x1, x2);
  canvas.wx2 = std::max(x1, x2);
  canvas.wy1 = std::min(y1, y2);
  canvas.wy2 = std::max(y1, y2);
  canvas.windowActive = true;
  updateScale(canvas);
  worldFromDevice(canvas);
}

void setPaletteEntry(GraphicsCanvas& canvas, int attribute, std::int32_t colour) {
  if (colour == -1) {
    return;
  }
  if (attribute < 0 || attribute > kMaxAttribute) {
    fail(FaultCode::IllegalFunctionCall, step::paletteAttribute);
  }
  const auto value = static_cast<std::uint32_t>(colour);
  const auto red = static_cast<std::uint8_t>(value & 0xFFu);
  const auto green = static_cast<std::uint8_t>((value >> 8) & 0xFFu);
  const auto blue = static_cast<std::uint8_t>((value >> 16) & 0xFFu);
  if ((value >> 24) != 0 || red > 63 || green > 63 || blue > 63) {
    fail(FaultCode::IllegalFunctionCall, step::paletteValue);
  }
  PaletteEntry& entry = canvas.raster.palette[static_cast<std::size_t>(attribute)];
  const PaletteEntry levels{red, green, blue};
  if (entry != levels) {
    entry = levels;
    ++canvas.raster.version;
  }
}

void setPoint(GraphicsCanvas& canvas, WorldPoint point) {
  canvas.currentColour = canvas.foreground;
  resolvePoint(canvas, point);
  plotDevicePixel(canvas, canvas.lastDx, canvas.lastDy);
}

void resetPoint(GraphicsCanvas& canvas, WorldPoint point) {
  canvas.currentColour = canvas.background;
  resolvePoint(canvas, point);
  plotDevicePixel(canvas, canvas.lastDx, canvas.lastDy);
}

void drawLine(GraphicsCanvas& canvas, WorldPoint first, WorldPoint second, int colour) {
  resolvePoint(canvas, first);
  const int x0 = canvas.lastDx;
  const int y0 = canvas.lastDy;
  resolvePoint(canvas, second);
  if (colour < -1) {
    fail(FaultCode::IllegalFunctionCall, step::lineColour);
  }
  canvas.currentColour = colour == -1 ? canvas.foreground : drawingAttribute(colour);
  drawDeviceLine(canvas, x0, y0, canvas.lastDx, canvas.lastDy, Clip::Viewport);
}

void drawCircle(GraphicsCanvas& canvas, WorldPoint centre, float radius, int colour,
                std::optional<float> startAngle, std::optional<float> endAngle) {
  resolvePoint(canvas, centre);
  if (colour < -1) {
    fail(FaultCode::IllegalFunctionCall, step::circleColour);
  }
  canvas.currentColour = colour == -1 ? canvas.foreground : drawingAttribute(colour);
  if (!(radius >= 0)) {
    fail(FaultCode::IllegalFunctionCall, step::circleRadius);
  }
  // World units to pixels by the x factor alone, so circles stay round on the screen.
  const int r = roundToInt16(static_cast<Extended>(radius) * canvas.sx, step::circleRadiusScaled);
  // The length of one octant in arc positions.
  const int q = roundToInt16(static_cast<Extended>(r) * kOneOverSqrt2, step::circleOctant);

  const bool arc = startAngle.has_value() || endAngle.has_value();
  long long low = 0;
  long long high = kAbsentEndPosition;
  bool wraps = false;
  if (startAngle) {
    low = arcPosition(*startAngle, r, q);
  }
  if (endAngle) {
    high = arcPosition(*endAngle, r, q);
  }
  if (high < low) {
    // Counterclockwise from start to end across position 0.
    std::swap(low, high);
    wraps = true;
  }
  const auto selected = [&](long long position) {
    if (!arc) {
      return true;
    }
    return wraps ? (position <= low || position >= high) : (position >= low && position <= high);
  };

  const int cx = canvas.lastDx;
  const int cy = canvas.lastDy;
  const auto emit = [&](int offsetX, int offsetY, long long position) {
    if (selected(position)) {
      plotDevicePixel(canvas, cx + offsetX, cy + offsetY);
    }
  };
  // Midpoint walk over the first octant; each (a, b) stands for eight points, with their arc
  // positions counterclockwise from due east (device y downward).
  const long long twoQ = 2LL * q;
  int a = 0;
  int b = r;
  long long e = 1 - static_cast<long long>(r);
  while (true) {
    emit(b, -a, a);
    emit(a, -b, twoQ - a);
    emit(-a, -b, twoQ + a);
    emit(-b, -a, 2 * twoQ - a);
    emit(-b, a, 2 * twoQ + a);
    emit(-a, b, 3 * twoQ - a);
    emit(a, b, 3 * twoQ + a);
    emit(b, a, 4 * twoQ - a);
    if (a >= b) {
      break;
    }
    if (e >= 0) {
      e = e - 2LL * b + 2;
      --b;
    }
    e = e + 2LL * a + 3;
    ++a;
  }
}

void runPenCommands(GraphicsCanvas& canvas, std::string_view commands,
                    std::span<const PenVariable> variables) {
  canvas.noDrawPrefix = false;
  PenReader reader{commands};
  while (true) {
    reader.skipBlanks();
    if (reader.atEnd()) {
      return;
    }
    const char command = upper(reader.peek());
    ++reader.at;
    switch (command) {
      case 'B':
        canvas.noDrawPrefix = true;
        break;
      case 'U':
        penMoveBy(canvas, 0, -readNumber(reader, variables).value_or(1));
        break;
      case 'D':
        penMoveBy(canvas, 0, readNumber(reader, variables).value_or(1));
        break;
      case 'L':
        penMoveBy(canvas, -readNumber(reader, variables).value_or(1), 0);
        break;
      case 'R':
        penMoveBy(canvas, readNumber(reader, variables).value_or(1), 0);
        break;
      case 'M': {
        reader.skipBlanks();
        const bool relative = !reader.atEnd() && (reader.peek() == '+' || reader.peek() == '-');
        const auto x = readNumber(reader, variables);
        if (!x) {
          fail(FaultCode::IllegalFunctionCall, step::penMoveNumber);
        }
        reader.skipBlanks();
        if (reader.atEnd() || reader.peek() != ',') {
          fail(FaultCode::IllegalFunctionCall, step::penMoveComma);
        }
        ++reader.at;
        const auto y = readNumber(reader, variables);
        if (!y) {
          fail(FaultCode::IllegalFunctionCall, step::penMoveNumber);
        }
        if (relative) {
          penMoveBy(canvas, *x, *y);
        } else {
          // Absolute form: device pixels from the viewport origin.
          penMoveTo(canvas, canvas.ox + *x, canvas.oy + *y);
        }
        break;
      }
      case 'C': {
        const auto n = readNumber(reader, variables);
        if (!n) {
          fail(FaultCode::IllegalFunctionCall, step::penColourNumber);
        }
        if (*n < 0) {
          fail(FaultCode::IllegalFunctionCall, step::penColourNegative);
        }
        canvas.currentColour = drawingAttribute(static_cast<int>(*n));
        break;
      }
      default:
        fail(FaultCode::IllegalFunctionCall, step::penUnknownCommand);
    }
  }
}

void clearGraphicsViewport(GraphicsCanvas& canvas) {
  fillViewport(canvas, canvas.background);
  centreLastPoint(canvas);
  canvas.currentColour = canvas.foreground;
}

void plotDevicePixel(GraphicsCanvas& canvas, int x, int y) {
  if (x >= canvas.vx1 && x <= canvas.vx2 && y >= canvas.vy1 && y <= canvas.vy2) {
    setPixel(canvas.raster, x, y, canvas.currentColour);
  }
}

}  // namespace pizora
