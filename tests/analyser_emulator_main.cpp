// The emulated analyser as a program of its own, for the Windows build's tests: pizora-batch.exe
// under Wine reaches it as a COM port that Wine maps to the terminal's link.
//
//   analyser_emulator LINK [mute|closes] < control
//
// Makes the link LINK to a new pseudo-terminal (replacing what LINK was), answers on it from the
// tests' 10 MHz model crystal with seeded noise, says "ready" on standard output, and ends when
// standard input ends. "mute" never answers; "closes" closes the terminal in its first scan.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/analyser_emulator.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: analyser_emulator LINK [mute|closes]\n");
    return 2;
  }
  pizora::support::EmulatorOptions options;
  options.crystal = pizora::support::modelCrystal(10.000100e6, 18, 12e-3, 4.2e-12);
  options.noise = 2e-6;
  options.seed = 7;
  const std::string fault = argc > 2 ? argv[2] : "";
  if (fault == "mute") {
    options.fault = pizora::support::EmulatorFault::Mute;
  } else if (fault == "closes") {
    options.fault = pizora::support::EmulatorFault::ClosesMidScan;
  }
  std::error_code ignored;
  std::filesystem::remove(argv[1], ignored);
  pizora::support::AnalyserEmulator emulator(argv[1], options);
  std::printf("ready\n");
  std::fflush(stdout);
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  const auto sweep = emulator.sweep();
  emulator.stop();
  // What the analyser was left set to, for the test to compare.
  std::printf("sweep %llu %llu %d %s\n", static_cast<unsigned long long>(sweep.startHz),
              static_cast<unsigned long long>(sweep.stopHz), sweep.points,
              emulator.running() ? "running" : "paused");
  return 0;
}
