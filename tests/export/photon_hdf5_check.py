"""The required fields of Photon-HDF5 0.4, checked on an open h5py file.

Written from the format's own description (its root, photon_data, setup and identity groups and
the measurement types), not from the exporter. `problems(h5)` lists, in words, every rule the
file breaks; an empty list is a valid file.
"""
import h5py
import numpy as np

SETUP_FIELDS = ["num_pixels", "num_spots", "num_spectral_ch", "num_polarization_ch", "num_split_ch",
                "modulated_excitation", "excitation_alternated", "lifetime"]

# Per measurement type: the fields of measurement_specs it requires, and the spectral channels
# its detectors_specs must name.
TYPES = {
    "smFRET": ([], 2),
    "smFRET-usALEX": (["alex_period", "alex_excitation_period1", "alex_excitation_period2"], 2),
    "smFRET-usALEX-3c": (["alex_period", "alex_excitation_period1", "alex_excitation_period2",
                          "alex_excitation_period3"], 3),
    "smFRET-nsALEX": (["laser_repetition_rate", "alex_excitation_period1", "alex_excitation_period2"], 2),
    "generic": ([], 0),
}


def text(v):
    if isinstance(v, h5py.Dataset):
        v = v[()]
    return bytes(v).decode("latin-1") if isinstance(v, (bytes, np.bytes_)) else str(v)


def scalar(h5, path):
    v = h5[path][()]
    return v.item() if hasattr(v, "item") else v


def problems(h5):
    out = []

    def need(path):
        if path not in h5:
            out.append("missing " + path)
            return False
        return True

    if text(h5.attrs.get("format_name", b"")) != "Photon-HDF5":
        out.append("root attribute format_name is not Photon-HDF5")
    if text(h5.attrs.get("format_version", b"")) != "0.4":
        out.append("root attribute format_version is not 0.4")
    for path in ["/description", "/photon_data", "/setup", "/identity"]:
        need(path)

    pd = "/photon_data"
    n = None
    if need(pd + "/timestamps"):
        ts = h5[pd + "/timestamps"]
        if ts.ndim != 1 or ts.dtype.kind not in "iu":
            out.append("timestamps are not a 1-D integer array")
        n = ts.shape[0]
        if n > 1 and np.any(np.diff(ts[()]) < 0):
            out.append("timestamps decrease")
    if need(pd + "/timestamps_specs/timestamps_unit"):
        if not scalar(h5, pd + "/timestamps_specs/timestamps_unit") > 0:
            out.append("timestamps_unit is not positive")

    detectors = np.array([], dtype=np.int64)
    if pd + "/detectors" in h5:
        d = h5[pd + "/detectors"]
        if d.ndim != 1 or d.dtype.kind not in "iu" or (n is not None and d.shape[0] != n):
            out.append("detectors are not an integer array as long as the timestamps")
        detectors = np.unique(d[()])
    have_nanotimes = pd + "/nanotimes" in h5
    if have_nanotimes:
        nt = h5[pd + "/nanotimes"]
        if nt.ndim != 1 or nt.dtype.kind not in "iu" or (n is not None and nt.shape[0] != n):
            out.append("nanotimes are not an integer array as long as the timestamps")
        for f in ["tcspc_unit", "tcspc_num_bins"]:
            if need(pd + "/nanotimes_specs/" + f) and not scalar(h5, pd + "/nanotimes_specs/" + f) > 0:
                out.append(f + " is not positive")
        if pd + "/nanotimes_specs/tcspc_num_bins" in h5 and nt.shape[0] and \
                nt[()].max() >= scalar(h5, pd + "/nanotimes_specs/tcspc_num_bins"):
            out.append("a nanotime is not below tcspc_num_bins")

    setup = {}
    for f in SETUP_FIELDS:
        if need("/setup/" + f):
            setup[f] = h5["/setup/" + f][()]
    if "lifetime" in setup and bool(setup["lifetime"]) != have_nanotimes:
        out.append("setup/lifetime is %s but the file %s nanotimes"
                   % (bool(setup["lifetime"]), "holds" if have_nanotimes else "holds no"))
    if "num_pixels" in setup:
        if setup["num_pixels"] < max(1, len(detectors)):
            out.append("num_pixels %d is less than the %d detectors of the photons"
                       % (setup["num_pixels"], max(1, len(detectors))))
        if setup["num_pixels"] > 1 and pd + "/detectors" not in h5:
            out.append("more than one pixel but no detectors array")
    if "excitation_alternated" in setup and "modulated_excitation" in setup:
        if bool(np.any(setup["excitation_alternated"])) and not bool(setup["modulated_excitation"]):
            out.append("an alternated excitation that is not modulated")

    ms = pd + "/measurement_specs"
    if ms in h5:
        if need(ms + "/measurement_type"):
            mtype = text(h5[ms + "/measurement_type"])
            if mtype not in TYPES:
                out.append("unknown measurement_type " + mtype)
            else:
                fields, spectral = TYPES[mtype]
                for f in fields:
                    need(ms + "/" + f)
                for c in range(1, spectral + 1):
                    need(ms + "/detectors_specs/spectral_ch%d" % c)
                if mtype == "smFRET-nsALEX" and not have_nanotimes:
                    out.append("smFRET-nsALEX without nanotimes")
                if mtype != "generic" and "num_spectral_ch" in setup and setup["num_spectral_ch"] < spectral:
                    out.append("num_spectral_ch is less than %s needs" % mtype)
                if "ALEX" in mtype and "modulated_excitation" in setup and not bool(setup["modulated_excitation"]):
                    out.append(mtype + " without modulated excitation")
        # Every detector the specs name is one the photons came from, and each photon's detector
        # is named; the channel counts of the setup match the channels named.
        specs = ms + "/detectors_specs"
        named = []
        if specs in h5:
            for kind, count in [("spectral", "num_spectral_ch"), ("polarization", "num_polarization_ch"),
                                ("split", "num_split_ch")]:
                chans = sorted(k for k in h5[specs].keys() if k.startswith(kind + "_ch"))
                if chans and count in setup and len(chans) != setup[count]:
                    out.append("%s names %d %s channels" % (count, len(chans), kind))
                if count in setup and setup[count] == 2 and len(chans) < 2:
                    out.append("%s is 2 without %s_ch1 and %s_ch2" % (count, kind, kind))
                for k in chans:
                    named.extend(np.atleast_1d(h5[specs + "/" + k][()]).tolist())
            for d in named:
                if d not in detectors:
                    out.append("detectors_specs names detector %d, which no photon has" % d)
            if any(k.startswith("spectral_ch") for k in h5[specs].keys()):
                for d in detectors.tolist():
                    if d not in named:
                        out.append("detector %d of the photons is in no spectral channel" % d)
    return out
