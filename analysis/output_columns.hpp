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
  dF, Rs, XL, Cs, Ls, Q, Xp, Co, B, k, fL, RL, Set, Warnings
  // clang-format on
};

// When a column is written: never, always, or in a run that has what it needs (some input with
// a measured Co, a load capacitance, --match, some input a sweep).
enum class Shown { Never, Always, MeasuredCo, LoadCapacitance, Sets, FoundReadings };

// How the table writes a value: with 3 decimals, or with 4 or 3 significant digits.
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
};

namespace output_columns {
constexpr int kWide = 13;  // frequencies to the Hz
constexpr int kCell = 10;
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
     .cell = TableCell::Significant4},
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
     .tableScale = 1000},
    {.value = OutputValue::Ls,
     .csvTitle = "Ls [mH]",
     .jsonKey = "Ls_mH",
     .solved = true,
     .kind = NumberKind::Single,
     .inTable = Shown::Always,
     .tablePlace = 7,
     .tableHeading = "Ls mH",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant4},
    {.value = OutputValue::Q,
     .csvTitle = "Q",
     .jsonKey = "Q",
     .solved = true,
     .kind = NumberKind::Single,
     .inTable = Shown::Always,
     .tablePlace = 10,
     .tableHeading = "Q",
     .tableWidth = output_columns::kCell,
     .cell = TableCell::Significant4},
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
     .cell = TableCell::Significant4},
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
