#!/usr/bin/env bash
# Builds the Windows programs on this Debian machine: pizora.exe, pizora-batch.exe and
# pizora-replay.exe in build-windows/, each standing alone (no DLL beside it), and the zip
# build-windows/pizora-<version>-windows.zip with the programs, a read-me and the licence.
# Installs the MinGW-w64 cross compiler (and Wine, for the tests) when missing.
#   ./build-windows.sh [extra cmake options]
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
pizora_install_missing

jobs=$(nproc)
# The font generator runs during the build, so it is built for this machine first.
cmake -S tools/fontgen -B build-windows/host-fontgen -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-windows/host-fontgen -j "$jobs" >/dev/null
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release \
  -DPIZORA_HOST_FONTGEN="$PWD/build-windows/host-fontgen/pizora-fontgen" "$@"
cmake --build build-windows -j "$jobs"
cmake --build build-windows --target pizora_zip
