"""The decay model of the fitters for the scipy references: the counts a component of unit
amplitude puts into every bin of equal width, the decay excited once per window of the bins and
the IRF's share of a bin (from bin 2 on) arriving evenly over it."""

import numpy as np
from scipy.signal import lfilter


def component(irf, tau):
    lam = 1.0 / tau
    q = np.exp(-lam)
    e = -np.expm1(-lam) / lam
    d = (1.0 - e) / lam
    m = np.array(irf, dtype=float)
    m[:2] = 0.0
    # The decay at the start of every bin, and at the window's end, of one excitation; the periods
    # before carry that on as end / (1 - exp(-T / tau)) into the window's start.
    s = lfilter([0.0, e], [1.0, -q], m)
    end = q * s[-1] + e * m[-1]
    wrapped = end / -np.expm1(-len(m) * lam)
    return e * s + d * m + e * wrapped * q ** np.arange(len(m))
