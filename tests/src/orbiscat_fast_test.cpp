// The fast pixel loop against the step-by-step route (waxs_S2Sp, Ipol2ld and
// polarization_factor per pixel), and the program's output at different thread counts.
#include "orbiscat_fast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "orbiscat_run.h"
#include "orbiscat_threads.h"
#include "polarization.h"
#include "test_support.h"
#include "waxs.h"

namespace {

using orbiscat_internal::FastIsa;
using orbiscat_internal::PixelGrid;

constexpr double kPi = 3.141592653589793;
constexpr float kDummy = -1.0f;
constexpr float kDDummy = 0.1f;
constexpr float kPrior = 5.0f;  // a value some pixels hold before, to test the accumulation

struct Case {
  const char* name;
  int dim_1, dim_2;
  double ps;            // coordinate step per pixel (1/nm)
  double cen_1, cen_2;  // point of normal incidence (pixels)
  bool kivo;            // flat-detector projection, else coordinates taken as they are
  double rot_1, rot_2, rot_3;
  bool pol;
  double P, chi, psi;
};

// The scattering curve of spheres of radius 12 nm (deep minima, where a misplaced index
// shows most), with a few entries without value.
std::vector<float> sphere_profile(long dim, double f_r) {
  std::vector<float> p(static_cast<size_t>(dim));
  for (long k = 0; k < dim; ++k) {
    const double x = 2.0 * kPi * (k * f_r) * 12.0;
    const double f = x < 1e-6 ? 1.0 : 3.0 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
    p[static_cast<size_t>(k)] = static_cast<float>(1e3 * f * f);
  }
  for (long k : {dim / 7, dim / 7 + 1, dim / 3, dim - 3}) p[static_cast<size_t>(k)] = kDummy;
  return p;
}

// Runs one case through the step-by-step route and the fast route on every instruction set
// this processor has.
void check_case(const Case& c, long ori) {
  const double k = 10.0;  // 1/nm: a wavelength of 0.1 nm
  WParams wp{};
  ASSERT_EQ(0, waxs_Init(&wp, ori, k, c.rot_1, c.rot_2, c.rot_3));
  PParams pp{};
  ASSERT_EQ(0,
            polarization_Init(&pp, ori, k, c.rot_1, c.rot_2, c.rot_3, c.P, c.chi, -c.psi, 1.0, 0));
  const double f_r = c.ps;
  // The profile reaches a little past 2/lambda, so that directions past it in the as-is
  // projection find a profile value and only the geometry's rule leaves them out.
  const long radial_dim = static_cast<long>(std::ceil(2.2 * k / f_r)) + 1;
  const std::vector<float> profile = sphere_profile(radial_dim, f_r);
  const PixelGrid grid{0,       c.dim_1 - 1,
                       0,       c.dim_2 - 1,
                       c.dim_1, (0.5 - c.cen_1) * c.ps,
                       c.ps,    (0.5 - c.cen_2) * c.ps,
                       c.ps};
  std::vector<float> start(static_cast<size_t>(c.dim_1) * c.dim_2, kDummy);
  for (size_t i = 0; i < start.size(); i += 7) start[i] = kPrior;

  const WParams* w = c.kivo ? &wp : nullptr;
  const PParams* p = c.pol ? &pp : nullptr;
  std::vector<float> ref = start;
  orbiscat_internal::fill_pixels(ref.data(), grid, profile.data(), radial_dim, f_r, w, p, kDummy,
                                 kDDummy);
  // Every pixel the reference leaves keeps its bits; every other agrees within 2e-6.
  auto compare = [&](const std::vector<float>& fast) {
    long changed = 0, worst = 0;
    double worst_rel = 0.0;
    for (size_t i = 0; i < ref.size(); ++i) {
      if (std::memcmp(&ref[i], &start[i], sizeof(float)) == 0) {
        ASSERT_EQ(0, std::memcmp(&fast[i], &start[i], sizeof(float)))
            << "pixel " << i << " left by the reference, changed to " << fast[i];
        continue;
      }
      ++changed;
      const double rel = std::fabs(static_cast<double>(fast[i]) - ref[i]) /
                         std::fmax(std::fabs(static_cast<double>(ref[i])), 1e-30);
      if (rel > worst_rel) {
        worst_rel = rel;
        worst = static_cast<long>(i);
      }
    }
    EXPECT_LE(worst_rel, 2e-6) << "pixel " << worst << ": " << fast[static_cast<size_t>(worst)]
                               << " against " << ref[static_cast<size_t>(worst)];
    EXPECT_GT(changed, 0);  // a case that computes nothing tests nothing
  };
  struct Route {
    FastIsa isa;
    const char* name;
  };
  std::vector<float> portable;
  for (const Route& route : {Route{FastIsa::Portable, "portable"}, Route{FastIsa::Avx2, "AVX2"},
                             Route{FastIsa::Avx512, "AVX-512"}}) {
    const FastIsa isa = route.isa;
    if (!orbiscat_internal::fast_isa_available(isa)) continue;
    SCOPED_TRACE(route.name);
    std::vector<float> one = start;
    orbiscat_internal::fill_pixels_fast(one.data(), grid, profile.data(), radial_dim, f_r, w, p,
                                        kDummy, kDDummy, 1, isa);
    compare(one);
    // The same bits whatever the number of threads.
    for (int threads : {2, 3}) {
      std::vector<float> more = start;
      orbiscat_internal::fill_pixels_fast(more.data(), grid, profile.data(), radial_dim, f_r, w, p,
                                          kDummy, kDDummy, threads, isa);
      ASSERT_EQ(0, std::memcmp(more.data(), one.data(), one.size() * sizeof(float)))
          << threads << " threads";
    }
    // Every instruction set rounds alike: the same bits as the portable route.
    if (isa == FastIsa::Portable) {
      portable = one;
    } else {
      ASSERT_EQ(0, std::memcmp(portable.data(), one.data(), one.size() * sizeof(float)));
    }
  }
}

const Case kCases[] = {
    // name, dims, step, centre, kivo, rotations, pol, P, chi, psi
    {"flat, no rotation, odd sizes", 67, 45, 1e-2, 30.5, 20.0, true, 0, 0, 0, true, 0.9,
     10 * kPi / 180, 30 * kPi / 180},
    {"flat, large rotations", 37, 53, 2e-2, 10.0, 40.3, true, 0.9, -1.2, 2.5, true, 0.7,
     -20 * kPi / 180, 75 * kPi / 180},
    {"flat, large rotations, no polarization", 41, 29, 2e-2, 3.0, 7.0, true, -0.7, 0.6, -2.0, false,
     0, 0, 0},
    {"flat, past 90 degrees", 33, 31, 0.8, 16.0, 15.0, true, 1.4, 0.3, 0.2, true, 1.0,
     44 * kPi / 180, -10 * kPi / 180},
    {"as is, past 2/lambda and past the profile", 67, 45, 0.5, 10.0, 22.5, false, 0, 0, 0, true,
     0.8, 5 * kPi / 180, 40 * kPi / 180},
    {"as is, no polarization", 39, 21, 0.7, 19.5, 10.0, false, 0, 0, 0, false, 0, 0, 0},
    {"flat, small angles, one row wider than a vector", 131, 3, 1e-3, 60.2, 1.0, true, 0.01, -0.02,
     0.03, true, 0.5, 0, 1.0},
    {"flat, rows of several tiles and a tail", 601, 3, 2e-3, 290.7, 1.5, true, 0.02, 0.01, -0.03,
     true, 0.6, 15 * kPi / 180, 20 * kPi / 180},
};

TEST(FastPixelLoop, AgreesWithStepByStepRoute) {
  for (const Case& c : kCases) {
    for (long ori = 1; ori <= 16; ++ori) {
      SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(ori));
      check_case(c, ori);
      if (HasFatalFailure()) return;
    }
  }
}

