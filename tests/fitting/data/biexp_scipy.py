"""Makes BiExpScipyFits.txt: scipy's least_squares fit of every bi-exponential decay the fitting
tests generate (one line per decay: seed, the IRF's bins, then the counts), from the tests' start
lifetimes of 3 and 60 bins with background and amplitudes solved linearly for them. The model is
the background plus each component convolved with the IRF by the recursion over the bins, the
residuals (f - y) / sqrt(max(y, 1)) over all bins. Prints one line per decay: seed, the shorter and
the longer lifetime in bins, and the sum of squared residuals."""

import sys

import numpy as np
from scipy.optimize import least_squares
from scipy.signal import lfilter

BINS = 256
START = (3.0, 60.0)


def component(irf, tau):
    return lfilter([1.0], [1.0, -np.exp(-1.0 / tau)], irf)


def main():
    rows = np.loadtxt(sys.argv[1], ndmin=2)
    print("# seed tau1 tau2 chi2, made by biexp_scipy.py with scipy's least_squares (method lm)")
    for row in rows:
        seed, irf, y = int(row[0]), row[1 : 1 + BINS], row[1 + BINS :]
        w = 1.0 / np.sqrt(np.maximum(y, 1.0))
        basis = np.stack([np.ones(BINS), component(irf, START[0]), component(irf, START[1])], 1)
        lin = np.linalg.lstsq(basis * w[:, None], y * w, rcond=None)[0]

        def resid(p):
            return (p[0] + p[1] * component(irf, p[2]) + p[3] * component(irf, p[4]) - y) * w

        fit = least_squares(resid, [lin[0], lin[1], START[0], lin[2], START[1]], method="lm", xtol=1e-12,
                            ftol=1e-12, gtol=1e-12)
        t1, t2 = sorted((fit.x[2], fit.x[4]))
        print(f"{seed} {t1:.9g} {t2:.9g} {float(np.sum(fit.fun ** 2)):.9g}")


if __name__ == "__main__":
    main()
