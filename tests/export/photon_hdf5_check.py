"""A validator of Photon-HDF5 0.5 files, run on an open h5py file.

Written from the format's own field list and descriptions (the root, photon_data, setup, sample
and identity groups, the measurement types with the fields each requires, and the description
every field carries as its TITLE attribute), not from the exporter; the format's reference
validator is a package that cannot be installed here. `problems(h5)` lists, in words, every rule
the file breaks; an empty list is a valid file.
"""
import re

import h5py
import numpy as np

FORMAT_VERSION = "0.5"

# The fields of the format: path, kind ("group", "str", "int", "float", "bool", "int[]",
# "float[]", "bool[]", "int[2]") and the description the field's TITLE must carry.
FIELDS = {
    "/": ("group", "A file format for photon-counting detector based single-molecule spectroscopy experiments."),
    "/description": ("str", "A user-defined comment describing the data file."),
    "/acquisition_duration": ("float", "Measurement duration in seconds."),
    "/photon_data": ("group", "Group containing arrays of photon-data."),
    "/photon_data/timestamps": ("int[]", "Array of photon timestamps."),
    "/photon_data/detectors": ("int[]", "Array of detector numbers for each timestamp."),
    "/photon_data/nanotimes": ("int[]", "TCSPC photon arrival time (nanotimes)."),
    "/photon_data/particles": ("int[]", "Particle labels (integers) for each timestamp."),
    "/photon_data/timestamps_specs": ("group", "Specifications for timestamps."),
    "/photon_data/timestamps_specs/timestamps_unit": ("float", "Time in seconds of 1-unit increment in timestamps."),
    "/photon_data/nanotimes_specs": ("group", "Group for nanotime-specific data."),
    "/photon_data/nanotimes_specs/tcspc_unit": ("float", "TCSPC time bin duration in seconds (nanotimes unit)."),
    "/photon_data/nanotimes_specs/tcspc_num_bins": ("int", "Number of TCSPC bins."),
    "/photon_data/nanotimes_specs/tcspc_range": ("float", "TCSPC full-scale range in seconds."),
    "/photon_data/nanotimes_specs/tau_accept_only": ("float", "Intrinsic Acceptor lifetime (seconds)."),
    "/photon_data/nanotimes_specs/tau_donor_only": ("float", "Intrinsic Donor lifetime (seconds)."),
    "/photon_data/nanotimes_specs/tau_fret_donor": ("float", "Donor lifetime in presence of Acceptor (seconds)."),
    "/photon_data/nanotimes_specs/inverse_fret_rate": (
        "float", "FRET energy transfer lifetime (seconds). Inverse of the rate of D*A -> DA*."),
    "/photon_data/measurement_specs": (
        "group", "Metadata necessary for interpretation of the particular type of measurement."),
    "/photon_data/measurement_specs/measurement_type": ("str", "Name of the measurement the data represents."),
    "/photon_data/measurement_specs/laser_repetition_rate": ("float", "Excitation laser repetition rate in Hertz."),
    "/photon_data/measurement_specs/alex_period": (
        "float", "Period of laser alternation in us-ALEX measurements in timestamps units."),
    "/photon_data/measurement_specs/alex_offset": (
        "float", "Time offset (in timestamps unit) to be applied to timestamps in order to obtain the ALEX "
                 "histogram."),
    "/photon_data/measurement_specs/detectors_specs": ("group", "Group for detector-specific data."),
    "/setup": ("group", "Information about the experimental setup."),
    "/setup/num_pixels": ("int", "Total number of detector pixels."),
    "/setup/num_spots": ("int", "Number of excitation or detection spots."),
    "/setup/num_spectral_ch": ("int", "Number of distinct detection spectral channels."),
    "/setup/num_polarization_ch": ("int", "Number of distinct detection polarization channels."),
    "/setup/num_split_ch": (
        "int", "Number of distinct detection channels detecting the same spectral band and polarization states."),
    "/setup/modulated_excitation": (
        "bool", "True (or 1) if there is any form of intentional excitation modulation or laser alternation "
                "(this includes CW-ALEX and ns-ALEX)."),
    "/setup/excitation_alternated": (
        "bool[]", "Boolean array, one element per excitation source. True/1 if the respective excitation source "
                  "is alternated, False/0 otherwise."),
    "/setup/lifetime": (
        "bool", "True (or 1) if the measurements includes a nanotimes array of (usually sub-ns resolution) "
                "photon arrival times with respect to a laser pulse (as in TCSPC measurements)."),
    "/setup/excitation_wavelengths": (
        "float[]", "List of excitation wavelengths (laser wavelengths) in increasing order (unit: meter)."),
    "/setup/excitation_cw": (
        "bool[]", "For each excitation source, this field indicates whether excitation is continuous wave (CW), "
                  "True (or 1), or pulsed, False (or 0)."),
    "/setup/detection_wavelengths": (
        "float[]", "Reference wavelengths (in meters) for each detection spectral band. This array is ordered in "
                   "increasing order of wavelengths. The first element refers to `spectral_ch1`, the second to "
                   "`spectral_ch2` and so on."),
    "/sample": ("group", "Information about the measured sample."),
    "/sample/num_dyes": ("int", "Number of different dyes present in the samples."),
    "/sample/dye_names": ("str", "String containing a comma-separated list of dye or fluorophore names."),
    "/sample/buffer_name": ("str", "A descriptive name for the buffer."),
    "/sample/sample_name": ("str", "A descriptive name for the sample."),
    "/identity": ("group", "Information about the Photon-HDF5 data file."),
    "/identity/author": ("str", "Author of the data file."),
    "/identity/author_affiliation": ("str", "Company or institution the author is affiliated with."),
    "/identity/creation_time": (
        "str", 'Photon-HDF5 file creation time with the following format: "YYYY-MM-DD HH:MM:SS".'),
    "/identity/software": ("str", "Software used to save the Photon-HDF5 file."),
    "/identity/software_version": ("str", "Version of the software used to save the Photon-HDF5 file."),
    "/identity/format_name": ("str", "Name of the file format."),
    "/identity/format_version": ("str", "Version for the Photon-HDF5 format."),
    "/identity/format_url": ("str", "Official URL for the Photon-HDF5 format."),
    "/identity/filename": (
        "str", "Original file name of the Photon-HDF5 file, including the extension, without any path."),
    "/identity/filename_full": (
        "str", "Original file name of the Photon-HDF5 file, including the extension, with full path."),
}

