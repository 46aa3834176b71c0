// The columns the tool writes, each once: its CSV title, its JSON key, how the stored value is
// written, when it is there at all, and its place, heading and cell in the table for people.
// The CSV and the JSON write them in this order, the readings before the carried columns and the
// solved values after them; the readers take the titles and keys to know the tool's own output
// when it comes back as an input and to leave what is solved again.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "numbers/number_kind.hpp"

namespace pizora {

// What a column holds: the readings (Name to MeasuredCo), then what is solved.
enum class OutputValue {
  // clang-format off
  Name, f1, f2, fs, fp, As, Fixture, MeasuredCo,
  dF, Rs, XL, Cs, Ls, Q, Xp, Co, B, k, fL, RL,
  Method, fr, u_fr, u_Rs, u_Ls, u_Cs, u_Co, u_Q,
  MisfitDb, MisfitDegrees, BandMisfitDb, BandMisfitDegrees, Set, Warnings
  // clang-format on
};

// When a column is written: never, always, or in a run that has what it needs (some input with
// a measured Co, a load capacitance, --match, some input a sweep, some sweep fitted).
enum class Shown { Never, Always, MeasuredCo, LoadCapacitance, Sets, FoundReadings, Fitted };

// How the table writes a value: with 3 decimals, or with 4 or 3 significant digits; a value
// with an uncertainty (a fitted one) in the concise form "12.00430(60)" instead.
enum class TableCell { Fixed3, Significant4, Significant3 };

// Where a column has no value (no fp read, no measured Co, in no set), the CSV leaves its field
// empty, the JSON writes null and the table "-".
struct OutputColumn {
  OutputValue value;
  std::string_view csvTitle;
  std::string_view jsonKey;
  bool solved;      // after the carried columns, and solved again when the output is read back
  NumberKind kind;  // the value as stored: its shortest text in the CSV and the JSON
  Shown shown = Shown::Always;  // in the CSV and the JSON
  // The table: its columns in the order of `tablePlace`.
  Shown inTable = Shown::Never;
  int tablePlace = 0;
  std::string_view tableHeading = {};
  int tableWidth = 0;
  TableCell cell = TableCell::Fixed3;
  double tableScale = 1;  // the table's unit against the stored one (fF for pF: 1000)
  // The column of the value's standard uncertainty, where a fit gives one (Name: none).
  OutputValue uncertainty = OutputValue::Name;
};

namespace output_columns {
constexpr int kWide = 13;  // frequencies to the Hz
constexpr int kCell = 10;
constexpr int kConcise = 15;  // a value and its uncertainty, in a run that fits
}  // namespace output_columns

inline constexpr OutputColumn kOutputColumns[] = {
    {.value = OutputValue::Name,
     .csvTitle = "name",
     .jsonKey = "name",
     .solved = false,
     .kind = NumberKind::Double},
    {.value = OutputValue::f1,
     .csvTitle = "f1 [kHz]",
     .jsonKey = "f1_kHz",
     .solved = false,
     .kind = NumberKind::Double,
     .inTable = Shown::FoundReadings,
     .tablePlace = 2,
     .tableHeading = "f1 kHz",
     .tableWidth = output_columns::kWide},
    {.value = OutputValue::f2,
     .csvTitle = "f2 [kHz]",
     .jsonKey = "f2_kHz",
     .solved = false,
     .kind = NumberKind::Double,
     .inTable = Shown::FoundReadings,
     .tablePlace = 3,
     .tableHeading = "f2 kHz",
     .tableWidth = output_columns::kWide},
    {.value = OutputValue::fs,
     .csvTitle = "fs [kHz]",
     .jsonKey = "fs_kHz",
     .solved = false,
     .kind = NumberKind::Double,
     .inTable = Shown::Always,
     .tablePlace = 1,
     .tableHeading = "fs kHz",
     .tableWidth = output_columns::kWide},
    {.value = OutputValue::fp,
     .csvTitle = "fp [kHz]",
     .jsonKey = "fp_kHz",
     .solved = false,
     .kind = NumberKind::Double,
     .inTable = Shown::FoundReadings,
     .tablePlace = 4,
     .tableHeading = "fp kHz",
     .tableWidth = output_columns::kWide},
    {.value = OutputValue::As,
     .csvTitle = "As [dB]",
     .jsonKey = "As_dB",
     .solved = false,
     .kind = NumberKind::Single,
     .inTable = Shown::FoundReadings,
     .tablePlace = 5,
     .tableHeading = "As dB",
     .tableWidth = output_columns::kCell},
    {.value = OutputValue::Fixture,
     .csvTitle = "fixture [ohm]",
     .jsonKey = "fixture_ohm",
     .solved = false,
     .kind = NumberKind::Double,
     .inTable = Shown::Always,
     .tablePlace = 13,
     .tableHeading = "R0 ohm",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant4},
    // A measured Co, an input, under a title of its own: the solved Co takes "Co [pF]", which a
    // readings file uses for a measured one.
    {.value = OutputValue::MeasuredCo,
     .csvTitle = "Co measured [pF]",
     .jsonKey = "Co_measured_pF",
     .solved = false,
     .kind = NumberKind::Single,
     .shown = Shown::MeasuredCo},
    {.value = OutputValue::dF,
     .csvTitle = "dF [kHz]",
     .jsonKey = "dF_kHz",
     .solved = true,
     .kind = NumberKind::Double},
    {.value = OutputValue::Rs,
     .csvTitle = "Rs [ohm]",
     .jsonKey = "Rs_ohm",
     .solved = true,
     .kind = NumberKind::Single,
     .inTable = Shown::Always,
     .tablePlace = 6,
     .tableHeading = "Rs ohm",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant4,
     .uncertainty = OutputValue::u_Rs},
    {.value = OutputValue::XL,
     .csvTitle = "XL [ohm]",
     .jsonKey = "XL_ohm",
     .solved = true,
     .kind = NumberKind::Single},
    {.value = OutputValue::Cs,
     .csvTitle = "Cs [pF]",
     .jsonKey = "Cs_pF",
     .solved = true,
     .kind = NumberKind::Single,
     .inTable = Shown::Always,
     .tablePlace = 8,
     .tableHeading = "Cs fF",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant4,
     .tableScale = 1000,
     .uncertainty = OutputValue::u_Cs},
    {.value = OutputValue::Ls,
     .csvTitle = "Ls [mH]",
     .jsonKey = "Ls_mH",
     .solved = true,
     .kind = NumberKind::Single,
     .inTable = Shown::Always,
     .tablePlace = 7,
     .tableHeading = "Ls mH",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant4,
     .uncertainty = OutputValue::u_Ls},
    {.value = OutputValue::Q,
     .csvTitle = "Q",
     .jsonKey = "Q",
     .solved = true,
     .kind = NumberKind::Single,
     .inTable = Shown::Always,
     .tablePlace = 10,
     .tableHeading = "Q",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant4,
     .uncertainty = OutputValue::u_Q},
    {.value = OutputValue::Xp,
     .csvTitle = "Xp [ohm]",
     .jsonKey = "Xp_ohm",
     .solved = true,
     .kind = NumberKind::Single},
    {.value = OutputValue::Co,
     .csvTitle = "Co [pF]",
     .jsonKey = "Co_pF",
     .solved = true,
     .kind = NumberKind::Single,
     .inTable = Shown::Always,
     .tablePlace = 9,
     .tableHeading = "Co pF",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant4,
     .uncertainty = OutputValue::u_Co},
    {.value = OutputValue::B,
     .csvTitle = "B [kHz]",
     .jsonKey = "B_kHz",
     .solved = true,
     .kind = NumberKind::Single,
     .inTable = Shown::Always,
     .tablePlace = 11,
     .tableHeading = "B Hz",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant4,
     .tableScale = 1000},
    {.value = OutputValue::k,
     .csvTitle = "k",
     .jsonKey = "k",
     .solved = true,
     .kind = NumberKind::Single,
     .inTable = Shown::Always,
     .tablePlace = 12,
     .tableHeading = "k",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant3},
    {.value = OutputValue::fL,
     .csvTitle = "fL [kHz]",
     .jsonKey = "fL_kHz",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::LoadCapacitance,
     .inTable = Shown::LoadCapacitance,
     .tablePlace = 14,
     .tableHeading = "fL kHz",
     .tableWidth = output_columns::kWide},
    {.value = OutputValue::RL,
     .csvTitle = "RL [ohm]",
     .jsonKey = "RL_ohm",
     .solved = true,
     .kind = NumberKind::Single,
     .shown = Shown::LoadCapacitance,
     .inTable = Shown::LoadCapacitance,
     .tablePlace = 15,
     .tableHeading = "RL ohm",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant4},
    // A fit's: how it was solved (fit, 3db), the arm's series resonance fr beside the least-loss
    // fs, the standard uncertainties, and how far the model misses the points (RMS in dB and
    // degrees over the sweep and within the -3 dB band).
    {.value = OutputValue::Method,
     .csvTitle = "method",
     .jsonKey = "method",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted,
     .inTable = Shown::Fitted,
     .tablePlace = 17,
     .tableHeading = "method",
     .tableWidth = 7},
    {.value = OutputValue::fr,
     .csvTitle = "fr [kHz]",
     .jsonKey = "fr_kHz",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted,
     .inTable = Shown::Fitted,
     .tablePlace = 16,
     .tableHeading = "fr kHz",
     .tableWidth = 18,
     .cell = TableCell::Fixed3,
     .uncertainty = OutputValue::u_fr},
    {.value = OutputValue::u_fr,
     .csvTitle = "u_fr [kHz]",
     .jsonKey = "u_fr_kHz",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted},
    {.value = OutputValue::u_Rs,
     .csvTitle = "u_Rs [ohm]",
     .jsonKey = "u_Rs_ohm",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted},
    {.value = OutputValue::u_Ls,
     .csvTitle = "u_Ls [mH]",
     .jsonKey = "u_Ls_mH",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted},
    {.value = OutputValue::u_Cs,
     .csvTitle = "u_Cs [pF]",
     .jsonKey = "u_Cs_pF",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted},
    {.value = OutputValue::u_Co,
     .csvTitle = "u_Co [pF]",
     .jsonKey = "u_Co_pF",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted},
    {.value = OutputValue::u_Q,
     .csvTitle = "u_Q",
     .jsonKey = "u_Q",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted},
    {.value = OutputValue::MisfitDb,
     .csvTitle = "misfit [dB]",
     .jsonKey = "misfit_dB",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted},
    {.value = OutputValue::MisfitDegrees,
     .csvTitle = "misfit [deg]",
     .jsonKey = "misfit_deg",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted},
    {.value = OutputValue::BandMisfitDb,
     .csvTitle = "band misfit [dB]",
     .jsonKey = "band_misfit_dB",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted},
    {.value = OutputValue::BandMisfitDegrees,
     .csvTitle = "band misfit [deg]",
     .jsonKey = "band_misfit_deg",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Fitted},
    // The matched set's number, and the codes of the row's warnings.
    {.value = OutputValue::Set,
     .csvTitle = "set",
     .jsonKey = "set",
     .solved = true,
     .kind = NumberKind::Double,
     .shown = Shown::Sets},
    {.value = OutputValue::Warnings,
     .csvTitle = "warnings",
     .jsonKey = "warnings",
     .solved = true,
     .kind = NumberKind::Double},
};

// No title or key twice: the readers tell the columns apart by them. The readings come before the
// solved values, since the carried columns stand between the two.
static_assert([] {
  for (std::size_t i = 0; i < std::size(kOutputColumns); ++i) {
    if (i > 0 && kOutputColumns[i - 1].solved && !kOutputColumns[i].solved) {
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (kOutputColumns[i].csvTitle == kOutputColumns[j].csvTitle ||
          kOutputColumns[i].jsonKey == kOutputColumns[j].jsonKey) {
        return false;
      }
    }
  }
  return true;
}());

// The carried columns a sweep's crystal fills: its file name, points and span. The CSV holds
// them as text ("1601 + 201" for a pair); the JSON as a sweep's own values: "sweep", "points"
// (a number) and "span_kHz" (two numbers), a pair's wide sweep as "wide_sweep", "wide_points"
// and "wide_span_kHz".
inline constexpr const char* kSweepTitles[] = {"sweep", "points", "span [kHz]"};
inline constexpr const char* kSweepKeys[] = {"sweep", "points", "span_kHz"};
inline constexpr const char* kWideSweepKeys[] = {"wide_sweep", "wide_points", "wide_span_kHz"};
// Between the two sweeps of a pair in the carried text.
inline constexpr std::string_view kPairJoin = " + ";
// Between the two ends of a span in the carried text.
inline constexpr std::string_view kSpanJoin = " to ";

}  // namespace pizora
