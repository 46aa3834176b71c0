#!/usr/bin/env python3
"""The plain Python baseline for pizora-batch: the same readings file read with the csv module,
the same formulas evaluated in floats, one CSV row written per crystal."""
import csv
import math
import sys

GIGA = 1e9
TWO_PI = 2 * math.pi


def main(source, target):
    with open(source, newline="") as readings, open(target, "w", newline="") as results:
        rows = csv.reader(readings)
        header = [title.strip().lower() for title in next(rows)]
        index = {name: header.index(name) for name in ("name", "f1", "f2", "fs", "fp", "as")}
        out = csv.writer(results)
        out.writerow(["name", "f1", "f2", "fs", "fp", "As", "fixture", "dF", "Rs", "XL", "Cs",
                      "Ls", "Q", "Xp", "Co", "B", "k"])
        fixture = 50.0
        loop_r = 2 * fixture
        for row in rows:
            if not row or row[0].startswith("#"):
                continue
            f1 = float(row[index["f1"]])
            f2 = float(row[index["f2"]])
            fs = float(row[index["fs"]])
            fp = float(row[index["fp"]])
            a_s = abs(float(row[index["as"]]))
            if not (0 < f1 < fs < f2 < fp) or a_s <= 0:
                continue
            dF = abs(f2 - f1)
            Rs = (10 ** (a_s / 20) - 1) * loop_r
            XL = (Rs + loop_r) * fs / dF
            Cs = GIGA / (XL * TWO_PI * fs)
            Ls = XL / (TWO_PI * fs)
            Q = (Rs + loop_r) / (Rs * dF) * fs
            Xp = TWO_PI * Ls * fp - GIGA / (Cs * TWO_PI * fp)
            Co = GIGA / (Xp * TWO_PI * fp)
            B = fs / Q
            k = TWO_PI * fs * Co * (Rs + loop_r) / GIGA
            out.writerow([row[index["name"]], f1, f2, fs, fp, a_s, fixture, dF, Rs, XL, Cs, Ls,
                          Q, Xp, Co, B, k])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
