// Fuzz target: Touchstone files, version 1.x and the keyword files of 2.0. Input: one option byte
// (bits 0-2: the file's name, from kNames, which tells the port count by its extension), the
// block sizes of a source that streams the file (fuzz/block_chunks.hpp), then the file's bytes.
//
// Properties: a file read gives a sweep with phase (fuzz/sweep_checks.hpp: points at finite,
// strictly rising frequencies, a finite nonzero S21 at each and its level in dB), its label left
// as it was; a file refused gives a message and a line within the file. Streamed in blocks, the
// file reads as it does whole: the same points bit for bit, or the same refusal; and so it does
// as a sweep input, told by its name or its content. The same file saved with CR LF line
// breaks, or with its keywords, units and exponents in upper case, reads the same: the same
// points bit for bit, or a refusal on the same line.
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/sweep_input.hpp"
#include "formats/line_reader.hpp"
#include "formats/touchstone.hpp"
#include "fuzz/block_chunks.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/sweep_checks.hpp"

namespace pizora::fuzzing {
namespace {

constexpr std::string_view kNames[8] = {"sweep.s2p", "sweep",     "crystal.S2P", "sweep.s1p",
                                        "sweep.ts",  "sweep.s4p", "sweep.txt",   "sweep.s10p"};

Outcome readAs(std::string_view text, std::string_view name) {
  return outcomeOf(readTouchstone(text, name));
}

void checkResult(const Outcome& result, std::string_view text, const std::string& context) {
  require(result.sweep.label.empty(), context + ": the reader gave a label");
  if (result.read) {
    checkSweep(result.sweep, true, context);
  } else {
    checkSweepError(result.error, text, context);
  }
}

// Two readings that must agree in every respect: the points, or the whole error.
void checkIdentical(const Outcome& a, const Outcome& b, const std::string& context) {
  require(a.read == b.read && samePoints(a.sweep, b.sweep) &&
              a.sweep.defaultOptions == b.sweep.defaultOptions && a.error.line == b.error.line &&
              a.error.message == b.error.message,
          context + ": read otherwise (" + a.error.message + " | " + b.error.message + ")");
}

void checkSame(const Outcome& a, const Outcome& b, const std::string& context) {
  require(a.read == b.read, context + ": read one way and refused the other (" + a.error.message +
                                b.error.message + ")");
  if (a.read) {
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
  const std::string_view name = kNames[takeByte(cursor) & 7];
  const std::vector<std::size_t> blocks = takeBlockSizes(cursor);
  const std::string text = takeRest(cursor);
  const std::string context = std::string(name);

  const Outcome result = readAs(text, name);
  checkResult(result, text, context);

  BlockChunks pieces(text, blocks);
  LineReader lines(pieces);
  const Outcome streamed = outcomeOf(readTouchstone(lines, name));
  checkIdentical(result, streamed, context + " streamed in blocks");

  // As an input, told Touchstone by its name or its first line.
  const std::string label = "dir/" + std::string(name);
  const Outcome whole = outcomeOf(readSweepText(text, label, {}));
  BlockChunks again(text, blocks);
  const Outcome input = outcomeOf(readSweep(again, label, {}));
  checkIdentical(whole, input, context + " as a sweep input, streamed in blocks");
  require(!whole.read || whole.sweep.label == label,
          context + ": as an input, labelled " + whole.sweep.label);

  const std::string crLf = withCrLf(text);
  const Outcome fromCrLf = readAs(crLf, name);
  checkResult(fromCrLf, crLf, context + " with CR LF");
  checkSame(result, fromCrLf, context + " with CR LF");

  const std::string upper = upperCased(text);
  const Outcome fromUpper = readAs(upper, name);
  checkResult(fromUpper, upper, context + " in upper case");
  checkSame(result, fromUpper, context + " in upper case");
  require(looksLikeTouchstone(text) == looksLikeTouchstone(upper),
          context + ": told apart from other files by letter case");
  return 0;
}
