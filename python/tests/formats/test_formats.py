"""Ixa files the program writes, converted to NeXus and TIFF: the data bit for bit, every
geometry field equal to the header key it comes from, and the files shaped as the NeXus and
NXcanSAS definitions require."""
import math
import subprocess

import h5py
import numpy as np
import pytest
import tifffile

import ixafile

# Header key -> (NeXus field below /entry, unit), as the field's readers expect them.
GEOMETRY = {
    "PSize_1": ("instrument/detector/x_pixel_size", "m"),
    "PSize_2": ("instrument/detector/y_pixel_size", "m"),
    "SampleDistance": ("instrument/detector/distance", "m"),
    "WaveLength": ("instrument/monochromator/wavelength", "m"),
    "DetectorRotation_1": ("instrument/detector/transformations/rot1", "deg"),
    "DetectorRotation_2": ("instrument/detector/transformations/rot2", "deg"),
    "DetectorRotation_3": ("instrument/detector/transformations/rot3", "deg"),
    "ExposureTime": ("instrument/detector/count_time", "s"),
    "Intensity0": ("control/integral", "counts"),
    "Dummy": ("instrument/detector/undefined_value", None),
}
CANSAS_Q_UNITS = {"1/m", "1/nm", "1/angstrom"}
CANSAS_I_UNITS = {"1/m", "1/cm", "m2/g", "cm2/g", "arbitrary"}


def text(value):
    if isinstance(value, bytes):
        return value.decode()
    if isinstance(value, np.ndarray) and value.shape == ():
        return text(value[()])
    return str(value)


def header_number(value):
    """A header value as the program writes it: a number, or degrees with "_deg"."""
    return float(value[:-4]) if value.endswith("_deg") else float(value)


