// Counting noise: the Poisson sampler against the Poisson distribution (mean, variance and
// a chi-square over its probabilities), the row generators' independence of how the rows
// are split, and the saturation clip.
#include "orbiscat_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

constexpr int kSamples = 40000;

std::vector<double> draw(double mean, std::uint64_t seed) {
  std::vector<double> k;
  k.reserve(kSamples);
  for (long row = 0; k.size() < static_cast<size_t>(kSamples); ++row) {
    NoiseRng rng = noise_row_rng(seed, row);
    for (int i = 0; i < 100; ++i) k.push_back(noise_poisson(mean, &rng));
  }
  return k;
}

// Means on both sides of the switch between the two samplers, and large ones.
const double kMeans[] = {0.3, 2.5, 9.99, 10.0, 37.0, 1234.5, 2.5e7};

TEST(Poisson, MeanAndVarianceMatchTheMean) {
  for (double mu : kMeans) {
    SCOPED_TRACE(mu);
    const std::vector<double> k = draw(mu, 12345);
    double sum = 0, sum2 = 0;
    for (double x : k) {
      EXPECT_EQ(x, std::floor(x));
      EXPECT_GE(x, 0.0);
      sum += x;
    }
    const double n = k.size(), mean = sum / n;
    for (double x : k) sum2 += (x - mean) * (x - mean);
    const double var = sum2 / (n - 1);
    // z-tests at 4.5 sigma: the mean has variance mu/n, the sample variance about
    // (mu + 2 mu^2)/n.
    EXPECT_LT(std::fabs(mean - mu) / std::sqrt(mu / n), 4.5);
    EXPECT_LT(std::fabs(var - mu) / std::sqrt((mu + 2 * mu * mu) / n), 4.5);
  }
}

TEST(Poisson, ChiSquareAgainstTheProbabilities) {
  for (double mu : {4.0, 25.0, 300.0}) {
    SCOPED_TRACE(mu);
    const std::vector<double> k = draw(mu, 777);
    // Bins k = lo .. hi with the tails merged into the end bins.
    const long lo = std::max(0L, static_cast<long>(mu - 4 * std::sqrt(mu)));
    const long hi = static_cast<long>(mu + 4 * std::sqrt(mu));
    std::vector<double> observed(hi - lo + 1, 0.0), expected(hi - lo + 1, 0.0);
    for (double x : k) observed[std::clamp(static_cast<long>(x), lo, hi) - lo] += 1;
    double below = 0;
    for (long j = 0; j <= hi; ++j) {
      const double p = std::exp(-mu + j * std::log(mu) - std::lgamma(j + 1.0));
      if (j <= lo)
        expected[0] += p;
      else
        expected[j - lo] += p;
      below += p;
    }
    expected.back() += 1.0 - below;
    double chi2 = 0;
    int bins = 0;
    for (size_t b = 0; b < observed.size(); ++b) {
      const double e = expected[b] * kSamples;
      if (e < 5) continue;
      chi2 += (observed[b] - e) * (observed[b] - e) / e;
      ++bins;
    }
    const double dof = bins - 1;
    EXPECT_LT(chi2, dof + 5 * std::sqrt(2 * dof)) << bins << " bins";
  }
}

