"""Reference fits of the processor decay-fit benchmark: every decay of the file (one per line: the
number of components, the IRF's bins, then the counts) by scipy's least_squares (method lm), the
model the background plus the counts each component puts into every bin (the decay excited once
per window of the bins, the IRF's share of a bin, from bin 2 on, arriving evenly over it),
residuals (f - y) / sqrt(max(y, 1)), from the benchmark's start lifetimes (30 bins for one
component, 3 and 60 for two) with background and amplitudes solved linearly for them. Prints the
seconds the fits took (without start-up and file reading), then one line per decay with its
lifetimes in bins, shortest first."""

import os
import sys
import time

import numpy as np
from scipy.optimize import least_squares

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fitting", "data"))
from decay_model import component  # noqa: E402

STARTS = {1: [30.0], 2: [3.0, 60.0]}


def main():
    np.seterr(all="ignore")  # trial lifetimes below 0 overflow the model
    rows = np.loadtxt(sys.argv[1], ndmin=2)
    bins = (rows.shape[1] - 1) // 2
    results = []
    start = time.perf_counter()
    for row in rows:
        n, irf, y = int(row[0]), row[1 : 1 + bins], row[1 + bins :]
        w = 1.0 / np.sqrt(np.maximum(y, 1.0))
        taus = STARTS[n]
        basis = np.stack([np.ones(bins)] + [component(irf, t) for t in taus], 1)
        lin = np.linalg.lstsq(basis * w[:, None], y * w, rcond=None)[0]
        p0 = [lin[0]]
        for e in range(n):
            p0 += [lin[e + 1], taus[e]]

        def resid(p):
            f = p[0] + sum(p[2 * e + 1] * component(irf, p[2 * e + 2]) for e in range(n))
            return (f - y) * w

        fit = least_squares(resid, p0, method="lm")
        results.append(sorted(fit.x[2 * e + 2] for e in range(n)))
    seconds = time.perf_counter() - start
    print(f"{seconds:.6f}")
    for taus in results:
        print(" ".join(f"{t:.9g}" for t in taus))


if __name__ == "__main__":
    main()
