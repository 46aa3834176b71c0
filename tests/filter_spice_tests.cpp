// The netlist of a designed filter run in a real simulator: ngspice in batch mode drives the
// filter's subcircuit from the system impedance and loads it with the same; its loss must be the
// designer's own analysis within 0.01 dB over the whole span, with the L networks (the
// inductors' loss included) and with transformers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filter/design.hpp"
#include "filter/figures.hpp"
#include "filter/parts.hpp"
#include "filter/spice.hpp"
#include "support/installed.hpp"
#include "support/temp_directory.hpp"

namespace pizora::filter {
namespace {

struct Sample {
  double f;
  double lossDb;
};

std::vector<Sample> runAc(const support::TempDirectory& directory, const std::string& netlist,
                          double system, double low, double high) {
  support::writeBytes(directory.file("filter.lib"), netlist);
  std::ostringstream deck;
  deck.precision(17);
  deck << "* test\n.include filter.lib\nV1 src 0 AC 1\nRS src in " << system
       << "\nX1 in out 0 FILTER\nRL out 0 " << system << "\n.control\nset numdgt=16\nac lin 801 "
       << low << " " << high << "\nwrdata ac.txt v(out)\n.endc\n.end\n";
  support::writeBytes(directory.file("test.cir"), deck.str());
  // The directory is ngspice's home too, so that no .spiceinit of the user's changes the run.
  const std::string command = "cd '" + directory.path().string() +
                              "' && HOME=\"$PWD\" ngspice -b test.cir > ngspice.log 2>&1";
  EXPECT_NE(std::system(command.c_str()), -1);
  std::vector<Sample> samples;
  std::ifstream in(directory.file("ac.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double f = 0;
    double re = 0;
    double im = 0;
    if (fields >> f >> re >> im) {
      // Equal source and load: S21 = 2 V(out) for a 1 V source.
      samples.push_back({f, -20 * std::log10(2 * std::abs(std::complex<double>(re, im)))});
    }
  }
  return samples;
}

TEST(SpiceNetlist, NgspiceAgreesWithTheAnalysisOverTheSpan) {
  if (!support::installed("ngspice")) {
    GTEST_SKIP() << "ngspice is not installed";
  }
  std::vector<Crystal> crystals;
  const double rs[] = {18, 22, 25, 15, 30, 20, 17, 26};
  for (int i = 0; i < 8; ++i) {
    crystals.push_back({.name = "XT" + std::to_string(i + 1),
                        .fr = 4.9e6 + 3.0 * i - 10,
                        .Rs = rs[i],
                        .Ls = 0.070 * (1 + 0.002 * (i - 4)),
                        .Co = (3.5 + 0.2 * i) * 1e-12,
                        .uncertainty = {}});
  }
  const Prototype prototype{Response::Chebyshev, 8, 0.2};
  const auto classical = classicalDesign(ladderOrder(crystals), prototype, 2400);
  ASSERT_TRUE(classical);
  const Refined refined = refine(*classical, prototype, 2400);
  const Span span = spanFor(prototype, refined.f0, 2400);
  support::TempDirectory directory;
  for (const MatchingKind kind : {MatchingKind::LNetwork, MatchingKind::Transformer}) {
    const Matching matching = matchingFor(refined.ladder, kind, 50, 100, refined.f0);
    const std::string netlist = spiceNetlist(refined.ladder, matching, "FILTER", "test filter");
    const std::vector<Sample> samples = runAc(directory, netlist, 50, span.low, span.high);
    ASSERT_EQ(samples.size(), 801u) << support::readBytes(directory.file("ngspice.log"));
    double worst = 0;
    for (const Sample& s : samples) {
      const double own = lossDb(analyse(refined.ladder, matching, s.f));
      worst = std::max(worst, std::abs(own - s.lossDb));
      EXPECT_NEAR(own, s.lossDb, 0.01) << s.f << " Hz";
    }
    RecordProperty(kind == MatchingKind::LNetwork ? "worst_db_l_network" : "worst_db_transformer",
                   std::to_string(worst));
  }
}

}  // namespace
}  // namespace pizora::filter