// The header promises the same counts for the same seed with every compiler. These counts
// were worked out apart from this code, by a script that follows the generator and the two
// samplers step by step (splitmix64 seeding, xoshiro256**, the inversion below a mean of 10,
// PTRS above); a sampler that drifts from them, or a compiler that rounds otherwise, fails.
TEST(Poisson, GoldenCountsForAFixedSeed) {
  struct Golden {
    long row;
    double mean;
    std::vector<double> counts;
  };
  const Golden golden[] = {
      {0, 0.3, {0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 2, 0, 0}},
      {1, 2.5, {1, 3, 4, 1, 5, 3, 0, 2, 2, 2, 2, 0, 2, 6, 6, 2}},
      {2, 9.99, {12, 6, 4, 9, 13, 13, 11, 9, 12, 12, 13, 9, 8, 11, 9, 15}},
      {3, 37.0, {36, 41, 27, 45, 35, 39, 45, 36, 28, 41, 40, 41, 49, 35, 51, 41}},
  };
  for (const Golden& g : golden) {
    SCOPED_TRACE(g.mean);
    NoiseRng rng = noise_row_rng(2026, g.row);
    std::vector<double> counts;
    for (size_t i = 0; i < g.counts.size(); ++i) counts.push_back(noise_poisson(g.mean, &rng));
    EXPECT_EQ(g.counts, counts);
  }
  NoiseRng rng = noise_row_rng(2026, 0);
  EXPECT_EQ(0x479aeb4491ec58abULL, noise_next(&rng));
  EXPECT_EQ(0xbba079ac3f1d7fb2ULL, noise_next(&rng));
}

TEST(Poisson, NoCountForNoMean) {
  NoiseRng rng = noise_row_rng(1, 0);
  EXPECT_EQ(0.0, noise_poisson(0.0, &rng));
  EXPECT_EQ(0.0, noise_poisson(-3.0, &rng));
  EXPECT_EQ(0.0, noise_poisson(std::nan(""), &rng));
}

// An image of 7 x 6 pixels of mean 40 with a dummy (-1) pixel.
std::vector<float> image() {
  std::vector<float> data(42, 40.0f);
  data[9] = -1.0f;
  return data;
}

TEST(NoiseRows, SameSeedSameCountsHoweverTheRowsAreSplit) {
  std::vector<float> whole = image(), split = image(), other = image();
  noise_rows(whole.data(), 7, 0, 6, 99, -1.0f, 0.1f);
  noise_rows(split.data(), 7, 3, 6, 99, -1.0f, 0.1f);  // the later rows first
  noise_rows(split.data(), 7, 0, 3, 99, -1.0f, 0.1f);
  noise_rows(other.data(), 7, 0, 6, 100, -1.0f, 0.1f);
  EXPECT_EQ(whole, split);
  EXPECT_NE(whole, other);
  EXPECT_EQ(-1.0f, whole[9]);  // the dummy stays
  EXPECT_NE(image(), whole);
  // Rows have their own sequences: two rows of equal means do not repeat each other.
  EXPECT_FALSE(std::equal(whole.begin() + 14, whole.begin() + 21, whole.begin() + 21));
}

TEST(NoiseRows, StartsComputedOnceGiveTheSameCounts) {
  // The batch of many seeds computes each pixel's start once: the counts must not change,
  // for small and large means, none and the dummy.
  std::vector<float> expected(42);
  const float means[] = {0.0f, 0.02f, 0.7f, 3.0f, 9.99f, 10.0f, 40.0f, 2500.0f, -1.0f};
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = means[i % std::size(means)];
  std::vector<double> start(expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) start[i] = noise_poisson_start(expected[i]);
  for (std::uint64_t seed : {1u, 2u, 77u}) {
    std::vector<float> plain = expected, from = expected;
    noise_rows(plain.data(), 7, 0, 6, seed, -1.0f, 0.1f);
    noise_rows_from(from.data(), start.data(), 7, 0, 6, seed, -1.0f, 0.1f);
    EXPECT_EQ(plain, from) << seed;
  }
}

TEST(SaturateRows, ClipsOnlyValidPixelsAboveTheCount) {
  std::vector<float> data = {5, 100, 101, 250, -1, 100.5f};
  EXPECT_EQ(3, saturate_rows(data.data(), 3, 0, 2, 100.0f, -1.0f, 0.1f));
  EXPECT_EQ((std::vector<float>{5, 100, 100, 100, -1, 100}), data);
  // Only the rows asked for.
  std::vector<float> rows = {500, 500, 500, 500};
  EXPECT_EQ(2, saturate_rows(rows.data(), 2, 1, 2, 10.0f, -1.0f, 0.1f));
  EXPECT_EQ((std::vector<float>{500, 500, 10, 10}), rows);
}

}  // namespace
