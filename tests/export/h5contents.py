#!/usr/bin/env python3
"""Prints every group, dataset and attribute of an HDF5 file as JSON, read with h5py.

Usage: h5contents.py FILE [WJF HEADERSIZE]
Lists under "problems" every rule of Photon-HDF5 0.5 the file breaks, read with h5py and with
PyTables (photon_hdf5_check.py).
With a raw photon file and its header size, also decodes its T2 or T3 records independently
(numpy) and reports whether the file's photon arrays equal them.
"""
import json
import os
import sys

import h5py
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import photon_hdf5_check  # noqa: E402


def value_of(v):
    if isinstance(v, bytes):
        try:
            utf8 = v.decode("utf-8")
        except UnicodeDecodeError:
            utf8 = None
        return {"bytes": v.decode("latin-1"), "utf8": utf8}
    if isinstance(v, np.ndarray):
        if v.dtype.kind == "S":
            return [value_of(x) for x in v.tolist()]
        return v.tolist() if v.size <= 64 else {"size": int(v.size)}
    if isinstance(v, np.generic):
        return v.item()
    return v


def describe(obj):
    d = {"kind": "dataset", "dtype": obj.dtype.str, "shape": list(obj.shape)}
    d["value"] = value_of(obj[()])
    return d


def decode(path, header_size):
    rec = np.fromfile(path, dtype="<u4", offset=header_size).astype(np.int64)
    special = (rec >> 31) & 1
    channel = (rec >> 25) & 0x3F
    return rec, special, channel


def check(h5, wjf, header_size):
    """Decodes the raw records on its own and compares them with the file's photon arrays."""
    rec, special, channel = decode(wjf, header_size)
    t3 = "photon_data/nanotimes" in h5
    time = rec & (0x3FF if t3 else 0x1FFFFFF)
    period = 1024 if t3 else 33554432
    ofl_step = np.where((special == 1) & (channel == 63), np.where(time == 0, 1, time) * period, 0)
    ofl = np.cumsum(ofl_step) - ofl_step
    photon = special == 0  # sync events and markers carry no photon
    ok = (np.array_equal(h5["photon_data/timestamps"][()], (ofl + time)[photon])
          and np.array_equal(h5["photon_data/detectors"][()], (channel + 1)[photon])
          and (not t3 or np.array_equal(h5["photon_data/nanotimes"][()], ((rec >> 10) & 0x7FFF)[photon])))
    return {"photons": int(photon.sum()), "equal": bool(ok)}


def main():
    out = {"objects": {}, "attributes": {}}
    with h5py.File(sys.argv[1], "r") as h5:
        def visit(name, obj):
            path = "/" + name
            if isinstance(obj, h5py.Dataset):
                out["objects"][path] = describe(obj)
            else:
                out["objects"][path] = {"kind": "group"}
            for k, v in obj.attrs.items():
                out["attributes"][path + "@" + k] = {"value": value_of(v)}
        for k, v in h5.attrs.items():
            out["attributes"]["/@" + k] = {"value": value_of(v)}
        h5.visititems(visit)
        if len(sys.argv) > 3:
            out["check"] = check(h5, sys.argv[2], int(sys.argv[3]))
    out["problems"] = photon_hdf5_check.check_file(sys.argv[1])
    json.dump(out, sys.stdout)


main()
