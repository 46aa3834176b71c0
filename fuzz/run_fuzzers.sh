#!/usr/bin/env bash
# Runs libFuzzer targets side by side and sums up each run in one line.
#
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS [TARGET...] [-- LIBFUZZER_OPTION...]
#   fuzz/run_fuzzers.sh BUILD_DIR smoke [TARGET...] [-- LIBFUZZER_OPTION...]
#
# BUILD_DIR holds the fuzz_<target> programs (a PIZORA_FUZZ build). Each target starts from its
# seeds and past findings in fuzz/corpus/<target>/ and keeps the inputs that reach new code in
# BUILD_DIR/fuzz-work/<target>/; a crash, a hang or a leak is written to fuzz/corpus/<target>/,
# where the ordinary build's replay test runs it from then on. Without TARGETs every
# fuzz_<target> program the build holds runs. Exits 1 when any target found something.
#
# With SECONDS each target fuzzes that long from a seed of its own, so every run explores anew.
# `smoke` (what ./test.sh runs) instead tries the number of inputs fuzz/smoke_runs.txt gives each
# target, from seed 1 and an empty work folder: the same inputs on every machine, so a smoke run
# that passed here passes everywhere, and a finding is one anybody can reproduce. Its hang limit
# is generous, since the targets share the machine's cores.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if (($# < 2)) || [ ! -d "$1" ]; then
  echo "usage: fuzz/run_fuzzers.sh BUILD_DIR SECONDS|smoke [TARGET...] [-- LIBFUZZER_OPTION...]" \
    "(BUILD_DIR a fuzz build's folder)" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
smoke_table="$here/smoke_runs.txt"
# A target the table does not list yet tries a few inputs, and says so.
smoke_runs() {
  local runs
  runs=$(awk -v target="$1" '$1 == target { print $2 }' "$smoke_table")
  if [ -z "$runs" ]; then
    echo "run_fuzzers.sh: fuzz_$1 is not in $smoke_table; it tries 1000 inputs" >&2
    runs=1000
  fi
  echo "$runs"
}
targets=()
while (($# > 0)) && [ "$1" != "--" ]; do
  targets+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
extra=("$@")
if ((${#targets[@]} == 0)); then
  for program in "$build"/fuzz/fuzz_*; do
    if [ -f "$program" ] && [ -x "$program" ]; then
      targets+=("${program##*/fuzz_}")
    fi
  done
fi
if ((${#targets[@]} == 0)); then
  echo "run_fuzzers.sh: no fuzz_<target> programs in $build/fuzz" >&2
  exit 2
fi

pids=()
for target in "${targets[@]}"; do
  corpus="$here/corpus/$target"
  work="$build/fuzz-work/$target"
  if [ "$seconds" = smoke ]; then
    rm -rf "$work"
    runs=$(smoke_runs "$target")
    limits=(-runs="$runs" -seed=1 -timeout=120)
  else
    limits=(-max_total_time="$seconds" -timeout=10)
  fi
  mkdir -p "$work"
  # Absolute paths throughout: the program target works in a directory of its own.
  "$build/fuzz/fuzz_$target" "$work" "$corpus" "${limits[@]}" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$corpus/" "${extra[@]}" \
    >"$build/fuzz-work/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  log="$build/fuzz-work/$target.log"
  wait "${pids[$i]}"
  status=$?
  executions=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  if [ -z "$executions" ]; then
    executions=$(grep -a -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  fi
  if ((status == 0)); then
    if [ "$seconds" = smoke ]; then
      echo "fuzz_$target: ${executions:-?} executions from seed 1, no findings"
    else
      echo "fuzz_$target: ${executions:-?} executions in $seconds s, no findings"
    fi
  else
    failed=1
    kept=$(grep -a -o "Test unit written to .*" "$log" | sed 's/Test unit written to //' | tr '\n' ' ')
    echo "fuzz_$target: FOUND A DEFECT after ${executions:-?} executions (exit $status);" \
      "input kept as ${kept:-?}; log in $log"
  fi
done
exit "$failed"
