#!/usr/bin/env python3
"""Reads OME-TIFF files with tifffile and prints, per file, what a reader of the format sees.

Usage: ometiff_read.py FILE...
For each file: its series' axes and shape, every value of the series' array in C order (NaN as
null), and every warning tifffile logged while it assembled the series (from the other files of a
set too).
"""
import json
import logging
import math
import sys

import tifffile


class Collect(logging.Handler):
    def __init__(self):
        super().__init__()
        self.messages = []

    def emit(self, record):
        self.messages.append(record.getMessage())


def main():
    handler = Collect()
    logging.getLogger("tifffile").addHandler(handler)
    out = []
    for path in sys.argv[1:]:
        handler.messages = []
        with tifffile.TiffFile(path) as tif:
            series = tif.series[0]
            values = [None if math.isnan(v) else v for v in series.asarray().ravel().tolist()]
            out.append({"ome": tif.is_ome, "axes": series.axes, "shape": list(series.shape),
                        "values": values, "warnings": handler.messages})
    json.dump(out, sys.stdout)


main()
