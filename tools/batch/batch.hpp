// One run of the batch tool: every input read in order, each row checked and solved, the
// results written as a table, CSV or JSON, and optionally a SPICE library and matched sets.
// Rows stream through one at a time unless sorting or matching needs them all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/crystal_fit.hpp"
#include "core/file_system.hpp"
#include "formats/chunk_source.hpp"
#include "formats/problem.hpp"

namespace pizora::batch {

enum class Format { Table, Csv, Json };
enum class SortKey { None, Fs, Q, Rs, Name };
// How a sweep's crystal is solved: the four-element model fitted to every point, or the -3 dB
// readings found on it solved as typed ones are.
enum class Method { Fit, ThreeDb };

struct BatchOptions {
  std::vector<std::string> inputs;  // "-" is standard input
  Format format = Format::Table;
  std::string output;  // empty: standard output
  SortKey sort = SortKey::None;
  std::string spice;          // empty: no SPICE library
  std::size_t matchSize = 0;  // 0: no matching
  double toleranceHz = 0;
  double fixture = 50;                   // ohm
  std::optional<float> loadCapacitance;  // pF
  // Sweeps: --sweep takes every input as one (else a file's content tells); a pair is a narrow
  // sweep around fs and a wide one that reaches fp of one crystal; the through level for
  // sweeps in dBm is a constant or a through sweep's file.
  bool sweeps = false;
  std::vector<std::pair<std::string, std::string>> sweepPairs;
  std::optional<double> referenceDbm;
  std::string referenceFile;
  std::string plotDirectory;  // empty: no plots; else one SVG per crystal in it
  bool strict = false;        // every warning an error: the row skipped, exit code 1
  Method method = Method::Fit;
  // The fit's bench: |S21| alone, nuisance parameters, the fixture's stray (pF) off Co.
  bool magnitudeOnly = false;
  Calibration calibration = Calibration::None;
  double strayPf = 0;
  // Typed readings solved for the crystal that reproduces them (the method `exact`), each
  // reading weighted by its resolution: Hz for the frequencies, dB for As.
  bool exact = false;
  double resolutionHz = 1;
  double resolutionDb = 0.01;
};

// The port to the run's standard streams: the program's own, or strings in the tests.
class BatchStreams {
 public:
  virtual ~BatchStreams() = default;
  // Read once, for the input "-".
  virtual ChunkSource& standardInput() = 0;
  // The problem (its message the reason) when standard output cannot take the bytes.
  virtual Result<void> writeOutput(std::string_view bytes) = 0;
  // Never throws: with standard error gone, the exit code still tells.
  virtual void writeError(std::string_view bytes) = 0;
};

// The exit code: 0 when every row solved (warnings or not), 1 when a row was skipped (with
// `strict`, for a warning too), a file could not be read or an output could not be written.
int runBatch(const BatchOptions& options, FileSystem& fs, BatchStreams& streams);

}  // namespace pizora::batch
