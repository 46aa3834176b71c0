#!/usr/bin/env bash
# The real pizora in a terminal: an 80 x 30 tmux window on a private server, no display at all
# (so no window can open), driven by send-keys and read back with capture-pane.
#
#   terminal_tmux_test.sh PIZORA REPLAY CASE
#
# REPLAY (pizora-replay, may be empty) gives the whole screen the terminal must show. CASE is:
#   keys     space, 7, 9002.5, Enter: the results panel at its rows and columns (and the whole
#            screen as the replay has it); F1 shows the first help page, Esc goes back; F7 saves
#            pizora1.dat and ends with code 0, and the shell gets its terminal back (main screen,
#            cursor shown, the same stty settings).
#   small    a 60 x 20 window shows the size it needs and ignores the keys typed at it (Space,
#            F7); grown to 80 x 30 it shows the program, which took none of them.
#   fault    a division by zero after the start-up's fault: the fault report and the exit prompt,
#            a key, code 255, and the terminal given back.
#   stdin    keys from a pipe while the terminal shows the screen: keys typed at the terminal do
#            nothing, and the end of the input ends the program normally (code 0, no save).
#   sigterm  SIGTERM (sighup: SIGHUP) during an entry, after a value was typed: the program saves
#            what was entered before (the half-typed entry is dropped), ends with code 0 and
#            gives the terminal back.
#   stop     SIGTSTP from outside: while stopped the shell has its screen and settings back;
#            SIGCONT shows the program again, in raw mode (a key acts at once), and F7 saves.
#   usr1     SIGUSR1, which ends the process: the terminal is given back before it goes.
#   closed   standard input closed (pizora <&-): no keyboard, so the session has ended; the
#            program saves and ends by itself (code 0) and gives the terminal back.
#
# Exits 77 (skipped) when tmux is not installed.
set -uo pipefail

pizora=$1
replay=$2
case_name=$3

[ -n "$(command -v tmux)" ] || { echo "SKIP: tmux is not installed"; exit 77; }
export LC_ALL=C.UTF-8  # character positions, not bytes, in the string tests below

work=$(mktemp -d)
# The server's socket in the test's own folder, not in the system's temporary one.
export TMUX_TMPDIR=$work
socket="pizora-tty-$$"
tmx() { tmux -L "$socket" -f "$work/tmux.conf" "$@"; }
cleanup() {
  # A server that has already gone says so; nobody needs to hear it.
  tmx kill-server 2>>"$work/discarded"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- the pane:" >&2
  tmx capture-pane -p -t pizora >&2
  exit 1
}

screen() { tmx capture-pane -p -t pizora; }
pane_flag() { tmx display-message -p -t pizora "#{$1}"; }

# The text at row ROW, column COLUMN (both from 1), LENGTH characters long.
text_at() {
  local row=$1 column=$2 length=$3
  local line
  line=$(screen | sed -n "${row}p")
  printf '%s' "${line:column-1:length}"
}

# Waits up to 10 seconds for a command to succeed.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

