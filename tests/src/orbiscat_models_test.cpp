#include "orbiscat_models.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kivo_error.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;
using test_support::write_file;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// ---- gold model: dilute homogeneous spheres ------------------------------------------------

// Profile geometry as the program uses it: entry i lies at s = i * Ps.
constexpr float kDummy = -1.0f, kDDummy = 0.1f, kOff = 0.0f, kCen = 0.5f;
constexpr float kPix = 1e-4f, kDis = 1.0f, kWvl = 1e-10f;  // Ps = 1e-3 1/nm
constexpr long kDim = 300;                                 // s up to 0.3 1/nm
constexpr float kR = 10e-9f, kDRho = 3.3e29f, kVfr = 0.01f;
constexpr ProfileGeometry kGeometry{kOff, kCen, kPix, kDis, kWvl};
constexpr SphereSample kSpheres{kR, kDRho, kVfr};

// The whole of p as a profile with the standard dummy.
RadialProfile whole(std::vector<float>& p) {
  return {p.data(), static_cast<long>(p.size()), kDummy, kDDummy};
}

double step_per_nm() { return (kPix / kDis) * (1e-9 / kWvl); }

double sphere_amplitude(double x) {
  if (std::fabs(x) < 1e-2) return 1.0 - x * x / 10.0 + x * x * x * x / 280.0;
  return 3.0 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
}

// Scattered fraction per solid angle of dilute spheres: number density vfr (1 - vfr) / V,
// each scattering re^2 drho^2 V^2 F^2(qR), through a thickness d.
double sphere_intensity(double s_per_nm, double R, double drho, double vfr, double d) {
  const double V = 4.0 / 3.0 * M_PI * R * R * R;
  const double re = 2.817940325e-15;
  const double f = sphere_amplitude(2.0 * M_PI * s_per_nm * R * 1e9);
  return vfr * (1.0 - vfr) / V * re * re * drho * drho * V * V * d * f * f;
}

std::vector<float> spheres_profile(float d) {
  std::vector<float> p(kDim);
  int status = Failed;
  diluted_spheres(whole(p), kGeometry, {d, 1.0f, 1, 0}, kSpheres, &status);
  EXPECT_EQ(Success, status);
  return p;
}

// What the error report prints for a status (the error block is emptied by it).
std::string report(int status) {
  CaptureStderr();
  ReportKivoStatus(status, 0);
  return GetCapturedStderr();
}

// ---- sphere models -------------------------------------------------------------------------

TEST(DilutedSpheres, MatchesTheSphereFormFactor) {
  const float d = 1e-3f;
  const std::vector<float> p = spheres_profile(d);
  const double forward = sphere_intensity(0, kR, kDRho, kVfr, d);
  EXPECT_NEAR(forward, p[0], 1e-6 * forward);
  for (long i = 0; i < kDim; ++i) {
    SCOPED_TRACE(i);
    const double gold = sphere_intensity(i * step_per_nm(), kR, kDRho, kVfr, d);
    EXPECT_NEAR(gold, p[i], 2e-6 * gold + 1e-7 * forward);
  }
}

TEST(DilutedSpheres, ModelsAddUpWithWeights) {
  std::vector<float> p = spheres_profile(1.0f);
  const std::vector<float> once = p;
  int status = Failed;
  diluted_spheres(whole(p), kGeometry, {1.0f, 0.5f, 0, 0}, kSpheres, &status);
  EXPECT_EQ(Success, status);
  for (long i = 0; i < kDim; i += 37) EXPECT_FLOAT_EQ(1.5f * once[i], p[i]) << i;
}

