#!/usr/bin/env bash
# batch_same_output_test.sh WINE_RUN WINDOWS_BATCH LINUX_BATCH EXAMPLES: pizora-batch.exe under
# Wine and the Linux build's pizora-batch, each run in a fresh directory of its own on the
# examples' readings and sweep, give the same bytes on standard output and standard error, the
# same exit code and the same files (the table, the SPICE library, the plots). Exit 77 (skipped)
# when no Linux build was given, or with PIZORA_SKIP_WINE=1.
set -euo pipefail
wine_run=$1
windows_batch=$2
linux_batch=$3
examples=$4
if [ "${PIZORA_SKIP_WINE:-}" = 1 ]; then
  echo "skipped: PIZORA_SKIP_WINE=1"
  exit 77
fi
if [ ! -x "$linux_batch" ]; then
  echo "skipped: no Linux build to compare with ($linux_batch; set PIZORA_LINUX_BUILD_DIR)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Standard input for the runs that read none: an empty file of the test's own (the tools read
# standard input only when a file is named -, and then see no bytes).
: >"$work/no-input"

readings=$examples/crystals.csv
sweep=$examples/crystal_10MHz.s2p
# One run a line: its arguments, and the file standard input comes from (- for none).
runs=(
  "$readings|-"
  "--csv $readings|-"
  "--json --sort Q $readings|-"
  "$readings --match 4 --tolerance 30 --spice crystals.lib -o table.txt|-"
  "--load-capacitance 30 --sort name -|$readings"
  "--plot plots --method 3db $sweep|-"
  "--plot plots $sweep|-"
  "--csv $sweep|-"
  "--json --calibration slope $sweep|-"
  "--csv --magnitude-only --stray 0.2 --load-capacitance 20 $sweep $readings|-"
  "--pair $sweep $sweep --csv|-"
  "--csv --exact $readings|-"
  "--json --exact --resolution 10 0.1 --match 2 --tolerance 40 $readings|-"
  "--plot missing $sweep|-"
  "$examples/not-there.csv $readings|-"
)

failed=0
for run in "${runs[@]}"; do
  arguments=${run%|*}
  input=${run##*|}
  [ "$input" = - ] && input="$work/no-input"
  for system in linux windows; do
    mkdir -p "$work/$system/files/plots"
    (
      cd "$work/$system/files"
      status=0
      # shellcheck disable=SC2086 # the arguments are words
      if [ "$system" = linux ]; then
        "$linux_batch" $arguments <"$input" >../stdout 2>../stderr || status=$?
      else
        "$wine_run" "$windows_batch" $arguments <"$input" >../stdout 2>../stderr || status=$?
      fi
      echo "$status" >../status
    )
  done
  if ! diff -r "$work/linux" "$work/windows" >"$work/differences"; then
    echo "differs: pizora-batch $arguments"
    head -n 20 "$work/differences"
    failed=1
  fi
  rm -rf "$work/linux" "$work/windows"
done
[ "$failed" = 0 ] && echo "same output, files and exit codes in ${#runs[@]} runs"
exit "$failed"
