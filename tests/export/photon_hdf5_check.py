"""A validator of Photon-HDF5 0.5 files: the rules of the format's reference validator, and more.

The names, kinds and descriptions of the fields come from the format's own field table
(photon_hdf5_fields/fields.json, MIT licence beside it), never from the exporter. A file is read
twice: with h5py for what it holds (the fields each measurement type requires, the channels, the
excitation sources), and with PyTables, which the reference validator reads files with, for the
TITLE of every node and for the single-value texts, which it must get as text (a scalar string
dataset without the attribute FLAVOR = "python" comes back as an array). `check_file(path)` lists,
in words, every rule the file breaks; an empty list is a valid file.
"""
import json
import os
import re
import warnings

import h5py
import numpy as np

FORMAT_VERSION = "0.5"
TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "photon_hdf5_fields", "fields.json")

ORDINALS = ["first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth"]


def ordinal(n):
    if 1 <= n <= len(ORDINALS):
        return ORDINALS[n - 1]
    suffix = "th" if 10 <= n % 100 <= 20 else {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
    return "%d%s" % (n, suffix)


def expand(description, number):
    """The description of the numbered field `number` (channel or excitation period, from 1).

    The table writes the number into its texts: {NTH} as an ordinal word, {NW} as the number, {DA}
    as the channel's role in a two-colour FRET measurement ("donor" for 1, "acceptor" for 2); the
    part between "!!" marks holds only where its {DA} has a value.
    """
    role = {1: "donor", 2: "acceptor"}.get(number)
    head, mark, rest = description.partition("!!")
    if mark:
        optional, _, tail = rest.partition("!!")
        description = head + (optional if role or "{DA}" not in optional else "") + tail
    return description.replace("{NTH}", ordinal(number)).replace("{NW}", str(number)).replace("{DA}", role or "")


def load_table(path=TABLE):
    """(pattern, kind, description) per field; a pattern's one group is the field's number."""
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    fields = []
    for key, (description, kind) in table.items():
        name = key if key.startswith("/") else "/" + key  # one entry of the table lacks its slash
        pattern = ""
        for token in re.split(r"(\?N|!M)", name):
            pattern += {"?N": "[0-9]*", "!M": "([1-9][0-9]*)"}.get(token, re.escape(token))
        fields.append((re.compile(pattern), kind, description))
    return fields


FIELDS = load_table()


def field(path):
    """The kind and the TITLE the format gives the node `path`, or None for no field of it."""
    for pattern, kind, description in FIELDS:
        m = pattern.fullmatch(path)
        if m:
            return kind, expand(description, int(m.group(1))) if m.groups() else description
    return None


# What the format says of the values of some fields, beyond the table's kind.
BOOLEANS = {"/setup/modulated_excitation", "/setup/lifetime", "/setup/excitation_alternated",
            "/setup/excitation_cw"}
INTEGERS = {"/setup/num_pixels", "/setup/num_spots", "/setup/num_spectral_ch", "/setup/num_polarization_ch",
            "/setup/num_split_ch", "/photon_data/nanotimes_specs/tcspc_num_bins", "/sample/num_dyes",
            "/photon_data/timestamps", "/photon_data/detectors", "/photon_data/nanotimes"}
PAIR = re.compile(r"/photon_data[0-9]*/measurement_specs/alex_excitation_period[1-9][0-9]*")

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


def kind_problem(path, obj, kind):
    """Why a node is not of the field's kind, or None."""
    if kind == "group":
        return None if isinstance(obj, h5py.Group) else "is not a group"
    if not isinstance(obj, h5py.Dataset):
        return "is not a dataset"
    dt = obj.dtype
    if kind == "string":
        if dt.kind not in "SUO":
            return "is not a string"
        return None if obj.shape == () else "is not a single text"
    if kind == "scalar" and obj.shape != ():
        return "is not a scalar"
    if kind == "array" and obj.ndim < 1:
        return "is not an array"
    if PAIR.fullmatch(path) and obj.shape != (2,):
        return "is not a pair of values"
    if kind in ("scalar", "array") and dt.kind not in "iufb" and not (kind == "array" and dt.kind in "SUO"):
        return "is not a number"
    if path in INTEGERS and dt.kind not in "iub":
        return "is not an integer"
    if path in BOOLEANS and dt.kind != "b":
        values = np.atleast_1d(obj[()])
        if dt.kind not in "iu" or not np.all((values == 0) | (values == 1)):
            return "is not a Boolean (0 or 1)"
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


def problems(h5, titled=None):
    """The rules an open h5py file breaks. `titled` collects the paths whose TITLE is wrong."""
    out = []
    titled = set() if titled is None else titled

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
        problem = kind_problem(path, obj, kind)
        if problem:
            out.append("%s %s" % (path, problem))
        title = obj.attrs.get("TITLE")
        if title is None or text(title) == "":
            out.append("Empty TITLE attribute for " + path)
            titled.add(path)
        elif text(title) != description:
            out.append("TITLE of %s is not the format's description: %r" % (path, text(title)))
            titled.add(path)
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

    # Setup: the detection channels, and the excitation sources, each continuous or pulsed at its
    # rate.
    setup = {}
    for f in ["num_pixels", "num_spots", "num_spectral_ch", "num_polarization_ch", "num_split_ch",
              "modulated_excitation", "excitation_alternated", "lifetime", "excitation_cw"]:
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
    for f in ["excitation_wavelengths", "excitation_cw", "laser_repetition_rates"]:
        if "/setup/" + f in h5 and np.atleast_1d(h5["/setup/" + f][()]).shape[0] != sources:
            out.append("setup/%s does not have one entry per excitation source (%d)" % (f, sources))
    if "/setup/excitation_wavelengths" in h5:
        wl = np.atleast_1d(h5["/setup/excitation_wavelengths"][()]).astype(float)
        if np.any(np.diff(wl) < 0):
            out.append("excitation_wavelengths are not in increasing order")
        if np.any((wl < 100e-9) | (wl > 2e-6)):
            out.append("excitation_wavelengths %s are no wavelengths of light in metres" % wl.tolist())
    if "excitation_cw" in setup:
        cw = np.atleast_1d(setup["excitation_cw"]).astype(bool)
        pulsed = ~cw
        if "lifetime" in setup and bool(setup["lifetime"]) and not pulsed.any():
            out.append("setup/lifetime, but no excitation source is pulsed")
        if pulsed.any() and need("/setup/laser_repetition_rates"):
            rates = np.atleast_1d(h5["/setup/laser_repetition_rates"][()]).astype(float)
            if rates.shape == cw.shape:
                if np.any(rates[pulsed] <= 0) or np.any(rates[cw] != 0):
                    out.append("laser_repetition_rates %s are not positive for the pulsed sources and 0 for "
                               "the continuous ones %s" % (rates.tolist(), cw.tolist()))
                single = pd + "/measurement_specs/laser_repetition_rate"
                if single in h5 and np.any(rates[pulsed] != scalar(h5, single)):
                    out.append("measurement_specs/laser_repetition_rate is not the pulsed sources' rate")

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
    # pixel of the photons, every pixel of the photons is in a channel, and the pixels named are
    # the setup's.
    named = set()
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
        named.update(sum(ids, []))
    if named and "num_pixels" in setup and len(named) != setup["num_pixels"]:
        out.append("num_pixels is %d but the channels name %d pixels" % (setup["num_pixels"], len(named)))

    # Identity.
    ident = "/identity"
    if ident in h5:
        if ident + "/format_version" in h5 and text(h5[ident + "/format_version"]) != FORMAT_VERSION:
            out.append("identity/format_version is not " + FORMAT_VERSION)
        if ident + "/format_name" in h5 and text(h5[ident + "/format_name"]) != "Photon-HDF5":
            out.append("identity/format_name is not Photon-HDF5")
        for group in [ident, "/provenance"]:
            for f in ["creation_time", "modification_time"]:
                if group + "/" + f in h5 and not DATE.fullmatch(text(h5[group + "/" + f])):
                    out.append("%s/%s is not YYYY-MM-DD HH:MM:SS" % (group[1:], f))

    # Sample.
    if "/sample/num_dyes" in h5 and "/sample/dye_names" in h5:
        names = [x for x in text(h5["/sample/dye_names"]).split(",") if x.strip()]
        if names and len(names) != scalar(h5, "/sample/num_dyes"):
            out.append("num_dyes is not the number of dye_names")
    return out


def tables_problems(path, titled=frozenset()):
    """What PyTables, as the reference validator uses it, cannot read of the file: a node it does
    not know, a TITLE it reads otherwise than the format's (beside the `titled` paths, already
    told), a single-value text it returns as no text, and every warning it gives."""
    import tables  # Debian's python3-tables

    out = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            with tables.open_file(path, "r") as t:
                for node in t.walk_nodes("/"):
                    where = node._v_pathname
                    spec = field(where)
                    if spec is None:
                        continue  # told by the h5py pass
                    kind, description = spec
                    if isinstance(node, tables.UnImplemented):
                        out.append("PyTables cannot read %s" % where)
                        continue
                    if where not in titled and node._v_title != description:
                        out.append("PyTables reads the TITLE of %s as %r" % (where, node._v_title))
                    if kind == "string" and isinstance(node, tables.Leaf):
                        value = node.read()
                        if not isinstance(value, (bytes, str)):
                            out.append("PyTables reads %s as %s, not as text" % (where, type(value).__name__))
        except Exception as e:  # noqa: BLE001 -- any failure to read is a finding
            out.append("PyTables cannot read the file: %s: %s" % (type(e).__name__, e))
    out.extend("PyTables warns: %s" % w.message for w in caught)
    return out


def check_file(path):
    """Every rule the file at `path` breaks, read with h5py and then with PyTables."""
    titled = set()
    with h5py.File(path, "r") as h5:
        out = problems(h5, titled)
    return out + tables_problems(path, titled)
