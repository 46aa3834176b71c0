#include "tools/batch/outputs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "analysis/output_columns.hpp"
#include "formats/text.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora::batch {

namespace {

constexpr NumberKind kSingle = NumberKind::Single;
constexpr NumberKind kDouble = NumberKind::Double;

void appendTitle(std::string& out, const char* title, int width) {
  char text[64];
  std::snprintf(text, sizeof text, "%*s", width, title);
  out += text;
}

// Strings for JSON: invalid UTF-8 in a carried field becomes U+FFFD instead of an abort.
void appendJsonString(std::string& out, const std::string& text) {
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void appendJsonNumber(std::string& out, const char* key, double value, NumberKind kind) {
  out += ",\"";
  out += key;
  out += "\":";
  appendShortestText(out, value, kind);
}

// The carried text split where a pair joins its two sweeps: one part, or two.
std::vector<std::string_view> pairParts(std::string_view text, bool pair) {
  const std::size_t join = pair ? text.find(kPairJoin) : std::string_view::npos;
  if (join == std::string_view::npos) {
    return {text};
  }
  return {text.substr(0, join), text.substr(join + kPairJoin.size())};
}

bool isCount(std::string_view text) {
  return !text.empty() && text.size() < 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A sweep's value as JSON: null where empty, a count or a span as numbers where the text is the
// tool's own, else the text as it stands (a column of that name in a readings file).
void appendSweepValue(std::string& out, std::size_t which, std::string_view text) {
  if (text.empty()) {
    out += "null";
    return;
  }
  if (which == 1 && isCount(text)) {
    out += std::to_string(std::stoull(std::string(text)));
    return;
  }
  if (which == 2) {
    const std::size_t join = text.find(kSpanJoin);
    if (join != std::string_view::npos) {
      const StrictNumber low = readStrictNumber(text.substr(0, join), kDouble, DecimalMark::Point);
      const StrictNumber high =
          readStrictNumber(text.substr(join + kSpanJoin.size()), kDouble, DecimalMark::Point);
      if (low.ok && high.ok) {
        out += '[';
        appendShortestText(out, low.value, kDouble);
        out += ',';
        appendShortestText(out, high.value, kDouble);
        out += ']';
        return;
      }
    }
  }
  appendJsonString(out, std::string(text));
}

// The carried columns under "columns", all but a sweep's, whose values follow as keys of their
// own.
void appendJsonCarried(std::string& out, const OutputLayout& layout,
                       const std::vector<std::string>& carried) {
  std::string_view sweep[3];
  bool sweepSeen = false;
  bool open = false;
  for (std::size_t i = 0; i < layout.carriedTitles.size(); ++i) {
    const std::string& title = layout.carriedTitles[i];
    const std::string_view field = i < carried.size() ? std::string_view(carried[i]) : "";
    const auto known = std::find(std::begin(kSweepTitles), std::end(kSweepTitles), title);
    if (known != std::end(kSweepTitles)) {
      sweep[known - std::begin(kSweepTitles)] = field;
      sweepSeen = true;
      continue;
    }
    out += open ? "," : ",\"columns\":{";
    open = true;
    appendJsonString(out, title);
    out += ':';
    appendJsonString(out, std::string(field));
  }
  if (open) {
    out += '}';
  }
  if (!sweepSeen) {
    return;
  }
  // A pair shows in its points: "1601 + 201".
  const bool pair = sweep[1].find(kPairJoin) != std::string_view::npos;
  std::vector<std::string_view> parts[3];
  for (std::size_t j = 0; j < 3; ++j) {
    parts[j] = pairParts(sweep[j], pair);
  }
  for (std::size_t side = 0; side < 2; ++side) {
    for (std::size_t j = 0; j < 3; ++j) {
      out += ",\"";
      out += side == 0 ? kSweepKeys[j] : kWideSweepKeys[j];
      out += "\":";
      appendSweepValue(out, j, side < parts[j].size() ? parts[j][side] : std::string_view());
    }
  }
}

constexpr std::size_t kValueCount = static_cast<std::size_t>(OutputValue::Warnings) + 1;

// The stored values of one row, by column, gathered once for the row: none where the row has
// none. The name and the warnings, which are no numbers, are written apart.
struct RowValues {
  double value[kValueCount] = {};
  bool present[kValueCount] = {};
};

RowValues valuesOf(const SolvedRow& row) {
  const Readings& r = row.readings;
  const EquivalentCircuit& c = row.solution.circuit;
  RowValues values;
  const auto put = [&values](OutputValue which, double value, bool present = true) {
    values.value[static_cast<std::size_t>(which)] = value;
    values.present[static_cast<std::size_t>(which)] = present;
  };
  put(OutputValue::f1, r.set.f1);
  put(OutputValue::f2, r.set.f2);
  put(OutputValue::fs, r.set.fs);
  put(OutputValue::fp, r.set.fp, r.fpRead);
  put(OutputValue::As, r.set.As);
  put(OutputValue::Fixture, r.fixture);
  put(OutputValue::MeasuredCo, r.measuredCo.value_or(0), r.measuredCo.has_value());
  put(OutputValue::dF, c.dF);
  put(OutputValue::Rs, c.Rs);
  put(OutputValue::XL, c.XL);
  put(OutputValue::Cs, c.Cs);
  put(OutputValue::Ls, c.Ls);
  put(OutputValue::Q, c.Q);
  put(OutputValue::Xp, c.Xp, r.fpRead);
  put(OutputValue::Co, c.Co);
  put(OutputValue::B, c.B);
  put(OutputValue::k, row.solution.k);
  put(OutputValue::fL, row.solution.fL);
  put(OutputValue::RL, row.solution.RL);
  const std::optional<FitFigures>& fit = row.solution.fit;
  const FitFigures f = fit.value_or(FitFigures{});
  const bool fitted = fit.has_value();
  put(OutputValue::fr, f.fr, fitted);
  put(OutputValue::u_fr, f.uFr, fitted);
  put(OutputValue::u_Rs, f.uRs, fitted);
  put(OutputValue::u_Ls, f.uLs, fitted);
  put(OutputValue::u_Cs, f.uCs, fitted);
  put(OutputValue::u_Co, f.uCo, fitted);
  put(OutputValue::u_Q, f.uQ, fitted);
  put(OutputValue::MisfitDb, f.misfitDb, fitted);
  put(OutputValue::MisfitDegrees, f.misfitDegrees, fitted);
  put(OutputValue::BandMisfitDb, f.bandMisfitDb, fitted);
  put(OutputValue::BandMisfitDegrees, f.bandMisfitDegrees, fitted);
  put(OutputValue::Set, row.set, row.set != 0);
  return values;
}

// The conditions for writing a column (Shown) that this run meets, a bit each, found once a row.
unsigned writtenWhen(const OutputLayout& layout) {
  const auto bit = [](Shown when, bool holds) {
    return holds ? 1U << static_cast<unsigned>(when) : 0U;
  };
  return bit(Shown::Always, true) | bit(Shown::MeasuredCo, layout.measuredCo) |
         bit(Shown::LoadCapacitance, layout.loadCapacitance.has_value()) |
         bit(Shown::Sets, layout.sets) | bit(Shown::FoundReadings, layout.foundReadings) |
         bit(Shown::Fitted, layout.fitted);
}

bool written(Shown when, unsigned conditions) {
  return ((conditions >> static_cast<unsigned>(when)) & 1U) != 0;
}

// The table's columns in their places.
constexpr std::size_t kTableColumnCount = static_cast<std::size_t>(
    std::count_if(std::begin(kOutputColumns), std::end(kOutputColumns),
                  [](const OutputColumn& column) { return column.inTable != Shown::Never; }));
constexpr std::array<const OutputColumn*, kTableColumnCount> kTableColumns = [] {
  std::array<const OutputColumn*, kTableColumnCount> columns{};
  std::size_t next = 0;
  for (const OutputColumn& column : kOutputColumns) {
    if (column.inTable != Shown::Never) {
      columns[next++] = &column;
    }
  }
  std::sort(columns.begin(), columns.end(), [](const OutputColumn* a, const OutputColumn* b) {
    return a->tablePlace < b->tablePlace;
  });
  return columns;
}();
// Each place once, from 1 on.
static_assert([] {
  for (std::size_t i = 0; i < kTableColumns.size(); ++i) {
    if (kTableColumns[i]->tablePlace != static_cast<int>(i) + 1) {
      return false;
    }
  }
  return true;
}());

// A value as CSV and JSON write it: the shortest text that reads back, a set's number as it is.
void appendValue(std::string& out, const OutputColumn& column, double value) {
  if (column.value == OutputValue::Set) {
    out += std::to_string(static_cast<int>(value));
  } else {
    appendShortestText(out, value, column.kind);
  }
}

// `text` right-aligned in `width`, after at least one blank.
std::string rightAligned(std::string_view text, int width) {
  const std::size_t room = static_cast<std::size_t>(std::max(width, 1));
  std::string cell(text.size() < room ? room - text.size() : 1, ' ');
  cell += text;
  return cell;
}

std::string printed(const char* format, int precision, double value) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, format, precision, value);
  return length > 0 && static_cast<std::size_t>(length) < sizeof text ? std::string(text) : "";
}

// `fixed` when it fits before the blank, else the value in exponent form with as many of
// `mostDecimals` decimals as fit ("1.403e-05", "-1.40e-05"); with none fitting, the shortest.
std::string cellOf(const std::string& fixed, double value, int mostDecimals, int width) {
  const auto room = static_cast<std::size_t>(std::max(width - 1, 0));
  if (!fixed.empty() && fixed.size() <= room) {
    return rightAligned(fixed, width);
  }
  std::string exponent;
  for (int decimals = std::max(mostDecimals, 0); decimals >= 0; --decimals) {
    exponent = printed("%.*e", decimals, value);
    if (exponent.size() <= room) {
      break;
    }
  }
  return rightAligned(exponent, width);
}

// How a row was solved, as the method column says it.
std::string_view methodName(SolvedBy method) {
  switch (method) {
    case SolvedBy::Fit:
      return "fit";
    case SolvedBy::Exact:
      return "exact";
    case SolvedBy::ThreeDb:
      break;
  }
  return "3db";
}

// A column's width in the table: wider for a value with its uncertainty in a run that fits.
int tableWidthOf(const OutputColumn& column, const OutputLayout& layout) {
  if (layout.fitted && column.uncertainty != OutputValue::Name) {
    return std::max(column.tableWidth, output_columns::kConcise);
  }
  return column.tableWidth;
}

// A value that needs more decimals than this in fixed notation is far too small for any column
// and goes to exponent form at once (its fixed text would not fit the buffer either).
constexpr int kMostFixedDecimals = 40;

}  // namespace

