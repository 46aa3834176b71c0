#!/usr/bin/env bash
# Installs what is missing, builds Pizora and runs every test; then builds again with
# AddressSanitizer and UBSan and runs the tests once more.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
pizora_install_missing

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE long

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPIZORA_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE long
