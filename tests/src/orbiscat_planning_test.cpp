// Planning a measurement end to end: the program run with counting noise, masks, the
// planning summary and the azimuthal average, checked against an independent model of the
// detector (the ray from the sample to each pixel of the rotated detector, the primary beam
// along -x3) and of the sphere pattern; and every bad value refused before any output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ixaio.h"
#include "kivo_option.h"
#include "kivo_parameter.h"
#include "orbiscat_azimuthal.h"
#include "orbiscat_options.h"
#include "orbiscat_qmap.h"
#include "orbiscat_run.h"
#include "test_support.h"

namespace {

using orbiscat_test::contains;
using orbiscat_test::exists;
using orbiscat_test::Image;
using orbiscat_test::number_after;
using orbiscat_test::read_image;
using orbiscat_test::Result;
using orbiscat_test::run;

constexpr double kRe = 2.8179403262e-15;  // classical electron radius, m

// A detector: dimensions, pixel size (m), point of normal incidence (pixel coordinates),
// distance (m), wavelength (m), rotations (rad), and the pixel size along axis 2 when it is
// not that along axis 1.
struct Detector {
  int dim_1, dim_2;
  double pix, cen_1, cen_2, dis, wvl;
  double rot[3];
  double pix_2 = 0.0;

  double pix2() const { return pix_2 > 0.0 ? pix_2 : pix; }

  std::vector<std::string> args(const std::string& out, const std::string& rad, bool norm,
                                bool dpol = true) const {
    char buf[12][32];
    const double v[] = {pix, pix2(), cen_1, cen_2, dis, wvl};
    std::vector<std::string> a = {"-omod", "n", "-orot"};
    for (double r : rot) {
      snprintf(buf[0], sizeof buf[0], "%.17g", r);
      a.push_back(buf[0]);
    }
    a.insert(a.end(), {out, "-1", std::to_string(dim_1), std::to_string(dim_2)});
    for (double x : v) {
      snprintf(buf[1], sizeof buf[1], "%.17g", x);
      a.push_back(buf[1]);
    }
    a.insert(a.end(), {rad, "1e28", "0.01", "1e-3"});
    if (dpol) a.insert(a.end(), {"0.9", "0", "0"});
    if (norm) {
      a.push_back("yes");
    } else {
      a.insert(a.end(), {"no", "1e13", "0.5"});
    }
    return a;
  }