std::string significantCell(double value, int digits, int width) {
  const int decimals = decimalsForSignificant(value, digits);
  const std::string fixed =
      decimals <= kMostFixedDecimals ? printed("%.*f", decimals, value) : std::string();
  return cellOf(fixed, value, digits - 1, width);
}

std::string conciseForm(double value, double u) {
  if (!std::isfinite(value) || !std::isfinite(u) || !(u > 0)) {
    return {};
  }
  // The uncertainty to two significant digits, its carry (9.96 to 10) included: "6.1e-04".
  const std::string rounded = printed("%.*e", 1, u);
  const std::size_t e = rounded.find('e');
  if (rounded.size() < 4 || e == std::string::npos) {
    return {};
  }
  const int exponent = std::atoi(rounded.c_str() + e + 1);
  const int digits = (rounded[0] - '0') * 10 + (rounded[2] - '0');
  // The place of the second digit: 10^(exponent - 1).
  const int decimals = 1 - exponent;
  if (decimals > kMostFixedDecimals || decimals < -20) {
    return {};
  }
  if (decimals >= 0) {
    const std::string shown = printed("%.*f", decimals, value);
    // Where the uncertainty reaches the decimal point it is written in the value's units.
    const std::string uncertainty =
        exponent >= 0 ? printed("%.*f", decimals, u) : std::to_string(digits);
    return shown.empty() ? std::string() : shown + "(" + uncertainty + ")";
  }
  // Both rounded to the tens, hundreds ... of the uncertainty's second digit.
  double place = 1;
  for (int i = 0; i < -decimals; ++i) {
    place *= 10;
  }
  const double shown = std::nearbyint(value / place) * place;
  return printed("%.*f", 0, shown) + "(" + printed("%.*f", 0, digits * place) + ")";
}

