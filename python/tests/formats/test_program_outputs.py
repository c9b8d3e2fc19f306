"""The program itself writing NeXus, TIFF and NXcanSAS: the same run into an Ixa file and into
the other format gives the same data bit for bit and the same geometry; refusals and failures
leave no file."""
import resource
import signal
import subprocess

import h5py
import numpy as np
import pytest
import tifffile

import ixafile
from test_formats import check_cansas, check_geometry_fields, check_nexus, header_number, text

GEOMETRY_ARGS = ["-1", "64", "48", "172e-6", "150e-6", "30.5", "20", "2.0", "0.1e-9"]
CASES = {
    "rotated": ["-orot", "5_deg", "2_deg", "10_deg", "-norm", "-monv", "1e12", "-trm", "0.5",
                "-timv", "10", "-d", "1_mm", "-rad", "10_nm", "-bsr", "2_mm", "-sat", "500"],
    "series": ["-ofst", "1", "-olst", "3", "-rad", "Schulz,10_nm,20"],
    "packed": ["-rad", "10_nm", "-cmpr", "gzip"],
}


def run(programs, folder, options, name, *, check=True, limit=None):
    def small_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    done = subprocess.run([programs["orbiscat"]] + options + [str(folder / name)] + GEOMETRY_ARGS,
                          capture_output=True, text=True, cwd=folder,
                          preexec_fn=small_files if limit else None)
    if check:
        assert done.returncode == 0, done.stdout + done.stderr
    return done


def images(path, chain="Image.Psd"):
    return [b for b in ixafile.read(str(path)) if b.chain == chain]


def same_bits(a, b):
    return a.dtype == b.dtype == np.float32 and np.array_equal(a.view(np.uint32),
                                                               b.view(np.uint32))


# Keys the data-file library writes with the binary part and the block's identity: they
# describe the Ixa file, not the image.
IXA_BOOKKEEPING = {"ByteOrder", "DataType", "Dim_1", "Dim_2", "Compression", "Size", "HeaderID",
                   "Image"}


def keys_but_history(header):
    return {k: v for k, v in header.items()
            if not k.startswith(("History-", "IXA_")) and k not in IXA_BOOKKEEPING}


@pytest.mark.parametrize("case", sorted(CASES))
@pytest.mark.parametrize("suffix", [".h5", ".nxs"])
def test_nexus_run_equals_ixa_run(programs, tmp_path, case, suffix):
    options = ["-omod", "n"] + CASES[case]
    run(programs, tmp_path, options, "a.ixa")
    run(programs, tmp_path, options, "a" + suffix)
    blocks = images(tmp_path / "a.ixa")
    with h5py.File(tmp_path / ("a" + suffix), "r") as f:
        check_nexus(f)
        stored = f["/entry/data/data"]
        assert stored.shape == (len(blocks),) + blocks[0].data.shape
        assert stored.compression == ("gzip" if "-cmpr" in options else None)
        for k, b in enumerate(blocks):
            assert same_bits(stored[k], b.data), k
        header = blocks[0].header
        check_geometry_fields(f, header)
        # The header copy holds exactly the Ixa header (the history names another file).
        copy = {k: text(v[()]) for k, v in f["/entry/ixa_header"].items()}
        assert keys_but_history(copy) == keys_but_history(header)
        assert "-omod n" in text(f["/entry/program_name"].attrs["configuration"])
        assert text(f["/entry/sample/model"][()]) == CASES[case][CASES[case].index("-rad") + 1]
        if case == "rotated":
            assert f["/entry/sample/thickness"][()] == pytest.approx(1e-3, rel=1e-7)
            det = f["/entry/instrument/detector"]
            assert det["saturation_value"][()] == 500
            # A mask option is used, so the mask is there (the rotations put the beamstop off
            # this detector: test_module_gaps_are_nexus_gap_bits sees its bits).
            mask = det["pixel_mask"][()]
            assert mask.shape == blocks[0].data.shape
            assert set(np.unique(mask)) <= {0, 256}
            assert np.all(stored[0][mask != 0] == header_number(header["Dummy"]))
        else:
            assert "pixel_mask" not in f["/entry/instrument/detector"]


@pytest.mark.parametrize("case", ["rotated", "series"])
def test_tiff_run_equals_ixa_run(programs, tmp_path, case):
    options = ["-omod", "n"] + CASES[case]
    run(programs, tmp_path, options, "a.ixa")
    run(programs, tmp_path, options, "a.tiff")
    blocks = images(tmp_path / "a.ixa")
    with tifffile.TiffFile(tmp_path / "a.tiff") as t:
        assert len(t.pages) == len(blocks)
        for page, b in zip(t.pages, blocks):
            assert same_bits(page.asarray(), b.data)
            lines = dict(line.split(" = ", 1) for line in page.description.splitlines())
            for key, value in keys_but_history(b.header).items():
                assert lines[key] == value, key


