#!/usr/bin/python3
"""Runs orbiscat and bench/numpy_schulz.py end to end on the same pattern (a Schulz pattern on
a rotated detector with elliptical polarization, normalized, uncompressed output), checks that
the two images agree to the interpolation error, and prints the times, their ratio and the
peak memory (maximum resident set size) of each.

    compare_numpy.py ORBISCAT [SIDE] [REPEATS]

SIDE defaults to 2048 pixels, REPEATS (best of) to 3. The files go to a temporary folder
(on /dev/shm when it exists, so the write lands in memory like the page cache).
"""
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def read_ixa(path):
    """Image 1 of an uncompressed Ixa file as float32 (dim2, dim1)."""
    raw = open(path, 'rb').read()
    start = raw.index(b'{')
    end = raw.index(b'}', start)
    header = raw[start:end].decode('latin-1')
    keys = dict(re.findall(r'^\s*(\S+)\s*=\s*(.*?)\s*;', header, re.M))
    assert keys.get('DataType') == 'FloatValue' and keys.get('ByteOrder') == 'LowByteFirst'
    dim1, dim2 = int(keys['Dim_1']), int(keys['Dim_2'])
    offset = start + int(keys['IXA_HeaderSize'])
    data = np.frombuffer(raw, dtype='<f4', count=dim1 * dim2, offset=offset)
    return data.reshape(dim2, dim1)


def timed(cmd, out):
    """Wall time, processor time (user + system) and peak RSS (kB) of one run of cmd, which
    writes out (removed before: the program does not overwrite an existing image)."""
    if os.path.exists(out):
        os.remove(out)
    t0 = time.perf_counter()
    r = subprocess.run(['/usr/bin/time', '-f', '%U %S %M'] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    t = time.perf_counter() - t0
    if r.returncode != 0:
        sys.exit('failed: %s\n%s' % (' '.join(cmd), r.stderr.decode()))
    user, system, rss = r.stderr.decode().strip().splitlines()[-1].split()
    return t, float(user) + float(system), int(rss)


def main(argv):
    orbiscat = os.path.abspath(argv[1])
    side = int(argv[2]) if len(argv) > 2 else 2048
    repeats = int(argv[3]) if len(argv) > 3 else 3
    # 172 um pixels, centre in the middle, 2 m, 0.1 nm, Schulz R = 10 nm, Z = 20, polarization
    # 0.9 with chi = 10 deg and psi = 30 deg, detector rotations 0.1, -0.05, 0.3 rad.
    p = dict(pix='172e-6', cen=str(side / 2), dis='2', wvl='0.1e-9', R='10e-9', Z='20',
             dre='10e27', vfr='0.01', d='1e-3', pol='0.9', pchi='0.17453292519943295',
             ppsi='0.5235987755982988', rot=('0.1', '-0.05', '0.3'))
    folder = '/dev/shm' if os.path.isdir('/dev/shm') else None
    with tempfile.TemporaryDirectory(dir=folder) as tmp:
        out_o = os.path.join(tmp, 'orbiscat.ixa')
        out_n = os.path.join(tmp, 'numpy.f32')
        cmd_o = [orbiscat, '-orot', *p['rot'], out_o, '-1', str(side), str(side), p['pix'],
                 p['pix'], p['cen'], p['cen'], p['dis'], p['wvl'],
                 'Schulz,%s,%s' % (p['R'], p['Z']), p['dre'], p['vfr'], p['d'], p['pol'],
                 p['pchi'], p['ppsi'], '1']
        cmd_n = ['/usr/bin/python3', os.path.join(HERE, 'numpy_schulz.py'), out_n, str(side),
                 str(side), p['pix'], p['pix'], p['cen'], p['cen'], p['dis'], p['wvl'], p['R'],
                 p['Z'], p['dre'], p['vfr'], p['d'], p['pol'], p['pchi'], p['ppsi'], *p['rot']]
        results = {}
        for name, cmd, out in (('orbiscat', cmd_o, out_o), ('numpy', cmd_n, out_n)):
            runs = [timed(cmd, out) for _ in range(repeats)]
            results[name] = (min(r[0] for r in runs), min(r[1] for r in runs),
                             max(r[2] for r in runs))
        a = read_ixa(out_o)
        b = np.fromfile(out_n, dtype='<f4').reshape(side, side)
        rel = np.abs(a.astype(np.float64) - b) / np.abs(a)
        image_mb = side * side * 4 / 1e6
        print('pattern %d x %d, best of %d, machine load %s' %
              (side, side, repeats, os.getloadavg()))
        for name, (t, cpu, rss) in results.items():
            print('%-9s wall %7.3f s  processor %7.3f s  peak RSS %7.1f MB' %
                  (name, t, cpu, rss / 1e3))
        print('image %.1f MB; memory target 1.3 x image + 30 MB = %.1f MB' %
              (image_mb, 1.3 * image_mb + 30))
        print('ratio numpy / orbiscat: wall %.1f, processor %.1f' %
              (results['numpy'][0] / results['orbiscat'][0],
               results['numpy'][1] / results['orbiscat'][1]))
        print('relative difference: median %.2e, 99th percentile %.2e, max %.2e' %
              (np.median(rel), np.percentile(rel, 99), rel.max()))


if __name__ == '__main__':
    main(sys.argv)