std::string fixedCell(double value, int decimals, int width) {
  // As many significant digits as the column has room for in exponent form.
  return cellOf(printed("%.*f", decimals, value), value, width, width);
}

double matchingFrequency(const SolvedRow& row, bool loadResonance) {
  if (loadResonance) {
    return row.solution.fL;
  }
  return row.solution.fit ? row.solution.fit->fr : row.readings.set.fs;
}

SetSummary summarise(int set, const std::vector<const SolvedRow*>& members, bool loadResonance) {
  SetSummary summary;
  summary.set = set;
  summary.crystals = members.size();
  if (members.empty()) {
    return summary;
  }
  auto frequency = [&](const SolvedRow* row) { return matchingFrequency(*row, loadResonance); };
  summary.onFr = !loadResonance &&
                 std::all_of(members.begin(), members.end(),
                             [](const SolvedRow* row) { return row->solution.fit.has_value(); });
  double lowF = frequency(members[0]);
  double highF = lowF;
  float lowLs = members[0]->solution.circuit.Ls;
  float highLs = lowLs;
  float lowRs = members[0]->solution.circuit.Rs;
  float highRs = lowRs;
  for (const SolvedRow* row : members) {
    lowF = std::min(lowF, frequency(row));
    highF = std::max(highF, frequency(row));
    lowLs = std::min(lowLs, row->solution.circuit.Ls);
    highLs = std::max(highLs, row->solution.circuit.Ls);
    lowRs = std::min(lowRs, row->solution.circuit.Rs);
    highRs = std::max(highRs, row->solution.circuit.Rs);
  }
  summary.spreadHz = static_cast<double>((static_cast<long double>(highF) - lowF) * 1000);
  summary.LsSpread = highLs - lowLs;
  summary.RsSpread = highRs - lowRs;
  return summary;
}

