// pizora-filter's command line: what to design and from which crystals, read into the run's
// options or into the end of the program (the help or the version on standard output, a usage
// error on standard error, each with its exit code).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "filter/ladder.hpp"
#include "filter/parts.hpp"
#include "filter/prototype.hpp"

namespace pizora::filtertool {

struct FilterOptions {
  std::vector<std::string> inputs;  // "-" is standard input
  // Two sweeps of one crystal each: a narrow one around fs and a wide one that reaches fp.
  std::vector<std::pair<std::string, std::string>> sweepPairs;
  // The through level for sweeps in dBm: a constant or a through sweep's file (--reference).
  std::optional<double> referenceDbm;
  std::string referenceFile;
  std::optional<int> set;  // the set of a --match run; none: every crystal given
  filter::Response response = filter::Response::Chebyshev;
  double rippleDb = 0.1;
  double bandwidth = 0;      // Hz
  std::optional<int> poles;  // none: every crystal given
  double systemOhms = 50;
  double maxLossDb = 6;
  filter::Series series = filter::Series::E24;
  double capTolerance = 0.05;  // a fraction
  double inductorQ = 100;
  filter::MatchingKind matching = filter::MatchingKind::LNetwork;
  bool json = false;
  std::string spice;  // empty: no netlist
  std::string plot;   // empty: no plot
};

struct OptionsEnd {
  std::string output;
  std::string error;
  int exitCode = 0;
};

tl::expected<FilterOptions, OptionsEnd> parseOptions(int argc, const char* const* argv);

}  // namespace pizora::filtertool
