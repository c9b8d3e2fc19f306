// The per-image function and its helpers, called in this process on header blocks built by
// hand.
#include "orbiscat_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kivo_error.h"
#include "kivo_image.h"
#include "kivo_input.h"
#include "kivo_option.h"
#include "orbiscat_options.h"
#include "test_support.h"

namespace {

// The program's options read from words, and two header blocks of which block 0 is a
// dim_1 x dim_2 output image filled with the dummy -1.
struct Fixture {
  // Options parsed from the words; the pointer owns the block, and the destructor releases its
  // contents with FreeOptions.
  std::unique_ptr<CommandBlock> cb = std::make_unique<CommandBlock>();
  std::unique_ptr<ImageBlock[]> ib = std::make_unique<ImageBlock[]>(1);
  // Block 0 is the output image that the tests inspect; block 1 is only initialized.
  ImageHeaderBlock ihb[2];
  long num[2] = {1, 1};
  // Holds -99 until orbiscat_read_command_line sets it. run() then passes it to orbiscat, so after
  // a run it holds the per-image function's result.
  int status = -99;

  Fixture(std::vector<std::string> words, long dim_1, long dim_2) : words_(std::move(words)) {
    // The program name goes first as argv[0]. argv_ points into words_, which is not resized after
    // this loop, so those pointers stay valid; argv_ ends with a null pointer.
    words_.insert(words_.begin(), "orbiscat");
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
    int arg_no = 0;
    // The option reader's standard output is captured only to keep it out of the test log.
    testing::internal::CaptureStdout();
    status = orbiscat_read_command_line(argv_.data(), &arg_no, cb.get(), ib.get());
    testing::internal::GetCapturedStdout();
    init_header_block(ihb, 0);
    init_header_block(ihb, 1);
    ImageHeaderBlock& h = ihb[0];
    h.ImNum = 1;
    h.Dummy = {-1.0f, 1};
    h.DDummy = {0.1f, 1};
    // Zero offsets and centres, 0.1 mm pixels, 1 m and 0.1 nm. At that wavelength 2/lambda is
    // 20/nm.
    for (int j = 1; j <= 2; ++j) {
      h.Offset[j] = {0.0f, 1};
      h.PixSiz[j] = {1e-4f, 1};
      h.Center[j] = {0.0f, 1};
    }
    h.SampleDistance = {1.0f, 1};
    h.WaveLength = {1e-10f, 1};
    const long dim[3] = {2, dim_1, dim_2};
    int st = 0;
    // Every pixel starts as the dummy -1, so a pixel still at -1 after a run was never written.
    alloc_image_memory(cb.get(), dim, &h, -1.0f, 1, 0, 0.0f, 0, &st);
    EXPECT_EQ(Success, st);
  }
  ~Fixture() {
    free_image_memory(&ihb[0]);
    FreeOptions(cb.get());
  }
  // Runs orbiscat; returns what it wrote on standard error.
  std::string run() {
    // Both streams are captured; only standard error is kept for the checks.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    orbiscat(cb.get(), num, ihb, &status);
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }
  // Axis 1 runs fastest: pixel (i_1, i_2) lies at i_1 + Dim[1] * i_2.
  float pixel(long i_1, long i_2 = 0) const { return ihb[0].Data[i_1 + ihb[0].Dim[1] * i_2]; }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

TEST(OrbiscatImage, ModelKeywords) {
  struct Case {
    const char* text;
    int type;
  };
  // Keywords are case-sensitive, and the misspellings of Schulz are types of their own. A bare
  // number, or a number with a unit after an underscore, is a monodisperse radius; '2nm' without
  // the underscore is refused.
  const Case cases[] = {{"Invalid", InValidDistributionType},
                        {"MonoDisperse", MonoDisperse},
                        {"Schulz", Schulz},
                        {"Schultz", Schultz},
                        {"Shultz", Shultz},
                        {"File", File},
                        {"Function", Function},
                        {"1e-7", MonoDisperse},
                        {"10_nm", MonoDisperse},
                        {"schulz", InValidDistributionType},
                        {"", InValidDistributionType},
                        {"2nm", InValidDistributionType}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.type, string2distributiontype(c.text));
  }
}

TEST(OrbiscatImage, InitSetsOnlyMissingDimensions) {
  Fixture f({"-odim", "1024", "2"}, 1, 1);
  ASSERT_EQ(Success, f.status);
  f.ihb[0].Dim[1] = 7;
  f.ihb[0].Dim[2] = 7;
  f.ib[0].Dim[2].I = 0;  // only dimension 1 given
  // A sentinel, so the check below shows that orbiscat_init leaves the status alone.
  int st = 12345;
  orbiscat_init(f.cb.get(), f.num, f.ihb, &st);
  // The header's dimension 1 stays 7, while dimension 2, marked as not given, is replaced.
  EXPECT_EQ(7, f.ihb[0].Dim[1]);
  EXPECT_EQ(512, f.ihb[0].Dim[2]);
  EXPECT_EQ(12345, st);
}

TEST(OrbiscatImage, MaximumScatteringVector) {
  Fixture f({}, 1, 1);
  int st = -99;
  // With the fixture's wavelength of 0.1 nm, the largest s is 2/lambda = 20/nm.
  EXPECT_FLOAT_EQ(20.0f, maximum_scattering_vector(f.cb.get(), f.ihb, 0, &st));
  EXPECT_EQ(Success, st);
  f.ihb[0].WaveLength.I = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0.0f, maximum_scattering_vector(f.cb.get(), f.ihb, 0, &st));
  EXPECT_EQ("Missing wavelength definition\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(Failed, st);
}

// Each failure of the per-image function: its message on standard error and its status.
TEST(OrbiscatImage, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    void (*prepare)(Fixture&);
    int status;
    // Only a prefix is compared. An empty string therefore accepts any message, and the long
    // 'profile too long' text need not be written out in full.
    std::string err;  // the beginning of standard error
  };
  const Case cases[] = {
      {"two image blocks",
       {},
       [](Fixture& f) { f.cb->ImgBlkLen = 2; },
       Failed,
       "2 images found, 1 output image required\n"},
      {"reference system",
       {"-rsys", "normal"},
       nullptr,
       Failed,
       "ERROR: Reference system Kivo required\n       Start program with option -rsys Kivo\n"},
      {"no wavelength",
       {},
       [](Fixture& f) { f.ihb[0].WaveLength.I = 0; },
       Failed,
       "Missing wavelength definition\n"},
      {"unknown model",
       {"-rad", "Schultz,1e-8,3"},
       nullptr,
       Failed,
       "Unknown distribution function : Schultz,1e-8,3\n"},
      {"radius not an expression", {"-rad", "MonoDisperse"}, nullptr, NoFloatNumber, ""},
      {"Z not an expression", {"-rad", "Schulz,1e-8,zz"}, nullptr, NoFloatNumber, ""},
      {"polarization degree",
       {"-pol", "2"},
       nullptr,
       OutOfRange,
       "Polarization initialization error\n"},
      {"rotation not finite",
       {},
       [](Fixture& f) { f.ihb[0].DetRot[1].V = INFINITY; },
       OutOfRange,
       "Waxs initialization error\n"},
      {"zero pixel size",
       {},
       [](Fixture& f) { f.ihb[0].PixSiz[2].V = 0.0f; },
       OutOfRange,
       "ERROR: The pixel size 2 must be positive and finite, not 0\n"},
      {"negative distance",
       {},
       [](Fixture& f) { f.ihb[0].SampleDistance.V = -1.0f; },
       OutOfRange,
       "ERROR: The sample distance must be positive and finite, not -1\n"},
      {"wavelength not finite",
       {},
       [](Fixture& f) { f.ihb[0].WaveLength.V = NAN; },
       OutOfRange,
       "ERROR: The wavelength must be positive and finite, not nan\n"},
      {"profile too long",
       {},
       [](Fixture& f) { f.ihb[0].PixSiz[1].V = 1e-12f; },
       OutOfRange,
       "ERROR: The scattering curve would need"},
      {"function without value", {"-rad", "Function,1/(_s-_s)"}, nullptr, Failed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.words, 4, 3);
    ASSERT_EQ(Success, f.status);
    if (c.prepare) c.prepare(f);
    const std::string err = f.run();
    // Puts the block count back to the one ImageBlock the fixture allocated, since the first case
    // raised it to 2, before the fixture is torn down.
    f.cb->ImgBlkLen = 1;
    EXPECT_EQ(c.status, f.status) << err;
    EXPECT_EQ(c.err, err.substr(0, c.err.size()));
    // A failing run must leave all 4 x 3 pixels at the dummy.
    for (long i = 0; i < 12; ++i) EXPECT_EQ(-1.0f, f.pixel(i)) << i;  // nothing written
  }
}

