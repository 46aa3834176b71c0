#!/usr/bin/env bash
# Every program answers --help and --version, wherever they stand among the arguments: the text
# on standard output, nothing on standard error, exit code 0; the version is the project's, in
# one form for all.
#
#   information_options_test.sh VERSION PROGRAM...
set -uo pipefail
# shellcheck source=support/without_input.sh
source "$(dirname "$0")/support/without_input.sh"

version=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

for program in "$@"; do
  name=$(basename "$program")
  printf '%s %s\nLicense GPL-2.0-or-later: GNU GPL version 2 or later.\n' "$name" "$version" \
    >expected-version
  for arguments in "--version" "--help" "--dir . --version" "--csv --help"; do
    # Without a display: the answer must not need one.
    # shellcheck disable=SC2086 # the arguments are words
    "${without_input[@]}" env -u DISPLAY -u WAYLAND_DISPLAY "$program" $arguments >out 2>err
    code=$?
    [ "$code" -eq 0 ] || fail "$name $arguments: exit code $code"
    [ ! -s err ] || fail "$name $arguments: on standard error: $(cat err)"
    case "$arguments" in
      *--version)
        cmp -s expected-version out || fail "$name $arguments printed: $(cat out)"
        ;;
      *--help)
        grep -q "^Usage: $name " out || fail "$name $arguments printed no usage: $(cat out)"
        for option in --help --version; do
          grep -q -- "$option " out || fail "$name $arguments does not mention $option"
        done
        ;;
    esac
  done
  # The file of neither: nothing written where the program ran.
  [ -z "$(ls -A | grep -v -x -e out -e err -e expected-version)" ] ||
    fail "$name left files behind: $(ls -A)"
done
[ "$status" -eq 0 ] && echo "PASS"
exit "$status"
