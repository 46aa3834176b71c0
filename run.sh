#!/usr/bin/env bash
# Installs what is missing, builds Pizora and runs it: in a window, or in this terminal when no
# display can be opened. Pizora keeps its measurements
# in pizora1.dat in the directory you start it from.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scripts/setup.sh"
pizora_install_missing
# The build talks on standard error, so that standard output is Pizora's alone.
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build "$here/build" -j "$(nproc)" --target pizora >&2
exec "$here/build/pizora"
