// The fast pixel loop of the per-image computation.
//
// Computes what fill_pixels (orbiscat_image_internal.h) computes, pixel for pixel, but
// arranged for speed: the detector rotation is applied once per row (the ray of a pixel is
// the row's ray plus the column's coordinate times the rotated first axis), the ray gives
// both the projected modulus and the polarization factor, and the body of the loop has no
// calls and no branches, so it runs 16 pixels at a time where the processor has AVX-512 and
// 8 where it has AVX2 (chosen at run time; every other processor runs the portable route).
// The geometry is computed in double precision with the same roundings to single precision
// as the step-by-step route, and no operation is fused, so all routes of this file give the
// same bits and agree with the step-by-step route to a few units of the last place.
// Rows are shared among threads (orbiscat_threads.h); a pixel's value does not depend on
// the number of threads.
#ifndef ORBIS_ORBISCAT_FAST_H
#define ORBIS_ORBISCAT_FAST_H

#include "orbiscat_image_internal.h"

namespace orbiscat_internal {

// Instruction sets of the fast route: Best is the widest this processor runs.
enum class FastIsa { Best, Portable, Avx2, Avx512 };

// True when this processor (and build) can run isa.
bool fast_isa_available(FastIsa isa);

// The same result as fill_pixels with the same arguments, on up to threads threads (see
// orbiscat_pass_threads), with the instructions of isa (Portable when isa is not
// available). The polarization record must have been set up without Invert (a record with
// Invert goes through the step-by-step route). Allocates two coordinate tables (one
// double per row and per column) and a copy of the profile, and may throw std::bad_alloc
// before any pixel changes.
void fill_pixels_fast(float* data, const PixelGrid& grid, const float* profile, long radial_dim,
                      double f_r, const WParams* wparams, const PParams* pparams, float dummy,
                      float ddummy, int threads, FastIsa isa = FastIsa::Best);

}  // namespace orbiscat_internal

#endif
