#!/usr/bin/env bash
# Builds the Windows programs on this Debian machine: pizora.exe, pizora-batch.exe and
# pizora-replay.exe in build-windows/, each standing alone (no DLL beside it), and the zip
# build-windows/pizora-<version>-windows.zip with the programs, a read-me and the licence.
# Installs what is missing: the build packages and the Windows ones (scripts/windows-packages.txt:
# the MinGW-w64 cross compiler, and Wine and GoogleTest's sources for the tests).
#   ./build-windows.sh [extra cmake options]
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
pizora_install_missing build windows

jobs=$(nproc)
# The font generator and the icon drawer run during the build, so they are built for this machine
# first, in a tree of their own.
cmake -S . -B build-windows/host -DCMAKE_BUILD_TYPE=Release -DPIZORA_TESTS=OFF >/dev/null
cmake --build build-windows/host -j "$jobs" --target pizora-fontgen pizora-icon >/dev/null
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release \
  -DPIZORA_HOST_FONTGEN="$PWD/build-windows/host/pizora-fontgen" \
  -DPIZORA_HOST_ICON="$PWD/build-windows/host/tools/icon/pizora-icon" "$@"
cmake --build build-windows -j "$jobs"
cmake --build build-windows --target pizora_zip
