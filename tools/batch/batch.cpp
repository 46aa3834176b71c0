#include "tools/batch/batch.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/input_files.hpp"
#include "analysis/input_kind.hpp"
#include "analysis/json_reader.hpp"
#include "analysis/readings.hpp"
#include "analysis/solution.hpp"
#include "analysis/sweep_input.hpp"
#include "analysis/warnings.hpp"
#include "core/fault.hpp"
#include "core/path.hpp"
#include "formats/csv_reader.hpp"
#include "formats/text.hpp"
#include "storage/measurement_file.hpp"
#include "tools/batch/outputs.hpp"
#include "tools/batch/plot.hpp"
#include "tools/batch/spice.hpp"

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

  Result<std::size_t> read(char* data, std::size_t size) override {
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

// What "-" is called in messages, and a sweep on standard input in the output.
const std::string kStandardInputLabel = "(standard input)";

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
  Readings measurement;                   // a measurement file's one crystal
  // A sweep's crystal, read when its turn comes, so that one sweep's points are held at a time:
  // its file, or a narrow and a wide sweep's.
  bool sweep = false;
  std::string narrowPath;
  std::string widePath;  // empty: not paired
  // A file read for its header and closed until its turn: its path, to open it again.
  std::string closedPath;
};

// Said of an input that ran out of memory; what was solved of it before stays.
const char* const kOutOfMemory = "out of memory: skipped from here on";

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
  // With --plot: which files the inputs are, so no plot takes one's place.
  std::vector<std::pair<std::string, FileIdentity>> inputFiles;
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
    if (const Result<void> written = run.streams->writeOutput(sink.buffer); !written) {
      sink.failed = true;
      sink.reason = written.error().message;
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

// A problem of the input `label`, said as every message is: "label:LINE: what", or
// "label: what" where it is about no one line.
void reportProblem(Run& run, const std::string& label, const Problem& problem) {
  report(run, problem.line > 0 ? label + ":" + std::to_string(problem.line) : label,
         problem.message);
}

Reference referenceOf(const Run& run) {
  Reference reference;
  reference.dBm = run.options->referenceDbm;
  reference.through = run.throughRead ? &run.through : nullptr;
  return reference;
}

// Reads one sweep as it streams in, through the port, or the problem, with `label` for its
// file. `through` reads it as the through sweep for --reference.
Result<Sweep> readSweepFrom(const Run& run, ChunkSource& source, const std::string& label,
                            bool through) {
  Result<Sweep> read =
      through ? readReference(source, label) : readSweep(source, label, referenceOf(run));
  if (!read) {
    return problem(read.error().message, label, read.error().line);
  }
  return read;
}

Result<Sweep> readSweepFile(const Run& run, const std::string& path, bool through = false) {
  Result<InputFile> file = openInputFile(*run.fs, path);
  if (!file) {
    return problem("cannot be read: " + file.error().message, path);
  }
  InputFileChunks chunks(*file);
  return readSweepFrom(run, chunks, path, through);
}

// One sweep of a sweep's crystal: "-" from standard input, after the start read to tell what it
// is (when it was), else the file.
Result<Sweep> readSweepOf(const Run& run, Input& input, const std::string& path) {
  if (path == "-") {
    return readSweepFrom(run, input.fileFromStart, kStandardInputLabel, false);
  }
  return readSweepFile(run, path);
}

// The warning of the through sweep for --reference, which has no row of its own: the same line,
// an error with --strict.
void warnOfThrough(Run& run, const Sweep& through) {
  const std::optional<RaisedWarning> warning = defaultOptionsWarning(through);
  if (!warning) {
    return;
  }
  if (run.options->strict) {
    report(run, through.label, warningMessage(*warning));
  } else {
    run.streams->writeError(shownText(through.label + ": warning: " + warningMessage(*warning)) +
                            "\n");
  }
}

bool openPairInput(Run& run, const std::pair<std::string, std::string>& pair, Input& input) {
  input.label = pair.first + " + " + pair.second;
  input.fileFromStart.restFrom(run.streams->standardInput());
  input.sweep = true;
  input.narrowPath = pair.first;
  input.widePath = pair.second;
  return true;
}

// The rest of the file after its start, appended to it; false when it cannot be read, reported.
bool readRest(Run& run, Input& input, ChunkSource& source, std::string& text) {
  const Result<void> read = appendBlocks(source, text, std::string::npos, 16384);
  if (!read) {
    report(run, input.label, read.error().message);
  }
  return read.has_value();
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
  const Result<void> read =
      appendBlocks(source, input.fileFromStart.start, kKindRecognitionSize, 4096);
  if (!read) {
    report(run, input.label, read.error().message);
  }
  return read.has_value();
}

// A measurement file: its one crystal read at once by the interactive program's own reading of
// its file, with its lenient rules.
bool openMeasurementInput(Run& run, const std::string& path, Input& input) {
  input.measurementFile = true;
  Readings& readings = input.measurement;
  readings.name = path;
  readings.fixture = run.options->fixture;
  try {
    readings.set = readMeasurementFile(*run.fs, path);
  } catch (const Fault& fault) {
    report(run, input.label, "cannot be read: " + std::string(faultMessage(fault.code)));
    return false;
  }
  readings.set.As = readings.set.As < 0 ? -readings.set.As : readings.set.As;
  return true;
}

// A sweep's crystal, read when its turn comes so that one sweep's points are held at a time: a
// file again from its start (nothing of it is held meanwhile), standard input from the start
// kept, since it cannot be read again.
bool openSweepInput(const std::string& path, Input& input) {
  if (path != "-") {
    input.file.close();
    std::string().swap(input.fileFromStart.start);
  }
  input.sweep = true;
  input.narrowPath = path;
  return true;
}

// A readings file: its header read, the CSV reader reading the start kept before the rest.
bool openReadingsInput(Run& run, Input& input) {
  input.reader = makeCsvReader(input.fileFromStart);
  CsvRecord record;
  std::string error;
  const Result<bool> header = readHeader(input.reader, record);
  if (!header) {
    reportProblem(run, input.label, header.error());
    return false;
  }
  if (!*header) {
    report(run, input.label, "is empty: no header row");
    return false;
  }
  if (!readHeaderColumns(record, input.reader.separator, input.header, error)) {
    report(run, lineLabel(input, record.line), error);
    return false;
  }
  return true;
}

// Opens an input and hands it to the reader of its kind (analysis/input_kind): a measurement file
// by its name; anything else by the start of what it holds, read first and kept for the reader.
bool openInput(Run& run, const std::string& path, Input& input) {
  input.label = path == "-" ? kStandardInputLabel : path;
  if (kindByName(path)) {
    return openMeasurementInput(run, path, input);
  }
  ChunkSource* source = &input.fileChunks;
  if (path == "-") {
    source = &run.streams->standardInput();
    input.fileFromStart.restFrom(*source);
  } else if (Result<InputFile> file = openInputFile(*run.fs, path)) {
    input.file = std::move(*file);
  } else {
    report(run, input.label, "cannot be read: " + file.error().message);
    return false;
  }
  if (!readStart(run, input, *source)) {
    return false;
  }
  switch (inputKind(path, input.fileFromStart.start, run.options->sweeps)) {
    case InputKind::Json:
      return openJsonInput(run, input, *source);
    case InputKind::Sweep:
      return openSweepInput(path, input);
    case InputKind::Readings:
      return openReadingsInput(run, input);
    case InputKind::MeasurementFile:
      break;  // told by its name above
  }
  return false;
}

void addToLayout(OutputLayout& layout, Input& input, bool fitted) {
  if (input.measurementFile) {
    return;
  }
  if (input.sweep) {
    layout.foundReadings = true;
    layout.fitted = layout.fitted || fitted;
    for (const char* title : kSweepTitles) {
      input.carriedSlots.push_back(carriedSlot(layout, title));
    }
    return;
  }
  layout.measuredCo = layout.measuredCo || input.header.hasCo;
  // Two columns of one title in one input are both kept, the second as TITLE_2; the same title
  // in two inputs is one column. The next number of each title is kept, so that many columns of
  // one title (the blank titles of a spreadsheet's empty columns) are named in linear time.
  std::unordered_set<std::string> own;
  std::unordered_map<std::string, int> nextCopy;
  for (const HeaderColumn& column : input.header.columns) {
    if (column.column != Column::Other) {
      continue;
    }
    std::string title = column.title;
    if (!own.insert(title).second) {
      int& copy = nextCopy.try_emplace(column.title, 2).first->second;
      do {
        title = column.title + "_" + std::to_string(copy++);
      } while (!own.insert(title).second);
    }
    const std::size_t slot = carriedSlot(layout, title);
    input.carriedInOrder = input.carriedInOrder && slot == input.carriedSlots.size();
    input.carriedSlots.push_back(slot);
  }
}

void appendRow(Run& run, const SolvedRow& row) {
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

void writeRow(Run& run, const SolvedRow& row) {
  std::string& out = run.main.buffer;
  // A row that runs out of memory half written is taken back whole.
  const std::size_t before = out.size();
  const std::size_t spiceBefore = run.spice.buffer.size();
  try {
    appendRow(run, row);
  } catch (const std::bad_alloc&) {
    out.resize(std::min(out.size(), before));
    run.spice.buffer.resize(std::min(run.spice.buffer.size(), spiceBefore));
    throw;
  }
}

// The crystal's plot, written whole into the plot directory as it is solved, with its sweeps
// (null for typed readings), which are then let go.
void writePlot(Run& run, const SolvedRow& row, const Sweep* narrow, const Sweep* wide) {
  PlotInput plot;
  plot.readings = &row.readings;
  plot.solution = &row.solution;
  plot.narrow = narrow;
  plot.wide = wide;
  const std::string path =
      joinPath(run.options->plotDirectory, plotFileName(row.readings.name, run.plotNames));
  FileIdentity identity;
  if (identifyFile(*run.fs, path, identity)) {
    for (const auto& [input, known] : run.inputFiles) {
      if (known == identity) {
        report(run, path, "not written: it would replace the input " + input);
        return;
      }
    }
  }
  OutputFile file;
  std::string reason;
  if (!beginOutputFile(*run.fs, path, file, reason) ||
      !writeOutputFile(file, plotSvg(plot), reason) || !commitOutputFile(file, reason)) {
    report(run, path, "not written: " + reason);
  }
}

// Solves one row's readings, reports a fault, and streams or keeps the result.
// Values that cannot be a crystal are refused like a bad row. Each warning (the solution's, and
// `found`: the sweeps' own) is a line on standard error and a code in the row, which is still
// written; with --strict a warning is an error and the row is skipped. A sweep's points go to
// its plot.
void solveAndEmit(Run& run, const Input& input, int line, SolvedRow& row,
                  const std::vector<RaisedWarning>& found = {}, const Sweep* narrow = nullptr,
                  const Sweep* wide = nullptr, const CrystalFit* fit = nullptr) {
  if (fit != nullptr) {
    row.solution = fittedSolution(*fit, row.readings, run.options->loadCapacitance);
  } else {
    try {
      solveReadings(row.readings, run.options->loadCapacitance, row.solution);
    } catch (const Fault& fault) {
      report(run, lineLabel(input, line),
             std::string(faultMessage(fault.code)) + " in solving " + stepName(fault.site));
      return;
    }
  }
  const std::string refusal = refusalOf(row.solution);
  if (!refusal.empty()) {
    report(run, lineLabel(input, line), refusal);
    return;
  }
  row.warnings = solutionWarnings(row.readings, row.solution);
  row.warnings.insert(row.warnings.end(), found.begin(), found.end());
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
    writePlot(run, row, narrow, wide);
  }
  if (run.options->sort != SortKey::None || run.options->matchSize != 0) {
    run.kept.push_back(row);
  } else {
    writeRow(run, row);
  }
}

// The model fitted to a sweep's crystal, both sweeps of a pair at once, from the -3 dB solution
// of the same sweeps (or, where it cannot be found, the admittance circle).
Result<CrystalFit> fitSweeps(const Run& run, const Sweep& narrow, const Sweep* wide) {
  const BatchOptions& options = *run.options;
  FitOptions fitOptions;
  fitOptions.fixture = options.fixture;
  fitOptions.magnitudeOnly = options.magnitudeOnly;
  fitOptions.calibration = options.calibration;
  fitOptions.strayFarad = options.strayPf * 1e-12;
  // The rounding a saved analyser's text scan says its values have (0 for binary floats).
  fitOptions.resolution = std::max(narrow.resolution, wide != nullptr ? wide->resolution : 0.0);
  std::vector<const Sweep*> sweeps{&narrow};
  if (wide != nullptr) {
    sweeps.push_back(wide);
  }
  return fitCrystal(sweeps, threeDbStart(narrow, wide, options.fixture), fitOptions);
}

// A sweep's crystal: its sweeps read, the readings found on them, solved and plotted; the
// points go when it is done.
void readSweepRow(Run& run, Input& input, SolvedRow& row) {
  const bool paired = !input.widePath.empty();
  Result<Sweep> narrowRead = readSweepOf(run, input, input.narrowPath);
  if (!narrowRead) {
    reportProblem(run, narrowRead.error().file, narrowRead.error());
    return;
  }
  const Sweep narrow = std::move(*narrowRead);
  Sweep wide;
  if (paired) {
    Result<Sweep> wideRead = readSweepOf(run, input, input.widePath);
    if (!wideRead) {
      reportProblem(run, wideRead.error().file, wideRead.error());
      return;
    }
    wide = std::move(*wideRead);
  }
  const Sweep* widePointer = paired ? &wide : nullptr;
  Result<Readings> readings = sweepReadings(narrow, widePointer, run.options->fixture);
  if (!readings) {
    report(run, input.label, readings.error().message);
    return;
  }
  row.readings = std::move(*readings);
  std::vector<RaisedWarning> found;
  for (const Sweep* sweep : {static_cast<const Sweep*>(&narrow), widePointer}) {
    if (sweep != nullptr) {
      if (const std::optional<RaisedWarning> warning = defaultOptionsWarning(*sweep)) {
        found.push_back(*warning);
      }
    }
  }
  if (paired) {
    if (const std::optional<RaisedWarning> warning = pairWarning(narrow, wide, row.readings.set)) {
      found.push_back(*warning);
    }
  }
  const std::string problem = checkReadings(row.readings);
  if (!problem.empty()) {
    report(run, lineLabel(input, 1), problem);
    return;
  }
  std::optional<CrystalFit> fit;
  if (run.options->method == Method::Fit) {
    Result<CrystalFit> fitted = fitSweeps(run, narrow, widePointer);
    if (!fitted) {
      report(run, input.label, "no fit: " + fitted.error().message);
      return;
    }
    fit = std::move(*fitted);
    if (fit->misfit.flagged) {
      found.push_back(RaisedWarning{Warning::Misfit, fit->misfit.finding});
    }
  }
  const std::string fields[] = {sweepNames(narrow, widePointer), sweepPoints(narrow, widePointer),
                                sweepSpans(narrow, widePointer)};
  row.readings.carried.assign(run.layout.carriedTitles.size(), std::string());
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    row.readings.carried[input.carriedSlots[i]] = fields[i];
  }
  solveAndEmit(run, input, 1, row, found, &narrow, widePointer, fit ? &*fit : nullptr);
}

