#!/usr/bin/env bash
# The fit against scipy.optimize.least_squares on the same sweeps, both pinned to one core:
# milliseconds per 1601-point sweep and per pair (pizora_fit_bench, the fastest of five rounds;
# bench/fit_baseline.py with Debian's python3-scipy, the fastest of three), and their ratio.
#
#   bench/fit_speed.sh BUILD_DIR [WORK_DIR]     (BUILD_DIR configured with -DPIZORA_BENCH=ON)
set -euo pipefail
build=${1:?usage: bench/fit_speed.sh BUILD_DIR [WORK_DIR]}
work=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
ours=$(taskset -c 0 "$build/pizora_fit_bench" "$work")
theirs=$(taskset -c 0 /usr/bin/python3 "$here/fit_baseline.py" "$work")
echo "$ours"
echo "$theirs"
sweep_ours=$(sed -E 's/.*: ([0-9.]+) ms per 1601.*/\1/' <<<"$ours")
pair_ours=$(sed -E 's/.* ([0-9.]+) ms per pair.*/\1/' <<<"$ours")
sweep_theirs=$(sed -E 's/.*: ([0-9.]+) ms per 1601.*/\1/' <<<"$theirs")
pair_theirs=$(sed -E 's/.* ([0-9.]+) ms per pair.*/\1/' <<<"$theirs")
awk -v a="$sweep_theirs" -v b="$sweep_ours" -v c="$pair_theirs" -v d="$pair_ours" \
  'BEGIN { printf "ratio (scipy / pizora): %.1f per sweep, %.1f per pair\n", a / b, c / d }'
