// Background, exposure and signal-to-noise end to end: the program run with a solvent, a
// container and dark counts, checked against an independent model of a flat detector (the
// ray from the sample to each pixel, the solid angle it sees) and against figures recomputed
// here from the Poisson variances of both measurements; the split of a total time against a
// brute-force minimisation; the standard error against the scatter of noisy runs; and every
// bad value refused before any output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orbiscat_run.h"
#include "orbiscat_snr.h"
#include "test_support.h"

namespace {

using orbiscat_test::contains;
using orbiscat_test::exists;
using orbiscat_test::Image;
using orbiscat_test::number_after;
using orbiscat_test::read_image;
using orbiscat_test::Result;
using orbiscat_test::run;

// A flat detector normal to the beam, without polarization factor (-dpol).
struct Flat {
  int dim_1 = 48, dim_2 = 40;
  double pix = 100e-6, cen_1 = 24.37, cen_2 = 19.61, dis = 0.5, wvl = 0.1e-9;

  // The command line: options, then output, dummy -1, geometry, model, thickness 1 mm,
  // photons per pixel with monv photons and transmission 0.5.
  std::vector<std::string> args(std::vector<std::string> options, const std::string& out,
                                const std::string& vfr = "0.01",
                                const std::string& monv = "1e13") const {
    char buf[6][32];
    const double v[] = {pix, pix, cen_1, cen_2, dis, wvl};
    options.insert(options.end(), {"-omod", "n", "-dpol", out, "-1", std::to_string(dim_1),
                                   std::to_string(dim_2)});
    for (int k = 0; k < 6; ++k) {
      snprintf(buf[k], sizeof buf[k], "%.17g", v[k]);
      options.push_back(buf[k]);
    }
    options.insert(options.end(), {"3_nm", "1e28", vfr, "1e-3", "no", monv, "0.5"});
    return options;
  }
  // Where the ray to the centre of pixel (i_1, i_2) meets the detector, m.
  double x(int i_1) const { return (i_1 + 0.5 - cen_1) * pix; }
  double y(int i_2) const { return (i_2 + 0.5 - cen_2) * pix; }
  double length(int i_1, int i_2) const {
    return std::sqrt(x(i_1) * x(i_1) + y(i_2) * y(i_2) + dis * dis);
  }
  // q = 4 pi sin(theta) / lambda, 1/nm.
  double q(int i_1, int i_2) const {
    const double cos2theta = dis / length(i_1, i_2);
    return 4 * M_PI * std::sqrt((1 - cos2theta) / 2) / (wvl * 1e9);
  }
  double omega(int i_1, int i_2) const {
    const double L = length(i_1, i_2);
    return pix * pix * dis / (L * L * L);
  }
  // The width of the azimuthal average's bins: one pixel at normal incidence.
  double dq() const { return 2 * M_PI * pix / dis * (1e-9 / wvl); }
  long bin(int i_1, int i_2) const { return std::lround(std::floor(q(i_1, i_2) / dq() + 0.5)); }
};

const Flat kFlat;

// The lines of an azimuthal average as numbers, and its column names (the last of its "#"
// lines; the ones before it describe the run).
struct Average {
  std::string header;
  std::vector<std::vector<double>> rows;
};

Average read_average(const std::string& file) {
  Average a;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind('#', 0) == 0) {
      a.header = line;
      continue;
    }
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');)
      row.push_back(std::strtod(f.c_str(), nullptr));
    a.rows.push_back(row);
  }
  return a;
}

// Per bin of the gold model: the expected sample and background counts summed.
struct GoldBin {
  long n = 0;
  double q = 0, sample = 0, background = 0;
};

std::vector<GoldBin> gold_bins(const Image& sample, const Image& background) {
  std::vector<GoldBin> bins(200);
  for (int i_2 = 0; i_2 < kFlat.dim_2; ++i_2) {
    for (int i_1 = 0; i_1 < kFlat.dim_1; ++i_1) {
      GoldBin& b = bins[static_cast<size_t>(kFlat.bin(i_1, i_2))];
      const size_t i = static_cast<size_t>(i_1 + kFlat.dim_1 * i_2);
      ++b.n;
      b.q += kFlat.q(i_1, i_2);
      b.sample += sample.data[i];
      b.background += background.data[i];
    }
  }
  return bins;
}

