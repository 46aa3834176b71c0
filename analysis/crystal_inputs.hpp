// The inputs of a program that takes crystals, turned into solved crystals in one place: what
// each input is (input_kind), read (a readings file, a measurement file, the batch tool's own
// CSV or JSON, a sweep, a narrow and a wide sweep of one crystal), and each of its crystals
// solved, with the warnings of its values and the problem of each one that cannot be. The batch
// tool and the filter designer both take their crystals through here. Double precision where
// the fit is, Pizora's own arithmetic where the readings are solved as typed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/crystal_fit.hpp"
#include "analysis/exact_readings.hpp"
#include "analysis/input_files.hpp"
#include "analysis/input_kind.hpp"
#include "analysis/json_reader.hpp"
#include "analysis/readings.hpp"
#include "analysis/solution.hpp"
#include "analysis/sweep_input.hpp"
#include "analysis/warnings.hpp"
#include "core/file_system.hpp"
#include "formats/chunk_source.hpp"
#include "formats/csv_reader.hpp"
#include "formats/problem.hpp"
#include "formats/sweep.hpp"

namespace pizora {

// How the crystals are taken: what --sweep, --fixture, --load-capacitance, --method, the fit's
// bench and --exact say, and the through level of sweeps in dBm (--reference).
struct CrystalInputOptions {
  bool allSweeps = false;                // every input but a measurement file taken as a sweep
  double fixture = 50;                   // ohm, where a row gives none
  std::optional<float> loadCapacitance;  // pF: fL and RL solved too
  bool fitSweeps = true;  // a sweep's crystal by the fitted model, else by its -3 dB readings
  bool magnitudeOnly = false;
  Calibration calibration = Calibration::None;
  double strayPf = 0;
  // Typed readings solved for the crystal that reproduces them (the method `exact`, --exact),
  // weighted by their resolution (--resolution).
  bool exact = false;
  ReadingResolution resolution;
  std::optional<double> referenceDbm;
  const Sweep* through = nullptr;  // a through sweep read with readThroughSweep
};

// One crystal as solved: its readings (the carried fields in its input's order: a readings
// file's other columns, a sweep's file name, points and span), the solution and its warnings.
struct SolvedCrystal {
  Readings readings;
  Solution solution;
  int set = 0;  // the matched set, 1 on; 0 for none
  std::vector<RaisedWarning> warnings;
};

// One crystal of an input as it is read: solved, where it came from as the messages name it
// ("r.csv:3", "out.json:crystal 2", a sweep's file, "narrow.s2p + wide.s2p"), and for a sweep's
// crystal its sweeps (until the next crystal is read) and the fit in double precision.
struct InputCrystal {
  SolvedCrystal crystal;
  std::string where;
  bool swept = false;
  bool paired = false;
  Sweep narrow;
  Sweep wide;
  std::optional<CrystalFit> fit;
};

// What standard input ("-") is called in messages, and a sweep read from it in the output.
inline const std::string kStandardInputLabel = "(standard input)";

// A file's start, read to tell what it is, handed over again before the rest of it.
class StartThenRest final : public ChunkSource {
 public:
  explicit StartThenRest(ChunkSource& rest) : rest_(&rest) {}
  std::string start;

  // Standard input instead of the file.
  void restFrom(ChunkSource& rest) { rest_ = &rest; }

  Result<std::size_t> read(char* data, std::size_t size) override;

 private:
  ChunkSource* rest_;
  std::size_t position_ = 0;
};

// One input once it is open and its header read. Not copied or moved: the readers point into
// it. A sweep's crystal is read when its turn comes, so that one sweep's points are held at a
// time.
struct CrystalInput {
  std::string path;   // as given; empty for a pair
  std::string label;  // the path, "(standard input)" for "-", "NARROW + WIDE" for a pair
  InputKind kind = InputKind::Readings;
  bool done = false;          // every crystal read
  JsonReadings jsonReadings;  // a JSON file's crystals, read whole
  std::size_t jsonRow = 0;
  InputFile file;
  InputFileChunks fileChunks{file};
  StartThenRest fileFromStart{fileChunks};
  CsvReader reader;
  Header header;
  Readings measurement;  // a measurement file's one crystal
  std::string narrowPath;
  std::string widePath;  // empty: not paired
  FileSystem* fs = nullptr;
  ChunkSource* standardInput = nullptr;
  bool setAside = false;  // closed after its header, to be taken up again (takeUpAgain)
};

// Opens the input `path` ("-": `standardInput`, which is read from once) and reads what tells
// its kind and its header: a measurement file's crystal at once, a readings file's header, a
// JSON file whole; a sweep is only told. The problem names the input.
Result<std::unique_ptr<CrystalInput>> openCrystalInput(const std::string& path, FileSystem& fs,
                                                       ChunkSource& standardInput,
                                                       const CrystalInputOptions& options);

// A narrow sweep around fs and a wide one that reaches fp, of one crystal: read when its turn
// comes; "-" is standard input.
std::unique_ptr<CrystalInput> pairInput(const std::string& narrow, const std::string& wide,
                                        FileSystem& fs, ChunkSource& standardInput);

// The input's next crystal into `crystal`: true for one, false once every one has been read, or
// the problem of the one that cannot be solved (its `file` says where, "r.csv:3" as a whole or
// "r.csv" with the line), after which the next is read as before.
Result<bool> nextCrystal(CrystalInput& input, const CrystalInputOptions& options,
                         InputCrystal& crystal);

// A file input holds its file and its start from its header to its turn; a run of thousands of
// files would run out of open files, so each may be closed once its header has been read, and
// taken up again when its turn comes: opened again, its header read once more, which must be the
// one read first.
void setAside(CrystalInput& input);
Result<void> takeUpAgain(std::unique_ptr<CrystalInput>& input, const CrystalInputOptions& options);

// Reads a sweep file; `through` reads it as the through sweep for --reference (S21 or a level
// as it stands), else with the options' reference taken off an absolute level.
Result<Sweep> readSweepFile(FileSystem& fs, const std::string& path,
                            const CrystalInputOptions& options, bool through);

// Every crystal of the inputs and then of the pairs, in order, with the fits but not the sweeps'
// points; the first problem ends the reading.
Result<std::vector<InputCrystal>> readCrystals(
    const std::vector<std::string>& paths,
    const std::vector<std::pair<std::string, std::string>>& pairs, FileSystem& fs,
    ChunkSource& standardInput, const CrystalInputOptions& options);

// The through level as a command line gives it (--reference TEXT): a level in dBm where the text
// reads as a number, else a through sweep's file.
struct ThroughLevel {
  std::optional<double> dBm;
  std::string file;
};
ThroughLevel throughLevelOf(const std::string& text);

// A pair cut short by an option takes the option for its file: the problem names the first such
// file ("-x"; "-" alone is standard input).
Result<void> checkPairFiles(const std::vector<std::pair<std::string, std::string>>& pairs);

// "WHERE:LINE: what", "WHERE: what", or "what" where the problem names no place.
std::string problemText(const Problem& problem);

}  // namespace pizora
