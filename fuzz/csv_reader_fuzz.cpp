// Fuzz target: the CSV reader of readings files, fed in blocks of arbitrary sizes. Input: one
// byte n (its low 4 bits), then n bytes giving block sizes (each plus one, taken in turn), then
// the file's bytes.
//
// Properties: the records, their lines, the errors and the separator are the same whether the
// source gives the file in those blocks or whole; each record starts on a later line than the one
// before, within the file; the reader ends after at most one step per byte; and the records read
// back as they are when written again as the tool writes a text field (csvProtected: an
// apostrophe before one a spreadsheet would take for a formula), every field quoted (RFC 4180),
// with the chosen separator, so nothing of a field is lost or gained in the reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/chunk_source.hpp"
#include "formats/csv_reader.hpp"
#include "fuzz/block_chunks.hpp"
#include "fuzz/fuzz_support.hpp"
#include "tools/batch/outputs.hpp"

namespace pizora::fuzzing {
namespace {

// One step of the reader: a record, or the error of one.
struct Entry {
  bool error = false;
  int line = 0;
  std::vector<std::string> fields;  // or the error's message alone
  bool operator==(const Entry&) const = default;
};

struct Reading {
  bool header = false;
  char separator = 0;
  std::vector<Entry> entries;  // the header first
  bool operator==(const Reading&) const = default;
};

Entry entryOf(const CsvRecord& record) {
  Entry entry;
  entry.line = record.line;
  entry.fields.assign(record.fields.begin(),
                      record.fields.begin() + static_cast<std::ptrdiff_t>(record.count));
  return entry;
}

Reading readAll(ChunkSource& source, std::size_t steps) {
  Reading reading;
  CsvReader reader = makeCsvReader(source);
  CsvRecord record;
  const Result<bool> header = readHeader(reader, record);
  if (!header) {
    reading.entries.push_back(
        {true, static_cast<int>(header.error().line), {header.error().message}});
    return reading;
  }
  reading.header = *header;
  if (!reading.header) {
    return reading;
  }
  reading.separator = reader.separator;
  reading.entries.push_back(entryOf(record));
  for (std::size_t step = 0;; ++step) {
    require(step <= steps, "the reader does not come to an end");
    const Result<bool> read = readRecord(reader, record);
    if (!read) {
      reading.entries.push_back(
          {true, static_cast<int>(read.error().line), {read.error().message}});
      continue;
    }
    if (!*read) {
      break;
    }
    reading.entries.push_back(entryOf(record));
  }
  return reading;
}

std::string written(const Reading& reading) {
  std::string text;
  for (const Entry& entry : reading.entries) {
    if (entry.error) {
      continue;
    }
    for (std::size_t i = 0; i < entry.fields.size(); ++i) {
      if (i > 0) {
        text += reading.separator;
      }
      text += '"';
      for (const char c : batch::csvProtected(entry.fields[i])) {
        text += c;
        if (c == '"') {
          text += '"';
        }
      }
      text += '"';
    }
    text += '\n';
  }
  return text;
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size};
  std::vector<std::size_t> blocks = takeBlockSizes(cursor);
  const std::string text = takeRest(cursor);
  const std::size_t steps = text.size() + 2;

  TextChunks whole(text);
  const Reading once = readAll(whole, steps);
  BlockChunks pieces(text, blocks);
  const Reading inBlocks = readAll(pieces, steps);
  require(inBlocks == once, "read in blocks, the file gives other records");

  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  int last = 0;
  for (const Entry& entry : once.entries) {
    require(entry.line >= 1 && entry.line <= lines, "a record on a line outside the file");
    if (!entry.error) {
      require(entry.line > last, "a record that does not start on a later line");
      require(!entry.fields.empty(), "a record without fields");
      last = entry.line;
    }
  }

  if (once.header) {
    const std::string again = written(once);
    TextChunks source(again);
    const Reading back = readAll(source, again.size() + 2);
    require(back.separator == once.separator, "written again, the records take another separator");
    std::vector<std::vector<std::string>> before;
    std::vector<std::vector<std::string>> after;
    for (const Entry& entry : once.entries) {
      if (!entry.error) {
        before.push_back(entry.fields);
      }
    }
    for (const Entry& entry : back.entries) {
      require(!entry.error, "written again, a record is refused: " + entry.fields.front());
      after.push_back(entry.fields);
    }
    require(after == before, "written again, the records read back otherwise");
  }
  return 0;
}
