#!/usr/bin/env bash
# pizora-batch against a plain Python script (the csv module, the same formulas in floats) on
# the same readings files, both pinned to one core: rows per second end to end (readings in,
# CSV out) and the largest resident memory, for 25,000, 50,000 and 100,000 crystals, so the
# growth with the rows shows as well. First, where valgrind is installed, the instructions a
# row costs (callgrind, 5,000 rows, readings in and CSV out): the whole run over the rows, and
# beyond the run of a single row (the start-up).
#
#   bench/batch_speed.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
build=${1:?usage: bench/batch_speed.sh BUILD_DIR [WORK_DIR]}
work=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
batch="$build/pizora-batch"
mkdir -p "$work"

# Readings as a bench would give them: fs from 1 to 60 MHz to the Hz, As to 0.01 dB.
make_readings() {
  python3 - "$1" "$2" <<'PY'
import random, sys
count, path = int(sys.argv[1]), sys.argv[2]
random.seed(20261224)
with open(path, "w") as out:
    out.write("name,f1,f2,fs,fp,As\n")
    for i in range(count):
        fs = random.uniform(1000, 60000)
        dF = fs / random.uniform(2000, 100000)
        below = random.uniform(0.3, 0.7)
        fp = fs + (1 - below) * dF + fs * random.uniform(1e-4, 3e-3)
        out.write(f"X{i},{fs - below * dF:.3f},{fs + (1 - below) * dF:.3f},{fs:.3f},{fp:.3f},"
                  f"{random.uniform(0.1, 20):.2f}\n")
PY
}

# Runs the command on core 0; prints "seconds kilobytes".
measure() {
  local report="$work/time.txt"
  taskset -c 0 /usr/bin/time -f "%e %M" -o "$report" "$@" > /dev/null 2> "$work/stderr.txt"
  cat "$report"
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