TEST(OrbiscatBackground, EachBackgroundThroughTheSameSolidAngle) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  // Tables as flat as the constants: the same image. The container's table has a title line.
  test_support::write_file(dir.file("water.txt"), "0 1.65\n5 1.65\n40 1.65\n");
  test_support::write_file(dir.file("cell.txt"), "s\tI\n0\t0.05\n40\t0.05\n");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    double solvent, container, dark;  // 1/(m sr), 1/sr, counts/s
    bool exact = false;
  };
  const Case cases[] = {
      {"constants", {"-bgs", "1.65", "-bgc", "0.05", "-dark", "0.2"}, 1.65, 0.05, 0.2},
      {"tables", {"-bgs", "File,water.txt", "-bgc", "File,cell.txt,1"}, 1.65, 0.05, 0.0},
      {"solvent alone", {"-bgs", "0.5"}, 0.5, 0.0, 0.0},
      {"dark counts alone", {"-dark", "3"}, 0.0, 0.0, 3.0},
      {"exact mode", {"-bgs", "1.65", "-bgc", "0.05", "-dark", "0.2"}, 1.65, 0.05, 0.2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = {"-timv", "2"};
    if (c.exact) options.push_back("+exa");
    const Result plain = run(kFlat.args(options, "p.ixa"), dir.path().string());
    ASSERT_EQ(0, plain.exit_code) << plain.err;
    const Image particles = read_image(dir.file("p.ixa"));
    ASSERT_TRUE(particles.ok);
    options.insert(options.end(), c.options.begin(), c.options.end());
    const Result r = run(kFlat.args(options, "b.ixa"), dir.path().string());
    ASSERT_EQ(0, r.exit_code) << r.err;
    const Image im = read_image(dir.file("b.ixa"));
    ASSERT_TRUE(im.ok);
    // Solvent through the sample's 1 mm, the container as it is, 1e13 x 0.5 photons behind
    // the sample, the dark counts of 2 s.
    for (int i_2 = 0; i_2 < kFlat.dim_2; ++i_2) {
      for (int i_1 = 0; i_1 < kFlat.dim_1; ++i_1) {
        const size_t i = static_cast<size_t>(i_1 + kFlat.dim_1 * i_2);
        const double background =
            (c.solvent * 1e-3 + c.container) * 0.5e13 * kFlat.omega(i_1, i_2) + c.dark * 2;
        const double expected = particles.data[i] + background;
        ASSERT_NEAR(expected, im.data[i], 2e-6 * expected) << i_1 << "," << i_2;
      }
    }
  }
}

TEST(OrbiscatBackground, WithAFluxTheCountsGrowWithTheTime) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  // 2e12 photons/s for 3 s: the 6e12 photons of -monv; without a flux the time changes nothing.
  ASSERT_EQ(
      0, run(kFlat.args({"-flux", "2e12", "-timv", "3"}, "f.ixa"), dir.path().string()).exit_code);
  ASSERT_EQ(
      0, run(kFlat.args({"-timv", "3"}, "m.ixa", "0.01", "6e12"), dir.path().string()).exit_code);
  ASSERT_EQ(
      0, run(kFlat.args({"-timv", "1"}, "one.ixa", "0.01", "6e12"), dir.path().string()).exit_code);
  const Image f = read_image(dir.file("f.ixa")), m = read_image(dir.file("m.ixa")),
              one = read_image(dir.file("one.ixa"));
  ASSERT_TRUE(f.ok && m.ok && one.ok);
  EXPECT_EQ(m.data, f.data);
  EXPECT_EQ(one.data, m.data);
  EXPECT_EQ(6e12f, f.key("Intensity0"));
  EXPECT_EQ(3e12f, f.key("Intensity1"));
  EXPECT_EQ(3.0f, f.key("ExposureTime"));
}