ORDINALS = ["first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth"]


def ordinal(n):
    return ORDINALS[n - 1] if 1 <= n <= len(ORDINALS) else "%dth" % n


def numbered_field(path):
    """The kind and description of a numbered field (channels, excitation periods), or None."""
    m = re.fullmatch(r"/photon_data/measurement_specs/alex_excitation_period([1-9][0-9]*)", path)
    if m:
        return ("int[2]", "Values pair (start-stop range, in timestamps or nanotimes units) identifying the "
                          "excitation period for the %s wavelength (in `excitation_wavelengths`)."
                % ordinal(int(m.group(1))))
    m = re.fullmatch(r"/photon_data/measurement_specs/detectors_specs/(spectral|split|polarization)_ch([1-9][0-9]*)",
                     path)
    if not m:
        return None
    kind, n = m.group(1), int(m.group(2))
    if kind == "spectral":
        if n == 1:
            return ("int[]", "Pixel IDs for the first spectral channel (i.e. donor in a 2-color smFRET measurement).")
        if n == 2:
            return ("int[]", "Pixel IDs for the first spectral channel (i.e. acceptor in a 2-color smFRET "
                             "measurement).")
        return ("int[]", "Pixel IDs for the %s spectral channel." % ordinal(n))
    if kind == "split":
        return ("int[]", "Pixel ID(s) for the %s channel splitted through a non-polarizing beam splitter." % ordinal(n))
    return ("int[]", "Pixel IDs for the %s polarization channel." % ordinal(n))


def field(path):
    return FIELDS.get(path) or numbered_field(path)


