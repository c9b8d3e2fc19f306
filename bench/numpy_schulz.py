#!/usr/bin/python3
"""The scattering pattern of a dilute suspension of Schulz-distributed spheres on a rotated flat
detector with elliptically polarized primary beam, written with numpy as a beamline
scientist would: the model once on a 1-D profile of the scattering-vector modulus, the
detector geometry in float32 row blocks (separable pixel coordinates broadcast against each
other), linear interpolation of the profile per pixel. Normalized intensity (the scattered
fraction per unit solid angle), the physics and parameters of an orbiscat command line with
offsets 0 and raster orientation 1. Writes the image as raw little-endian float32, row by
row (axis 1 fastest).

    numpy_schulz.py OUT DIM1 DIM2 PIX1 PIX2 CEN1 CEN2 DIS WVL R Z DRE VFR D POL PCHI PSI ROT1 ROT2 ROT3

Lengths in m, DRE in electrons per m^3, angles in rad.
"""
import sys

import numpy as np

R_E = 2.817940325e-15  # classical electron radius, m
ROWS_PER_BLOCK = 128


def rotation(rot1, rot2, rot3):
    c1, s1 = np.cos(rot1), np.sin(rot1)
    c2, s2 = np.cos(rot2), np.sin(rot2)
    c3, s3 = np.cos(rot3), np.sin(rot3)
    r1 = np.array([[1, 0, 0], [0, c1, -s1], [0, s1, c1]])
    r2 = np.array([[c2, 0, s2], [0, 1, 0], [-s2, 0, c2]])
    r3 = np.array([[c3, -s3, 0], [s3, c3, 0], [0, 0, 1]])
    return r3 @ r2 @ r1


def schulz_profile(s, rm, z, dre, vfr, d):
    """Scattered fraction per solid angle at s = 2 sin(theta)/lambda (1/nm)."""
    # Quadrature over the Schulz distribution of radii (relative width 1/sqrt(z+1)).
    width = 1.0 / np.sqrt(z + 1.0)
    r = np.linspace(max(0.0, 1.0 - 8 * width), 1.0 + 8 * width, 301)[1:] * rm
    ln_p = (z + 1) * np.log((z + 1) / rm) + z * np.log(r) - (z + 1) * r / rm
    p = np.exp(ln_p - ln_p.max())
    p /= np.trapz(p, r)
    mean_r3 = np.trapz(p * r**3, r)
    f2 = np.empty(s.size)
    for b in range(0, s.size, 2048):  # blocks of the profile, to bound the memory
        x = 2 * np.pi * s[b:b + 2048, None] * 1e9 * r[None, :]  # q R
        x = np.where(x < 1e-4, 1e-4, x)
        f = 3 * (np.sin(x) - x * np.cos(x)) / x**3
        f2[b:b + 2048] = np.trapz(p[None, :] * r[None, :]**6 * f * f, r, axis=1)
    n = vfr * (1 - vfr) / (4 * np.pi / 3 * mean_r3)
    return n * R_E**2 * dre**2 * (4 * np.pi / 3) ** 2 * f2 * d


def main(argv):
    out = argv[1]
    dim1, dim2 = int(argv[2]), int(argv[3])
    (pix1, pix2, cen1, cen2, dis, wvl, rm, z, dre, vfr, d, pol, pchi, ppsi, rot1, rot2,
     rot3) = map(float, argv[4:21])
    k = 1e-9 / wvl  # 1/nm
    step = min(pix1, pix2) / dis * k
    s = np.arange(int(np.ceil(2 * k / step)) + 1) * step
    profile = schulz_profile(s, rm, z, dre, vfr, d).astype(np.float32)

    rot = rotation(rot1, rot2, rot3).astype(np.float32)
    w1 = ((np.arange(dim1) + 0.5 - cen1) * (pix1 / dis * k)).astype(np.float32)
    w2_all = ((np.arange(dim2) + 0.5 - cen2) * (pix2 / dis * k)).astype(np.float32)
    kf = np.float32(k)
    # Polarization (orbiscat passes the ellipse's angle with its sign changed).
    psi = -ppsi
    c2chi = np.cos(2 * pchi)
    pa = np.float32((1 + c2chi * np.cos(2 * psi)) / 2)
    pb = np.float32((1 - c2chi * np.cos(2 * psi)) / 2)
    pc = np.float32(c2chi * np.sin(2 * psi))
    pol = np.float32(pol)
    inv_step = np.float32(1 / step)
    index = np.arange(profile.size, dtype=np.float32)

    image = np.empty((dim2, dim1), dtype=np.float32)
    for b in range(0, dim2, ROWS_PER_BLOCK):
        w2 = w2_all[b:b + ROWS_PER_BLOCK, None]
        a1 = rot[0, 0] * w1 + (rot[0, 1] * w2 - rot[0, 2] * kf)
        a2 = rot[1, 0] * w1 + (rot[1, 1] * w2 - rot[1, 2] * kf)
        a3 = rot[2, 0] * w1 + (rot[2, 1] * w2 - rot[2, 2] * kf)
        inv_l = 1 / np.sqrt(a1 * a1 + a2 * a2 + a3 * a3)
        x, y, c = a1 * inv_l, a2 * inv_l, -a3 * inv_l
        sin2 = x * x + y * y
        mod = kf * np.sqrt(2 * sin2 / (1 + c))  # 2 k sin(theta), forward scattering
        value = np.interp(mod * inv_step, index, profile).astype(np.float32)
        factor = (1 - pol) * 0.5 * (1 + c * c) + pol * (
            (1 - x * x) * pa + (1 - y * y) * pb + x * y * pc)
        image[b:b + ROWS_PER_BLOCK] = value * factor
    image.astype('<f4').tofile(out)


if __name__ == '__main__':
    main(sys.argv)
