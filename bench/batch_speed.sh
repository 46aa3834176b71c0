#!/usr/bin/env bash
# pizora-batch against a plain Python script (the csv module, the same formulas in floats) on
# the same readings files, both pinned to one core and timed (processor seconds) at the fastest
# of three runs: rows per second end to end (readings in, CSV out) and the largest resident
# memory, for 25,000, 50,000 and 100,000 crystals, so the growth with the rows shows as well.
# First, where valgrind is installed, the instructions a row costs (callgrind, 5,000 rows,
# readings in and CSV out): the whole run over the rows, and beyond the run of a single row
# (the start-up).
#
#   bench/batch_speed.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
build=${1:?usage: bench/batch_speed.sh BUILD_DIR [WORK_DIR]}
work=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
batch="$build/pizora-batch"
mkdir -p "$work"

# Readings as a bench would give them, of a lot of plausible crystals in the 50 ohm fixture, so
# that no row is warned of: fs from 1 to 60 MHz, Cs from 2 to 40 fF, Rs from 5 to 100 ohm, the
# Co from 1.5 to 7 pF, Q from 20,000 up, Q fs at most 1e13 Hz and the loading factor k at most
# 0.25 (the draws outside them drawn again); the -3 dB points half the loaded width either side of fs,
# to the Hz; fp from Cs and Co; As to 0.01 dB.
make_readings() {
  python3 - "$1" "$2" <<'PY'
import math, random, sys
count, path = int(sys.argv[1]), sys.argv[2]
random.seed(20261224)
with open(path, "w") as out:
    out.write("name,f1,f2,fs,fp,As\n")
    i = 0
    while i < count:
        fs = random.uniform(1000, 60000)  # kHz
        w = 2 * math.pi * fs * 1e3
        cs = random.uniform(2e-15, 40e-15)
        rs = random.uniform(5, 100)
        q = 1 / (w * cs * rs)
        co = random.uniform(1.5e-12, 7e-12)
        if q < 20000 or q * fs * 1e3 > 1e13 or w * co * (rs + 100) > 0.25:
            continue
        ls = 1 / (w * w * cs)
        loaded = (rs + 100) / (2 * math.pi * ls) / 1e3  # kHz
        fp = fs * math.sqrt(1 + cs / co)
        loss = 20 * math.log10(1 + rs / 100)
        out.write(f"X{i},{fs - loaded / 2:.3f},{fs + loaded / 2:.3f},{fs:.3f},{fp:.3f},"
                  f"{loss:.2f}\n")
        i += 1
PY
}

# Runs the command on core 0, three times; prints "seconds kilobytes" of the fastest run, the one
# least disturbed by whatever else the machine is doing. The seconds are those the processor
# spent on it (user and system), which a busy machine stretches less than the clock's.
measure() {
  local report="$work/time.txt" best="" seconds kilobytes user system
  for _ in 1 2 3; do
    taskset -c 0 /usr/bin/time -f "%U %S %M" -o "$report" "$@" > /dev/null 2> "$work/stderr.txt"
    read -r user system kilobytes < "$report"
    seconds=$(echo "$user + $system" | bc)
    if [ -z "$best" ] || [ "$(echo "$seconds < ${best% *}" | bc)" = 1 ]; then
      best="$seconds $kilobytes"
    fi
  done
  echo "$best"
}

# Instructions of a whole run of pizora-batch on the readings file, by callgrind.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$batch" --csv "$1" -o "$work/count.csv" \
    2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

if command -v valgrind >/dev/null; then
  [ -f "$work/readings-5000.csv" ] || make_readings 5000 "$work/readings-5000.csv"
  head -2 "$work/readings-5000.csv" > "$work/readings-1.csv"
  whole=$(instructions "$work/readings-5000.csv")
  single=$(instructions "$work/readings-1.csv")
  printf 'instructions a row (callgrind, 5000 rows): %d over the whole run, %d beyond start-up\n\n' \
    $((whole / 5000)) $(((whole - single) / 4999))
fi

printf '%8s  %-14s %10s %12s %10s\n' rows program seconds rows/s "max RSS"
for rows in 25000 50000 100000; do
  readings="$work/readings-$rows.csv"
  [ -f "$readings" ] || make_readings "$rows" "$readings"
  read -r batch_s batch_kb < <(measure "$batch" --csv "$readings" -o "$work/batch.csv")
  read -r py_s py_kb < <(measure python3 "$here/batch_baseline.py" "$readings" "$work/python.csv")
  for entry in "pizora-batch $batch_s $batch_kb" "python-csv $py_s $py_kb"; do
    set -- $entry
    printf '%8d  %-14s %10.2f %12.0f %7d KiB\n' "$rows" "$1" "$2" \
      "$(echo "$rows / $2" | bc -l)" "$3"
  done
  printf '%8s  %-14s %10.2f times as fast\n' "" "ratio" "$(echo "$py_s / $batch_s" | bc -l)"
done