# Per measurement type: the fields of measurement_specs it requires, the spectral channels it
# names, whether it holds nanotimes, and how many sources take turns.
TYPES = {
    "smFRET": ([], 2, None, 0),
    "smFRET-usALEX": (["alex_period", "alex_excitation_period1", "alex_excitation_period2"], 2, False, 2),
    "smFRET-usALEX-3c": (["alex_period", "alex_excitation_period1", "alex_excitation_period2",
                          "alex_excitation_period3"], 3, False, 3),
    "smFRET-nsALEX": (["laser_repetition_rate", "alex_excitation_period1", "alex_excitation_period2"], 2, True, 2),
    "generic": ([], 0, None, None),
}

DATE = re.compile(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}")


def raw_text(value):
    if isinstance(value, h5py.Dataset):
        value = value[()]
    if isinstance(value, np.ndarray) and value.shape == ():
        value = value[()]
    return value


def text(value):
    """The text of a string field or attribute, UTF-8."""
    value = raw_text(value)
    if isinstance(value, (bytes, np.bytes_)):
        return bytes(value).decode("utf-8", errors="replace")
    return str(value)


def scalar(h5, path):
    v = h5[path][()]
    return v.item() if hasattr(v, "item") else v


def kind_problem(obj, kind):
    """Why a dataset is not of the field's kind, or None."""
    if kind == "group":
        return None if isinstance(obj, h5py.Group) else "is not a group"
    if not isinstance(obj, h5py.Dataset):
        return "is not a dataset"
    dt = obj.dtype
    base = kind.split("[")[0]
    array = "[" in kind
    if kind == "int[2]":
        if obj.shape != (2,):
            return "is not a pair of values"
    elif array:
        if obj.ndim > 1:
            return "is not a scalar or 1-D array"
    elif obj.shape != ():
        return "is not a scalar"
    if base == "str":
        return None if dt.kind in "SUO" else "is not a string"
    if base == "int":
        return None if dt.kind in "iu" else "is not an integer"
    if base == "float":
        return None if dt.kind in "iuf" else "is not a number"
    if base == "bool":
        if dt.kind == "b":
            return None
        if dt.kind in "iu":
            values = np.atleast_1d(obj[()])
            return None if np.all((values == 0) | (values == 1)) else "is not a Boolean (0 or 1)"
        return "is not a Boolean"
    return None


def string_problem(path, value, type_id):
    """A text that is not UTF-8, or whose type says another character set."""
    value = raw_text(value)
    if not isinstance(value, (bytes, np.bytes_)):
        return None
    try:
        decoded = bytes(value).decode("utf-8")
    except UnicodeDecodeError:
        return "%s is not UTF-8 text" % path
    if any(ord(c) > 127 for c in decoded) and type_id is not None and type_id.get_cset() != h5py.h5t.CSET_UTF8:
        return "%s holds UTF-8 text in a string type of another character set" % path
    return None