// Both sphere models share their entries among threads: each entry is computed alone, so any
// number of threads gives the same bits, also when the models add to what a profile holds.
TEST(SphereModels, SameBitsOnAnyNumberOfThreads) {
  constexpr long kLong = 5000;  // many chunks of entries for each thread
  auto run = [&](bool schulz, int threads) {
    std::vector<float> p(kLong, 2e-3f);
    p[7] = kDummy;
    int status = Failed;
    if (schulz) {
      diluted_schulz(whole(p), kGeometry, {1.0f, 1.0f, 0, 0}, kSpheres, 20.0f, &status, threads);
    } else {
      diluted_spheres(whole(p), kGeometry, {1.0f, 1.0f, 0, 0}, kSpheres, &status, threads);
    }
    EXPECT_EQ(Success, status);
    return p;
  };
  for (bool schulz : {false, true}) {
    SCOPED_TRACE(schulz ? "Schulz" : "spheres");
    const std::vector<float> one = run(schulz, 1);
    EXPECT_NE(2e-3f, one[kLong - 1]);  // the last entry was computed too
    EXPECT_NE(kDummy, one[7]);
    for (int threads : {2, 3}) EXPECT_EQ(one, run(schulz, threads)) << threads << " threads";
  }
}

// Towards one radius the Schulz model becomes the sphere model; at s = 0 it is the number
// density vfr (1 - vfr) / <V> times re^2 drho^2 <V^2> d, from the moments of the distribution
// <R^n> = R^n (Z+1)(Z+2)...(Z+n) / (Z+1)^n (held at qR = 0.04, within 1e-3 for Z = 50).
TEST(DilutedSchulz, ForwardValueFromMomentsAndNarrowLimit) {
  const float d = 1e-3f;
  std::vector<float> p(kDim);
  int status = Failed;
  const float Z = 50.0f;
  diluted_schulz(whole(p), kGeometry, {d, 1.0f, 1, 0}, kSpheres, Z, &status);
  ASSERT_EQ(Success, status);
  auto moment = [&](int n) {
    double m = 1.0;
    for (int k = 1; k <= n; ++k) m *= (Z + k) / (Z + 1.0);
    return m;
  };
  const double forward = sphere_intensity(0, kR, kDRho, kVfr, d) * moment(6) / moment(3);
  EXPECT_NEAR(forward, p[0], 1e-3 * forward);

  diluted_schulz(whole(p), kGeometry, {d, 1.0f, 1, 0}, kSpheres, 1e6f, &status);
  ASSERT_EQ(Success, status);
  const double fwd = sphere_intensity(0, kR, kDRho, kVfr, d);
  for (long i = 0; i < kDim; ++i) {
    SCOPED_TRACE(i);
    const double gold = sphere_intensity(i * step_per_nm(), kR, kDRho, kVfr, d);
    EXPECT_NEAR(gold, p[i], 1e-4 * gold + 1e-5 * fwd);
  }
}

struct RefusalCase {
  const char* routine;
  float R, Z, dis;
  const char* message;
  float vfr = kVfr;
};

const RefusalCase kRefusals[] = {
    {"diluted_spheres", 0.0f, 0, 1, "the radius R must be positive"},
    {"diluted_spheres", -1e-9f, 0, 1, "the radius R must be positive"},
    {"diluted_spheres", NAN, 0, 1, "the radius R must be positive"},
    {"diluted_spheres", 1e-9f, 0, 0, "the sample distance must be larger than 1e-10 m"},
    {"diluted_spheres", 1e-40f, 0, 1, "the sphere parameters give no finite intensity"},
    {"diluted_schulz", 0.0f, 5, 1, "the radius R must be positive"},
    {"diluted_schulz", 1e-9f, -1, 1, "the Schulz parameter Z must be larger than -1"},
    {"diluted_schulz", 1e-9f, -3, 1, "the Schulz parameter Z must be larger than -1"},
    {"diluted_schulz", 1e-9f, 5, 1e-11f, "the sample distance must be larger than 1e-10 m"},
    {"diluted_spheres", 1e-9f, 0, 1, "the volume fraction vfr must lie between 0 and 1", 1.5f},
    {"diluted_schulz", 1e-9f, 5, 1, "the volume fraction vfr must lie between 0 and 1", -0.1f},
};