def test_module_gaps_are_nexus_gap_bits(programs, tmp_path):
    run(programs, tmp_path, ["-msz1", "20", "-gap1", "2", "-bsr", "1_mm", "-rad", "10_nm"],
        "a.h5")
    with h5py.File(tmp_path / "a.h5", "r") as f:
        mask = f["/entry/instrument/detector/pixel_mask"][()]
    gap_columns = [i for i in range(64) if i % 22 >= 20]
    assert np.all(mask[:, gap_columns] & 1)
    assert not np.any(np.delete(mask, gap_columns, axis=1) & 1)
    assert np.any(np.delete(mask, gap_columns, axis=1) & 256)  # the beamstop


def test_geometry_maps_in_nexus_and_ixa(programs, tmp_path):
    options = ["-omod", "n", "-orot", "3_deg", "0", "0", "-pol", "0.9", "-rad", "10_nm"]
    run(programs, tmp_path, options, "plain.ixa")
    run(programs, tmp_path, options + ["+gmap"], "a.ixa")
    run(programs, tmp_path, options + ["+gmap"], "a.h5")
    # The image itself is unchanged by the maps.
    assert same_bits(images(tmp_path / "a.ixa")[0].data, images(tmp_path / "plain.ixa")[0].data)
    with h5py.File(tmp_path / "a.h5", "r") as f:
        check_nexus(f)
        for memory, (name, unit) in enumerate([("q", "1/nm"), ("solid_angle", "sr"),
                                               ("polarization", "1")], start=2):
            nexus_map = f["/entry/geometry_maps/" + name]
            assert text(nexus_map.attrs["units"]) == unit
            [block] = images(tmp_path / "a.ixa", f"Image.Psd.{memory}")
            assert block.header["Title"] == name and block.header["Units"] == unit
            assert same_bits(nexus_map[()], block.data), name
        q = f["/entry/geometry_maps/q"][()]
        omega = f["/entry/geometry_maps/solid_angle"][()]
        pol = f["/entry/geometry_maps/polarization"][()]
    # Far from the beam q grows, the solid angle shrinks; a pixel near the normal incidence sees
    # about its area over the distance squared; the factor lies in [0, 1].
    assert q[20, 60] > q[20, 31]
    assert omega[20, 30] == pytest.approx(172e-6 * 150e-6 / 4.0, rel=1e-5)
    assert omega[0, 0] < omega[20, 30]
    assert np.all((pol > 0) & (pol <= 1))
    done = run(programs, tmp_path, options + ["+gmap"], "a.tif", check=False)
    assert done.returncode == 38 and "TIFF" in done.stderr
    assert not (tmp_path / "a.tif").exists()


def test_maps_and_mask_follow_each_image(programs, tmp_path):
    # A centre that moves with the image number ("=" leaves the positional centre to -ocen).
    geometry = GEOMETRY_ARGS[:5] + ["=", "="] + GEOMETRY_ARGS[7:]
    options = ["-omod", "n", "-ofst", "1", "-olst", "3", "+gmap", "-ocen", "28+[INUM]", "20",
               "-bsr", "2_mm", "-rad", "10_nm"]
    for name in ("a.h5", "a.ixa"):
        subprocess.run([programs["orbiscat"]] + options + [str(tmp_path / name)] + geometry,
                       check=True, capture_output=True, cwd=tmp_path)
    with h5py.File(tmp_path / "a.h5", "r") as f:
        check_nexus(f)
        for memory, name in enumerate(["q", "solid_angle", "polarization"], start=2):
            maps = f["/entry/geometry_maps/" + name][()]
            blocks = images(tmp_path / "a.ixa", f"Image.Psd.{memory}")
            assert maps.shape == (3, 48, 64) and len(blocks) == 3
            for k in range(3):
                assert same_bits(maps[k], blocks[k].data), (name, k)
        mask = f["/entry/instrument/detector/pixel_mask"][()]
        # The centre follows the image: one value per image, with its units; what stays is
        # the first image's scalar.
        detector = f["/entry/instrument/detector"]
        assert np.diff(detector["beam_center_x"][()]) == pytest.approx([1.0, 1.0])
        assert text(detector["beam_center_x"].attrs["units"]) == "pixel"
        assert detector["beam_center_y"].shape == () and detector["distance"].shape == ()
    assert mask.shape == (3, 48, 64)
    # The beamstop moves one pixel per image along axis 1.
    columns = [np.nonzero(frame & 256)[1].mean() for frame in mask]
    assert columns[1] - columns[0] == pytest.approx(1, abs=0.2)
    assert columns[2] - columns[1] == pytest.approx(1, abs=0.2)


