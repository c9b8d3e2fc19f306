#!/usr/bin/python3
"""Noisy 256 x 256 Schulz patterns per second: from Python (orbiscat.batch, one process) against
the program run once per pattern, one run after another, measured side by side.

    python_patterns.py BUILD [COUNT]

BUILD is a build tree with the program (BUILD/src/orbiscat) and the module
(BUILD/python/orbiscat); COUNT patterns each way (default 200). Prints patterns per second,
milliseconds per pattern and the processor time of each way; the Python way three times,
since the process's first large array costs more (the kernel makes its huge pages then).
Not a test: the figures depend on the machine and its load.
"""
import os
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else sys.exit(__doc__)
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
sys.path.insert(0, os.path.join(build, "python"))
import orbiscat  # noqa: E402

KW = dict(dim=(256, 256), pixel_size="172_um", distance="2_m", energy="12.4_keV",
          model="Schulz,20_nm,10", norm=False, photons=1e12, noise=True)


def timed(run):
    wall, cpu = time.perf_counter(), time.process_time()
    children = os.times()
    run()
    after = os.times()
    child_cpu = (after.children_user + after.children_system
                 - children.children_user - children.children_system)
    return time.perf_counter() - wall, time.process_time() - cpu + child_cpu


def from_python():
    orbiscat.batch(count, seed=1, **KW)


def from_program():
    exe = os.path.join(build, "src", "orbiscat")
    words = ["-p"] + orbiscat._words(KW)
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "p.ixa")
        for seed in range(1, count + 1):
            subprocess.run([exe, "-omod", "n"] + words + ["-seed", str(seed), out], check=True,
                           stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


orbiscat.batch(3, **KW)  # the first call loads what a run needs once
ways = [("python", from_python)] * 3 + [("program", from_program)]
for name, run in ways:
    wall, cpu = timed(run)
    print(f"{name:8s} {count / wall:8.1f} patterns/s  {1e3 * wall / count:7.2f} ms each  "
          f"processor {1e3 * cpu / count:7.2f} ms each")
