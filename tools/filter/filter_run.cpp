/*
 * Designs a crystal ladder filter from solved crystals and reports it. readCrystals gathers the
 * crystals and brings them to hertz, ohms, henries and farads; runFilter picks and orders them,
 * makes the classical design, refines it with its matching, rounds the parts and measures the
 * results. All of it gathers in one Design, where later steps read what earlier ones stored, so
 * their order matters. Checks on the refined design decide whether the response asked for is met.
 * The table, the JSON and the plot are rendered from that Design, and the status is 0 only if
 * every check is met and the files asked for are written.
 */
#include "tools/filter/filter_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/crystal_inputs.hpp"
#include "filter/design.hpp"
#include "filter/figures.hpp"
#include "filter/parts.hpp"
#include "filter/spice.hpp"
#include "filter/tolerance.hpp"
#include "formats/svg_writer.hpp"
#include "formats/text.hpp"
#include "storage/output_file.hpp"

namespace pizora::filtertool {

namespace {

using filter::Crystal;

// A solved crystal as the designer takes it: a fitted sweep's values and uncertainties in double
// precision; a row of the batch tool's own output fitted or solved exactly, its solved Rs, Ls
// and Co and its fr (the readings found on the sweep, solved again, would give the -3 dB
// method's); else the solution's Rs, Ls and Co, and fs for fr. The method and the uncertainties
// the row gives go with them.
Crystal designCrystal(const InputCrystal& input, std::string& warnings) {
  const Readings& readings = input.crystal.readings;
  // A fitted sweep's values are copied unscaled, while the circuit and a row's values below need
  // factors, being in mH, pF and kHz: 20 mH becomes 0.02 H and 9000 kHz becomes 9000000 Hz.
  if (input.fit) {
    const CrystalFit& fit = *input.fit;
    return Crystal{
        .name = readings.name,
        .fr = fit.fr.value,
        .Rs = fit.Rs.value,
        .Ls = fit.Ls.value,
        .Co = fit.Co.value,
        .uncertainty =
            filter::Uncertainty{.fr = fit.fr.u, .Rs = fit.Rs.u, .Ls = fit.Ls.u, .Co = fit.Co.u},
        .method = filter::Method::Fit};
  }
  const EarlierSolution& earlier = readings.earlier;
  const EquivalentCircuit& circuit = input.crystal.solution.circuit;
  Crystal c;
  c.name = readings.name;
  c.Rs = circuit.Rs;
  c.Ls = circuit.Ls * 1e-3;
  c.Co = circuit.Co * 1e-12;
  // A row without a method, or with a word not listed here, becomes Unknown and is warned of like
  // the -3 dB method.
  const std::string method = earlier.method.value_or("");
  c.method = method == "fit"     ? filter::Method::Fit
             : method == "exact" ? filter::Method::Exact
             : method == "3db"   ? filter::Method::ThreeDb
                                 : filter::Method::Unknown;
  const bool ownValues = c.method == filter::Method::Fit || c.method == filter::Method::Exact;
  // All three must be there, so that Rs, Ls and Co come from one solution and not partly from
  // another.
  if (ownValues && earlier.Rs && earlier.Ls && earlier.Co) {
    c.Rs = *earlier.Rs;
    c.Ls = *earlier.Ls * 1e-3;
    c.Co = *earlier.Co * 1e-12;
  }
  // The row's fr is taken whenever it is given, whatever its method; fs stands in only without it.
  c.fr = (earlier.fr ? *earlier.fr : readings.set.fs) * 1000;
  if (c.method == filter::Method::ThreeDb || c.method == filter::Method::Unknown) {
    warnings += shownText("pizora-filter: " + c.name +
                          ": solved by the -3 dB method: its fs is the least loss, not the arm's "
                          "resonance, and its Ls carries the method's error") +
                "\n";
  }
  // One uncertainty given is enough to fill in the set, and those missing then count as 0. With
  // none given, the field keeps what a Crystal starts with.
  if (earlier.uFr || earlier.uRs || earlier.uLs || earlier.uCo) {
    c.uncertainty = filter::Uncertainty{.fr = earlier.uFr.value_or(0) * 1000,
                                        .Rs = earlier.uRs.value_or(0),
                                        .Ls = earlier.uLs.value_or(0) * 1e-3,
                                        .Co = earlier.uCo.value_or(0) * 1e-12};
  }
  return c;
}

// One check of the verdict, as the table says it and the JSON gives it: the figure measured, the
// bound it is held to and how, whether it holds, and the two lines the table shows for it.
enum class Relation { AtMost, AtLeast, Within };

struct Check {
  std::string name{};  // stable, for programs: "bandwidth", "ripple", "bandwidth_60dB", ...
  std::string unit{};  // "Hz", "dB", or "" for a ratio
  double value = 0;
  Relation relation = Relation::AtMost;
  double bound = 0;
  double within = 0;  // either side of the bound, for Relation::Within
  // The -60 dB check's reference: "classical_lossless" or "ideal", and its own -60 dB bandwidth.
  std::string reference{};
  double referenceValue = 0;
  // Set by runFilter's check(), not by whoever fills in the rest.
  bool met = false;
  std::string passes{};  // the line when the response asked for is met
  std::string fails{};   // the line among the shortfalls
  bool leads = false;    // its shortfall comes first: it says what the crystals allow instead
};

// A figure that was not found is NaN, and each of these comparisons is then false, so the check
// counts as not met.
bool holds(Relation relation, double value, double bound, double within) {
  switch (relation) {
    case Relation::AtMost:
      return value <= bound;
    case Relation::AtLeast:
      return value >= bound;
    case Relation::Within:
      return std::abs(value - bound) <= within;
  }
  return false;
}

// The shortfalls in the order the table gives them: a leading one first, then the others in the
// order they were checked.
std::vector<std::string> shortfallsOf(const std::vector<Check>& checks) {
  std::vector<std::string> shortfalls;
  // Two passes over the checks, leading ones in the first, keep each group in the order it was
  // checked without a sort.
  for (const bool leading : {true, false}) {
    for (const Check& c : checks) {
      if (!c.met && c.leads == leading) {
        shortfalls.push_back(c.fails);
      }
    }
  }
  return shortfalls;
}

// Everything one run works out, for the table, JSON and plot to read. It is a plain value:
// runFilter copies it whole to keep the first design while it tries a second.
struct Design {
  std::vector<Crystal> chosen;
  filter::Prototype prototype;
  filter::Classical classical;
  filter::Refined refined;
  filter::Built built;
  filter::Matching matching;
  filter::Matching builtMatching;
  filter::Figures figures;       // refined, with its matching
  filter::Figures builtFigures;  // with standard parts
  filter::Figures plain;         // the classical design, lossless
  filter::Tolerances tolerances;
  // The frequencies over which the refined and built designs are measured; the plain one is
  // measured over a span of its own.
  filter::Span span;
  double q0 = 0;
  double limit = 0;
  bool met = false;  // every check met
  // What was checked: each figure with the bound it met, or fell short of.
  std::vector<Check> checks;
  std::vector<std::string> shortfalls;
};

// NaN, a figure not found, shows as a dash. snprintf never writes past the 64 bytes: a longer
// number would be cut.
std::string fixed(double value, int decimals) {
  if (std::isnan(value)) {
    return "-";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Right-aligns by adding blanks in front; a text already as wide comes back whole, so a long one
// shifts its row rather than losing digits.
std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

const char* responseName(filter::Response response) {
  return response == filter::Response::Butterworth ? "Butterworth" : "Chebyshev";
}

// A capacitance in farads shown in pF: one of 100 pF gives "100.00", a pair "100.00+3.30", and a
// first value of 0 means that no capacitor is fitted.
std::string partText(const filter::Part& part) {
  if (part.first == 0) {
    return "none";
  }
  std::string text = fixed(part.first * 1e12, 2);
  if (part.second != 0) {
    text += "+" + fixed(part.second * 1e12, 2);
  }
  return text;
}

std::string table(const FilterOptions& options, const Design& d) {
  std::string out;
  out += std::to_string(d.chosen.size()) + "-pole " + responseName(options.response);
  if (options.response == filter::Response::Chebyshev) {
    out += " " + fixed(options.rippleDb, 2) + " dB";
  }
  out += ", " + fixed(options.bandwidth, 1) +
         " Hz wide; every dB figure from the least loss in the passband\n";
  out += "Order: the highest fr at the two ends, then inward by falling fr\n\n";
  out += "  pos  crystal           fr Hz    series pF       (built)  coupling pF       (built)\n";
  const filter::Ladder& l = d.refined.ladder;
  for (std::size_t i = 0; i < l.crystals.size(); ++i) {
    out += padded(std::to_string(i + 1), 5) + "  " + l.crystals[i].name;
    // Fills the name to 12 characters. From 12 on one blank is added instead, as the unsigned
    // difference would wrap below zero.
    out += std::string(l.crystals[i].name.size() < 12 ? 12 - l.crystals[i].name.size() : 1, ' ');
    out += padded(fixed(l.crystals[i].fr, 1), 12);
    out += padded(l.seriesC[i] == 0 ? "none" : fixed(l.seriesC[i] * 1e12, 2), 13);
    out += padded(partText(d.built.seriesC[i]), 14);
    // A coupling capacitor stands between a crystal and the next, so n crystals have n - 1 and the
    // last row ends early.
    if (i + 1 < l.crystals.size()) {
      out +=
          padded(fixed(l.couplingC[i] * 1e12, 2), 13) + padded(partText(d.built.couplingC[i]), 14);
    }
    out += "\n";
  }
  out += "\nTerminations: " + fixed(l.R1, 1) + " ohm in, " + fixed(l.R2, 1) + " ohm out\n";
  const filter::Matching& m = d.matching;
  if (m.kind == filter::MatchingKind::LNetwork) {
    // The coil is named on the side opposite the shunt capacitor, so one flag settles both words.
    auto side = [&](const char* what, const filter::LNetwork& n) {
      return std::string(what) + ": series L " + fixed(n.L * 1e6, 3) + " uH on the " +
             (n.shuntAtFilter ? "system" : "filter") + " side, shunt C " + fixed(n.C * 1e12, 2) +
             " pF on the " + (n.shuntAtFilter ? "filter" : "system") + " side\n";
    };
    out += "Matching to " + fixed(m.systemOhms, 1) + " ohm (L networks, inductor Q " +
           fixed(m.inductorQ, 0) + ")\n";
    out += side("  input", m.input) + side("  output", m.output);
  } else {
    out += "Matching to " + fixed(m.systemOhms, 1) + " ohm: transformers of turns ratio " +
           fixed(m.turnsIn, 3) + " : 1 (input) and " + fixed(m.turnsOut, 3) +
           " : 1 (output), filter side to system side\n";
  }
  out += "\n                          refined       built   classical lossless\n";
  // Labels must be at most 24 characters: the count of blanks is unsigned and a longer label would
  // make it wrap. The three values are refined, built and classical, as in the heading.
  auto row = [&](const char* name, double a, double b, double c, int decimals) {
    out += std::string(name) + std::string(24 - std::string(name).size(), ' ') +
           padded(fixed(a, decimals), 9) + padded(fixed(b, decimals), 12) +
           padded(fixed(c, decimals), 12) + "\n";
  };
  const filter::Figures& r = d.figures;
  const filter::Figures& b = d.builtFigures;
  const filter::Figures& p = d.plain;
  row("centre Hz", r.centre, b.centre, p.centre, 1);
  row("loss at centre dB", r.lossDb, b.lossDb, p.lossDb, 2);
  row("ripple dB", r.rippleDb, b.rippleDb, p.rippleDb, 3);
  row("bandwidth Hz", r.bandwidth, b.bandwidth, p.bandwidth, 1);
  row("-3 dB bandwidth Hz", r.bandwidth3, b.bandwidth3, p.bandwidth3, 1);
  row("-6 dB bandwidth Hz", r.bandwidth6, b.bandwidth6, p.bandwidth6, 1);
  row("-60 dB bandwidth Hz", r.bandwidth60, b.bandwidth60, p.bandwidth60, 1);
  row("shape factor", r.shapeFactor, b.shapeFactor, p.shapeFactor, 3);
  row("ultimate dB", r.ultimateDb, b.ultimateDb, p.ultimateDb, 1);
  row("delay at centre us", r.delayCentre * 1e6, b.delayCentre * 1e6, p.delayCentre * 1e6, 1);
  row("delay peak us", r.delayPeak * 1e6, b.delayPeak * 1e6, p.delayPeak * 1e6, 1);
  row("return loss dB", r.returnLossDb, b.returnLossDb, p.returnLossDb, 1);
  const filter::Tolerances& t = d.tolerances;
  out += "\nSpread (5th to 95th percentile of " + std::to_string(t.trials) +
         " trials, capacitors +-" + fixed(options.capTolerance * 100, 1) +
         " %, crystals by their uncertainties):\n";
  out += "  bandwidth " + fixed(t.bandwidth.low, 1) + " to " + fixed(t.bandwidth.high, 1) +
         " Hz (-3 dB: " + fixed(t.bandwidth3.low, 1) + " to " + fixed(t.bandwidth3.high, 1) +
         " Hz), ripple " + fixed(t.rippleDb.low, 3) + " to " + fixed(t.rippleDb.high, 3) +
         " dB, loss " + fixed(t.lossDb.low, 2) + " to " + fixed(t.lossDb.high, 2) + " dB\n";
  out += "\nq0 = Qu BW / f0 with the worst crystal's Qu: " + fixed(d.q0, 1) +
         "; exact compensation needs more than " + fixed(d.limit, 2) + ", the design " +
         fixed(1.5 * d.limit, 2) + "\n";
  // Met lists the passing line of each check; not met lists only the shortfalls, already in order
  // with the leading one first.
  out += d.met ? "The response asked for is met:" : "The response asked for is not met:";
  if (d.met) {
    for (const Check& c : d.checks) {
      out += "\n  " + c.passes;
    }
  } else {
    for (const std::string& s : d.shortfalls) {
      out += "\n  " + s;
    }
  }
  out += "\n";
  return out;
}

// A figure not found (NaN) is null.
nlohmann::ordered_json number(double v) {
  return std::isnan(v) ? nlohmann::ordered_json() : nlohmann::ordered_json(v);
}

nlohmann::ordered_json figuresJson(const filter::Figures& f) {
  return {{"centre_Hz", number(f.centre)},
          {"loss_dB", number(f.lossDb)},
          {"ripple_dB", number(f.rippleDb)},
          {"bandwidth_Hz", number(f.bandwidth)},
          {"bandwidth_3dB_Hz", number(f.bandwidth3)},
          {"bandwidth_6dB_Hz", number(f.bandwidth6)},
          {"bandwidth_60dB_Hz", number(f.bandwidth60)},
          {"shape_factor", number(f.shapeFactor)},
          {"ultimate_dB", number(f.ultimateDb)},
          {"delay_centre_s", number(f.delayCentre)},
          {"delay_peak_s", number(f.delayPeak)},
          {"return_loss_dB", number(f.returnLossDb)}};
}

// The same checks as in the table, in the order made. "within" appears only for that relation and
// the reference only where a check has one, so a reader must not expect them in each entry.
nlohmann::ordered_json checksJson(const std::vector<Check>& checks) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const Check& c : checks) {
    nlohmann::ordered_json j{{"name", c.name}, {"unit", c.unit}, {"value", number(c.value)}};
    j["relation"] = c.relation == Relation::AtMost    ? "at_most"
                    : c.relation == Relation::AtLeast ? "at_least"
                                                      : "within";
    j["bound"] = number(c.bound);
    if (c.relation == Relation::Within) {
      j["within"] = number(c.within);
    }
    if (!c.reference.empty()) {
      j["reference"] = c.reference;
      j["reference_value"] = number(c.referenceValue);
    }
    j["met"] = c.met;
    all.push_back(j);
  }
  return all;
}

// The report for programs: unrounded values in base units, where the table rounds and shows pF and
// uH. The ordered type keeps the keys as they are added here.
std::string json(const FilterOptions& options, const Design& d) {
  nlohmann::ordered_json j;
  j["response"] = options.response == filter::Response::Butterworth ? "butterworth" : "chebyshev";
  if (options.response == filter::Response::Chebyshev) {
    j["ripple_dB"] = options.rippleDb;
  }
  j["bandwidth_Hz"] = options.bandwidth;
  j["poles"] = d.chosen.size();
  j["met"] = d.met;
  j["shortfalls"] = d.shortfalls;
  j["checks"] = checksJson(d.checks);
  j["q0"] = d.q0;
  j["compensation_limit"] = d.limit;
  const filter::Ladder& l = d.refined.ladder;
  nlohmann::ordered_json positions = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < l.crystals.size(); ++i) {
    // Positions count from 1 as in the table. The built value is a pair of capacitances, the
    // second 0 where one capacitor is enough, and the last position has no coupling keys.
    nlohmann::ordered_json p{
        {"position", i + 1},
        {"crystal", l.crystals[i].name},
        {"fr_Hz", l.crystals[i].fr},
        {"Rs_ohm", l.crystals[i].Rs},
        {"Ls_H", l.crystals[i].Ls},
        {"Co_F", l.crystals[i].Co},
        {"series_F", l.seriesC[i]},
        {"series_built_F", {d.built.seriesC[i].first, d.built.seriesC[i].second}}};
    if (i + 1 < l.crystals.size()) {
      p["coupling_F"] = l.couplingC[i];
      p["coupling_built_F"] = {d.built.couplingC[i].first, d.built.couplingC[i].second};
    }
    positions.push_back(p);
  }
  j["positions"] = positions;
  j["R1_ohm"] = l.R1;
  j["R2_ohm"] = l.R2;
  const filter::Matching& m = d.matching;
  j["system_ohm"] = m.systemOhms;
  if (m.kind == filter::MatchingKind::LNetwork) {
    // The JSON library makes an object of a braced list whose items are all pairs led by a string,
    // and an array of others, such as the low and high bounds under "spread".
    j["matching"] = {
        {"kind", "l-network"},
        {"inductor_Q", m.inductorQ},
        {"input",
         {{"L_H", m.input.L}, {"C_F", m.input.C}, {"shunt_at_filter", m.input.shuntAtFilter}}},
        {"output",
         {{"L_H", m.output.L}, {"C_F", m.output.C}, {"shunt_at_filter", m.output.shuntAtFilter}}}};
  } else {
    j["matching"] = {{"kind", "transformer"}, {"turns_in", m.turnsIn}, {"turns_out", m.turnsOut}};
  }
  j["refined"] = figuresJson(d.figures);
  j["built"] = figuresJson(d.builtFigures);
  j["classical_lossless"] = figuresJson(d.plain);
  j["spread"] = {{"trials", d.tolerances.trials},
                 {"bandwidth_Hz", {d.tolerances.bandwidth.low, d.tolerances.bandwidth.high}},
                 {"bandwidth_3dB_Hz", {d.tolerances.bandwidth3.low, d.tolerances.bandwidth3.high}},
                 {"ripple_dB", {d.tolerances.rippleDb.low, d.tolerances.rippleDb.high}},
                 {"loss_dB", {d.tolerances.lossDb.low, d.tolerances.lossDb.high}}};
  return j.dump(2) + "\n";
}

// The plot: the loss against the offset from the centre over the span and zoomed on the
// passband, the group delay over the passband; the classical lossless design dashed beside.
std::string plot(const Design& d, const FilterOptions& options) {
  std::string svg;
  const double width = 800;
  const double height = 900;
  svgBegin(svg, width, height);
  struct Panel {
    double top;
    double low;
    double high;
    double minDb;
    double maxDb;
    bool delay;
    const char* title;
  };
  const double f0 = d.figures.centre;
  const double bw = options.bandwidth;
  // Each panel is 230 high, so these tops leave room for a title above and labels below: the first
  // ends at 270 and the second starts at 330, the last ends at 850 with the caption at 888.
  // Offsets are in Hz from the centre; the delay panel's 0, 0 is replaced by a range taken from
  // the curves.
  const Panel panels[] = {
      {40, d.span.low - f0, d.span.high - f0, -100, 0, false, "Response over the span (dB)"},
      {330, -0.75 * bw, 0.75 * bw, -6, 0.5, false, "Passband (dB)"},
      {620, -0.6 * bw, 0.6 * bw, 0, 0, true, "Group delay (us)"},
  };
  // The returned function holds references to the ladder and the matching, so both must outlive
  // its use; none and plainLadder are kept in variables for the whole plot.
  auto analysis = [&](const filter::Ladder& ladder, const filter::Matching& matching) {
    return [&ladder, &matching](double f) { return filter::analyse(ladder, matching, f); };
  };
  const filter::Matching none;
  const filter::Ladder plainLadder = filter::lossless(d.classical.ladder);
  for (const Panel& panel : panels) {
    const double left = 80;
    const double right = width - 30;
    const double panelHeight = 230;
    svgRectangle(svg, {left, panel.top}, right - left, panelHeight, SvgStroke{}, "none");
    svgText(svg, {left, panel.top - 8}, panel.title, SvgFont{}, SvgAnchor::Start, "#000000");
    // This curve is of the built ladder, about the refined design's centre, while the classical
    // one is sampled about its own f0. Plotted by offset, the two lie over each other even where
    // their centres differ.
    const filter::Curve real = filter::sampleCurve(analysis(d.built.ladder, d.builtMatching),
                                                   f0 + panel.low, f0 + panel.high, 600);
    const filter::Curve classical = filter::sampleCurve(
        analysis(plainLadder, none), d.classical.f0 + panel.low, d.classical.f0 + panel.high, 600);
    double minY = panel.minDb;
    double maxY = panel.maxDb;
    // The delay scale starts at 0 and reaches 10 % above the larger peak of the two curves, in
    // microseconds, so neither peak is clipped.
    if (panel.delay) {
      maxY = 0;
      for (const double v : real.delay) {
        maxY = std::max(maxY, v * 1e6);
      }
      for (const double v : classical.delay) {
        maxY = std::max(maxY, v * 1e6);
      }
      maxY *= 1.1;
    }
    // Values outside the scale are drawn along the panel's edge. SVG's y grows downward, so maxY
    // is at the top: in the first panel -50 dB lies at 40 + 50 / 100 * 230 = 155.
    auto toPoint = [&](double offset, double y) {
      const double clipped = std::clamp(y, minY, maxY);
      return SvgPoint{left + (offset - panel.low) / (panel.high - panel.low) * (right - left),
                      panel.top + (maxY - clipped) / (maxY - minY) * panelHeight};
    };
    auto curve = [&](const filter::Curve& c, double centre, double least) {
      std::vector<SvgPoint> points;
      for (std::size_t i = 0; i < c.f.size(); ++i) {
        // The loss is turned over and taken from the reference passed in: a loss of 5 dB with a
        // reference of 2 dB is drawn at -3.
        const double y = panel.delay ? c.delay[i] * 1e6 : -(c.lossDb[i] - least);
        points.push_back(toPoint(c.f[i] - centre, y));
      }
      return points;
    };
    svgPolyline(svg, curve(classical, d.classical.f0, d.plain.lossDb),
                SvgStroke{.colour = "#7f7f7f", .width = 1.2, .dash = "5,4"});
    svgPolyline(svg, curve(real, f0, d.builtFigures.lossDb),
                SvgStroke{.colour = "#1f77b4", .width = 1.6, .dash = {}});
    // Five marks on each axis, at quarters of its range. With a bandwidth of 400 Hz the passband
    // panel is marked at -300, -150, 0, 150 and 300 Hz.
    for (int k = 0; k <= 4; ++k) {
      const double y = minY + (maxY - minY) * k / 4;
      const SvgPoint at = toPoint(panel.low, y);
      svgText(svg, {left - 6, at.y + 4}, fixed(y, panel.delay ? 0 : 1), SvgFont{.size = 11},
              SvgAnchor::End, "#000000");
      const double x = panel.low + (panel.high - panel.low) * k / 4;
      const SvgPoint bottom = toPoint(x, minY);
      svgText(svg, {bottom.x, panel.top + panelHeight + 16}, fixed(x, 0) + " Hz",
              SvgFont{.size = 11}, SvgAnchor::Middle, "#000000");
    }
  }
  svgText(svg, {80, height - 12},
          "Blue: the filter as built (loss from its least); grey dashes: the classical design, "
          "lossless",
          SvgFont{.size = 12}, SvgAnchor::Start, "#000000");
  svgEnd(svg);
  return svg;
}

// Each step runs only if the one before it worked, so a file is committed only after the writing
// succeeded; the reason for a failure goes to the errors with the path.
bool writeFile(FileSystem& fs, const std::string& path, const std::string& bytes,
               std::string& errors) {
  OutputFile file;
  std::string reason;
  if (!beginOutputFile(fs, path, file, reason) || !writeOutputFile(file, bytes, reason) ||
      !commitOutputFile(file, reason)) {
    errors += "pizora-filter: " + path + ": " + reason + "\n";
    return false;
  }
  return true;
}

}  // namespace

