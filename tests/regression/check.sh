#!/usr/bin/env bash
# Runs one replay regression case and compares everything the run gives with what was recorded:
#   check.sh REPLAY CASES NAME            compare; exit 1 with the differences when any
#   check.sh REPLAY CASES NAME --update   record the outputs of this run as expected
# REPLAY is the pizora-replay program, CASES the cases file (see its header). Every output, the
# picture too, is compared byte for byte: one PNG writer serves every platform.
set -euo pipefail
replay=$1
cases=$2
name=$3
update=${4:-}
expected_dir=$(dirname "$cases")/expected

line=$(grep -m1 -e "^$name | " "$cases" || true)
if [ -z "$line" ]; then
  echo "no case $name in $cases" >&2
  exit 2
fi
rest=${line#"$name | "}
options=${rest%% | *}
rest=${rest#"$options | "}
file=${rest%% | *}
keys=${rest#"$file |"}
keys=${keys# }
[ "$options" = "-" ] && options=""

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
mkdir "$work/run"
case "$file" in
  -) ;;
  @dir) mkdir "$work/run/pizora1.dat" ;;
  *) printf '%b' "$file" >"$work/run/pizora1.dat" ;;
esac
printf '%s' "$keys" >"$work/keys"

# shellcheck disable=SC2086 # the options are words
"$replay" --dir "$work/run" --text "$work/$name.text" --attrs "$work/$name.attrs" \
  --png "$work/$name.png" $options --keys-file "$work/keys" >"$work/stdout" 2>"$work/stderr"
{
  cat "$work/stdout"
  sed 's/^/stderr: /' "$work/stderr"
} >"$work/$name.out"
if [ -f "$work/run/pizora1.dat" ] && [ ! -L "$work/run/pizora1.dat" ]; then
  cp "$work/run/pizora1.dat" "$work/$name.dat"
else
  echo "no measurement file" >"$work/$name.dat"
fi

outputs=(text attrs png dat out)
if [ "$update" = "--update" ]; then
  mkdir -p "$expected_dir"
  for kind in "${outputs[@]}"; do
    cp "$work/$name.$kind" "$expected_dir/$name.$kind"
  done
  echo "recorded $name"
  exit 0
fi

status=0
for kind in "${outputs[@]}"; do
  if ! cmp -s "$work/$name.$kind" "$expected_dir/$name.$kind"; then
    status=1
    echo "$name: the $kind output differs from $expected_dir/$name.$kind"
    if [ "$kind" != png ]; then
      diff "$expected_dir/$name.$kind" "$work/$name.$kind" | head -n 20 || true
    fi
  fi
done
exit "$status"