shows() { screen | grep -qF -- "$1"; }
shows_at() { [ "$(text_at "$1" "$2" "${#3}")" = "$3" ]; }
expect_at() {
  local got
  got=$(text_at "$1" "$2" "${#3}")
  [ "$got" = "$3" ] || fail "row $1 column $2: expected '$3', got '$got'"
}
# Processor time (user + system, clock ticks) a process has used so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
alternate_is() { [ "$(pane_flag alternate_on)" = "$1" ]; }
program_ended() { [ -s "$work/exitcode" ] && shows "shell after pizora"; }
# The state letter of the process (T: stopped).
is_stopped() { [ "$(awk '{print $3}' "/proc/$1/stat")" = T ]; }
expect_exit_code() {
  [ "$(cat "$work/exitcode")" = "$1" ] || fail "exit code $(cat "$work/exitcode"), not $1"
}
expect_saved() {
  printf '%s\r\n' "$1" >"$work/expected.dat"
  cmp -s "$work/expected.dat" "$work/pizora1.dat" ||
    fail "pizora1.dat holds '$(od -c "$work/pizora1.dat" 2>&1 | head -3)', not '$1'"
}

# The screen as the replay shows it after KEYS, drawings as the replay marks them, trailing
# blanks dropped; the same for the pane.
expect_screen_as_replay() {
  [ -n "$replay" ] || return 0
  mkdir -p "$work/replay"
  (cd "$work/replay" && "$replay" --text "$work/expected.txt" "$1" >"$work/replay.out") ||
    fail "pizora-replay failed"
  sed 's/ *$//' "$work/expected.txt" >"$work/expected-trimmed.txt"
  screen | perl -CSD -pe 's/[\x{2800}-\x{28FF}]/\x{A4}/g; s/ *$//' >"$work/shown.txt"
  diff "$work/expected-trimmed.txt" "$work/shown.txt" >&2 ||
    fail "the terminal does not show what the replay shows"
}

# The session: the shell notes its terminal settings, runs pizora in the foreground (noting its
# process id), notes its exit code and the settings again, and stays. REDIRECT follows the command
# (the program's standard input). With GROUP "own" pizora runs in a process group of its own that
# has the terminal, as a job-control shell runs it, so that a stop stops it; a helper notes the
# settings (stty.stopped) when the test writes a line to the FIFO "ask".
start() {
  local columns=$1 rows=$2 redirect=${3:-} group=${4:-}
  local launch=""
  if [ "$group" = own ]; then
    mkfifo "$work/ask"
    # SIGTTOU is ignored for the moment it takes the terminal from the shell's group.
    launch="perl -MPOSIX -e '\$SIG{TTOU} = \"IGNORE\"; setpgid(0, 0); tcsetpgrp(0, getpgrp());
      \$SIG{TTOU} = \"DEFAULT\"; exec @ARGV or die'"
  fi
  printf 'set -g status off\nset -g history-limit 0\n' >"$work/tmux.conf"
  cat >"$work/session.sh" <<EOF
stty -g > stty.before
echo "shell before pizora"
if [ "$group" = own ]; then
  # Through descriptor 4: the standard input of a job in the background is the null device.
  exec 4<&0
  { read -r _ < ask; stty -g <&4 > stty.stopped; } &
  exec 4<&-
fi
$launch sh -c 'echo \$\$ > pid; exec "\$0"' "$pizora" $redirect
echo \$? > exitcode
stty -g > stty.after
echo "shell after pizora"
exec sleep 600
EOF
  tmx new-session -d -s pizora -x "$columns" -y "$rows" -c "$work" \
    env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM SDL_VIDEODRIVER=x11 LANG=C.UTF-8 \
    sh "$work/session.sh" || fail "tmux did not start"
  [ "$(pane_flag pane_width)x$(pane_flag pane_height)" = "${columns}x${rows}" ] ||
    fail "pane is $(pane_flag pane_width)x$(pane_flag pane_height), not ${columns}x${rows}"
}

wait_main_screen() {
  wait_for "the main screen" shows_at 1 21 "Crystal Equivalent Circuit Calculator"
}

# The shell has the terminal back as it was: main screen, cursor shown, same settings.
expect_terminal_given_back() {
  alternate_is 0 || fail "the alternate screen is still on"
  [ "$(pane_flag cursor_flag)" = "1" ] || fail "the cursor is still hidden"
  shows "shell before pizora" || fail "the shell's screen is not back"
  cmp -s "$work/stty.before" "$work/stty.after" ||
    fail "stty settings differ: $(cat "$work/stty.before") / $(cat "$work/stty.after")"
}

case "$case_name" in
  keys)
    start 80 30
    wait_main_screen
    alternate_is 1 || fail "the program is not on the alternate screen"
    [ "$(pane_flag cursor_flag)" = "0" ] || fail "the cursor is shown over the program"
    expect_at 1 1 "░░░░░░░░░░░░░░░░░░░ Crystal"
    # Waiting for a key costs no processor time: at most 5 ticks (50 ms) in a second.
    wait_for "the process id" test -s "$work/pid"
    before=$(cpu_ticks "$(cat "$work/pid")")
    sleep 1
    used=$(($(cpu_ticks "$(cat "$work/pid")") - before))
    [ "$used" -le 5 ] || fail "the waiting program used $used ticks in a second"
    expect_at 30 5 "< F1 > info"

    tmx send-keys -t pizora Space
    wait_for "the results" shows_at 15 33 "Q =  41380 "
    tmx send-keys -t pizora 7
    wait_for "the prompt for f" shows "f / kHz: ?"
    tmx send-keys -t pizora -l 9002.5
    tmx send-keys -t pizora Enter
    wait_for "f = 9002.5" shows_at 15 51 "for   9002.500 kHz"
    expect_at 17 7 "   8.929 mH"
    expect_at 15 33 "Q =  41380 "
    expect_at 17 33 "B =  0.217 kHz"
    expect_at 21 8 " 0.0350 pF"
    expect_at 21 33 "31.51 pF"
    expect_at 25 11 "12.2 ohm"
    expect_at 17 51 "X    =   561.0 ohm"
    expect_at 18 51 "Cres =    31.5 pF"
    expect_at 19 51 "Lres =   -9.92 uH"
    # The schematic is drawn in Braille.
    drawing=$(text_at 14 21 1)
    code=$(printf '%d' "'$drawing")
    [ "$code" -gt $((0x2800)) ] && [ "$code" -le $((0x28FF)) ] ||
      fail "row 14 column 21 is '$drawing', not a Braille pattern"
    expect_screen_as_replay " 79002.5{Enter}"

    tmx send-keys -t pizora F1
    wait_for "the first help page" shows_at 2 12 "Information of Pizora  program"
    tmx send-keys -t pizora Escape
    wait_main_screen
    wait_for "the screen after Esc" shows_at 6 8 "f1 =  8999.000 kHz"

    tmx send-keys -t pizora F7
    wait_for "the end of the program" program_ended
    expect_exit_code 0
    expect_saved 8999,9001,9000,9005,1,20,9002.5
    expect_terminal_given_back
    ;;

  small)
    start 60 20
    wait_for "the size message" shows "Pizora needs a terminal of 80 x 30; this one is 60 x 20"
    alternate_is 1 || fail "the size message is not on the alternate screen"
    # Keys typed blind are ignored: neither the calculation nor the end.
    tmx send-keys -t pizora Space
    tmx send-keys -t pizora F7
    sleep 0.5
    [ -s "$work/exitcode" ] && fail "F7 typed at the size message ended the program"
    tmx resize-window -t pizora -x 80 -y 30
    wait_main_screen
    shows "Pizora needs" && fail "the size message is still shown"
    shows "Q =" && fail "Space typed at the size message calculated"
    tmx send-keys -t pizora Space
    wait_for "the results after the resize" shows_at 15 33 "Q =  41380 "
    tmx send-keys -t pizora F7
    wait_for "the end of the program" program_ended
    expect_exit_code 0
    expect_terminal_given_back
    ;;

  fault)
    start 80 30
    wait_main_screen
    # f1 = f2: no bandwidth to divide by.
    tmx send-keys -t pizora 1
    wait_for "the prompt for f1" shows "f1 / kHz : ?"
    tmx send-keys -t pizora -l 9001
    tmx send-keys -t pizora Enter Space
    wait_for "the exit prompt" shows "Hit any key to return to system"
    shows "Division by zero" || fail "no fault report"
    alternate_is 1 || fail "the exit prompt is not on the program's screen"
    # Keys typed during the prompt's short pause are thrown away: the key comes after it.
    sleep 1
    tmx send-keys -t pizora x
    wait_for "the end of the program" program_ended
    expect_exit_code 255
    expect_terminal_given_back
    ;;

  stdin)
    mkfifo "$work/keys"
    start 80 30 "<$work/keys"
    exec 3>"$work/keys"
    printf ' 79002.5\r' >&3
    wait_for "f = 9002.5" shows_at 15 51 "for   9002.500 kHz"
    expect_at 18 51 "Cres =    31.5 pF"
    tmx send-keys -t pizora F7
    sleep 0.5
    [ -s "$work/exitcode" ] && fail "a key typed at the terminal reached the program"
    exec 3>&-
    wait_for "the end of the program" program_ended
    expect_exit_code 0
    [ -e "$work/pizora1.dat" ] && fail "the end of the input saved the file"
    expect_terminal_given_back
    ;;

  sigterm | sighup)
    signal=${case_name#sig}
    start 80 30
    wait_main_screen
    wait_for "the process id" test -s "$work/pid"
    tmx send-keys -t pizora 7
    wait_for "the prompt for f" shows "f / kHz: ?"
    tmx send-keys -t pizora -l 9002.5
    tmx send-keys -t pizora Enter
    wait_for "f = 9002.5" shows_at 15 51 "for   9002.500 kHz"
    # The signal comes while the program waits in an entry of f1.
    tmx send-keys -t pizora 1
    wait_for "the prompt for f1" shows "f1 / kHz : ?"
    tmx send-keys -t pizora -l 12
    wait_for "the half-typed entry" shows "f1 / kHz : ? 12"
    kill "-${signal^^}" "$(cat "$work/pid")"
    wait_for "the end of the program" program_ended
    expect_exit_code 0
    expect_saved 8999,9001,9000,9005,1,20,9002.5
    expect_terminal_given_back
    ;;

  stop)
    start 80 30 "" own
    wait_main_screen
    wait_for "the process id" test -s "$work/pid"
    pid=$(cat "$work/pid")
    kill -TSTP "$pid"
    wait_for "the program to stop" is_stopped "$pid"
    wait_for "the shell's screen" alternate_is 0
    [ "$(pane_flag cursor_flag)" = "1" ] || fail "the cursor is hidden while the program is stopped"
    shows "shell before pizora" || fail "the shell's screen is not back while stopped"
    echo >"$work/ask"
    wait_for "the settings while stopped" test -s "$work/stty.stopped"
    cmp -s "$work/stty.before" "$work/stty.stopped" ||
      fail "stty settings while stopped: $(cat "$work/stty.stopped"), not $(cat "$work/stty.before")"
    kill -CONT "$pid"
    wait_for "the program again" alternate_is 1
    wait_main_screen
    [ "$(pane_flag cursor_flag)" = "0" ] || fail "the cursor is shown over the program again"
    # Raw mode again: 7 opens its entry without an Enter.
    tmx send-keys -t pizora 7
    wait_for "the prompt for f" shows "f / kHz: ?"
    tmx send-keys -t pizora -l 9002.5
    tmx send-keys -t pizora Enter
    wait_for "f = 9002.5" shows_at 15 51 "for   9002.500 kHz"
    tmx send-keys -t pizora F7
    wait_for "the end of the program" program_ended
    expect_exit_code 0
    expect_saved 8999,9001,9000,9005,1,20,9002.5
    expect_terminal_given_back
    ;;

  usr1)
    start 80 30
    wait_main_screen
    wait_for "the process id" test -s "$work/pid"
    kill -USR1 "$(cat "$work/pid")"
    wait_for "the end of the program" program_ended
    expect_exit_code $((128 + 10))
    expect_terminal_given_back
    ;;

  closed)
    start 80 30 "<&-"
    wait_for "the end of the program" program_ended
    expect_exit_code 0
    expect_saved 8999,9001,9000,9005,1,20,9002
    expect_terminal_given_back
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS: $case_name"
