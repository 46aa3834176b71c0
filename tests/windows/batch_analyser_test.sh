#!/usr/bin/env bash
# batch_analyser_test.sh WINE_RUN WINE_PREFIX WINDOWS_BATCH LINUX_BATCH LINUX_EMULATOR LINK:
# pizora-batch.exe --analyser COM7 under Wine against the emulated analyser (the Linux build's
# analyser_emulator), COM7 mapped to the fixed link LINK by Wine's HKLM\Software\Wine\Ports key,
# held to the Linux pizora-batch against the same emulator: the same standard output and exit
# code, the same standard error with the port's name put right, and the analyser's sweep set back.
# Wine reads the key when its server starts: the key is set (and the server restarted) only when
# it does not name LINK yet, and each case points LINK at a new terminal. A terminal closed under
# Wine reads as 0 bytes, not as a hang-up, so that case is held to its own message.
# Exit 77 (skipped) when no Linux build was given, or with PIZORA_SKIP_WINE=1.
set -euo pipefail
wine_run=$1
wine_prefix=$2
windows_batch=$3
linux_batch=$4
emulator=$5
link=$6
if [ "${PIZORA_SKIP_WINE:-}" = 1 ]; then
  echo "skipped: PIZORA_SKIP_WINE=1"
  exit 77
fi
if [ ! -x "$linux_batch" ] || [ ! -x "$emulator" ]; then
  echo "skipped: no Linux build to compare with ($linux_batch; set PIZORA_LINUX_BUILD_DIR)"
  exit 77
fi
work=$(mktemp -d)
emulator_pid=
cleanup() {
  # An emulator that has already gone says so; nobody needs to hear it.
  if [ -n "$emulator_pid" ]; then kill "$emulator_pid" 2>>"$work/discarded" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

key='HKLM\Software\Wine\Ports'
if ! "$wine_run" reg query "$key" /v COM7 2>"$work/reg.txt" | tr -d '\r' | grep -qF "$link"; then
  "$wine_run" reg add "$key" /v COM7 /t REG_SZ /d "$link" /f >"$work/reg.txt"
  WINEPREFIX=$wine_prefix "$(dirname "$(command -v wine64 || echo /usr/lib/wine/wine64)")/wineserver" -k \
    2>"$work/wineserver.txt" || WINEPREFIX=$wine_prefix /usr/lib/wine/wineserver -k 2>"$work/wineserver.txt" || true
fi

# Runs one case on one system: the emulator on LINK (fault $3), then the program; its output in
# $work/$system/.
run_case() {
  local system=$1 fault=$2 port
  shift 2
  mkdir -p "$work/$system"
  coproc EMULATOR { "$emulator" "$link" $fault; }
  emulator_pid=$EMULATOR_PID
  local ready
  read -r -u "${EMULATOR[0]}" ready
  [ "$ready" = ready ] || { echo "the emulator did not start"; exit 1; }
  local status=0
  if [ "$system" = linux ]; then
    port=$link
    (cd "$work/$system" && "$linux_batch" --analyser "$port" "$@" >stdout 2>stderr) || status=$?
  else
    port=COM7
    (cd "$work/$system" && "$wine_run" "$windows_batch" --analyser "$port" "$@" >stdout 2>stderr) ||
      status=$?
  fi
  echo "$status" >"$work/$system/status"
  # The port's name as the Linux run says it.
  sed -i "s|$port|PORT|g" "$work/$system/stderr"
  exec {EMULATOR[1]}>&-
  read -r -u "${EMULATOR[0]}" left || true
  echo "$left" >"$work/$system/left"
  wait "$emulator_pid" || true
  emulator_pid=
}

failed=0
check_same() {
  local name=$1
  for part in status stdout stderr left; do
    if ! cmp -s "$work/linux/$part" "$work/windows/$part"; then
      echo "$name: $part differs"
      diff "$work/linux/$part" "$work/windows/$part" | head -20 || true
      failed=1
    fi
  done
}

# A crystal measured and solved; the analyser's sweep set back.
run_case linux "" --nominal 10000 --csv
run_case windows "" --nominal 10000 --csv
check_same "one crystal"
grep -q '^sweep 50000 900000000 101 running$' "$work/windows/left" || {
  echo "one crystal: the analyser was left $(cat "$work/windows/left")"
  failed=1
}
grep -q '^X1,' "$work/windows/stdout" || { echo "one crystal: no row X1"; failed=1; }
rm -rf "$work/linux" "$work/windows"

# An analyser that never answers: the same message, within its time limit.
run_case linux mute --span 9990 10060
run_case windows mute --span 9990 10060
check_same "mute"
rm -rf "$work/linux" "$work/windows"

# The cable pulled mid-scan, once the program has read the half of the scan sent: under Wine the
# terminal falls silent, and the scan's time limit ends the wait, naming what came; pulled while
# the command is still being written, the write fails at once with Windows' own "Not ready".
# Either way the scan is named and the run ends with 1.
run_case windows closes --nominal 10000 --csv
scan='"scan 9990000 10060000 101 7"'
if [ "$(cat "$work/windows/status")" != 1 ] ||
  ! grep -Eq "^pizora-batch: PORT: (no answer within 4.1 s to $scan \\(it sent \"9990000 [^\"]*\"\\)|Not ready to $scan)\$" \
    "$work/windows/stderr"; then
  echo "closes: status $(cat "$work/windows/status")"
  cat "$work/windows/stderr"
  failed=1
fi
exit $failed