// The SNR figures of the summary and the subtracted columns of the average, recomputed from
// the expected counts of the sample and of the background alone (the same run without
// particles: volume fraction 0).
TEST(OrbiscatBackground, SummaryFiguresFromThePoissonVariancesOfBothMeasurements) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<std::string> background = {"-bgs",  "1.65", "-bgc",  "0.05",
                                               "-dark", "0.5",  "-timv", "2"};
  std::vector<std::string> options = background;
  options.insert(options.end(), {"+plan", "-azim", "az.txt", "-bgt", "4", "-snr", "5", "-snrq",
                                 "0.36", "-ttot", "100", "-sat", "1e7", "-rlim", "1000"});
  const Result r = run(kFlat.args(options, "s.ixa"), dir.path().string());
  ASSERT_EQ(0, r.exit_code) << r.err;
  ASSERT_EQ(0, run(kFlat.args(background, "b.ixa", "0"), dir.path().string()).exit_code);
  const Image sample = read_image(dir.file("s.ixa")), bg = read_image(dir.file("b.ixa"));
  ASSERT_TRUE(sample.ok && bg.ok);
  const std::vector<GoldBin> gold = gold_bins(sample, bg);
  const double t_s = 2, t_b = 4, threshold = 5;
  // The subtracted count's variance: the sample's counts, plus the background's counts in
  // t_b scaled to t_s (a factor t_s / t_b on the counts, its square on their variance).
  auto variance = [&](const GoldBin& b) {
    const double measured = b.background * (t_b / t_s);  // the background's counts in t_b
    return b.sample + measured * (t_s / t_b) * (t_s / t_b);
  };
  auto snr = [&](const GoldBin& b) { return (b.sample - b.background) / std::sqrt(variance(b)); };

  // The subtracted columns.
  const Average az = read_average(dir.file("az.txt"));
  EXPECT_EQ(
      "# q [1/nm]\tI\tstandard error of I\tpixels (0 saturated left out)\tI - background\t"
      "standard error of I - background\tSNR",
      az.header);
  long checked = 0;
  for (const std::vector<double>& row : az.rows) {
    ASSERT_EQ(7u, row.size());
    const GoldBin& b = gold[static_cast<size_t>(std::floor(row[0] / kFlat.dq() + 0.5))];
    if (b.n < 12 || b.n != row[3]) continue;  // a pixel on a bin's edge may fall either way
    SCOPED_TRACE(row[0]);
    const double n = static_cast<double>(b.n);
    EXPECT_NEAR((b.sample - b.background) / n, row[4], 1e-5 * b.sample / n);
    EXPECT_NEAR(std::sqrt(variance(b)) / n, row[5], 1e-5 * row[5]);
    EXPECT_NEAR(snr(b), row[6], 1e-4 * std::fabs(row[6]) + 1e-6);
    ++checked;
  }
  EXPECT_GT(checked, 20);

  // The q range where the SNR reaches the threshold: from the first ring that does up to
  // the last before one that does not.
  double q_low = INFINITY, q_high = -INFINITY;
  for (const GoldBin& b : gold) {
    if (b.n == 0) continue;
    if (snr(b) < threshold && std::isfinite(q_low)) break;
    if (snr(b) < threshold) continue;
    q_low = std::min(q_low, b.q / b.n);
    q_high = b.q / b.n;
  }
  ASSERT_LT(q_high, 0.38);  // the range ends on the detector (up to 0.39 1/nm)
  const std::string& out = r.out;
  EXPECT_NEAR(q_low, number_after(out, " q range, SNR >= 5      : "), 1e-4 * q_low) << out;
  const size_t to = out.find(" to ", out.find(" q range, SNR"));
  EXPECT_NEAR(q_high, std::strtod(out.c_str() + to + 4, nullptr), 1e-4 * q_high) << out;

  // At q = 0.36: the SNR after 2 s, and the exposure that reaches 5, the background counted
  // twice as long, solved by bisection on the SNR of both measurements' counts.
  const size_t k_at = static_cast<size_t>(std::floor(0.36 / kFlat.dq() + 0.5));
  const GoldBin& at = gold[k_at];
  ASSERT_GT(at.n, 10);
  const double snr_now = snr(at);
  ASSERT_LT(snr_now, threshold);
  auto snr_after = [&](double t) {
    const double f = t / t_s;  // counts grow in proportion
    const double mu = at.sample * f, b = at.background * f, b_measured = b * (t_b / t_s);
    const double scale = t / (t * t_b / t_s);
    return (mu - b) / std::sqrt(mu + b_measured * scale * scale);
  };
  double lo = t_s, hi = t_s;
  while (snr_after(hi) < threshold) hi *= 2;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (snr_after(mid) < threshold ? lo : hi) = mid;
  }
  const std::string at_label = " SNR at q = 0.36        : ";
  EXPECT_NEAR(snr_now, number_after(out, at_label), 1e-3 * snr_now) << out;
  const size_t after = out.find("; 5 after ", out.find(at_label));
  ASSERT_NE(std::string::npos, after) << out;
  EXPECT_NEAR(lo, std::strtod(out.c_str() + after + 10, nullptr), 1e-3 * lo) << out;

  // The best split of 100 s: the smallest variance of the subtracted rate, by brute force.
  const double R_s = at.sample / t_s, R_b = at.background / t_s, P = R_s - R_b;
  double best_t = 0, best_var = INFINITY;
  for (int k = 1; k < 100000; ++k) {
    const double t = 100.0 * k / 100000;
    const double var = R_s / t + R_b / (100.0 - t);
    if (var < best_var) best_var = var, best_t = t;
  }
  const std::string split_label = " best split of 100    s : sample ";
  EXPECT_NEAR(best_t, number_after(out, split_label), 2e-3 * best_t) << out;
  const size_t bg_at = out.find("background ", out.find(split_label));
  EXPECT_NEAR(100 - best_t, std::strtod(out.c_str() + bg_at + 11, nullptr), 2e-3 * best_t);
  const size_t snr_at = out.find("SNR ", bg_at);
  EXPECT_NEAR(P / std::sqrt(best_var), std::strtod(out.c_str() + snr_at + 4, nullptr),
              1e-3 * P / std::sqrt(best_var));

  // The detector: the largest count, the exposure that fills the counter (1e7), the rate.
  const float largest = *std::max_element(sample.data.begin(), sample.data.end());
  EXPECT_NEAR(t_s * 1e7 / largest, number_after(out, " longest exposure       : "),
              1e-3 * t_s * 1e7 / largest);
  EXPECT_NEAR(largest / t_s, number_after(out, " largest count rate     : "), 1e-3 * largest / t_s);
  ASSERT_GT(largest / t_s, 1000);
  EXPECT_TRUE(contains(r.err, "WARNING: The largest count rate, ")) << r.err;
  EXPECT_TRUE(contains(r.err, " exceeds the count-rate limit of 1000 photons/s (-rlim)\n"));
}

