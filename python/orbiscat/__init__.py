"""orbiscat from Python: small-angle scattering patterns of dilute spheres as numpy arrays.

    >>> import orbiscat
    >>> r = orbiscat.simulate(dim=(256, 256), pixel_size="172_um", distance="2_m",
    ...                       energy="12.4_keV", model="Schulz,20_nm,10", norm=False,
    ...                       noise=True, seed=3, beamstop_radius="2_mm")
    >>> r.data.shape, r.data.dtype
    ((256, 256), dtype('float32'))

simulate() runs the program's own computation (the one the orbiscat command runs), with the
output taken in memory instead of a file, and gives the same bits and header keys as the
program's file for the same parameters. batch() makes many noisy patterns of one setup. Keyword parameters carry the
program's names (odis, owvl, rad, monv, nois, ...) or the readable names listed in
simulate.__doc__; values are numbers in SI units (m, rad, s) or strings with units as on the
command line ("172_um", "12.4_keV", "5_deg"), checked as the program checks them.
"""
import difflib
import numbers
import os
import re
import warnings

import numpy as np

from ._orbiscat import batch as _batch
from ._orbiscat import options as _program_options
from ._orbiscat import run as _run

__all__ = ["simulate", "batch", "Result", "Error", "RunWarning", "parameters"]


class Error(Exception):
    """A run the program refuses or that fails: .message is what the program printed on
    standard error (its message and its "Status = ..." line), .status its status number (the
    program exits with it modulo 256: -1 is exit status 255)."""

    def __init__(self, message, status):
        super().__init__(message.strip() or f"orbiscat failed with status {status}")
        self.message = message
        self.status = status


class RunWarning(UserWarning):
    """A warning the program printed for a run it carried out (a value outside its usual
    range, e.g. a bare number for energy, which is taken in joules: give "12.4_keV")."""


def _warn(message):
    # The program's "WARNING: ..." lines of a successful run, as Python warnings: in a
    # notebook nobody reads the run's standard error.
    for line in message.splitlines():
        if line.startswith("WARNING:"):
            warnings.warn(line[len("WARNING:"):].strip(), RunWarning, stacklevel=3)


# Parameters of the output image: (keyword, readable name, option, values, kind). A pair
# or triple takes a sequence; a pair also takes one value for both axes.
_IMAGE = [
    ("odim", "dim", "-odim", 2, "int"),
    ("opix", "pixel_size", "-opix", 2, "float"),
    ("ocen", "center", "-ocen", 2, "float"),
    ("odis", "distance", "-odis", 1, "float"),
    ("owvl", "wavelength", "-owvl", 1, "float"),
    ("orot", "rotation", "-orot", 3, "float"),
    ("odum", "dummy", "-odum", 1, "float"),
]

# Readable names of the program's own options.
_ALIASES = {
    "model": "rad",
    "thickness": "d",
    "photons": "monv",
    "transmission": "trm",
    "time": "timv",
    "normalization": "norm",
    "polarization_factor": "dpol",
    "noise": "nois",
    "saturation": "sat",
    "beamstop_radius": "bsr",
    "beamstop_width": "bsw",
    "beamstop_edge": "bse",
    "module_1": "msz1",
    "module_2": "msz2",
    "gap_1": "gap1",
    "gap_2": "gap2",
    "mask_file": "mask",
    "exact": "exa",
    "subpixels": "sub",
    "wavelength_spread": "dlam",
    "divergence": "div",
    "threads": "thr",
    "warnings": "warn",
}

# Options the module sets itself (the summary, maps, progress) or that do not run a simulation.
_INTERNAL = {"prog", "plan", "gmap", "setu", "layo"}


def _table():
    table = {}
    for name, _alias, option, count, kind in _IMAGE:
        table[name] = (option, count, kind, "")
    for name, kind, _default, meaning in _program_options():
        if name not in _INTERNAL:
            table[name] = ("-" + name, 1, kind, meaning)
    table["energy"] = ("-owvl", 1, "energy", "photon energy, J, or a string with a unit")
    table["setup"] = ("-setup", 1, "text", "a setup file (key = value lines)")
    for name, _alias, *_ in _IMAGE:
        table[_alias] = table[name]
    for alias, name in _ALIASES.items():
        table[alias] = table[name]
    return table


_PARAMETERS = _table()