  // The point p (detector frame, m) of fractional pixel index (f_1, f_2), turned into the
  // laboratory.
  void lab(double f_1, double f_2, double v[3]) const {
    const test_support::Mat D = test_support::rotation(rot[0], rot[1], rot[2]);
    const double p[3] = {(f_1 + 0.5 - cen_1) * pix, (f_2 + 0.5 - cen_2) * pix2(), -dis};
    for (int r = 0; r < 3; ++r) {
      v[r] = 0;
      for (int c = 0; c < 3; ++c) v[r] += D[r][c] * p[c];
    }
  }
  // q = 4 pi sin(theta) / lambda in 1/nm at a fractional pixel index.
  double q(double f_1, double f_2) const {
    double v[3];
    lab(f_1, f_2, v);
    const double cos2theta = -v[2] / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return 4 * M_PI * std::sqrt((1 - cos2theta) / 2) / (wvl * 1e9);
  }
  // Solid angle of the pixel at index (i_1, i_2).
  double omega(int i_1, int i_2) const {
    double v[3];
    lab(i_1, i_2, v);
    const double L = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return pix * pix2() * (dis / L) / (L * L);
  }
  // Where the primary beam (-x3) meets the detector, as a fractional pixel index: the
  // point t D^T (0, 0, -1) of the detector frame with third component -dis.
  void beam(double* b_1, double* b_2) const {
    const test_support::Mat D = test_support::rotation(rot[0], rot[1], rot[2]);
    const double d[3] = {-D[2][0], -D[2][1], -D[2][2]};
    const double t = -dis / d[2];
    *b_1 = t * d[0] / pix + cen_1 - 0.5;
    *b_2 = t * d[1] / pix2() + cen_2 - 0.5;
  }
};

bool invalid(float v) { return std::fabs(v + 1.0f) <= 0.1f; }  // dummy -1, ddummy 0.1

// Header lines and binary part of an Ixa file of one image, without the history line (it
// holds the command line).
std::string without_history(const std::string& bytes) {
  const size_t end = bytes.find('}');
  std::string header = bytes.substr(0, end);
  std::istringstream lines(header);
  std::string line, kept;
  while (std::getline(lines, line)) {
    if (line.rfind("History", 0) == 0) continue;
    const size_t last = line.find_last_not_of(" \r");
    if (last != std::string::npos) kept += line.substr(0, last + 1) + "\n";  // no padding
  }
  const size_t size_at = bytes.find("IXA_BinarySize = ");
  const long binary = std::atol(bytes.c_str() + size_at + 17);
  return kept + bytes.substr(bytes.size() - binary);
}

// Every program option, the planning ones among them, is defined next to the framework's
// options (a name that collides ends the process) and found in the program's own rows.
TEST(OrbiscatPlanning, OptionNamesCollideWithNoFrameworkOption) {
  static CommandBlock cb;
  static ImageBlock ib[1];
  InitOptions("", "", nullptr, 1, &cb, ib, 1);
  std::vector<std::string> framework;
  for (int row = 1; row < NArgFst; ++row) framework.push_back(cb.co[row].code);
  orbiscat_define_options(&cb);
  for (const OrbiscatOption& o : orbiscat_options) {
    SCOPED_TRACE(o.name);
    EXPECT_LE(std::string(o.name).size(), 4u);
    const int row = search_command_option(&cb, o.name);
    EXPECT_GE(row, NArgFst);
    EXPECT_LE(row, NFlgLst);
    for (const std::string& code : framework) EXPECT_NE(code, o.name);
  }
  FreeOptions(&cb);
}

const Detector kFlat = {48, 40, 100e-6, 24.3, 19.6, 0.5, 0.1e-9, {0, 0, 0}};

TEST(OrbiscatPlanning, NeutralOptionsChangeNothing) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const Result plain = run(kFlat.args("a.ixa", "3_nm", false), dir.path().string());
  ASSERT_EQ(0, plain.exit_code) << plain.err;
  std::vector<std::string> args = {"-seed", "5",     "-bsr", "0",     "-bsw", "2_mm",  "-bse",
                                   "-2",    "-gap1", "0",    "-msz2", "40",   "-nois", "-plan"};
  const std::vector<std::string> rest = kFlat.args("b.ixa", "3_nm", false);
  args.insert(args.end(), rest.begin(), rest.end());
  const Result neutral = run(args, dir.path().string());
  ASSERT_EQ(0, neutral.exit_code) << neutral.err;
  const std::string a = test_support::read_file(dir.file("a.ixa"));
  const std::string b = test_support::read_file(dir.file("b.ixa"));
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(without_history(a), without_history(b));
  EXPECT_EQ(plain.err, neutral.err);
  // The run's messages differ only in the output name.
  std::string out = neutral.out;
  for (size_t at; (at = out.find("b.ixa")) != std::string::npos;) out.replace(at, 5, "a.ixa");
  EXPECT_EQ(plain.out, out);
}

TEST(OrbiscatPlanning, NoiseIsReproducibleAtAnyThreadCountAndCountsTheExpectation) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  auto noisy = [&](const std::string& out, const char* seed, const char* threads) {
    setenv("ORBISCAT_THREADS", threads, 1);
    std::vector<std::string> args = {"+nois", "-seed", seed};
    const std::vector<std::string> rest = kFlat.args(out, "3_nm", false);
    args.insert(args.end(), rest.begin(), rest.end());
    const Result r = run(args, dir.path().string());
    unsetenv("ORBISCAT_THREADS");
    EXPECT_EQ(0, r.exit_code) << r.err;
    return test_support::read_file(dir.file(out));
  };
  const std::string one = noisy("one.ixa", "17", "1");
  const std::string two = noisy("two.ixa", "17", "2");
  noisy("other.ixa", "18", "2");
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(without_history(one), without_history(two));

  const Result expected = run(kFlat.args("mean.ixa", "3_nm", false), dir.path().string());
  ASSERT_EQ(0, expected.exit_code);
  const Image mean = read_image(dir.file("mean.ixa"));
  const Image a = read_image(dir.file("one.ixa")), c = read_image(dir.file("other.ixa"));
  ASSERT_TRUE(mean.ok && a.ok && c.ok);
  EXPECT_NE(a.data, c.data);
  // Counts are whole numbers; their sum over the image and the sum of squared residuals
  // match the expectation (z below 5).
  double sum_mean = 0, sum_count = 0, chi2 = 0;
  for (size_t i = 0; i < a.data.size(); ++i) {
    EXPECT_EQ(a.data[i], std::floor(a.data[i]));
    sum_mean += mean.data[i];
    sum_count += a.data[i];
    chi2 += (a.data[i] - mean.data[i]) * (a.data[i] - mean.data[i]) / mean.data[i];
  }
  const double n = a.data.size();
  EXPECT_GT(sum_mean / n, 20.0);  // counts large enough for the check to mean something
  EXPECT_LT(std::fabs(sum_count - sum_mean) / std::sqrt(sum_mean), 5.0);
  EXPECT_LT(std::fabs(chi2 - n) / std::sqrt(2 * n), 5.0);
}

