#!/usr/bin/env bash
# The Debian package installed with dpkg, run and removed again, in a throwaway copy of the
# system: a private mount namespace (unshare) in which / is seen through an overlay whose changes
# go to a tmpfs, entered with chroot. The machine's own /usr and package database never change,
# whether the test passes, fails or is killed: the overlay, its tmpfs and every process started
# inside (a private PID namespace) end with the test.
#
#   deb_install_test.sh PACKAGE_DIR VERSION SOURCE_DIR SCRATCH_DIR
#
# Inside: pizora from the PATH opens its window under Xvfb and saves on F7, pizora-replay solves
# the default readings as recorded, man -w finds the pages; after dpkg --purge nothing of the
# package is left. Exits 77 (skipped) where not root or a tool is missing.
set -uo pipefail

package_dir=$1
version=$2
source_dir=$3
scratch=$4

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${work:-}" ]; then
    for log in "$work"/*.log; do
      [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
  fi
  exit 1
}

if [ "${PIZORA_DEB_TEST_STAGE:-}" = namespace ]; then
  # In the private mount and PID namespaces: build the copy of the system and enter it.
  set -e
  mount -t tmpfs -o mode=0755 pizora-deb-test "$scratch"
  mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" \
    "$scratch/root"
  root="$scratch/root"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mkdir "$root/tmp/test" "$root/tmp/test/regression" "$root/tmp/test/regression/expected"
  cp "$package_dir/pizora_${version}_$(dpkg --print-architecture).deb" "$root/tmp/test/"
  cp "$0" "$(dirname "$0")/common.sh" "$root/tmp/test/"
  mkdir "$root/tmp/support"
  cp "$source_dir/tests/support/without_input.sh" "$root/tmp/support/"
  cp "$source_dir/tests/regression/check.sh" "$source_dir/tests/regression/cases.txt" \
    "$root/tmp/test/regression/"
  cp "$source_dir"/tests/regression/expected/f_9002_5.* "$root/tmp/test/regression/expected/"
  set +e
  # The system's PATH without /usr/local, where a program installed from source would hide the
  # package's.
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    PIZORA_DEB_TEST_STAGE=system chroot "$root" /bin/bash "/tmp/test/$(basename "$0")" \
    /tmp/test "$version" /tmp/test /tmp/test
  exit $?
fi

if [ "${PIZORA_DEB_TEST_STAGE:-}" = system ]; then
  # In the copy of the system, as root: the package's whole life.
  work=$(mktemp -d)
  trap 'stop_x' EXIT
  # shellcheck source=common.sh
  source /tmp/test/common.sh
  deb=$(echo /tmp/test/pizora_"$version"_*.deb)
  export DEBIAN_FRONTEND=noninteractive
  timeout 300 dpkg --install "$deb" >"$work/dpkg-install.log" 2>&1 ||
    fail "dpkg --install failed:"$'\n'"$(cat "$work/dpkg-install.log")"
  [ "$(dpkg-query --show --showformat='${Status} ${Version}' pizora)" = \
    "install ok installed $version" ] || fail "dpkg does not list pizora $version as installed"
  dpkg-query --listfiles pizora >"$work/files" || fail "dpkg lists no files of pizora"

  [ "$(command -v pizora)" = /usr/bin/pizora ] || fail "pizora on the PATH is $(command -v pizora)"
  [ "$(pizora --version | head -n1)" = "pizora $version" ] || fail "pizora --version is wrong"
  for tool in Xvfb xdotool; do
    [ -n "$(command -v "$tool")" ] || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  start_x
  expect_window_saves_on_f7 pizora
  stop_x
  timeout 60 /tmp/test/regression/check.sh "$(command -v pizora-replay)" \
    /tmp/test/regression/cases.txt f_9002_5 >"$work/replay.log" 2>&1 ||
    fail "the installed pizora-replay does not solve the default readings as recorded"
  grep -q '^/usr/share/man/man1/pizora.1.gz$' "$work/files" || fail "the package has no pizora(1)"
  while IFS= read -r page; do
    name=$(basename "$page" .1.gz)
    [ "$(timeout 30 man -w "$name")" = "$page" ] || fail "man -w $name does not find $page"
  done < <(grep '^/usr/share/man/man1/.*\.1\.gz$' "$work/files")

  timeout 300 dpkg --purge pizora >"$work/dpkg-purge.log" 2>&1 ||
    fail "dpkg --purge failed:"$'\n'"$(cat "$work/dpkg-purge.log")"
  ! dpkg-query --show pizora >"$work/query.txt" 2>&1 ||
    [ "$(dpkg-query --show --showformat='${Status}' pizora)" = "unknown ok not-installed" ] ||
    fail "dpkg still lists pizora after the purge"
  # Left behind: a file, or a directory that is empty and belongs to no other package.
  while IFS= read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then
      if [ ! -d "$path" ] || [ -L "$path" ]; then
        fail "$path is left after the purge"
      fi
      if [ -z "$(ls -A "$path")" ] && ! dpkg-query --search "$path" >"$work/query.txt" 2>&1; then
        fail "the empty directory $path is left after the purge"
      fi
    fi
  done <"$work/files"
  hash -r
  [ -z "$(command -v pizora)" ] || fail "pizora is still on the PATH after the purge"
  echo "package installed, run and purged"
  exit 0
fi

# The test itself, on the machine.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing the package in a private mount namespace needs root"
  exit 77
fi
for tool in unshare chroot dpkg mount; do
  [ -n "$(command -v "$tool")" ] || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -f "$package_dir/pizora_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "no package pizora_${version}_$(dpkg --print-architecture).deb in $package_dir"
if ! refusal=$(unshare --mount --propagation private --pid --fork --net true 2>&1); then
  echo "SKIP: no private namespaces can be made here (unshare is refused: $refusal)"
  exit 77
fi
mkdir -p "$scratch"
[ -z "$(ls -A "$scratch")" ] || fail "$scratch is not empty"
# --kill-child: when unshare is ended (the timeout, ctest's own), the namespace's first process
# is killed, and every process in the namespace with it. --net: the X server inside, whose
# abstract socket names are per network namespace, never meets the machine's or other tests'.
PIZORA_DEB_TEST_STAGE=namespace timeout --kill-after=10 600 \
  unshare --mount --propagation private --pid --fork --kill-child --mount-proc --net \
  "$0" "$package_dir" "$version" "$source_dir" "$scratch"