def convert(programs, source, target, *options):
    done = subprocess.run([programs["convert"], *options, source, target], capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    return target


def check_geometry_fields(f, header):
    """Every mapped field equals the header key it comes from, with its unit; a key the
    header lacks gives no field."""
    stored = f["/entry/data/data"]
    for key, (field, unit) in GEOMETRY.items():
        if key not in header:
            assert "/entry/" + field not in f, field
            continue
        got = f["/entry/" + field]
        assert got[()] == header_number(header[key]), key
        assert text(got.attrs["units"]) == (unit or text(stored.attrs["units"])), key


def images(path):
    return [b for b in ixafile.read(path) if b.chain == "Image.Psd"]


# ---- the structure check, from the definitions ---------------------------------------------

def check_nexus(f):
    """Every group has NX_class; the default plot resolves root -> NXentry -> NXdata -> its
    signal; every float carries units; every depends_on chain ends in "."."""
    problems = []

    def visit(name, obj):
        if isinstance(obj, h5py.Group):
            if "NX_class" not in obj.attrs:
                problems.append(f"{name}: no NX_class")
        elif obj.dtype.kind == "f" and "units" not in obj.attrs:
            problems.append(f"{name}: no units")

    f.visititems(visit)
    entry = f[text(f.attrs["default"])]
    assert text(entry.attrs["NX_class"]) == "NXentry"
    data = entry[text(entry.attrs["default"])]
    assert text(data.attrs["NX_class"]) == "NXdata"
    assert text(data.attrs["signal"]) in data
    for name in list_paths(f):
        obj = f[name]
        if isinstance(obj, h5py.Dataset) and name.endswith("/depends_on"):
            follow_chain(f, text(obj[()]), problems)
    assert not problems, problems


def list_paths(f):
    names = []
    f.visit(names.append)
    return names


def follow_chain(f, target, problems):
    seen = set()
    while target != ".":
        if target in seen or target not in f:
            problems.append(f"depends_on chain breaks at {target}")
            return
        seen.add(target)
        t = f[target]
        if text(t.attrs.get("transformation_type", "")) not in ("rotation", "translation"):
            problems.append(f"{target}: no transformation_type")
        if len(t.attrs.get("vector", [])) != 3 or "units" not in t.attrs:
            problems.append(f"{target}: no vector or units")
        target = text(t.attrs["depends_on"])


def check_cansas(f):
    """SASentry/SASdata as NXcanSAS requires, NX_class and canSAS_class on every group."""
    problems = []

    def visit(name, obj):
        if isinstance(obj, h5py.Group):
            for a in ("NX_class", "canSAS_class"):
                if a not in obj.attrs:
                    problems.append(f"{name}: no {a}")

    f.visititems(visit)
    assert not problems, problems
    entry = f[text(f.attrs["default"])]
    assert text(entry.attrs["canSAS_class"]) == "SASentry"
    assert text(entry.attrs["version"]) == "1.1"
    assert text(entry["definition"][()]) == "NXcanSAS"
    assert "title" in entry and "run" in entry
    data = entry[text(entry.attrs["default"])]
    assert text(data.attrs["canSAS_class"]) == "SASdata"
    assert text(data.attrs["signal"]) == "I"
    assert text(data.attrs["I_axes"]) == "Q"
    assert text(data["Q"].attrs["units"]) in CANSAS_Q_UNITS
    assert text(data["I"].attrs["units"]) in CANSAS_I_UNITS
    assert text(data["Idev"].attrs["units"]) == text(data["I"].attrs["units"])
    assert text(data["I"].attrs["uncertainties"]) == "Idev"
    assert data["Q"].shape == data["I"].shape == data["Idev"].shape


# ---- the tests -----------------------------------------------------------------------------

@pytest.mark.parametrize("case,options", [("rotated", []), ("series", []), ("series", ["-z"]),
                                          ("packed", ["-z"])])
@pytest.mark.parametrize("suffix", [".nxs", ".h5"])
def test_nexus_holds_the_ixa_images_and_geometry(programs, runs, tmp_path, case, options, suffix):
    source = runs[case]
    blocks = images(source)
    target = convert(programs, source, str(tmp_path / (case + suffix)), *options)
    with h5py.File(target, "r") as f:
        check_nexus(f)
        stored = f["/entry/data/data"]
        assert stored.shape == (len(blocks),) + blocks[0].data.shape
        assert stored.chunks == (1,) + blocks[0].data.shape
        assert stored.compression == ("gzip" if options else None)
        for k, b in enumerate(blocks):
            assert stored[k].dtype == np.float32
            assert np.array_equal(stored[k].view(np.uint32), b.data.view(np.uint32))
        header = blocks[0].header
        check_geometry_fields(f, header)
        assert text(f["/entry/title"][()]) == header["Title"]
        assert text(f["/entry/program_name"].attrs["configuration"]) in header["History-1"]
        for key, value in header.items():
            if not key.startswith("IXA_") and key in f["/entry/ixa_header"]:
                assert text(f["/entry/ixa_header"][key][()]) == value
        assert math.isclose(f["/entry/instrument/monochromator/energy"][()],
                            1.23984198e-9 / header_number(header["WaveLength"]), rel_tol=1e-12)


def beam_centre(header):
    """Where the beam meets the detector, by a ray traced through the rotations R3 R2 R1:
    in the detector frame the beam runs along R^T (0, 0, -1)."""
    r = [math.radians(header_number(header.get(f"DetectorRotation_{i}", "0"))) for i in (1, 2, 3)]

    def rot(axis, p):
        c, s = math.cos(p), math.sin(p)
        m = np.eye(3)
        i, j = (axis + 1) % 3, (axis + 2) % 3
        m[i, i], m[i, j], m[j, i], m[j, j] = c, -s, s, c
        return m

    R = rot(2, r[2]) @ rot(1, r[1]) @ rot(0, r[0])
    v = R.T @ np.array([0.0, 0.0, -1.0])
    reach = header_number(header["SampleDistance"]) / -v[2]
    return (header_number(header["Center_1"]) + v[0] * reach / header_number(header["PSize_1"])
            - header_number(header["Offset_1"]),
            header_number(header["Center_2"]) + v[1] * reach / header_number(header["PSize_2"])
            - header_number(header["Offset_2"]))


@pytest.mark.parametrize("case", ["rotated", "series"])
def test_beam_centre_and_transformations(programs, runs, tmp_path, case):
    header = images(runs[case])[0].header
    with h5py.File(convert(programs, runs[case], str(tmp_path / "a.nxs")), "r") as f:
        det = f["/entry/instrument/detector"]
        x, y = beam_centre(header)
        assert math.isclose(det["beam_center_x"][()], x, rel_tol=1e-9, abs_tol=1e-9)
        assert math.isclose(det["beam_center_y"][()], y, rel_tol=1e-9, abs_tol=1e-9)
        assert text(det["beam_center_x"].attrs["units"]) == "pixel"
        # The chain applies rotation 1 first: detector -> rot1 -> rot2 -> rot3 -> ".".
        order = []
        target = text(det["depends_on"][()])
        while target != ".":
            order.append(target.rsplit("/", 1)[1])
            target = text(f[target].attrs["depends_on"])
        assert order == ["rot1", "rot2", "rot3"]
    if case == "rotated":
        assert abs(x - 30.5) > 100  # the rotations move it far from the normal incidence


def test_sample_and_run_from_the_header(programs, runs, tmp_path):
    header = images(runs["rotated"])[0].header
    with h5py.File(convert(programs, runs["rotated"], str(tmp_path / "a.nx5")), "r") as f:
        assert f["/entry/sample/transmission"][()] == float(header["Intensity1"]) / float(
            header["Intensity0"])
        assert text(f["/entry/sample/model"][()]) == header["Title"]
        assert text(f["/entry/data/data"].attrs["units"]) == "counts"
        assert text(f["/entry/program_name"][()]) == "orbiscat"


@pytest.mark.parametrize("case", ["rotated", "series", "packed"])
def test_tiff_pages_hold_the_images_and_header(programs, runs, tmp_path, case):
    blocks = images(runs[case])
    target = convert(programs, runs[case], str(tmp_path / (case + ".tif")))
    with tifffile.TiffFile(target) as t:
        assert len(t.pages) == len(blocks)
        for page, b in zip(t.pages, blocks):
            got = page.asarray()
            assert got.dtype == np.float32
            assert np.array_equal(got.view(np.uint32), b.data.view(np.uint32))
            lines = dict(line.split(" = ", 1) for line in page.description.splitlines())
            for key, value in b.header.items():
                if key in lines:
                    assert lines[key] == value
            for key in ("PSize_1", "PSize_2", "SampleDistance", "WaveLength", "Center_1",
                        "Center_2", "Title"):
                assert lines[key] == b.header[key]
            x, y = beam_centre(b.header)
            assert math.isclose(float(lines["beam_center_x"]), x, rel_tol=1e-8, abs_tol=1e-6)


def test_refusals_leave_no_file(programs, runs, tmp_path):
    existing = tmp_path / "a.h5"
    existing.write_bytes(b"mine")
    for target, code in [(existing, 1), (tmp_path / "a.png", 1), (tmp_path / "no" / "a.tif", 1)]:
        done = subprocess.run([programs["convert"], runs["rotated"], str(target)],
                              capture_output=True, text=True)
        assert done.returncode == code
        assert "ixaconvert:" in done.stderr
    assert existing.read_bytes() == b"mine"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.h5"]
    convert(programs, runs["rotated"], str(existing), "-f")
    with h5py.File(existing, "r") as f:
        check_nexus(f)


def test_cansas_curve(programs, runs, tmp_path):
    header = images(runs["rotated"])[0].header
    q = np.linspace(0.05, 2.0, 40)
    i = 1e4 * np.exp(-q)
    e = np.sqrt(i)
    curve = tmp_path / "curve.txt"
    np.savetxt(curve, np.column_stack([q, i, e]), fmt="%.17g")
    target = tmp_path / "curve.h5"
    keys = [f"{k}={header[k]}" for k in ("Title", "SampleDistance", "WaveLength", "PSize_1",
                                          "PSize_2", "Center_1", "Center_2", "DetectorRotation_1")]
    done = subprocess.run([programs["cansas"], str(target), str(curve), "arbitrary"] + keys,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    with h5py.File(target, "r") as f:
        check_cansas(f)
        data = f["/sasentry01/sasdata01"]
        assert np.array_equal(data["Q"][()], q)
        assert np.array_equal(data["I"][()], i)
        assert np.array_equal(data["Idev"][()], e)
        inst = f["/sasentry01/sasinstrument"]
        assert inst["sasdetector/SDD"][()] == float(header["SampleDistance"])
        assert inst["sassource/incident_wavelength"][()] == float(header["WaveLength"])
        assert f["/sasentry01/sassample/thickness"][()] == 1e-3
    bad = subprocess.run([programs["cansas"], str(tmp_path / "bad.h5"), str(curve), "1/sr"],
                         capture_output=True, text=True)
    assert bad.returncode == 1 and "1/sr" in bad.stderr
    assert not (tmp_path / "bad.h5").exists()