// The instruction sets this processor runs, each named for the trace.
struct Route {
  FastIsa isa;
  const char* name;
};
std::vector<Route> available_routes() {
  std::vector<Route> routes;
  for (const Route& r : {Route{FastIsa::Portable, "portable"}, Route{FastIsa::Avx2, "AVX2"},
                         Route{FastIsa::Avx512, "AVX-512"}}) {
    if (orbiscat_internal::fast_isa_available(r.isa)) routes.push_back(r);
  }
  return routes;
}

TEST(FastPixelLoop, ProfileEdgesAndImagesWithoutDummy) {
  // A grid that starts inside the image and a dummy value that is not in use (0): every
  // pixel accumulates, also those that hold 0. Rows of 64 pixels reach the vector bodies of
  // every route, and the profile ends inside them.
  const double k = 10.0, f_r = 0.05;
  WParams wp{};
  ASSERT_EQ(0, waxs_Init(&wp, 1, k, 0.01, 0.005, 0.0));
  const long radial_dim = 9;  // the profile ends long before 2/lambda
  const std::vector<float> profile = {4, 3, -1, 2, 1.5f, 1, 0.5f, 0.25f, 0.125f};
  const PixelGrid grid{2, 65, 1, 11, 67, -0.45, 0.0137, -0.25, 0.045};
  std::vector<float> start(67 * 13, 0.0f);
  std::vector<float> ref = start;
  orbiscat_internal::fill_pixels(ref.data(), grid, profile.data(), radial_dim, f_r, &wp, nullptr,
                                 0.0f, 0.0f);
  long untouched = 0, last_entries = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    if (ref[i] == 0.0f) ++untouched;
    if (ref[i] > 0.0f && ref[i] < 0.25f) ++last_entries;  // read between the last two entries
  }
  // Pixels outside the grid and beyond the profile's end stay 0, others do not; some read
  // the profile's last pair.
  ASSERT_GT(untouched, 67 * 13 - 64 * 11);
  ASSERT_LT(untouched, 67 * 13);
  ASSERT_GT(last_entries, 0);
  for (const Route& route : available_routes()) {
    SCOPED_TRACE(route.name);
    std::vector<float> fast = start;
    orbiscat_internal::fill_pixels_fast(fast.data(), grid, profile.data(), radial_dim, f_r, &wp,
                                        nullptr, 0.0f, 0.0f, 1, route.isa);
    for (size_t i = 0; i < ref.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_NEAR(ref[i], fast[i], 2e-6 * std::fabs(ref[i]));
    }
  }
}