Result<std::vector<Crystal>> readCrystals(const FilterOptions& options, FileSystem& fs,
                                          ChunkSource& standardInput, std::string& warnings) {
  CrystalInputOptions taken;
  taken.referenceDbm = options.referenceDbm;
  // Declared outside the if because taken keeps a pointer to it, which must hold until the
  // crystals have been read below.
  Sweep through;
  if (!options.referenceFile.empty()) {
    Result<Sweep> read = readSweepFile(fs, options.referenceFile, taken, true);
    if (!read) {
      return tl::unexpected(read.error());
    }
    through = std::move(*read);
    taken.through = &through;
  }
  const Result<std::vector<InputCrystal>> read =
      readCrystals(options.inputs, options.sweepPairs, fs, standardInput, taken);
  if (!read) {
    return tl::unexpected(read.error());
  }
  std::vector<Crystal> crystals;
  for (const InputCrystal& crystal : *read) {
    const std::optional<double>& set = crystal.crystal.readings.earlier.set;
    // When a set is asked for, a crystal without one is left out too. Skipping before
    // designCrystal also keeps out the warnings of crystals not used.
    if (options.set && (!set || *set != *options.set)) {
      continue;
    }
    crystals.push_back(designCrystal(crystal, warnings));
  }
  return crystals;
}

