// Fuzz target: the tool's own JSON output read again as readings, and its rows read as a
// readings file's. Input: the file's bytes.
//
// Properties, against nlohmann-json's own document parser as the reference: a file that parser
// refuses is refused, and one it takes is never refused as no JSON; a file read has one row per
// crystal of its "crystals" list, a field for every title in each, no title twice; a reading given
// as a number keeps the text it was written with, which reads as the parser's value (up to 15
// significant digits, where both must be exact), and one given as a string keeps the string. Each
// row that reads as a crystal's readings, with the titles as a readings file's header, holds
// readings that can describe a crystal (fuzz/readings_checks.hpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "analysis/json_reader.hpp"
#include "analysis/readings.hpp"
#include "formats/csv_reader.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/readings_checks.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora::fuzzing {
namespace {

// The readings' keys and the titles they are read under.
struct ReadingKey {
  const char* key;
  const char* title;
};

constexpr ReadingKey kReadingKeys[] = {
    {"f1_kHz", "f1 [kHz]"}, {"f2_kHz", "f2 [kHz]"}, {"fs_kHz", "fs [kHz]"},
    {"fp_kHz", "fp [kHz]"}, {"As_dB", "As [dB]"},   {"fixture_ohm", "fixture [ohm]"},
    {"name", "name"},
};

int significantDigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == 'e' || c == 'E') {
      break;
    }
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) {
      digits += c;
    }
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
  }
  return static_cast<int>(digits.size());
}

void checkAgainstDocument(const JsonReadings& readings, const nlohmann::json& document) {
  const auto list = document.find("crystals");
  if (list == document.end() || !list->is_array()) {
    return;  // the last of several "crystals" keys is no list: the reader took an earlier one
  }
  require(readings.rows.size() == list->size(), "not one row per crystal");
  for (std::size_t i = 0; i < list->size(); ++i) {
    const nlohmann::json& crystal = (*list)[i];
    const std::vector<std::string>& row = readings.rows[i];
    for (const ReadingKey& reading : kReadingKeys) {
      const auto value = crystal.find(reading.key);
      // A key of the title's own text, or a carried column of that name, would share its field.
      const auto columns = crystal.find("columns");
      if (value == crystal.end() || crystal.contains(reading.title) ||
          (columns != crystal.end() && columns->is_object() && columns->contains(reading.title))) {
        continue;
      }
      const auto title = std::find(readings.titles.begin(), readings.titles.end(), reading.title);
      require(title != readings.titles.end(), std::string("no title for the key ") + reading.key);
      const std::string& field = row[static_cast<std::size_t>(title - readings.titles.begin())];
      const std::string context =
          "crystal " + std::to_string(i + 1) + ", " + reading.key + " read as \"" + field + "\"";
      if (value->is_string()) {
        require(field == value->get<std::string>(), context + ": not the string given");
      } else if (value->is_number()) {
        const double expected = value->get<double>();
        if (!std::isfinite(expected) || significantDigits(field) > 15) {
          continue;
        }
        const StrictNumber number = readStrictNumber(field, NumberKind::Double, DecimalMark::Point);
        require(number.ok && number.value == expected,
                context + ": not the number given, " + value->dump());
      } else if (value->is_null()) {
        require(field.empty(), context + ": a null that is not empty");
      }
    }
  }
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string_view withoutMark = text;
  if (withoutMark.substr(0, 3) == "\xEF\xBB\xBF") {
    withoutMark.remove_prefix(3);
  }
  const bool isJson = nlohmann::json::accept(withoutMark);

  JsonReadings readings;
  std::string error;
  const bool read = readJsonReadings(text, readings, error);
  if (!read) {
    require(!error.empty(), "refused without a reason");
    // Each crystal is taken as soon as it is whole, so a crystal that is wrong, or a nest far
    // deeper than the tool's own, is refused before the end of a file that is no JSON.
    require(!isJson || error.rfind("not JSON", 0) != 0,
            "refused as \"" + error + "\" where the document parser takes the file");
    return 0;
  }
  require(isJson, "read, but the document parser refuses the file");
  const std::set<std::string> titles(readings.titles.begin(), readings.titles.end());
  require(titles.size() == readings.titles.size(), "a title twice");
  for (const std::vector<std::string>& row : readings.rows) {
    require(row.size() == readings.titles.size(), "a row without a field for every title");
  }
  checkAgainstDocument(readings, nlohmann::json::parse(withoutMark));

  CsvRecord header;
  header.fields = readings.titles;
  header.count = header.fields.size();
  Header columns;
  if (!readHeaderColumns(header, ',', columns, error)) {
    return 0;
  }
  Readings crystal;
  for (std::size_t i = 0; i < readings.rows.size(); ++i) {
    CsvRecord record;
    record.fields = readings.rows[i];
    record.count = record.fields.size();
    record.line = static_cast<int>(i + 1);
    if (readRow(columns, record, 50, crystal, error)) {
      checkRead(crystal, columns, "crystal " + std::to_string(i + 1));
    }
  }
  return 0;
}
