#!/usr/bin/env bash
# batch_paths_test.sh WINE_RUN WINDOWS_BATCH LINUX_BATCH EXAMPLES: pizora-batch.exe under Wine
# given paths as Windows users type them (backslashes, drive letters, a drive's working
# directory, a name without the length limit) gives what the Linux build's pizora-batch gives
# for the same files named with slashes: the same bytes on standard output and standard error,
# the same exit code and the same files, where a path the output shows (a measurement file's
# row is named by its path) is the one each was given. Each run has a fresh directory with the
# inputs in in/ and an empty out/. Exit 77 (skipped) when no Linux build was given, or with
# PIZORA_SKIP_WINE=1.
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

# One run a line: the Linux arguments | the Windows arguments. {dir} is the run's directory, as
# each system names it (/tmp/x and Z:\tmp\x: Wine's drive Z is the root).
runs=(
  "-o out/t2.txt in/crystals.csv|-o out\\t2.txt in\\crystals.csv"
  "--csv --spice out/crystals.lib -o out/t2.csv in/crystals.csv|--csv --spice out\\crystals.lib -o out/t2.csv in\\crystals.csv"
  "in/pizora1.dat in/crystals.csv|in\\pizora1.dat in\\crystals.csv"
  "--csv in/PIZORA1.DAT|--csv in\\PIZORA1.DAT"
  "in/crystal.s2p|in\\crystal.s2p"
  "--plot out in/crystal.s2p|--plot out in\\crystal.s2p"
  "--plot out/plots in/crystal.s2p|--plot out\\plots in\\crystal.s2p"
  "-o {dir}/out/t3.txt {dir}/in/crystal.s2p|-o {dir}\\out\\t3.txt {dir}\\in\\crystal.s2p"
  "--plot out/plots -o out/t4.txt in/crystal.s2p|--plot Z:out\\plots -o Z:out\\t4.txt Z:in\\crystal.s2p"
  "--csv in/pizora1.dat|--csv Z:in\\pizora1.dat"
  "--csv {dir}/in/pizora1.dat|--csv \\\\?\\{dir}\\in\\pizora1.dat"
)

# The arguments are split into words, never expanded as file patterns ("\\?\" holds a '?').
set -f
failed=0
for run in "${runs[@]}"; do
  for system in linux windows; do
    mkdir -p "$work/$system/files/in" "$work/$system/files/out/plots"
    cp "$examples/crystals.csv" "$work/$system/files/in/crystals.csv"
    cp "$examples/crystal_10MHz.s2p" "$work/$system/files/in/crystal.s2p"
    printf '8999,9001,9000,9005,1,20,9002\r\n' >"$work/$system/files/in/pizora1.dat"
    (
      cd "$work/$system/files"
      if [ "$system" = linux ]; then
        arguments=${run%%|*}
        arguments=${arguments//\{dir\}/$PWD}
      else
        windows_dir="Z:${PWD//\//\\}"
        arguments=${run#*|}
        arguments=${arguments//\{dir\}/$windows_dir}
      fi
      echo "$arguments" >../arguments
      status=0
      # shellcheck disable=SC2086 # the arguments are words
      if [ "$system" = linux ]; then
        "$linux_batch" $arguments <"$work/no-input" >../stdout 2>../stderr || status=$?
      else
        "$wine_run" "$windows_batch" $arguments <"$work/no-input" >../stdout 2>../stderr || status=$?
      fi
      echo "$status" >../status
    )
  done
  # Where the Linux output shows a path it was given, the Windows output shows the Windows one.
  read -r -a linux_words <"$work/linux/arguments"
  read -r -a windows_words <"$work/windows/arguments"
  for stream in stdout stderr; do
    text=$(cat "$work/linux/$stream"; echo .)
    text=${text%.}
    for i in "${!linux_words[@]}"; do
      if [ "${linux_words[$i]}" != "${windows_words[$i]}" ]; then
        text=${text//"${linux_words[$i]}"/"${windows_words[$i]}"}
      fi
    done
    printf '%s' "$text" >"$work/linux/$stream"
  done
  rm "$work/linux/arguments" "$work/windows/arguments"
  if ! diff -r "$work/linux" "$work/windows" >"$work/differences"; then
    echo "differs: pizora-batch ${run#*|}"
    head -n 20 "$work/differences"
    failed=1
  fi
  rm -rf "$work/linux" "$work/windows"
done
[ "$failed" = 0 ] && echo "same output, files and exit codes in ${#runs[@]} runs"
exit "$failed"