void appendTableHeader(std::string& out, const OutputLayout& layout) {
  for (const OutputColumn* column : kTableColumns) {
    if (written(column->inTable, writtenWhen(layout))) {
      appendTitle(out, std::string(column->tableHeading).c_str(), tableWidthOf(*column, layout));
    }
  }
  out += layout.foundReadings ? "  name (sweep: file, points, span kHz)\n" : "  name\n";
}

void appendTableRow(std::string& out, const OutputLayout& layout, const SolvedRow& row) {
  const unsigned conditions = writtenWhen(layout);
  const RowValues values = valuesOf(row);
  for (const OutputColumn* column : kTableColumns) {
    if (!written(column->inTable, conditions)) {
      continue;
    }
    const int width = tableWidthOf(*column, layout);
    if (column->value == OutputValue::Method) {
      out += rightAligned(methodName(row.solution.method), width);
      continue;
    }
    const auto at = static_cast<std::size_t>(column->value);
    if (!values.present[at]) {
      appendTitle(out, "-", width);
      continue;
    }
    const double shownValue = values.value[at] * column->tableScale;
    const auto uAt = static_cast<std::size_t>(column->uncertainty);
    if (column->uncertainty != OutputValue::Name && values.present[uAt]) {
      const std::string concise = conciseForm(shownValue, values.value[uAt] * column->tableScale);
      if (!concise.empty() && static_cast<int>(concise.size()) < width) {
        out += rightAligned(concise, width);
        continue;
      }
    }
    switch (column->cell) {
      case TableCell::Fixed3:
        out += fixedCell(shownValue, 3, width);
        break;
      case TableCell::Significant4:
        out += significantCell(shownValue, 4, width);
        break;
      case TableCell::Significant3:
        out += significantCell(shownValue, 3, width);
        break;
    }
  }
  std::string name = row.readings.name;
  if (layout.foundReadings) {
    // A sweep's fields, found by their titles among the carried columns; empty for typed rows.
    std::vector<std::string> fields;
    for (const char* title : kSweepTitles) {
      const auto at = std::find(layout.carriedTitles.begin(), layout.carriedTitles.end(), title);
      const auto slot = static_cast<std::size_t>(at - layout.carriedTitles.begin());
      fields.push_back(slot < row.readings.carried.size() ? row.readings.carried[slot] : "");
    }
    if (!fields[0].empty()) {
      name += " (" + fields[0] + ", " + fields[1] + " points, " + fields[2] + ")";
    }
  }
  // The name, and a sweep's file name, came from an input: nothing in them may act on a terminal.
  out += row.warnings.empty() ? "  " : " !";
  out += shownText(name);
  out += '\n';
}

void appendTableSetTitle(std::string& out, const OutputLayout& layout, const SetSummary& set) {
  char text[256];
  std::snprintf(
      text, sizeof text,
      "\nset %d: %zu crystals, %s spread %.1f Hz, Ls spread %.4g mH, Rs spread %.3g ohm\n", set.set,
      set.crystals,
      layout.loadCapacitance ? "fL"
      : set.onFr             ? "fr"
                             : "fs",
      set.spreadHz, static_cast<double>(set.LsSpread), static_cast<double>(set.RsSpread));
  out += text;
}