// Returns 0 if the response is met and the files are written, else 1. The report goes to output;
// notes and errors both go to errors, so text there does not by itself mean a failure.
int runFilter(const FilterOptions& options, FileSystem& fs, ChunkSource& standardInput,
              std::string& output, std::string& errors) {
  std::string warnings;
  const Result<std::vector<Crystal>> read = readCrystals(options, fs, standardInput, warnings);
  errors += warnings;
  if (!read) {
    errors += shownText("pizora-filter: " + problemText(read.error())) + "\n";
    return 1;
  }
  std::vector<Crystal> crystals = *read;
  // Without --poles every crystal given becomes a pole, and more than kMaxOrder of them are then
  // refused below.
  const int poles = options.poles.value_or(static_cast<int>(crystals.size()));
  const std::string given =
      "pizora-filter: " + std::to_string(crystals.size()) + " crystals given" +
      (options.set ? " in set " + std::to_string(*options.set) : std::string()) + ": ";
  if (static_cast<int>(crystals.size()) < filter::kMinOrder) {
    errors += given + "a filter needs at least 2\n";
    return 1;
  }
  if (static_cast<int>(crystals.size()) < poles) {
    errors += given + "a filter of " + std::to_string(poles) + " poles needs " +
              std::to_string(poles) + "\n";
    return 1;
  }
  if (poles > filter::kMaxOrder) {
    errors += given + "at most 12 poles can be designed; --poles chooses among them\n";
    return 1;
  }
  Design d;
  d.prototype = {options.response, poles, options.rippleDb};
  d.chosen = filter::closestCrystals(crystals, poles);
  if (static_cast<int>(crystals.size()) > poles) {
    std::string names;
    for (const Crystal& c : d.chosen) {
      names += (names.empty() ? "" : ", ") + c.name;
    }
    errors += "pizora-filter: the " + std::to_string(poles) +
              " crystals whose fr lie closest: " + names + "\n";
  }
  const std::vector<Crystal> ordered = filter::ladderOrder(d.chosen);
  const Result<filter::Classical> classical =
      filter::classicalDesign(ordered, d.prototype, options.bandwidth);
  if (!classical) {
    errors += "pizora-filter: " + classical.error().message + "; the widest bandwidth these " +
              "crystals allow is " + fixed(filter::widestBandwidth(ordered, d.prototype), 0) +
              " Hz\n";
    return 1;
  }
  d.classical = *classical;
  auto measure = [&](const filter::Ladder& ladder, const filter::Matching& matching,
                     const filter::Span& span) {
    return filter::measureFigures([&](double f) { return filter::analyse(ladder, matching, f); },
                                  d.prototype, span);
  };
  // Redoes the steps that follow from a ripple aimed at, each needing the one before: the span and
  // the matching use the refined f0. Only the refinement sees the aimed prototype; the span and
  // the figures stay with d.prototype, so both attempts are judged by the ripple asked.
  auto design = [&](const filter::Prototype& aimed) {
    d.refined = filter::refine(d.classical, aimed, options.bandwidth);
    d.span = filter::spanFor(d.prototype, d.refined.f0, options.bandwidth);
    d.matching = filter::matchingFor(d.refined.ladder, options.matching, options.systemOhms,
                                     options.inductorQ, d.refined.f0);
    d.figures = measure(d.refined.ladder, d.matching, d.span);
  };
  design(d.prototype);
  // The matching's own reactance moves a little over the band, and with it the ends' tuning:
  // where that lifts the ripple above the one asked, the design aims lower by as much again.
  if (options.response == filter::Response::Chebyshev && d.figures.rippleDb > options.rippleDb) {
    // With 0.1 dB asked and 0.14 dB found, the second attempt aims at 0.1 - 1.5 * 0.04 = 0.04 dB.
    // If its ripple is no lower, the copy puts back the first design with all that belongs to it.
    const Design first = d;
    filter::Prototype aimed = d.prototype;
    aimed.rippleDb -= 1.5 * (d.figures.rippleDb - options.rippleDb);
    design(aimed);
    if (d.figures.rippleDb >= first.figures.rippleDb) {
      d = first;
    }
  }
  const double f0 = d.refined.f0;
  // A pair where the nearest value is off by more than 0.5 %: a mesh's tuning moves by a share of
  // the bandwidth for each per cent of its series capacitor.
  d.built = filter::withStandardParts(d.refined.ladder, options.series, 0.005);
  // The matching is carried over as computed; only the ladder's capacitors are rounded.
  d.builtMatching = d.matching;
  d.builtFigures = measure(d.built.ladder, d.builtMatching, d.span);
  // The reference column: no crystal loss, a default Matching, and a span about the classical f0,
  // which may differ from the refined one.
  d.plain = measure(filter::lossless(d.classical.ladder), filter::Matching{},
                    filter::spanFor(d.prototype, d.classical.f0, options.bandwidth));
  d.tolerances = filter::toleranceAnalysis(d.built.ladder, d.builtMatching, d.prototype, d.span,
                                           options.capTolerance, 100);
  d.q0 = filter::normalisedQ(d.chosen, options.bandwidth, f0);
  d.limit = filter::predistortionLimit(d.prototype);
  // What is met is the design with its matching, before the parts are rounded.
  auto check = [&](Check c) {
    c.met = holds(c.relation, c.value, c.bound, c.within);
    d.checks.push_back(std::move(c));
  };
  const filter::Figures& r = d.figures;
  // Within 1 % either side: 500 Hz asked lets 495 to 505 Hz pass.
  check({.name = "bandwidth",
         .unit = "Hz",
         .value = r.bandwidth,
         .relation = Relation::Within,
         .bound = options.bandwidth,
         .within = 0.01 * options.bandwidth,
         .passes = "bandwidth " + fixed(r.bandwidth, 1) + " Hz, within 1 % of " +
                   fixed(options.bandwidth, 1) + " Hz",
         .fails = "the bandwidth is " + fixed(r.bandwidth, 1) + " Hz"});
  // A margin of 0.005 dB on the ripple asked, so 0.1 dB allows 0.105. Butterworth has no ripple to
  // ask for and is allowed 0.05 dB.
  const double rippleAllowed =
      options.response == filter::Response::Chebyshev ? options.rippleDb + 0.005 : 0.05;
  check({.name = "ripple",
         .unit = "dB",
         .value = r.rippleDb,
         .bound = rippleAllowed,
         .passes =
             "ripple " + fixed(r.rippleDb, 3) + " dB, at most " + fixed(rippleAllowed, 3) + " dB",
         .fails = "the ripple is " + fixed(r.rippleDb, 3) + " dB"});
  // The refinement must not buy flatness with selectivity: the -60 dB bandwidth at most 5 %
  // wider than that of a lossless design of the ripple asked, where the classical lossless design
  // reaches -60 dB within the span: that design's where it meets the ripple asked, else the wider
  // of it and the ideal response's (a classical design that misses its ripple has skirts no
  // design of the ripple asked can have).
  const filter::Skirts skirts =
      filter::referenceSkirts(d.classical, d.prototype, options.bandwidth);
  // NaN means that there is no reference to compare with, and the check is then left out rather
  // than failed. A reference of 1000 Hz allows 1050 Hz.
  if (!std::isnan(skirts.bandwidth60)) {
    const double widest60 = 1.05 * skirts.bandwidth60;
    const bool ideal = skirts.reference == filter::SkirtReference::IdealResponse;
    const std::string whose = ideal ? "the ideal response's" : "the classical lossless design's";
    check({.name = "bandwidth_60dB",
           .unit = "Hz",
           .value = r.bandwidth60,
           .bound = widest60,
           .reference = ideal ? "ideal" : "classical_lossless",
           .referenceValue = skirts.bandwidth60,
           .passes = "-60 dB bandwidth " + fixed(r.bandwidth60, 1) + " Hz, at most " +
                     fixed(widest60, 1) + " Hz (" + whose + " and 5 %)",
           .fails = "the -60 dB bandwidth is " + fixed(r.bandwidth60, 1) +
                    " Hz, more than 5 % above " + whose + " " + fixed(skirts.bandwidth60, 1) +
                    " Hz"});
  }
  check({.name = "loss",
         .unit = "dB",
         .value = r.lossDb,
         .bound = options.maxLossDb,
         .passes = "loss at the centre " + fixed(r.lossDb, 2) + " dB, at most --max-loss " +
                   fixed(options.maxLossDb, 2) + " dB",
         .fails = "the loss at the centre, " + fixed(r.lossDb, 2) + " dB, is above --max-loss " +
                  fixed(options.maxLossDb, 2) + " dB"});
  Check q0{.name = "q0",
           .unit = "",
           .value = d.q0,
           .relation = Relation::AtLeast,
           .bound = 1.5 * d.limit,
           .passes = "q0 " + fixed(d.q0, 1) + ", at least " + fixed(1.5 * d.limit, 2) +
                     " (1.5 times the limit)",
           .leads = true};
  // The text is worked out only when it will be shown, by the same test check() makes.
  if (!holds(q0.relation, q0.value, q0.bound, q0.within)) {
    // The least q0 that the rule and --max-loss allow, by the closed-form loss of an exact
    // compensation (the crystals' Co adds some, as the refinement would show); the bandwidth
    // grows with q0.
    double low = 1.5 * d.limit;
    double high = 1e6;
    if (filter::compensationLossDb(d.prototype, low) > options.maxLossDb) {
      // Halves the range on a logarithmic scale, as it may span several decades. The loss at low
      // stays above --max-loss, and high moves down to each q0 found to keep within it, which is
      // why high is the result.
      for (int i = 0; i < 60; ++i) {
        const double mid = std::sqrt(low * high);
        (filter::compensationLossDb(d.prototype, mid) > options.maxLossDb ? low : high) = mid;
      }
      low = high;
    }
    // The bandwidth is proportional to q0, so the one these crystals allow is scaled by low / q0:
    // 300 Hz at a q0 of 10, with 15 needed, gives 450 Hz.
    q0.fails = "q0 " + fixed(d.q0, 1) + " is below 1.5 times the limit " + fixed(d.limit, 2) +
               ": these crystals allow about " + fixed(options.bandwidth * low / d.q0, 0) +
               " Hz, at a loss of about " + fixed(filter::compensationLossDb(d.prototype, low), 1) +
               " dB";
  }
  check(std::move(q0));
  d.shortfalls = shortfallsOf(d.checks);
  d.met = std::all_of(d.checks.begin(), d.checks.end(), [](const Check& c) { return c.met; });
  output += options.json ? json(options, d) : table(options, d);
  bool written = true;
  if (!options.spice.empty()) {
    std::string title = std::to_string(poles) + "-pole " + responseName(options.response) +
                        " ladder, " + fixed(options.bandwidth, 1) + " Hz at " + fixed(f0, 1) +
                        " Hz, from pizora-filter";
    written =
        writeFile(fs, options.spice,
                  filter::spiceNetlist(d.built.ladder, d.builtMatching, "FILTER", title), errors) &&
        written;
  }
  if (!options.plot.empty()) {
    // Calling writeFile first in the && lets the plot still be written after a failed netlist;
    // with written in front it would be skipped.
    written = writeFile(fs, options.plot, plot(d, options), errors) && written;
  }
  return d.met && written ? 0 : 1;
}

}  // namespace pizora::filtertool
