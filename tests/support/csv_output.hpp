// The batch tool's CSV output read back in the tests: its records as fields, the header first,
// through the tool's CSV reader.
#pragma once

#include <string>
#include <vector>

#include "formats/csv_reader.hpp"
#include "tests/support/string_chunks.hpp"

namespace pizora::support {

// Every record of `out`, the header first; none when there is no header.
inline std::vector<std::vector<std::string>> csvRows(const std::string& out) {
  StringChunks source(out);
  CsvReader reader = makeCsvReader(source);
  std::vector<std::vector<std::string>> rows;
  CsvRecord record;
  if (readHeader(reader, record).value_or(false)) {
    rows.emplace_back(record.fields.begin(),
                      record.fields.begin() + static_cast<long>(record.count));
    while (readRecord(reader, record).value_or(false)) {
      rows.emplace_back(record.fields.begin(),
                        record.fields.begin() + static_cast<long>(record.count));
    }
  }
  return rows;
}

}  // namespace pizora::support
