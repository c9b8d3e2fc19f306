"""Runs the format tests: run_formats.py <orbiscat> <ixaconvert> <cansas case writer>
[pytest arguments].

Exits 77 (reported as skipped) when numpy, pytest, h5py or tifffile is missing, else with
pytest's status.
"""
import os
import sys

try:
    import h5py  # noqa: F401
    import numpy  # noqa: F401
    import pytest
    import tifffile  # noqa: F401
except ImportError as e:
    print(f"skipped: {e}")
    sys.exit(77)

if len(sys.argv) < 4:
    sys.exit("usage: run_formats.py <orbiscat> <ixaconvert> <cansas case writer> [pytest args]")
os.environ["ORBISCAT_EXE"] = os.path.abspath(sys.argv[1])
os.environ["IXACONVERT_EXE"] = os.path.abspath(sys.argv[2])
os.environ["CANSAS_CASE_EXE"] = os.path.abspath(sys.argv[3])
os.environ["ORBIS_FORMATS_TESTS"] = "1"
here = os.path.dirname(os.path.abspath(__file__))
sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", here] + sys.argv[4:]))