TEST(FastPixelLoop, InvertedPolarizationAsTheStepByStepRoute) {
  // A record that asks for the reciprocal factor: every route must give what the
  // step-by-step route gives, which divides by the factor.
  const double k = 10.0, ps = 0.02;
  WParams wp{};
  ASSERT_EQ(0, waxs_Init(&wp, 1, k, 0.2, -0.1, 0.3));
  PParams pp{};
  ASSERT_EQ(0, polarization_Init(&pp, 1, k, 0.2, -0.1, 0.3, 0.9, 0.2, -0.5, 1.0, 1));
  const long radial_dim = static_cast<long>(std::ceil(2.0 * k / ps)) + 2;
  const std::vector<float> profile = sphere_profile(radial_dim, ps);
  const PixelGrid grid{0, 47, 0, 40, 48, -20.5 * ps, ps, -17.5 * ps, ps};
  std::vector<float> ref(48 * 41, kDummy);
  orbiscat_internal::fill_pixels(ref.data(), grid, profile.data(), radial_dim, ps, &wp, &pp, kDummy,
                                 kDDummy);
  for (const Route& route : available_routes()) {
    SCOPED_TRACE(route.name);
    std::vector<float> fast(ref.size(), kDummy);
    orbiscat_internal::fill_pixels_fast(fast.data(), grid, profile.data(), radial_dim, ps, &wp, &pp,
                                        kDummy, kDDummy, 2, route.isa);
    EXPECT_EQ(0, std::memcmp(ref.data(), fast.data(), ref.size() * sizeof(float)));
  }
}

TEST(Threads, RowsCoveredOnceWhateverTheCount) {
  for (int threads : {1, 2, 5}) {
    for (long rows : {1L, 15L, 16L, 17L, 1000L}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(rows) + " rows");
      std::vector<int> seen(static_cast<size_t>(rows), 0);
      parallel_rows(rows, threads, [&](long begin, long end) {
        for (long r = begin; r < end; ++r) ++seen[static_cast<size_t>(r)];
      });
      EXPECT_EQ(std::vector<int>(static_cast<size_t>(rows), 1), seen);
    }
  }
}

TEST(Threads, CountFromSizeOptionAndEnvironment) {
  const int cores = orbiscat_available_cores();
  EXPECT_GE(cores, 1);
  EXPECT_EQ(1, orbiscat_pass_threads(kMinPixelsPerThreadedPass - 1, 1000, 0));
  EXPECT_EQ(cores, orbiscat_pass_threads(1 << 22, 2048, 0));
  EXPECT_EQ(1, orbiscat_pass_threads(1 << 22, 2048, 1));
  EXPECT_EQ(std::min(cores, 3), orbiscat_pass_threads(1 << 22, 3, 16));

  ASSERT_EQ(0, setenv("ORBISCAT_THREADS", "3", 1));
  EXPECT_EQ(3, orbiscat_thread_limit(0));
  EXPECT_EQ(2, orbiscat_thread_limit(2));  // the option wins
  for (const char* ignored : {"", "0", "-2", "2x", "many"}) {
    SCOPED_TRACE(ignored);
    ASSERT_EQ(0, setenv("ORBISCAT_THREADS", ignored, 1));
    EXPECT_EQ(0, orbiscat_thread_limit(0));
  }
  unsetenv("ORBISCAT_THREADS");
  EXPECT_EQ(0, orbiscat_thread_limit(0));
}

