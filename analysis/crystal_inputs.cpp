#include "analysis/crystal_inputs.hpp"

#include <algorithm>
#include <utility>

#include "analysis/input_kind.hpp"
#include "core/fault.hpp"
#include "numbers/strict_numbers.hpp"
#include "storage/measurement_file.hpp"

namespace pizora {

namespace {

// Where one crystal of the input is, as the messages name it: a sweep's crystal is the whole
// file's, a JSON file's by its number in the list.
std::string whereOf(const CrystalInput& input, int line) {
  if (input.kind == InputKind::Sweep) {
    return input.label;
  }
  if (input.kind == InputKind::Json) {
    return input.label + ":crystal " + std::to_string(line);
  }
  return input.label + ":" + std::to_string(line);
}

tl::unexpected<Problem> refused(std::string where, std::string message) {
  return problem(std::move(message), std::move(where));
}

// The start of an input, kept to be read again before the rest: what it holds tells JSON, a
// sweep and readings apart.
Result<void> readStart(CrystalInput& input, ChunkSource& source) {
  return appendBlocks(source, input.fileFromStart.start, kKindRecognitionSize, 4096);
}

// The tool's own JSON: its crystals read whole, their keys a readings file's header.
Result<void> openJsonInput(CrystalInput& input, ChunkSource& source) {
  std::string text = std::move(input.fileFromStart.start);
  input.fileFromStart.start.clear();
  if (const Result<void> read = appendBlocks(source, text, std::string::npos, 16384); !read) {
    return refused(input.label, read.error().message);
  }
  std::string error;
  if (!readJsonReadings(text, input.jsonReadings, error)) {
    return refused(input.label, error);
  }
  CsvRecord titles;
  titles.fields = input.jsonReadings.titles;
  titles.count = titles.fields.size();
  if (!readHeaderColumns(titles, ',', input.header, error)) {
    return refused(input.label, error);
  }
  return {};
}

// A measurement file: its one crystal read at once by the interactive program's own reading of
// its file, with its lenient rules.
Result<void> openMeasurementInput(CrystalInput& input, double fixture) {
  Readings& readings = input.measurement;
  readings.name = input.path;
  readings.fixture = fixture;
  try {
    readings.set = readMeasurementFile(*input.fs, input.path);
  } catch (const Fault& fault) {
    return refused(input.label, "cannot be read: " + std::string(faultMessage(fault.code)));
  }
  readings.set.As = readings.set.As < 0 ? -readings.set.As : readings.set.As;
  return {};
}

// A sweep's crystal, read when its turn comes so that one sweep's points are held at a time: a
// file again from its start (nothing of it is held meanwhile), standard input from the start
// kept, since it cannot be read again.
void openSweepInput(CrystalInput& input) {
  if (input.path != "-") {
    input.file.close();
    std::string().swap(input.fileFromStart.start);
  }
  input.narrowPath = input.path;
}

// A readings file: its header read, the CSV reader reading the start kept before the rest.
Result<void> openReadingsInput(CrystalInput& input) {
  input.reader = makeCsvReader(input.fileFromStart);
  CsvRecord record;
  const Result<bool> header = readHeader(input.reader, record);
  if (!header) {
    return problem(header.error().message, input.label, header.error().line);
  }
  if (!*header) {
    return refused(input.label, "is empty: no header row");
  }
  std::string error;
  if (!readHeaderColumns(record, input.reader.separator, input.header, error)) {
    return refused(whereOf(input, record.line), error);
  }
  return {};
}

// Opens the input and hands it to the reader of its kind: a measurement file by its name;
// anything else by the start of what it holds, read first and kept for the reader.
Result<void> openInput(CrystalInput& input, const CrystalInputOptions& options) {
  const std::string& path = input.path;
  if (kindByName(path)) {
    input.kind = InputKind::MeasurementFile;
    return openMeasurementInput(input, options.fixture);
  }
  ChunkSource* source = &input.fileChunks;
  if (path == "-") {
    source = input.standardInput;
    input.fileFromStart.restFrom(*source);
  } else if (Result<InputFile> file = openInputFile(*input.fs, path)) {
    input.file = std::move(*file);
  } else {
    return refused(input.label, "cannot be read: " + file.error().message);
  }
  if (const Result<void> read = readStart(input, *source); !read) {
    return refused(input.label, read.error().message);
  }
  input.kind = inputKind(path, input.fileFromStart.start, options.allSweeps);
  switch (input.kind) {
    case InputKind::Json:
      return openJsonInput(input, *source);
    case InputKind::Sweep:
      openSweepInput(input);
      return {};
    case InputKind::Readings:
      return openReadingsInput(input);
    case InputKind::MeasurementFile:
      break;  // told by its name above
  }
  return {};
}

Reference referenceOf(const CrystalInputOptions& options) {
  return Reference{options.referenceDbm, options.through};
}

// Reads one sweep as it streams in, with `label` for its file.
Result<Sweep> readSweepFrom(ChunkSource& source, const std::string& label,
                            const CrystalInputOptions& options, bool through) {
  Result<Sweep> read =
      through ? readReference(source, label) : readSweep(source, label, referenceOf(options));
  if (!read) {
    return problem(read.error().message, label, read.error().line);
  }
  return read;
}

// One sweep of a sweep's crystal: "-" from standard input, after the start read to tell what it
// is (when it was), else the file.
Result<Sweep> readSweepOf(CrystalInput& input, const std::string& path,
                          const CrystalInputOptions& options) {
  if (path == "-") {
    return readSweepFrom(input.fileFromStart, kStandardInputLabel, options, false);
  }
  return readSweepFile(*input.fs, path, options, false);
}

// The model fitted to a sweep's crystal, both sweeps of a pair at once, from the -3 dB solution
// of the same sweeps (or, where it cannot be found, the admittance circle).
Result<CrystalFit> fitSweeps(const Sweep& narrow, const Sweep* wide,
                             const CrystalInputOptions& options) {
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

// Solves the readings (or takes the fit's solution, `exact`: that of typed readings) and judges
// the values: a fault or values that cannot be a crystal are the problem, and the warnings of
// the values follow `found`.
Result<void> solve(SolvedCrystal& crystal, const std::string& where,
                   const CrystalInputOptions& options, const CrystalFit* fit,
                   std::vector<RaisedWarning> found, bool exact = false) {
  if (fit != nullptr) {
    crystal.solution = fittedSolution(*fit, crystal.readings, options.loadCapacitance);
    if (exact) {
      crystal.solution.method = SolvedBy::Exact;
    }
  } else {
    try {
      solveReadings(crystal.readings, options.loadCapacitance, crystal.solution);
    } catch (const Fault& fault) {
      return refused(where,
                     std::string(faultMessage(fault.code)) + " in solving " + stepName(fault.site));
    }
  }
  if (const std::string refusal = refusalOf(crystal.solution); !refusal.empty()) {
    return refused(where, refusal);
  }
  crystal.warnings = solutionWarnings(crystal.readings, crystal.solution);
  crystal.warnings.insert(crystal.warnings.end(), found.begin(), found.end());
  return {};
}

// Typed readings (a row, a measurement file): by Pizora's maths, or with --exact the crystal
// that reproduces them (kHz and dB as stored), which needs fp.
Result<void> solveTyped(SolvedCrystal& crystal, const std::string& where,
                        const CrystalInputOptions& options) {
  if (!options.exact) {
    return solve(crystal, where, options, nullptr, {});
  }
  const Readings& readings = crystal.readings;
  if (!readings.fpRead) {
    return refused(where,
                   "no exact solution: fp was not read, and the four other readings "
                   "leave the crystal open");
  }
  const MeasurementSet& set = readings.set;
  const ExactReadings typed{set.f1 * 1000, set.f2 * 1000, set.fs * 1000, set.fp * 1000,
                            static_cast<double>(set.As)};
  const Result<CrystalFit> fit = exactFromReadings(typed, readings.fixture, options.resolution);
  if (!fit) {
    return refused(where, "no exact solution: " + fit.error().message);
  }
  return solve(crystal, where, options, &*fit, {}, true);
}

// A sweep's crystal: its sweeps read, the readings found on them, fitted or solved. The sweeps
// stay in `crystal` for its plot.
Result<void> readSweepCrystal(CrystalInput& input, const CrystalInputOptions& options,
                              InputCrystal& crystal) {
  crystal.swept = true;
  crystal.paired = !input.widePath.empty();
  Result<Sweep> narrowRead = readSweepOf(input, input.narrowPath, options);
  if (!narrowRead) {
    return tl::unexpected<Problem>(std::move(narrowRead.error()));
  }
  crystal.narrow = std::move(*narrowRead);
  if (crystal.paired) {
    Result<Sweep> wideRead = readSweepOf(input, input.widePath, options);
    if (!wideRead) {
      return tl::unexpected<Problem>(std::move(wideRead.error()));
    }
    crystal.wide = std::move(*wideRead);
  }
  const Sweep& narrow = crystal.narrow;
  const Sweep* wide = crystal.paired ? &crystal.wide : nullptr;
  Result<Readings> readings = sweepReadings(narrow, wide, options.fixture);
  if (!readings) {
    return refused(input.label, readings.error().message);
  }
  Readings& found = crystal.crystal.readings;
  found = std::move(*readings);
  std::vector<RaisedWarning> warnings;
  for (const Sweep* sweep : {&narrow, wide}) {
    if (sweep != nullptr) {
      if (const std::optional<RaisedWarning> warning = defaultOptionsWarning(*sweep)) {
        warnings.push_back(*warning);
      }
    }
  }
  if (wide != nullptr) {
    if (const std::optional<RaisedWarning> warning = pairWarning(narrow, *wide, found.set)) {
      warnings.push_back(*warning);
    }
  }
  if (const std::string problem = checkReadings(found); !problem.empty()) {
    return refused(whereOf(input, 1), problem);
  }
  if (options.fitSweeps) {
    Result<CrystalFit> fitted = fitSweeps(narrow, wide, options);
    if (!fitted) {
      return refused(input.label, "no fit: " + fitted.error().message);
    }
    crystal.fit = std::move(*fitted);
    if (crystal.fit->misfit.flagged) {
      warnings.push_back(RaisedWarning{Warning::Misfit, crystal.fit->misfit.finding});
    }
  }
  found.carried = {sweepNames(narrow, wide), sweepPoints(narrow, wide), sweepSpans(narrow, wide)};
  return solve(crystal.crystal, crystal.where, options, crystal.fit ? &*crystal.fit : nullptr,
               std::move(warnings));
}

// The next record of a readings file or a JSON file, with its line (its number in the list for
// JSON); false at the end.
Result<bool> nextRecord(CrystalInput& input, CsvRecord& record) {
  if (input.kind == InputKind::Json) {
    if (input.jsonRow == input.jsonReadings.rows.size()) {
      return false;
    }
    record.fields.swap(input.jsonReadings.rows[input.jsonRow]);
    record.count = record.fields.size();
    record.line = static_cast<int>(++input.jsonRow);
    return true;
  }
  const Result<bool> read = readRecord(input.reader, record);
  if (!read) {
    // After broken quoting the reader goes on at the next line; a source that failed ends.
    return problem(read.error().message, input.label, read.error().line);
  }
  return read;
}

bool sameTitles(const Header& first, const Header& second) {
  return std::equal(first.columns.begin(), first.columns.end(), second.columns.begin(),
                    second.columns.end(), [](const HeaderColumn& a, const HeaderColumn& b) {
                      return a.column == b.column && a.title == b.title;
                    });
}

}  // namespace

Result<std::size_t> StartThenRest::read(char* data, std::size_t size) {
  if (position_ < start.size()) {
    const std::size_t count = std::min(size, start.size() - position_);
    std::copy_n(start.data() + position_, count, data);
    position_ += count;
    return count;
  }
  return rest_->read(data, size);
}

Result<std::unique_ptr<CrystalInput>> openCrystalInput(const std::string& path, FileSystem& fs,
                                                       ChunkSource& standardInput,
                                                       const CrystalInputOptions& options) {
  auto input = std::make_unique<CrystalInput>();
  input->path = path;
  input->label = path == "-" ? kStandardInputLabel : path;
  input->fs = &fs;
  input->standardInput = &standardInput;
  if (Result<void> opened = openInput(*input, options); !opened) {
    return tl::unexpected<Problem>(std::move(opened.error()));
  }
  return input;
}

std::unique_ptr<CrystalInput> pairInput(const std::string& narrow, const std::string& wide,
                                        FileSystem& fs, ChunkSource& standardInput) {
  auto input = std::make_unique<CrystalInput>();
  input->label = narrow + " + " + wide;
  input->kind = InputKind::Sweep;
  input->fs = &fs;
  input->standardInput = &standardInput;
  input->fileFromStart.restFrom(standardInput);
  input->narrowPath = narrow;
  input->widePath = wide;
  return input;
}

Result<bool> nextCrystal(CrystalInput& input, const CrystalInputOptions& options,
                         InputCrystal& crystal) {
  if (input.done) {
    return false;
  }
  crystal.swept = false;
  crystal.paired = false;
  crystal.narrow = Sweep();
  crystal.wide = Sweep();
  crystal.fit.reset();
  crystal.crystal = SolvedCrystal();
  if (input.kind == InputKind::Sweep || input.kind == InputKind::MeasurementFile) {
    input.done = true;
    crystal.where = whereOf(input, 1);
    Result<void> solved;
    if (input.kind == InputKind::Sweep) {
      solved = readSweepCrystal(input, options, crystal);
    } else {
      crystal.crystal.readings = input.measurement;
      if (const std::string problem = checkReadings(crystal.crystal.readings); !problem.empty()) {
        return refused(crystal.where, problem);
      }
      solved = solveTyped(crystal.crystal, crystal.where, options);
    }
    if (!solved) {
      return tl::unexpected<Problem>(std::move(solved.error()));
    }
    return true;
  }
  CsvRecord record;
  const Result<bool> read = nextRecord(input, record);
  if (!read || !*read) {
    input.done = read.has_value();
    return read;
  }
  crystal.where = whereOf(input, record.line);
  Readings& readings = crystal.crystal.readings;
  std::string error;
  if (!readRow(input.header, record, options.fixture, readings, error)) {
    return refused(crystal.where, error);
  }
  if (input.kind == InputKind::Json) {
    readings.earlier = input.jsonReadings.earlier[input.jsonRow - 1];
  }
  if (readings.name.empty()) {
    readings.name = crystal.where;
  }
  if (Result<void> solved = solveTyped(crystal.crystal, crystal.where, options); !solved) {
    return tl::unexpected<Problem>(std::move(solved.error()));
  }
  return true;
}

void setAside(CrystalInput& input) {
  if (!input.file.isOpen()) {
    return;  // standard input, a measurement file or a sweep: nothing is held open
  }
  input.file.close();
  input.setAside = true;
  input.reader = CsvReader();
  input.jsonReadings = JsonReadings();
  std::string().swap(input.fileFromStart.start);
}

Result<void> takeUpAgain(std::unique_ptr<CrystalInput>& input, const CrystalInputOptions& options) {
  if (!input->setAside) {
    return {};
  }
  Result<std::unique_ptr<CrystalInput>> again =
      openCrystalInput(input->path, *input->fs, *input->standardInput, options);
  if (!again) {
    return tl::unexpected<Problem>(std::move(again.error()));
  }
  if ((*again)->kind != input->kind || !sameTitles((*again)->header, input->header)) {
    return refused(input->label,
                   "changed while the run read it: its header is not the one read first");
  }
  input = std::move(*again);
  return {};
}

Result<Sweep> readSweepFile(FileSystem& fs, const std::string& path,
                            const CrystalInputOptions& options, bool through) {
  Result<InputFile> file = openInputFile(fs, path);
  if (!file) {
    return problem("cannot be read: " + file.error().message, path);
  }
  InputFileChunks chunks(*file);
  return readSweepFrom(chunks, path, options, through);
}

Result<std::vector<InputCrystal>> readCrystals(
    const std::vector<std::string>& paths,
    const std::vector<std::pair<std::string, std::string>>& pairs, FileSystem& fs,
    ChunkSource& standardInput, const CrystalInputOptions& options) {
  std::vector<std::unique_ptr<CrystalInput>> inputs;
  for (const std::string& path : paths) {
    Result<std::unique_ptr<CrystalInput>> input =
        openCrystalInput(path, fs, standardInput, options);
    if (!input) {
      return tl::unexpected<Problem>(std::move(input.error()));
    }
    inputs.push_back(std::move(*input));
    setAside(*inputs.back());
  }
  for (const auto& [narrow, wide] : pairs) {
    inputs.push_back(pairInput(narrow, wide, fs, standardInput));
  }
  std::vector<InputCrystal> crystals;
  for (std::unique_ptr<CrystalInput>& input : inputs) {
    if (Result<void> again = takeUpAgain(input, options); !again) {
      return tl::unexpected<Problem>(std::move(again.error()));
    }
    InputCrystal crystal;
    for (;;) {
      const Result<bool> next = nextCrystal(*input, options, crystal);
      if (!next) {
        return tl::unexpected<Problem>(next.error());
      }
      if (!*next) {
        break;
      }
      crystal.narrow = Sweep();
      crystal.wide = Sweep();
      crystals.push_back(std::move(crystal));
    }
    input.reset();
  }
  return crystals;
}

ThroughLevel throughLevelOf(const std::string& text) {
  ThroughLevel level;
  if (text.empty()) {
    return level;
  }
  const StrictNumber dBm = readStrictNumber(text, NumberKind::Double, DecimalMark::Point);
  if (dBm.ok) {
    level.dBm = dBm.value;
  } else {
    level.file = text;
  }
  return level;
}

Result<void> checkPairFiles(const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [narrow, wide] : pairs) {
    for (const std::string* file : {&narrow, &wide}) {
      if (file->size() > 1 && file->front() == '-') {
        return problem("--pair: takes two files, NARROW WIDE, and \"" + *file + "\" is an option");
      }
    }
  }
  return {};
}

std::string problemText(const Problem& problem) {
  if (problem.file.empty()) {
    return problem.message;
  }
  return problem.file + (problem.line > 0 ? ":" + std::to_string(problem.line) : std::string()) +
         ": " + problem.message;
}

}  // namespace pizora
