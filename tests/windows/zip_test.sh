#!/usr/bin/env bash
# zip_test.sh ZIP NAME OBJDUMP: the Windows zip holds exactly the folder NAME with the three
# programs, the read-me and the licence; each program stands alone, importing only DLLs that
# every Windows has (no C++ runtime, winpthread or zlib DLL); pizora.exe has its icon; the read-me
# has Windows line ends.
set -euo pipefail
zip=$1
name=$2
objdump=$3
if [ ! -f "$zip" ]; then
  echo "no zip at $zip: build the target pizora_zip (build-windows.sh does)"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

expected=$(printf '%s\n' "$name/" "$name/LICENSE.txt" "$name/README.txt" "$name/pizora-batch.exe" \
  "$name/pizora-filter.exe" "$name/pizora-replay.exe" "$name/pizora.exe" | sort)
listed=$(cd "$work" && cmake -E tar tf "$zip" | sed 's|/$||; s|^\([^/]*\)$|\1/|' | sort)
if [ "$listed" != "$expected" ]; then
  echo "the zip holds:"
  echo "$listed"
  echo "expected:"
  echo "$expected"
  status=1
fi

(cd "$work" && cmake -E tar xf "$zip")
# The system's own DLLs, present on every Windows since Windows 7.
system_dlls='^(KERNEL32|USER32|GDI32|msvcrt|WINMM|ADVAPI32|SHELL32|ole32|IMM32)\.dll$'
for program in pizora pizora-batch pizora-filter pizora-replay; do
  exe=$work/$name/$program.exe
  [ -f "$exe" ] || continue
  if ! "$objdump" -f "$exe" | grep -q 'file format pei-x86-64'; then
    echo "$program.exe is not a 64-bit Windows program"
    status=1
  fi
  while read -r dll; do
    if ! [[ $dll =~ $system_dlls ]]; then
      echo "$program.exe needs $dll, which Windows does not have"
      status=1
    fi
  done < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
# pizora.exe opens no console window: the GUI subsystem (2); the tools are console programs (3).
subsystem() { "$objdump" -p "$1" | sed -n 's/^Subsystem[[:space:]]*0*\([0-9a-f]*\).*/\1/p'; }
[ "$(subsystem "$work/$name/pizora.exe")" = 2 ] || { echo "pizora.exe is not a GUI program"; status=1; }
for tool in pizora-batch pizora-filter pizora-replay; do
  [ "$(subsystem "$work/$name/$tool.exe")" = 3 ] || { echo "$tool.exe is not a console program"; status=1; }
done
# pizora.exe carries its icon (PNG images in its resources) and its version: looked for in the
# hex of the resource section, its lines joined.
resources=$("$objdump" -s -j .rsrc "$work/$name/pizora.exe" 2>"$work/objdump.txt" |
  awk '/^ [0-9a-f]+ / { print $2 $3 $4 $5 }' | tr -d '\n' || true)
grep -q 89504e470d0a1a0a <<<"$resources" || { echo "pizora.exe has no icon"; status=1; }
# "ProductName" in UTF-16.
grep -q 500072006f0064007500630074004e0061006d006500 <<<"$resources" ||
  { echo "pizora.exe has no version"; status=1; }
if ! grep -q $'\r$' "$work/$name/README.txt" || grep -q $'[^\r]$' "$work/$name/README.txt"; then
  echo "README.txt does not have Windows line ends throughout"
  status=1
fi
if ! cmp -s "$work/$name/LICENSE.txt" "$(dirname "$0")/../../LICENSE"; then
  echo "LICENSE.txt is not the project's licence"
  status=1
fi
[ "$status" != 0 ] || echo "the zip is complete and its programs stand alone"
exit "$status"
