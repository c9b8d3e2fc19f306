// Shared inside the picture module: the mapping of a value to a colour-map entry, set up
// once per picture so that the per-pixel work is a subtraction, a product and a logarithm.
#ifndef ORBIS_PICTURE_INTERNAL_H
#define ORBIS_PICTURE_INTERNAL_H

#include <cmath>

#include "picture.h"

namespace picture_internal {

// Position t of a value between the bounds (0 at low, 1 at high) on the scale.
struct ColourScale {
  bool log = true;
  double origin = 0.0;  // low, or log10(low)
  double factor = 1.0;  // 1 / (high - low) on the scale

  ColourScale(const PictureBounds& bounds, PictureScale scale) : log(scale == PictureLog) {
    const double lo = log ? std::log10(bounds.low) : bounds.low;
    const double hi = log ? std::log10(bounds.high) : bounds.high;
    origin = lo;
    factor = 1.0 / (hi - lo);
  }

  double position(double value) const {
    return ((log ? std::log10(value) : value) - origin) * factor;
  }

  // Entry 0 to 255: the step of 256 that holds t; non-positive values on the log scale, and
  // anything not above the lower bound, take entry 0.
  int index(double value) const {
    if (log && !(value > 0.0)) return 0;
    const double t = position(value);
    if (!(t > 0.0)) return 0;
    if (t >= 1.0) return PictureColours - 1;
    const int k = static_cast<int>(t * PictureColours);
    return k < PictureColours ? k : PictureColours - 1;
  }
};

}  // namespace picture_internal

#endif
