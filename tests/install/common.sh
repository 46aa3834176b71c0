# shellcheck shell=bash disable=SC2154 # $work is the caller's
# Sourced by the install tests: what an install must hold, and pizora run in a window under Xvfb.
# The caller sets $work (a scratch directory it removes) and defines fail().

# shellcheck source=../support/without_input.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/without_input.sh"

# Every file an install puts under its prefix, sorted; pizora-batch, pizora-filter and their pages
# when built
# ($1 = with-batch). Anything more or less is a fault: nothing the user does not need.
expected_files() {
  {
    printf '%s\n' bin/pizora bin/pizora-replay \
      share/applications/pizora.desktop \
      share/doc/pizora/LICENSE share/doc/pizora/README.md \
      share/doc/pizora/docs/analyser.md share/doc/pizora/docs/batch.md \
      share/doc/pizora/docs/filter.md share/doc/pizora/docs/fuzzing.md \
      share/doc/pizora/docs/keys.md share/doc/pizora/docs/sweeps.md \
      share/doc/pizora/docs/testing.md share/doc/pizora/docs/windows.md \
      share/icons/hicolor/scalable/apps/pizora.svg \
      share/man/man1/pizora.1.gz share/man/man1/pizora-replay.1.gz
    for size in 16 32 48 64 128 256; do
      echo "share/icons/hicolor/${size}x${size}/apps/pizora.png"
    done
    if [ "$1" = with-batch ]; then
      printf '%s\n' bin/pizora-batch share/man/man1/pizora-batch.1.gz \
        bin/pizora-filter share/man/man1/pizora-filter.1.gz
    fi
  } | LC_ALL=C sort
}

# The width and height a PNG file's header gives, or nothing when it is no PNG.
png_size() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
  [ "$(head -c 16 "$1" | tail -c 4)" = IHDR ] || return 0
  local header
  header=$(head -c 24 "$1" | tail -c 8 | od -An -tu1)
  # shellcheck disable=SC2086 # eight numbers
  set -- $header
  echo "$(((($1 * 256 + $2) * 256 + $3) * 256 + $4))x$(((($5 * 256 + $6) * 256 + $7) * 256 + $8))"
}

xvfb_pid=
pizora_pid=
# kill's and wait's word on a process already gone goes to a file of the test's own folder.
stop_x() {
  [ -n "$pizora_pid" ] && kill -9 "$pizora_pid" 2>>"$work/discarded"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>>"$work/discarded"
  wait 2>>"$work/discarded"
  pizora_pid=
  xvfb_pid=
}

# Starts Xvfb on a free display number and exports DISPLAY.
start_x() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# Runs PIZORA ($1) in a window from an empty directory, presses F7 once the window shows, and
# checks the run: exit code 0 and the default readings saved in the working directory.
expect_window_saves_on_f7() {
  local pizora=$1 run="$work/window-run"
  mkdir -p "$run"
  # A home of its own: the graphics libraries keep a shader cache there.
  mkdir -p "$work/home"
  (cd "$run" && HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" exec "${without_input[@]}" "$pizora" \
    >"$work/pizora-stdout.log" 2>"$work/pizora-stderr.log") &
  pizora_pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --name \
    '^Pizora - Crystal Equivalent Circuit Calculator$' | head -n1)
  [ -n "$window" ] || fail "no pizora window appeared"
  timeout 10 xdotool windowfocus --sync "$window" || fail "cannot focus the window"
  xdotool key F7
  local status=
  for _ in $(seq 200); do
    if ! kill -0 "$pizora_pid" 2>>"$work/discarded"; then
      wait "$pizora_pid"
      status=$?
      break
    fi
    sleep 0.1
  done
  [ -n "$status" ] || fail "pizora did not end on F7"
  pizora_pid=
  [ "$status" -eq 0 ] || fail "pizora ended with exit code $status"
  local saved=
  [ -f "$run/pizora1.dat" ] && saved=$(cat "$run/pizora1.dat")
  [ "$saved" = $'8999,9001,9000,9005,1,20,9002\r' ] ||
    fail "pizora1.dat was not saved with the default readings"
}
