// The readings of one crystal: the columns of a readings file found from its header, each row's
// fields read as strict numbers in Pizora's units, and the checks that the readings can
// describe a crystal at all, all before anything is solved.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calc/measurement.hpp"
#include "formats/csv_reader.hpp"

namespace pizora {

// The columns the tool knows; any other column is carried through untouched. In the tool's own
// output read again, the solved columns are left, to be solved again.
enum class Column { Name, F1, F2, Fs, Fp, As, Fixture, Co, Other, Solved };

// What the tool's own output said of a crystal, where it is read back: its solved Rs, Ls and Co,
// the full-model fit's fr, how the crystal was solved, the fit's uncertainties and the matched
// set, in the output's units (kHz, ohm, mH, pF). The readings are solved again; a program that
// designs with the crystals takes these beside them, since a fit's values are not the ones the
// readings found on its sweep give.
struct EarlierSolution {
  std::optional<double> Rs;
  std::optional<double> Ls;
  std::optional<double> Co;
  std::optional<double> fr;
  std::optional<std::string> method;  // in lower case
  std::optional<double> uFr;
  std::optional<double> uRs;
  std::optional<double> uLs;
  std::optional<double> uCo;
  std::optional<double> set;
};

// Rs, Ls and Co are taken only from the tool's own solved columns: "Co [pF]" in a readings file
// of one's own is a measured Co.
enum class EarlierField { Rs, Ls, Co, Fr, Method, UFr, URs, ULs, UCo, Set };

// The field of the earlier solution a column's title names, in any letter case ("fr [kHz]",
// "method", "set"); none for any other.
std::optional<EarlierField> earlierField(std::string_view title);

// Takes a field's text into the earlier solution where that field is not taken yet: the method
// as it stands, a number where the text is one (the first column that holds one counts).
void takeEarlier(EarlierField field, std::string_view text, EarlierSolution& earlier);

struct HeaderColumn {
  Column column = Column::Other;
  int powerOfTen = 0;  // the unit in brackets against Pizora's (kHz for frequencies)
  std::string title;   // as written, for the carried columns and the messages
  std::optional<EarlierField> earlier;  // a field of the earlier solution, whatever the column
};

struct Header {
  std::vector<HeaderColumn> columns;
  bool hasCo = false;
  bool decimalComma = false;  // semicolon-separated: a decimal comma is taken as a point
};

// Reads the header's titles. A missing or doubled column the tool needs, or a unit it does not
// know, is an error: false with `error` saying which. A header that holds one of the tool's
// solved columns with a unit (`Rs [ohm]`, say) is the tool's own output: there every solved
// column is left and `Co [pF]` is the solved Co, the measured one being `Co measured [pF]`.
bool readHeaderColumns(const CsvRecord& record, char separator, Header& header, std::string& error);

// One crystal's readings as Pizora stores them: frequencies in kHz (doubles), As in dB taken as
// its magnitude (a single), the fixture in ohm, a measured Co in pF (a single).
struct Readings {
  std::string name;
  MeasurementSet set;
  double fixture = 50;
  bool fpRead = true;
  std::optional<float> measuredCo;
  std::vector<std::string> carried;  // the other columns' fields, in the header's order
  EarlierSolution earlier;
};

// Reads the row into `readings`; `defaultFixture` stands where the row gives none. On an error,
// false with `error` naming the column and the text found, or the readings that cannot describe
// a crystal.
bool readRow(const Header& header, const CsvRecord& record, double defaultFixture,
             Readings& readings, std::string& error);

// The checks before solving: f1 < fs < f2 < fp (fp when read), As > 0, a fixture above 0 and a
// measured Co above 0. Empty when they hold, else what is wrong in plain words.
std::string checkReadings(const Readings& readings);

}  // namespace pizora