// A file input holds its file and the start of it from its header to its turn. A run of
// thousands of readings files would run out of open files (or hold 64 KiB each), so each is
// closed once its header has been read and opened again when its turn comes.
void setAside(Input& input, const std::string& path) {
  if (!input.file.isOpen()) {
    return;  // standard input, a measurement file or a sweep: nothing is held open
  }
  input.file.close();
  input.closedPath = path;
  input.reader = CsvReader();
  input.jsonReadings = JsonReadings();
  std::string().swap(input.fileFromStart.start);
}

bool sameTitles(const Header& first, const Header& second) {
  return std::equal(first.columns.begin(), first.columns.end(), second.columns.begin(),
                    second.columns.end(), [](const HeaderColumn& a, const HeaderColumn& b) {
                      return a.column == b.column && a.title == b.title;
                    });
}

// Opens a set-aside input again and reads its header once more; it must be the header the
// output's columns were laid out for. False when it cannot be taken up again, reported.
bool takeUpAgain(Run& run, std::unique_ptr<Input>& input) {
  if (input->closedPath.empty()) {
    return true;
  }
  auto again = std::make_unique<Input>();
  if (!openInput(run, input->closedPath, *again)) {
    return false;
  }
  if (again->sweep || again->json != input->json || !sameTitles(again->header, input->header)) {
    report(run, input->label,
           "changed while the run read it: its header is not the one read first");
    return false;
  }
  again->carriedSlots = std::move(input->carriedSlots);
  again->carriedInOrder = input->carriedInOrder;
  input = std::move(again);
  return true;
}

