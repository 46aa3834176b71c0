// What every sweep reader of the batch tool promises, checked by the fuzz targets of the sweep
// files: the points of a sweep read, the line of an error, and two readings of one file that
// must agree.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "formats/level_table.hpp"
#include "formats/problem.hpp"
#include "formats/sweep.hpp"
#include "fuzz/fuzz_support.hpp"

namespace pizora::fuzzing {

// A reading of a sweep file as the checks compare two: the sweep (and a level table's kind), or
// the problem.
struct Outcome {
  bool read = false;
  Sweep sweep;
  LevelKind kind = LevelKind::S21;
  Problem error;
};

inline Outcome outcomeOf(pizora::Result<Sweep> sweep) {
  Outcome outcome;
  outcome.read = sweep.has_value();
  if (sweep) {
    outcome.sweep = std::move(*sweep);
  } else {
    outcome.error = sweep.error();
  }
  return outcome;
}

inline Outcome outcomeOf(pizora::Result<LevelTable> table) {
  if (!table) {
    return outcomeOf(pizora::Result<Sweep>(tl::unexpected<Problem>(table.error())));
  }
  Outcome outcome = outcomeOf(pizora::Result<Sweep>(std::move(table->sweep)));
  outcome.kind = table->kind;
  return outcome;
}

// A sweep read: points at finite, strictly rising frequencies, a finite level at each, and the
// complex S21 at each exactly when the file has phase, its level the level given.
inline void checkSweep(const Sweep& sweep, bool phase, const std::string& context) {
  require(!sweep.kHz.empty(), context + ": a sweep without points");
  require(sweep.dB.size() == sweep.kHz.size(), context + ": a level for each point");
  require(sweep.hasPhase == phase,
          context + ": phase where the file has none, or none where it has");
  require(sweep.s21.size() == (phase ? sweep.kHz.size() : 0), context + ": an S21 for each point");
  for (std::size_t i = 0; i < sweep.kHz.size(); ++i) {
    const std::string at = context + ": point " + std::to_string(i);
    require(std::isfinite(sweep.kHz[i]), at + ": a frequency that is not finite");
    require(i == 0 || sweep.kHz[i] > sweep.kHz[i - 1], at + ": the frequencies do not rise");
    require(std::isfinite(sweep.dB[i]), at + ": a level that is not finite");
    if (phase) {
      const double magnitude = std::abs(sweep.s21[i]);
      require(
          std::isfinite(sweep.s21[i].real()) && std::isfinite(sweep.s21[i].imag()) && magnitude > 0,
          at + ": an S21 that is zero or not finite");
      const double dB = 20 * std::log10(magnitude);
      require(std::fabs(dB - sweep.dB[i]) <= 1e-9 * std::max(1.0, std::fabs(dB)),
              at + ": the level is not the magnitude of S21");
    }
  }
}

// The lines of a text, counted as the readers count them (a last line without a line break is
// one).
inline int lineCount(std::string_view text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// An error names what to change, on a line of the file (0: the file as a whole).
inline void checkSweepError(const Problem& error, std::string_view text,
                            const std::string& context) {
  require(!error.message.empty(), context + ": an error without a message");
  require(error.file.empty(), context + ": an error naming a file: " + error.file);
  require(error.line <= static_cast<std::size_t>(lineCount(text)),
          context + ": an error on line " + std::to_string(error.line) + " of " +
              std::to_string(lineCount(text)) + ": " + error.message);
}

inline bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Two readings of one file that must give the same points bit for bit.
inline bool samePoints(const Sweep& a, const Sweep& b) {
  if (a.kHz.size() != b.kHz.size() || a.dB.size() != b.dB.size() || a.s21.size() != b.s21.size() ||
      a.hasPhase != b.hasPhase) {
    return false;
  }
  for (std::size_t i = 0; i < a.kHz.size(); ++i) {
    if (!sameBits(a.kHz[i], b.kHz[i]) || !sameBits(a.dB[i], b.dB[i])) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.s21.size(); ++i) {
    if (!sameBits(a.s21[i].real(), b.s21[i].real()) ||
        !sameBits(a.s21[i].imag(), b.s21[i].imag())) {
      return false;
    }
  }
  return true;
}

// Each line break written as CR LF, as a Windows program saves the file.
inline std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

// The text with a to z in upper case: keywords, units and exponents in any letter case.
inline std::string upperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

}  // namespace pizora::fuzzing
