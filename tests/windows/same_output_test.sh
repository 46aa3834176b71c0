#!/usr/bin/env bash
# same_output_test.sh WINE_RUN WINDOWS_PROGRAM LINUX_PROGRAM ARGS...: the Windows program under
# Wine and the Linux build's program print the same bytes on standard output for the same
# arguments. Exit 77 (skipped) when no Linux build was given, or with PIZORA_SKIP_WINE=1.
set -euo pipefail
wine_run=$1
windows_program=$2
linux_program=$3
shift 3
if [ "${PIZORA_SKIP_WINE:-}" = 1 ]; then
  echo "skipped: PIZORA_SKIP_WINE=1"
  exit 77
fi
if [ ! -x "$linux_program" ]; then
  echo "skipped: no Linux build to compare with ($linux_program; set PIZORA_LINUX_BUILD_DIR)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$linux_program" "$@" >"$work/linux"
"$wine_run" "$windows_program" "$@" >"$work/windows"
if ! cmp "$work/linux" "$work/windows"; then
  diff "$work/linux" "$work/windows" | head -n 20
  echo "$(diff "$work/linux" "$work/windows" | grep -c '^>') of $(wc -l <"$work/linux") lines differ"
  exit 1
fi
echo "same output: $(wc -l <"$work/linux") lines"
