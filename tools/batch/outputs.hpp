// The three ways a batch's results are written: an aligned table for people, CSV and JSON for
// other programs. The table shows the digits the readings justify; CSV and JSON give every
// input column and every stored value as the shortest text that reads back to it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/crystal_inputs.hpp"
#include "analysis/matching.hpp"
#include "analysis/output_columns.hpp"
#include "analysis/readings.hpp"
#include "analysis/solution.hpp"
#include "analysis/warnings.hpp"
#include "formats/csv_reader.hpp"

namespace pizora::batch {

// A crystal as solved, its carried fields one per title of the layout, in its order.
using SolvedRow = SolvedCrystal;

// What every row's output holds, fixed before the first row is written.
struct OutputLayout {
  std::vector<std::string> carriedTitles;  // the other columns of every input, first seen first
  // Each carried title's place in carriedTitles, so that a header of many columns is laid out in
  // time linear in their number.
  std::unordered_map<std::string, std::size_t> carriedSlots;
  bool measuredCo = false;               // some input has a Co column
  std::optional<float> loadCapacitance;  // pF: fL and RL are written
  bool sets = false;                     // --match: the set column
  bool foundReadings = false;            // some input is a sweep: the table shows the readings
  bool fitted = false;  // some sweep is fitted: the method, fr, uncertainties and misfit columns
};

// The place of the carried column `title` in the layout: where it was first seen, or after every
// title seen so far when it is new.
std::size_t carriedSlot(OutputLayout& layout, const std::string& title);

// The spreads of one matched set.
struct SetSummary {
  int set = 0;
  std::size_t crystals = 0;
  double spreadHz =
      0;  // of fs (fr where every member was fitted), or of fL with a load capacitance
  bool onFr = false;
  float LsSpread = 0;  // mH
  float RsSpread = 0;  // ohm
};

// The frequency a crystal is matched on: fL when `loadResonance`, else its fitted fr, else fs.
double matchingFrequency(const SolvedRow& row, bool loadResonance);

// The spreads of the members, of their matching frequencies.
SetSummary summarise(int set, const std::vector<const SolvedRow*>& members, bool loadResonance);

// One number of the table, right-aligned in a column `width` wide and always after at least one
// blank, so that columns never run together: with `digits` significant digits in fixed notation
// ("41380", "0.03502"), or for fixedCell with `decimals` decimals ("8999.220"). A value whose
// text would not fit takes exponent form instead, with as many digits as fit (at most `digits`
// for significantCell): "1.403e-05", "-1.40e+10". Rows are written as they come, so the widths
// never grow.
std::string significantCell(double value, int digits, int width);
std::string fixedCell(double value, int decimals, int width);

// A value with its standard uncertainty in the concise form: the uncertainty to two significant
// digits in brackets, in units of the value's last place, the value rounded to the same place
// ("12.00430(60)" for 12.0043 +- 0.0006; "12.3(1.2)" where the uncertainty reaches the decimal
// point; "50000(1200)" above it). Empty for an uncertainty that is not above 0 or not finite.
std::string conciseForm(double value, double u);

// The table: four significant digits for the solved values (what a -3 dB width read to the Hz
// supports), fs and fL to the Hz; Cs in fF and B in Hz. Where readings were found on sweeps,
// every row also shows f1, f2, fp and As, and a sweep's crystal its file name, points and span
// after its name. The name comes last, so rows stay aligned without knowing the longest name in
// advance; a "!" before it marks a crystal with warnings.
void appendTableHeader(std::string& out, const OutputLayout& layout);
void appendTableRow(std::string& out, const OutputLayout& layout, const SolvedRow& row);
void appendTableSetTitle(std::string& out, const OutputLayout& layout, const SetSummary& set);
void appendTableLeftOverTitle(std::string& out, std::size_t crystals);

void appendCsvHeader(std::string& out, const OutputLayout& layout);
void appendCsvRow(std::string& out, const OutputLayout& layout, const SolvedRow& row);
// A text field as a spreadsheet may be given it: one that begins with a character a spreadsheet
// takes for the start of a formula (startsFormula: = + - @, a tab or a CR) or that it would
// drop (an apostrophe) gets one apostrophe before it, so "=HYPERLINK(...)" shows as text. A
// field that is a number ("-12.5") stays as it is. The CSV reader takes the apostrophe off
// again, so every field reads back as it was.
std::string csvProtected(const std::string& field);
// A text field, protected, and quoted as RFC 4180 asks where it holds a comma, a quote or a line
// break.
void appendCsvField(std::string& out, const std::string& field);

// JSON: {"crystals": [row, ...], "sets": [...]}; the rows are written as they come.
void appendJsonStart(std::string& out);
void appendJsonRow(std::string& out, const OutputLayout& layout, const SolvedRow& row, bool first);
void appendJsonEnd(std::string& out, const OutputLayout& layout,
                   const std::vector<SetSummary>& sets,
                   const std::vector<std::vector<std::string>>& setNames);

}  // namespace pizora::batch
