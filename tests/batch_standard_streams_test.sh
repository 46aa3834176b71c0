#!/usr/bin/env bash
# batch_standard_streams_test.sh BATCH EXAMPLES: pizora-batch on the process's own standard
# streams: readings from standard input ("-") give the table the same readings give from their
# file; a standard output that cannot be written and a standard input that cannot be read each
# end the run with exit code 1 and the system's reason on standard error, compared whole.
set -euo pipefail
batch=$1
readings=$2/crystals.csv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
: >closed-for-writing
: >closed-for-reading

status=0
"$batch" "$readings" >from-file.out 2>from-file.err || status=$?
[ "$status" = 0 ] || { echo "from the file: exit code $status"; exit 1; }
head -n 1 from-file.out >header.out

failed=0
# One run a line: the input argument, the redirections, the exit code, the standard output (a
# file of this directory) and the standard error expected.
runs=(
  "-|0<$readings|0|from-file.out|"
  "$readings|1<closed-for-writing|1|-|standard output: cannot be written: Bad file descriptor"
  "-|0>closed-for-reading|1|header.out|(standard input): cannot be read: Bad file descriptor"
)
for run in "${runs[@]}"; do
  IFS='|' read -r input redirection expected_status expected_out expected_err <<<"$run"
  status=0
  case $redirection in
    0\<*) "$batch" "$input" <"${redirection#0<}" >run.out 2>run.err || status=$? ;;
    1\<*) "$batch" "$input" 1<"${redirection#1<}" 2>run.err || status=$? ;;
    0\>*) "$batch" "$input" 0>"${redirection#0>}" >run.out 2>run.err || status=$? ;;
  esac
  if [ "$status" != "$expected_status" ]; then
    echo "pizora-batch $input $redirection: exit code $status, expected $expected_status"
    failed=1
  fi
  if [ "$expected_out" != - ] && ! cmp -s run.out "$expected_out"; then
    echo "pizora-batch $input $redirection: standard output differs from $expected_out"
    diff "$expected_out" run.out | head -n 10
    failed=1
  fi
  if [ -n "$expected_err" ]; then
    printf '%s\n' "$expected_err" >expected.err
  else
    : >expected.err
  fi
  if ! cmp -s run.err expected.err; then
    echo "pizora-batch $input $redirection: standard error differs"
    diff expected.err run.err | head -n 10
    failed=1
  fi
  rm -f run.out run.err
done
[ "$failed" = 0 ] && echo "${#runs[@]} runs on the standard streams as expected"
exit "$failed"