TEST(OrbiscatPlanning, SummaryAndBeamstopOfARotatedDetector) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const Detector det = {64, 56, 172e-6, 30.2, 25.7, 0.3, 0.12e-9, {0.01, -0.008, 0.4}};
  const double radius = 1.1e-3;
  std::vector<std::string> args = {"+plan", "-bsr", "1.1_mm", "-sat", "400"};
  const std::vector<std::string> rest = det.args("r.ixa", "3_nm", false);
  args.insert(args.end(), rest.begin(), rest.end());
  const Result r = run(args, dir.path().string());
  ASSERT_EQ(0, r.exit_code) << r.err;
  const Image im = read_image(dir.file("r.ixa"));
  ASSERT_TRUE(im.ok);

  double b_1, b_2;
  det.beam(&b_1, &b_2);
  ASSERT_TRUE(b_1 > 0 && b_1 < det.dim_1 && b_2 > 0 && b_2 < det.dim_2);
  double q_min = INFINITY, q_max = 0, max_count = 0;
  long masked = 0, above = 0;
  for (int i_2 = 0; i_2 < det.dim_2; ++i_2) {
    for (int i_1 = 0; i_1 < det.dim_1; ++i_1) {
      const double d = std::hypot((i_1 - b_1) * det.pix, (i_2 - b_2) * det.pix);
      const float v = im.data[i_1 + det.dim_1 * i_2];
      if (std::fabs(d - radius) < 1e-3 * det.pix) continue;  // too close to the edge to say
      if (d < radius) {
        EXPECT_TRUE(invalid(v)) << i_1 << "," << i_2;
        ++masked;
        continue;
      }
      EXPECT_FALSE(invalid(v)) << i_1 << "," << i_2;
      q_min = std::fmin(q_min, det.q(i_1, i_2));
      q_max = std::fmax(q_max, det.q(i_1, i_2));
      max_count = std::fmax(max_count, v);
      if (v >= 400.0f) ++above;
    }
  }
  EXPECT_GT(masked, 50);
  EXPECT_GT(above, 0);
  // The largest q whose whole ring stays on the detector: the smallest q on its border.
  double q_circle = INFINITY;
  for (double t = 0; t <= 1.0; t += 1e-4) {
    for (double f_1 : {-0.5, det.dim_1 - 0.5})
      q_circle = std::fmin(q_circle, det.q(f_1, t * det.dim_2 - 0.5));
    for (double f_2 : {-0.5, det.dim_2 - 0.5})
      q_circle = std::fmin(q_circle, det.q(t * det.dim_1 - 0.5, f_2));
  }
  const std::string& out = r.out;
  EXPECT_NEAR(q_min, number_after(out, " q range, unmasked      : "), 1e-4 * q_min) << out;
  const size_t to = out.find(" to ", out.find(" q range"));
  EXPECT_NEAR(q_max, std::strtod(out.c_str() + to + 4, nullptr), 1e-4 * q_max) << out;
  EXPECT_NEAR(q_circle, number_after(out, " full-circle q limit    : "), 1e-4 * q_circle) << out;
  EXPECT_NEAR(b_1, number_after(out, " beam centre            : "), 1e-3);
  // The largest count as it was before clipping: that of the same run without -sat.
  std::vector<std::string> unclipped = {"+plan", "-bsr", "1.1_mm"};
  const std::vector<std::string> rest_u = det.args("u.ixa", "3_nm", false);
  unclipped.insert(unclipped.end(), rest_u.begin(), rest_u.end());
  ASSERT_EQ(0, run(unclipped, dir.path().string()).exit_code);
  const Image u = read_image(dir.file("u.ixa"));
  ASSERT_TRUE(u.ok);
  float largest = 0.0f;
  for (float v : u.data)
    if (!invalid(v)) largest = std::max(largest, v);
  EXPECT_GT(largest, 400.0f);
  EXPECT_NEAR(largest, number_after(out, " largest count          : "), 1e-6 * largest);
  // Counts grow with the time (1 s here): the depth is reached after 400 / largest s.
  EXPECT_NEAR(400.0 / largest, number_after(out, " longest exposure       : "),
              1e-3 * 400.0 / largest);
  EXPECT_EQ(above, number_after(out, " above saturation       : "));
  EXPECT_TRUE(
      contains(out, "Saturation : " + std::to_string(above) + " pixels clipped at 400 counts\n"));
  EXPECT_NEAR(100.0 * masked / (det.dim_1 * det.dim_2),
              number_after(out, " masked area            : "), 0.01);
}

