#include "tools/batch/batch.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "core/fault.hpp"
#include "storage/measurement_file.hpp"
#include "tools/batch/batch_files.hpp"
#include "tools/batch/csv_reader.hpp"
#include "tools/batch/json_reader.hpp"
#include "tools/batch/outputs.hpp"
#include "tools/batch/plot.hpp"
#include "tools/batch/readings.hpp"
#include "tools/batch/solution.hpp"
#include "tools/batch/spice.hpp"
#include "tools/batch/sweep_input.hpp"
#include "tools/batch/text.hpp"
#include "tools/batch/warnings.hpp"

namespace pizora::batch {

namespace {

// Output is handed on in blocks of about this size.
constexpr std::size_t kFlushSize = 256 * 1024;

// A file's start, read to tell a sweep from readings, handed over again before the rest of it.
class StartThenRest final : public ChunkSource {
 public:
  explicit StartThenRest(ChunkSource& rest) : rest_(&rest) {}
  std::string start;

  // Standard input instead of the file.
  void restFrom(ChunkSource& rest) { rest_ = &rest; }

  std::size_t read(char* data, std::size_t size) override {
    if (position_ < start.size()) {
      const std::size_t count = std::min(size, start.size() - position_);
      std::copy_n(start.data() + position_, count, data);
      position_ += count;
      return count;
    }
    return rest_->read(data, size);
  }

