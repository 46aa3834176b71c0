// The fit's speed: model crystals' sweeps (the grid of the fit's tests, seeded noise) written to
// a directory for the scipy baseline (bench/fit_baseline.py) with the start the tool takes, then
// each fitted five times, the fastest kept: milliseconds per 1601-point sweep and per pair.
//
//   pizora_fit_bench DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/crystal_fit.hpp"
#include "tests/support/fit_crystals.hpp"

namespace {

using namespace pizora;

// One timed unit of work, holding one sweep for a single or the narrow then the wide one for a
// pair.
struct Job {
  std::vector<Sweep> sweeps;
  double fixture = 50;
  // Empty when no start was found; main drops such jobs, so writeJob can dereference it unchecked.
  std::optional<CrystalModel> start;
};

// The first line holds the fixture and the start's Rs, Ls, Cs and Co; each further line is one
// point: sweep index, frequency in Hz, real and imaginary part of s21.
void writeJob(const Job& job, const std::string& path) {
  std::ofstream out(path);
  // 17 significant digits bring a double back unchanged, so the baseline fits the same numbers.
  out.precision(17);
  out << job.fixture << ' ' << job.start->Rs << ' ' << job.start->Ls << ' ' << job.start->Cs << ' '
      << job.start->Co << '\n';
  for (std::size_t s = 0; s < job.sweeps.size(); ++s) {
    for (std::size_t i = 0; i < job.sweeps[s].kHz.size(); ++i) {
      out << s << ' ' << job.sweeps[s].kHz[i] * 1000 << ' ' << job.sweeps[s].s21[i].real() << ' '
          << job.sweeps[s].s21[i].imag() << '\n';
    }
  }
}

// The fastest of five rounds over the jobs, in ms per job.
double timeJobs(const std::vector<Job>& jobs) {
  // Larger than a real round's time, so the first round replaces it.
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    const auto begin = std::chrono::steady_clock::now();
    for (const Job& job : jobs) {
      std::vector<const Sweep*> sweeps;
      for (const Sweep& sweep : job.sweeps) {
        // The pointers refer into the job, which must outlive the fit.
        sweeps.push_back(&sweep);
      }
      FitOptions options;
      options.fixture = job.fixture;
      const Result<CrystalFit> fit = fitCrystal(sweeps, job.start, options);
      // A refused fit is only reported; its time still counts in the round's mean.
      if (!fit) {
        std::fprintf(stderr, "fit refused: %s\n", fit.error().message.c_str());
      }
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - begin;
    best = std::min(best, took.count() / static_cast<double>(jobs.size()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pizora_fit_bench DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<support::FitCrystal> crystals = {
      {10, 1e5, 1, 0.1, 50},   {1, 1e4, 0.4, 0.3, 12.5}, {30, 1e6, 15, 0.6, 50},
      {12, 1e6, 0.4, 0.2, 50}, {27, 2e4, 1, 0.45, 12.5}, {8, 5e5, 8, 0.15, 50}};
  std::vector<Job> singles;
  std::vector<Job> pairs;
  for (const support::FitCrystal& c : crystals) {
    // Six crystals with five seeds give at most 30 singles and 30 pairs.
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      Job single;
      single.fixture = c.fixture;
      single.sweeps.push_back(support::singleSweep(c, seed));
      single.start = threeDbStart(single.sweeps[0], nullptr, c.fixture);
      Job pair;
      pair.fixture = c.fixture;
      support::SweepPair both = support::pairSweeps(c, seed);
      pair.sweeps.push_back(both.narrow);
      pair.sweeps.push_back(both.wide);
      pair.start = threeDbStart(pair.sweeps[0], &pair.sweeps[1], c.fixture);
      // Singles and pairs are kept independently, so one seed may add either without the other.
      if (single.start) {
        // The size before the push is the job's index, so files are numbered from 0 without gaps
        // even when a job is dropped. Writing happens here, outside the timed rounds.
        writeJob(single, dir + "/sweep-" + std::to_string(singles.size()) + ".txt");
        singles.push_back(single);
      }
      if (pair.start) {
        writeJob(pair, dir + "/pair-" + std::to_string(pairs.size()) + ".txt");
        pairs.push_back(pair);
      }
    }
  }
  std::printf("pizora: %.3f ms per 1601-point sweep (%zu sweeps), %.3f ms per pair (%zu pairs)\n",
              timeJobs(singles), singles.size(), timeJobs(pairs), pairs.size());
  return 0;
}
