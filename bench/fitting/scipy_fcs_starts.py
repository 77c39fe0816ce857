"""Reference fits of the FCS benchmark: the correlation curve of the file (lags in ms, values and
standard deviations) fitted from each of its start-value sets by scipy's least_squares within the
parameter limits, with residuals (data - model) / sd, fitting the parameters of the set's
candidate model (kappa, the species' amplitudes and times, the triplet fractions and times), the
model G(t) = S(t) R(t) of two species and two triplet terms. Prints the seconds the fits took
(without start-up and file reading), then the smallest reduced chi-square of each candidate."""

import sys
import time

import numpy as np
from scipy.optimize import least_squares

FITTED = [[1, 6, 7], [1, 6, 7, 9, 10], [1, 6, 7, 12, 13], [1, 6, 7, 9, 10, 12, 13],
          [1, 6, 7, 9, 10, 12, 13, 14, 15]]
LOWER = np.array([0.001, 0.7, 1e-4, 1e-4, 0.1, 0.1, 0, 0.001, 0.001, 0, 0.001, 0.001, 0, 0.1, 0, 0.1])
UPPER = np.array([1e20, 10, 1e20, 1e20, 1e20, 1e20, 1000, 1e5, 1e20, 1000, 1e5, 1e20, 500, 10, 500, 10])


def model(p, t):
    t1000 = 1000.0 * t
    s = np.zeros_like(t)
    for a, tau in ((p[6], p[7]), (p[9], p[10])):
        if a > 0:
            u = t1000 / tau
            s += a / ((1 + u) * np.sqrt(1 + u / (p[1] * p[1])))
    r = np.ones_like(t)
    for f, tau in ((p[12], p[13]), (p[14], p[15])):
        if f > 0:
            r += f * (np.exp(-t1000 / tau) - 1)
    return s * r


def main():
    data = np.loadtxt(sys.argv[1], ndmin=2)
    t, g, sd = data[0], data[1], data[2]
    starts = data[3:]
    best = [np.inf] * 5
    start = time.perf_counter()
    for row in starts:
        k = int(row[0])
        p = np.clip(row[1:17], LOWER, UPPER)
        idx = FITTED[k]

        def resid(x):
            q = p.copy()
            q[idx] = x
            return (g - model(q, t)) / sd

        x0 = np.clip(p[idx], LOWER[idx], UPPER[idx])
        fit = least_squares(resid, x0, bounds=(LOWER[idx], UPPER[idx]), method="trf")
        chi2 = float(np.sum(fit.fun ** 2)) / max(len(t) - len(idx), 1)
        best[k] = min(best[k], chi2)
    seconds = time.perf_counter() - start
    print(f"{seconds:.6f}")
    for c in best:
        print(f"{c:.9g}")


if __name__ == "__main__":
    main()
