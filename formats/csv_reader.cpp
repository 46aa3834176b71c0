#include "formats/csv_reader.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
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
    const Result<std::size_t> got = reader.source->read(reader.buffer.data() + old, kChunkSize);
    reader.buffer.resize(old + got.value_or(0));
    if (!got) {
      // The source ends here: nothing it had not handed on yet is read.
      reader.failure = got.error();
      reader.buffer.clear();
    }
    if (got.value_or(0) == 0) {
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

// What ended a field's text; Broken: its quoting, with reader.failure saying how.
enum class FieldEnd { Separator, Line, Source, Broken };

// Records the first problem of the record being read.
void refuse(CsvReader& reader, int line, const char* message) {
  if (!reader.failure) {
    reader.failure = Problem{{}, static_cast<std::size_t>(line), message};
  }
}

// The text of a quoted field after its opening quote, up to and past its closing quote, with
// doubled quotes made single and the line breaks inside counted. False, refused, when the source
// ends first.
bool readQuoted(CsvReader& reader, int recordLine, std::string& field) {
  char c = 0;
  for (;;) {
    if (!peek(reader, c)) {
      refuse(reader, recordLine, "a quoted field is not closed");
      return false;
    }
    ++reader.position;
    if (c == '"') {
      char after = 0;
      if (!peek(reader, after) || after != '"') {
        return true;
      }
      ++reader.position;
    } else if (c == '\n') {
      ++reader.line;
    }
    field += c;
  }
}

// What ends a field after its closing quote: a CR at most, then the separator, the end of the
// line or of the source. Any other text is Broken, refused, past the rest of the line.
FieldEnd endAfterQuote(CsvReader& reader, char separator) {
  char c = 0;
  for (;;) {
    if (!peek(reader, c)) {
      return FieldEnd::Source;
    }
    if (endsUnquotedField(c, separator)) {
      return c == '\n' ? FieldEnd::Line : FieldEnd::Separator;
    }
    ++reader.position;
    if (c != '\r') {
      const int line = reader.line;
      skipLine(reader);
      refuse(reader, line, "text after the closing quote of a field");
      return FieldEnd::Broken;
    }
  }
}

// An unquoted field as it stands, up to the separator, the end of the line or of the source;
// the CR of a CR LF line end is no part of it. Scanned a buffer at a time, not a byte at a time.
FieldEnd readUnquoted(CsvReader& reader, char separator, std::string& field) {
  for (;;) {
    const std::string_view rest = std::string_view(reader.buffer).substr(reader.position);
    const std::size_t length = unquotedFieldLength(rest, separator);
    field.append(rest.data(), length);
    reader.position += length;
    if (length < rest.size()) {
      if (rest[length] != '\n') {
        return FieldEnd::Separator;
      }
      if (!field.empty() && field.back() == '\r') {
        field.pop_back();
      }
      return FieldEnd::Line;
    }
    if (!fill(reader, 1)) {
      if (!field.empty() && field.back() == '\r') {
        field.pop_back();
      }
      return FieldEnd::Source;
    }
  }
}

// Reads one record with `separator`; when `separator` is 0 every candidate separator ends a
// field and is kept in `enders`, one for each field but the last, for the header. False at the
// end of the source, and where the record cannot be read, with reader.failure saying why.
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
  for (;;) {
    std::string& field = nextField(record);
    FieldEnd end = FieldEnd::Source;
    if (peek(reader, c) && c == '"') {
      ++reader.position;
      end = readQuoted(reader, record.line, field) ? endAfterQuote(reader, separator)
                                                   : FieldEnd::Broken;
    } else {
      end = readUnquoted(reader, separator, field);
    }
    if (end == FieldEnd::Source || end == FieldEnd::Broken) {
      return end == FieldEnd::Source;
    }
    // Past the separator or the line break.
    const char ender = reader.buffer[reader.position++];
    if (end == FieldEnd::Line) {
      ++reader.line;
      return true;
    }
    if (enders != nullptr) {
      enders->push_back(ender);
    }
  }
}

// A field written for a spreadsheet as '=... (see startsFormula) is "=..." again.
void unprotect(std::string& field) {
  if (field.size() >= 2 && field[0] == '\'' && startsFormula(field[1])) {
    field.erase(0, 1);
  }
}

