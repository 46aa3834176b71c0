#include "analysis/sweep_input.hpp"

#include <cstdio>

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
  TextChunks source(start);
  CsvReader reader = makeCsvReader(source);
  CsvRecord record;
  try {
    if (!readHeader(reader, record)) {
      return false;
    }
  } catch (const CsvError&) {
    return false;
  } catch (const ReadFailure&) {
    return false;
  }
  Header header;
  std::string error;
  return readHeaderColumns(record, reader.separator, header, error);
}

std::string spanText(const Sweep& sweep) {
  return shortestText(sweep.kHz.front(), NumberKind::Double) + " to " +
         shortestText(sweep.kHz.back(), NumberKind::Double);
}

// Reads a sweep of either kind from its lines: Touchstone where the name or the first line with
// text says so, else a level table, with its kind in `kind`.
bool readEither(LineReader& lines, const std::string& label, Sweep& sweep, LevelKind& kind,
                SweepError& error) {
  sweep.label = label;
  kind = LevelKind::S21;
  bool touchstone = isTouchstoneName(label);
  if (!touchstone) {
    try {
      touchstone = looksLikeTouchstone(lines);
    } catch (const SweepRefusal& refusal) {
      error = refusal.error;
      return false;
    }
  }
  if (touchstone) {
    return readTouchstone(lines, baseName(label), sweep, error);
  }
  return readLevelTable(lines, sweep, kind, error);
}

}  // namespace

bool looksLikeSweep(std::string_view path, std::string_view start) {
  if (isTouchstoneName(path)) {
    return true;
  }
  if (readingsHeader(start)) {
    return false;
  }
  return looksLikeTouchstone(start) || looksLikeLevelTable(start);
}

bool readSweep(ChunkSource& source, const std::string& label, const Reference& reference,
               Sweep& sweep, SweepError& error) {
  LineReader lines(source);
  LevelKind kind = LevelKind::S21;
  if (!readEither(lines, label, sweep, kind, error)) {
    return false;
  }
  if (kind == LevelKind::Absolute) {
    return applyReference(sweep, reference.dBm, reference.through, error);
  }
  return true;
}

bool readSweepText(std::string_view text, const std::string& label, const Reference& reference,
                   Sweep& sweep, SweepError& error) {
  TextChunks source(text);
  return readSweep(source, label, reference, sweep, error);
}

bool readReference(ChunkSource& source, const std::string& label, Sweep& sweep, SweepError& error) {
  LineReader lines(source);
  LevelKind kind = LevelKind::S21;
  return readEither(lines, label, sweep, kind, error);
}

bool readReferenceText(std::string_view text, const std::string& label, Sweep& sweep,
                       SweepError& error) {
  TextChunks source(text);
  return readReference(source, label, sweep, error);
}

bool sweepReadings(const Sweep& narrow, const Sweep* wide, double fixture, Readings& readings,
                   SweepError& error) {
  FoundReadings found;
  if (!findReadings(narrow, wide, found, error)) {
    if (narrow.defaultOptions || (wide != nullptr && wide->defaultOptions)) {
      error.message += kDefaultOptionsNote;
    }
    return false;
  }
  readings.name = std::string(pathStem(narrow.label));
  readings.fixture = fixture;
  readings.fpRead = true;
  readings.measuredCo.reset();
  storeFoundReadings(found, readings.set);
  return true;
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
