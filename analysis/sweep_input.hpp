// Sweep files as inputs of the batch tool: told from readings files by their content, read as
// they stream in (memory for the points only), turned into S21 against the through level where
// they hold an absolute level, and their readings found for one crystal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/readings.hpp"
#include "analysis/sweep_readings.hpp"
#include "formats/chunk_source.hpp"
#include "formats/problem.hpp"
#include "formats/sweep.hpp"

namespace pizora {

// Whether the start of a file is a sweep's: a Touchstone option line or keyword, or a level
// table's header, and no readings file's header. `path` counts by its extension (.s2p, .ts).
bool looksLikeSweep(std::string_view path, std::string_view start);

// The through level for sweeps in dBm: a constant, or a through sweep (null for none).
struct Reference {
  std::optional<double> dBm;
  const Sweep* through = nullptr;
};

// Reads a sweep as Touchstone or a level table, as its name (.s2p, .ts) or its first line with
// text says; with an absolute level, takes the reference off. `label` names it in the sweep. The
// problem: its line (0: the whole file) and what to change, or that the source cannot be read.
Result<Sweep> readSweep(ChunkSource& source, const std::string& label, const Reference& reference);
Result<Sweep> readSweepText(std::string_view text, const std::string& label,
                            const Reference& reference);

// Reads a through sweep for --reference: S21 or a level as it stands, either kind.
Result<Sweep> readReference(ChunkSource& source, const std::string& label);
Result<Sweep> readReferenceText(std::string_view text, const std::string& label);

// One crystal's readings from a sweep, or from a narrow and a wide sweep of it: named by the
// first sweep's file name without its directory and extension, on `fixture`. The error of a
// sweep read with Touchstone's default options says so.
Result<Readings> sweepReadings(const Sweep& narrow, const Sweep* wide, double fixture);

// The carried fields of a sweep's crystal: the file name, the points and the span in kHz
// ("narrow.s2p + wide.s2p", "1601 + 201", ...).
std::string sweepNames(const Sweep& narrow, const Sweep* wide);
std::string sweepPoints(const Sweep& narrow, const Sweep* wide);
std::string sweepSpans(const Sweep& narrow, const Sweep* wide);

}  // namespace pizora
