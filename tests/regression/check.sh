#!/usr/bin/env bash
# Runs one replay regression case and compares everything the run gives with what was recorded:
#   check.sh REPLAY CASES NAME            compare; exit 1 with the differences when any
#   check.sh REPLAY CASES NAME --update   record the outputs of this run as expected
# REPLAY is the pizora-replay program, CASES the cases file (see its header).
# PIZORA_PNG_COMPARE says how the picture is compared: bytes (the default), pixels (the decoded
# RGB values, with ImageMagick, for a build whose PNG writer encodes them otherwise) or skip (a
# build without a PNG writer: --png is then not given either).
set -euo pipefail
replay=$1
cases=$2
name=$3
update=${4:-}
png_compare=${PIZORA_PNG_COMPARE:-bytes}
case "$png_compare" in
  bytes | pixels | skip) ;;
  *)
    echo "PIZORA_PNG_COMPARE is bytes, pixels or skip, not $png_compare" >&2
    exit 2
    ;;
esac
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
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/run"
case "$file" in
  -) ;;
  @dir) mkdir "$work/run/pizora1.dat" ;;
  *) printf '%b' "$file" >"$work/run/pizora1.dat" ;;
esac
printf '%s' "$keys" >"$work/keys"

png_option=(--png "$work/$name.png")
[ "$png_compare" = skip ] && png_option=()
# shellcheck disable=SC2086 # the options are words
"$replay" --dir "$work/run" --text "$work/$name.text" --attrs "$work/$name.attrs" \
  "${png_option[@]}" $options --keys-file "$work/keys" >"$work/stdout" 2>"$work/stderr"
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
  if [ "$png_compare" != bytes ]; then
    echo "--update records every output: leave PIZORA_PNG_COMPARE unset" >&2
    exit 2
  fi
  mkdir -p "$expected_dir"
  for kind in "${outputs[@]}"; do
    cp "$work/$name.$kind" "$expected_dir/$name.$kind"
  done
  echo "recorded $name"
  exit 0
fi

# The same picture: the same RGB values, however the file encodes them.
same_pixels() {
  convert "$1" rgb:- | cmp -s - <(convert "$2" rgb:-) &&
    [ "$(identify -format '%wx%h' "$1")" = "$(identify -format '%wx%h' "$2")" ]
}

status=0
for kind in "${outputs[@]}"; do
  if [ "$kind" = png ] && [ "$png_compare" = skip ]; then
    continue
  fi
  if [ "$kind" = png ] && [ "$png_compare" = pixels ]; then
    if ! same_pixels "$work/$name.png" "$expected_dir/$name.png"; then
      status=1
      echo "$name: the picture differs from $expected_dir/$name.png"
    fi
    continue
  fi
  if ! cmp -s "$work/$name.$kind" "$expected_dir/$name.$kind"; then
    status=1
    echo "$name: the $kind output differs from $expected_dir/$name.$kind"
    if [ "$kind" != png ]; then
      diff "$expected_dir/$name.$kind" "$work/$name.$kind" | head -n 20 || true
    fi
  fi
done
exit "$status"
