"""References of the burst search benchmark (bench/analysis/BurstSearchBench.cpp) on its photons:
<file of records> <m> <max distance> <channel groups>.

The reference: windows of m photons whose span is below the threshold's are dense; each run of
dense windows is a burst, holding the photons of its first window not counted before and the
dense photons after it; a run open at the end counts.

Prints the numpy search's bursts, photons and seconds, then the numba loop's bursts, photons and
seconds and the bare numba search's seconds (-1 where numba is missing)."""
import sys, time, numpy as np
path, m, maxdist = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rec = np.fromfile(path, dtype=np.dtype([('t', '<i8'), ('d', '<u2'), ('c', 'u1'), ('k', 'u1')]))
t = rec['t']
start = time.perf_counter()
dense = np.zeros(len(t), dtype=bool)
dense[m - 1:] = (t[m - 1:] - t[:len(t) - m + 1]) < maxdist
d = dense.astype(np.int8)
edges = np.diff(np.concatenate(([0], d, [0])))
starts = np.flatnonzero(edges == 1)
ends = np.flatnonzero(edges == -1)
prev_end = np.concatenate(([0], ends[:-1]))
lo = np.maximum(starts - m + 1, prev_end)
photons = int((ends - lo).sum())
seconds = time.perf_counter() - start
print(len(starts), photons, seconds)
# The same search as one loop compiled by numba doing the finder's work (each counted photon adds
# to its channel's count and micro-time sum, which go to the channel's groups when the burst ends;
# the bursts kept), and the bare search (bursts and their photons counted, nothing kept); each
# compiled on a few photons before it is timed. -1 where numba is missing.
try:
    import numba
except ImportError:
    numba = None
if numba is None:
    print(-1, -1, -1, -1)
else:
    @numba.njit
    def bare(t, m, maxdist):
        counted, inside, bursts, photons = 0, False, 0, 0
        for i in range(m - 1, len(t)):
            if t[i - m + 1] > 0 and t[i] - t[i - m + 1] < maxdist:
                photons += i + 1 - (counted if inside else max(i + 1 - m, counted))
                counted, inside = i + 1, True
            elif inside:
                bursts += 1
                inside = False
        return bursts + inside, photons
    @numba.njit
    def close(out, bursts, start, end, full, n, lt, members, groups):
        out[bursts, 0], out[bursts, 1], out[bursts, 2] = start, end, full
        out[bursts, 3:] = 0
        for c in members:
            for g in range(3):
                if (groups[c] >> g) & 1:
                    out[bursts, 3 + 2 * g] += n[c]
                    out[bursts, 4 + 2 * g] += lt[c]
            n[c] = 0
            lt[c] = 0
    @numba.njit
    def search(t, ch, dt, groups, members, m, maxdist, out):
        counted, inside, bursts, full = 0, False, 0, 0
        n = np.zeros(256, np.int64)
        lt = np.zeros(256, np.int64)
        start, end = 0, 0
        for i in range(m - 1, len(t)):
            now, oldest = t[i], t[i - m + 1]
            if oldest > 0 and now - oldest < maxdist:
                first = i
                if not inside:
                    full, start, inside = 0, now, True
                    first = max(i + 1 - m, counted)
                for k in range(first, i + 1):
                    full += 1
                    n[ch[k]] += 1
                    lt[ch[k]] += dt[k]
                counted = i + 1
                end = now
            elif inside:
                close(out, bursts, start, end, full, n, lt, members, groups)
                bursts += 1
                inside = False
        if inside:
            close(out, bursts, start, end, full, n, lt, members, groups)
            bursts += 1
        return bursts
    groups = np.array([int(g) for g in sys.argv[4].split(',')], dtype=np.int64)
    members = np.flatnonzero(groups).astype(np.int64)
    ch, dt = rec['c'].astype(np.int64), rec['d'].astype(np.int64)
    out = np.zeros((len(t) // m + 2, 9), dtype=np.int64)
    search(t[:10000], ch[:10000], dt[:10000], groups, members, m, maxdist, out)
    start = time.perf_counter()
    n = search(t, ch, dt, groups, members, m, maxdist, out)
    seconds = time.perf_counter() - start
    bare(t[:10000], m, maxdist)
    start = time.perf_counter()
    bare_bursts, bare_photons = bare(t, m, maxdist)
    bare_seconds = time.perf_counter() - start
    if (bare_bursts, bare_photons) != (n, int(out[:n, 2].sum())):
        sys.exit('the bare numba search found other bursts')
    print(n, int(out[:n, 2].sum()), seconds, bare_seconds)