void appendTableLeftOverTitle(std::string& out, std::size_t crystals) {
  out +=
      "\nleft over: " + std::to_string(crystals) + (crystals == 1 ? " crystal\n" : " crystals\n");
}

std::string csvProtected(const std::string& field) {
  if (field.empty() || !startsFormula(field[0])) {
    return field;
  }
  // A number is a value to a spreadsheet, never a formula; "-12.5" stays as it is.
  if ((field[0] == '-' || field[0] == '+') &&
      readStrictNumber(field, NumberKind::Double, DecimalMark::Point).ok) {
    return field;
  }
  return '\'' + field;
}

std::size_t carriedSlot(OutputLayout& layout, const std::string& title) {
  const auto [at, added] = layout.carriedSlots.try_emplace(title, layout.carriedTitles.size());
  if (added) {
    layout.carriedTitles.push_back(title);
  }
  return at->second;
}

void appendCsvField(std::string& out, const std::string& field) {
  // Most fields (a crystal's name) need no apostrophe and no quotes: written as they are,
  // without a copy.
  const bool formula = !field.empty() && startsFormula(field[0]);
  const std::string protectedField = formula ? csvProtected(field) : std::string();
  const std::string& text = formula ? protectedField : field;
  // A semicolon or a tab is quoted too: the reader guesses the separator from the header's
  // unquoted ones, and a title holding many would otherwise outvote the commas.
  auto needsQuotes = [](char c) {
    return c == ',' || c == ';' || c == '\t' || c == '"' || c == '\r' || c == '\n';
  };
  if (std::none_of(text.begin(), text.end(), needsQuotes)) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  out += '"';
}

void appendCsvHeader(std::string& out, const OutputLayout& layout) {
  const unsigned conditions = writtenWhen(layout);
  bool carriedWritten = false;
  for (const OutputColumn& column : kOutputColumns) {
    if (column.solved && !carriedWritten) {
      for (const std::string& title : layout.carriedTitles) {
        out += ',';
        appendCsvField(out, title);
      }
      carriedWritten = true;
    }
    if (!written(column.shown, conditions)) {
      continue;
    }
    if (column.value != OutputValue::Name) {
      out += ',';
    }
    out += column.csvTitle;
  }
  out += "\r\n";
}

namespace {

// A run of a row's numbers, each after a comma, written into a buffer on the stack and added to
// the row at once, so the row's string grows once for each run rather than for each number.
// Room for every column of the table at 25 characters a number and a comma, so a column added to
// it never outgrows the buffer.
struct CsvNumbers {
  char text[std::size(kOutputColumns) * 25 + kShortestTextRoom];  // written before it is read
  char* end = text;
};

void addNumber(CsvNumbers& numbers, double value, NumberKind kind) {
  *numbers.end++ = ',';
  numbers.end = writeShortestText(numbers.end, value, kind);
}

// The number, or an empty field where it was not read.
void addNumberIf(CsvNumbers& numbers, bool read, double value, NumberKind kind) {
  if (read) {
    addNumber(numbers, value, kind);
  } else {
    *numbers.end++ = ',';
  }
}

void appendNumbers(std::string& out, CsvNumbers& numbers) {
  out.append(numbers.text, static_cast<std::size_t>(numbers.end - numbers.text));
  numbers.end = numbers.text;
}

}  // namespace

