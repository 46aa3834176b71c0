#include "formats/csv_reader.hpp"

#include <string_view>
#include <utility>

namespace pizora {

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Makes at least `wanted` unread bytes available when the source has them; false when it
// has fewer.
bool fill(CsvReader& reader, std::size_t wanted) {
  while (reader.buffer.size() - reader.position < wanted && !reader.endOfSource) {
    // Drop what has been read, so the buffer never holds more than a chunk and a record.
    reader.buffer.erase(0, reader.position);
    reader.position = 0;
    const std::size_t old = reader.buffer.size();
    reader.buffer.resize(old + kChunkSize);
    const std::size_t got = reader.source->read(reader.buffer.data() + old, kChunkSize);
    reader.buffer.resize(old + got);
    if (got == 0) {
      reader.endOfSource = true;
    }
  }
  return reader.buffer.size() - reader.position >= wanted;
}

bool peek(CsvReader& reader, char& c) {
  if (reader.position == reader.buffer.size() && !fill(reader, 1)) {
    return false;
  }
  c = reader.buffer[reader.position];
  return true;
}

void skipByteOrderMark(CsvReader& reader) {
  if (reader.started) {
    return;
  }
  reader.started = true;
  fill(reader, kByteOrderMark.size());
  if (std::string_view(reader.buffer).substr(reader.position, kByteOrderMark.size()) ==
      kByteOrderMark) {
    reader.position += kByteOrderMark.size();
  }
}

// Passes over the rest of the line, its line break included.
void skipLine(CsvReader& reader) {
  char c = 0;
  while (peek(reader, c)) {
    ++reader.position;
    if (c == '\n') {
      ++reader.line;
      return;
    }
  }
}

// Whether the line that starts here is blank (blanks and a CR only) or a comment.
bool atSkippedLine(CsvReader& reader) {
  char c = 0;
  if (!peek(reader, c)) {
    return false;
  }
  if (c == '#') {
    return true;
  }
  for (std::size_t offset = 0;; ++offset) {
    if (!fill(reader, offset + 1)) {
      return true;  // blanks up to the end of the source
    }
    const char next = reader.buffer[reader.position + offset];
    if (next == '\n') {
      return true;
    }
    if (next != ' ' && next != '\t' && next != '\r') {
      return false;
    }
  }
}

std::string& nextField(CsvRecord& record) {
  if (record.count == record.fields.size()) {
    record.fields.emplace_back();
  }
  std::string& field = record.fields[record.count++];
  field.clear();
  return field;
}

// Reads one record with `separator`; when `separator` is 0 every candidate separator ends a
// field and is kept in `enders`, one for each field but the last, for the header.
bool parseRecord(CsvReader& reader, CsvRecord& record, char separator, std::vector<char>* enders) {
  skipByteOrderMark(reader);
  while (atSkippedLine(reader)) {
    skipLine(reader);
  }
  record.count = 0;
  record.line = reader.line;
  char c = 0;
  if (!peek(reader, c)) {
    return false;
  }
  auto isSeparator = [&](char ch) {
    if (separator != 0) {
      return ch == separator;
    }
    return ch == ',' || ch == ';' || ch == '\t';
  };
  for (;;) {
    std::string& field = nextField(record);
    bool quoted = false;
    if (peek(reader, c) && c == '"') {
      quoted = true;
      ++reader.position;
      for (;;) {
        if (!peek(reader, c)) {
          throw CsvError{record.line, "a quoted field is not closed"};
        }
        ++reader.position;
        if (c == '"') {
          char after = 0;
          if (peek(reader, after) && after == '"') {
            field += '"';
            ++reader.position;
            continue;
          }
          break;
        }
        if (c == '\n') {
          ++reader.line;
        }
        field += c;
      }
    }
    // Up to the separator or the end of the line. After a closing quote only a CR may stand
    // there; unquoted text is taken as it is.
    for (;;) {
      if (!peek(reader, c)) {
        if (!quoted && !field.empty() && field.back() == '\r') {
          field.pop_back();
        }
        return true;
      }
      if (c == '\n' || isSeparator(c)) {
        break;
      }
      ++reader.position;
      if (quoted && c != '\r') {
        const int line = reader.line;
        skipLine(reader);
        throw CsvError{line, "text after the closing quote of a field"};
      }
      if (!quoted) {
        // The rest of an unquoted field within the buffer at once, not a byte at a time.
        const std::size_t start = reader.position - 1;
        std::size_t end = reader.position;
        while (end < reader.buffer.size() && reader.buffer[end] != '\n' &&
               !isSeparator(reader.buffer[end])) {
          ++end;
        }
        field.append(reader.buffer, start, end - start);
        reader.position = end;
      }
    }
    ++reader.position;
    if (c == '\n') {
      ++reader.line;
      if (!quoted && !field.empty() && field.back() == '\r') {
        field.pop_back();
      }
      return true;
    }
    if (enders != nullptr) {
      enders->push_back(c);
    }
  }
}

// A field written for a spreadsheet as '=... (see startsFormula) is "=..." again.
void unprotect(std::string& field) {
  if (field.size() >= 2 && field[0] == '\'' && startsFormula(field[1])) {
    field.erase(0, 1);
  }
}

}  // namespace

CsvReader makeCsvReader(ChunkSource& source) {
  CsvReader reader;
  reader.source = &source;
  return reader;
}

bool readHeader(CsvReader& reader, CsvRecord& header) {
  // Standard input can be read only once, so the header is split on every candidate and the
  // fields are joined again on the candidates that were not chosen.
  std::vector<char> enders;
  CsvRecord split;
  if (!parseRecord(reader, split, 0, &enders)) {
    return false;
  }
  int counts[3] = {0, 0, 0};
  for (const char ender : enders) {
    ++counts[ender == ',' ? 0 : ender == ';' ? 1 : 2];
  }
  char separator = ',';
  if (counts[1] > counts[0] && counts[1] >= counts[2]) {
    separator = ';';
  } else if (counts[2] > counts[0] && counts[2] > counts[1]) {
    separator = '\t';
  }
  reader.separator = separator;
  header.line = split.line;
  header.count = 0;
  nextField(header) = split.fields[0];
  for (std::size_t i = 1; i < split.count; ++i) {
    if (enders[i - 1] == separator) {
      nextField(header) = split.fields[i];
    } else {
      header.fields[header.count - 1] += enders[i - 1];
      header.fields[header.count - 1] += split.fields[i];
    }
  }
  // Only whole fields begin where an apostrophe was put, so this waits for the joining.
  for (std::size_t i = 0; i < header.count; ++i) {
    unprotect(header.fields[i]);
  }
  return true;
}

bool readRecord(CsvReader& reader, CsvRecord& record) {
  if (!parseRecord(reader, record, reader.separator, nullptr)) {
    return false;
  }
  for (std::size_t i = 0; i < record.count; ++i) {
    unprotect(record.fields[i]);
  }
  return true;
}

}  // namespace pizora
