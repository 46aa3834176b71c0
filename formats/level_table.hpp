// Level tables, as spectrum analysers with a tracking generator export them: a header naming a
// frequency column with its unit and a level column, then one row of numbers per point,
// separated by commas, semicolons (with decimal commas), tabs or blanks.
#pragma once

#include <optional>
#include <string_view>

#include "formats/line_reader.hpp"
#include "formats/problem.hpp"
#include "formats/sweep.hpp"

namespace pizora {

// What the level column holds: S21 in dB (0 or below), the insertion loss in dB (0 or above),
// or an absolute level in dBm that needs the through level to become S21.
enum class LevelKind { S21, Loss, Absolute };

// A table read: its sweep as |S21| in dB (the loss negated; an absolute level as it stands, for
// applyReference), its label left empty, and what its level column held.
struct LevelTable {
  Sweep sweep;
  LevelKind kind = LevelKind::S21;
};

// Reads the table, or gives the problem: its line and what to change. The rows are read as they
// stream in: memory for the points (at most kMostSweepPoints) and the longest line, none for
// comment lines.
Result<LevelTable> readLevelTable(std::string_view text);
Result<LevelTable> readLevelTable(LineReader& lines);

// Whether a header line of a level table can be found in the text: a frequency column with
// its unit and a level column.
bool looksLikeLevelTable(std::string_view text);

// Turns an absolute sweep into S21: minus the through level, a constant in dBm or a through
// sweep (any kind, interpolated linearly in frequency; it must cover the sweep's span). The
// problem, about the whole file, where there is no through level or it does not cover the span.
Result<void> applyReference(Sweep& sweep, std::optional<double> throughDbm, const Sweep* through);

}  // namespace pizora
