// Fuzz target: level tables, as spectrum analysers export them, and the through level taken off
// an absolute one. Input: one option byte (the through level in dBm, as a signed byte), the
// block sizes of a source that streams the table (fuzz/block_chunks.hpp), then the table's bytes.
//
// Properties: a table read gives a sweep without phase (fuzz/sweep_checks.hpp: points at finite,
// strictly rising frequencies, a finite level at each) and is one that looksLikeLevelTable
// finds a header in; a table refused gives a message and a line within it. Streamed in blocks,
// the table reads as it does whole, the same points bit for bit or the same refusal, and so it
// does as a sweep input with that through level. The same table saved
// with CR LF line breaks, or with its titles, units and exponents in upper case, reads the same:
// the same kind and points bit for bit, or a refusal on the same line. A constant through level
// is taken off each point exactly, and the table taken as its own through sweep leaves 0 dB
// everywhere, up to rounding.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/sweep_input.hpp"
#include "formats/level_table.hpp"
#include "formats/line_reader.hpp"
#include "fuzz/block_chunks.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/sweep_checks.hpp"

namespace pizora::fuzzing {
namespace {

Outcome readTable(std::string_view text) {
  return outcomeOf(readLevelTable(text));
}

void checkResult(const Outcome& result, std::string_view text, const std::string& context) {
  if (result.read) {
    checkSweep(result.sweep, false, context);
  } else {
    checkSweepError(result.error, text, context);
  }
}

// Two readings that must agree in every respect: the kind and points, or the whole error.
void checkIdentical(const Outcome& a, const Outcome& b, const std::string& context) {
  require(a.read == b.read && samePoints(a.sweep, b.sweep) && (!a.read || a.kind == b.kind) &&
              a.error.line == b.error.line && a.error.message == b.error.message,
          context + ": read otherwise (" + a.error.message + " | " + b.error.message + ")");
}

void checkSame(const Outcome& a, const Outcome& b, const std::string& context) {
  require(a.read == b.read, context + ": read one way and refused the other (" + a.error.message +
                                b.error.message + ")");
  if (a.read) {
    require(a.kind == b.kind, context + ": another kind of level");
    require(samePoints(a.sweep, b.sweep), context + ": other points");
  } else {
    require(a.error.line == b.error.line, context + ": refused on line " +
                                              std::to_string(a.error.line) + ", then on line " +
                                              std::to_string(b.error.line));
  }
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size};
  const double throughDbm = static_cast<std::int8_t>(takeByte(cursor));
  const std::vector<std::size_t> blocks = takeBlockSizes(cursor);
  const std::string text = takeRest(cursor);
  const std::string context = "level table";

  const Outcome result = readTable(text);
  checkResult(result, text, context);

  BlockChunks pieces(text, blocks);
  LineReader lines(pieces);
  const Outcome streamed = outcomeOf(readLevelTable(lines));
  checkIdentical(result, streamed, context + " streamed in blocks");

  const Reference reference{throughDbm, nullptr};
  const Outcome whole = outcomeOf(readSweepText(text, "trace.csv", reference));
  BlockChunks again(text, blocks);
  const Outcome input = outcomeOf(readSweep(again, "trace.csv", reference));
  checkIdentical(whole, input, context + " as a sweep input, streamed in blocks");
  if (result.read) {
    require(looksLikeLevelTable(text), context + ": read, but not taken for a level table");
  }

  const std::string crLf = withCrLf(text);
  const Outcome fromCrLf = readTable(crLf);
  checkResult(fromCrLf, crLf, context + " with CR LF");
  checkSame(result, fromCrLf, context + " with CR LF");

  const std::string upper = upperCased(text);
  const Outcome fromUpper = readTable(upper);
  checkResult(fromUpper, upper, context + " in upper case");
  checkSame(result, fromUpper, context + " in upper case");

  if (!result.read) {
    return 0;
  }
  Sweep level = result.sweep;
  const pizora::Result<void> constant = applyReference(level, throughDbm, nullptr);
  require(constant.has_value(), context + ": a constant through level refused: " +
                                    (constant ? std::string() : constant.error().message));
  for (std::size_t i = 0; i < level.dB.size(); ++i) {
    require(sameBits(level.dB[i], result.sweep.dB[i] - throughDbm) &&
                sameBits(level.kHz[i], result.sweep.kHz[i]),
            context + ": the through level not taken off point " + std::to_string(i) + " alone");
  }
  Sweep itself = result.sweep;
  const pizora::Result<void> own = applyReference(itself, std::nullopt, &result.sweep);
  require(own.has_value(), context + ": refused as its own through sweep: " +
                               (own ? std::string() : own.error().message));
  for (std::size_t i = 0; i < itself.dB.size(); ++i) {
    // At a point of the through sweep the interpolation gives its level there, up to the
    // rounding of a + (b - a) between neighbours.
    const double a = std::fabs(result.sweep.dB[i > 0 ? i - 1 : i]);
    const double b = std::fabs(result.sweep.dB[i]);
    require(std::fabs(itself.dB[i]) <= 1e-12 * std::max({1.0, a, b}),
            context + ": its own through sweep leaves " + std::to_string(itself.dB[i]) +
                " dB at point " + std::to_string(i));
  }
  return 0;
}