TEST(SphereModels, RefuseParametersThatDescribeNoSample) {
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(testing::Message() << c.routine << ": " << c.message);
    std::vector<float> p(8, 123.0f);
    int status = Success;
    const ProfileGeometry g{kOff, kCen, kPix, c.dis, kWvl};
    if (std::string(c.routine) == "diluted_spheres") {
      diluted_spheres(whole(p), g, {1, 1, 1, 0}, {c.R, kDRho, c.vfr}, &status);
    } else {
      diluted_schulz(whole(p), g, {1, 1, 1, 0}, {c.R, kDRho, c.vfr}, c.Z, &status);
    }
    EXPECT_EQ(OutOfRange, status);
    for (float v : p) EXPECT_EQ(kDummy, v);
    EXPECT_EQ(std::string("\nMODULE   : orbiscat\nROUTINE  : ") + c.routine + "\n" + c.message +
                  "\nStatus = 38 -- OutOfRange\n",
              report(status));
  }
}

// ---- table model ---------------------------------------------------------------------------

class FromTable : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Runs the table model over the standard profile; d is the thickness.
  int run(const std::string& name, float d, std::vector<float>* p, const char* limc = "",
          int swap = 1) {
    p->assign(kDim, 0.0f);
    int status = Failed;
    from_table(whole(*p), kGeometry, {d, 1.0f, 1, 0},
               {name.c_str(), 0, 0, swap, 1, 2, -1, "", "", limc}, &status);
    return status;
  }

  ScopedTempDir dir_;
};

// The sphere curve sampled 20 times finer than the profile: the table model gives the
// sphere model's profile within the error of linear interpolation.
TEST_F(FromTable, FineTableOfTheSphereCurveGivesTheSphereModel) {
  const std::string name = dir_.file("spheres.txt");
  std::string text = "# s/nm^-1\tI\n";
  char line[80];
  const double h = step_per_nm() / 20.0;
  for (int j = 0; j <= 20 * (kDim + 1); ++j) {
    std::snprintf(line, sizeof line, "%.9g\t%.9g\n", j * h,
                  sphere_intensity(j * h, kR, kDRho, kVfr, 1.0));
    text += line;
  }
  write_file(name, text);
  std::vector<float> p;
  ASSERT_EQ(Success, run(name, 1.0f, &p));
  const std::vector<float> spheres = spheres_profile(1.0f);
  const double forward = spheres[0];
  for (long i = 0; i < kDim; ++i) EXPECT_NEAR(spheres[i], p[i], 1e-5 * forward) << i;
}

// Outside the table's s range the profile keeps its dummy: with a thickness d != 1 the
// interpolation's empty value must not become -d, a valid-looking intensity. A segment that
// touches a field that is no number gives nothing either.
TEST_F(FromTable, EntriesWithoutTableValueStayDummy) {
  const std::string name = dir_.file("part.txt");
  write_file(name, "0.05\t2\n0.1\t4\n0.15\tabc\n");
  std::vector<float> p;
  const float d = 1e-3f;
  ASSERT_EQ(Success, run(name, d, &p));
  for (long i = 0; i < kDim; ++i) {
    const double s = static_cast<float>(i * static_cast<float>(step_per_nm()));
    SCOPED_TRACE(testing::Message() << "i=" << i << " s=" << s);
    if (s >= 0.05 && s <= 0.1) {
      EXPECT_NEAR((2.0 + (s - 0.05) * 40.0) * d, p[i], 1e-4 * d);
    } else {
      EXPECT_EQ(kDummy, p[i]);
    }
  }
}

// The column separator is a tab unless one is given, whatever an earlier table used.
TEST_F(FromTable, ColumnSeparatorDefaultsToTab) {
  const std::string commas = dir_.file("commas.txt");
  const std::string tabs = dir_.file("tabs.txt");
  write_file(commas, "0,1\n1,1\n");
  write_file(tabs, "0\t2\n1\t2\n");
  std::vector<float> p;
  ASSERT_EQ(Success, run(commas, 1.0f, &p, ","));
  EXPECT_EQ(1.0f, p[5]);
  ASSERT_EQ(Success, run(tabs, 1.0f, &p));
  EXPECT_EQ(2.0f, p[5]);
  // Row layout: x in the first row, y in the second.
  write_file(tabs, "0\t1\n3\t3\n");
  ASSERT_EQ(Success, run(tabs, 1.0f, &p, "", 0));
  EXPECT_EQ(3.0f, p[5]);
}

