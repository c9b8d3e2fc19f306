#!/usr/bin/python3
"""Times whole runs of orbiscat writing the same pattern into an Ixa file and into a NeXus
file, uncompressed and with -cmpr gzip, and prints the medians and the median of the
NeXus/Ixa ratios taken pair by pair (runs alternate, so a drift of the machine's speed hits
both). The target: NeXus within 1.2 times the Ixa time.

    compare_formats.py ORBISCAT [SIDE] [RUNS]

SIDE defaults to 4096 pixels, RUNS to 7 (after one warm-up pair). The files go to a
temporary folder beside the current one, so that they land on the disk users write to.
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def timed(cmd):
    """Wall and processor seconds (user + system) of one run of cmd."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    geometry = ["-1", str(side), str(side), "75e-6", "75e-6", str(side / 2), str(side / 2), "2",
                "0.1e-9"]
    with tempfile.TemporaryDirectory(dir=".") as folder:
        for label, extra in [("uncompressed", []), ("-cmpr gzip", ["-cmpr", "gzip"])]:
            def cmd(name):
                return [program, "-omod", "n", *extra, "-rad", "10_nm",
                        os.path.join(folder, name)] + geometry

            times = {"ixa": [], "h5": []}
            for k in range(runs + 1):
                pair = {fmt: timed(cmd("a." + fmt)) for fmt in ("ixa", "h5")}
                if k == 0:
                    continue  # warm-up
                for fmt, t in pair.items():
                    times[fmt].append(t)
            ratios = [h[0] / i[0] for h, i in zip(times["h5"], times["ixa"])]
            print(f"{side}x{side} {label}:")
            for fmt in ("ixa", "h5"):
                walls = [t[0] for t in times[fmt]]
                cpus = [t[1] for t in times[fmt]]
                print(f"  {fmt:4s} wall median {statistics.median(walls):.3f} s "
                      f"(min {min(walls):.3f}), cpu median {statistics.median(cpus):.3f} s")
            print(f"  NeXus/Ixa wall, median of pairs: {statistics.median(ratios):.3f} "
                  f"(min {min(ratios):.3f}, max {max(ratios):.3f}); target 1.2")


if __name__ == "__main__":
    main()
