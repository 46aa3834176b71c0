// Fuzz target crystal_inputs: arbitrary bytes as an input of the batch tool or the filter
// designer, under a name the first byte chooses, taken through their one path
// (analysis/crystal_inputs) as a file, and again as standard input in blocks of assorted sizes.
//
// Byte 0: bits 0-2 the name (r.csv, r.txt, out.json, x.s2p, x.ts, levels.dat, pizora1.dat, r),
// bit 3 --sweep, bit 4 a sweep solved by its -3 dB readings rather than fitted, bit 5 a through
// level of -10 dBm. The rest is the file.
//
// What must hold: it ends, each crystal read or refused with a problem that names the input and
// says what is wrong, in no more steps than the file has lines; the input is of the kind
// input_kind tells from its name and first 64 KiB; every crystal's readings pass the checks
// before solving and its solved values are finite and can be a crystal's (refusalOf); read from
// standard input, the same bytes give the same crystals and the same problems, named
// "(standard input)", where the name does not tell the kind.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/crystal_inputs.hpp"
#include "analysis/input_kind.hpp"
#include "formats/touchstone.hpp"
#include "fuzz/block_chunks.hpp"
#include "fuzz/fuzz_support.hpp"
#include "platforms/posix/files.hpp"

namespace pizora::fuzzing {
namespace {

const char* const kNames[] = {"r.csv", "r.txt",      "out.json",    "x.s2p",
                              "x.ts",  "levels.dat", "pizora1.dat", "r"};

// What one input gave: its kind, each crystal's values as text of their bits, each problem.
struct Taken {
  bool opened = false;
  InputKind kind = InputKind::Readings;
  std::vector<std::string> crystals;
  std::vector<std::string> problems;
};

// Every bit of the value: the hexadecimal form.
std::string bitsOf(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

void checkCrystal(const InputCrystal& crystal, const std::string& label) {
  const SolvedCrystal& solved = crystal.crystal;
  require(checkReadings(solved.readings).empty(),
          label + ": a crystal solved whose readings fail the checks: " +
              checkReadings(solved.readings));
  require(refusalOf(solved.solution).empty(),
          label + ": a crystal given that cannot be one: " + refusalOf(solved.solution));
  const EquivalentCircuit& c = solved.solution.circuit;
  for (const double value :
       {static_cast<double>(c.Rs), static_cast<double>(c.Ls), static_cast<double>(c.Cs),
        static_cast<double>(c.Co), static_cast<double>(c.Q), c.dF}) {
    require(std::isfinite(value), label + ": a solved value that is not finite");
  }
  require(crystal.where.rfind(label, 0) == 0,
          "a crystal of " + label + " said to be from " + crystal.where);
}

// The crystal as text, without its name where the name is the input's label.
std::string describe(const InputCrystal& crystal, bool withName) {
  const SolvedCrystal& solved = crystal.crystal;
  const MeasurementSet& set = solved.readings.set;
  std::string text = withName ? solved.readings.name + " " : std::string();
  for (const double value : {set.f1, set.f2, set.fs, set.fp, static_cast<double>(set.As),
                             static_cast<double>(solved.solution.circuit.Rs),
                             static_cast<double>(solved.solution.circuit.Ls),
                             static_cast<double>(solved.solution.circuit.Co)}) {
    text += bitsOf(value) + " ";
  }
  if (withName) {
    for (const std::string& field : solved.readings.carried) {
      text += "[" + field + "]";
    }
  }
  return text + warningCodes(solved.warnings);
}

Taken take(const std::string& path, const std::string& label, FileSystem& fs,
           ChunkSource& standardInput, const CrystalInputOptions& options, std::size_t lines) {
  Taken taken;
  Result<std::unique_ptr<CrystalInput>> opened = openCrystalInput(path, fs, standardInput, options);
  if (!opened) {
    const std::string text = problemText(opened.error());
    require(text.rfind(label + ":", 0) == 0 && text.size() > label.size() + 2,
            "an input refused without its name or a reason: " + text);
    taken.problems.push_back(text);
    return taken;
  }
  taken.opened = true;
  taken.kind = (*opened)->kind;
  InputCrystal crystal;
  const bool sweep = taken.kind == InputKind::Sweep;
  for (std::size_t steps = 0;; ++steps) {
    require(steps <= lines + 2, label + ": more crystals and problems than lines");
    const Result<bool> next = nextCrystal(**opened, options, crystal);
    if (!next) {
      const std::string text = problemText(next.error());
      require(text.rfind(label, 0) == 0 && text.size() > label.size() + 2,
              "a crystal refused without the input's name or a reason: " + text);
      taken.problems.push_back(text);
      continue;
    }
    if (!*next) {
      break;
    }
    checkCrystal(crystal, label);
    taken.crystals.push_back(describe(crystal, !sweep));
  }
  return taken;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The same texts, but for the input's name where standard input's stands.
void requireSame(const std::vector<std::string>& fromInput,
                 const std::vector<std::string>& fromFile, const std::string& name,
                 const std::string& what) {
  require(fromInput.size() == fromFile.size(),
          "standard input gave another number of " + what + " than the file");
  for (std::size_t i = 0; i < fromFile.size(); ++i) {
    require(replaced(fromInput[i], kStandardInputLabel, name) ==
                replaced(fromFile[i], kStandardInputLabel, name),
            "standard input gave other " + what + " than the file: " + fromInput[i] + " against " +
                fromFile[i]);
  }
}

}  // namespace
}  // namespace pizora::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pizora;
  using namespace pizora::fuzzing;
  ByteCursor cursor{data, size};
  const std::uint8_t options = takeByte(cursor);
  const std::string bytes = takeRest(cursor);
  const std::string name = kNames[options & 7];
  CrystalInputOptions taken;
  taken.allSweeps = (options & 8) != 0;
  taken.fitSweeps = (options & 16) == 0;
  if ((options & 32) != 0) {
    taken.referenceDbm = -10.0;
  }
  emptyDirectory(scratchDirectory());
  {
    std::ofstream file(scratchDirectory() / name, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  PosixFileSystem fs(scratchDirectory().string());
  const std::size_t lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  BlockChunks noInput("", {});
  const Taken asFile = take(name, name, fs, noInput, taken, lines);
  if (asFile.opened) {
    const InputKind told =
        inputKind(name, std::string_view(bytes).substr(0, kKindRecognitionSize), taken.allSweeps);
    require(asFile.kind == told, name + ": read as another kind than input_kind tells");
  }
  // Where the name tells nothing, standard input reads the same.
  if (inputKind(name, "", false) == InputKind::Readings && !isTouchstoneName(name)) {
    // Standard input in blocks that cut lines and the start looked at anywhere.
    BlockChunks input(bytes, {4099, 1, 65536, 7});
    const Taken asInput = take("-", kStandardInputLabel, fs, input, taken, lines);
    require(asInput.opened == asFile.opened && asInput.kind == asFile.kind,
            "standard input read as another kind than the file");
    requireSame(asInput.crystals, asFile.crystals, name, "crystals");
    requireSame(asInput.problems, asFile.problems, name, "problems");
  }
  return 0;
}