def parameters():
    """The keyword parameters of simulate() as a dict: name -> (program option, number of
    values, kind, meaning). kind is "flag" (bool), "int", "float" (number in SI units or a
    string with a unit), "energy" or "text"."""
    return dict(_PARAMETERS)


def _word(name, kind, value):
    if isinstance(value, str):
        if kind == "flag":
            raise TypeError(f"{name} must be True or False, not a string")
        if not value.strip():
            raise ValueError(f"{name} must not be empty")
        return value
    if isinstance(value, os.PathLike) and kind == "text":
        return os.fspath(value)
    if kind == "flag":
        if isinstance(value, (bool, np.bool_)):
            return bool(value)
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number or a string with a unit, "
                        f"not {type(value).__name__}")
    if kind == "text":
        raise TypeError(f"{name} must be a string")
    if kind == "int":
        if not isinstance(value, numbers.Integral):
            raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
        return str(int(value))
    number = float(value)
    if not np.isfinite(number):
        raise ValueError(f"{name} must be finite, not {number}")
    text = repr(number)
    return text + "_J" if kind == "energy" else text


def _words(kw):
    """The program's words for the keyword parameters kw (in the order given)."""
    words = []
    seen = {}
    for name, value in kw.items():
        if name not in _PARAMETERS:
            near = difflib.get_close_matches(name, list(_PARAMETERS), n=1)
            hint = f"; did you mean {near[0]!r}?" if near else ""
            raise TypeError(f"simulate() got an unexpected keyword argument {name!r}{hint}")
        option, count, kind, _meaning = _PARAMETERS[name]
        if option in seen:
            raise TypeError(f"{name} and {seen[option]} give the same parameter")
        seen[option] = name
        if value is None:
            continue
        if count == 1:
            w = _word(name, kind, value)
            words += [("+" if w else "-") + option[1:]] if kind == "flag" else [option, w]
            continue
        if count == 2 and not isinstance(value, (list, tuple, np.ndarray)):
            value = (value, value)
        if not isinstance(value, (list, tuple, np.ndarray)) or len(value) != count:
            raise ValueError(f"{name} takes {count} values")
        words += [option] + [_word(name, kind, v) for v in value]
    return words


_INT = re.compile(r"[+-]?\d+$")
_FLOAT = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$|[+-]?(inf|nan)$", re.IGNORECASE)


def _typed(value):
    v = value.strip()
    if _INT.match(v):
        return int(v)
    if _FLOAT.match(v):
        return float(v)
    return value


def _summary(output):
    lines = output.splitlines()
    found = {}
    for i, line in enumerate(lines):
        if not line.startswith("Planning summary"):
            continue
        for item in lines[i + 1:]:
            if not item.strip():
                break
            key, _, value = item.partition(":")
            found[key.strip()] = value.strip()
    return found


class Result:
    """One simulated image.

    data          numpy float32 array (dim 2, dim 1): the image, as the program's file holds it
    header        dict of the file's header keys, values as int, float or str
    mask          bool array (dim 2, dim 1): pixels a mask option masked (all False without)
    mask_bits     uint32 array: bit 0 module gaps, bit 8 beamstop, its arm and the mask file
                  (None without mask options)
    q, solid_angle, polarization
                  float32 maps of the image's size: |q| at the pixel centre (1/nm), the
                  pixel's solid angle (sr), the polarization factor applied (None when the
                  geometry maps were not asked for)
    output        what the run printed on standard output
    args          the program's words for this run (without program and output names)
    """

    def __init__(self, args, raw):
        self.args = list(args)
        self.data = raw["data"]
        self.header = {key: _typed(value) for key, value in raw["header"]}
        bits = raw["mask"]
        self.mask_bits = bits
        self.mask = bits != 0 if bits is not None else np.zeros(self.data.shape, dtype=bool)
        self.q = raw["q"]
        self.solid_angle = raw["solid_angle"]
        self.polarization = raw["polarization"]
        self.output = raw["output"]
        self._azimuthal = raw["azimuthal"]

    def summary(self):
        """The planning summary as a dict of its lines (name -> text with units): q range,
        beam centre, masked area and, for photons per pixel, the counts."""
        return _summary(self.output)

    def azimuthal(self):
        """The azimuthal average as numpy arrays (q in 1/nm, mean intensity, its error, pixels
        per bin): the rows of the program's -azim text, in full precision (the text prints
        7 digits)."""
        return self._azimuthal

    def write(self, path):
        """Writes the image into path, in the format its name chooses (.ixa, .h5/.nxs/.nx5
        NeXus, .tif/.tiff TIFF; .gz compressed Ixa) by running the same simulation into the
        file: the same parameters and seed give the same bits. An existing file is
        replaced. Raises Error as simulate() does."""
        args = ["-omod", "n"] + self.args
        raw = _run(args, maps=False, azimuthal=False, summary=False, file=os.fspath(path))
        if raw["status"] != 0:
            raise Error(raw["message"], raw["status"])

    def __repr__(self):
        return f"<orbiscat.Result {self.data.shape[1]} x {self.data.shape[0]}>"