// The optimal split against a brute-force search, from a background far below the sample
// to one far above it.
TEST(OrbiscatBackground, BestSplitMinimisesTheVariance) {
  struct Case {
    double rate_sample, rate_background;
  };
  const Case cases[] = {{100, 1}, {100, 99}, {80, 79.5}, {1e6, 3e4}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate_background);
    const double total = 60, signal = c.rate_sample - c.rate_background;
    const SnrSplit s = snr_best_split(total, c.rate_sample, c.rate_background, signal);
    // The variance of the subtracted rate, R_s / t_s + R_b / t_b, over a fine grid of splits.
    double best_var = INFINITY, best_t = 0;
    for (int k = 1; k < 200000; ++k) {
      const double t = total * k / 200000;
      const double v = c.rate_sample / t + c.rate_background / (total - t);
      if (v < best_var) best_var = v, best_t = t;
    }
    EXPECT_NEAR(best_t, s.t_sample, 1e-3 * total);
    EXPECT_NEAR(total, s.t_sample + s.t_background, 1e-12 * total);
    const double best_snr = signal / std::sqrt(best_var);
    EXPECT_NEAR(best_snr, s.snr, 1e-5 * best_snr);
  }
}

// Noisy sample minus noisy background over many seeds: the scatter of each ring's subtracted
// mean about its expectation is the predicted standard error.
TEST(OrbiscatBackground, ScatterOfNoisyRunsMatchesThePredictedStandardError) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<std::string> common = {"-bgs", "1.65", "-bgc", "0.05", "-dark",
                                           "2",    "-bgt", "3",    "-azim"};
  auto average = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> options = common;
    options.push_back("az.txt");
    options.insert(options.end(), extra.begin(), extra.end());
    const Result r = run(kFlat.args(options, "n.ixa", "0.01", "1e11"), dir.path().string());
    EXPECT_EQ(0, r.exit_code) << r.err;
    return read_average(dir.file("az.txt"));
  };
  const Average expected = average({});
  // Three groups of rings: inner, middle, outer.
  const size_t rings = expected.rows.size();
  ASSERT_GT(rings, 30u);
  struct Group {
    size_t first, last;
    double sum_z = 0, sum_z2 = 0;
    long n = 0;
  };
  Group groups[] = {{3, 10}, {12, 20}, {22, 30}};
  constexpr int kSeeds = 120;
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const Average noisy = average({"+nois", "-seed", std::to_string(seed)});
    ASSERT_EQ(rings, noisy.rows.size());
    for (Group& g : groups) {
      for (size_t k = g.first; k <= g.last; ++k) {
        const std::vector<double>& e = expected.rows[k];
        ASSERT_EQ(e[3], noisy.rows[k][3]);
        const double z = (noisy.rows[k][4] - e[4]) / e[5];
        g.sum_z += z;
        g.sum_z2 += z * z;
        ++g.n;
      }
    }
  }
  for (const Group& g : groups) {
    SCOPED_TRACE(expected.rows[g.first][0]);
    const double n = static_cast<double>(g.n);
    const double mean = g.sum_z / n, sd = std::sqrt(g.sum_z2 / n - mean * mean);
    // About 1000 values per group: the spread of the spread is 2 %.
    EXPECT_NEAR(1.0, sd, 0.07);
    EXPECT_LT(std::fabs(mean), 4.0 / std::sqrt(n));
  }
}

