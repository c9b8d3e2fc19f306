"""The module orbiscat against the program: the same words give the same image bits and keys,
the same refusals give the same messages, and Python-side mistakes name the parameter."""
import os
import subprocess
import sys

import numpy as np
import pytest

import ixafile

# The module as built (package and binding), ahead of its sources, which the conftests put on
# the path for the reader.
if os.environ.get("ORBISCAT_PYTHON"):
    sys.path.insert(0, os.environ["ORBISCAT_PYTHON"])
orbiscat = pytest.importorskip("orbiscat", reason="the module orbiscat is not built")


def program(tmp_path, words, name="out.ixa"):
    """Runs the program with words and the output name, without prompts as the module runs
    it; (return code, stderr, file or None)."""
    exe = os.environ.get("ORBISCAT_EXE")
    if not exe:
        pytest.fail("ORBISCAT_EXE must name the orbiscat executable (see python/CMakeLists.txt)")
    path = tmp_path / name
    done = subprocess.run([exe, "-p"] + words + [str(path)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    return done.returncode, done.stderr, (ixafile.read(str(path)) if path.exists() else None)


def file_header(block):
    """The keys of a block as the module gives them: the reserved IXA_ keys and the history
    (which names the output file) left out."""
    return {k: v for k, v in block.header.items()
            if not k.startswith("IXA_") and not k.startswith("History")}


def same_as_program(tmp_path, kw):
    r = orbiscat.simulate(**kw)
    code, err, blocks = program(tmp_path, r.args)
    assert code == 0, err
    image = blocks.block(1)
    assert r.data.dtype == np.float32 and r.data.shape == image.data.shape
    # Bit for bit, NaN and signed zeros included.
    assert np.array_equal(r.data.view(np.uint32), image.data.astype(np.float32).view(np.uint32))
    expected = file_header(image)
    got = {k: v for k, v in r.header.items() if not k.startswith("History")}
    assert set(got) == set(expected)
    for key, text in expected.items():
        assert got[key] == orbiscat._typed(text), key
    return r


def write_table(path):
    s = np.linspace(0.0, 0.5, 60)
    np.savetxt(path, np.column_stack([s, 1.0 / (1.0 + (40 * s) ** 2)]))
    return f"File,{path}"


GEOMETRY = dict(dim=(64, 48), pixel_size="172_um", distance="2_m", energy="12.4_keV")
ROTATED = dict(rotation=("3_deg", "-2_deg", "20_deg"), center=(20.5, 30))
MASKS = dict(dummy=-1, beamstop_radius="1_mm", beamstop_width="0.3_mm", module_1=20, gap_1=3,
             module_2=16, gap_2=2)


@pytest.mark.parametrize("model", ["20_nm", "Schulz,15_nm,8", "Function,exp(-_s*30)", "table"])
@pytest.mark.parametrize("rotated", [False, True])
@pytest.mark.parametrize("photons", [False, True])
def test_same_bits_and_keys_as_the_program(tmp_path, model, rotated, photons):
    if model == "table":
        model = write_table(tmp_path / "curve.txt")
    kw = dict(GEOMETRY, model=model)
    if rotated:
        kw.update(ROTATED)
    if photons:
        kw.update(MASKS, norm=False, photons=1e12, noise=True, seed=11)
    r = same_as_program(tmp_path, kw)
    assert r.mask.shape == r.data.shape
    assert r.mask.any() == photons
    if photons:
        # Masked pixels hold the dummy; the bits say which mask made them
        # (within DDummy: the writer stamps a pattern into dummy pixels in a corner).
        assert np.all(np.abs(r.data[r.mask] + 1) <= r.header["DDummy"])
        assert np.any(r.mask_bits & 1)
        # Rotated, the beam meets the detector plane beyond the image: no beamstop on it.
        assert np.any(r.mask_bits & 256) != rotated


def test_noise_follows_the_seed():
    kw = dict(GEOMETRY, model="Schulz,15_nm,8", norm=False, noise=True)
    a, b, c = (orbiscat.simulate(seed=s, **kw).data for s in (1, 1, 2))
    assert np.array_equal(a, b) and not np.array_equal(a, c)
    stack = orbiscat.batch(3, seed=1, **kw)
    assert stack.shape == (3, 48, 64) and np.array_equal(stack[0], a)
    assert np.array_equal(stack[1], c)


def test_exact_mode_and_program_option_names(tmp_path):
    same_as_program(tmp_path, dict(odim=(32, 24), opix=(100e-6, 150e-6), odis=1.5,
                                   owvl=1.2e-10, rad="30_nm", exa=True, sub=2, dpol=False))


def test_maps_summary_and_average():
    r = orbiscat.simulate(**GEOMETRY, model="Schulz,15_nm,8", norm=False, **MASKS)
    for m in (r.q, r.solid_angle, r.polarization):
        assert m.shape == r.data.shape and m.dtype == np.float32
    assert np.nanmin(r.q) > 0 and np.all(r.solid_angle > 0)
    summary = r.summary()
    assert summary["beam centre"].startswith("31.5, 23.5")
    assert "masked area" in summary and "total counts" in summary
    q, mean, error, pixels = r.azimuthal()
    assert len(q) == len(mean) == len(error) == len(pixels) > 5
    assert np.all(np.diff(q) > 0)
    # Only unmasked pixels with a value are averaged.
    assert pixels.sum() == np.count_nonzero(~r.mask & (r.data != -1))


def test_write_chooses_the_format_by_name(tmp_path):
    r = orbiscat.simulate(**GEOMETRY, model="20_nm", norm=False, noise=True, seed=4)
    r.write(tmp_path / "again.ixa")
    again = ixafile.read(str(tmp_path / "again.ixa")).block(1).data
    assert np.array_equal(again, r.data)
    tifffile = pytest.importorskip("tifffile")
    r.write(tmp_path / "again.tif")
    assert np.array_equal(tifffile.imread(str(tmp_path / "again.tif")), r.data)


@pytest.mark.parametrize("kw", [
    dict(model="bogus"),
    dict(model="20_nm", distance="2_keV"),
    dict(model="Schulz,15_nm,-3"),
    dict(model="20_nm", beamstop_radius="1_mm"),  # masks need a dummy
])
def test_errors_carry_the_programs_message_and_status(tmp_path, kw):
    kw = dict(dim=(32, 32), **kw)
    with pytest.raises(orbiscat.Error) as caught:
        orbiscat.simulate(**kw)
    code, err, blocks = program(tmp_path, orbiscat._words(kw))
    assert blocks is None and code != 0
    assert caught.value.status & 0xFF == code
    assert caught.value.message == err
    assert "Status = " in str(caught.value)


@pytest.mark.parametrize("kw, error, named", [
    (dict(distance=[1, 2]), TypeError, "distance"),
    (dict(dim=(10, 10, 10)), ValueError, "dim"),
    (dict(dim=(10.5, 10)), TypeError, "dim"),
    (dict(noise="yes"), TypeError, "noise"),
    (dict(seed=1.5), TypeError, "seed"),
    (dict(distance=float("nan")), ValueError, "distance"),
    (dict(distance=True), TypeError, "distance"),
    (dict(model=20e-9), TypeError, "model"),
    (dict(distanse=2), TypeError, "distance"),  # the nearest name
    (dict(distance=2, odis=3), TypeError, "odis"),
])
def test_python_mistakes_name_the_parameter(kw, error, named):
    with pytest.raises(error, match=named):
        orbiscat.simulate(**kw)


def test_setup_file_equals_the_spelled_out_call(tmp_path):
    setup = tmp_path / "bench.setup"
    setup.write_text("[detector]\ndimension_1 = 40\ndimension_2 = 30\npixel_size = 75_um\n"
                     "dummy = -1\n[geometry]\ndistance = 3_m\n")
    spelled = dict(dim=(40, 30), pixel_size="75_um", dummy=-1, model="20_nm")
    from_file = orbiscat.simulate(setup=str(setup), model="20_nm")
    plain = orbiscat.simulate(distance="3_m", **spelled)
    assert np.array_equal(from_file.data.view(np.uint32), plain.data.view(np.uint32))
    assert from_file.header["SampleDistance"] == 3
    # A keyword overrides the file.
    closer = orbiscat.simulate(setup=str(setup), model="20_nm", distance="1_m")
    assert closer.header["SampleDistance"] == 1
    assert np.array_equal(closer.data, orbiscat.simulate(distance="1_m", **spelled).data)
    with pytest.raises(orbiscat.Error, match="distanse"):
        setup.write_text("[geometry]\ndistanse = 3_m\n")
        orbiscat.simulate(setup=str(setup))


def test_docstrings_on_every_public_name():
    for name in orbiscat.__all__:
        assert getattr(orbiscat, name).__doc__, name
    for name in ("summary", "azimuthal", "write"):
        assert getattr(orbiscat.Result, name).__doc__, name
    assert "distance" in orbiscat.simulate.__doc__ and "energy" in orbiscat.simulate.__doc__


def test_repeated_runs_take_every_change(tmp_path):
    # One process keeps the last sphere profile: each changed value must still count.
    base = dict(GEOMETRY, model="Schulz,15_nm,8")
    changes = ({}, dict(vfr=0.02), {}, dict(dre="5/nm3"), dict(thickness="2_mm"),
               dict(distance="2.5_m"), dict(model="Schulz,15_nm,9"), {})
    for i, change in enumerate(changes):
        os.mkdir(tmp_path / str(i))
        same_as_program(tmp_path / str(i), dict(base, **change))


def test_threads_take_turns_and_keep_their_results():
    # The lock is released during a run; runs from several threads must not mix.
    import threading
    kw = dict(GEOMETRY, model="Schulz,15_nm,8", norm=False, noise=True, maps=False)
    alone = {seed: orbiscat.simulate(seed=seed, **kw).data for seed in range(1, 7)}
    together = {}

    def run(seed):
        together[seed] = orbiscat.simulate(seed=seed, **kw).data

    workers = [threading.Thread(target=run, args=(seed,)) for seed in alone]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert all(np.array_equal(together[s], alone[s]) for s in alone)


@pytest.mark.parametrize("rotated", [False, True])
def test_batch_equals_the_programs_file_of_each_seed(tmp_path, rotated):
    # Masks, noise and clipping at saturation: every image of a batch is the program's file
    # of its seed, although the batch computes the pattern once.
    kw = dict(GEOMETRY, model="Schulz,15_nm,8", norm=False, photons=1e12, noise=True,
              saturation=40, **MASKS)
    if rotated:
        # Tilted slightly, so that the beam still meets the detector: beamstop and counts.
        kw.update(rotation=("0.1_deg", "-0.1_deg", "10_deg"), center=(30, 20))
    stack = orbiscat.batch(4, seed=7, **kw)
    assert stack.shape == (4, 48, 64) and stack.dtype == np.float32
    words = orbiscat._words(kw)
    for k in range(4):
        code, err, blocks = program(tmp_path, words + ["-seed", str(7 + k)], name=f"{k}.ixa")
        assert code == 0, err
        image = blocks.block(1).data.astype(np.float32)
        assert np.array_equal(stack[k].view(np.uint32), image.view(np.uint32)), k
    # The case covers what it claims: clipped and masked pixels, and seeds that differ.
    assert np.any(stack == 40) and np.any(stack == -1)
    assert not np.array_equal(stack[0], stack[1])
    assert np.array_equal(stack[2], orbiscat.simulate(seed=9, maps=False, **kw).data)


def test_batch_without_noise_and_its_mistakes():
    kw = dict(GEOMETRY, model="20_nm", norm=False, **MASKS)
    stack = orbiscat.batch(3, seed=2, **kw)
    one = orbiscat.simulate(**kw).data
    assert all(np.array_equal(image, one) for image in stack)
    assert orbiscat.batch(0, **kw).shape == (0, 0, 0)
    with pytest.raises(TypeError, match="seed"):
        orbiscat.batch(2, seed=1, noise=True, nois=None, **dict(kw, seed=3))
    with pytest.raises(orbiscat.Error) as refused:
        orbiscat.batch(2, **dict(kw, model="bogus"))
    assert refused.value.status != 0 and "bogus" in refused.value.message


def test_the_programs_warnings_become_python_warnings():
    import warnings
    # A bare number for energy is in joules: the run goes on, and says what was meant.
    kw = dict(GEOMETRY, model="20_nm", energy=12.4)
    with pytest.warns(orbiscat.RunWarning, match="12.4_keV"):
        orbiscat.simulate(**kw)
    with pytest.warns(orbiscat.RunWarning, match="12.4_keV"):
        orbiscat.batch(2, **kw)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        orbiscat.simulate(**GEOMETRY, model="20_nm")


def test_a_simulation_makes_no_file(tmp_path, monkeypatch):
    # The image, keys, maps, average and summary come from memory: neither the temporary
    # folder nor the working folder sees a file, and the program's output name is not used.
    for folder in ("tmp", "work"):
        os.mkdir(tmp_path / folder)
    monkeypatch.setenv("TMPDIR", str(tmp_path / "tmp"))
    monkeypatch.chdir(tmp_path / "work")
    r = orbiscat.simulate(**GEOMETRY, model="Schulz,15_nm,8", norm=False, noise=True, **MASKS)
    orbiscat.batch(2, **GEOMETRY, model="20_nm", norm=False, noise=True)
    assert r.q is not None and len(r.azimuthal()[0]) > 5 and r.summary()
    assert os.listdir(tmp_path / "tmp") == [] and os.listdir(tmp_path / "work") == []
