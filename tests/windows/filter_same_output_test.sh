#!/usr/bin/env bash
# filter_same_output_test.sh WINE_RUN WINDOWS_FILTER LINUX_FILTER EXAMPLES: pizora-filter.exe
# under Wine and the Linux build's pizora-filter, each run in a fresh directory of its own on the
# example set, give the same bytes on standard output and standard error, the same exit code and
# the same files (the netlist, the plot): the design's elementary functions are its own
# (filter/deterministic), so the refinement takes the same path on both. Exit 77 (skipped) when
# no Linux build was given, or with PIZORA_SKIP_WINE=1.
set -euo pipefail
wine_run=$1
windows_filter=$2
linux_filter=$3
examples=$4
if [ "${PIZORA_SKIP_WINE:-}" = 1 ]; then
  echo "skipped: PIZORA_SKIP_WINE=1"
  exit 77
fi
if [ ! -x "$linux_filter" ]; then
  echo "skipped: no Linux build to compare with ($linux_filter; set PIZORA_LINUX_BUILD_DIR)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Standard input for the runs that read none: an empty file of the test's own (the tools read
# standard input only when a file is named -, and then see no bytes).
: >"$work/no-input"

set_file=$examples/filter_set.csv
sweep=$examples/crystal_10MHz.s2p
# The example set; the example sweep fitted, alone and as a pair; an input refused.
runs=(
  "--bandwidth 2400 --ripple 0.2 --poles 8 --plot filter.svg --spice filter.cir $set_file"
  "--json --bandwidth 1800 --response butterworth --poles 4 --matching transformer $set_file"
  "--bandwidth 40000 $set_file"
  "--json --bandwidth 400 --response butterworth $sweep --pair $sweep $sweep"
  "--bandwidth 400 $sweep missing.csv"
)

failed=0
for arguments in "${runs[@]}"; do
  rm -rf "$work/linux" "$work/windows"
  for system in linux windows; do
    mkdir -p "$work/$system/files"
    (
      cd "$work/$system/files"
      status=0
      # shellcheck disable=SC2086 # the arguments are words
      if [ "$system" = linux ]; then
        "$linux_filter" $arguments <"$work/no-input" >../stdout 2>../stderr || status=$?
      else
        "$wine_run" "$windows_filter" $arguments <"$work/no-input" >../stdout 2>../stderr || status=$?
      fi
      echo "$status" >../status
    )
  done
  if ! diff -r "$work/linux" "$work/windows" >"$work/differences"; then
    echo "differs: pizora-filter $arguments"
    head -n 20 "$work/differences"
    failed=1
  fi
done
exit "$failed"
