/*
 * Turns the numbers of a solved crystal, or of a narrow and a wide sweep, into raised warnings or
 * a refusal text. A deciding function returns only which warning it is and the figures behind it;
 * reasonOf supplies the code or the text from the table when warningCodes or warningMessage puts
 * them into words. Nothing here prints or keeps state between calls.
 */
#include "analysis/warnings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/text.hpp"

namespace pizora {

namespace {

// The format must hold exactly one conversion, for a double; a result past 63 characters would be
// cut short.
std::string figure(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The spacing of the sweep's points about point i: the wider of its two neighbours' gaps.
double spacingAt(const Sweep& sweep, std::size_t i) {
  // An end point has one neighbour and so one gap; a sweep of a single point gives 0.
  double spacing = 0;
  if (i > 0) {
    spacing = sweep.kHz[i] - sweep.kHz[i - 1];
  }
  if (i + 1 < sweep.kHz.size()) {
    spacing = std::max(spacing, sweep.kHz[i + 1] - sweep.kHz[i]);
  }
  return spacing;
}

}  // namespace

const WarningReason& reasonOf(Warning warning) {
  for (const WarningReason& reason : kWarningReasons) {
    if (reason.warning == warning) {
      return reason;
    }
  }
  // A warning with no row in the table gets the first row, so the reference returned is valid for
  // every value.
  return kWarningReasons[0];
}

std::string warningMessage(const RaisedWarning& raised) {
  return raised.figures + ": " + std::string(reasonOf(raised.warning).text);
}

std::string warningCodes(const std::vector<RaisedWarning>& warnings) {
  std::string codes;
  for (const RaisedWarning& raised : warnings) {
    if (!codes.empty()) {
      codes += ' ';
    }
    codes += reasonOf(raised.warning).code;
  }
  return codes;
}

// The tests are independent, so one crystal can raise several warnings, and their order here is
// the order of the codes in warningCodes. A NaN fails every comparison and raises nothing;
// refusalOf is what catches it.
std::vector<RaisedWarning> solutionWarnings(const Readings& readings, const Solution& solution) {
  const EquivalentCircuit& c = solution.circuit;
  const double fs = readings.set.fs;
  std::vector<RaisedWarning> warnings;
  // The singles are held to the bounds as singles: a value shown as the bound is within it.
  // The loading bounds the -3 dB method alone: the fit models the current Co takes.
  if (solution.method == SolvedBy::ThreeDb && solution.k > static_cast<float>(kHighestLoading)) {
    warnings.push_back({Warning::Loading, figure("k %.3g", solution.k)});
  }
  if (fs < kLowestFsKHz || fs > kHighestFsKHz) {
    warnings.push_back({Warning::Frequency, "fs " + kHzShortText(fs)});
  }
  if (c.Cs < static_cast<float>(kLowestCsPf) || c.Cs > static_cast<float>(kHighestCsPf)) {
    // Cs is held in pF and shown in fF: 0.25 pF reads "Cs 250 fF".
    warnings.push_back({Warning::MotionalCapacitance, figure("Cs %.4g fF", c.Cs * 1000.0)});
  }
  if (c.Co < static_cast<float>(kLowestCoPf) || c.Co > static_cast<float>(kHighestCoPf)) {
    warnings.push_back({Warning::ShuntCapacitance, figure("Co %.4g pF", c.Co)});
  }
  // fs is in kHz, hence the 1000: a Q of 100000 at 10000 kHz gives 1e12 Hz, within the bound.
  const double qTimesFs = static_cast<double>(c.Q) * fs * 1000;
  if (qTimesFs > kHighestQTimesFsHz) {
    warnings.push_back({Warning::Losses, figure("Q fs %.3g Hz", qTimesFs)});
  }
  return warnings;
}

std::optional<RaisedWarning> pairWarning(const Sweep& narrow, const Sweep& wide,
                                         const MeasurementSet& found) {
  if (wide.kHz.empty() || narrow.kHz.empty() || found.fs < wide.kHz.front() ||
      found.fs > wide.kHz.back()) {
    return std::nullopt;  // the wide sweep does not show fs: nothing to compare
  }
  const auto peak =
      static_cast<std::size_t>(std::max_element(wide.dB.begin(), wide.dB.end()) - wide.dB.begin());
  // The search needs ascending frequencies. It gives the size of the sweep when fs lies above its
  // last point, so the index is clamped before spacingAt uses it.
  const auto nearFs = static_cast<std::size_t>(
      std::lower_bound(narrow.kHz.begin(), narrow.kHz.end(), found.fs) - narrow.kHz.begin());
  // With points 1 kHz apart on the wide sweep and 0.01 kHz on the narrow one, and a -3 dB width of
  // 0.5 kHz, 1 + 0.01 + 0.05 = 1.06 kHz is allowed.
  const double allowed = spacingAt(wide, peak) +
                         spacingAt(narrow, std::min(nearFs, narrow.kHz.size() - 1)) +
                         (found.f2 - found.f1) / 10;
  const double apart = std::fabs(wide.kHz[peak] - found.fs);
  if (!(apart > allowed)) {
    return std::nullopt;
  }
  return RaisedWarning{Warning::Pair, "fs " + kHzFixedText(found.fs) +
                                          " and the wide sweep's peak at " +
                                          kHzFixedText(wide.kHz[peak])};
}

std::string refusalOf(const Solution& solution) {
  const EquivalentCircuit& c = solution.circuit;
  const std::pair<const char*, float> positives[] = {
      {"Rs %g ohm", c.Rs}, {"Ls %g mH", c.Ls}, {"Cs %g pF", c.Cs}, {"Co %g pF", c.Co}};
  for (const auto& [format, value] : positives) {
    // Negated so that a NaN is refused as well as zero and negative values; the first value to
    // fail is the one reported.
    if (!(value > 0)) {
      return figure(format, value) + " is not above 0: no crystal";
    }
  }
  // A Q of exactly 1000 passes and a NaN does not. The message spells out the value of kLowestQ,
  // so the two must change together.
  if (!(c.Q >= kLowestQ)) {
    return figure("Q %.4g", c.Q) + " is below 1000: no quartz crystal";
  }
  return {};
}

std::optional<RaisedWarning> defaultOptionsWarning(const Sweep& sweep) {
  if (!sweep.defaultOptions) {
    return std::nullopt;
  }
  return RaisedWarning{Warning::DefaultOptions, "no option line"};
}

}  // namespace pizora
