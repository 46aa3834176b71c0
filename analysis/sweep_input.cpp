/*
 * Recognises sweep files, reads them into a Sweep and turns sweeps into the Readings of one
 * crystal. Reading goes through readEither, which picks the Touchstone or level table reader;
 * readSweep then takes the reference off an absolute level, while readReference returns the
 * through sweep as read. The text versions wrap their text as a chunk source and share the same
 * path. sweepReadings and the three description functions work on sweeps already read, with a null
 * `wide` where there is just one.
 */
#include "analysis/sweep_input.hpp"

#include <cstdio>
#include <utility>

#include "analysis/sweep_readings.hpp"
#include "core/path.hpp"
#include "formats/csv_reader.hpp"
#include "formats/level_table.hpp"
#include "formats/line_reader.hpp"
#include "formats/text.hpp"
#include "formats/touchstone.hpp"
#include "numbers/strict_numbers.hpp"

namespace pizora {

namespace {

// Whether the text's header reads as a readings file's: such a file is never a sweep.
bool readingsHeader(std::string_view start) {
  // Runs the real header reader on the text, so both parts of the tool agree on what a readings
  // file is. Any failure, such as a missing fs column, means no.
  TextChunks source(start);
  CsvReader reader = makeCsvReader(source);
  CsvRecord record;
  const Result<bool> read = readHeader(reader, record);
  if (!read || !*read) {
    return false;
  }
  Header header;
  std::string error;
  return readHeaderColumns(record, reader.separator, header, error);
}

// Takes the first and last points, so the sweep must hold at least one.
std::string spanText(const Sweep& sweep) {
  return shortestText(sweep.kHz.front(), NumberKind::Double) + " to " +
         shortestText(sweep.kHz.back(), NumberKind::Double);
}

// Reads a sweep of either kind from its lines: Touchstone where the name or the first line with
// text says so, else a level table, with its kind.
Result<LevelTable> readEither(LineReader& lines, const std::string& label) {
  // The name decides first; the content is looked at only when the name says nothing.
  bool touchstone = isTouchstoneName(label);
  if (!touchstone) {
    const Result<bool> looks = looksLikeTouchstone(lines);
    if (!looks) {
      return tl::unexpected<Problem>(looks.error());
    }
    touchstone = *looks;
  }
  Result<LevelTable> table;
  if (touchstone) {
    Result<Sweep> sweep = readTouchstone(lines, baseName(label));
    if (!sweep) {
      return tl::unexpected<Problem>(sweep.error());
    }
    // Touchstone data is marked as S21, so readSweep leaves it without a reference.
    table = LevelTable{std::move(*sweep), LevelKind::S21};
  } else {
    table = readLevelTable(lines);
  }
  if (table) {
    // The full label replaces whatever the reader set, for both kinds; sweepReadings and
    // sweepNames cut the directory off later.
    table->sweep.label = label;
  }
  return table;
}

}  // namespace

bool looksLikeSweep(std::string_view path, std::string_view start) {
  if (isTouchstoneName(path)) {
    return true;
  }
  // Asked before the level table test, so a header that could pass for both is taken as a readings
  // file. A Touchstone name has already won by then, whatever the text holds.
  if (readingsHeader(start)) {
    return false;
  }
  return looksLikeTouchstone(start) || looksLikeLevelTable(start);
}

Result<Sweep> readSweep(ChunkSource& source, const std::string& label, const Reference& reference) {
  LineReader lines(source);
  Result<LevelTable> table = readEither(lines, label);
  if (!table) {
    return tl::unexpected<Problem>(table.error());
  }
  // A sweep that is S21 already passes unchanged, even when a reference is given.
  if (table->kind == LevelKind::Absolute) {
    if (Result<void> applied = applyReference(table->sweep, reference.dBm, reference.through);
        !applied) {
      return tl::unexpected<Problem>(applied.error());
    }
  }
  // The explicit move is needed: a member of a local is not moved by a plain return, and the
  // points would be copied.
  return std::move(table->sweep);
}

Result<Sweep> readSweepText(std::string_view text, const std::string& label,
                            const Reference& reference) {
  TextChunks source(text);
  return readSweep(source, label, reference);
}

Result<Sweep> readReference(ChunkSource& source, const std::string& label) {
  LineReader lines(source);
  Result<LevelTable> table = readEither(lines, label);
  if (!table) {
    return tl::unexpected<Problem>(table.error());
  }
  // The kind is dropped here, so the caller cannot tell from the Sweep whether its levels are S21
  // or absolute.
  return std::move(table->sweep);
}

Result<Sweep> readReferenceText(std::string_view text, const std::string& label) {
  TextChunks source(text);
  return readReference(source, label);
}

Result<Readings> sweepReadings(const Sweep& narrow, const Sweep* wide, double fixture) {
  Result<FoundReadings> found = findReadings(narrow, wide);
  if (!found) {
    Problem refused = std::move(found.error());
    // The note is added if either sweep was read with the default options, since the search uses
    // both.
    if (narrow.defaultOptions || (wide != nullptr && wide->defaultOptions)) {
      refused.message += kDefaultOptionsNote;
    }
    return tl::unexpected<Problem>(std::move(refused));
  }
  Readings readings;
  readings.name = std::string(pathStem(narrow.label));
  readings.fixture = fixture;
  // No Co is measured on a sweep, so the solution has to rest on fp, which counts as read.
  readings.fpRead = true;
  readings.measuredCo.reset();
  storeFoundReadings(*found, readings.set);
  return readings;
}

std::string sweepNames(const Sweep& narrow, const Sweep* wide) {
  return std::string(baseName(narrow.label)) +
         (wide != nullptr ? " + " + std::string(baseName(wide->label)) : std::string());
}

std::string sweepPoints(const Sweep& narrow, const Sweep* wide) {
  return std::to_string(narrow.kHz.size()) +
         (wide != nullptr ? " + " + std::to_string(wide->kHz.size()) : std::string());
}

std::string sweepSpans(const Sweep& narrow, const Sweep* wide) {
  return spanText(narrow) + (wide != nullptr ? " + " + spanText(*wide) : std::string());
}

}  // namespace pizora
