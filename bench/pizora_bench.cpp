// Timings of the work behind a key press: the calculation alone, the drawing of the main screen,
// and whole scripted runs whose cost per key is the slope over the number of keys; and the batch
// tool's readings of many carried columns, whose cost per column is the slope over their number.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/main_loop.hpp"
#include "app/main_screen.hpp"
#include "calc/circuit.hpp"
#include "input/keys.hpp"
#include "platforms/headless/scripted_platform.hpp"
#include "platforms/posix/files.hpp"
#include "tests/support/string_chunks.hpp"
#include "tools/batch/batch.hpp"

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

// The readings on standard input, the output kept.
class BenchStreams final : public batch::BatchStreams {
 public:
  explicit BenchStreams(std::string input) : input_(std::move(input)) {}
  ChunkSource& standardInput() override { return input_; }
  Result<void> writeOutput(std::string_view bytes) override {
    output += bytes;
    return {};
  }
  void writeError(std::string_view bytes) override { output += bytes; }
  std::string output;

 private:
  support::StringChunks input_;
};

// One crystal with `count` carried columns, as CSV, titled by `title`.
template <typename Title>
void carriedColumns(benchmark::State& state, Title title) {
  const auto count = static_cast<int>(state.range(0));
  std::string readings = "f1,f2,fs,fp,As";
  std::string row = "8999,9001,9000,9005,1";
  for (int i = 0; i < count; ++i) {
    readings += "," + title(i);
    row += "," + std::to_string(i);
  }
  readings += "\n" + row + "\n";
  batch::BatchOptions options;
  options.inputs = {"-"};
  options.format = batch::Format::Csv;
  PosixFileSystem fs;
  for (auto _ : state) {
    BenchStreams streams(readings);
    benchmark::DoNotOptimize(batch::runBatch(options, fs, streams));
    benchmark::DoNotOptimize(streams.output.data());
  }
  state.SetComplexityN(count);
}

void distinctCarriedColumns(benchmark::State& state) {
  carriedColumns(state, [](int i) { return "c" + std::to_string(i); });
}
BENCHMARK(distinctCarriedColumns)
    ->RangeMultiplier(4)
    ->Range(1024, 262144)
    ->Complexity(benchmark::oN);

// A spreadsheet's empty columns: every title blank, named _2, _3 ... in the output.
void blankCarriedColumns(benchmark::State& state) {
  carriedColumns(state, [](int) { return std::string(); });
}
BENCHMARK(blankCarriedColumns)->RangeMultiplier(4)->Range(1024, 262144)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
