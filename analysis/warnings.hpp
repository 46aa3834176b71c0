// What the tool says of a solved crystal beside its values: a warning where the values may be
// wrong (the -3 dB method past its reach, values no quartz crystal has, a pair of sweeps that
// disagree), every one with a code and a text from one table; and the refusal of values that
// cannot be a crystal at all. The decisions are pure: the run writes them out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/readings.hpp"
#include "analysis/solution.hpp"
#include "formats/sweep.hpp"

namespace pizora {

enum class Warning {
  Loading,
  Frequency,
  MotionalCapacitance,
  ShuntCapacitance,
  Losses,
  Pair,
  DefaultOptions,
  Misfit
};

struct WarningReason {
  Warning warning;
  std::string_view code;  // for the warnings column: one word
  std::string_view text;  // for the line on standard error
};

// The bounds of a quartz crystal, from watch crystals (32.768 kHz, Cs a few fF, Co about 1 pF)
// and the flexural bars below them to the overtones and inverted-mesa fundamentals of a few
// hundred MHz (Cs under 1 fF), and the low-MHz fundamentals with the largest Cs (tens of fF)
// and Co (up to about 7 pF, and the fixture's stray beside it). The bounds stand well outside
// those, since the -3 dB method's own errors and a poor fp widen what is solved; readings in the
// wrong unit land far outside them: MHz typed into kHz columns make Cs and Co a thousand times
// too large, kHz typed into MHz columns fs a thousand times too high.
inline constexpr double kHighestLoading = 0.3;
inline constexpr double kLowestFsKHz = 1;
inline constexpr double kHighestFsKHz = 500000;
inline constexpr double kLowestCsPf = 0.0001;
inline constexpr double kHighestCsPf = 0.2;
inline constexpr double kLowestCoPf = 0.1;
inline constexpr double kHighestCoPf = 200;
// Q fs in Hz: the losses of quartz itself bound it near 1.6e13 for the best resonators.
inline constexpr double kHighestQTimesFsHz = 2e13;
// Below this Q the readings are of no crystal at all: a refusal, not a warning.
inline constexpr double kLowestQ = 1000;

// The texts follow the figures that raised them: "k 0.833: above 0.3, where ...".
inline constexpr WarningReason kWarningReasons[] = {
    {Warning::Loading, "loading",
     "above 0.3, where the -3 dB method is not to be trusted (a smaller fixture lowers k)"},
    {Warning::Frequency, "fs",
     "outside 1 kHz to 500 MHz, where quartz crystals are made (a frequency in the wrong unit?)"},
    {Warning::MotionalCapacitance, "Cs",
     "outside 0.1 fF to 200 fF, a quartz crystal's motional capacitance (readings in the wrong "
     "unit?)"},
    {Warning::ShuntCapacitance, "Co",
     "outside 0.1 pF to 200 pF, a quartz crystal's shunt capacitance"},
    {Warning::Losses, "Q", "above 2e13 Hz, beyond the losses of quartz itself"},
    {Warning::Pair, "pair",
     "farther apart than the two sweeps' point spacings allow (sweeps of two crystals?)"},
    {Warning::DefaultOptions, "options", "read as the format's default, GHz S MA R 50"},
    {Warning::Misfit, "misfit", "a spurious mode, an error of calibration, or no crystal at all?"},
};

// One warning raised for one crystal, with the figures that raised it ("k 0.452").
struct RaisedWarning {
  Warning warning = Warning::Loading;
  std::string figures;
};

const WarningReason& reasonOf(Warning warning);

// "FIGURES: TEXT", for the line on standard error.
std::string warningMessage(const RaisedWarning& raised);

// The codes, in the order raised, separated by a blank ("loading Co"); empty for none.
std::string warningCodes(const std::vector<RaisedWarning>& warnings);

// The warnings of a solved crystal's values, in the table's order.
std::vector<RaisedWarning> solutionWarnings(const Readings& readings, const Solution& solution);

// Where a narrow and a wide sweep of one crystal (fs found on the narrow one) disagree: the
// wide sweep's highest point, where its span holds fs, lies farther from fs than the spacings
// of the two sweeps' points (and a tenth of the -3 dB width, for noise on a flat top) allow.
std::optional<RaisedWarning> pairWarning(const Sweep& narrow, const Sweep& wide,
                                         const MeasurementSet& found);

// Where a Touchstone file had no option line and was read with the format's defaults: its
// units may be wrong, so the crystal found on it is warned of.
std::optional<RaisedWarning> defaultOptionsWarning(const Sweep& sweep);

// Empty where the solved values can be a crystal's, else why not: a Q below 1000, or a motional
// or shunt value not above 0.
std::string refusalOf(const Solution& solution);

}  // namespace pizora
