"""Makes BiExpScipyFits.txt: scipy's least_squares fit of every bi-exponential decay the fitting
tests generate (one line per decay: seed, the IRF's bins, then the counts), from the tests' start
lifetimes of 6 and 60 bins with background and amplitudes solved linearly for them. The model is
the background plus the counts each component puts into every bin: the decay excited once per
window of the bins, the IRF's share of a bin (from bin 2 on) arriving evenly over it; the
residuals (f - y) / sqrt(max(y, 1)) over all bins, then from that fit the Poisson likelihood's
maximum (deviance residuals). Prints one line per decay: seed, the shorter and the longer
lifetime in bins, the sum of squared residuals, and the likelihood's two lifetimes."""

import sys

import numpy as np
from scipy.optimize import least_squares

from decay_model import component

BINS = 256
START = (6.0, 60.0)


def main():
    # Trial steps of least_squares may take a lifetime below 0, where the model overflows.
    np.seterr(all="ignore")
    rows = np.loadtxt(sys.argv[1], ndmin=2)
    print("# seed tau1 tau2 chi2 mle_tau1 mle_tau2, made by biexp_scipy.py with scipy's least_squares (method lm)")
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

        # The Poisson likelihood's maximum from there: the weights of the model's own counts.
        def deviance(p):
            f = np.maximum(p[0] + p[1] * component(irf, p[2]) + p[3] * component(irf, p[4]), 1e-10)
            t = np.where(y > 0, y * np.log(np.where(y > 0, y, 1.0) / f), 0.0)
            return np.sign(y - f) * np.sqrt(np.maximum(2.0 * (f - y + t), 0.0))

        mle = least_squares(deviance, fit.x, method="lm", xtol=1e-12, ftol=1e-12, gtol=1e-12)
        m1, m2 = sorted((mle.x[2], mle.x[4]))
        print(f"{seed} {t1:.9g} {t2:.9g} {float(np.sum(fit.fun ** 2)):.9g} {m1:.9g} {m2:.9g}")


if __name__ == "__main__":
    main()
