#!/usr/bin/env bash
# The real pizora window under Xvfb, driven by xdotool.
#
#   sdl_window_test.sh PIZORA REPLAY CLOSE-WINDOW CASE
#
# CASE is one of:
#   keys        space, 7, 9002.5, Enter and F7 typed into the window: exit code 0 and the saved
#               pizora1.dat; on the way, no wake-ups while the program waits.
#   screenshot  the window after space equals pizora-replay's PNG of the same keys, scaled by the
#               window's whole factor, pixel for pixel; again after a resize (black bars).
#   stdin       keys from a pipe while the window shows the screen.
#   close       Ctrl+C and Ctrl+Break on the main screen and SIGINT to the process change
#               nothing; closing the window saves and ends as F7 does.
#   break       Ctrl+C during an entry is the break ending (exit code 0, nothing saved).
#   nodisplay   no display at all: exit code 255, the cause and the fault report on stderr.
#   sigterm, sighup
#               the session ends with the signal while the program waits for a key: it saves
#               what was typed and ends with exit code 0.
#   sigterm-stdin
#               the same while the program waits for redirected standard input, from a pipe that
#               stays open.
#   sigterm-fail
#               SIGTERM when the save cannot be made (pizora1.dat is a directory, which even root
#               cannot write as a file): exit code 255 at once and the fault report on stderr.
#   fsize       keys from a pipe under `ulimit -f 0`: the save fails as a full disk (exit code
#               255, the report on stderr), the process is not ended by SIGXFSZ, nothing is left.
#   nohup       SIGHUP ignored by the caller, as nohup does, stays ignored.
#   xlost       the X server goes away: the readings are saved, exit code 0.
#   xlost-fail  the same when the save cannot be made: exit code 255, the report on stderr.
#   destroyed   another X client destroys the window (xdotool windowclose): the readings are
#               saved, exit code 0, nothing on stderr.
#   destroyed-fail
#               the same when the save cannot be made: exit code 255, the report on stderr.
#   flood       keys, the window closed, more keys, all waiting together: the keys before the
#               close are handled, those after it are not.
#   cancel      a close whose save fails leaves the window open and taking keys; once the save
#               can be made, closing the window again saves and ends.
#
# Exits 77 (skipped) when Xvfb or xdotool is not installed.
set -uo pipefail
# shellcheck source=support/without_input.sh
source "$(dirname "$0")/support/without_input.sh"

pizora=$1
replay=$2
close_window=$3
case_name=$4