void readRows(Run& run, Input& input) {
  SolvedRow row;
  if (input.sweep) {
    readSweepRow(run, input, row);
    return;
  }
  if (input.measurementFile) {
    row.readings = input.measurement;
    const std::string problem = checkReadings(row.readings);
    if (!problem.empty()) {
      report(run, lineLabel(input, 1), problem);
      return;
    }
    row.readings.carried.assign(run.layout.carriedTitles.size(), std::string());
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
      const Result<bool> read = readRecord(input.reader, record);
      if (!read) {
        // After broken quoting the reader goes on at the next line; a source that failed ends.
        reportProblem(run, input.label, read.error());
        continue;
      }
      if (!*read) {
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
  std::size_t onFr = 0;
  for (const SolvedRow& row : kept) {
    frequencies.push_back(matchingFrequency(row, byLoad));
    onFr += row.solution.fit ? 1 : 0;
  }
  if (!byLoad && onFr != 0 && onFr != kept.size()) {
    run.streams->writeError(
        "warning: the sets are matched on fr where a crystal was fitted and on fs where it was "
        "not: " +
        std::to_string(onFr) + " of " + std::to_string(kept.size()) + " crystals fitted\n");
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

namespace {

// With --plot: which files the inputs are (the files, the pairs' sweeps, the --reference file),
// so that no plot takes one's place.
std::vector<std::pair<std::string, FileIdentity>> inputIdentities(const BatchOptions& options,
                                                                  FileSystem& fs) {
  std::vector<std::string> paths = options.inputs;
  for (const auto& [narrow, wide] : options.sweepPairs) {
    paths.push_back(narrow);
    paths.push_back(wide);
  }
  if (!options.referenceFile.empty()) {
    paths.push_back(options.referenceFile);
  }
  std::vector<std::pair<std::string, FileIdentity>> identities;
  for (const std::string& path : paths) {
    FileIdentity identity;
    if (path != "-" && identifyFile(fs, path, identity)) {
      identities.emplace_back(path, identity);
    }
  }
  return identities;
}

// --reference FILE: the through sweep, read before any input, and its warning.
void readThrough(Run& run) {
  const std::string& path = run.options->referenceFile;
  try {
    Result<Sweep> through = readSweepFile(run, path, true);
    if (!through) {
      reportProblem(run, through.error().file, through.error());
      return;
    }
    run.through = std::move(*through);
    run.throughRead = true;
    warnOfThrough(run, run.through);
  } catch (const std::bad_alloc&) {
    run.through = Sweep();
    report(run, path, kOutOfMemory);
  }
}

// Every input opened and its header read first, the files set aside: the output's columns are
// the union of the inputs' columns. An input that cannot be opened is reported and left out.
std::vector<std::unique_ptr<Input>> openInputs(Run& run) {
  std::vector<std::unique_ptr<Input>> inputs;
  for (const std::string& path : run.options->inputs) {
    auto input = std::make_unique<Input>();
    bool opened = false;
    try {
      opened = openInput(run, path, *input);
    } catch (const std::bad_alloc&) {
      report(run, input->label, kOutOfMemory);
    }
    if (opened) {
      addToLayout(run.layout, *input, run.options->method == Method::Fit);
      setAside(*input, path);
      inputs.push_back(std::move(input));
    }
  }
  for (const auto& pair : run.options->sweepPairs) {
    auto input = std::make_unique<Input>();
    if (openPairInput(run, pair, *input)) {
      addToLayout(run.layout, *input, run.options->method == Method::Fit);
      inputs.push_back(std::move(input));
    }
  }
  return inputs;
}

// The outputs begun (-o, --spice), with their headers; false when one cannot be, reported, and
// nothing is written.
bool beginOutputs(Run& run) {
  if (!openSink(run, run.main, run.options->output)) {
    return false;
  }
  run.spiceWanted = !run.options->spice.empty();
  if (run.spiceWanted && !openSink(run, run.spice, run.options->spice)) {
    abandonOutputFile(run.main.file);
    return false;
  }
  if (run.spiceWanted) {
    run.spice.buffer += spiceLibraryHeader();
  }
  switch (run.options->format) {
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
  return true;
}

// Each input in turn taken up again, its rows solved and written (or kept), and let go. One
// input that runs out of memory is skipped as a bad row is: the others are still solved and
// written.
void solveInputs(Run& run, std::vector<std::unique_ptr<Input>>& inputs) {
  for (auto& input : inputs) {
    try {
      if (takeUpAgain(run, input)) {
        readRows(run, *input);
      }
    } catch (const std::bad_alloc&) {
      report(run, input->label, kOutOfMemory);
    }
    input.reset();
  }
}

// The rows kept for sorting or matching written, the JSON closed, the outputs committed.
void endOutputs(Run& run) {
  const BatchOptions& options = *run.options;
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
}

}  // namespace

int runBatch(const BatchOptions& options, FileSystem& fs, BatchStreams& streams) {
  Run run;
  run.options = &options;
  run.fs = &fs;
  run.streams = &streams;
  run.layout.loadCapacitance = options.loadCapacitance;
  run.layout.sets = options.matchSize != 0;
  if (!options.plotDirectory.empty()) {
    run.inputFiles = inputIdentities(options, fs);
  }
  if (!options.referenceFile.empty()) {
    readThrough(run);
  }
  std::vector<std::unique_ptr<Input>> inputs = openInputs(run);
  if (beginOutputs(run)) {
    solveInputs(run, inputs);
    endOutputs(run);
  }
  return run.exitCode;
}

}  // namespace pizora::batch
