#!/usr/bin/env bash
# Installs what is missing (the build, test and Windows packages of scripts/), builds Pizora and
# runs every test; then builds again with AddressSanitizer and UBSan and runs the tests once more.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
pizora_install_missing build test windows

jobs=$(nproc)
# The Debian package, built once from a Release tree without the tests; the package tests of the
# first pass check it and install it in a throwaway copy of the system.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPIZORA_TESTS=OFF
cmake --build build-release -j "$jobs"
(cd build-release && cpack -G DEB)
# The tests on explicitly: run.sh configures this same tree without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIZORA_TESTS=ON \
  -DPIZORA_PACKAGE_DIR="$PWD/build-release"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE long

# The Windows programs, cross-built with MinGW-w64, and their tests under Wine, compared with the
# Linux build above. PIZORA_SKIP_WINE=1 (by hand only) skips the Wine runs and ctest says so.
./build-windows.sh -DPIZORA_LINUX_BUILD_DIR="$PWD/build"
ctest --test-dir build-windows --output-on-failure -j "$jobs"

# Fuzzing, when clang-14 is installed: every libFuzzer target side by side, each over the same
# inputs from the same seed on every machine (fuzz/smoke_runs.txt), one line each. An input that
# breaks one is kept in fuzz/corpus/<target>/, which the ordinary build replays as a test from
# then on; the failure is the exit status, after the last tests.
fuzz_status=0
if command -v clang++-14 >/dev/null; then
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIZORA_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_all >/dev/null
  fuzz/run_fuzzers.sh build-fuzz smoke || fuzz_status=1
fi

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPIZORA_SANITIZE=ON -DPIZORA_TESTS=ON \
  -DPIZORA_PACKAGE_DIR=
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE long
exit "$fuzz_status"
