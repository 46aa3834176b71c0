// The batch tool's CSV output read back in the tests: its records as fields, the header first,
// through the tool's CSV reader.
#pragma once

#include <string>
#include <vector>

#include "tests/support/string_chunks.hpp"
#include "tools/batch/csv_reader.hpp"

namespace pizora::support {

// Every record of `out`, the header first; none when there is no header.
inline std::vector<std::vector<std::string>> csvRows(const std::string& out) {
  StringChunks source(out);
  batch::CsvReader reader = batch::makeCsvReader(source);
  std::vector<std::vector<std::string>> rows;
  batch::CsvRecord record;
  if (batch::readHeader(reader, record)) {
    rows.emplace_back(record.fields.begin(),
                      record.fields.begin() + static_cast<long>(record.count));
    while (batch::readRecord(reader, record)) {
      rows.emplace_back(record.fields.begin(),
                        record.fields.begin() + static_cast<long>(record.count));
    }
  }
  return rows;
}

}  // namespace pizora::support
