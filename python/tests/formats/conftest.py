"""The format tests run only from run_formats.py, which names the programs they need; the
reader's own run (python/tests/run.py) passes over this folder."""
import os
import subprocess
import sys

import pytest

if not os.environ.get("ORBIS_FORMATS_TESTS"):
    collect_ignore_glob = ["test_*.py"]

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def _exe(name):
    path = os.environ.get(name)
    if not path:
        pytest.fail(f"{name} must name the program (see run_formats.py)")
    return path


@pytest.fixture(scope="session")
def programs():
    return {
        "orbiscat": _exe("ORBISCAT_EXE"),
        "convert": _exe("IXACONVERT_EXE"),
        "cansas": _exe("CANSAS_CASE_EXE"),
    }


@pytest.fixture(scope="session")
def runs(programs, tmp_path_factory):
    """Ixa files the program writes: one rotated image in photons per pixel, three images of
    a run, and a compressed file. Returns {name: path}."""
    folder = tmp_path_factory.mktemp("runs")
    geometry = ["-1", "64", "48", "172e-6", "150e-6", "30.5", "20", "2.0", "0.1e-9"]
    cases = {
        "rotated": ["-orot", "5_deg", "2_deg", "10_deg", "-norm", "-monv", "1e12", "-trm", "0.5",
                    "-timv", "10", "-d", "1_mm", "-rad", "10_nm", "-bsr", "2_mm"],
        "series": ["-ofst", "1", "-olst", "3", "-rad", "Schulz,10_nm,20"],
        "packed": ["-rad", "10_nm", "-opix", "1e-4", "1e-4"],
    }
    names = {"rotated": "rotated.ixa", "series": "series.ixa", "packed": "packed.ixa.gz"}
    out = {}
    for case, options in cases.items():
        path = str(folder / names[case])
        done = subprocess.run([programs["orbiscat"], "-omod", "n"] + options + [path] + geometry,
                              capture_output=True, text=True, cwd=folder)
        assert done.returncode == 0, done.stderr
        out[case] = path
    return out
