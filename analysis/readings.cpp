/*
 * Turns the header and rows of a CSV readings file into checked Readings, one crystal to a row.
 * readHeaderColumns comes first and settles what each column is, its power of ten and whether a
 * decimal comma is allowed. readRow needs that Header for every row, since it pairs fields with
 * columns by position; it clears what the last row left, passes columns of an earlier solution to
 * takeEarlier, reads the measured figures as strict numbers and ends with checkReadings. A failure
 * comes back as false with a message in `error`, and the Readings may then be half filled.
 */
#include "analysis/readings.hpp"

#include <cstdio>
#include <string_view>
#include <utility>

#include "analysis/output_columns.hpp"
#include "formats/text.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora {

namespace {

// A field's blanks; a CR can stand only at its end, before a separator.
std::string_view trimmedField(std::string_view text) {
  return trimmed(text, kSpaceTab, kLineBlanks);
}

struct KnownColumn {
  std::string_view name;  // lower case
  Column column;
  // True lets the title name a frequency unit, which sets the column's power of ten; the others
  // accept only the unit from ownUnit.
  bool frequency;
};

// Titles are lowered before they are compared, so a name with a capital here would never match.
// "co" and "co measured" share one Column, so a header that holds both as measured columns is
// refused as doubled.
constexpr KnownColumn kKnownColumns[] = {
    {"name", Column::Name, false},
    {"f1", Column::F1, true},
    {"f2", Column::F2, true},
    {"fs", Column::Fs, true},
    {"fp", Column::Fp, true},
    {"as", Column::As, false},
    {"fixture", Column::Fixture, false},
    {"co", Column::Co, false},
    {"co measured", Column::Co, false},
};

// Whether the trimmed title is one of the tool's solved columns; with `unitOnly`, only those
// whose title names a unit, which no one types for a column of their own by chance.
bool solvedTitle(std::string_view title, bool unitOnly) {
  const std::string key = lowered(title);
  for (const OutputColumn& solved : kOutputColumns) {
    if (solved.solved && key == lowered(solved.csvTitle) &&
        (!unitOnly || solved.csvTitle.find('[') != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

// The unit each known column may name in brackets, besides the frequency units.
std::string_view ownUnit(Column column) {
  // The empty default makes a unit on the name column an error, and leaves the frequency columns
  // with the frequency units alone.
  switch (column) {
    case Column::As:
      return "db";
    case Column::Fixture:
      return "ohm";
    case Column::Co:
      return "pf";
    default:
      return "";
  }
}

std::string plainText(double value, const char* unit) {
  // %g keeps six significant digits, enough for a message; snprintf cuts a longer text to the
  // buffer.
  char text[64];
  std::snprintf(text, sizeof text, "%g%s", value, unit);
  return text;
}

// The unit is part of the key: "fr [khz]" matches and a bare "fr" does not. Keys must stay in
// lower case.
constexpr std::pair<std::string_view, EarlierField> kEarlierTitles[] = {
    {"rs [ohm]", EarlierField::Rs},    {"ls [mh]", EarlierField::Ls},
    {"co [pf]", EarlierField::Co},     {"fr [khz]", EarlierField::Fr},
    {"method", EarlierField::Method},  {"u_fr [khz]", EarlierField::UFr},
    {"u_rs [ohm]", EarlierField::URs}, {"u_ls [mh]", EarlierField::ULs},
    {"u_co [pf]", EarlierField::UCo},  {"set", EarlierField::Set},
};

}  // namespace

std::optional<EarlierField> earlierField(std::string_view title) {
  const std::string key = lowered(title);
  for (const auto& [name, field] : kEarlierTitles) {
    if (key == name) {
      return field;
    }
  }
  return std::nullopt;
}

void takeEarlier(EarlierField field, std::string_view text, EarlierSolution& earlier) {
  if (field == EarlierField::Method) {
    if (!earlier.method) {
      earlier.method = lowered(text);
    }
    return;
  }
  // Indexed by EarlierField, so the order must be that of the enumerators. The null stands at
  // Method, index 4, which has returned above and is never dereferenced.
  std::optional<double>* const numbers[] = {&earlier.Rs,  &earlier.Ls,  &earlier.Co,  &earlier.fr,
                                            nullptr,      &earlier.uFr, &earlier.uRs, &earlier.uLs,
                                            &earlier.uCo, &earlier.set};
  std::optional<double>& number = *numbers[static_cast<std::size_t>(field)];
  // An empty field or one that is no number leaves the value open without an error, so a later
  // column of the same title can still fill it.
  if (number || text.empty()) {
    return;
  }
  const StrictNumber read = readStrictNumber(text, NumberKind::Double, DecimalMark::Point);
  if (read.ok) {
    number = read.value;
  }
}

bool readHeaderColumns(const CsvRecord& record, char separator, Header& header,
                       std::string& error) {
  header = Header{};
  // With semicolons between the fields a comma is free to be a decimal mark; with any other
  // separator only the point is.
  header.decimalComma = separator == ';';
  // Indexed by Column from Name (0) to Co (7). Other and Solved lie beyond the end, and
  // kKnownColumns must not name them.
  bool seen[8] = {};
  bool ownOutput = false;
  // A pass of its own, because a solved title may stand after columns whose meaning depends on it.
  // "Co [pF]" alone proves nothing, as a readings file may use it for a measured Co.
  for (std::size_t i = 0; i < record.count; ++i) {
    const std::string_view title = trimmedField(record.fields[i]);
    ownOutput = ownOutput || (solvedTitle(title, true) && lowered(title) != "co [pf]");
  }
  for (std::size_t i = 0; i < record.count; ++i) {
    HeaderColumn column;
    column.title = std::string(trimmedField(record.fields[i]));
    column.earlier = earlierField(column.title);
    const bool solutionValue = column.earlier && (*column.earlier == EarlierField::Rs ||
                                                  *column.earlier == EarlierField::Ls ||
                                                  *column.earlier == EarlierField::Co);
    // Once the file is known as the tool's own output, solved titles without a unit count too. The
    // column keeps `earlier`, so readRow still takes its value there while leaving it out of the
    // readings.
    if (ownOutput && solvedTitle(column.title, false)) {
      column.column = Column::Solved;
      header.columns.push_back(column);
      continue;
    }
    // Not a solved column here, so a "Co [pF]" must be read as a measurement and not as an earlier
    // result as well. The other earlier fields, such as "method" or "set", keep their link.
    if (solutionValue) {
      column.earlier.reset();
    }
    std::string_view title = column.title;
    std::string unit;
    // The unit in brackets or in parentheses, as level tables name theirs: "fs [MHz]",
    // "Fs (MHz)".
    const std::size_t open = title.find_first_of("[(");
    // The closing sign must match the opening one and end the title; otherwise the title stays
    // whole and matches no known name. For "fs [MHz]", open is 3 and the size 8, so the unit is
    // the 3 characters from index 4. The match also ensures size is at least open + 2, so the
    // length cannot wrap below zero.
    if (open != std::string_view::npos && title.back() == (title[open] == '[' ? ']' : ')')) {
      unit = lowered(trimmedField(title.substr(open + 1, title.size() - open - 2)));
      title = trimmedField(title.substr(0, open));
    }
    const std::string key = lowered(title);
    for (const KnownColumn& known : kKnownColumns) {
      if (key != known.name) {
        continue;
      }
      // Empty brackets count as no unit, and the column is then read in the default unit.
      if (!unit.empty()) {
        const std::optional<int> power = frequencyUnitPower(unit);
        if (known.frequency && power) {
          column.powerOfTen = *power;
        } else if (unit != ownUnit(known.column)) {
          error = "column " + quoted(column.title) + ": unknown unit " + quoted(unit);
          return false;
        }
      }
      const auto index = static_cast<std::size_t>(known.column);
      if (seen[index]) {
        error = "column " + std::string(known.name == "as" ? "As" : known.name) + " is given twice";
        return false;
      }
      seen[index] = true;
      column.column = known.column;
    }
    // Unknown titles are pushed too, as Column::Other: columns[i] must stay the column of field i.
    header.columns.push_back(column);
  }
  header.hasCo = seen[static_cast<std::size_t>(Column::Co)];
  const Column required[] = {Column::F1, Column::F2, Column::Fs, Column::Fp, Column::As};
  const char* names[] = {"f1", "f2", "fs", "fp", "As"};
  for (std::size_t i = 0; i < 5; ++i) {
    // Only fp may be missing, and only beside a Co column; readRow then asks each row for one of
    // the two.
    if (!seen[static_cast<std::size_t>(required[i])] &&
        !(required[i] == Column::Fp && header.hasCo)) {
      error = std::string("no column ") + names[i];
      return false;
    }
  }
  return true;
}

bool readRow(const Header& header, const CsvRecord& record, double defaultFixture,
             Readings& readings, std::string& error) {
  // The caller may pass the same Readings for row after row, so each member is reset here; without
  // this an empty fixture or Co field would keep the last crystal's value.
  readings.name.clear();
  readings.carried.clear();
  readings.fixture = defaultFixture;
  readings.fpRead = false;
  readings.measuredCo.reset();
  readings.set = MeasurementSet{};
  readings.earlier = EarlierSolution{};
  const DecimalMark mark = header.decimalComma ? DecimalMark::PointOrComma : DecimalMark::Point;
  // Blank fields beyond the header are let through, as trailing separators make them: 7 columns
  // and 9 fields pass if the last two are blank.
  for (std::size_t i = header.columns.size(); i < record.count; ++i) {
    if (!trimmedField(record.fields[i]).empty()) {
      error = "more fields than the header has columns: " + quoted(record.fields[i]);
      return false;
    }
  }
  for (std::size_t i = 0; i < header.columns.size(); ++i) {
    const HeaderColumn& column = header.columns[i];
    // Static, so that the reference below stays valid. A row shorter than the header reads as if
    // its missing fields were empty: a missing f1 is an error, a missing fixture is not.
    static const std::string kEmpty;
    const std::string& field = i < record.count ? record.fields[i] : kEmpty;
    // Comes before the branches below, which skip the rest for Other and Solved columns; those are
    // the ones that hold an earlier solution.
    if (column.earlier) {
      takeEarlier(*column.earlier, field, readings.earlier);
    }
    if (column.column == Column::Other) {
      // Taken untrimmed and even when empty, so the carried fields stay in step with the header's
      // Other columns.
      readings.carried.push_back(field);
      continue;
    }
    if (column.column == Column::Solved) {
      continue;
    }
    if (column.column == Column::Name) {
      readings.name = std::string(trimmedField(field));
      continue;
    }
    const bool empty = trimmedField(field).empty();
    if (empty) {
      if (column.column == Column::Fixture || column.column == Column::Co ||
          column.column == Column::Fp) {
        continue;  // the default fixture, Co solved, fp not read: checked below
      }
      error = "column " + column.title + " is empty";
      return false;
    }
    // These two are stored as floats, so they are read as singles from the start.
    const bool single = column.column == Column::As || column.column == Column::Co;
    const StrictNumber number = readStrictNumber(
        field, single ? NumberKind::Single : NumberKind::Double, mark, column.powerOfTen);
    if (!number.ok) {
      error = "column " + column.title + ": " + quoted(trimmedField(field)) + " " + number.reason;
      return false;
    }
    switch (column.column) {
      case Column::F1:
        readings.set.f1 = number.value;
        break;
      case Column::F2:
        readings.set.f2 = number.value;
        break;
      case Column::Fs:
        readings.set.fs = number.value;
        break;
      case Column::Fp:
        readings.set.fp = number.value;
        readings.fpRead = true;
        break;
      case Column::As:
        // Analysers show S21 as a negative figure; the attenuation is its magnitude.
        readings.set.As = static_cast<float>(number.value < 0 ? -number.value : number.value);
        break;
      case Column::Fixture:
        readings.fixture = number.value;
        break;
      case Column::Co:
        readings.measuredCo = static_cast<float>(number.value);
        break;
      default:
        break;
    }
  }
  // A row without fp is solved from its measured Co, so one of them has to be there. The 0 marks
  // fp as absent, and checkReadings leaves it out through fpRead.
  if (!readings.fpRead) {
    readings.set.fp = 0;
    if (!readings.measuredCo) {
      error = header.hasCo ? "fp and Co are both empty: one of them is needed for Co"
                           : "column fp is empty";
      return false;
    }
  }
  error = checkReadings(readings);
  return error.empty();
}

std::string checkReadings(const Readings& readings) {
  const MeasurementSet& set = readings.set;
  // The comparisons here are written as negations so that a NaN, which compares false with
  // everything, is refused too. The order matters for the messages: each check relies on the ones
  // before it, so f1 above 0 and f1 < fs < f2 make fs and f2 positive without checks of their own.
  // With f1 7998, fs 8000 and f2 8000 the third check reports f2.
  if (!(set.f1 > 0)) {
    return "f1 " + kHzFixedText(set.f1) + " is not above 0 kHz";
  }
  if (!(set.f1 < set.fs)) {
    return "fs " + kHzFixedText(set.fs) + " is not above f1 " + kHzFixedText(set.f1);
  }
  if (!(set.fs < set.f2)) {
    return "f2 " + kHzFixedText(set.f2) + " is not above fs " + kHzFixedText(set.fs);
  }
  if (readings.fpRead && !(set.f2 < set.fp)) {
    return "fp " + kHzFixedText(set.fp) + " is not above f2 " + kHzFixedText(set.f2);
  }
  // readRow has already dropped the sign, so from a row it is a zero that fails here; readings
  // filled in elsewhere may still bring a negative figure.
  if (!(set.As > 0)) {
    return "As " + plainText(set.As, " dB") + " is no attenuation: the loss at fs must be above 0";
  }
  if (!(readings.fixture > 0)) {
    return "fixture " + plainText(readings.fixture, " ohm") + " is not above 0 ohm";
  }
  if (readings.measuredCo && !(*readings.measuredCo > 0)) {
    return "Co " + plainText(*readings.measuredCo, " pF") + " is not above 0 pF";
  }
  return {};
}

}  // namespace pizora
