"""Reference fits of the pixel-fitter benchmark: every decay of the file by scipy's least_squares
on the Poisson deviance residuals sign(y − f)·sqrt(2·(f − y + y·ln(y/f))) over the fitted bins,
the amplitudes bounded below by 1e-6.

The file: a line "fixed <bins> <components>" or "var <bins> <components> <held>", a line with
the mask (1 fitted), then for "fixed" one line per pattern (background, then one per component)
and for "var" the IRF and a line of start values (background, then amplitude and lifetime in bins
per component), then one decay per line. "fixed" fits background and amplitudes of the patterns
from their weighted linear least squares; "var" fits amplitudes and lifetimes of the
IRF-convolved components (the counts each puts into every bin: the decay excited once per window
of the bins, the IRF's share of a bin, from bin 2 on, arriving evenly over it) from the start
values, and the background too unless <held> is 1 (it stays at its start value then). Prints the seconds the fits took (without start-up and file reading), then the fitted
parameters of each decay on a line."""

import os
import sys
import time

import numpy as np
from scipy.optimize import least_squares

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fitting", "data"))
from decay_model import component  # noqa: E402


def deviance_residuals(f, y):
    f = np.maximum(f, 1e-10)
    with np.errstate(divide="ignore", invalid="ignore"):
        t = np.where(y > 0, y * np.log(y / f), 0.0)
    d = np.maximum(2.0 * (f - y + t), 0.0)
    return np.sign(y - f) * np.sqrt(d)


def components(irf, taus):
    return [component(irf, tau) for tau in taus]


def main():
    lines = open(sys.argv[1]).read().split("\n")
    head = lines[0].split()
    mode, n, numexp = head[0], int(head[1]), int(head[2])
    held = len(head) > 3 and head[3] == "1"
    mask = np.array(lines[1].split(), dtype=float) > 0
    results = []
    if mode == "fixed":
        pats = np.array([lines[2 + r].split() for r in range(numexp + 1)], dtype=float)
        decays = np.array([l.split() for l in lines[3 + numexp:] if l.strip()], dtype=float)
        P = pats[:, mask].T
        start = time.perf_counter()
        for y in decays[:, mask]:
            w = 1.0 / np.maximum(y, 1.0)
            x0 = np.linalg.solve((P.T * w) @ P, (P.T * w) @ y)
            x0 = np.maximum(x0, 1e-6)
            r = least_squares(lambda x: deviance_residuals(P @ x, y), x0, bounds=(1e-6, np.inf), method="trf",
                              x_scale="jac", xtol=1e-10, ftol=1e-10, gtol=1e-10)
            results.append(r.x)
    else:
        irf = np.array(lines[2].split(), dtype=float)
        sv = np.array(lines[3].split(), dtype=float)
        decays = np.array([l.split() for l in lines[4:] if l.strip()], dtype=float)
        lo = np.full(sv.size, 1e-6)
        lo[0] = 0.0
        lo[2::2] = 1e-3

        first = 1 if held else 0

        def model(p):
            f = np.full(n, p[0])
            for e, row in enumerate(components(irf, p[2::2])):
                f = f + p[1 + 2 * e] * row
            return f[mask]

        def full(q):
            return np.concatenate(([sv[0]], q)) if held else q

        start = time.perf_counter()
        for y in decays:
            ym = y[mask]
            r = least_squares(lambda q: deviance_residuals(model(full(q)), ym), np.maximum(sv, lo + 1e-9)[first:],
                              bounds=(lo[first:], np.inf), method="trf", x_scale="jac", xtol=1e-10, ftol=1e-10,
                              gtol=1e-10)
            results.append(full(r.x))
    seconds = time.perf_counter() - start
    print(f"{seconds:.6f}")
    for x in results:
        print(" ".join(f"{v:.9g}" for v in x))


if __name__ == "__main__":
    main()