def simulate(*, maps=True, azimuthal=True, summary=True, **kw):
    """Simulates one image and returns a Result (.data, .header, .mask, .q, .summary(),
    .azimuthal(), .write(path)).

    Keyword parameters, by the program's name or a readable one (values as numbers in SI
    units, or strings with units as on the command line: "172_um", "12.4_keV", "5_deg"):
      dim=(d1, d2)          odim   image size in pixels (one value: both)
      pixel_size=(p1, p2)   opix   pixel sizes, m (one value: both)
      center=(c1, c2)       ocen   point of normal incidence, pixel coordinates
      distance              odis   sample to detector distance, m
      wavelength            owvl   wavelength, m;  or energy (photon energy, J or "12.4_keV")
      rotation=(r1, r2, r3) orot   detector rotations, rad
      dummy                 odum   the value of pixels without a value (masks need one)
      model                 rad    a radius, "Schulz,R,Z", "File,..." or "Function,..."
      dre, vfr, thickness (d), pol, pchi, ppsi, photons (monv), transmission (trm),
      time (timv), normalization (norm, bool), polarization_factor (dpol, bool),
      noise (nois, bool), seed (int), saturation (sat), beamstop_radius (bsr),
      beamstop_width (bsw), beamstop_edge (bse), module_1/module_2 (msz1/msz2),
      gap_1/gap_2 (gap1/gap2), mask_file (mask), exact (exa, bool), subpixels (sub),
      wavelength_spread (dlam), divergence (div), threads (thr), warnings (warn) and
      every other program option by its name (see parameters()); setup="file.setup"
      reads a setup file, whose values the keywords override.
    None leaves a parameter at its default.

    maps, azimuthal, summary: compute the geometry maps, the azimuthal average and the
    planning summary (False saves their time in long loops).

    Raises TypeError or ValueError naming the parameter for a wrong type or number of
    values, and orbiscat.Error with the program's message and status for a value the
    program refuses. The computation runs with the interpreter's lock released.
    """
    args = _words(kw)
    raw = _run(args, maps=maps, azimuthal=azimuthal, summary=summary)
    if raw["status"] != 0:
        raise Error(raw["message"], raw["status"])
    _warn(raw["message"])
    return Result(args, raw)


def batch(count, seed=1, **kw):
    """Simulates count images with the seeds seed, seed + 1, ... and otherwise the same
    keyword parameters (as simulate() takes them, without seed; give noise=True for noisy
    patterns), and returns their data as one float32 array (count, dim 2, dim 1). Image k is
    bit for bit simulate(seed=seed + k, **kw).data, and the program's file with
    -seed seed + k.

    What does not depend on the seed is computed once: one run gives the expected counts
    (the pattern, its geometry and masks), and each further image applies the program's own
    counting step to them (the Poisson noise of its seed, then the clipping at saturation
    and the marking of masked pixels), the images shared among the available cores. Without
    noise every image is the same. A parameter that changes per image (distance, model,
    ...): call simulate() in a loop with maps=False, azimuthal=False, summary=False, which
    recomputes everything. Raises Error as simulate() does; the interpreter's lock is
    released during the computation."""
    if isinstance(count, bool) or not isinstance(count, numbers.Integral):
        raise TypeError("count must be an integer")
    if count < 0:
        raise ValueError("count must not be negative")
    if isinstance(seed, bool) or not isinstance(seed, numbers.Integral):
        raise TypeError("seed must be an integer")
    for name in kw:
        if _PARAMETERS.get(name, ("",))[0] == "-seed":
            raise TypeError(f"batch() takes the first seed as seed, not {name}")
    args = _words(kw)
    if count == 0:
        return np.empty((0, 0, 0), dtype=np.float32)
    raw = _batch(args, int(seed), int(count))
    if raw["status"] != 0:
        raise Error(raw["message"], raw["status"])
    _warn(raw["message"])
    return raw["data"]
