// The graphics canvas: the 640 x 480, 16-colour raster with palette, viewport, world window
// (y up), a last point kept in a device half and a world half, points, lines, circles and arcs,
// and pen-command strings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "screen/raster.hpp"

namespace pizora {

struct GraphicsCanvas {
  Raster raster;
  bool modeSet = false;  // the 640 x 480 mode is in force
  int foreground = 15;
  int background = 0;
  int currentColour = 15;
  // Viewport, device corners inclusive; origin (ox, oy) = (vx1, vy1).
  int vx1 = 0, vy1 = 0, vx2 = 639, vy2 = 479;
  int ox = 0, oy = 0;
  bool viewportSet = false;
  // World window, y upward, and the device pixels per world unit.
  bool windowActive = false;
  double wx1 = 0, wy1 = 0, wx2 = 0, wy2 = 0;
  double sx = 1, sy = 1;
  // The last point: device half (16-bit) and world half (single precision).
  std::int16_t lastDx = 320, lastDy = 240;
  float lastWx = 320, lastWy = 240;
  bool noDrawPrefix = false;
};

// Absolute world coordinates, or offsets to the world half of the last point.
struct WorldPoint {
  float x = 0;
  float y = 0;
  bool relative = false;
};

// A variable that a pen-command string may reference after "=" as "=name;".
struct PenVariable {
  std::string_view name;
  std::variant<double, std::string_view> value;  // a text value is a type mismatch
};

// Returns true when it switched into the mode (and so reset everything), false when the mode
// was already in force and nothing changed.
bool setGraphicsMode(GraphicsCanvas& canvas);
void setGraphicsViewport(GraphicsCanvas& canvas, int x1, int y1, int x2, int y2, int fill,
                         int border);
void setWorldWindow(GraphicsCanvas& canvas, float x1, float y1, float x2, float y2);
void setPaletteEntry(GraphicsCanvas& canvas, int attribute, std::int32_t colour);
void setPoint(GraphicsCanvas& canvas, WorldPoint point);
void resetPoint(GraphicsCanvas& canvas, WorldPoint point);
void drawLine(GraphicsCanvas& canvas, WorldPoint first, WorldPoint second, int colour = -1);
void drawCircle(GraphicsCanvas& canvas, WorldPoint centre, float radius, int colour = -1,
                std::optional<float> startAngle = std::nullopt,
                std::optional<float> endAngle = std::nullopt);
void runPenCommands(GraphicsCanvas& canvas, std::string_view commands,
                    std::span<const PenVariable> variables = {});
void clearGraphicsViewport(GraphicsCanvas& canvas);

// Plots one device pixel in the current colour when it lies inside the viewport.
void plotDevicePixel(GraphicsCanvas& canvas, int x, int y);

}  // namespace pizora
