#!/usr/bin/python3
"""Planning a measurement from Python, cell by cell as in a notebook: is a 20 nm Schulz sample
measurable in 10 s on a tiled 172 um detector at 2 m with a 2 mm beamstop?

    python_example.py BUILD [FOLDER]

BUILD is a build tree (its python/ holds the module orbiscat); the figures go into FOLDER
(default: the folder of this script): python_image.png, the noisy image on a log scale with
the masked pixels, and python_azimuthal.png, its azimuthal average against the model's
expected counts. Exits 77 when matplotlib (Debian python3-matplotlib) is missing.
"""
import os
import sys

try:
    import matplotlib
except ImportError as e:
    print(f"skipped: {e}")
    sys.exit(77)
matplotlib.use("Agg")  # no display: figures into files
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

if len(sys.argv) < 2:
    sys.exit(__doc__)
sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "python"))
import orbiscat  # noqa: E402

folder = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.abspath(__file__))

# %% The detector, the beam and the sample, once.
setup = dict(dim=(487, 407), pixel_size="172_um", distance="2_m", energy="12.4_keV",
             dummy=-1, beamstop_radius="2_mm", beamstop_width="0.5_mm",
             module_1=487, module_2=195, gap_1=0, gap_2=17,
             model="Schulz,20_nm,10", norm=False, photons=1e14, time="10_s")

# %% The measurement (Poisson noise) and the model's expected counts (no noise).
measured = orbiscat.simulate(noise=True, seed=1, **setup)
expected = orbiscat.simulate(noise=False, maps=False, **setup)
print({k: v for k, v in measured.summary().items() if k in ("q range, unmasked",
                                                           "masked area", "total counts")})

# %% The image on a log scale, masked pixels in grey.
image = np.ma.masked_where(measured.mask | (measured.data <= 0), measured.data)
cmap = plt.get_cmap("viridis").copy()
cmap.set_bad("0.6")
fig, ax = plt.subplots(figsize=(6, 5))
shown = ax.imshow(image, origin="lower", cmap=cmap,
                  norm=matplotlib.colors.LogNorm(vmin=1, vmax=max(2, image.max())))
ax.set_xlabel("pixel index, axis 1")
ax.set_ylabel("pixel index, axis 2")
ax.set_title("Schulz 20 nm: counts (grey: masked or none)")
fig.colorbar(shown, ax=ax, label="photons per pixel")
fig.savefig(os.path.join(folder, "python_image.png"), dpi=80)

# %% The azimuthal average against the model.
q, mean, error, pixels = measured.azimuthal()
q_model, mean_model, _, _ = expected.azimuthal()
fig, ax = plt.subplots(figsize=(6, 4))
ax.errorbar(q, mean, yerr=error, fmt=".", ms=3, label="measured (Poisson noise)")
ax.plot(q_model, mean_model, "-", label="model, expected counts")
ax.set_xscale("log")
ax.set_yscale("log")
ax.set_xlabel("q (1/nm)")
ax.set_ylabel("mean photons per pixel")
ax.legend()
fig.tight_layout()
fig.savefig(os.path.join(folder, "python_azimuthal.png"), dpi=80)

# The measured average scatters about the model: the check that makes this a test.
both = (pixels > 50) & (mean_model > 0)
ratio = mean[both] / mean_model[both]
assert both.sum() > 20 and abs(np.median(ratio) - 1) < 0.05, np.median(ratio)
print("figures:", os.path.join(folder, "python_image.png"),
      os.path.join(folder, "python_azimuthal.png"))
