// Counting noise: a small generator, a Poisson sampler and the row passes.
#include "orbiscat_noise.h"

#include <cmath>

#include "ipol.h"

namespace {

// One step of splitmix64: advances *state and returns the next mixed word.
std::uint64_t splitmix64(std::uint64_t* state) {
  std::uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// log(k!) for the PTRS acceptance test: exact products below 10, the Stirling series above,
// which errs by less than 1e-12 there. Written out rather than lgamma so that the result
// does not hang on the library's lgamma.
double log_factorial(double k) {
  if (k < 10.0) {
    double f = 1.0;
    for (int i = 2; i <= static_cast<int>(k); ++i) f *= i;
    return std::log(f);
  }
  const double inv = 1.0 / k, inv2 = inv * inv;
  constexpr double kHalfLog2Pi = 0.91893853320467274178;
  return (k + 0.5) * std::log(k) - k + kHalfLog2Pi +
         inv * (1.0 / 12.0 - inv2 * (1.0 / 360.0 - inv2 / 1260.0));
}

constexpr double kLargestMean = 1e15;
constexpr double kSmallMean = 10.0;  // below: inversion, from here on: PTRS

// Inversion by sequential search: the smallest k whose cumulative probability reaches u.
// p0 is exp(-mean).
double poisson_small(double mean, double p0, NoiseRng* rng) {
  double p = p0;
  double cumulative = p;
  const double u = noise_uniform(rng);
  double k = 0.0;
  // The tail beyond 100 is below 1e-60 for means under 10; the bound only guards against
  // rounding leaving cumulative just under u.
  while (u > cumulative && k < 100.0) {
    k += 1.0;
    p *= mean / k;
    cumulative += p;
  }
  return k;
}

// PTRS, Hörmann 1993, for means of 10 and more.
double poisson_ptrs(double mean, NoiseRng* rng) {
  const double smu = std::sqrt(mean);
  const double b = 0.931 + 2.53 * smu;
  const double a = -0.059 + 0.02483 * b;
  const double inv_alpha = 1.1239 + 1.1328 / (b - 3.4);
  const double v_r = 0.9277 - 3.6224 / (b - 2.0);
  const double log_mean = std::log(mean);
  for (;;) {
    const double u = noise_uniform(rng) - 0.5;
    const double v = noise_uniform(rng);
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2.0 * a / us + b) * u + mean + 0.43);
    if (us >= 0.07 && v <= v_r) return k;
    if (k < 0.0 || (us < 0.013 && v > us)) continue;
    if (std::log(v) + std::log(inv_alpha) - std::log(a / (us * us) + b) <=
        -mean + k * log_mean - log_factorial(k)) {
      return k;
    }
  }
}

}  // namespace

NoiseRng noise_row_rng(std::uint64_t seed, long row) {
  std::uint64_t state = seed;
  std::uint64_t mixed = splitmix64(&state);
  state = mixed ^ static_cast<std::uint64_t>(row);
  NoiseRng rng;
  for (std::uint64_t& word : rng.s) word = splitmix64(&state);
  return rng;
}

std::uint64_t noise_next(NoiseRng* rng) {
  std::uint64_t* s = rng->s;
  const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

double noise_uniform(NoiseRng* rng) {
  return static_cast<double>(noise_next(rng) >> 11) * 0x1.0p-53;
}

double noise_poisson_start(double mean) {
  return mean > 0.0 && mean < kSmallMean ? std::exp(-mean) : 0.0;
}

double noise_poisson_from(double mean, double start, NoiseRng* rng) {
  if (!(mean > 0.0)) return 0.0;
  if (mean > kLargestMean) mean = kLargestMean;
  return mean < kSmallMean ? poisson_small(mean, start, rng) : poisson_ptrs(mean, rng);
}

double noise_poisson(double mean, NoiseRng* rng) {
  return noise_poisson_from(mean, noise_poisson_start(mean), rng);
}

namespace {

// The row pass of noise_rows and noise_rows_from: start_of(index, mean) gives the start.
template <class Start>
void noise_pass(float* data, long dim_1, long row_begin, long row_end, std::uint64_t seed,
                float dummy, float ddummy, Start start_of) {
  for (long row = row_begin; row < row_end; ++row) {
    NoiseRng rng = noise_row_rng(seed, row);
    float* p = data + row * dim_1;
    for (long i = 0; i < dim_1; ++i) {
      if (DUMMY(p[i], dummy, ddummy)) continue;
      const double mean = p[i];
      p[i] = static_cast<float>(noise_poisson_from(mean, start_of(row * dim_1 + i, mean), &rng));
    }
  }
}

}  // namespace

void noise_rows(float* data, long dim_1, long row_begin, long row_end, std::uint64_t seed,
                float dummy, float ddummy) {
  noise_pass(data, dim_1, row_begin, row_end, seed, dummy, ddummy,
             [](long, double mean) { return noise_poisson_start(mean); });
}

void noise_rows_from(float* data, const double* start, long dim_1, long row_begin, long row_end,
                     std::uint64_t seed, float dummy, float ddummy) {
  noise_pass(data, dim_1, row_begin, row_end, seed, dummy, ddummy,
             [start](long index, double) { return start[index]; });
}

long saturate_rows(float* data, long dim_1, long row_begin, long row_end, float saturation,
                   float dummy, float ddummy) {
  long clipped = 0;
  for (long row = row_begin; row < row_end; ++row) {
    float* p = data + row * dim_1;
    for (long i = 0; i < dim_1; ++i) {
      if (DUMMY(p[i], dummy, ddummy) || !(p[i] > saturation)) continue;
      p[i] = saturation;
      ++clipped;
    }
  }
  return clipped;
}
