#!/usr/bin/env bash
# The Windows pizora.exe in a real window: Wine on Xvfb, driven by xdotool, held to what the
# Linux build's pizora-replay shows and saves for the same keys.
#
#   win32_window_test.sh WINE-RUN PIZORA-EXE WINE-PREFIX LINUX-BUILD-DIR CASE
#
# CASE is one of:
#   keys        space, 7, 9002.5, Enter and F7 typed into the window: exit code 0 and the same
#               pizora1.dat as the replay's; on the way, no wake-ups while the program waits for a
#               key.
#   screenshot  the window after space equals the replay's PNG pixel for pixel; again after a
#               resize (black bars), in full screen (Alt+Enter) and back in the window.
#   navigation  the cursor keys of the cursor block and of the keypad tune f and its step, F1 shows
#               the help and Esc leaves it: the window shows what the replay shows for the keys.
#   altgr       on a German layout AltGr+Q types '@' and AltGr+M 'µ' (code 230) into an entry:
#               Windows reports AltGr as Ctrl with Alt, and the character must win.
#   close       Ctrl+C and Ctrl+Break on the main screen change nothing; closing the window
#               (WM_DELETE_WINDOW, as a window manager sends it) saves and ends as F7 does.
#   altf4       Alt+F4 closes the window as the desktop's window managers make it: saves and ends.
#   break, ctrlbreak
#               Ctrl+C, or Ctrl+Break, during an entry is the break ending (exit code 0, nothing
#               saved).
#   compose     Alt with keypad 5 and 0 types '2', once: the f2 entry.
#   stdin       keys from a pipe while the window shows the screen.
#   cancel      a close whose save fails leaves the window open and taking keys; once the save
#               can be made, closing the window again saves and ends.
#   endsession  the Windows session ends (wineboot --end-session: WM_QUERYENDSESSION, then
#               WM_ENDSESSION) while the program waits for a key: it saves what was typed and
#               ends with exit code 0.
#   endsession-fail
#               the same when the save cannot be made (pizora1.dat is a directory): exit code
#               255 and the fault report on standard error.
#   options     --help and --version print the Linux program's text byte for byte (binary
#               standard output: no CR added) and end with exit code 0, without a window.
#   nodisplay   no display at all: exit code 255, the cause and the fault report on standard
#               error, nothing saved.
#
# Exits 77 (skipped, saying why) when PIZORA_SKIP_WINE=1 is set, when no Linux build to compare
# with was given, or when Xvfb, xdotool or ImageMagick is not installed.
set -uo pipefail
wine_run=$1
pizora=$2
wine_prefix=$3
linux_build=$4
case_name=$5

if [ "${PIZORA_SKIP_WINE:-}" = 1 ]; then
  echo "SKIP: PIZORA_SKIP_WINE=1 (the Windows program was not run)"
  exit 77
fi
if [ -z "$linux_build" ]; then
  echo "SKIP: no PIZORA_LINUX_BUILD_DIR given, so no Linux pizora-replay to compare the window with"
  exit 77
fi
replay=$linux_build/pizora-replay
close_window=$linux_build/x11_close_window
for tool in Xvfb xdotool convert compare; do
  [ -n "$(command -v "$tool")" ] || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$replay" ] || { echo "FAIL: $replay is missing: build the Linux tree first" >&2; exit 1; }