def test_azimuthal_nxcansas_equals_the_text(programs, tmp_path):
    options = ["-omod", "n", "-rad", "10_nm", "-bsr", "1_mm"]
    run(programs, tmp_path, options + ["-azim", str(tmp_path / "curve.txt")], "a.ixa")
    run(programs, tmp_path, options + ["-azim", str(tmp_path / "curve.h5")], "b.ixa")
    lines = (tmp_path / "curve.txt").read_text().splitlines()
    comments = [line for line in lines if line.startswith("#")]
    assert comments[-1] == "# q [1/nm]\tI\tstandard error of I\tpixels"
    described = "\n".join(comments)
    for words in ("wavelength [m]: 1e-10", "sample distance [m]: 2", "model: 10_nm",
                  "masks: beamstop of radius 0.001 m", "[1/sr]"):
        assert words in described
    curve = np.loadtxt(tmp_path / "curve.txt")
    assert curve.shape[1] == 4
    with h5py.File(tmp_path / "curve.h5", "r") as f:
        check_cansas(f)
        data = f["/sasentry01/sasdata01"]
        assert text(data["Q"].attrs["units"]) == "1/nm"
        for column, name in enumerate(["Q", "I", "Idev"]):
            np.testing.assert_allclose(data[name][()], curve[:, column], rtol=5e-7,
                                       equal_nan=True)
        inst = f["/sasentry01/sasinstrument"]
        assert inst["sasdetector/SDD"][()] == 2.0
        assert inst["sassource/incident_wavelength"][()] == pytest.approx(1e-10, rel=1e-7)
        assert text(f["/sasentry01/sassample/model"][()]) == "10_nm"
        # The command line, as the image's History-1 (and a NeXus entry) holds it.
        note = f["/sasentry01/sasprocess/sasnote"]
        assert text(note.attrs["canSAS_class"]) == "SASnote"
        assert text(note.attrs["NX_class"]) == "NXnote"
        command = text(note["data"][()])
        history = images(tmp_path / "b.ixa")[0].header["History-1"]
        assert command == history.split(" # ")[0]
        assert f"-azim {tmp_path / 'curve.h5'}" in command and "-bsr 1_mm" in command


@pytest.mark.parametrize("name", ["a.h5", "a.tif"])
def test_images_of_different_sizes_are_refused_before_the_file_opens(programs, tmp_path, name):
    series = ["-ofst", "1", "-olst", "3", "-rad", "10_nm", "-obin"]
    # Binning by the image number: 64 x 48, then 32 x 48 ...
    done = run(programs, tmp_path, series + ["[INUM]", "1"], name, check=False)
    assert done.returncode == 36, done.stdout + done.stderr
    assert (f"{tmp_path / name}: image 2 would have 32 x 48 pixels, image 1 64 x 48; a "
            f"{'NeXus' if name.endswith('.h5') else 'TIFF'} file holds images of one size"
            in done.stderr)
    assert "Writing" not in done.stdout
    assert list(tmp_path.iterdir()) == []
    # A value that refers to the image number but gives one size is taken.
    run(programs, tmp_path, series + ["1+0*[INUM]", "1"], name)
    assert (tmp_path / name).exists()


@pytest.mark.parametrize("name", ["a.h5", "a.tif"])
def test_refusals_and_failures_leave_no_file(programs, tmp_path, name):
    target = tmp_path / name
    target.write_bytes(b"mine")
    done = run(programs, tmp_path, ["-rad", "10_nm"], name, check=False)
    assert done.returncode == 23 and "-omod n replaces the file" in done.stdout + done.stderr
    assert target.read_bytes() == b"mine"
    # A full disk: the library's reason, the old file kept, nothing else left.
    done = run(programs, tmp_path, ["-omod", "n", "-rad", "10_nm"], name, check=False,
               limit=4096)
    assert done.returncode != 0
    assert "File too large" in done.stdout + done.stderr
    assert target.read_bytes() == b"mine"
    assert sorted(p.name for p in tmp_path.iterdir()) == [name]
    run(programs, tmp_path, ["-omod", "n", "-rad", "10_nm"], name)
    if name.endswith(".h5"):
        with h5py.File(target, "r") as f:
            check_nexus(f)
    else:
        assert tifffile.imread(target).shape == (48, 64)
