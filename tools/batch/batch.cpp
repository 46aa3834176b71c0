#include "tools/batch/batch.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/crystal_inputs.hpp"
#include "analysis/input_kind.hpp"
#include "core/path.hpp"
#include "formats/text.hpp"
#include "tools/batch/outputs.hpp"
#include "tools/batch/plot.hpp"
#include "tools/batch/spice.hpp"

namespace pizora::batch {

namespace {

// Output is handed on in blocks of about this size.
constexpr std::size_t kFlushSize = 256 * 1024;

// One input of the run: its crystals (analysis/crystal_inputs) and where its carried columns go
// among every input's.
struct Input {
  std::unique_ptr<CrystalInput> crystals;
  std::string label;                      // the path as given; "(standard input)" for "-"
  std::vector<std::size_t> carriedSlots;  // for each carried column, its place in the layout
  bool carriedInOrder = true;             // carriedSlots is 0, 1, 2 ...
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

// A problem of an input, said as every message is: "WHERE:LINE: what", or "WHERE: what".
void reportProblem(Run& run, const Problem& problem) {
  run.streams->writeError(shownText(problemText(problem)) + "\n");
  run.exitCode = 1;
}

CrystalInputOptions inputOptions(const Run& run) {
  const BatchOptions& options = *run.options;
  CrystalInputOptions taken;
  taken.allSweeps = options.sweeps;
  taken.fixture = options.fixture;
  taken.loadCapacitance = options.loadCapacitance;
  taken.fitSweeps = options.method == Method::Fit;
  taken.magnitudeOnly = options.magnitudeOnly;
  taken.calibration = options.calibration;
  taken.strayPf = options.strayPf;
  taken.exact = options.exact;
  taken.resolution = {options.resolutionHz, options.resolutionDb};
  taken.referenceDbm = options.referenceDbm;
  taken.through = run.throughRead ? &run.through : nullptr;
  return taken;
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

// `fitted`: sweeps are fitted; `exact`: typed readings are solved exactly, with the fit's
// columns.
void addToLayout(OutputLayout& layout, Input& input, bool fitted, bool exact) {
  const InputKind kind = input.crystals->kind;
  if (kind != InputKind::Sweep) {
    layout.fitted = layout.fitted || exact;
  }
  if (kind == InputKind::MeasurementFile) {
    return;
  }
  if (kind == InputKind::Sweep) {
    layout.foundReadings = true;
    layout.fitted = layout.fitted || fitted;
    for (const char* title : kSweepTitles) {
      const std::size_t slot = carriedSlot(layout, title);
      input.carriedInOrder = input.carriedInOrder && slot == input.carriedSlots.size();
      input.carriedSlots.push_back(slot);
    }
    return;
  }
  layout.measuredCo = layout.measuredCo || input.crystals->header.hasCo;
  // Two columns of one title in one input are both kept, the second as TITLE_2; the same title
  // in two inputs is one column. The next number of each title is kept, so that many columns of
  // one title (the blank titles of a spreadsheet's empty columns) are named in linear time.
  std::unordered_set<std::string> own;
  std::unordered_map<std::string, int> nextCopy;
  for (const HeaderColumn& column : input.crystals->header.columns) {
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

// Streams or keeps one solved crystal. Each warning (the solution's and the sweeps' own) is a
// line on standard error and a code in the row, which is still written; with --strict a warning
// is an error and the row is skipped. A sweep's points go to its plot.
void emit(Run& run, const InputCrystal& crystal) {
  const SolvedRow& row = crystal.crystal;
  for (const RaisedWarning& warning : row.warnings) {
    if (run.options->strict) {
      report(run, crystal.where, warningMessage(warning));
    } else {
      run.streams->writeError(shownText(crystal.where + ": warning: " + warningMessage(warning)) +
                              "\n");
    }
  }
  if (run.options->strict && !row.warnings.empty()) {
    return;
  }
  if (!run.options->plotDirectory.empty()) {
    writePlot(run, row, crystal.swept ? &crystal.narrow : nullptr,
              crystal.paired ? &crystal.wide : nullptr);
  }
  if (run.options->sort != SortKey::None || run.options->matchSize != 0) {
    run.kept.push_back(row);
  } else {
    writeRow(run, row);
  }
}

// Each crystal of the input solved (a bad one reported and skipped) and emitted, its carried
// columns in their places among every input's.
void readRows(Run& run, Input& input) {
  const CrystalInputOptions options = inputOptions(run);
  InputCrystal crystal;
  std::vector<std::string> carried;
  for (;;) {
    const Result<bool> next = nextCrystal(*input.crystals, options, crystal);
    if (!next) {
      reportProblem(run, next.error());
      continue;
    }
    if (!*next) {
      break;
    }
    Readings& readings = crystal.crystal.readings;
    if (run.layout.carriedTitles.size() != readings.carried.size() || !input.carriedInOrder) {
      carried.swap(readings.carried);
      readings.carried.assign(run.layout.carriedTitles.size(), std::string());
      for (std::size_t i = 0; i < carried.size(); ++i) {
        readings.carried[input.carriedSlots[i]] = std::move(carried[i]);
      }
    }
    emit(run, crystal);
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
    Result<Sweep> through = readSweepFile(*run.fs, path, inputOptions(run), true);
    if (!through) {
      reportProblem(run, through.error());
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
  const CrystalInputOptions options = inputOptions(run);
  const bool fitted = run.options->method == Method::Fit;
  std::vector<std::unique_ptr<Input>> inputs;
  for (const std::string& path : run.options->inputs) {
    auto input = std::make_unique<Input>();
    input->label = path == "-" ? kStandardInputLabel : path;
    try {
      Result<std::unique_ptr<CrystalInput>> opened =
          openCrystalInput(path, *run.fs, run.streams->standardInput(), options);
      if (!opened) {
        reportProblem(run, opened.error());
        continue;
      }
      input->crystals = std::move(*opened);
    } catch (const std::bad_alloc&) {
      report(run, input->label, kOutOfMemory);
      continue;
    }
    addToLayout(run.layout, *input, fitted, run.options->exact);
    setAside(*input->crystals);
    inputs.push_back(std::move(input));
  }
  for (const auto& [narrow, wide] : run.options->sweepPairs) {
    auto input = std::make_unique<Input>();
    input->crystals = pairInput(narrow, wide, *run.fs, run.streams->standardInput());
    input->label = input->crystals->label;
    addToLayout(run.layout, *input, fitted, run.options->exact);
    inputs.push_back(std::move(input));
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
  const CrystalInputOptions options = inputOptions(run);
  for (auto& input : inputs) {
    try {
      if (const Result<void> again = takeUpAgain(input->crystals, options); !again) {
        reportProblem(run, again.error());
      } else {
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
