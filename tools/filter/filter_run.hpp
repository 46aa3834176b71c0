// One run of pizora-filter: the crystals read from the inputs (solved as the batch tool solves
// them), the set and the poles chosen, the ladder designed, refined, built of standard parts and
// matched, its figures analysed beside the classical lossless design's, and the table or JSON,
// the netlist and the plot written.
#pragma once

#include <string>
#include <vector>

#include "core/file_system.hpp"
#include "filter/crystal.hpp"
#include "formats/chunk_source.hpp"
#include "formats/problem.hpp"
#include "tools/filter/options.hpp"

namespace pizora::filtertool {

// The crystals of the inputs and then of the pairs, in order, taken as pizora-batch takes them
// (analysis/crystal_inputs): a readings file, a measurement file, a sweep or a pair of sweeps
// (fitted), or pizora-batch's CSV or JSON output, each row solved again; with `set`, only the
// rows of that set. "-" is `standardInput`. Warnings (a crystal solved by the -3 dB method) go
// to `warnings`, one line each; the first input or crystal that cannot be taken is the problem.
Result<std::vector<filter::Crystal>> readCrystals(const FilterOptions& options, FileSystem& fs,
                                                  ChunkSource& standardInput,
                                                  std::string& warnings);

// The exit code: 0 when the design gives the response asked for, 1 when it does not (the best
// design still shown and written) or the crystals cannot make the filter at all.
int runFilter(const FilterOptions& options, FileSystem& fs, ChunkSource& standardInput,
              std::string& output, std::string& errors);

}  // namespace pizora::filtertool
