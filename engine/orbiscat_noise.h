// Counting noise of a photon-counting detector: every expected photon count of an image is
// replaced by a Poisson-distributed count, and counts above a saturation count are clipped.
//
// The random numbers are reproducible from one 64-bit seed whatever the order in which the
// rows are worked on: every row has its own generator (xoshiro256**, seeded through
// splitmix64 from the seed and the row number), so the rows may be shared among threads in
// any way and the same seed always gives the same image. The generator and the Poisson
// sampler are written here rather than taken from the standard library, whose
// distributions differ between implementations: the same seed gives the same counts with
// every compiler.
//
// The Poisson sampler: for a mean below 10 the inversion by sequential search (exact, a few
// steps); from 10 on the transformed rejection with squeeze PTRS (W. Hörmann, "The
// transformed rejection method for generating Poisson random variables", Insurance:
// Mathematics and Economics 12, 1993), which is exact for every mean and needs about 1.1
// uniform pairs per sample, so that large counts cost as little as small ones. A normal
// approximation would be cheaper to write but visibly wrong in the tails at means of a few
// tens, which are typical of the outer rings of a pattern.
#ifndef ORBIS_ORBISCAT_NOISE_H
#define ORBIS_ORBISCAT_NOISE_H

#include <cstdint>

// A xoshiro256** generator.
struct NoiseRng {
  std::uint64_t s[4];
};

// The generator of one row: seeded from seed and row through splitmix64, so that
// neighbouring rows and neighbouring seeds give unrelated sequences.
NoiseRng noise_row_rng(std::uint64_t seed, long row);

// The next 64 random bits, and a uniform double in [0, 1) (53 bits).
std::uint64_t noise_next(NoiseRng* rng);
double noise_uniform(NoiseRng* rng);

// A Poisson-distributed count of the given mean; 0 for a mean that is not positive (or
// NaN). Means above 1e15 (far beyond any detector) are taken as 1e15.
double noise_poisson(double mean, NoiseRng* rng);

// noise_poisson in two parts: noise_poisson_start depends on the mean only (exp(-mean) for the
// inversion of a small mean, 0 otherwise), noise_poisson_from draws with it.
// noise_poisson(mean, rng) is noise_poisson_from(mean, noise_poisson_start(mean), rng), so
// that a caller drawing the same means under many seeds computes the first part once.
double noise_poisson_start(double mean);
double noise_poisson_from(double mean, double start, NoiseRng* rng);

// Replaces every valid pixel (not the dummy, dummy rule of the image module) of rows
// row_begin to row_end - 1 of data (row i_2 starts at data + i_2 * dim_1) by a Poisson count
// of its value as mean, with the row's generator for seed. Allocates nothing.
void noise_rows(float* data, long dim_1, long row_begin, long row_end, std::uint64_t seed,
                float dummy, float ddummy);

// As noise_rows, with start[i] = noise_poisson_start(data[i]) for every valid pixel i of the
// image (start is indexed as data): the same counts, without recomputing the starts.
void noise_rows_from(float* data, const double* start, long dim_1, long row_begin, long row_end,
                     std::uint64_t seed, float dummy, float ddummy);

// Clips every valid pixel of rows row_begin to row_end - 1 above saturation to saturation.
// Returns the number of pixels clipped.
long saturate_rows(float* data, long dim_1, long row_begin, long row_end, float saturation,
                   float dummy, float ddummy);

#endif