TEST(OrbiscatBackground, SaturatedPixelsAreLeftOutOfTheAverage) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(0, run(kFlat.args({}, "u.ixa"), dir.path().string()).exit_code);
  const Image u = read_image(dir.file("u.ixa"));
  ASSERT_TRUE(u.ok);
  // A depth that the pixels nearest the beam pass.
  const float depth = std::floor(0.995f * *std::max_element(u.data.begin(), u.data.end()));
  long saturated = 0;
  for (float v : u.data) saturated += v >= depth;
  ASSERT_GT(saturated, 10);
  const Result r = run(
      kFlat.args({"-sat", std::to_string(static_cast<long>(depth)), "-azim", "az.txt"}, "s.ixa"),
      dir.path().string());
  ASSERT_EQ(0, r.exit_code) << r.err;
  const Average az = read_average(dir.file("az.txt"));
  EXPECT_EQ("# q [1/nm]\tI\tstandard error of I\tpixels (" + std::to_string(saturated) +
                " saturated left out)",
            az.header);
  long pixels = 0;
  for (const std::vector<double>& row : az.rows) {
    pixels += std::lround(row[3]);
    EXPECT_LT(row[1], depth);
  }
  EXPECT_EQ(static_cast<long>(u.data.size()) - saturated, pixels);
}

// Given at the values that mean "none", the new options change no byte of the output and no
// line of the messages.
TEST(OrbiscatBackground, NeutralValuesChangeNothing) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<std::string> planning = {"+plan", "-azim", "az.txt", "-sat", "1e9"};
  const Result plain = run(kFlat.args(planning, "a.ixa"), dir.path().string());
  ASSERT_EQ(0, plain.exit_code) << plain.err;
  const std::string az_plain = test_support::read_file(dir.file("az.txt"));
  std::vector<std::string> neutral = planning;
  neutral.insert(neutral.end(), {"-flux", "0", "-dark", "0", "-rlim", "0", "-bgt", "0", "-snr", "3",
                                 "-snrq", "0", "-ttot", "0"});
  const Result r = run(kFlat.args(neutral, "a.ixa"), dir.path().string());
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(plain.out, r.out);
  EXPECT_EQ(plain.err, r.err);
  EXPECT_EQ(az_plain, test_support::read_file(dir.file("az.txt")));
}

