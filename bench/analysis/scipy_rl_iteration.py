"""Reference of the deconvolution benchmark: one Richardson-Lucy iteration on the image of the
file with the same cut kernel, by scipy.ndimage.convolve (edges renormalised by the part of the
kernel inside the image, as the device does: the weights' convolution of an all-ones image).

The file: a line "<nx> <ny> <kx> <ky>", a line of the kernel's kx * ky values row by row, then
the image's ny rows of nx values. Prints the seconds of one iteration (best of three)."""

import sys
import time

import numpy as np
from scipy import ndimage


def main():
    with open(sys.argv[1]) as f:
        nx, ny, kx, ky = (int(v) for v in f.readline().split())
        kern = np.array(f.readline().split(), dtype=np.float32).reshape(ky, kx)
        img = np.loadtxt(f, dtype=np.float32).reshape(ny, nx)
    weights = ndimage.convolve(np.ones_like(img), kern, mode="constant", cval=0.0)

    def conv(a):
        return ndimage.convolve(a, kern, mode="constant", cval=0.0) / weights

    d = img + 1.0
    u = np.ones_like(img)
    norm = conv(np.ones_like(img))
    best = float("inf")
    for _ in range(3):
        t = time.perf_counter()
        c = conv(u)
        r = conv(d / np.maximum(c, 1e-6))
        u = u * r / np.maximum(norm, 1e-8)
        best = min(best, time.perf_counter() - t)
    print(best)


if __name__ == "__main__":
    main()