namespace {

// One column of a CSV row, the table's column `I`: what the column is is known when the program
// is built, so a row is written as straight code, with no look at the table while it runs. The
// row's carried fields go before the first solved column.
template <std::size_t I>
void appendCsvColumn(std::string& out, CsvNumbers& numbers, unsigned conditions,
                     const RowValues& values, const SolvedRow& row) {
  constexpr OutputColumn column = kOutputColumns[I];
  if constexpr (column.solved && (I == 0 || !kOutputColumns[I == 0 ? 0 : I - 1].solved)) {
    appendNumbers(out, numbers);
    for (const std::string& field : row.readings.carried) {
      out += ',';
      appendCsvField(out, field);
    }
  }
  if constexpr (column.shown != Shown::Always) {
    if (!written(column.shown, conditions)) {
      return;
    }
  }
  if constexpr (column.value == OutputValue::Name) {
    appendCsvField(out, row.readings.name);
  } else if constexpr (column.value == OutputValue::Warnings) {
    appendNumbers(out, numbers);
    out += ',';
    out += warningCodes(row.warnings);
  } else if constexpr (column.value == OutputValue::Method) {
    appendNumbers(out, numbers);
    out += ',';
    out += methodName(row.solution.method);
  } else if constexpr (column.value == OutputValue::Set) {
    appendNumbers(out, numbers);
    out += ',';
    if (row.set != 0) {
      out += std::to_string(row.set);
    }
  } else {
    constexpr auto at = static_cast<std::size_t>(column.value);
    addNumberIf(numbers, values.present[at], values.value[at], column.kind);
  }
}

template <std::size_t... I>
void appendCsvColumns(std::string& out, CsvNumbers& numbers, unsigned conditions,
                      const RowValues& values, const SolvedRow& row, std::index_sequence<I...>) {
  (appendCsvColumn<I>(out, numbers, conditions, values, row), ...);
}

}  // namespace

void appendCsvRow(std::string& out, const OutputLayout& layout, const SolvedRow& row) {
  // The numbers go through a buffer on the stack, added to the row before each text field.
  CsvNumbers numbers;
  appendCsvColumns(out, numbers, writtenWhen(layout), valuesOf(row), row,
                   std::make_index_sequence<std::size(kOutputColumns)>());
  out += "\r\n";
}

void appendJsonStart(std::string& out) {
  out += "{\"crystals\":[";
}

void appendJsonRow(std::string& out, const OutputLayout& layout, const SolvedRow& row, bool first) {
  out += first ? "\n{" : ",\n{";
  const unsigned conditions = writtenWhen(layout);
  const RowValues values = valuesOf(row);
  bool carriedWritten = false;
  for (const OutputColumn& column : kOutputColumns) {
    if (column.solved && !carriedWritten) {
      appendJsonCarried(out, layout, row.readings.carried);
      carriedWritten = true;
    }
    if (!written(column.shown, conditions)) {
      continue;
    }
    if (column.value != OutputValue::Name) {
      out += ',';
    }
    out += '"';
    out += column.jsonKey;
    out += "\":";
    if (column.value == OutputValue::Name) {
      appendJsonString(out, row.readings.name);
    } else if (column.value == OutputValue::Method) {
      appendJsonString(out, std::string(methodName(row.solution.method)));
    } else if (column.value == OutputValue::Warnings) {
      out += '[';
      for (std::size_t i = 0; i < row.warnings.size(); ++i) {
        if (i > 0) {
          out += ',';
        }
        appendJsonString(out, std::string(reasonOf(row.warnings[i].warning).code));
      }
      out += ']';
    } else if (values.present[static_cast<std::size_t>(column.value)]) {
      appendValue(out, column, values.value[static_cast<std::size_t>(column.value)]);
    } else {
      out += "null";
    }
  }
  out += '}';
}

void appendJsonEnd(std::string& out, const OutputLayout& layout,
                   const std::vector<SetSummary>& sets,
                   const std::vector<std::vector<std::string>>& setNames) {
  out += "\n]";
  if (layout.loadCapacitance) {
    appendJsonNumber(out, "load_capacitance_pF", *layout.loadCapacitance, kSingle);
  }
  if (layout.sets) {
    out += ",\"sets\":[";
    for (std::size_t i = 0; i < sets.size(); ++i) {
      const SetSummary& set = sets[i];
      out += i == 0 ? "\n" : ",\n";
      out += "{\"set\":" + std::to_string(set.set);
      appendJsonNumber(out,
                       layout.loadCapacitance ? "fL_spread_Hz"
                       : set.onFr             ? "fr_spread_Hz"
                                              : "fs_spread_Hz",
                       set.spreadHz, kDouble);
      appendJsonNumber(out, "Ls_spread_mH", set.LsSpread, kSingle);
      appendJsonNumber(out, "Rs_spread_ohm", set.RsSpread, kSingle);
      out += ",\"crystals\":[";
      for (std::size_t j = 0; j < setNames[i].size(); ++j) {
        if (j > 0) {
          out += ',';
        }
        appendJsonString(out, setNames[i][j]);
      }
      out += "]}";
    }
    out += "\n]";
  }
  out += "}\n";
}

}  // namespace pizora::batch
