"""Shared fixtures: the reader module on the path and the files the C++ library writes."""
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


@pytest.fixture(scope="session")
def cases(tmp_path_factory):
    """The folder of files written by the C++ writer (tests/write_cases.cpp), whose path
    comes in IXA_WRITE_CASES (run.py sets it)."""
    writer = os.environ.get("IXA_WRITE_CASES")
    if not writer:
        pytest.fail("IXA_WRITE_CASES must name the write_cases executable (see run.py)")
    folder = tmp_path_factory.mktemp("cases")
    done = subprocess.run([writer, str(folder)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return folder
