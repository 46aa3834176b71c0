#!/usr/bin/python3
"""The same fits through scipy.optimize.least_squares, for the ratio the fit's benchmark prints.

The files pizora_fit_bench wrote (the sweeps and the start the tool takes) are fitted with the
same model (Rs, Ls, Cs in series, Co across, in the fixture), the same parameters (fr, ln Rs,
ln Ls, ln Co) and the same residual (S / S_model - 1, real and imaginary parts weighted apart,
the weights from a relative part and an additive floor, estimated from the residuals and fitted
again twice), Levenberg-Marquardt with the analytic Jacobian.

    fit_baseline.py DIR
"""
import glob
import sys
import time

import numpy as np
from scipy.optimize import least_squares


def load(path):
    with open(path) as f:
        head = [float(x) for x in f.readline().split()]
        rows = np.loadtxt(f)
    fixture, rs, ls, cs, co = head
    return fixture, (rs, ls, cs, co), rows[:, 1], rows[:, 2] + 1j * rows[:, 3]


def fit(fixture, start, hertz, s):
    rs, ls, cs, co = start
    fr = 1 / (2 * np.pi * np.sqrt(ls * cs))
    x0 = np.array([fr, np.log(rs), np.log(ls), np.log(co)])
    omega = 2 * np.pi * hertz

    def parts(x):
        fr, lrs, lls, lco = x
        Rs, Ls, Co = np.exp(lrs), np.exp(lls), np.exp(lco)
        wr = 2 * np.pi * fr
        X = Ls * (omega - wr) * (omega + wr) / omega
        Za = Rs + 1j * X
        Ya = 1 / Za
        Y = Ya + 1j * omega * Co
        model = 2 * fixture * Y / (1 + 2 * fixture * Y)
        return Rs, Ls, Co, wr, X, Ya, Y, model

    weights = [np.full(len(s), 1e3), np.full(len(s), 1e3)]

    def residual(x):
        *_, model = parts(x)
        r = s / model - 1
        return np.concatenate([r.real * weights[0], r.imag * weights[1]])

    def jacobian(x):
        Rs, Ls, Co, wr, X, Ya, Y, model = parts(x)
        q = s / model
        K = 1 / (Y * (1 + 2 * fixture * Y))
        Ya2 = Ya * Ya
        d = [K * 1j * Ls * 2 * wr * 2 * np.pi / omega * Ya2, K * -Rs * Ya2,
             K * -1j * X * Ya2, K * 1j * omega * Co]
        columns = [-q * di for di in d]
        return np.column_stack([np.concatenate([c.real * weights[0], c.imag * weights[1]])
                                for c in columns])

    x = x0
    for _ in range(3):
        x = least_squares(residual, x, jac=jacobian, method="lm", x_scale="jac").x
        *_, model = parts(x)
        r = s / model - 1
        w = 1 / np.abs(model) ** 2
        # The variances by a few rounds of weighted least squares of the squared residuals.
        theta = np.array([np.mean(r.real ** 2), np.mean(r.imag ** 2), 0.0])
        theta[2] = theta[0] * np.min(np.abs(model) ** 2)
        for _ in range(20):
            vre = theta[0] + theta[2] * w
            vim = theta[1] + theta[2] * w
            A = np.zeros((3, 3))
            b = np.zeros(3)
            for v, r2, col in ((vre, r.real ** 2, 0), (vim, r.imag ** 2, 1)):
                f = np.zeros((len(w), 3))
                f[:, col] = 1
                f[:, 2] = w
                g = 1 / v ** 2
                A += (f * g[:, None]).T @ f
                b += (f * (g * r2)[:, None]).sum(axis=0)
            theta = np.maximum(np.linalg.solve(A, b), theta / 10)
        weights[0] = 1 / np.sqrt(theta[0] + theta[2] * w)
        weights[1] = 1 / np.sqrt(theta[1] + theta[2] * w)
    return x


def time_files(paths):
    jobs = [load(p) for p in paths]
    best = float("inf")
    for _ in range(3):
        begin = time.perf_counter()
        for fixture, start, hertz, s in jobs:
            fit(fixture, start, hertz, s)
        best = min(best, (time.perf_counter() - begin) / len(jobs))
    return best * 1000


def main():
    directory = sys.argv[1]
    singles = sorted(glob.glob(directory + "/sweep-*.txt"))
    pairs = sorted(glob.glob(directory + "/pair-*.txt"))
    print("scipy: %.3f ms per 1601-point sweep (%d sweeps), %.3f ms per pair (%d pairs)"
          % (time_files(singles), len(singles), time_files(pairs), len(pairs)))


if __name__ == "__main__":
    main()
