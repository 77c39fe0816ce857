"""Reference of the correlation benchmark: the time tags of the file (little-endian int64) binned
into a trace of <bin> time-tag units and autocorrelated by multipletau with 16 lags a level, on
one thread; the binning is timed with the correlation. Prints the seconds (best of <runs>), then
a line per lag: the lag in time-tag units and G."""

import os
import sys
import time

# numpy's linear algebra must not spread over the cores: the reference runs on one.
for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[name] = "1"

import multipletau  # noqa: E402
import numpy as np  # noqa: E402


def main():
    tags = np.fromfile(sys.argv[1], dtype="<i8")
    width, runs = int(sys.argv[2]), int(sys.argv[3])
    best, curve = None, None
    for _ in range(runs):
        start = time.perf_counter()
        trace = np.bincount((tags - tags[0]) // width).astype(np.float64)
        curve = multipletau.autocorrelate(trace, m=16, deltat=width, normalize=True)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    print(best)
    for lag, g in curve[1:]:
        print(lag, g)


main()
