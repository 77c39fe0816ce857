"""Reference fits of the decay-kernel benchmark: every decay of the file (one per line, counts per
bin) by scipy's least_squares with residuals weighted by 1/sqrt(max(counts, 1)), over all points
but the last, of the model B + A·exp(−(i − 2)/τ) from bin 2 on (B before), the curve the kernel
fits with a unit IRF point at bin 2. Prints the seconds the fits took (without start-up and file
reading), then one lifetime in bins per decay."""

import sys
import time

import numpy as np
from scipy.optimize import least_squares


def main():
    decays = np.loadtxt(sys.argv[1], ndmin=2)
    n = decays.shape[1] - 1  # the last point is not fitted
    i = np.arange(n, dtype=float)
    after = i >= 2
    results = []
    start = time.perf_counter()
    for y in decays[:, :n]:
        w = 1.0 / np.sqrt(np.maximum(y, 1.0))
        bkgr = max(float(np.mean(y[-16:])), 0.1)
        p0 = [max(float(y[2]) - bkgr, 1.0), 35.0, bkgr]

        def resid(p):
            f = p[2] + np.where(after, p[0] * np.exp(-(i - 2) / p[1]), 0.0)
            return (f - y) * w

        results.append(least_squares(resid, p0, method="lm").x[1])
    seconds = time.perf_counter() - start
    print(f"{seconds:.6f}")
    for tau in results:
        print(f"{tau:.9g}")


if __name__ == "__main__":
    main()