// The program's output file does not depend on the number of threads: the same command
// (the history line records it) in two folders, the thread count from the environment.
TEST(FastProgram, SameFileAtOneAndTwoThreads) {
  test_support::ScopedTempDir one_dir, two_dir;
  ASSERT_TRUE(one_dir.ok() && two_dir.ok());
  // 400 x 330 pixels, enough for threads; rotated, polarized, absolute scale.
  const std::vector<std::string> args = {
      "-omod",   "n",      "-orot", "0.1",    "-0.05",           "0.3",
      "out.ixa", "-1",     "400",   "330",    "172e-6",          "150e-6",
      "180.5",   "150.25", "1.5",   "0.1e-9", "Schulz,10_nm,20", "10/nm3",
      "0.01",    "1e-3",   "0.9",   "10_deg", "30_deg",          "0",
      "1e13",    "0.8"};
  auto run_in = [&](const test_support::ScopedTempDir& dir, const char* threads) {
    EXPECT_EQ(0, setenv("ORBISCAT_THREADS", threads, 1));
    const orbiscat_test::Result r = orbiscat_test::run(args, dir.path().string());
    unsetenv("ORBISCAT_THREADS");
    EXPECT_EQ(0, r.exit_code) << r.err;
    return test_support::read_file(dir.file("out.ixa"));
  };
  const std::string one = run_in(one_dir, "1");
  const std::string two = run_in(two_dir, "2");
  ASSERT_GT(one.size(), 400u * 330u * 4u);
  EXPECT_TRUE(one == two);

  // The option wins over the environment; the command differs, so compare the binary part.
  std::vector<std::string> with_option = {"-thr", "2"};
  with_option.insert(with_option.end(), args.begin(), args.end());
  ASSERT_EQ(0, setenv("ORBISCAT_THREADS", "1", 1));
  const orbiscat_test::Result r = orbiscat_test::run(with_option, two_dir.path().string());
  unsetenv("ORBISCAT_THREADS");
  ASSERT_EQ(0, r.exit_code) << r.err;
  const std::string opt = test_support::read_file(two_dir.file("out.ixa"));
  const size_t data = 400u * 330u * 4u;
  ASSERT_GT(opt.size(), data);
  EXPECT_TRUE(one.substr(one.size() - data) == opt.substr(opt.size() - data));
}

TEST(FastProgram, NegativeThreadCountIsRefused) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const orbiscat_test::Result r =
      orbiscat_test::run({"-thr", "-1", "out.ixa", "-1", "20", "20"}, dir.path().string());
  EXPECT_NE(0, r.exit_code);
  EXPECT_NE(
      std::string::npos,
      r.err.find("ERROR: The number of threads (-thr) must be 0 (every core) or more, not -1"))
      << r.err;
}

}  // namespace

// One routine reads -thr for every pass of an image: a negative count is refused with the
// same message and status whichever passes the image would run (the profile and pixel loop,
// exact mode, photons per pixel, the planning passes), and no output is left behind.
TEST(FastProgram, NegativeThreadCountIsRefusedTheSameWayOnEveryRoute) {
  const std::vector<std::vector<std::string>> routes = {
      {},
      {"+exa"},
      {"-norm", "-monv", "1e12"},
      {"-norm", "+plan", "-bsr", "1_mm", "+nois"},
      {"-rad", "Schulz,10_nm,20", "-sub", "2"},
  };
  for (const auto& route : routes) {
    std::vector<std::string> args = {"-thr", "-2"};
    args.insert(args.end(), route.begin(), route.end());
    for (const char* a : {"out.ixa", "-1", "300", "300"}) args.emplace_back(a);
    SCOPED_TRACE(testing::PrintToString(route));
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    const orbiscat_test::Result r = orbiscat_test::run(args, dir.path().string());
    EXPECT_EQ(38, r.exit_code) << r.err;  // OutOfRange
    EXPECT_NE(
        std::string::npos,
        r.err.find("ERROR: The number of threads (-thr) must be 0 (every core) or more, not -2\n"
                   "\nMODULE   : orbiscat\nROUTINE  : orbiscat\n"
                   "thr: the number of threads must be 0 or more\n"))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.ixa")));
  }
}
