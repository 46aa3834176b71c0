// A small CSV reader for readings files: RFC 4180 quoting (a field in double quotes may hold the
// separator, line breaks and doubled quotes), the separator found from the header (comma,
// semicolon or tab), a UTF-8 byte order mark ignored, and lines starting with "#" and blank lines
// skipped between records. A field that begins with an apostrophe before a character that starts
// a formula in a spreadsheet (or before another apostrophe) loses that one apostrophe: it was put
// there so that a spreadsheet shows the field as text. It pulls from a chunk source, a block at a
// time, so a file of any length takes the same memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/chunk_source.hpp"
#include "formats/problem.hpp"

namespace pizora {

struct CsvReader {
  ChunkSource* source = nullptr;  // outlives the reader
  char separator = 0;             // 0 until the header is read
  std::string buffer;
  std::size_t position = 0;
  bool endOfSource = false;
  bool started = false;  // past the byte order mark
  int line = 1;          // the line the next character stands on
  // Why the record being read cannot be: the source failed (it then ends) or the quoting is
  // broken. Taken by the record's reader, which hands it on.
  std::optional<Problem> failure;
};

struct CsvRecord {
  std::vector<std::string> fields;
  std::size_t count = 0;  // fields[0..count) are this record's; the rest are kept for reuse
  int line = 0;           // where the record starts
};

// Whether a field beginning with `c` is taken for a formula by a spreadsheet, or (an apostrophe)
// loses its first character there: such fields are written with an apostrophe before them.
constexpr bool startsFormula(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || c == '\'';
}

// Whether `c` ends an unquoted field: the separator or a line break; with separator 0 (in the
// header, before it is known) any of comma, semicolon and tab.
constexpr bool endsUnquotedField(char c, char separator) {
  return c == '\n' || (separator != 0 ? c == separator : c == ',' || c == ';' || c == '\t');
}

// The length of the unquoted field that `text` starts with: up to the first character that
// ends it, or all of `text`.
std::size_t unquotedFieldLength(std::string_view text, char separator);

CsvReader makeCsvReader(ChunkSource& source);

// The separator a header's counts of comma, semicolon and tab outside quotes point to: the most
// frequent, a semicolon where as many commas stand (the titles of a file with decimal commas may
// hold a comma, as "Frequenz, Hz"), a tab only where it outnumbers the commas and semicolons; 0
// where the header holds none.
char guessSeparator(std::size_t commas, std::size_t semicolons, std::size_t tabs);

// The header: the first record, whose separator guessSeparator finds (a comma when it holds
// none). True with the header in
// `header`, false at the end of the source; or the problem: a quote left open at the end of the
// source or text after a closing quote (on the record's line), or a source that cannot be read.
Result<bool> readHeader(CsvReader& reader, CsvRecord& header);

// The next record after the header into `record` (its fields' memory reused), true; false at the
// end of the source; or the problem as for the header. After broken quoting the reader goes on
// at the next line.
Result<bool> readRecord(CsvReader& reader, CsvRecord& record);

// A line already read, split as the CSV reader splits a record, for the readers that take their
// lines one at a time: with `separator`, or with 0 as a header, guessing it. The separator used
// (0: none guessed, the line one field), or the problem of its quoting (on line 1). `scratch`
// needs no source; it holds the line and is used again from line to line.
Result<char> splitCsvLine(std::string_view text, char separator, CsvReader& scratch,
                          CsvRecord& record);

}  // namespace pizora
