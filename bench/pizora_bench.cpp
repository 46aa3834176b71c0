// Timings of the work behind a key press: the calculation alone, the drawing of the main screen,
// and whole scripted runs whose cost per key is the slope over the number of keys.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/main_loop.hpp"
#include "app/main_screen.hpp"
#include "calc/circuit.hpp"
#include "input/keys.hpp"
#include "platforms/headless/scripted_platform.hpp"
#include "platforms/posix/files.hpp"

namespace {

using namespace pizora;

void solveDefaultSet(benchmark::State& state) {
  MeasurementSet set;
  EquivalentCircuit circuit;
  for (auto _ : state) {
    benchmark::DoNotOptimize(set);
    solveEquivalentCircuit(set, circuit);
    benchmark::DoNotOptimize(circuit);
  }
}
BENCHMARK(solveDefaultSet);

void drawMainScreenOnce(benchmark::State& state) {
  auto screen = std::make_unique<Screen>();
  setApplicationMode(*screen);
  for (auto _ : state) {
    clearScreen(*screen, ClearMode::GraphicsViewport);
    clearScreen(*screen, ClearMode::WholeScreen);
    drawMainScreen(*screen);
    benchmark::DoNotOptimize(screen->canvas.raster.pixels.data());
  }
}
BENCHMARK(drawMainScreenOnce);

// A run in which the space bar solves the set and `keys` follows `count` times; the run stops
// when the script is used up. The per-key cost is the slope over `count`.
void scriptedRun(benchmark::State& state, const KeyString& key) {
  const auto count = static_cast<int>(state.range(0));
  auto screen = std::make_unique<Screen>();
  PosixFileSystem fs;
  for (auto _ : state) {
    ScriptedPlatform platform;
    platform.script(" ");
    for (int i = 0; i < count; ++i) {
      platform.script(key);
    }
    try {
      runPizora(platform, fs, *screen);
    } catch (const ScriptExhausted&) {
    }
    benchmark::DoNotOptimize(screen->canvas.raster.pixels.data());
  }
  state.SetComplexityN(count);
}

void rightKeys(benchmark::State& state) {
  scriptedRun(state, extendedKey(keycode::Right));
}
BENCHMARK(rightKeys)->RangeMultiplier(4)->Range(16, 1024)->Complexity(benchmark::oN);

// F1 then Esc: page 1 of the help and one screen cycle back.
void helpAndBack(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  auto screen = std::make_unique<Screen>();
  PosixFileSystem fs;
  for (auto _ : state) {
    ScriptedPlatform platform;
    for (int i = 0; i < count; ++i) {
      platform.script(extendedKey(keycode::F1));
      platform.script(KeyString(1, 27));
    }
    try {
      runPizora(platform, fs, *screen);
    } catch (const ScriptExhausted&) {
    }
  }
  state.SetComplexityN(count);
}
BENCHMARK(helpAndBack)->RangeMultiplier(4)->Range(4, 256)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
