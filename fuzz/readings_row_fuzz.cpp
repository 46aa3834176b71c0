// Fuzz target: a readings file's header and rows, read into the readings of crystals. Input: one
// option byte (the default fixture: 50 ohm, or the byte's value when not 0), then the file's
// bytes.
//
// Properties: a row read holds readings that can describe a crystal (finite, 0 < f1 < fs < f2 <
// fp when fp is read, else a measured Co; As a single above 0; a fixture above 0; a measured Co
// above 0), so that checkReadings finds nothing wrong, and one carried field for each column the
// tool does not know; a row refused says why. Each row read is written again as a readings file
// of the tool's own columns, every value as its shortest text and every text protected as the
// tool writes it (csvProtected) and quoted, and that file reads back to the same readings bit
// for bit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/readings.hpp"
#include "formats/chunk_source.hpp"
#include "formats/csv_reader.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/readings_checks.hpp"
#include "numbers/strict_numbers.hpp"
#include "tools/batch/outputs.hpp"

namespace pizora::fuzzing {
namespace {

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::string quotedField(const std::string& text) {
  std::string out = "\"";
  for (const char c : batch::csvProtected(text)) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out + '"';
}

std::string number(double value, NumberKind kind) {
  return shortestText(value, kind);
}

// The readings as a file of the tool's own columns, the carried ones after them.
std::string writtenAgain(const Readings& readings, const Header& header) {
  std::string text = "name,f1,f2,fs,fp,As,fixture,Co";
  for (const HeaderColumn& column : header.columns) {
    if (column.column == Column::Other) {
      text += "," + quotedField(column.title);
    }
  }
  text += "\n" + quotedField(readings.name);
  const MeasurementSet& set = readings.set;
  for (const double value : {set.f1, set.f2, set.fs}) {
    text += "," + number(value, NumberKind::Double);
  }
  text += "," + (readings.fpRead ? number(set.fp, NumberKind::Double) : std::string());
  text += "," + number(set.As, NumberKind::Single);
  text += "," + number(readings.fixture, NumberKind::Double);
  text += "," + (readings.measuredCo ? number(*readings.measuredCo, NumberKind::Single) : "");
  for (const std::string& field : readings.carried) {
    text += "," + quotedField(field);
  }
  return text + "\n";
}

bool sameReadings(const Readings& a, const Readings& b) {
  return a.name == b.name && sameBits(a.set.f1, b.set.f1) && sameBits(a.set.f2, b.set.f2) &&
         sameBits(a.set.fs, b.set.fs) && sameBits(a.set.fp, b.set.fp) &&
         std::bit_cast<std::uint32_t>(a.set.As) == std::bit_cast<std::uint32_t>(b.set.As) &&
         sameBits(a.fixture, b.fixture) && a.fpRead == b.fpRead &&
         a.measuredCo.has_value() == b.measuredCo.has_value() &&
         (!a.measuredCo || std::bit_cast<std::uint32_t>(*a.measuredCo) ==
                               std::bit_cast<std::uint32_t>(*b.measuredCo)) &&
         a.carried == b.carried;
}

void checkReadBack(const Readings& readings, const Header& header, double fixture,
                   const std::string& context) {
  const std::string text = writtenAgain(readings, header);
  TextChunks source(text);
  CsvReader reader = makeCsvReader(source);
  CsvRecord record;
  Header again;
  std::string error;
  require(readHeader(reader, record).value_or(false) &&
              readHeaderColumns(record, reader.separator, again, error),
          context + ": written again, the header is refused: " + error + "\n" + text);
  require(readRecord(reader, record).value_or(false), context + ": written again, no row\n" + text);
  Readings back;
  require(readRow(again, record, fixture, back, error),
          context + ": written again, the row is refused: " + error + "\n" + text);
  require(sameReadings(back, readings), context + ": written again, other readings\n" + text);
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size};
  const std::uint8_t fixtureByte = takeByte(cursor);
  const double fixture = fixtureByte == 0 ? 50 : fixtureByte;
  const std::string text = takeRest(cursor);

  TextChunks source(text);
  CsvReader reader = makeCsvReader(source);
  CsvRecord record;
  Header header;
  std::string error;
  if (!readHeader(reader, record).value_or(false)) {
    return 0;
  }
  if (!readHeaderColumns(record, reader.separator, header, error)) {
    require(!error.empty(), "a header refused without a reason");
    return 0;
  }
  Readings readings;
  for (std::size_t rows = 0; rows <= text.size(); ++rows) {
    const Result<bool> read = readRecord(reader, record);
    if (!read) {
      continue;
    }
    if (!*read) {
      return 0;
    }
    const std::string context = "the row on line " + std::to_string(record.line);
    if (!readRow(header, record, fixture, readings, error)) {
      require(!error.empty(), context + ": refused without a reason");
      continue;
    }
    checkRead(readings, header, context);
    checkReadBack(readings, header, fixture, context);
  }
  failProperty("the rows do not come to an end");
}
