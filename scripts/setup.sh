# shellcheck shell=bash
# Sourced by run.sh, test.sh and build-windows.sh: installs the Debian packages of the lists
# given, by purpose (scripts/NAME-packages.txt, one package a line, # for comments), when any is
# missing.
#   pizora_install_missing build [test] [windows]
pizora_setup_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

pizora_install_missing() {
  local missing=() pkg list line
  for list in "$@"; do
    while IFS= read -r line || [ -n "$line" ]; do
      pkg=${line%%#*}
      pkg=${pkg//[[:space:]]/}
      [ -n "$pkg" ] || continue
      if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
      fi
    done <"$pizora_setup_dir/$list-packages.txt"
  done
  if ((${#missing[@]} == 0)); then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
      sudo=(sudo)
    else
      echo "Need root or sudo to install: ${missing[*]}" >&2
      return 1
    fi
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    "${missing[@]}"
}
