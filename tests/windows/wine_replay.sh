#!/usr/bin/env bash
# wine_replay.sh ARGS...: pizora-replay.exe under Wine, for the scripts that take a replay program
# (tests/regression/check.sh). PIZORA_WINE_RUN is the build's wine-run, PIZORA_WINDOWS_REPLAY the
# program. Unix absolute paths in ARGS work: the directory Wine starts in is on the Z: drive,
# which is the Unix root, so Windows reads "/tmp/x" as Z:\tmp\x.
set -euo pipefail
exec "${PIZORA_WINE_RUN:?}" "${PIZORA_WINDOWS_REPLAY:?}" "$@"