 private:
  ChunkSource* rest_;
  std::size_t position_ = 0;
};

// One input once its header has been read. Not copied: the reader points into it.
struct Input {
  std::string label;  // the path as given; "(standard input)" for "-"
  bool measurementFile = false;
  bool json = false;
  JsonReadings jsonReadings;  // a JSON file's crystals, read whole
  InputFile file;
  InputFileChunks fileChunks{file};
  StartThenRest fileFromStart{fileChunks};
  CsvReader reader;
  Header header;
  std::vector<std::size_t> carriedSlots;  // for each carried column, its place in the layout
  bool carriedInOrder = true;             // carriedSlots is 0, 1, 2 ...
  Readings measurement;                   // a measurement file's or a sweep's one crystal
  bool sweep = false;
  std::vector<std::string> sweepFields;  // the sweep's name, points and span, carried
  Sweep narrow;                          // a sweep's points, kept for its plot
  Sweep wide;
  bool paired = false;
  std::optional<RaisedWarning> pairWarning;  // a pair's sweeps disagree on fs
};

// How much of a file is looked at to tell a sweep from a readings file.
constexpr std::size_t kRecognitionSize = 64 * 1024;

// Where one output goes: standard output or a file written whole.
struct Sink {
  bool toFile = false;
  OutputFile file;
  std::string buffer;
  bool failed = false;
  std::string reason;
  std::string label;
};

struct Run {
  const BatchOptions* options = nullptr;
  Sweep through;  // --reference FILE
  bool throughRead = false;
  FileSystem* fs = nullptr;
  BatchStreams* streams = nullptr;
  int exitCode = 0;
  OutputLayout layout;
  Sink main;
  Sink spice;
  bool spiceWanted = false;
  SpiceNames spiceNames;
  bool firstJsonRow = true;
  std::vector<SolvedRow> kept;  // when sorting or matching
  std::set<std::string> plotNames;
};

// Every message goes through here. Its path and the text it quotes came from the command line
// or an input file, so they are shown with nothing that could act on a terminal.
void report(Run& run, const std::string& where, const std::string& what) {
  run.streams->writeError(shownText(where + ": " + what) + "\n");
  run.exitCode = 1;
}

std::string lineLabel(const Input& input, int line) {
  if (input.sweep) {
    return input.label;  // a sweep's crystal is the whole file's
  }
  if (input.json) {
    return input.label + ":crystal " + std::to_string(line);
  }
  return input.label + ":" + std::to_string(line);
}

void flush(Run& run, Sink& sink, bool always) {
  if (sink.failed || (!always && sink.buffer.size() < kFlushSize) || sink.buffer.empty()) {
    if (sink.failed) {
      sink.buffer.clear();
    }
    return;
  }
  if (sink.toFile) {
    if (!writeOutputFile(sink.file, sink.buffer, sink.reason)) {
      sink.failed = true;
    }
  } else {
    try {
      run.streams->writeOutput(sink.buffer);
    } catch (const WriteFailure& failure) {
      sink.failed = true;
      sink.reason = failure.reason;
    }
  }
  sink.buffer.clear();
}

bool openSink(Run& run, Sink& sink, const std::string& path) {
  sink.label = path;
  if (path.empty()) {
    return true;
  }
  sink.toFile = true;
  if (!beginOutputFile(*run.fs, path, sink.file, sink.reason)) {
    report(run, path, "cannot be written: " + sink.reason);
    return false;
  }
  return true;
}

void closeSink(Run& run, Sink& sink) {
  flush(run, sink, true);
  if (sink.failed) {
    if (sink.toFile) {
      abandonOutputFile(sink.file);
      report(run, sink.label, "not written: " + sink.reason);
    } else {
      report(run, "standard output", "cannot be written: " + sink.reason);
    }
    return;
  }
  if (sink.toFile && !commitOutputFile(sink.file, sink.reason)) {
    report(run, sink.label, "not written: " + sink.reason);
  }
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string sweepWhere(const std::string& label, const SweepError& error) {
  return error.line > 0 ? label + ":" + std::to_string(error.line) : label;
}

Reference referenceOf(const Run& run) {
  Reference reference;
  reference.dBm = run.options->referenceDbm;
  reference.through = run.throughRead ? &run.through : nullptr;
  return reference;
}

// Reads one sweep file whole; false when it cannot be read, reported.
bool readSweepFile(Run& run, const std::string& path, Sweep& sweep) {
  std::string text;
  std::string reason;
  if (!readWholeFile(*run.fs, path, text, reason)) {
    report(run, path, "cannot be read: " + reason);
    return false;
  }
  SweepError error;
  if (!readSweepText(text, path, referenceOf(run), sweep, error)) {
    report(run, sweepWhere(path, error), error.message);
    return false;
  }
  return true;
}

// A sweep's crystal, or a narrow and a wide sweep's: its readings found, or reported.
bool openSweepInput(Run& run, Input& input, const Sweep& narrow, const Sweep* wide) {
  input.sweep = true;
  SweepError error;
  if (!sweepReadings(narrow, wide, run.options->fixture, input.measurement, error)) {
    report(run, input.label, error.message);
    return false;
  }
  input.sweepFields = {sweepNames(narrow, wide), sweepPoints(narrow, wide),
                       sweepSpans(narrow, wide)};
  if (wide != nullptr) {
    input.pairWarning = pairWarning(narrow, *wide, input.measurement.set);
  }
  if (!run.options->plotDirectory.empty()) {
    input.narrow = narrow;
    input.paired = wide != nullptr;
    if (wide != nullptr) {
      input.wide = *wide;
    }
  }
  return true;
}

bool openPairInput(Run& run, const std::pair<std::string, std::string>& pair, Input& input) {
  input.label = pair.first + " + " + pair.second;
  Sweep narrow;
  Sweep wide;
  if (!readSweepFile(run, pair.first, narrow) || !readSweepFile(run, pair.second, wide)) {
    return false;
  }
  return openSweepInput(run, input, narrow, &wide);
}

// The rest of the file after its start, appended to it; false when it cannot be read, reported.
bool readRest(Run& run, Input& input, ChunkSource& source, std::string& text) {
  try {
    char block[16384];
    for (std::size_t got = 0; (got = source.read(block, sizeof block)) != 0;) {
      text.append(block, got);
    }
  } catch (const ReadFailure& failure) {
    report(run, input.label, "cannot be read: " + failure.reason);
    return false;
  }
  return true;
}

// The tool's own JSON: its crystals read whole, their keys a readings file's header.
bool openJsonInput(Run& run, Input& input, ChunkSource& source) {
  input.json = true;
  std::string text = std::move(input.fileFromStart.start);
  input.fileFromStart.start.clear();
  std::string error;
  if (!readRest(run, input, source, text)) {
    return false;
  }
  if (!readJsonReadings(text, input.jsonReadings, error)) {
    report(run, input.label, error);
    return false;
  }
  CsvRecord titles;
  titles.fields = input.jsonReadings.titles;
  titles.count = titles.fields.size();
  if (!readHeaderColumns(titles, ',', input.header, error)) {
    report(run, input.label, error);
    return false;
  }
  return true;
}

// The start of an input, kept to be read again before the rest: what it holds tells JSON, a
// sweep and readings apart. False when it cannot be read, reported.
bool readStart(Run& run, Input& input, ChunkSource& source) {
  std::string& start = input.fileFromStart.start;
  try {
    char block[4096];
    while (start.size() < kRecognitionSize) {
      const std::size_t got = source.read(block, sizeof block);
      if (got == 0) {
        break;
      }
      start.append(block, got);
    }
  } catch (const ReadFailure& failure) {
    report(run, input.label, "cannot be read: " + failure.reason);
    return false;
  }
  return true;
}

bool openInput(Run& run, const std::string& path, Input& input) {
  input.label = path == "-" ? "(standard input)" : path;
  if (path == "-") {
    ChunkSource& in = run.streams->standardInput();
    input.fileFromStart.restFrom(in);
    if (!readStart(run, input, in)) {
      return false;
    }
    if (looksLikeJson(path, input.fileFromStart.start)) {
      return openJsonInput(run, input, in);
    }
    input.reader = makeCsvReader(input.fileFromStart);
  } else if (isMeasurementFile(path)) {
    input.measurementFile = true;
    // The interactive program's own reading of its file, with its lenient rules.
    FileTable table;
    Readings& readings = input.measurement;
    readings.name = path;
    readings.fixture = run.options->fixture;
    try {
      openForReading(table, *run.fs, path, 1);
      readMeasurementSet(table, *run.fs, 1, readings.set);
      closeAllFiles(table, *run.fs);
    } catch (const Fault& fault) {
      closeAllFiles(table, *run.fs);
      report(run, input.label, "cannot be read: " + std::string(faultMessage(fault.code)));
      return false;
    }
    readings.set.As = readings.set.As < 0 ? -readings.set.As : readings.set.As;
    return true;
  } else {
    std::string reason;
    if (!openInputFile(*run.fs, path, input.file, reason)) {
      report(run, input.label, "cannot be read: " + reason);
      return false;
    }
    // The start of the file tells a sweep from readings; the CSV reader then reads it again
    // from the start before the rest.
    if (!readStart(run, input, input.fileChunks)) {
      return false;
    }
    std::string& start = input.fileFromStart.start;
    if (!run.options->sweeps && looksLikeJson(path, start)) {
      return openJsonInput(run, input, input.fileChunks);
    }
    if (run.options->sweeps || looksLikeSweep(path, start)) {
      std::string text = std::move(start);
      start.clear();
      try {
        char block[16384];
        for (std::size_t got = 0; (got = input.fileChunks.read(block, sizeof block)) != 0;) {
          text.append(block, got);
        }
      } catch (const ReadFailure& failure) {
        report(run, input.label, "cannot be read: " + failure.reason);
        return false;
      }
      Sweep read;
      SweepError error;
      if (!readSweepText(text, path, referenceOf(run), read, error)) {
        report(run, sweepWhere(input.label, error), error.message);
        return false;
      }
      return openSweepInput(run, input, read, nullptr);
    }
    input.reader = makeCsvReader(input.fileFromStart);
  }
  CsvRecord record;
  std::string error;
  try {
    if (!readHeader(input.reader, record)) {
      report(run, input.label, "is empty: no header row");
      return false;
    }
  } catch (const CsvError& failure) {
    report(run, lineLabel(input, failure.line), failure.message);
    return false;
  } catch (const ReadFailure& failure) {
    report(run, input.label, "cannot be read: " + failure.reason);
    return false;
  }
  if (!readHeaderColumns(record, input.reader.separator, input.header, error)) {
    report(run, lineLabel(input, record.line), error);
    return false;
  }
  return true;
}

void addToLayout(OutputLayout& layout, Input& input) {
  if (input.measurementFile) {
    return;
  }
  if (input.sweep) {
    layout.foundReadings = true;
    for (const char* title : kSweepTitles) {
      const auto known = std::find(layout.carriedTitles.begin(), layout.carriedTitles.end(), title);
      input.carriedSlots.push_back(static_cast<std::size_t>(known - layout.carriedTitles.begin()));
      if (known == layout.carriedTitles.end()) {
        layout.carriedTitles.push_back(title);
      }
    }
    return;
  }
  layout.measuredCo = layout.measuredCo || input.header.hasCo;
  // Two columns of one title in one input are both kept, the second as TITLE_2; the same title
  // in two inputs is one column.
  std::set<std::string> own;
  for (const HeaderColumn& column : input.header.columns) {
    if (column.column != Column::Other) {
      continue;
    }
    std::string title = column.title;
    for (int copy = 2; !own.insert(title).second; ++copy) {
      title = column.title + "_" + std::to_string(copy);
    }
    const auto known = std::find(layout.carriedTitles.begin(), layout.carriedTitles.end(), title);
    const auto slot = static_cast<std::size_t>(known - layout.carriedTitles.begin());
    input.carriedInOrder = input.carriedInOrder && slot == input.carriedSlots.size();
    input.carriedSlots.push_back(slot);
    if (known == layout.carriedTitles.end()) {
      layout.carriedTitles.push_back(title);
    }
  }
}

void writeRow(Run& run, const SolvedRow& row) {
  std::string& out = run.main.buffer;
  switch (run.options->format) {
    case Format::Table:
      appendTableRow(out, run.layout, row);
      break;
    case Format::Csv:
      appendCsvRow(out, run.layout, row);
      break;
    case Format::Json:
      appendJsonRow(out, run.layout, row, run.firstJsonRow);
      run.firstJsonRow = false;
      break;
  }
  flush(run, run.main, false);
  if (run.spiceWanted) {
    appendSubcircuit(run.spice.buffer, spiceName(row.readings.name, run.spiceNames), row.readings,
                     row.solution);
    flush(run, run.spice, false);
  }
}

// The crystal's plot, written whole into the plot directory as it is solved.
void writePlot(Run& run, const Input& input, const SolvedRow& row) {
  PlotInput plot;
  plot.readings = &row.readings;
  plot.solution = &row.solution;
  if (input.sweep) {
    plot.narrow = &input.narrow;
    plot.wide = input.paired ? &input.wide : nullptr;
  }
  const std::string path =
      run.options->plotDirectory + "/" + plotFileName(row.readings.name, run.plotNames);
  OutputFile file;
  std::string reason;
  if (!beginOutputFile(*run.fs, path, file, reason) ||
      !writeOutputFile(file, plotSvg(plot), reason) || !commitOutputFile(file, reason)) {
    report(run, path, "not written: " + reason);
  }
}

// Solves one row's readings, reports a fault, and streams or keeps the result.
// Values that cannot be a crystal are refused like a bad row. Each warning is a line on
// standard error and a code in the row, which is still written; with --strict a warning is an
// error and the row is skipped.
void solveAndEmit(Run& run, const Input& input, int line, SolvedRow& row) {
  try {
    solveReadings(row.readings, run.options->loadCapacitance, row.solution);
  } catch (const Fault& fault) {
    report(run, lineLabel(input, line),
           std::string(faultMessage(fault.code)) + " in solving " + stepName(fault.site));
    return;
  }
  const std::string refusal = refusalOf(row.solution);
  if (!refusal.empty()) {
    report(run, lineLabel(input, line), refusal);
    return;
  }
  row.warnings = solutionWarnings(row.readings, row.solution);
  if (input.pairWarning) {
    row.warnings.push_back(*input.pairWarning);
  }
  for (const RaisedWarning& warning : row.warnings) {
    if (run.options->strict) {
      report(run, lineLabel(input, line), warningMessage(warning));
    } else {
      run.streams->writeError(
          shownText(lineLabel(input, line) + ": warning: " + warningMessage(warning)) + "\n");
    }
  }
  if (run.options->strict && !row.warnings.empty()) {
    return;
  }
  if (!run.options->plotDirectory.empty()) {
    writePlot(run, input, row);
  }
  if (run.options->sort != SortKey::None || run.options->matchSize != 0) {
    run.kept.push_back(row);
  } else {
    writeRow(run, row);
  }
}

void readRows(Run& run, Input& input) {
  SolvedRow row;
  if (input.measurementFile || input.sweep) {
    row.readings = input.measurement;
    const std::string problem = checkReadings(row.readings);
    if (!problem.empty()) {
      report(run, lineLabel(input, 1), problem);
      return;
    }
    row.readings.carried.assign(run.layout.carriedTitles.size(), std::string());
    for (std::size_t i = 0; i < input.sweepFields.size(); ++i) {
      row.readings.carried[input.carriedSlots[i]] = input.sweepFields[i];
    }
    solveAndEmit(run, input, 1, row);
    return;
  }
  CsvRecord record;
  std::vector<std::string> carried;
  std::string error;
  std::size_t jsonRow = 0;
  for (;;) {
    if (input.json) {
      if (jsonRow == input.jsonReadings.rows.size()) {
        break;
      }
      record.fields.swap(input.jsonReadings.rows[jsonRow]);
      record.count = record.fields.size();
      record.line = static_cast<int>(++jsonRow);
    } else {
      try {
        if (!readRecord(input.reader, record)) {
          break;
        }
      } catch (const CsvError& failure) {
        report(run, lineLabel(input, failure.line), failure.message);
        continue;
      } catch (const ReadFailure& failure) {
        report(run, input.label, "cannot be read: " + failure.reason);
        break;
      }
    }
    if (!readRow(input.header, record, run.options->fixture, row.readings, error)) {
      report(run, lineLabel(input, record.line), error);
      continue;
    }
    if (row.readings.name.empty()) {
      row.readings.name = lineLabel(input, record.line);
    }
    // This file's carried columns to their places among every input's.
    if (run.layout.carriedTitles.size() != row.readings.carried.size() || !input.carriedInOrder) {
      carried.swap(row.readings.carried);
      row.readings.carried.assign(run.layout.carriedTitles.size(), std::string());
      for (std::size_t i = 0; i < carried.size(); ++i) {
        row.readings.carried[input.carriedSlots[i]] = std::move(carried[i]);
      }
    }
    solveAndEmit(run, input, record.line, row);
  }
}

void sortRows(std::vector<SolvedRow*>& rows, SortKey key) {
  auto less = [key](const SolvedRow* a, const SolvedRow* b) {
    switch (key) {
      case SortKey::Fs:
        return a->readings.set.fs < b->readings.set.fs;
      case SortKey::Q:
        return a->solution.circuit.Q < b->solution.circuit.Q;
      case SortKey::Rs:
        return a->solution.circuit.Rs < b->solution.circuit.Rs;
      case SortKey::Name:
        return a->readings.name < b->readings.name;
      case SortKey::None:
        break;
    }
    return false;
  };
  std::stable_sort(rows.begin(), rows.end(), less);
}

void writeKept(Run& run) {
  std::vector<SolvedRow>& kept = run.kept;
  std::vector<SetSummary> summaries;
  std::vector<std::vector<std::string>> setNames;
  if (run.options->matchSize == 0) {
    std::vector<SolvedRow*> rows;
    for (SolvedRow& row : kept) {
      rows.push_back(&row);
    }
    sortRows(rows, run.options->sort);
    for (const SolvedRow* row : rows) {
      writeRow(run, *row);
    }
    return;
  }
  const bool byLoad = run.options->loadCapacitance.has_value();
  std::vector<double> frequencies;
  for (const SolvedRow& row : kept) {
    frequencies.push_back(byLoad ? row.solution.fL : row.readings.set.fs);
  }
  const Matching matching =
      matchSets(frequencies, run.options->matchSize, run.options->toleranceHz);
  int number = 0;
  for (const MatchedSet& set : matching.sets) {
    ++number;
    std::vector<SolvedRow*> rows;
    for (const std::size_t index : set.members) {
      kept[index].set = number;
      rows.push_back(&kept[index]);
    }
    sortRows(rows, run.options->sort);
    const std::vector<const SolvedRow*> members(rows.begin(), rows.end());
    summaries.push_back(summarise(number, members, byLoad));
    setNames.emplace_back();
    for (const SolvedRow* row : rows) {
      setNames.back().push_back(row->readings.name);
    }
    if (run.options->format == Format::Table) {
      appendTableSetTitle(run.main.buffer, run.layout, summaries.back());
    }
    for (const SolvedRow* row : rows) {
      writeRow(run, *row);
    }
  }
  std::vector<SolvedRow*> rows;
  for (const std::size_t index : matching.leftOver) {
    rows.push_back(&kept[index]);
  }
  sortRows(rows, run.options->sort);
  if (run.options->format == Format::Table) {
    appendTableLeftOverTitle(run.main.buffer, rows.size());
  }
  for (const SolvedRow* row : rows) {
    writeRow(run, *row);
  }
  if (run.options->format == Format::Json) {
    appendJsonEnd(run.main.buffer, run.layout, summaries, setNames);
  }
}

}  // namespace

bool isMeasurementFile(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() != kMeasurementFileName.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (lower(name[i]) != kMeasurementFileName[i]) {
      return false;
    }
  }
  return true;
}

int runBatch(const BatchOptions& options, FileSystem& fs, BatchStreams& streams) {
  Run run;
  run.options = &options;
  run.fs = &fs;
  run.streams = &streams;
  run.layout.loadCapacitance = options.loadCapacitance;
  run.layout.sets = options.matchSize != 0;

  if (!options.referenceFile.empty()) {
    std::string text;
    std::string reason;
    SweepError error;
    if (!readWholeFile(fs, options.referenceFile, text, reason)) {
      report(run, options.referenceFile, "cannot be read: " + reason);
    } else if (!readReferenceText(text, options.referenceFile, run.through, error)) {
      report(run, sweepWhere(options.referenceFile, error), error.message);
    } else {
      run.throughRead = true;
    }
  }

  // Every header first: the output's columns are the union of the inputs' columns.
  std::vector<std::unique_ptr<Input>> inputs;
  for (const std::string& path : options.inputs) {
    auto input = std::make_unique<Input>();
    if (openInput(run, path, *input)) {
      addToLayout(run.layout, *input);
      inputs.push_back(std::move(input));
    } else {
      closeInputFile(input->file);
    }
  }
  for (const auto& pair : options.sweepPairs) {
    auto input = std::make_unique<Input>();
    if (openPairInput(run, pair, *input)) {
      addToLayout(run.layout, *input);
      inputs.push_back(std::move(input));
    }
  }

  if (!openSink(run, run.main, options.output)) {
    for (auto& input : inputs) {
      closeInputFile(input->file);
    }
    return run.exitCode;
  }
  run.spiceWanted = !options.spice.empty();
  if (run.spiceWanted && !openSink(run, run.spice, options.spice)) {
    abandonOutputFile(run.main.file);
    for (auto& input : inputs) {
      closeInputFile(input->file);
    }
    return run.exitCode;
  }
  if (run.spiceWanted) {
    run.spice.buffer += spiceLibraryHeader();
  }
  switch (options.format) {
    case Format::Table:
      appendTableHeader(run.main.buffer, run.layout);
      break;
    case Format::Csv:
      appendCsvHeader(run.main.buffer, run.layout);
      break;
    case Format::Json:
      appendJsonStart(run.main.buffer);
      break;
  }

  for (auto& input : inputs) {
    readRows(run, *input);
    closeInputFile(input->file);
  }
  if (options.sort != SortKey::None || options.matchSize != 0) {
    writeKept(run);
  }
  if (options.format == Format::Json && options.matchSize == 0) {
    appendJsonEnd(run.main.buffer, run.layout, {}, {});
  }
  closeSink(run, run.main);
  if (run.spiceWanted) {
    closeSink(run, run.spice);
  }
  return run.exitCode;
}

}  // namespace pizora::batch
