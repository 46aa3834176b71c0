# Sourced by run.sh and test.sh: installs the Debian packages Pizora needs when any is missing.
pizora_packages=(cmake make g++ pkg-config zlib1g-dev libgtest-dev libgmock-dev
  libbenchmark-dev console-data libsdl2-dev libx11-dev xvfb xdotool x11-apps imagemagick tmux
  clang-14 libclang-rt-14-dev libcli11-dev nlohmann-json3-dev ngspice desktop-file-utils lintian
  librsvg2-bin man-db groff g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  libmpfr-dev googletest x11-xkb-utils libxml2-utils)

pizora_install_missing() {
  local missing=() pkg
  for pkg in "${pizora_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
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
