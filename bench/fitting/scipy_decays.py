"""Reference fits of the processor-fitter benchmark: every decay of the file (one per line, counts
per bin) by scipy's least_squares, first with residuals weighted by 1/sqrt(max(counts, 1)), then
from there with Poisson deviance residuals. Prints the seconds the fits took (without start-up and
file reading), then one line per decay with the lifetimes in bins of both stages."""

import sys
import time

import numpy as np
from scipy.optimize import least_squares


def main():
    decays = np.loadtxt(sys.argv[1], ndmin=2)
    t = np.arange(decays.shape[1], dtype=float)
    results = []
    start = time.perf_counter()
    for y in decays:
        w = 1.0 / np.sqrt(np.maximum(y, 1.0))
        bkgr = max(float(np.mean(y[-16:])), 0.1)
        p0 = [max(float(y[0]) - bkgr, 1.0), 35.0, bkgr]

        def model(p):
            return p[0] * np.exp(-t / p[1]) + p[2]

        ls = least_squares(lambda p: (model(p) - y) * w, p0, method="lm")

        def deviance(p):
            f = np.maximum(model(p), 1e-12)
            term = f - y + np.where(y > 0, y * np.log(np.where(y > 0, y, 1.0) / f), 0.0)
            return np.sign(y - f) * np.sqrt(2.0 * np.maximum(term, 0.0))

        mle = least_squares(deviance, ls.x, method="lm")
        results.append((ls.x[1], mle.x[1]))
    seconds = time.perf_counter() - start
    print(f"{seconds:.6f}")
    for ls_tau, mle_tau in results:
        print(f"{ls_tau:.9g} {mle_tau:.9g}")


if __name__ == "__main__":
    main()