title='^Pizora - Crystal Equivalent Circuit Calculator$'
# Where ctest runs the test: a failing comparison keeps its screenshot there.
kept_dir=$PWD
work=$(mktemp -d)
# What the test has no use for (kill's, wait's and Wine's word on a process already gone, a
# search that found nothing yet) goes to a file of its own folder.
discard="$work/discarded"
xvfb_pid=
pizora_pid=
cleanup() {
  [ -n "$pizora_pid" ] && kill "$pizora_pid" 2>>"$discard"
  # Wine's own processes for the prefix (wineserver, explorer) end once the program has; wait
  # for that, so that the next case starts afresh on its own display.
  [ -n "$pizora_pid" ] && wait "$pizora_pid" 2>>"$discard"
  WINEPREFIX=$wine_prefix timeout 20 wineserver -w 2>>"$discard"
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

# Xvfb on a free display number; at 1024 x 768 the window is 640 x 480, factor 1.
start_x() {
  # A Wine server left running by an earlier run in this prefix (it lingers a few seconds after
  # its last program) would keep that run's desktop, without this display: wait until it ends.
  WINEPREFIX=$wine_prefix timeout 30 wineserver -w 2>>"$discard"
  # -noreset: a keyboard layout set before the program starts stays when the setter disconnects.
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# Starts pizora.exe in the run directory with standard input from $1 and waits for its window,
# setting $window. Wine's first start in a prefix takes a while, hence the long deadline.
start_pizora() {
  local input=$1
  (cd "$work/run" && exec "$wine_run" "$pizora" <"$input" >"$work/stdout.log" 2>"$work/stderr.log" 4>&-) &
  pizora_pid=$!
  window=
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name "$title" 2>>"$discard" | head -n1)
    [ -n "$window" ] && break
    kill -0 "$pizora_pid" 2>>"$discard" || fail "pizora.exe ended before its window appeared"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no pizora window appeared within 60 s"
  # Without a window manager nobody gives Wine's window the keyboard: it is given here.
  timeout 10 xdotool windowfocus --sync "$window" >>"$discard" 2>&1 || fail "cannot focus the window"
}

# The process of pizora.exe itself, for its wake-ups: wine-run becomes the time limit's
# process, whose child Wine turns into the program.
program_pid() {
  local child
  for child in $(pgrep -P "$pizora_pid"); do
    if tr '\0' ' ' <"/proc/$child/cmdline" | grep -q "$(basename "$pizora")"; then
      echo "$child"
      return
    fi
  done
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

# The process must settle into its wait (its wake-ups stop for half a second, within 30 s) and
# then wake at most twice in 3 s.
expect_idle() {
  local before after settled=
  before=$(wakeups "$1")
  for _ in $(seq 60); do
    sleep 0.5
    after=$(wakeups "$1")
    [ "$after" = "$before" ] && settled=1 && break
    before=$after
  done
  [ -n "$settled" ] || fail "pizora.exe never settled into its wait ($after wake-ups and counting)"
  sleep 3
  after=$(wakeups "$1")
  echo "idle: $((after - before)) wake-ups in 3 s"
  [ $((after - before)) -le 2 ] || fail "idle pizora.exe woke $((after - before)) times in 3 s"
}

# The window's content as a PNG.
screenshot() {
  xwd -id "$window" -silent | convert xwd:- "$1"
}

window_size() {
  xdotool getwindowgeometry --shell "$window" |
    awk -F= '/^WIDTH/{w=$2} /^HEIGHT/{h=$2} END{print w, h}'
}

# Compares the window with pizora-replay's picture of the same keys, retrying while the program
# draws (at most 10 seconds): scaled by the largest whole factor that fits the window, with whole
# pixels, and centred on black. Compared as decoded RGB.
expect_window_shows() {
  local keys=$1
  mkdir -p "$work/replay-picture"
  "$replay" --dir "$work/replay-picture" --png "$work/expected.png" "$keys" >"$work/replay.out" ||
    fail "pizora-replay failed"
  local width height differing=
  for _ in $(seq 50); do
    read -r width height < <(window_size)
    local factor=$((width / 640 < height / 480 ? width / 640 : height / 480))
    if [ "$factor" -ge 1 ]; then
      local x=$(((width - 640 * factor) / 2)) y=$(((height - 480 * factor) / 2))
      convert -size "${width}x${height}" xc:black \
        \( "$work/expected.png" -sample "$((factor * 100))%" \) -geometry "+$x+$y" -composite \
        "$work/expected-window.png"
      screenshot "$work/shot.png"
      if cmp -s <(convert "$work/shot.png" rgb:-) <(convert "$work/expected-window.png" rgb:-); then
        return 0
      fi
      differing=$(compare -metric AE "$work/shot.png" "$work/expected-window.png" null: 2>&1)
    fi
    sleep 0.2
  done
  cp "$work/shot.png" "$kept_dir/pizora-win32-window-shot.png" 2>>"$discard"
  fail "${width}x${height} window differs from the replay in ${differing:-all} pixels" \
    "(shot kept in $kept_dir/pizora-win32-window-shot.png)"
}

# Waits for the window's size to become $1 x $2 (at most 10 seconds).
expect_window_size() {
  for _ in $(seq 100); do
    [ "$(window_size)" = "$1 $2" ] && return 0
    sleep 0.1
  done
  fail "the window is $(window_size), not $1 $2"
}

wait_exit() {
  local status
  for _ in $(seq 300); do
    if ! kill -0 "$pizora_pid" 2>>"$discard"; then
      wait "$pizora_pid"
      status=$?
      pizora_pid=
      return "$status"
    fi
    sleep 0.1
  done
  fail "pizora.exe did not end"
}

# pizora1.dat must hold what the Linux replay saves for the same keys, byte for byte.
expect_saved_as_replay() {
  local keys=$1
  mkdir -p "$work/replay-save"
  "$replay" --dir "$work/replay-save" "$keys" >"$work/replay.out" || fail "pizora-replay failed"
  [ -f "$work/replay-save/pizora1.dat" ] || fail "the replay saved nothing for $keys"
  [ -f "$work/run/pizora1.dat" ] || fail "pizora1.dat was not written"
  cmp "$work/run/pizora1.dat" "$work/replay-save/pizora1.dat" >&2 ||
    fail "pizora1.dat holds $(od -c "$work/run/pizora1.dat"), the replay's $(od -c "$work/replay-save/pizora1.dat")"
}

expect_status() {
  wait_exit
  local status=$?
  [ "$status" -eq "$1" ] || fail "exit code $status, not $1"
}

mkdir -p "$work/run"
start_x

case "$case_name" in
  keys)
    start_pizora /dev/null
    # Waiting for the first key: the process must sleep in its message wait, not poll.
    program=$(program_pid)
    [ -n "$program" ] || fail "cannot find the pizora.exe process"
    expect_idle "$program"
    xdotool key space
    xdotool type 7
    xdotool type 9002.5
    xdotool key Return F7
    expect_status 0
    expect_saved_as_replay " 79002.5{Enter}{F7}"
    ;;
  screenshot)
    start_pizora /dev/null
    xdotool key space
    expect_window_shows " "
    # Resized, the picture keeps whole pixels and is centred between black bars.
    # (Moved to the corner first: a screenshot holds only what is on the screen.)
    xdotool windowmove "$window" 0 0
    xdotool windowsize "$window" 1000 700
    expect_window_size 1000 700
    expect_window_shows " "
    # Full screen covers the screen, the picture at its whole factor in the middle.
    xdotool key alt+Return
    expect_window_size 1024 768
    expect_window_shows " "
    xdotool key alt+Return
    expect_window_size 1000 700
    expect_window_shows " "
    xdotool key F7
    expect_status 0
    ;;
  navigation)
    start_pizora /dev/null
    xdotool key space Right Right Up Right Down Left
    expect_window_shows " {Right}{Right}{Up}{Right}{Down}{Left}"
    # The keypad with Num Lock off: its arrows are the cursor keys.
    xdotool key KP_Right KP_Up KP_Right
    expect_window_shows " {Right}{Right}{Up}{Right}{Down}{Left}{Right}{Up}{Right}"
    xdotool key F1
    expect_window_shows " {Right}{Right}{Up}{Right}{Down}{Left}{Right}{Up}{Right}{F1}"
    xdotool key Escape F7
    expect_status 0
    expect_saved_as_replay " {Right}{Right}{Up}{Right}{Down}{Left}{Right}{Up}{Right}{F1}{Esc}{F7}"
    ;;
  altgr)
    [ -n "$(command -v setxkbmap)" ] || { echo "SKIP: setxkbmap is not installed"; exit 77; }
    # Wine reads the layout when the program starts.
    setxkbmap -layout de || fail "cannot set the German layout"
    start_pizora /dev/null
    xdotool key space 7
    xdotool key ISO_Level3_Shift+q ISO_Level3_Shift+m
    expect_window_shows " 7@{Byte 230}"
    xdotool key Escape Return F7
    expect_status 0
    ;;
  close)
    [ -x "$close_window" ] || fail "$close_window is missing: build the Linux tree's tests"
    start_pizora /dev/null
    # Ctrl+C and Ctrl+Break are keys that the main screen ignores.
    xdotool key space ctrl+c ctrl+Pause
    xdotool type 7
    xdotool type 9002.5
    xdotool key Return
    expect_window_shows " {Ctrl+C}{Ctrl+Break}79002.5{Enter}"
    kill -0 "$pizora_pid" 2>>"$discard" || fail "pizora.exe ended before the window was closed"
    [ ! -e "$work/run/pizora1.dat" ] || fail "pizora1.dat was written before the close"
    "$close_window" "$window" || fail "cannot send WM_DELETE_WINDOW"
    expect_status 0
    expect_saved_as_replay " 79002.5{Enter}{F7}"
    ;;
  close-help)
    # From a help page too: the reading typed before it is saved as F7 on the main screen would.
    [ -x "$close_window" ] || fail "$close_window is missing: build the Linux tree's tests"
    start_pizora /dev/null
    xdotool type 7
    xdotool type 9002.5
    xdotool key Return F1
    expect_window_shows "79002.5{Enter}{F1}"
    "$close_window" "$window" || fail "cannot send WM_DELETE_WINDOW"
    expect_status 0
    expect_saved_as_replay "79002.5{Enter}{F7}"
    ;;
  altf4)
    start_pizora /dev/null
    xdotool type 7
    xdotool type 9002.5
    xdotool key Return
    expect_window_shows "79002.5{Enter}"
    xdotool key alt+F4
    expect_status 0
    expect_saved_as_replay "79002.5{Enter}{F7}"
    ;;
  break | ctrlbreak)
    start_pizora /dev/null
    xdotool type 712
    if [ "$case_name" = break ]; then
      xdotool key ctrl+c
    else
      xdotool key ctrl+Pause
    fi
    expect_status 0
    [ ! -e "$work/run/pizora1.dat" ] || fail "pizora1.dat was written"
    ;;
  compose)
    start_pizora /dev/null
    xdotool key space
    expect_window_shows " "
    # Alt held, keypad 5 and 0, Alt released: code 50, '2', once (a second one from Windows'
    # own composing would land in the entry), which enters f2.
    xdotool keydown alt key KP_5 KP_0 keyup alt
    xdotool type 9500
    xdotool key Return F7
    expect_status 0
    expect_saved_as_replay " 29500{Enter}{F7}"
    ;;
  stdin)
    # The pipe stays open after the space until the window has been checked.
    mkfifo "$work/keys"
    exec 4<>"$work/keys"
    start_pizora "$work/keys"
    printf ' ' >&4
    expect_window_shows " "
    printf '79002.5\rA' >&4
    exec 4>&-
    expect_status 0
    expect_saved_as_replay " 79002.5{Enter}A"
    ;;
  cancel)
    [ -x "$close_window" ] || fail "$close_window is missing: build the Linux tree's tests"
    mkdir "$work/run/pizora1.dat"
    start_pizora /dev/null
    "$close_window" "$window" || fail "cannot send WM_DELETE_WINDOW"
    sleep 1
    kill -0 "$pizora_pid" 2>>"$discard" || fail "pizora.exe ended after a close whose save failed"
    # The close is over: keys are taken again, and nothing tries to save until the next close.
    xdotool type 7
    xdotool type 9002.5
    xdotool key Return
    sleep 1
    rmdir "$work/run/pizora1.dat"
    sleep 0.5
    [ ! -e "$work/run/pizora1.dat" ] || fail "pizora1.dat was written before the second close"
    "$close_window" "$window" || fail "cannot send WM_DELETE_WINDOW again"
    expect_status 0
    expect_saved_as_replay "79002.5{Enter}{F7}"
    ;;
  endsession | endsession-fail)
    [ "$case_name" = endsession-fail ] && mkdir "$work/run/pizora1.dat"
    start_pizora /dev/null
    xdotool type 7
    xdotool type 9002.5
    xdotool key Return
    expect_window_shows "79002.5{Enter}"
    "$wine_run" wineboot --end-session >"$work/wineboot.log" 2>&1 || fail "wineboot --end-session failed"
    if [ "$case_name" = endsession ]; then
      expect_status 0
      expect_saved_as_replay "79002.5{Enter}{F7}"
    else
      expect_status 255
      grep -q ' of module PIZORA1  at address ' "$work/stderr.log" || fail "no fault report on stderr"
      [ -d "$work/run/pizora1.dat" ] || fail "pizora1.dat is no longer the directory"
    fi
    ;;
  options)
    [ -x "$linux_build/pizora" ] || fail "$linux_build/pizora is missing"
    for option in --help --version; do
      (cd "$work/run" && "$wine_run" "$pizora" "$option" </dev/null >"$work/option.out" \
        2>"$work/option.log")
      status=$?
      [ "$status" -eq 0 ] || fail "exit code $status for $option"
      "$linux_build/pizora" "$option" >"$work/linux-option.out" 2>"$work/linux-option.txt"
      cmp "$work/option.out" "$work/linux-option.out" >&2 || fail "$option differs from Linux's"
    done
    [ -z "$(xdotool search --name "$title" 2>>"$discard")" ] || fail "a window was opened"
    ;;
  nodisplay)
    (cd "$work/run" && exec env -u DISPLAY -u WAYLAND_DISPLAY "$wine_run" "$pizora" </dev/null \
      >"$work/stdout.log" 2>"$work/stderr.log") &
    pizora_pid=$!
    expect_status 255
    first=$(sed -n 1p "$work/stderr.log")
    second=$(sed -n 2p "$work/stderr.log")
    [[ "$first" == "pizora: cannot open a window: "?* ]] || fail "first line of stderr: $first"
    [[ "$second" == *" of module PIZORA1  at address "* ]] || fail "no fault report on stderr"
    [ ! -e "$work/run/pizora1.dat" ] || fail "pizora1.dat was written"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS: $case_name"