// The record just parsed (`parsed`) or, where the reader failed, its problem, taken from it.
Result<bool> outcome(CsvReader& reader, bool parsed) {
  if (reader.failure) {
    Problem failure = std::move(*reader.failure);
    reader.failure.reset();
    return tl::unexpected<Problem>(std::move(failure));
  }
  return parsed;
}

}  // namespace

std::size_t unquotedFieldLength(std::string_view text, char separator) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin;
  if (separator != 0 && std::endian::native == std::endian::little) {
    // Eight bytes at a time: the bytes equal to the separator or a line break have their high
    // bit set in `found`, and the first of them is the lowest (a byte above one can be marked
    // falsely by the borrow, never one below).
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const std::uint64_t separators = kOnes * static_cast<unsigned char>(separator);
    const std::uint64_t lineBreaks = kOnes * static_cast<unsigned char>('\n');
    for (; end - at >= 8; at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, at, 8);
      const std::uint64_t a = word ^ separators;
      const std::uint64_t b = word ^ lineBreaks;
      const std::uint64_t found = (((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHighBits;
      if (found != 0) {
        return static_cast<std::size_t>(at - begin) +
               static_cast<std::size_t>(std::countr_zero(found) / 8);
      }
    }
  }
  while (at != end && !endsUnquotedField(*at, separator)) {
    ++at;
  }
  return static_cast<std::size_t>(at - begin);
}

CsvReader makeCsvReader(ChunkSource& source) {
  CsvReader reader;
  reader.source = &source;
  return reader;
}

char guessSeparator(std::size_t commas, std::size_t semicolons, std::size_t tabs) {
  if (commas == 0 && semicolons == 0 && tabs == 0) {
    return 0;
  }
  if (semicolons >= commas && semicolons >= tabs) {
    return ';';
  }
  return tabs > commas ? '\t' : ',';
}

namespace {

// The header split on every candidate separator, then joined again on the candidates that were
// not the one guessed (`guessed`, 0 where the header holds none): standard input can be read
// only once.
Result<bool> readGuessing(CsvReader& reader, CsvRecord& header, char& guessed) {
  std::vector<char> enders;
  CsvRecord split;
  const Result<bool> parsed = outcome(reader, parseRecord(reader, split, 0, &enders));
  if (!parsed || !*parsed) {
    return parsed;
  }
  std::size_t counts[3] = {0, 0, 0};
  for (const char ender : enders) {
    ++counts[ender == ',' ? 0 : ender == ';' ? 1 : 2];
  }
  guessed = guessSeparator(counts[0], counts[1], counts[2]);
  header.line = split.line;
  header.count = 0;
  nextField(header) = split.fields[0];
  for (std::size_t i = 1; i < split.count; ++i) {
    if (enders[i - 1] == guessed) {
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

}  // namespace

Result<bool> readHeader(CsvReader& reader, CsvRecord& header) {
  char guessed = 0;
  const Result<bool> read = readGuessing(reader, header, guessed);
  reader.separator = guessed != 0 ? guessed : ',';
  return read;
}

Result<bool> readRecord(CsvReader& reader, CsvRecord& record) {
  const Result<bool> parsed =
      outcome(reader, parseRecord(reader, record, reader.separator, nullptr));
  if (!parsed || !*parsed) {
    return parsed;
  }
  for (std::size_t i = 0; i < record.count; ++i) {
    unprotect(record.fields[i]);
  }
  return true;
}

Result<char> splitCsvLine(std::string_view text, char separator, CsvReader& scratch,
                          CsvRecord& record) {
  scratch.source = nullptr;
  scratch.buffer.assign(text);
  scratch.position = 0;
  scratch.endOfSource = true;
  scratch.started = true;
  scratch.line = 1;
  scratch.failure.reset();
  scratch.separator = separator;
  Result<bool> read = false;
  if (separator != 0) {
    read = readRecord(scratch, record);
  } else {
    read = readGuessing(scratch, record, separator);
  }
  if (!read) {
    return tl::unexpected<Problem>(read.error());
  }
  if (!*read) {
    record.count = 0;
  }
  return separator;
}

}  // namespace pizora
