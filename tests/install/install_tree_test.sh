#!/usr/bin/env bash
# cmake --install of a built tree into a staging directory (DESTDIR, inside the build tree), and
# what it put there: every file in its place and nothing else, the programs running from there,
# the desktop entry valid, the icons PNGs of their folders' sizes, the manual pages clean.
#
#   install_tree_test.sh BUILD_DIR SOURCE_DIR VERSION with-batch|no-batch
#
# Exits 77 (skipped) after every other check when Xvfb or xdotool is missing for the window.
set -uo pipefail

build=$1
source_dir=$2
version=$3
batch=$4

work=$(mktemp -d)
stage="$build/install-test/stage"
trap 'stop_x; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

rm -rf "$stage"
DESTDIR="$stage" "${PIZORA_CMAKE:-cmake}" --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  fail "cmake --install failed"
prefix="$stage/usr"
[ -d "$prefix" ] || fail "nothing was installed under the prefix"

# Everything in its place, and nothing besides (no tests, no fuzzers, no build tools).
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$work/found"
expected_files "$batch" >"$work/expected"
if ! diff -u "$work/expected" "$work/found" >"$work/difference"; then
  fail "the installed files differ from the expected ones:"$'\n'"$(cat "$work/difference")"
fi
[ -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files outside the prefix"
for program in pizora pizora-replay $([ "$batch" = with-batch ] && echo pizora-batch pizora-filter); do
  [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done

# The programs run from the staging directory.
for program in pizora pizora-replay $([ "$batch" = with-batch ] && echo pizora-batch pizora-filter); do
  [ "$("$prefix/bin/$program" --version)" = "$program $version"$'\n'"License GPL-2.0-or-later: GNU GPL version 2 or later." ] ||
    fail "$program --version does not print $program $version and the licence"
  "$prefix/bin/$program" --help >"$work/help" || fail "$program --help failed"
  grep -q "^Usage: $program" "$work/help" || fail "$program --help prints no usage"
done
timeout 60 "$source_dir/tests/regression/check.sh" "$prefix/bin/pizora-replay" \
  "$source_dir/tests/regression/cases.txt" f_9002_5 >"$work/replay.log" 2>&1 ||
  fail "the installed pizora-replay does not solve the default readings as recorded"
if [ "$batch" = with-batch ]; then
  printf 'name,f1,f2,fs,fp,As\nX1,8999,9001,9000,9005,1\n' >"$work/readings.csv"
  timeout 30 "$prefix/bin/pizora-batch" --csv "$work/readings.csv" >"$work/batch.csv" \
    2>"$work/batch.log" || fail "the installed pizora-batch failed"
  grep -q '^X1,' "$work/batch.csv" || fail "the installed pizora-batch solved nothing"
fi

# The desktop entry: valid, and pointing at what was installed.
entry="$prefix/share/applications/pizora.desktop"
if [ -n "$(command -v desktop-file-validate)" ]; then
  desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || fail "desktop-file-validate failed"
  ! grep -q 'error:' "$work/validate.log" || fail "the desktop entry has errors"
else
  echo "desktop-file-validate is not installed: the entry is checked by its keys only"
fi
key() { sed -n "s/^$1=//p" "$entry"; }
[ -x "$prefix/bin/$(key Exec)" ] || fail "the desktop entry starts $(key Exec), not an installed program"
[ "$(key Terminal)" = false ] || fail "the desktop entry does not say Terminal=false"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$(key Icon).svg" ] ||
  fail "the desktop entry's icon $(key Icon) is not installed"
for category in Science HamRadio; do
  [[ ";$(key Categories)" == *";$category;"* ]] || fail "the desktop entry is not in $category"
done

# Each icon is a PNG of the size its folder says; the SVG renders.
for icon in "$prefix"/share/icons/hicolor/*x*/apps/pizora.png; do
  folder=$(basename "$(dirname "$(dirname "$icon")")")
  [ "$(png_size "$icon")" = "$folder" ] || fail "$icon is $(png_size "$icon"), not a $folder PNG"
done
if [ -n "$(command -v rsvg-convert)" ]; then
  rsvg-convert -w 16 -h 16 "$prefix/share/icons/hicolor/scalable/apps/pizora.svg" \
    -o "$work/svg.png" 2>"$work/rsvg.log" || fail "the SVG icon does not render"
  [ "$(png_size "$work/svg.png")" = 16x16 ] || fail "the SVG icon does not render"
fi

# The manual pages: groff gives no warning, and the name line names the program.
[ -n "$(command -v man)" ] || fail "man is not installed to check the manual pages"
for page in "$prefix"/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$work/page")
  [ -z "$warnings" ] || fail "man --warnings on $name:"$'\n'"$warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>"$work/man.txt" | col -bx >"$work/page"
  grep -Eq "^ *$name +- " "$work/page" || fail "$name(1) has no NAME line for $name"
  grep -q "Pizora $version" "$work/page" || fail "$name(1) does not give version $version"
done

# The installed pizora opens its window and saves on F7.
for tool in Xvfb xdotool; do
  [ -n "$(command -v "$tool")" ] || { echo "SKIP: $tool is not installed for the window"; exit 77; }
done
start_x
expect_window_saves_on_f7 "$prefix/bin/pizora"
echo "installed tree checked"