TEST(OrbiscatBackground, BadInputIsRefusedBeforeAnyOutput) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  test_support::write_file(dir.file("two.txt"), "0 1\n10 1\n");
  test_support::write_file(dir.file("neg.txt"), "0 1\n1 -0.5\n10 1\n");
  test_support::write_file(dir.file("words.txt"), "water scattering\nof a capillary\n");
  struct Case {
    std::vector<std::string> options;
    bool norm;
    std::string message;
  };
  const Case cases[] = {
      {{"-bgs", "-1"},
       false,
       "ERROR: -bgs: -1 is out of range; a background must be 0 or positive (and finite)\n"},
      {{"-bgc", "inf"},
       false,
       "ERROR: -bgc: inf is out of range; a background must be 0 or positive (and finite)\n"},
      {{"-bgc", "1/0"},
       false,
       "ERROR: -bgc: 1/0 is neither a number nor a table (File,name,...)\n"},
      {{"-bgs", "File,none.txt"},
       false,
       "ERROR: -bgs: cannot read the table none.txt: No such file or directory\n"},
      {{"-bgc", "File,two.txt,0,0,1,1,5"},
       false,
       "ERROR: -bgc: the table two.txt holds no pair of numbers: s from column 1 and the "
       "background from column 5, one pair per line\n"},
      {{"-bgs", "File,words.txt"},
       false,
       "ERROR: -bgs: the table words.txt holds no pair of numbers: s from column 1 and the "
       "background from column 2, one pair per line\n"},
      {{"-bgs", "File,neg.txt"},
       false,
       "ERROR: -bgs: the table neg.txt holds a negative background, -0.5 at s = 1 1/nm\n"},
      {{"-dark", "-0.5"},
       false,
       "ERROR: -dark: -0.5 is out of range; the dark count rate must be 0 or positive, counts "
       "per pixel and second (0.01)\n"},
      {{"-flux", "nan"}, false, "ERROR: The value of -flux is no number: nan\n"},
      {{"-flux", "inf"},
       false,
       "ERROR: -flux: inf is out of range; the incoming flux must be 0 (-monv is the total) or "
       "positive, photons/s (1e12)\n"},
      {{"-flux", "1e38", "-timv", "10"},
       false,
       "ERROR: -flux: 1e+38 photons/s for 10 s are more photons than an image holds\n"},
      {{"-flux", "-1e12"},
       false,
       "ERROR: -flux: -1e12 is out of range; the incoming flux must be 0 (-monv is the total) "
       "or positive, photons/s (1e12)\n"},
      {{"-rlim", "-5"},
       false,
       "ERROR: -rlim: -5 is out of range; the count-rate limit must be 0 (none) or positive, "
       "photons per pixel and second (1e6)\n"},
      {{"-bgs", "1", "-bgt", "-1_s"},
       false,
       "ERROR: -bgt: -1_s is out of range; the background's time must be 0 (as long as the "
       "sample) or positive (10_s)\n"},
      {{"-bgs", "1", "-snrq", "0.1", "-ttot", "inf"},
       false,
       "ERROR: -ttot: inf is out of range; the total time must be 0 (none) or positive (100_s)\n"},
      {{"-flux", "1e12", "-timv", "-1"},
       false,
       "ERROR: -timv: -1 is out of range; the exposure time must be positive and finite when "
       "-flux counts with it (10_s)\n"},
      {{"-dark", "1", "-timv", "0"},
       false,
       "ERROR: -timv: 0 is out of range; the exposure time must be positive and finite when "
       "-dark counts with it (10_s)\n"},
      {{"-bgs", "1", "-snr", "0"},
       false,
       "ERROR: -snr: 0 is out of range; the signal-to-noise threshold must be above 0 (3)\n"},
      {{"-bgs", "1", "-snrq", "5"},
       false,
       "ERROR: -snrq: q = 5 1/nm lies on no pixel of the detector that counts (not masked, not "
       "saturated)\n"},
      {{"-snrq", "0.1"},
       false,
       "ERROR: -snrq: the signal-to-noise ratio is that of the signal above a background: give "
       "one (-bgs, -bgc or -dark)\n"},
      {{"-bgs", "1", "-ttot", "10"},
       false,
       "ERROR: -ttot: the split of the total time is made at a q of interest: give it with "
       "-snrq (1/nm)\n"},
      {{"-dark", "1"},
       true,
       "ERROR: Dark counts (-dark) need output in photons per pixel: switch the normalization "
       "off (-norm)\n"},
      {{"-flux", "1e12"},
       true,
       "ERROR: A flux (-flux) needs output in photons per pixel: switch the normalization off "
       "(-norm)\n"},
      {{"-bgs", "1", "-snrq", "0.1"},
       true,
       "ERROR: A signal-to-noise option (-snrq) needs output in photons per pixel: switch the "
       "normalization off (-norm)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"+plan", "-azim", "bad.txt"});
    std::vector<std::string> args = kFlat.args(options, "bad.ixa");
    if (c.norm) {
      args.erase(args.end() - 3, args.end());
      args.push_back("yes");
    }
    const Result r = run(args, dir.path().string());
    EXPECT_NE(0, r.exit_code);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(exists(dir.file("bad.ixa")));
    EXPECT_FALSE(exists(dir.file("bad.txt")));
  }
}

}  // namespace
