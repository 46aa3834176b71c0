/*
 * Recognises sweep files, loads them and derives a crystal's readings from them. looksLikeSweep
 * judges by the path and the start of the text, while readSweepText and readReferenceText take the
 * whole text, which readWholeFile can supply. The filled Sweep then goes to sweepReadings and to
 * the functions that describe it in words. Failures come back as false with the cause in an output
 * argument.
 */
#include "tools/batch/sweep_input.hpp"

#include <cstdio>

#include "tools/batch/batch_files.hpp"
#include "tools/batch/batch_numbers.hpp"
#include "tools/batch/csv_reader.hpp"
#include "tools/batch/level_table.hpp"
#include "tools/batch/sweep_readings.hpp"
#include "tools/batch/text.hpp"
#include "tools/batch/touchstone.hpp"

namespace pizora::batch {

namespace {

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Accepts "ts", or "s", digits and "p" in any letter case, such as "x.S2P". The minimum length of
// three rules out a bare "sp".
bool touchstoneName(std::string_view path) {
  const std::string name = lowered(baseName(path));
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    return false;
  }
  const std::string extension = name.substr(dot + 1);
  if (extension == "ts") {
    return true;
  }
  if (extension.size() < 3 || extension.front() != 's' || extension.back() != 'p') {
    return false;
  }
  for (std::size_t i = 1; i + 1 < extension.size(); ++i) {
    if (extension[i] < '0' || extension[i] > '9') {
      return false;
    }
  }
  return true;
}

// Whether the text's header reads as a readings file's: such a file is never a sweep.
bool readingsHeader(std::string_view start) {
  TextChunks source(start);
  CsvReader reader = makeCsvReader(source);
  CsvRecord record;
  // Text that fails as CSV is no readings file, so the exceptions mean "no" and the sweep checks
  // still get their turn.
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

// Needs at least one point, since front and back of an empty vector are undefined.
std::string spanText(const Sweep& sweep) {
  return shortestText(sweep.kHz.front(), NumberKind::Double) + " to " +
         shortestText(sweep.kHz.back(), NumberKind::Double);
}

}  // namespace

// The order matters: a Touchstone extension decides without a look at the text, and a readings
// header rules the file out before the content checks could claim it.
bool looksLikeSweep(std::string_view path, std::string_view start) {
  if (touchstoneName(path)) {
    return true;
  }
  if (readingsHeader(start)) {
    return false;
  }
  return looksLikeTouchstone(start) || looksLikeLevelTable(start);
}

// Touchstone data is returned as read; only a level table holding absolute levels goes through the
// reference.
bool readSweepText(std::string_view text, const std::string& label, const Reference& reference,
                   Sweep& sweep, SweepError& error) {
  sweep.label = label;
  if (looksLikeTouchstone(text) || touchstoneName(label)) {
    return readTouchstone(text, baseName(label), sweep, error);
  }
  LevelKind kind = LevelKind::S21;
  if (!readLevelTable(text, sweep, kind, error)) {
    return false;
  }
  if (kind == LevelKind::Absolute) {
    return applyReference(sweep, reference.dBm, reference.through, error);
  }
  return true;
}

bool readReferenceText(std::string_view text, const std::string& label, Sweep& sweep,
                       SweepError& error) {
  sweep.label = label;
  if (looksLikeTouchstone(text) || touchstoneName(label)) {
    return readTouchstone(text, baseName(label), sweep, error);
  }
  // The kind is read but not passed on: absolute levels stay as they are, with no reference
  // applied to them.
  LevelKind kind = LevelKind::S21;
  return readLevelTable(text, sweep, kind, error);
}

bool readWholeFile(FileSystem& fs, const std::string& path, std::string& text,
                   std::string& reason) {
  InputFile file;
  if (!openInputFile(fs, path, file, reason)) {
    return false;
  }
  InputFileChunks chunks(file);
  // Cleared only once the file is open; a read that fails later leaves the part already loaded in
  // the text.
  text.clear();
  char block[16384];
  try {
    for (;;) {
      const std::size_t got = chunks.read(block, sizeof block);
      if (got == 0) {
        break;
      }
      text.append(block, got);
    }
  } catch (const ReadFailure& failure) {
    reason = failure.reason;
    // The file has to be closed on this path as well as after the loop.
    closeInputFile(file);
    return false;
  }
  closeInputFile(file);
  return true;
}

// The readings stay untouched unless findReadings succeeds. The name is the narrow sweep's file
// name without its last extension: "dir/x.7.s2p" gives "x.7", while ".s2p" stays whole because its
// dot comes first.
bool sweepReadings(const Sweep& narrow, const Sweep* wide, double fixture, Readings& readings,
                   SweepError& error) {
  FoundReadings found;
  if (!findReadings(narrow, wide, found, error)) {
    return false;
  }
  std::string_view name = baseName(narrow.label);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  readings.name = std::string(name);
  readings.fixture = fixture;
  readings.fpRead = true;
  // Clears a value left over from earlier use of the same object.
  readings.measuredCo.reset();
  storeFoundReadings(found, readings.set);
  return true;
}

std::string sweepNames(const Sweep& narrow, const Sweep* wide) {
  return std::string(baseName(narrow.label)) +
         (wide != nullptr ? " + " + std::string(baseName(wide->label)) : std::string());
}

// A pair of 401 and 201 points gives "401 + 201", a single sweep just "401".
std::string sweepPoints(const Sweep& narrow, const Sweep* wide) {
  return std::to_string(narrow.kHz.size()) +
         (wide != nullptr ? " + " + std::to_string(wide->kHz.size()) : std::string());
}

std::string sweepSpans(const Sweep& narrow, const Sweep* wide) {
  return spanText(narrow) + (wide != nullptr ? " + " + spanText(*wide) : std::string());
}

}  // namespace pizora::batch
