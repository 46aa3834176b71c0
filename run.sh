#!/usr/bin/env bash
# Installs what is missing (the build packages alone, scripts/build-packages.txt), builds Pizora,
# pizora-replay and pizora-batch without the tests, and runs Pizora: in a window, or in this
# terminal when no display can be opened. Pizora keeps its measurements in pizora1.dat in the
# directory you start it from.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scripts/setup.sh"
pizora_install_missing build
# The build talks on standard error, so that standard output is Pizora's alone.
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIZORA_TESTS=OFF >&2
cmake --build "$here/build" -j "$(nproc)" --target pizora pizora-replay pizora-batch >&2
exec "$here/build/pizora"
