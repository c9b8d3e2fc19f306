"""Runs the reader's tests: run.py <write_cases executable> [pytest arguments].

Exits 77 (reported as skipped) when numpy or pytest is missing, else with pytest's status.
"""
import os
import sys

try:
    import numpy  # noqa: F401
    import pytest
except ImportError as e:
    print(f"skipped: {e}")
    sys.exit(77)

if len(sys.argv) < 2:
    sys.exit("usage: run.py <write_cases executable> [pytest arguments]")
os.environ["IXA_WRITE_CASES"] = os.path.abspath(sys.argv[1])
here = os.path.dirname(os.path.abspath(__file__))
sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", here] + sys.argv[2:]))
