// The filter designer's timing: a design from a set of 8 crystals, the refinement included (the
// 8-pole 0.2 dB Chebyshev, 2.4 kHz wide at 4.9 MHz, of crystals with their own fr, Rs, Ls and
// Co), which should take under a second on one core.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "filter/design.hpp"

namespace {

using namespace pizora::filter;

std::vector<Crystal> setOfEight() {
  std::vector<Crystal> crystals;
  const double rs[] = {12, 14.5, 9.8, 11.2, 15.6, 10.4, 13.1, 12.7};
  const double offsets[] = {12, -4, 21, 5, -12, 15, 1, 9};
  for (int i = 0; i < 8; ++i) {
    crystals.push_back({.name = "F" + std::to_string(i + 1),
                        .fr = 4.9e6 + offsets[i],
                        .Rs = rs[i],
                        .Ls = 0.070 * (1 + 0.002 * (i - 4)),
                        .Co = (3.8 + 0.05 * i) * 1e-12,
                        .uncertainty = {},
                        .method = Method::Fit});
  }
  return crystals;
}

void BM_DesignOfEight(benchmark::State& state) {
  const std::vector<Crystal> crystals = ladderOrder(setOfEight());
  const Prototype prototype{Response::Chebyshev, 8, 0.2};
  for (auto _ : state) {
    const auto classical = classicalDesign(crystals, prototype, 2400);
    const Refined refined = refine(*classical, prototype, 2400);
    benchmark::DoNotOptimize(refined.lossDb);
  }
}
BENCHMARK(BM_DesignOfEight)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
