#!/usr/bin/env bash
# Runs libFuzzer targets side by side for a while and sums up each run in one line.
#
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS [TARGET...] [-- LIBFUZZER_OPTION...]
#
# BUILD_DIR holds the fuzz_<target> programs (a PIZORA_FUZZ build). Each target starts from its
# seeds and past findings in fuzz/corpus/<target>/ and keeps the inputs that reach new code in
# BUILD_DIR/fuzz-work/<target>/; a crash, a hang (10 s) or a leak is written to
# fuzz/corpus/<target>/, where the ordinary build's replay test runs it from then on. Without
# TARGETs every fuzz_<target> program the build holds runs. Exits 1 when any target found
# something.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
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
  mkdir -p "$work"
  # Absolute paths throughout: the program target works in a directory of its own.
  "$build/fuzz/fuzz_$target" "$work" "$corpus" -max_total_time="$seconds" -timeout=10 \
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
  executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  if [ -z "$executions" ]; then
    executions=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  fi
  if ((status == 0)); then
    echo "fuzz_$target: ${executions:-?} executions in $seconds s, no findings"
  else
    failed=1
    kept=$(grep -o "Test unit written to .*" "$log" | sed 's/Test unit written to //' | tr '\n' ' ')
    echo "fuzz_$target: FOUND A DEFECT after ${executions:-?} executions (exit $status);" \
      "input kept as ${kept:-?}; log in $log"
  fi
done
exit "$failed"
