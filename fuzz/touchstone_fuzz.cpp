// Fuzz target: Touchstone files, version 1.x and the keyword files of 2.0. Input: one option byte
// (bits 0-2: the file's name, from kNames, which tells the port count by its extension), then
// the file's bytes.
//
// Properties: a file read gives a sweep with phase (fuzz/sweep_checks.hpp: points at finite,
// strictly rising frequencies, a finite nonzero S21 at each and its level in dB), its label left
// as it was; a file refused gives a message and a line within the file. The same file saved with
// CR LF line breaks, or with its keywords, units and exponents in upper case, reads the same:
// the same points bit for bit, or a refusal on the same line.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/sweep_checks.hpp"
#include "tools/batch/touchstone.hpp"

namespace pizora::fuzzing {
namespace {

constexpr std::string_view kNames[8] = {"sweep.s2p", "sweep",     "crystal.S2P", "sweep.s1p",
                                        "sweep.ts",  "sweep.s4p", "sweep.txt",   "sweep.s10p"};

struct Result {
  bool read = false;
  batch::Sweep sweep;
  batch::SweepError error;
};

Result readAs(std::string_view text, std::string_view name) {
  Result result;
  result.sweep.label = "label";
  result.read = batch::readTouchstone(text, name, result.sweep, result.error);
  return result;
}

void checkResult(const Result& result, std::string_view text, const std::string& context) {
  require(result.sweep.label == "label", context + ": the label was changed");
  if (result.read) {
    checkSweep(result.sweep, true, context);
  } else {
    checkSweepError(result.error, text, context);
  }
}

void checkSame(const Result& a, const Result& b, const std::string& context) {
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
  const std::string text = takeRest(cursor);
  const std::string context = std::string(name);

  (void)batch::looksLikeTouchstone(text);
  const Result result = readAs(text, name);
  checkResult(result, text, context);

  const std::string crLf = withCrLf(text);
  const Result fromCrLf = readAs(crLf, name);
  checkResult(fromCrLf, crLf, context + " with CR LF");
  checkSame(result, fromCrLf, context + " with CR LF");

  const std::string upper = upperCased(text);
  const Result fromUpper = readAs(upper, name);
  checkResult(fromUpper, upper, context + " in upper case");
  checkSame(result, fromUpper, context + " in upper case");
  require(batch::looksLikeTouchstone(text) == batch::looksLikeTouchstone(upper),
          context + ": told apart from other files by letter case");
  return 0;
}
