#include "tools/batch/plot.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <optional>
#include <vector>

#include "formats/svg_writer.hpp"
#include "formats/text.hpp"
#include "tools/batch/outputs.hpp"

namespace pizora::batch {

namespace {

constexpr const char* kMeasuredColour = "#1f77b4";
// A dense sweep is a broad pale line under the model, so that both show where they agree.
constexpr const char* kMeasuredLineColour = "#9ecae9";
constexpr const char* kModelColour = "#d62728";
constexpr const char* kReadingColour = "#2ca02c";
constexpr const char* kAxisColour = "#000000";
constexpr const char* kGridColour = "#dddddd";
constexpr const char* kTextColour = "#000000";
// The deepest level drawn: a notch at fp can fall far below the analyser's noise floor.
constexpr double kFloorDb = -100;
// Sweeps of no more points than this are drawn as points; denser ones as a thin line.
constexpr std::size_t kMostDrawnPoints = 201;

SvgFont font(double size, bool bold = false) {
  SvgFont f;
  f.family = "DejaVu Sans";
  f.size = size;
  f.bold = bold;
  return f;
}

SvgStroke stroke(const char* colour, double width, const char* dash = "") {
  SvgStroke s;
  s.colour = colour;
  s.width = width;
  s.dash = dash;
  return s;
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about `parts`.
double roundStep(double span, double parts) {
  if (!(span > 0)) {
    return 1;
  }
  const double raw = span / parts;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) {
      return m * power;
    }
  }
  return 10 * power;
}

double fsHz(const PlotInput& input) {
  return input.readings->set.fs * 1000;
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  std::string result = text;
  if (result.size() > 1 && result[0] == '-' &&
      result.find_first_not_of("-0.") == std::string::npos) {
    result.erase(0, 1);  // no "-0"
  }
  return result;
}

// A tick's label with the decimals its step needs.
std::string tickLabel(double value, double step) {
  const int decimals = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
  char format[16];
  std::snprintf(format, sizeof format, "%%.%df", decimals);
  return formatted(format, value);
}

// Four significant digits in fixed notation, as the table shows the solved values.
std::string significant(double value) {
  const int decimals = std::min(decimalsForSignificant(value, 4), 15);
  char text[96];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void addSweepRange(const Sweep* sweep, double& low, double& high, bool& any) {
  if (sweep == nullptr || sweep->kHz.empty()) {
    return;
  }
  low = any ? std::min(low, sweep->kHz.front() * 1000) : sweep->kHz.front() * 1000;
  high = any ? std::max(high, sweep->kHz.back() * 1000) : sweep->kHz.back() * 1000;
  any = true;
}

double clampedDb(double dB) {
  return std::isfinite(dB) ? std::max(dB, kFloorDb) : kFloorDb;
}

// Below the residual panel of a fitted sweep: the passband zoomed, every measured point in it
// marked.
constexpr double kZoomPanelHeight = 330;

bool insideZoom(const PlotAxes& axes, double fs, double hertz) {
  return hertz - fs >= axes.fromHz && hertz - fs <= axes.toHz;
}

// The least and most level of a panel, in dB, each level clamped to the floor.
struct LevelRange {
  double lowest = 1e9;
  double highest = -1e9;
};

void widen(LevelRange& range, double dB) {
  dB = clampedDb(dB);
  range.lowest = std::min(range.lowest, dB);
  range.highest = std::max(range.highest, dB);
}

// `range` widened by the level of every measured point that `counts` takes (given the point's
// frequency in hertz), then by the model's at 401 even steps over the panel's span.
template <typename Counts>
LevelRange levelRange(const PlotInput& input, const PlotAxes& axes, LevelRange range,
                      Counts counts) {
  for (const Sweep* sweep : {input.narrow, input.wide}) {
    if (sweep != nullptr) {
      for (std::size_t i = 0; i < sweep->kHz.size(); ++i) {
        if (counts(sweep->kHz[i] * 1000)) {
          widen(range, sweep->dB[i]);
        }
      }
    }
  }
  const double fs = fsHz(input);
  const int samples = 400;
  for (int i = 0; i <= samples; ++i) {
    widen(range, modelDb(input, fs + axes.fromHz + (axes.toHz - axes.fromHz) * i / samples));
  }
  return range;
}

}  // namespace

CrystalModel solvedModel(const Solution& solution) {
  CrystalModel model;
  model.Rs = solution.circuit.Rs;
  model.Ls = static_cast<double>(solution.circuit.Ls) * 1e-3;
  model.Cs = static_cast<double>(solution.circuit.Cs) * 1e-12;
  model.Co = static_cast<double>(solution.circuit.Co) * 1e-12;
  return model;
}

double modelDb(const PlotInput& input, double hertz) {
  const std::complex<double> s21 =
      seriesS21(solvedModel(*input.solution), input.readings->fixture, hertz);
  return 20 * std::log10(std::abs(s21));
}

PlotAxes plotAxes(const PlotInput& input) {
  PlotAxes axes;
  axes.left = 78;
  axes.top = 74;
  axes.right = axes.width - 24;
  axes.bottom = axes.height - 118;
  const MeasurementSet& set = input.readings->set;
  const double fs = fsHz(input);
  double low = 0;
  double high = 0;
  bool any = false;
  addSweepRange(input.narrow, low, high, any);
  addSweepRange(input.wide, low, high, any);
  if (!any) {
    // Typed readings: the band and fp with room on either side.
    const double below = (set.fs - set.f1) * 1000;
    const double above = (set.f2 - set.fs) * 1000;
    low = fs - 4 * below;
    high = fs + 4 * above;
    if (input.readings->fpRead) {
      high = std::max(high, fs + (set.fp - set.fs) * 1000 * 1.25);
    }
  }
  const double span = high - low;
  axes.xUnitHz = std::max(std::fabs(low - fs), std::fabs(high - fs)) >= 10000 ? 1000 : 1;
  const double xStep = roundStep(span / axes.xUnitHz, 8) * axes.xUnitHz;
  axes.xStepHz = xStep;
  if (input.solution->fit.has_value() && any) {
    axes.measuredSpan = true;
    axes.fromHz = low - fs;
    axes.toHz = high - fs;
  } else {
    axes.fromHz = std::floor((low - fs) / xStep) * xStep;
    axes.toHz = std::ceil((high - fs) / xStep) * xStep;
  }

  // The level: every measured point and the model's, to round steps, from 0 dB down at least.
  LevelRange range = levelRange(input, axes, {0, -1e9}, [](double) { return true; });
  widen(range, modelDb(input, fs));
  widen(range, -set.As);
  if (input.readings->fpRead) {
    widen(range, modelDb(input, set.fp * 1000));
  }
  const double lowest = range.lowest;
  const double highest = range.highest;
  const double yStep = roundStep(highest - lowest, 6);
  axes.lowDb = std::floor(lowest / yStep) * yStep;
  axes.highDb = std::ceil(highest / yStep) * yStep;
  axes.dbStep = yStep;
  // Room above the peak for its label, if need be above the last round tick.
  const double pixelsPerDb = (axes.bottom - axes.top) / (axes.highDb - axes.lowDb);
  if ((axes.highDb - highest) * pixelsPerDb < 24) {
    axes.highDb = highest + 24 / pixelsPerDb;
  }
  if (axes.highDb <= axes.lowDb) {
    axes.highDb = axes.lowDb + 1;
  }
  return axes;
}

double loadedBandwidthHz(const PlotInput& input) {
  const EquivalentCircuit& c = input.solution->circuit;
  return (static_cast<double>(c.Rs) + 2 * input.readings->fixture) /
         (2 * std::numbers::pi * static_cast<double>(c.Ls) * 1e-3);
}

PlotAxes zoomAxes(const PlotInput& input, double panelTop) {
  PlotAxes axes;
  axes.left = 78;
  axes.right = axes.width - 24;
  axes.top = panelTop + 34;
  axes.bottom = panelTop + kZoomPanelHeight - 56;
  axes.measuredSpan = true;
  const double band = loadedBandwidthHz(input);
  axes.fromHz = -3 * band;
  axes.toHz = 3 * band;
  axes.xUnitHz = axes.toHz >= 10000 ? 1000 : 1;
  axes.xStepHz = roundStep((axes.toHz - axes.fromHz) / axes.xUnitHz, 8) * axes.xUnitHz;
  // The level of the measured points and of the model within the span.
  const double fs = fsHz(input);
  const LevelRange range =
      levelRange(input, axes, {}, [&](double hertz) { return insideZoom(axes, fs, hertz); });
  const double yStep = roundStep(range.highest - range.lowest, 5);
  axes.lowDb = std::floor(range.lowest / yStep) * yStep;
  axes.highDb = std::ceil(range.highest / yStep) * yStep;
  axes.dbStep = yStep;
  if (axes.highDb <= axes.lowDb) {
    axes.highDb = axes.lowDb + yStep;
  }
  return axes;
}

double plotX(const PlotAxes& axes, double offsetHz) {
  return axes.left +
         (offsetHz - axes.fromHz) / (axes.toHz - axes.fromHz) * (axes.right - axes.left);
}

double plotY(const PlotAxes& axes, double dB) {
  return axes.bottom - (dB - axes.lowDb) / (axes.highDb - axes.lowDb) * (axes.bottom - axes.top);
}

bool bandRmsDb(const PlotInput& input, double& rms, std::size_t& points) {
  const MeasurementSet& set = input.readings->set;
  double sum = 0;
  points = 0;
  for (const Sweep* sweep : {input.narrow, input.wide}) {
    if (sweep == nullptr) {
      continue;
    }
    for (std::size_t i = 0; i < sweep->kHz.size(); ++i) {
      if (sweep->kHz[i] >= set.f1 && sweep->kHz[i] <= set.f2) {
        const double d = modelDb(input, sweep->kHz[i] * 1000) - sweep->dB[i];
        sum += d * d;
        ++points;
      }
    }
  }
  if (points == 0) {
    return false;
  }
  rms = std::sqrt(sum / static_cast<double>(points));
  return true;
}

namespace {

// Where a point of `hertz` and `dB` is drawn, the level held to the plot's range.
SvgPoint plotPoint(const PlotAxes& axes, double fs, double hertz, double dB) {
  return SvgPoint{plotX(axes, hertz - fs),
                  plotY(axes, std::clamp(clampedDb(dB), axes.lowDb, axes.highDb))};
}

bool insidePlot(const PlotAxes& axes, double fs, double hertz) {
  return hertz - fs >= axes.fromHz && hertz - fs <= axes.toHz;
}

// Title: the name, then the solution.
void appendPlotTitle(std::string& out, const PlotAxes& axes, const PlotInput& input) {
  const MeasurementSet& set = input.readings->set;
  const EquivalentCircuit& c = input.solution->circuit;
  svgText(out, {axes.width / 2, 26}, input.readings->name, font(16, true), SvgAnchor::Middle,
          kTextColour);
  if (input.narrow != nullptr && input.wide != nullptr) {
    // A pair: both files, each with its points.
    svgText(out, {axes.width / 2, 64},
            input.narrow->label + ": " + std::to_string(input.narrow->kHz.size()) + " points   " +
                input.wide->label + ": " + std::to_string(input.wide->kHz.size()) + " points",
            font(11), SvgAnchor::Middle, kTextColour);
  }
  std::string values = "fs " + kHzFixedText(set.fs) + "   Rs " + significant(c.Rs) + " ohm   Ls " +
                       significant(c.Ls) + " mH   Cs " +
                       significant(static_cast<double>(c.Cs) * 1000) + " fF   Co " +
                       significant(c.Co) + " pF   Q " + significant(c.Q);
  if (const std::optional<FitFigures>& fit = input.solution->fit) {
    // A fit's values with their uncertainties, in the table's concise form.
    const auto withU = [](double value, double u) {
      const std::string concise = conciseForm(value, u);
      return concise.empty() ? significant(value) : concise;
    };
    values = "fr " + withU(fit->fr, fit->uFr) + " kHz   Rs " + withU(c.Rs, fit->uRs) +
             " ohm   Ls " + withU(c.Ls, fit->uLs) + " mH   Cs " +
             withU(static_cast<double>(c.Cs) * 1000, fit->uCs * 1000) + " fF   Co " +
             withU(c.Co, fit->uCo) + " pF   Q " + withU(c.Q, fit->uQ);
  }
  svgText(out, {axes.width / 2, 48}, values, font(12), SvgAnchor::Middle, kTextColour);
}

// Grid, ticks and their labels, the frame and the axes' names.
void appendPlotGrid(std::string& out, const PlotAxes& axes) {
  const double xStep = axes.xStepHz / axes.xUnitHz;
  // Round ticks within the span: from the first, or from the axis' start where it is one.
  double firstTick = axes.fromHz / axes.xUnitHz;
  int xTicks = static_cast<int>(std::lround((axes.toHz - axes.fromHz) / axes.xUnitHz / xStep));
  if (axes.measuredSpan) {
    const double first = std::ceil(axes.fromHz / axes.xUnitHz / xStep - 1e-9);
    const double last = std::floor(axes.toHz / axes.xUnitHz / xStep + 1e-9);
    firstTick = first * xStep;
    xTicks = static_cast<int>(last - first);
  }
  for (int i = 0; i <= xTicks; ++i) {
    const double value = firstTick + i * xStep;
    const double x = plotX(axes, value * axes.xUnitHz);
    svgLine(out, {x, axes.top}, {x, axes.bottom}, stroke(kGridColour, 1));
    svgLine(out, {x, axes.bottom}, {x, axes.bottom + 5}, stroke(kAxisColour, 1));
    svgText(out, {x, axes.bottom + 19}, tickLabel(value, xStep), font(11), SvgAnchor::Middle,
            kTextColour);
  }
  const double yStep = axes.dbStep;
  const int yTicks = static_cast<int>(std::floor((axes.highDb - axes.lowDb) / yStep + 1e-9));
  for (int i = 0; i <= yTicks; ++i) {
    const double value = axes.lowDb + i * yStep;
    const double y = plotY(axes, value);
    svgLine(out, {axes.left, y}, {axes.right, y}, stroke(kGridColour, 1));
    svgLine(out, {axes.left - 5, y}, {axes.left, y}, stroke(kAxisColour, 1));
    svgText(out, {axes.left - 8, y + 4}, tickLabel(value, yStep), font(11), SvgAnchor::End,
            kTextColour);
  }
  svgRectangle(out, {axes.left, axes.top}, axes.right - axes.left, axes.bottom - axes.top,
               stroke(kAxisColour, 1), "none");
  svgText(out, {(axes.left + axes.right) / 2, axes.bottom + 40},
          std::string("offset from fs [") + (axes.xUnitHz == 1 ? "Hz" : "kHz") + "]", font(12),
          SvgAnchor::Middle, kTextColour);
  svgText(out, {22, (axes.top + axes.bottom) / 2}, "|S21| [dB]", font(12), SvgAnchor::Middle,
          kTextColour, -90);
}

// The measured sweeps: each point marked, or a line through a sweep of too many to mark. The
// count of the points drawn.
std::size_t appendPlotMeasured(std::string& out, const PlotAxes& axes, const PlotInput& input) {
  const double fs = fsHz(input);
  std::size_t measured = 0;
  for (const Sweep* sweep : {input.narrow, input.wide}) {
    if (sweep == nullptr) {
      continue;
    }
    measured += sweep->kHz.size();
    std::vector<SvgPoint> line;
    for (std::size_t i = 0; i < sweep->kHz.size(); ++i) {
      line.push_back(plotPoint(axes, fs, sweep->kHz[i] * 1000, sweep->dB[i]));
    }
    if (sweep->kHz.size() <= kMostDrawnPoints) {
      for (const SvgPoint& p : line) {
        svgMarker(out, SvgMarker::Circle, p, 4, stroke(kMeasuredColour, 0.5), kMeasuredColour);
      }
    } else {
      svgPolyline(out, line, stroke(kMeasuredLineColour, 3));
    }
  }
  return measured;
}

// The model: four samples a pixel, and the readings' own frequencies, so the peak and the
// notch are drawn where they are.
void appendPlotModel(std::string& out, const PlotAxes& axes, const PlotInput& input) {
  const MeasurementSet& set = input.readings->set;
  const double fs = fsHz(input);
  std::vector<double> hertz;
  const int columns = static_cast<int>((axes.right - axes.left) * 4);
  for (int i = 0; i <= columns; ++i) {
    hertz.push_back(fs + axes.fromHz + (axes.toHz - axes.fromHz) * i / columns);
  }
  for (const double kHz : {set.f1, set.f2, set.fs, set.fp}) {
    if (insidePlot(axes, fs, kHz * 1000)) {
      hertz.push_back(kHz * 1000);
    }
  }
  std::sort(hertz.begin(), hertz.end());
  std::vector<SvgPoint> model;
  for (const double f : hertz) {
    model.push_back(plotPoint(axes, fs, f, modelDb(input, f)));
  }
  svgPolyline(out, model, stroke(kModelColour, 1.5));
}

// The readings, marked and labelled where they lie within the plot.
void appendPlotReadings(std::string& out, const PlotAxes& axes, const PlotInput& input) {
  const MeasurementSet& set = input.readings->set;
  const double fs = fsHz(input);
  struct Mark {
    const char* label;
    double kHz;
    double dB;
    SvgAnchor anchor;
    double dx;
    double dy;
  };
  std::vector<Mark> marks = {{"f1", set.f1, -set.As - 3, SvgAnchor::End, -7, 4},
                             {"fs", set.fs, -set.As, SvgAnchor::Middle, 0, -9},
                             {"f2", set.f2, -set.As - 3, SvgAnchor::Start, 7, 4}};
  if (input.readings->fpRead) {
    marks.push_back({"fp", set.fp, modelDb(input, set.fp * 1000), SvgAnchor::Start, 7, -4});
  }
  // A fit's series resonance beside fs, the least-loss frequency: a few hertz apart, so its label
  // goes below the mark.
  if (const std::optional<FitFigures>& fit = input.solution->fit) {
    marks.push_back({"fr", fit->fr, modelDb(input, fit->fr * 1000), SvgAnchor::Middle, 0, 20});
  }
  for (const Mark& mark : marks) {
    if (!insidePlot(axes, fs, mark.kHz * 1000)) {
      continue;
    }
    const SvgPoint at = plotPoint(axes, fs, mark.kHz * 1000, mark.dB);
    svgMarker(out, SvgMarker::Diamond, at, 9, stroke(kAxisColour, 0.75), kReadingColour);
    svgText(out, {at.x + mark.dx, at.y + mark.dy}, mark.label, font(12, true), mark.anchor,
            kTextColour);
  }
}

// The legend, under the axis label, and the model's RMS difference from the sweep in the band.
void appendPlotLegend(std::string& out, const PlotAxes& axes, const PlotInput& input,
                      std::size_t measured) {
  const double legendY = axes.bottom + 66;
  double x = axes.left;
  if (input.narrow != nullptr) {
    svgLine(out, {x, legendY - 4}, {x + 24, legendY - 4}, stroke(kMeasuredLineColour, 3));
    svgMarker(out, SvgMarker::Circle, {x + 12, legendY - 4}, 4, stroke(kMeasuredColour, 0.5),
              kMeasuredColour);
    svgText(out, {x + 30, legendY}, "measured (" + std::to_string(measured) + " points)", font(12),
            SvgAnchor::Start, kTextColour);
    x += 230;
  }
  svgLine(out, {x, legendY - 4}, {x + 24, legendY - 4}, stroke(kModelColour, 1.5));
  svgText(
      out, {x + 30, legendY},
      "model (Rs, Ls, Cs, Co) in the " + formatted("%g", input.readings->fixture) + " ohm fixture",
      font(12), SvgAnchor::Start, kTextColour);
  x += 300;
  svgMarker(out, SvgMarker::Diamond, {x + 12, legendY - 4}, 9, stroke(kAxisColour, 0.75),
            kReadingColour);
  svgText(out, {x + 30, legendY}, input.narrow != nullptr ? "readings found" : "readings", font(12),
          SvgAnchor::Start, kTextColour);
  double rms = 0;
  std::size_t bandPoints = 0;
  if (bandRmsDb(input, rms, bandPoints)) {
    svgText(out, {axes.left, legendY + 22},
            "RMS difference, model - measured, within the -3 dB band: " + formatted("%.3f", rms) +
                " dB over " + std::to_string(bandPoints) + " points",
            font(12), SvgAnchor::Start, kTextColour);
  }
  if (const std::optional<FitFigures>& fit = input.solution->fit) {
    std::string misfit =
        "misfit of the fit, RMS over the sweep: " + formatted("%.4f", fit->misfitDb) + " dB";
    if (fit->misfitDegrees > 0) {
      misfit += ", " + formatted("%.4f", fit->misfitDegrees) + " degrees";
    }
    misfit += "; within the -3 dB band: " + formatted("%.4f", fit->bandMisfitDb) + " dB";
    if (fit->bandMisfitDegrees > 0) {
      misfit += ", " + formatted("%.4f", fit->bandMisfitDegrees) + " degrees";
    }
    svgText(out, {axes.left, legendY + 40}, misfit, font(12), SvgAnchor::Start, kTextColour);
  }
}

}  // namespace

// Below a fitted sweep's plot: measured minus model at each point the main panel shows, in dB
// and, where the sweep has phase, in degrees, each on an axis of its own (dB on the left,
// degrees on the right) symmetric about 0 that holds its largest, the noise and any misfit in
// sight.
constexpr double kResidualPanelHeight = 190;
constexpr const char* kDegreesColour = "#ff7f0e";

namespace {

// One trace of the residual panel: the points (offset from fs in Hz, residual) and the axis's
// half range and tick step.
struct ResidualTrace {
  std::vector<std::pair<double, double>> points;
  double limit = 0;
  double step = 0;
};

void scaleTrace(ResidualTrace& trace) {
  double largest = 0;
  for (const auto& point : trace.points) {
    largest = std::max(largest, std::fabs(point.second));
  }
  trace.step = roundStep(std::max(largest, 0.001), 1);
  trace.limit = std::max(trace.step, std::ceil(largest / trace.step) * trace.step);
}

}  // namespace

void appendPlotResiduals(std::string& out, const PlotAxes& axes, const PlotInput& input) {
  const double fs = fsHz(input);
  const double top = axes.height + 20;
  const double bottom = axes.height + kResidualPanelHeight - 40;
  // The fitted model with the fit's own series resonance: the circuit's Ls and Cs in single
  // precision put it up to a part in 10^7 off, a shape in the phase's residual through
  // resonance (0.009 degrees on a loaded width of 2 kHz, and as much more as the width is less).
  CrystalModel fitted = solvedModel(*input.solution);
  const double omegaR = 2 * std::numbers::pi * input.solution->fit->fr * 1000;
  fitted.Cs = 1 / (omegaR * omegaR * fitted.Ls);
  ResidualTrace dB;
  ResidualTrace degrees;
  bool phase = false;
  for (const Sweep* sweep : {input.narrow, input.wide}) {
    if (sweep == nullptr) {
      continue;
    }
    const bool complex = sweep->hasPhase && sweep->s21.size() == sweep->kHz.size();
    phase = phase || complex;
    for (std::size_t i = 0; i < sweep->kHz.size(); ++i) {
      const double hertz = sweep->kHz[i] * 1000;
      if (!insidePlot(axes, fs, hertz)) {
        continue;
      }
      const std::complex<double> model = seriesS21(fitted, input.readings->fixture, hertz);
      const double r = sweep->dB[i] - 20 * std::log10(std::abs(model));
      if (std::isfinite(r)) {
        dB.points.emplace_back(hertz - fs, r);
      }
      if (complex) {
        const std::complex<double> q = sweep->s21[i] / model;
        const double turn = std::atan2(q.imag(), q.real()) * 180 / std::numbers::pi;
        if (std::isfinite(turn)) {
          degrees.points.emplace_back(hertz - fs, turn);
        }
      }
    }
  }
  scaleTrace(dB);
  scaleTrace(degrees);
  const auto y = [&](const ResidualTrace& trace, double value) {
    return (top + bottom) / 2 - value / trace.limit * (bottom - top) / 2;
  };
  svgLine(out, {axes.left, y(dB, 0)}, {axes.right, y(dB, 0)}, stroke(kGridColour, 1));
  for (const double value : {-dB.limit, 0.0, dB.limit}) {
    svgLine(out, {axes.left - 5, y(dB, value)}, {axes.left, y(dB, value)}, stroke(kAxisColour, 1));
    svgText(out, {axes.left - 8, y(dB, value) + 4}, tickLabel(value, dB.step), font(11),
            SvgAnchor::End, kTextColour);
  }
  // The degrees' ticks outside the frame's right edge, their values just inside it.
  if (phase) {
    for (const double value : {-degrees.limit, 0.0, degrees.limit}) {
      const double at = y(degrees, value);
      svgLine(out, {axes.right, at}, {axes.right + 5, at}, stroke(kDegreesColour, 1));
      svgText(out, {axes.right - 4, at + (value < 0 ? -4 : 12)}, tickLabel(value, degrees.step),
              font(11), SvgAnchor::End, kDegreesColour);
    }
  }
  auto draw = [&](const ResidualTrace& trace, const char* colour) {
    std::vector<SvgPoint> line;
    for (const auto& [offset, r] : trace.points) {
      line.push_back({plotX(axes, offset), y(trace, r)});
    }
    if (line.size() <= kMostDrawnPoints) {
      for (const SvgPoint& p : line) {
        svgMarker(out, SvgMarker::Circle, p, 3, stroke(colour, 0.5), colour);
      }
    } else {
      svgPolyline(out, line, stroke(colour, 0.75));
    }
  };
  // Degrees under dB, so that the trace whose axis is on the left stays in sight.
  if (phase) {
    draw(degrees, kDegreesColour);
  }
  draw(dB, kMeasuredColour);
  svgRectangle(out, {axes.left, top}, axes.right - axes.left, bottom - top, stroke(kAxisColour, 1),
               "none");
  svgText(out, {22, (top + bottom) / 2}, "measured - model [dB]", font(11), SvgAnchor::Middle,
          kTextColour, -90);
  if (phase) {
    svgText(out, {axes.width - 8, (top + bottom) / 2}, "measured - model [degrees]", font(11),
            SvgAnchor::Middle, kDegreesColour, 90);
    // Which trace is which, either side of the caption.
    const double legendY = bottom + 28;
    svgLine(out, {axes.left, legendY - 4}, {axes.left + 24, legendY - 4},
            stroke(kMeasuredColour, 1.5));
    svgText(out, {axes.left + 30, legendY}, "dB, left axis", font(12), SvgAnchor::Start,
            kTextColour);
    svgLine(out, {axes.right - 24, legendY - 4}, {axes.right, legendY - 4},
            stroke(kDegreesColour, 1.5));
    svgText(out, {axes.right - 30, legendY}, "degrees, right axis", font(12), SvgAnchor::End,
            kTextColour);
  }
  svgText(out, {(axes.left + axes.right) / 2, bottom + 28},
          "residual of the fit: " + std::to_string(dB.points.size()) + " points", font(12),
          SvgAnchor::Middle, kTextColour);
}

namespace {

// The passband zoomed: every measured point within fs +- 3 B_L marked, the model drawn over
// them, so that one sees how the fit runs through the points that carry the crystal's values.
void appendPlotZoom(std::string& out, const PlotInput& input, double panelTop) {
  const PlotAxes axes = zoomAxes(input, panelTop);
  const double fs = fsHz(input);
  appendPlotGrid(out, axes);
  std::vector<SvgPoint> points;
  for (const Sweep* sweep : {input.narrow, input.wide}) {
    if (sweep == nullptr) {
      continue;
    }
    for (std::size_t i = 0; i < sweep->kHz.size(); ++i) {
      if (insideZoom(axes, fs, sweep->kHz[i] * 1000)) {
        points.push_back(plotPoint(axes, fs, sweep->kHz[i] * 1000, sweep->dB[i]));
      }
    }
  }
  for (const SvgPoint& p : points) {
    svgMarker(out, SvgMarker::Circle, p, 5, stroke(kMeasuredColour, 0.5), kMeasuredColour);
  }
  std::vector<SvgPoint> model;
  const int columns = static_cast<int>((axes.right - axes.left) * 4);
  for (int i = 0; i <= columns; ++i) {
    const double f = fs + axes.fromHz + (axes.toHz - axes.fromHz) * i / columns;
    model.push_back(plotPoint(axes, fs, f, modelDb(input, f)));
  }
  svgPolyline(out, model, stroke(kModelColour, 1.5));
  svgText(out, {axes.width / 2, axes.top - 12},
          "passband, fs +- 3 B_L (B_L = (Rs + 2 R0) / (2 pi Ls) = " +
              formatted("%.1f", loadedBandwidthHz(input)) +
              " Hz): " + std::to_string(points.size()) + " measured points",
          font(12), SvgAnchor::Middle, kTextColour);
}

}  // namespace

std::string plotSvg(const PlotInput& input) {
  const PlotAxes axes = plotAxes(input);
  const bool residuals = input.solution->fit.has_value() && input.narrow != nullptr;
  std::string out;
  svgBegin(out, axes.width,
           axes.height + (residuals ? kResidualPanelHeight + kZoomPanelHeight : 0));
  appendPlotTitle(out, axes, input);
  appendPlotGrid(out, axes);
  const std::size_t measured = appendPlotMeasured(out, axes, input);
  appendPlotModel(out, axes, input);
  appendPlotReadings(out, axes, input);
  appendPlotLegend(out, axes, input, measured);
  if (residuals) {
    appendPlotResiduals(out, axes, input);
    appendPlotZoom(out, input, axes.height + kResidualPanelHeight);
  }
  svgEnd(out);
  return out;
}

std::string plotFileName(const std::string& name, std::set<std::string>& used) {
  std::string base = safeName(name, ".-_");
  if (base.empty()) {
    base = "crystal";
  }
  if (base[0] == '.' || base[0] == '-') {
    base[0] = '_';  // neither hidden nor taken for an option
  }
  return uniqueName(base, "-", ".svg", used);
}

}  // namespace pizora::batch
