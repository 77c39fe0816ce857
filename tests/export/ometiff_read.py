#!/usr/bin/env python3
"""Reads OME-TIFF files with tifffile and prints, per file, what a reader of the format sees.

Usage: ometiff_read.py FILE...
For each file: its series' axes and shape, every value of the series' array in C order (NaN as
null), the names of its channels as its OME-XML gives them (null for none), and every warning
tifffile logged while it assembled the series (from the other files of a set too).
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
            channels = tifffile.xml2dict(tif.ome_metadata)["OME"]["Image"]["Pixels"].get("Channel", [])
            if isinstance(channels, dict):
                channels = [channels]
            out.append({"ome": tif.is_ome, "axes": series.axes, "shape": list(series.shape),
                        "values": values, "channels": [c.get("Name") for c in channels],
                        "warnings": handler.messages})
    json.dump(out, sys.stdout)


main()