TEST_F(FromTable, UnusableFilesFailWithAMessage) {
  const std::string missing = dir_.file("missing.txt");
  const std::string empty = dir_.file("empty.txt");
  const std::string words = dir_.file("words.txt");
  const std::string beyond = dir_.file("beyond.txt");
  write_file(empty, "# only a comment\n");
  write_file(words, "s\tI\nnone\there\n");
  const std::string dummies = dir_.file("dummies.txt");
  write_file(beyond, "5\t1\n6\t1\n");
  write_file(dummies, "0\t-0.5\n1\t-0.5\n");  // times d = 2: the dummy -1 everywhere
  const struct {
    std::string name, printed, message;
  } cases[] = {
      {missing, "from_table : table_table_ReadXYDouble : No such file or directory\n", missing},
      {empty, "", empty + " has no xy-pairs"},
      {words, "",
       words + " : no scattering vector of the profile (s = 0 to 0.299 1/nm) lies within the "
               "table"},
      {beyond, "",
       beyond + " : no scattering vector of the profile (s = 0 to 0.299 1/nm) lies within the "
                "table"},
      {dummies, "",
       dummies + " : the table gives no valid value at the scattering vectors of the profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> p;
    CaptureStderr();
    const int status = run(c.name, 2.0f, &p);
    EXPECT_EQ(c.printed, GetCapturedStderr());
    EXPECT_EQ(Failed, status);
    for (float v : p) ASSERT_EQ(kDummy, v);
    EXPECT_EQ("\nMODULE   : orbiscat\nROUTINE  : from_table\n" + c.message +
                  "\nStatus = -1 -- Failed: Routine failed\n",
              report(status));
  }
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Ten million pairs: read in bounded time, with memory for the pairs themselves (16 bytes
// each) and no more.
TEST_F(FromTable, TenMillionLines) {
  constexpr long kLines = 10'000'000;
  const std::string name = dir_.file("big.txt");
  {
    std::FILE* out = std::fopen(name.c_str(), "wb");
    ASSERT_NE(nullptr, out);
    for (long j = 0; j < kLines; ++j) std::fprintf(out, "%ld\t1\n", j);
    ASSERT_EQ(0, std::fclose(out));
  }
  const long before = peak_rss_kib();
  // Entry i lies at s = 100 i 1/nm, well inside the table.
  std::vector<float> p(1000);
  int status = Failed;
  from_table(whole(p), {kOff, kCen, 1e-2f, 1e-3f, 1e-10f}, {1.0f, 1.0f, 1, 0},
             {name.c_str(), 0, 0, 1, 1, 2, -1, "", "", ""}, &status);
  ASSERT_EQ(Success, status);
  for (float v : p) ASSERT_EQ(1.0f, v);
  const long grown_kib = peak_rss_kib() - before;
  EXPECT_LT(grown_kib, (kLines * 16 * 5 / 4 + (64 << 20)) / 1024);
  std::printf("10 million pairs: peak memory grew by %ld MiB\n", grown_kib / 1024);
}

// ---- function model ------------------------------------------------------------------------

// The sphere formula written in _q gives the sphere model, except at s = 0, where it divides
// by zero and that entry stays dummy.
TEST(FromFunction, SphereFormulaInQGivesTheSphereModel) {
  const double R_nm = kR * 1e9;
  const double forward = sphere_intensity(0, kR, kDRho, kVfr, 1.0);
  char expr[256];
  std::snprintf(expr, sizeof expr, "%.17g*pow(3*(sin(_q*%g)-_q*%g*cos(_q*%g))/pow(_q*%g,3),2)",
                forward, R_nm, R_nm, R_nm, R_nm);
  std::vector<float> p(kDim);
  int status = Failed;
  from_function(whole(p), kGeometry, {1.0f, 1.0f, 1, 0}, expr, &status);
  ASSERT_EQ(Success, status);
  const std::vector<float> spheres = spheres_profile(1.0f);
  EXPECT_EQ(kDummy, p[0]);
  for (long i = 1; i < kDim; ++i) EXPECT_NEAR(spheres[i], p[i], 1e-5 * forward) << i;
}

TEST(FromFunction, ThicknessAndWeightScaleAndSVariable) {
  std::vector<float> p(kDim);
  int status = Failed;
  from_function(whole(p), kGeometry, {2.0f, 3.0f, 1, 0}, "1+_s*1000", &status);
  ASSERT_EQ(Success, status);
  for (long i = 0; i < kDim; i += 50) EXPECT_NEAR(6.0 * (1 + i), p[i], 1e-4 * (1 + i)) << i;
}

TEST(FromFunction, UnusableExpressionsFailWithAMessage) {
  const struct {
    const char* expression;
    const char* printed;
    const char* message;
  } cases[] = {
      {"1+", "ERROR: expression is not a float number\n", "1+ : expression is not a float number"},
      {"_s 2", "ERROR: error scanning expression\n", "_s 2 : error scanning expression"},
      {"_x", "ERROR: undefined variable\n", "_x : undefined variable"},
      {"", "ERROR: expression is not a float number\n", " : expression is not a float number"},
      {"log(0-_s)", "", "log(0-_s) : no value at any s of the profile (domain error)"},
      {"exp(1000)+_s", "", "exp(1000)+_s : no value at any s of the profile (no finite value)"},
      {"-1", "", "-1 : no value at any s of the profile (every value is the dummy -1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    std::vector<float> p(kDim, 5.0f);
    int status = Success;
    CaptureStderr();
    from_function(whole(p), kGeometry, {1.0f, 1.0f, 1, 0}, c.expression, &status);
    EXPECT_EQ(c.printed, GetCapturedStderr());
    EXPECT_EQ(Failed, status);
    for (float v : p) ASSERT_EQ(kDummy, v);
    EXPECT_EQ(std::string("\nMODULE   : orbiscat\nROUTINE  : from_function\n") + c.message +
                  "\nStatus = -1 -- Failed: Routine failed\n",
              report(status));
  }
}

// ---- photons per pixel ---------------------------------------------------------------------

// Every valid pixel is multiplied by I1 times its solid angle: pix1 pix2 cos(theta) / L^2
// for a pixel at distance L whose normal makes the angle theta with the line of sight.
TEST(Unnormalize2d, ScalesBySolidAngleAndLeavesDummies) {
  constexpr long kDim1 = 5, kDim2 = 4;
  const float pix1 = 1e-3f, pix2 = 2e-3f, cen1 = 2.5f, cen2 = 1.5f, dis = 0.05f, I1 = 1e9f;
  std::vector<float> data(kDim1 * kDim2, 2.0f);
  data[3] = kDummy;
  unnormalize2d(
      {data.data(), kDim1, kDim2, kDummy, kDDummy, 0.0f, 0.0f, pix1, pix2, cen1, cen2, dis}, I1, 0);
  for (long i2 = 0; i2 < kDim2; ++i2) {
    for (long i1 = 0; i1 < kDim1; ++i1) {
      SCOPED_TRACE(testing::Message() << i1 << "," << i2);
      const float v = data[i1 + kDim1 * i2];
      if (i1 == 3 && i2 == 0) {
        EXPECT_EQ(kDummy, v);
        continue;
      }
      const double x = (i1 + 0.5 - cen1) * pix1, y = (i2 + 0.5 - cen2) * pix2;
      const double L2 = x * x + y * y + double(dis) * dis;
      const double omega = pix1 * pix2 * (dis / std::sqrt(L2)) / L2;
      EXPECT_NEAR(2.0 * I1 * omega, v, 1e-6 * 2.0 * I1 * omega);
    }
  }
  // The pixel at the point of normal incidence: I1 pix1 pix2 / dis^2.
  const double centre = 2.0 * I1 * pix1 * pix2 / (double(dis) * dis);
  EXPECT_NEAR(centre, data[2 + kDim1 * 1], 1e-6 * centre);
}

}  // namespace
