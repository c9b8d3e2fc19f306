// The fast pixel loop of the per-image computation: the choice of a route and the loop over
// rows. The routes are in orbiscat_fast_routes.h and the files it names.
#include "orbiscat_fast.h"

#include <vector>

#include "orbiscat_fast_routes.h"
#include "orbiscat_threads.h"
#include "polarization.h"
#include "waxs.h"

namespace orbiscat_internal {

namespace {

using fast_route::FastImage;
using fast_route::RowRoutine;

// Fits row_portable to the three-argument RowRoutine signature by starting at column 0.
template <bool kKivo, bool kPol>
void row_portable_all(const FastImage& im, float* out, double w_2) {
  fast_route::row_portable<kKivo, kPol>(im, out, w_2, 0);
}

// kivo and pol pick one of four instantiations. The AVX routes exist only in x86 builds; elsewhere
// isa is ignored and the portable row is used.
RowRoutine select_row(bool kivo, bool pol, FastIsa isa) {
#if ORBIS_FAST_X86
  if (isa == FastIsa::Avx512) return fast_route::select_row_avx512(kivo, pol);
  if (isa == FastIsa::Avx2) return fast_route::select_row_avx2(kivo, pol);
#else
  (void)isa;
#endif
  if (kivo) return pol ? row_portable_all<true, true> : row_portable_all<true, false>;
  return pol ? row_portable_all<false, true> : row_portable_all<false, false>;
}

}  // namespace

bool fast_isa_available(FastIsa isa) {
  switch (isa) {
    case FastIsa::Portable:
    case FastIsa::Best:
      return true;
    case FastIsa::Avx2:
#if ORBIS_FAST_X86
      return fast_route::cpu_has_avx2();
#else
      return false;
#endif
    case FastIsa::Avx512:
#if ORBIS_FAST_X86
      return fast_route::cpu_has_avx512();
#else
      return false;
#endif
  }
  // Reached only for a value outside the enumerators.
  return false;
}

void fill_pixels_fast(float* data, const PixelGrid& grid, const float* profile, long radial_dim,
                      double f_r, const WParams* wparams, const PParams* pparams, float dummy,
                      float ddummy, int threads, FastIsa isa) {
  // An empty range or an empty profile writes nothing.
  if (grid.imax_1 < grid.imin_1 || grid.imax_2 < grid.imin_2 || radial_dim < 1) return;
  if ((pparams != nullptr && (pparams->Invert || !pparams->Init)) ||
      (wparams != nullptr && !wparams->Init)) {
    // Outside what the fast route covers: the step-by-step route decides.
    fill_pixels(data, grid, profile, radial_dim, f_r, wparams, pparams, dummy, ddummy);
    return;
  }
  // The bounds are inclusive and are widened to long before subtracting, so imin_1 0 and imax_1
  // 1023 give 1024 columns.
  const long n_1 = static_cast<long>(grid.imax_1) - grid.imin_1 + 1;
  const long n_2 = static_cast<long>(grid.imax_2) - grid.imin_2 + 1;
  // The coordinates grow by adding the step, as in the step-by-step route.
  std::vector<double> w_1(static_cast<size_t>(n_1)), w_2(static_cast<size_t>(n_2));
  // Adding the step each time, rather than computing wmin + i * dw, reproduces the rounding of the
  // step-by-step route.
  double w = grid.wmin_1;
  for (double& v : w_1) {
    v = w;
    w += grid.dw_1;
  }
  w = grid.wmin_2;
  for (double& v : w_2) {
    v = w;
    w += grid.dw_2;
  }

  // The extra zero lets the routes read entry i0 + 1 as a pair even at the last profile index
  // without leaving the buffer.
  std::vector<float> padded(profile, profile + radial_dim);
  padded.push_back(0.0f);

  // im is zero-initialized, so the fields of an absent wparams or pparams stay 0. It points into
  // padded and w_1, which live until this function returns.
  FastImage im{};
  im.profile = profile;
  im.padded_profile = padded.data();
  im.profile_dim = static_cast<int>(radial_dim);
  im.profile_dim_f = static_cast<float>(im.profile_dim);
  im.inv_f_r = 1.0 / f_r;
  if (wparams != nullptr) {
    // im.rot is the transpose of Rot, so the routes' im.rot[i][0] is Rot[0][i].
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) im.rot[i][j] = wparams->Rot[j][i];
    im.k = wparams->k;
  }
  if (pparams != nullptr) {
    im.halfdk2 = pparams->wparams.halfdk2;
    im.factor = pparams->Factor;
    im.p = pparams->P;
    im.one_minus_p = 1.0 - pparams->P;
    im.pa = pparams->halfOnePlusCos2ChiCos2Psi;
    im.pb = pparams->halfOneMinusCos2ChiCos2Psi;
    im.pc = pparams->Cos2ChiSin2Psi;
  }
  im.dummy = dummy;
  // Without a defined dummy, ddummy becomes -1. No absolute distance can be at or below -1, so no
  // pixel counts as a dummy.
  im.ddummy = DUMMYDEFINED(dummy, ddummy) ? static_cast<double>(ddummy) : -1.0;
  im.w_1 = w_1.data();
  im.n_1 = n_1;

  // Best becomes the widest set available. An explicit set that this processor lacks falls back to
  // Portable.
  if (isa == FastIsa::Best) {
    isa = fast_isa_available(FastIsa::Avx512) ? FastIsa::Avx512
          : fast_isa_available(FastIsa::Avx2) ? FastIsa::Avx2
                                              : FastIsa::Portable;
  } else if (!fast_isa_available(isa)) {
    isa = FastIsa::Portable;
  }
  const RowRoutine row = select_row(wparams != nullptr, pparams != nullptr, isa);
  // Row r of the range starts at first + (imin_2 + r) * dim_1. With dim_1 1024 and imin_2 10, row
  // 0 of the range starts 10240 floats past first.
  float* first = data + grid.imin_1;
  // Each row index falls in exactly one range, so no two calls write the same pixel.
  parallel_rows(n_2, threads, [&](long begin, long end) {
    for (long r = begin; r < end; ++r) {
      row(im, first + (static_cast<long>(grid.imin_2) + r) * grid.dim_1,
          w_2[static_cast<size_t>(r)]);
    }
  });
}

}  // namespace orbiscat_internal