def problems(h5):
    out = []

    def need(path):
        if path not in h5:
            out.append("missing " + path)
            return False
        return True

    # The root, and every node's name, kind, description and text.
    if text(h5.attrs.get("format_name", b"")) != "Photon-HDF5":
        out.append("root attribute format_name is not Photon-HDF5")
    if text(h5.attrs.get("format_version", b"")) != FORMAT_VERSION:
        out.append("root attribute format_version is not " + FORMAT_VERSION)

    def check_node(path, obj):
        spec = field(path)
        if spec is None:
            if not path.startswith("/user") and "/user/" not in path:
                out.append("%s is no field of Photon-HDF5 %s" % (path, FORMAT_VERSION))
            return
        kind, description = spec
        problem = kind_problem(obj, kind)
        if problem:
            out.append("%s %s" % (path, problem))
        title = obj.attrs.get("TITLE")
        if title is None or text(title) == "":
            out.append("Empty TITLE attribute for " + path)
        elif text(title) != description:
            out.append("TITLE of %s is not the standard's description: %r" % (path, text(title)))
        if isinstance(obj, h5py.Dataset) and obj.dtype.kind == "S":
            problem = string_problem(path, obj, obj.id.get_type())
            if problem:
                out.append(problem)
        for name, value in obj.attrs.items():
            try:
                attr_type = obj.attrs.get_id(name).get_type()
            except Exception:  # noqa: BLE001 -- an attribute h5py cannot open is reported below
                attr_type = None
            problem = string_problem(path + "@" + name, value, attr_type)
            if problem:
                out.append(problem)

    check_node("/", h5)
    h5.visititems(lambda name, obj: check_node("/" + name, obj))

    for path in ["/description", "/acquisition_duration", "/photon_data", "/setup", "/identity"]:
        need(path)
    if "/acquisition_duration" in h5 and not scalar(h5, "/acquisition_duration") >= 0:
        out.append("acquisition_duration is negative")

    # Photon data.
    pd = "/photon_data"
    n = None
    if need(pd + "/timestamps"):
        ts = h5[pd + "/timestamps"][()]
        n = ts.shape[0] if ts.ndim == 1 else None
        if n and n > 1 and np.any(np.diff(ts) < 0):
            out.append("timestamps decrease")
    if need(pd + "/timestamps_specs/timestamps_unit"):
        if not scalar(h5, pd + "/timestamps_specs/timestamps_unit") > 0:
            out.append("timestamps_unit is not positive")

    detectors = np.array([], dtype=np.int64)
    if pd + "/detectors" in h5:
        d = h5[pd + "/detectors"]
        if n is not None and d.shape != (n,):
            out.append("detectors are not as many as the timestamps")
        detectors = np.unique(d[()])
    have_nanotimes = pd + "/nanotimes" in h5
    if have_nanotimes:
        nt = h5[pd + "/nanotimes"]
        if n is not None and nt.shape != (n,):
            out.append("nanotimes are not as many as the timestamps")
        specs = pd + "/nanotimes_specs/"
        for f in ["tcspc_unit", "tcspc_num_bins", "tcspc_range"]:
            if need(specs + f) and not scalar(h5, specs + f) > 0:
                out.append(f + " is not positive")
        if all(specs + f in h5 for f in ["tcspc_unit", "tcspc_num_bins", "tcspc_range"]):
            expected = scalar(h5, specs + "tcspc_unit") * scalar(h5, specs + "tcspc_num_bins")
            if not np.isclose(scalar(h5, specs + "tcspc_range"), expected, rtol=1e-9):
                out.append("tcspc_range is not tcspc_unit times tcspc_num_bins")
        if specs + "tcspc_num_bins" in h5 and nt.shape[0] and nt[()].max() >= scalar(h5, specs + "tcspc_num_bins"):
            out.append("a nanotime is not below tcspc_num_bins")

    # Setup.
    setup = {}
    for f in ["num_pixels", "num_spots", "num_spectral_ch", "num_polarization_ch", "num_split_ch",
              "modulated_excitation", "excitation_alternated", "lifetime"]:
        if need("/setup/" + f):
            setup[f] = h5["/setup/" + f][()]
    for f in ["num_pixels", "num_spots", "num_spectral_ch", "num_polarization_ch", "num_split_ch"]:
        if f in setup and not setup[f] >= 1:
            out.append("setup/%s is not at least 1" % f)
    if "lifetime" in setup and bool(setup["lifetime"]) != have_nanotimes:
        out.append("setup/lifetime is %s but the file %s nanotimes"
                   % (bool(setup["lifetime"]), "holds" if have_nanotimes else "holds no"))
    if "num_pixels" in setup:
        if setup["num_pixels"] < max(1, len(detectors)):
            out.append("num_pixels %d is less than the %d detectors of the photons"
                       % (setup["num_pixels"], max(1, len(detectors))))
        if setup["num_pixels"] > 1 and pd + "/detectors" not in h5:
            out.append("more than one pixel but no detectors array")
    alternated = np.atleast_1d(setup.get("excitation_alternated", np.array([], dtype=bool))).astype(bool)
    if "modulated_excitation" in setup and alternated.any() and not bool(setup["modulated_excitation"]):
        out.append("an alternated excitation that is not modulated")
    sources = len(alternated)
    for f in ["excitation_wavelengths", "excitation_cw"]:
        if "/setup/" + f in h5 and np.atleast_1d(h5["/setup/" + f][()]).shape[0] != sources:
            out.append("setup/%s does not have one entry per excitation source (%d)" % (f, sources))
    if "/setup/excitation_wavelengths" in h5:
        wl = np.atleast_1d(h5["/setup/excitation_wavelengths"][()]).astype(float)
        if np.any(np.diff(wl) < 0):
            out.append("excitation_wavelengths are not in increasing order")
        if np.any((wl < 100e-9) | (wl > 2e-6)):
            out.append("excitation_wavelengths %s are no wavelengths of light in metres" % wl.tolist())

    # Measurement specs: the type and the fields it requires.
    ms = pd + "/measurement_specs"
    specs = ms + "/detectors_specs"
    if need(ms) and need(ms + "/measurement_type"):
        mtype = text(h5[ms + "/measurement_type"])
        if mtype not in TYPES:
            out.append("unknown measurement_type " + mtype)
        else:
            fields, spectral, nanotimes, turns = TYPES[mtype]
            for f in fields:
                need(ms + "/" + f)
            for c in range(1, spectral + 1):
                need(specs + "/spectral_ch%d" % c)
            if nanotimes is not None and nanotimes != have_nanotimes:
                out.append("%s %s nanotimes" % (mtype, "needs" if nanotimes else "holds no"))
            if mtype != "generic":
                if "num_spectral_ch" in setup and setup["num_spectral_ch"] != spectral:
                    out.append("num_spectral_ch is not the %d channels of %s" % (spectral, mtype))
                if turns and (sources != turns or not alternated.all()):
                    out.append("%s needs %d alternated excitation sources" % (mtype, turns))
                if turns == 0 and (sources != 1 or alternated.any()):
                    out.append("%s needs one excitation source, not alternated" % mtype)
            elif alternated.any():
                # The generic type says how its sources take turns.
                needed = "laser_repetition_rate" if have_nanotimes else "alex_period"
                need(ms + "/" + needed)
    # Every channel kind of more than one channel names its channels; every detector named is a
    # pixel of the photons, and every pixel of the photons is in a channel.
    named = []
    for kind, count in [("spectral", "num_spectral_ch"), ("polarization", "num_polarization_ch"),
                        ("split", "num_split_ch")]:
        chans = sorted(k for k in (h5[specs].keys() if specs in h5 else []) if k.startswith(kind + "_ch"))
        if count in setup and setup[count] > 1:
            for c in range(1, int(setup[count]) + 1):
                need(specs + "/%s_ch%d" % (kind, c))
        if chans and count in setup and len(chans) > max(1, setup[count]):
            out.append("%s is %d but %d %s channels are named" % (count, setup[count], len(chans), kind))
        ids = [np.atleast_1d(h5[specs + "/" + k][()]).tolist() for k in chans]
        for d in sum(ids, []):
            if d not in detectors:
                out.append("detectors_specs names detector %d, which no photon has" % d)
        if count in setup and setup[count] > 1:
            named_here = set(sum(ids, []))
            for d in detectors.tolist():
                if d not in named_here:
                    out.append("detector %d of the photons is in no %s channel" % (d, kind))
        named.extend(sum(ids, []))

    # Identity.
    ident = "/identity"
    if ident in h5:
        if ident + "/format_version" in h5 and text(h5[ident + "/format_version"]) != FORMAT_VERSION:
            out.append("identity/format_version is not " + FORMAT_VERSION)
        if ident + "/format_name" in h5 and text(h5[ident + "/format_name"]) != "Photon-HDF5":
            out.append("identity/format_name is not Photon-HDF5")
        if ident + "/creation_time" in h5 and not DATE.fullmatch(text(h5[ident + "/creation_time"])):
            out.append("identity/creation_time is not YYYY-MM-DD HH:MM:SS")

    # Sample.
    if "/sample/num_dyes" in h5 and "/sample/dye_names" in h5:
        names = [x for x in text(h5["/sample/dye_names"]).split(",") if x.strip()]
        if names and len(names) != scalar(h5, "/sample/num_dyes"):
            out.append("num_dyes is not the number of dye_names")
    return out