// The counts of the summary against the written image of a detector that is not square:
// the position of the largest count (axis 1 first), the median of an even number of counts
// (the mean of the two middle ones) and the total. Pixels of 1 mm make the 24 counts differ
// enough for the median to show which ones it took.
TEST(OrbiscatPlanning, SummaryCountsMatchTheWrittenImage) {
  const Detector det = {6, 4, 1e-3, 3.3, 1.6, 0.5, 0.1e-9, {0, 0, 0}};
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> args = {"+plan"};
  const std::vector<std::string> rest = det.args("c.ixa", "3_nm", false);
  args.insert(args.end(), rest.begin(), rest.end());
  const Result r = run(args, dir.path().string());
  ASSERT_EQ(0, r.exit_code) << r.err;
  const Image im = read_image(dir.file("c.ixa"));
  ASSERT_TRUE(im.ok);
  ASSERT_EQ(static_cast<size_t>(det.dim_1 * det.dim_2), im.data.size());

  size_t best = 0;
  double total = 0;
  for (size_t i = 0; i < im.data.size(); ++i) {
    ASSERT_FALSE(invalid(im.data[i]));
    if (im.data[i] > im.data[best]) best = i;
    total += im.data[i];
  }
  const long i_1 = static_cast<long>(best) % det.dim_1, i_2 = static_cast<long>(best) / det.dim_1;
  ASSERT_NE(i_1, i_2);  // so that swapped axes show
  std::vector<float> sorted = im.data;
  std::sort(sorted.begin(), sorted.end());
  const size_t mid = sorted.size() / 2;
  const double lower = sorted[mid - 1], upper = sorted[mid];
  ASSERT_GT((upper - lower) / upper, 1e-5);  // the two middle counts differ in print

  const std::string& out = r.out;
  EXPECT_TRUE(
      contains(out, " at pixel index (" + std::to_string(i_1) + ", " + std::to_string(i_2) + ")\n"))
      << out;
  EXPECT_NEAR(im.data[best], number_after(out, " largest count          : "), 1e-6 * im.data[best]);
  EXPECT_NEAR(0.5 * (lower + upper), number_after(out, " median count           : "), 1e-6 * upper);
  EXPECT_NEAR(total, number_after(out, " total counts           : "), 1e-6 * total);
}

// Monodisperse spheres of 2 nm, as the program's model computes them: the scattered fraction
// per solid angle of a dilute suspension (vfr 0.01, 1e28 electrons/m3, 1 mm).
double spheres(double q_nm) {
  const double R = 2e-9, q = q_nm * 1e9, x = q * R;
  const double f = x < 1e-6 ? 1.0 : 3 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
  const double V = 4.0 / 3.0 * M_PI * R * R * R;
  return 0.01 * 0.99 * V * kRe * kRe * 1e28 * 1e28 * 1e-3 * f * f;
}