// An image already in scattering-vector coordinates that reaches past s = 2/lambda: the
// pixels beyond keep their content (the polarization factor is no weight there), the others
// get a constant curve times the unpolarized factor (1 + cos^2 2theta)/2.
TEST(OrbiscatImage, ProjectedImagePastTheLargestScatteringVector) {
  // A constant curve of 2 under the unpolarized factor. The 2010 pixels along axis 1 reach past s
  // = 20/nm.
  Fixture f({"-rad", "Function,2", "-pol", "0"}, 2010, 1);
  ASSERT_EQ(Success, f.status);
  ImageHeaderBlock& h = f.ihb[0];
  h.Projection = {IO_ProWaxs, 1};
  h.PixSiz[1] = {1e-3f, 1};  // 0.01/nm per pixel, pixel i at s = (i + 0.5) / 100
  h.PixSiz[2] = {1e-3f, 1};
  f.run();
  ASSERT_EQ(Success, f.status);
  const double k = 10.0;  // 1/lambda, 1/nm
  // Take pixel 1110: s = 11.105/nm, 2theta = 2 asin(0.555), about 1.177, and cos is about 0.383.
  // The factor is then about 0.574, so the pixel holds about 1.147.
  for (long i = 0; i < 2000; i += 111) {
    SCOPED_TRACE(i);
    const double s = (i + 0.5) / 100.0;
    const double two_theta = 2.0 * std::asin(s / (2.0 * k));
    const double factor = (1.0 + std::cos(two_theta) * std::cos(two_theta)) / 2.0;
    EXPECT_NEAR(2.0 * factor, f.pixel(i), 4e-6);
  }
  // Pixel 1999 is centred at s = 19.995/nm, still below 2/lambda, so it is written.
  EXPECT_GT(f.pixel(1999), 0.0f);
  // Pixels from 2000 on start at s = 20/nm and are left at the dummy.
  for (long i = 2000; i < 2010; ++i) EXPECT_EQ(-1.0f, f.pixel(i)) << i;
}