# Where ctest runs the test: a failing comparison keeps its screenshot there.
kept_dir=$PWD
work=$(mktemp -d)
# What the test has no use for (kill's and wait's word on a process already gone, a task that
# ended while it was read) goes to a file of its own folder.
discard="$work/discarded"
xvfb_pid=
pizora_pid=
cleanup() {
  [ -n "$pizora_pid" ] && kill "$pizora_pid" 2>>"$discard"
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>>"$discard"
  wait 2>>"$discard"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

need_x() {
  for tool in Xvfb xdotool xwd convert compare; do
    [ -n "$(command -v "$tool")" ] || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

# Starts Xvfb on a free display number; 1280 x 1024 makes the window scale 2.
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

# Waits for the window and sets $window to its id.
find_window() {
  window=$(timeout 20 xdotool search --sync --name '^Pizora - Crystal Equivalent Circuit Calculator$' |
    head -n1)
  [ -n "$window" ] || fail "no pizora window appeared"
  timeout 10 xdotool windowfocus --sync "$window" || fail "cannot focus the window"
}

# The window's content as a PNG.
screenshot() {
  xwd -id "$window" -silent | convert xwd:- "$1"
}

# Compares the window with pizora-replay's picture of the same keys, retrying while the program
# draws (at most 10 seconds). The picture is scaled up by the largest whole factor that fits the
# window, with whole pixels, and centred on black.
expect_window_shows() {
  local keys=$1
  mkdir -p "$work/replay"
  (cd "$work/replay" && "$replay" --png "$work/expected.png" "$keys" >"$work/replay.out") ||
    fail "pizora-replay failed"
  local width height
  read -r width height < <(xdotool getwindowgeometry --shell "$window" |
    awk -F= '/^WIDTH/{w=$2} /^HEIGHT/{h=$2} END{print w, h}')
  local factor=$((width / 640 < height / 480 ? width / 640 : height / 480))
  [ "$factor" -ge 1 ] || fail "window is ${width}x${height}, smaller than 640x480"
  local x=$(((width - 640 * factor) / 2)) y=$(((height - 480 * factor) / 2))
  convert -size "${width}x${height}" xc:black \
    \( "$work/expected.png" -sample "$((factor * 100))%" \) -geometry "+$x+$y" -composite \
    "$work/expected-window.png"
  local differing=
  for _ in $(seq 50); do
    screenshot "$work/shot.png"
    differing=$(compare -metric AE "$work/shot.png" "$work/expected-window.png" null: 2>&1)
    [ "$differing" = "0" ] && return 0
    sleep 0.2
  done
  cp "$work/shot.png" "$kept_dir/pizora-window-shot.png"
  fail "${width}x${height} window differs from the replay in $differing pixels (shot kept in $kept_dir/pizora-window-shot.png)"
}

# The process's wake-ups so far: how often its threads have gone to sleep of their own accord
# (voluntary context switches). A thread blocked in its wait adds none however busy the machine
# is; one that polls adds one each time round.
wakeups() {
  local total=0 task count
  for task in /proc/"$1"/task/*/status; do
    count=$(awk '/^voluntary_ctxt_switches:/ {print $2}' "$task" 2>>"$discard")
    total=$((total + ${count:-0}))
  done
  echo "$total"
}

# The process must settle into its wait (its wake-ups stop for half a second, within 20 s) and
# then wake at most twice in 3 s.
expect_idle() {
  local before after settled=
  before=$(wakeups "$1")
  for _ in $(seq 40); do
    sleep 0.5
    after=$(wakeups "$1")
    [ "$after" = "$before" ] && settled=1 && break
    before=$after
  done
  [ -n "$settled" ] || fail "pizora never settled into its wait ($after wake-ups and counting)"
  sleep 3
  after=$(wakeups "$1")
  echo "idle: $((after - before)) wake-ups in 3 s"
  [ $((after - before)) -le 2 ] || fail "idle pizora woke $((after - before)) times in 3 s"
}

wait_exit() {
  local status
  for _ in $(seq 200); do
    if ! kill -0 "$pizora_pid" 2>>"$discard"; then
      wait "$pizora_pid"
      status=$?
      pizora_pid=
      return "$status"
    fi
    sleep 0.1
  done
  fail "pizora did not end"
}

start_pizora() {
  "${without_input[@]}" "$pizora" >"$work/stdout.log" 2>"$work/stderr.log" &
  pizora_pid=$!
  find_window
}

# Types 7, 9002.5 and Enter (f = 9002.5) and waits until the program has handled them: until the
# window shows what the replay shows for the same keys, or a second where there is no replay.
type_reading() {
  xdotool type 7
  xdotool type 9002.5
  xdotool key Return
  if [ -x "$replay" ]; then
    expect_window_shows "79002.5{Enter}"
  else
    sleep 1
  fi
  kill -0 "$pizora_pid" 2>>"$discard" || fail "pizora ended before the test was done with it"
}

# A pizora1.dat that no save can replace, not even as root.
block_save() {
  mkdir "$work/run/pizora1.dat"
}

expect_report() {
  local report
  report=$(grep -c ' of module PIZORA1  at address ' "$work/stderr.log")
  [ "$report" -eq 1 ] || fail "expected one fault report on stderr, found $report"
}

need_close_window() {
  [ -x "$close_window" ] || { echo "SKIP: x11_close_window was not built"; exit 77; }
}

expect_saved() {
  [ -f "$work/run/pizora1.dat" ] || fail "pizora1.dat was not written"
  printf '8999,9001,9000,9005,1,20,9002.5\r\n' >"$work/expected.dat"
  cmp -s "$work/expected.dat" "$work/run/pizora1.dat" ||
    fail "pizora1.dat holds $(od -c "$work/run/pizora1.dat")"
}

mkdir -p "$work/run"
cd "$work/run" || exit 1

case "$case_name" in
  keys)
    need_x
    start_x
    "${without_input[@]}" "$pizora" >"$work/stdout.log" 2>"$work/stderr.log" &
    pizora_pid=$!
    find_window
    # Waiting for the first key: the process must sleep, not poll.
    expect_idle "$pizora_pid"
    xdotool key space
    xdotool type 7
    xdotool type 9002.5
    xdotool key Return F7
    wait_exit
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status"
    expect_saved
    ;;
  screenshot)
    need_x
    [ -x "$replay" ] || fail "pizora-replay is missing"
    start_x
    "${without_input[@]}" "$pizora" >"$work/stdout.log" 2>"$work/stderr.log" &
    pizora_pid=$!
    find_window
    xdotool key space
    expect_window_shows " "
    # Resized, the picture keeps whole pixels and is centred between black bars.
    xdotool windowsize "$window" 1100 900
    expect_window_shows " "
    xdotool key F7
    wait_exit || fail "exit code $?"
    ;;
  stdin)
    need_x
    [ -x "$replay" ] || fail "pizora-replay is missing"
    start_x
    # The pipe stays open after the space until the window has been checked.
    mkfifo "$work/keys"
    "$pizora" <"$work/keys" >"$work/stdout.log" 2>"$work/stderr.log" &
    pizora_pid=$!
    exec 4>"$work/keys"
    printf ' ' >&4
    find_window
    expect_window_shows " "
    printf '79002.5\rA' >&4
    exec 4>&-
    wait_exit
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status"
    expect_saved
    ;;
  close)
    need_x
    start_x
    "${without_input[@]}" "$pizora" >"$work/stdout.log" 2>"$work/stderr.log" &
    pizora_pid=$!
    find_window
    # Ctrl+C and Ctrl+Break are keys that the main screen ignores.
    xdotool key space ctrl+c ctrl+Pause
    kill -INT "$pizora_pid"
    xdotool type 7
    xdotool type 9002.5
    xdotool key Return
    sleep 0.5
    kill -0 "$pizora_pid" 2>>"$discard" || fail "pizora ended before the window was closed"
    [ ! -e "$work/run/pizora1.dat" ] || fail "pizora1.dat was written before the close"
    "$close_window" "$window" || fail "cannot send WM_DELETE_WINDOW"
    wait_exit
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status"
    expect_saved
    ;;
  break)
    need_x
    start_x
    "${without_input[@]}" "$pizora" >"$work/stdout.log" 2>"$work/stderr.log" &
    pizora_pid=$!
    find_window
    xdotool type 712
    xdotool key ctrl+c
    wait_exit
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status"
    [ ! -e "$work/run/pizora1.dat" ] || fail "pizora1.dat was written"
    ;;
  sigterm | sighup)
    need_x
    start_x
    start_pizora
    type_reading
    signal=${case_name#sig}
    kill -s "${signal^^}" "$pizora_pid"
    wait_exit
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status after SIG${signal^^}"
    expect_saved
    ;;
  sigterm-stdin)
    need_x
    start_x
    mkfifo "$work/keys"
    "$pizora" <"$work/keys" >"$work/stdout.log" 2>"$work/stderr.log" &
    pizora_pid=$!
    exec 4>"$work/keys"
    printf '79002.5\r' >&4
    find_window
    if [ -x "$replay" ]; then
      expect_window_shows "79002.5{Enter}"
    else
      sleep 1
    fi
    # The pipe stays open: only the signal can end the wait for its next byte.
    kill -TERM "$pizora_pid"
    wait_exit
    status=$?
    exec 4>&-
    [ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
    expect_saved
    ;;
  sigterm-fail)
    need_x
    start_x
    block_save
    start_pizora
    type_reading
    kill -TERM "$pizora_pid"
    wait_exit
    status=$?
    [ "$status" -eq 255 ] || fail "exit code $status, not 255"
    expect_report
    [ -d "$work/run/pizora1.dat" ] || fail "pizora1.dat is no longer the directory"
    ;;
  fsize)
    need_x
    start_x
    # Standard output and error go through FIFOs to readers outside the limit.
    mkfifo "$work/keys" "$work/output" "$work/errors"
    cat "$work/output" >"$work/stdout.log" &
    output_pid=$!
    cat "$work/errors" >"$work/stderr.log" &
    reader_pid=$!
    (
      ulimit -f 0
      exec "$pizora" <"$work/keys" >"$work/output" 2>"$work/errors"
    ) &
    pizora_pid=$!
    exec 4>"$work/keys"
    printf '79002.5\rA' >&4
    exec 4>&-
    wait_exit
    status=$?
    wait "$output_pid" "$reader_pid"
    [ "$status" -eq 255 ] || fail "exit code $status, not 255"
    expect_report
    grep -q '^Disk full in line ' "$work/stderr.log" || fail "the report is not of a full disk"
    [ -z "$(ls -A "$work/run")" ] || fail "left behind: $(ls -A "$work/run")"
    ;;
  nohup)
    need_x
    start_x
    # As nohup does: the signal is ignored before the program starts.
    (
      trap '' HUP
      exec "${without_input[@]}" "$pizora" >"$work/stdout.log" 2>"$work/stderr.log"
    ) &
    pizora_pid=$!
    find_window
    type_reading
    kill -HUP "$pizora_pid"
    sleep 0.5
    kill -0 "$pizora_pid" 2>>"$discard" || fail "an ignored SIGHUP ended pizora"
    [ ! -e "$work/run/pizora1.dat" ] || fail "an ignored SIGHUP saved"
    xdotool key F7
    wait_exit
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status after F7"
    expect_saved
    ;;
  xlost | xlost-fail)
    need_x
    start_x
    [ "$case_name" = xlost-fail ] && block_save
    start_pizora
    type_reading
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>>"$discard"
    xvfb_pid=
    wait_exit
    status=$?
    if [ "$case_name" = xlost ]; then
      [ "$status" -eq 0 ] || fail "exit code $status after the X server went away"
      expect_saved
      [ ! -s "$work/stderr.log" ] || fail "stderr after a save that worked"
    else
      [ "$status" -eq 255 ] || fail "exit code $status, not 255"
      grep -q '^pizora: the connection to the display was lost$' "$work/stderr.log" ||
        fail "no word of the lost display on stderr"
      expect_report
      [ -d "$work/run/pizora1.dat" ] || fail "pizora1.dat is no longer the directory"
    fi
    ;;
  destroyed | destroyed-fail)
    need_x
    start_x
    [ "$case_name" = destroyed-fail ] && block_save
    start_pizora
    type_reading
    xdotool windowclose "$window" || fail "xdotool cannot destroy the window"
    wait_exit
    status=$?
    if [ "$case_name" = destroyed ]; then
      [ "$status" -eq 0 ] || fail "exit code $status after the window was destroyed"
      expect_saved
      [ ! -s "$work/stderr.log" ] || fail "stderr after a save that worked"
    else
      [ "$status" -eq 255 ] || fail "exit code $status, not 255"
      expect_report
      [ -d "$work/run/pizora1.dat" ] || fail "pizora1.dat is no longer the directory"
    fi
    ;;
  flood)
    need_x
    need_close_window
    start_x
    start_pizora
    # Stopped, the program reads nothing: the keys, the close and the later keys wait for it in
    # that order, and it meets them all at once when it goes on.
    kill -STOP "$pizora_pid"
    xdotool type --delay 1 "                                        "
    xdotool type --delay 1 79002.5
    xdotool key Return
    "$close_window" "$window" || fail "cannot send WM_DELETE_WINDOW"
    # Typed after the close: f2 = 9500, and F7.
    xdotool type --delay 1 29500
    xdotool key Return F7
    kill -CONT "$pizora_pid"
    wait_exit
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status"
    expect_saved
    ;;
  cancel)
    need_x
    need_close_window
    start_x
    block_save
    start_pizora
    "$close_window" "$window" || fail "cannot send WM_DELETE_WINDOW"
    sleep 1
    kill -0 "$pizora_pid" 2>>"$discard" || fail "pizora ended after a close whose save failed"
    # The close is over: keys are taken again, and nothing tries to save until the next close.
    type_reading
    rmdir "$work/run/pizora1.dat"
    sleep 0.5
    [ ! -e "$work/run/pizora1.dat" ] || fail "pizora1.dat was written before the second close"
    "$close_window" "$window" || fail "cannot send WM_DELETE_WINDOW again"
    wait_exit
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status after the second close"
    expect_saved
    ;;
  nodisplay)
    "${without_input[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER \
      "$pizora" >"$work/stdout.log" 2>"$work/stderr.log" &
    pizora_pid=$!
    wait_exit
    status=$?
    [ "$status" -eq 255 ] || fail "exit code $status, not 255"
    first=$(sed -n 1p "$work/stderr.log")
    second=$(sed -n 2p "$work/stderr.log")
    [[ "$first" == "pizora: cannot open a window: "?* ]] || fail "first line of stderr: $first"
    [ -n "$second" ] || fail "no fault report on stderr"
    [ ! -e "$work/run/pizora1.dat" ] || fail "pizora1.dat was written"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS: $case_name"
