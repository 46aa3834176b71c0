#!/usr/bin/env bash
# The Debian package a release tree made (cpack -G DEB), without installing it: its name, its
# control fields, its files, dependencies that cover every library the programs load, and
# lintian with neither errors nor warnings.
#
#   deb_contents_test.sh PACKAGE_DIR VERSION with-batch|no-batch
#
# Exits 77 (skipped) after the other checks when lintian is not installed.
set -uo pipefail

package_dir=$1
version=$2
batch=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

architecture=$(dpkg --print-architecture)
deb="$package_dir/pizora_${version}_${architecture}.deb"
[ -f "$deb" ] || fail "no $deb: build it with cpack -G DEB in the release tree"
field() { dpkg-deb --field "$deb" "$1"; }

[ "$(field Package)" = pizora ] || fail "the package is called $(field Package)"
[ "$(field Version)" = "$version" ] || fail "the package's version is $(field Version)"
[ "$(field Architecture)" = "$architecture" ] || fail "the package is for $(field Architecture)"
[ "$(field Section)" = electronics ] || fail "the package's section is $(field Section)"
[ "$(field Priority)" = optional ] || fail "the package's priority is $(field Priority)"
[ -n "$(field Maintainer)" ] || fail "the package has no maintainer"
# A synopsis line and an extended description below it.
[ "$(field Description | wc -l)" -ge 3 ] || fail "the package's description has no body"

# The files: those of an install, and the copyright file and changelog Debian asks for.
dpkg-deb --extract "$deb" "$work/root" || fail "dpkg-deb cannot unpack the package"
(cd "$work/root/usr" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) \
  >"$work/found"
{
  expected_files "$batch"
  printf '%s\n' share/doc/pizora/copyright share/doc/pizora/changelog.gz
} | LC_ALL=C sort >"$work/expected"
diff -u "$work/expected" "$work/found" >"$work/difference" ||
  fail "the package's files differ from the expected ones:"$'\n'"$(cat "$work/difference")"
[ -z "$(find "$work/root" -mindepth 1 -maxdepth 1 ! -name usr)" ] ||
  fail "the package has files outside /usr"
head -n1 "$work/root/usr/share/doc/pizora/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the Debian copyright format"
grep -q '^License: GPL-2+$' "$work/root/usr/share/doc/pizora/copyright" ||
  fail "the copyright file does not give the GPL-2+ licence"

# Every shared library a program needs comes from a package that Depends names.
depends=",$(field Depends | tr -d ' '),"
for program in "$work/root/usr/bin/"*; do
  for library in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(/sbin/ldconfig -p | awk -v lib="$library" '$1 == lib {print $NF; exit}')
    [ -n "$path" ] || fail "$(basename "$program") needs $library, which is not installed"
    # dpkg's word that no package holds the resolved path goes to a file of the test's own.
    owner=$(dpkg -S "$(readlink -f "$path")" 2>"$work/search.txt" | head -n1 | cut -d: -f1)
    [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>"$work/search.txt" | head -n1 | cut -d: -f1)
    [ -n "$owner" ] || fail "no package holds $path"
    [[ "$depends" == *",$owner,"* || "$depends" == *",$owner("* ]] ||
      fail "$(basename "$program") needs $library from $owner, which Depends does not name"
  done
done

if [ -z "$(command -v lintian)" ]; then
  echo "SKIP: lintian is not installed"
  exit 77
fi
# Root is where the tests run; lintian only warns about it on standard error.
mkdir "$work/home"
if ! HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" \
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  fail "lintian:"$'\n'"$(cat "$work/lintian.log")"
fi
echo "package checked: $deb"