// Square pixels with module gaps, and pixels longer along axis 2: the bins are one q step of
// the smaller pixel size wide.
TEST(OrbiscatPlanning, AzimuthalAverageReproducesTheModelTimesTheSolidAngle) {
  struct Case {
    const char* name;
    Detector det;
    long module_1, gap_1;
  };
  const Case cases[] = {
      {"square pixels, gaps along axis 1",
       {80, 72, 100e-6, 40.5, 30.2, 0.5, 0.1e-9, {0, 0, 0}},
       30,
       3},
      {"pixels of 100 um by 160 um",
       {80, 72, 100e-6, 40.5, 30.2, 0.5, 0.1e-9, {0, 0, 0}, 160e-6},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detector& det = c.det;
    auto in_gap = [&](int i_1) {
      return c.module_1 > 0 && i_1 % (c.module_1 + c.gap_1) >= c.module_1;
    };
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> args = {"-dpol", "-azim", "az.txt"};
    if (c.module_1 > 0) {
      args.insert(args.end(),
                  {"-msz1", std::to_string(c.module_1), "-gap1", std::to_string(c.gap_1)});
    }
    const std::vector<std::string> rest = det.args("z.ixa", "2_nm", false, false);
    args.insert(args.end(), rest.begin(), rest.end());
    const Result r = run(args, dir.path().string());
    ASSERT_EQ(0, r.exit_code) << r.err;

    // Gold: every unmasked pixel's q and photons (model x photons behind the sample x solid
    // angle), binned one pixel of the smaller size wide in q.
    const double dq = 2 * M_PI * std::min(det.pix, det.pix2()) / det.dis * (1e-9 / det.wvl);
    struct Bin {
      double n = 0, q = 0, i = 0;
    };
    std::vector<Bin> gold(200);
    long unmasked = 0;
    for (int i_2 = 0; i_2 < det.dim_2; ++i_2) {
      for (int i_1 = 0; i_1 < det.dim_1; ++i_1) {
        if (in_gap(i_1)) continue;
        const double q = det.q(i_1, i_2);
        Bin& b = gold[static_cast<size_t>(std::floor(q / dq + 0.5))];
        b.n += 1;
        b.q += q;
        b.i += spheres(q) * 1e13 * 0.5 * det.omega(i_1, i_2);
        ++unmasked;
      }
    }
    std::ifstream in(dir.file("az.txt"));
    // The "#" lines describe the run; the last of them names the columns.
    std::string header;
    while (in.peek() == '#') std::getline(in, header);
    EXPECT_EQ("# q [1/nm]\tI\tstandard error of I\tpixels", header);
    long lines = 0, pixels = 0;
    for (std::string line; std::getline(in, line);) {
      // Four numbers; the standard error of a single pixel is "nan".
      char* p = line.data();
      const double q = std::strtod(p, &p), i = std::strtod(p, &p), se = std::strtod(p, &p);
      const long n = std::strtol(p, &p, 10);
      ++lines;
      pixels += n;
      const Bin& b = gold[static_cast<size_t>(std::floor(q / dq + 0.5))];
      SCOPED_TRACE(q);
      if (n < 12) continue;  // the first rings: too few pixels for a boundary pixel not to count
      EXPECT_NEAR(b.n, n, 2);
      EXPECT_NEAR(b.q / b.n, q, 2e-3 * dq);
      // Within the binning: the spread of the model over the ring's width.
      EXPECT_NEAR(b.i / b.n, i, 3 * se + 1e-4 * i);
      EXPECT_LT(se, 0.05 * i);
    }
    EXPECT_GT(lines, 30);
    EXPECT_EQ(unmasked, pixels);
  }
}

// Two pixels of intensities 1 and 3 on one ring: mean 2, sample variance 2 (n - 1 = 1 in the
// denominator), standard error sqrt(2 / 2) = 1.
TEST(OrbiscatPlanning, AzimuthalStandardErrorUsesTheSampleVariance) {
  ImageHeaderBlock ihb[1];
  init_header_block(ihb, 0);
  ImageHeaderBlock& h = ihb[0];
  h.Dim[0] = 2;
  h.Dim[1] = 2;
  h.Dim[2] = 1;
  h.PixSiz[1] = h.PixSiz[2] = {100e-6f, 1};
  h.Center[1] = {1.0f, 1};  // pixel centres half a pixel either side: the same q
  h.Center[2] = {0.5f, 1};
  h.SampleDistance = {0.5f, 1};
  h.WaveLength = {1e-10f, 1};
  QMap map;
  ASSERT_EQ(0, qmap_init(&map, h));
  const double q = qmap_q(map, 0, 0);
  ASSERT_GT(q, 0.0);
  ASSERT_DOUBLE_EQ(q, qmap_q(map, 1, 0));
  const float data[] = {1.0f, 3.0f};
  std::vector<AzimuthalBin> bins;
  azimuthal_accumulate_rows(data, nullptr, map, 4 * q, -1.0f, 0.1f, 0, 1, &bins);

  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  int status = -1;
  azimuthal_write(dir.file("two.txt").c_str(), bins, &status);
  ASSERT_EQ(Success, status);
  std::ifstream in(dir.file("two.txt"));
  std::string header, line, more;
  std::getline(in, header);
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_FALSE(std::getline(in, more)) << more;
  char* p = line.data();
  EXPECT_NEAR(q, std::strtod(p, &p), 1e-6 * q) << line;
  EXPECT_EQ(2.0, std::strtod(p, &p)) << line;
  EXPECT_EQ(1.0, std::strtod(p, &p)) << line;
  EXPECT_EQ(2, std::strtol(p, &p, 10)) << line;
}

TEST(OrbiscatPlanning, BadInputIsRefusedBeforeAnyOutput) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  {  // a mask of another size
    int err = 0, st = 0;
    const int s = ixa_open_data_file(dir.file("m.ixa").c_str(), "new", &err, &st);
    const long dim[] = {2, 10, 10};
    const std::vector<float> zeros(100, 0.0f);
    ixa_write_data(s, 1, 1, dim, zeros.data(), MFloat, &err, &st);
    ixa_close_data_file(s, &err, &st);
    ASSERT_EQ(0, st);
  }
  struct Case {
    std::vector<std::string> options;
    bool norm;
    std::string message;
  };
  const Case cases[] = {
      {{"-bsr", "-1_mm"},
       false,
       "ERROR: The beamstop radius must be 0 or a positive length in m, not -0.001\n"},
      {{"-bsr", "nan"}, false, "ERROR: The value of -bsr is no number: nan\n"},
      {{"-bsw", "-2"},
       false,
       "ERROR: The beamstop arm width must be 0 or a positive length in m, not -2\n"},
      {{"-bse", "up"},
       false,
       "ERROR: The beamstop arm edge must be +1, -1, +2 or -2, not \"up\"\n"},
      {{"-msz1", "0", "-gap1", "2"},
       false,
       "ERROR: The module size along axis 1 must be 1 to 48 pixels (the image), not 0\n"},
      {{"-msz2", "41"},
       false,
       "ERROR: The module size along axis 2 must be 1 to 40 pixels (the image), not 41\n"},
      {{"-gap2", "-1"},
       false,
       "ERROR: The module gap along axis 2 must be 0 to 40 pixels, not -1\n"},
      {{"-msz1", "10", "-gap1", "49"},
       false,
       "ERROR: The module gap along axis 1 must be 0 to 48 pixels, not 49\n"},
      {{"+nois", "-seed", "abc"}, false, "ERROR: The value of -seed is no whole number: abc\n"},
      {{"-sat", "0"},
       false,
       "ERROR: The saturation count must be a finite count of at least 1, not 0\n"},
      {{"+nois"},
       true,
       "ERROR: Counting noise (+nois) needs output in photons per pixel: switch the normalization "
       "off (-norm)\n"},
      {{"-sat", "100"},
       true,
       "ERROR: A saturation count (-sat) needs output in photons per pixel: switch the "
       "normalization off (-norm)\n"},
      {{"-mask", "m.ixa"},
       false,
       "ERROR: The mask file m.ixa has 10 x 10 pixels, the output image 48 x 40\n"},
      {{"-mask", "none.ixa"}, false, "ERROR: Cannot read the mask file none.ixa\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.options;
    const std::vector<std::string> rest = kFlat.args("bad.ixa", "3_nm", c.norm);
    args.insert(args.end(), rest.begin(), rest.end());
    const Result r = run(args, dir.path().string());
    EXPECT_NE(0, r.exit_code);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(exists(dir.file("bad.ixa")));
  }
  // Masks with an undefined output dummy (0) would read as measured zeros.
  std::vector<std::string> args = {"-bsr", "1_mm"};
  std::vector<std::string> rest = kFlat.args("bad.ixa", "3_nm", true);
  rest[7] = "0";  // the output dummy
  args.insert(args.end(), rest.begin(), rest.end());
  const Result r = run(args, dir.path().string());
  EXPECT_NE(0, r.exit_code);
  EXPECT_TRUE(contains(r.err,
                       "ERROR: Masked pixels are written as the output dummy, which is not "
                       "defined (0): give an output dummy such as -1\n"))
      << r.err;
  EXPECT_FALSE(exists(dir.file("bad.ixa")));
}

}  // namespace
