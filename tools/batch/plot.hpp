// One crystal's plot as an SVG picture: |S21| in dB against the offset from fs, the measured
// sweep beside the solved model's response in the same fixture, so that one sees at a glance
// whether measurement and model agree; for typed readings, the model with the readings marked.
#pragma once

#include <set>
#include <string>

#include "analysis/readings.hpp"
#include "analysis/solution.hpp"
#include "formats/sweep.hpp"

namespace pizora::batch {

struct PlotInput {
  const Readings* readings = nullptr;
  const Solution* solution = nullptr;
  const Sweep* narrow = nullptr;  // null for typed readings
  const Sweep* wide = nullptr;    // the second sweep of a pair, or null
};

// Where the data lands in the picture: the plot area in pixels and the ranges it shows, the
// offset from fs in Hz and the level in dB. The x axis is labelled in Hz or, for wide spans,
// in kHz (`xUnitHz`).
struct PlotAxes {
  double width = 800;
  double height = 560;
  double left = 0;
  double top = 0;
  double right = 0;  // x of the plot area's right edge
  double bottom = 0;
  double fromHz = 0;  // offsets from fs
  double toHz = 0;
  double lowDb = 0;
  double highDb = 0;
  double xUnitHz = 1;
  double xStepHz = 1;  // between round ticks
  double dbStep = 1;
  // A fitted sweep's axes end where the measurement ends (the ticks at the round values within
  // it); the others run from round tick to round tick past the data.
  bool measuredSpan = false;
};

// The main panel's axes.
PlotAxes plotAxes(const PlotInput& input);

// A fitted sweep's panel zoomed on the passband, below the residual panel at `panelTop`: fs +-
// 3 B_L, with B_L = (Rs + 2 R0) / (2 pi Ls) the loaded bandwidth of the fitted values, and the
// level of the measured points and the model within it.
double loadedBandwidthHz(const PlotInput& input);
PlotAxes zoomAxes(const PlotInput& input, double panelTop);
double plotX(const PlotAxes& axes, double offsetHz);
double plotY(const PlotAxes& axes, double dB);

// The solved model as CrystalModel holds it, and its |S21| in dB at `hertz` in the fixture.
CrystalModel solvedModel(const Solution& solution);
double modelDb(const PlotInput& input, double hertz);

// The root mean square of model minus measurement in dB over the measured points from f1 to
// f2; false when no point lies there (or there is no sweep).
bool bandRmsDb(const PlotInput& input, double& rms, std::size_t& points);

// The whole SVG document.
std::string plotSvg(const PlotInput& input);

// A file name for the crystal's plot: letters, digits, '.', '-' and '_' kept, the rest '_',
// ".svg" added, and a "-2", "-3" ... where `used` already holds the name in any letter case
// (some file systems do not tell case apart). The name returned is added to `used`.
std::string plotFileName(const std::string& name, std::set<std::string>& used);

}  // namespace pizora::batch