// Without rotations the pixel centred on the point of normal incidence gets the first entry
// of the profile (s = 0): the forward scattering of monodisperse spheres.
TEST(OrbiscatImage, PixelAtNormalIncidenceGetsForwardScattering) {
  // Volume fraction and electron density are not given on the command line. The expected value and
  // the title use 0.01 and 1e28 per m^3, that is 10 e/nm^3.
  Fixture f({"-rad", "5_nm", "-dpol", "-d", "1e-3"}, 5, 3);
  ASSERT_EQ(Success, f.status);
  f.ihb[0].Center[1].V = 2.5f;  // pixel (2, 1)
  f.ihb[0].Center[2].V = 1.5f;
  f.run();
  ASSERT_EQ(Success, f.status);
  const double re = 2.8179403262e-15, R = 5e-9, V = 4.0 / 3.0 * M_PI * R * R * R;
  // About 0.0099 * 5.24e-25 m^3 * 7.94e-30 m^2 * 1e56 * 1e-3, which is about 4.1e-3.
  const double forward = 0.01 * 0.99 * V * re * re * 1e28 * 1e28 * 1e-3;
  EXPECT_NEAR(1.0, f.pixel(2, 1) / forward, 1e-6);
  // The corner pixel lies off the beam, where the sphere's form factor is below its forward value.
  EXPECT_LT(f.pixel(0, 0), f.pixel(2, 1));
  EXPECT_STREQ("Spheres: R=5 nm, vfr=0.01, dre=10 e/nm^3, d=1 mm", f.ihb[0].Title.V);
}

// The thickness counts only when "d" was given; a user's title is kept.
TEST(OrbiscatImage, ThicknessOnlyWhenGiven) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string table = dir.file("xy.txt");
  // A table with the constant value 3 over 0 .. 100.
  test_support::write_file(table, "0\t3\n100\t3\n");
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given);
    std::vector<std::string> words = {"-rad", "File," + table, "-dpol"};
    if (given) words.insert(words.end(), {"-d", "0.5"});
    Fixture f(words, 3, 2);
    ASSERT_EQ(Success, f.status);
    if (given) {
      // A title marked as given, to check that the program keeps it.
      CopyLine("mine", f.ihb[0].Title.V, IO_len, 0);
      f.ihb[0].Title.I = 1;
    }
    f.run();
    ASSERT_EQ(Success, f.status);
    // A thickness of 0.5 halves the table's 3; without -d the pixels hold the table's own value.
    for (long i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(given ? 1.5f : 3.0f, f.pixel(i));
    // Without a user title, the program writes 'from : ' followed by the table's path.
    EXPECT_EQ(given ? "mine" : "from : " + table, std::string(f.ihb[0].Title.V));
  }
}

TEST(OrbiscatImage, EmptyTableFails) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string table = dir.file("empty.txt");
  // An empty table is a failure, and no pixel is written.
  test_support::write_file(table, "");
  Fixture f({"-rad", "File," + table}, 3, 2);
  ASSERT_EQ(Success, f.status);
  f.run();
  EXPECT_EQ(Failed, f.status);
  for (long i = 0; i < 6; ++i) EXPECT_EQ(-1.0f, f.pixel(i));
}

}  // namespace
