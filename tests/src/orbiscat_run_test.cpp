// The program run end to end as a user runs it: positional parameters or answers at the
// prompts, the summary, the output file, and every failure with its message and exit status.
#include "orbiscat_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using orbiscat_test::Image;
using orbiscat_test::read_image;
using orbiscat_test::Result;
using orbiscat_test::run;

// The parameters of one run in positional order (normalization off, so all are asked).
const std::vector<std::string> kParameters = {
    "out.ixa",        "-1",     "40",    "30",   "150e-6",
    "100e-6",         "17.5",   "12.25", "3.0",  "0.15e-9",
    "Schulz,8_nm,12", "8/nm3",  "0.02",  "2e-3", "0.7",
    "5_deg",          "20_deg", "0",     "1e12", "0.6"};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(OrbiscatRun, PromptedRunWritesTheSameFileAsPositionalRun) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> args = {"-omod", "n"};
  args.insert(args.end(), kParameters.begin(), kParameters.end());
  const Result positional = run(args, dir.path().string());
  ASSERT_EQ(0, positional.exit_code) << positional.err;
  EXPECT_FALSE(contains(positional.out, "Usage:"));
  EXPECT_FALSE(contains(positional.out, "Particle model:"));  // no prompting, no help
  const Image a = read_image(dir.file("out.ixa"));
  ASSERT_TRUE(a.ok);

  std::string answers;
  for (const std::string& p : kParameters) answers += p + "\n";
  test_support::write_file(dir.file("answers.txt"), answers);
  const Result prompted = run({"-omod", "n", "+p"}, dir.path().string(), dir.file("answers.txt"));
  ASSERT_EQ(0, prompted.exit_code) << prompted.err;
  EXPECT_TRUE(contains(prompted.out, "Incoming number of photons [ph] [1e+13] : "));
  EXPECT_TRUE(contains(prompted.out, "Particle model:\n"));
  EXPECT_TRUE(
      contains(prompted.out, " Description of the polarization by the Poincar\u00e9 sphere.\n"));
  const Image b = read_image(dir.file("out.ixa"));
  ASSERT_TRUE(b.ok);

  EXPECT_EQ(40, a.dim_1);
  EXPECT_EQ(30, a.dim_2);
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ("Schulz: R=8 nm, Z=12, vfr=0.02, dre=8 e/nm^3, d=2 mm", a.title);
  EXPECT_EQ(a.title, b.title);
  for (const char* key : {"Intensity0", "Intensity1", "ExposureTime"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(a.key(key), b.key(key));
  }
  EXPECT_FLOAT_EQ(1e12f, a.key("Intensity0"));
  EXPECT_FLOAT_EQ(6e11f, a.key("Intensity1"));

  // The summary lists what was given, in the program's words.
  for (const char* line :
       {"o/p file               : out.ixa\n", "output dimension 1     : 40\n",
        "pixel size 1           : 150e-6 m\n", "center 2               : 12.25\n",
        "particle model         : Schulz,8_nm,12\n", " electr. dens. diff.   : 8/nm3 /m^3 \n",
        "ellipticity angle pchi : 5_deg\n", "normalization          : no\n",
        "incoming photons       : 1e12 ph\n", "transmission           : 0.6\n"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(contains(positional.out, line));
    EXPECT_TRUE(contains(prompted.out, line));
  }
}

TEST(OrbiscatRun, StartedWithoutArgumentsAsksForEverything) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  test_support::write_file(dir.file("answers.txt"), "small.ixa\n\n64\n32\n");
  const Result r = run({}, dir.path().string(), dir.file("answers.txt"));
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(0u, r.out.find("Usage: orbiscat [options] \n"));
  EXPECT_TRUE(contains(r.out, "\n   orbiscat orbiscat V4.73 2016-04-02\n\n"));
  // The default centre is the middle of the array that was asked for.
  EXPECT_TRUE(contains(r.out, "Center 1 [pixel coordinate] [32] : "));
  EXPECT_TRUE(contains(r.out, "Center 2 [pixel coordinate] [16] : "));
  // An electron density given in per cubic nanometre is offered as a plain number.
  EXPECT_TRUE(
      contains(r.out, " Electron density diff. between particles and matrix [#/m^3] [1e+28] : "));
  EXPECT_FALSE(contains(r.out, "Incoming number of photons"));  // normalized by default
  const Image im = read_image(dir.file("small.ixa"));
  ASSERT_TRUE(im.ok);
  EXPECT_EQ(64, im.dim_1);
  EXPECT_EQ(32, im.dim_2);
  EXPECT_TRUE(std::isnan(im.key("Intensity0")));
  for (float v : im.data) ASSERT_GT(v, 0.0f);
}

TEST(OrbiscatRun, ExitAtAPromptEndsTheRun) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  test_support::write_file(dir.file("answers.txt"), "x.ixa\n0\n8\n8\n1e-4\n$exit\n");
  const Result r = run({"+p"}, dir.path().string(), dir.file("answers.txt"));
  EXPECT_EQ(1, r.exit_code);
  EXPECT_FALSE(contains(r.out, "Calculating"));
  EXPECT_FALSE(test_support::read_file(dir.file("x.ixa")).size() > 0 &&
               read_image(dir.file("x.ixa")).ok);
}

// The table model asks neither for the electron density, the volume fraction nor the
// thickness, and marks the first two ignored; without "d" the thickness is 1.
TEST(OrbiscatRun, TableModel) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  test_support::write_file(dir.file("curve.txt"), "# s\tI\n0\t4\n50\t4\n");
  test_support::write_file(dir.file("answers.txt"),
                           "t.ixa\n-1\n6\n5\n\n\n\n\n\n\nFile,curve.txt\n\n");
  const Result r =
      run({"+p", "-dpol", "-dre", "5/nm3"}, dir.path().string(), dir.file("answers.txt"));
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_FALSE(contains(r.out, "Electron density diff."));
  EXPECT_FALSE(contains(r.out, "Sample thickness [m]"));
  EXPECT_FALSE(contains(r.out, "Polarization:"));
  EXPECT_TRUE(contains(r.out, " electr. dens. diff.   : 5e+27 /m^3 (ignored)\n"));
  EXPECT_FALSE(contains(r.out, "degree of polarization"));
  const Image im = read_image(dir.file("t.ixa"));
  ASSERT_TRUE(im.ok);
  EXPECT_EQ("from : curve.txt", im.title);
  for (float v : im.data) ASSERT_FLOAT_EQ(4.0f, v);
}

// Every failure that a user can cause from the command line: the message on standard error,
// the exit status, and never an output image.
TEST(OrbiscatRun, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> err;  // parts of standard error
  };
  const std::string kHuge = "4000000000";
  const Case cases[] = {
      {"reference system",
       {"-rsys", "normal", "o.ixa", "0", "8", "8"},
       255,
       {"ERROR: Reference system Kivo required\n       Start program with option -rsys Kivo\n",
        "Status = -1"}},
      {"unknown model",
       {"-rad", "Shultz", "o.ixa", "0", "8", "8"},
       255,
       {"Unknown distribution function : Shultz\n"}},
      {"radius not an expression", {"-rad", "MonoDisperse", "o.ixa", "0", "8", "8"}, 7, {}},
      {"table file missing",
       {"-rad", "File,missing.txt", "o.ixa", "0", "8", "8"},
       255,
       {"from_table : table_table_ReadXYDouble ", "missing.txt"}},
      {"function does not compile",
       {"-rad", "Function,_s+(", "o.ixa", "0", "8", "8"},
       255,
       {"ERROR: "}},
      {"function without value", {"-rad", "Function,sqrt(-1-_s)", "o.ixa", "0", "8", "8"}, 255, {}},
      {"degree of polarization",
       {"-pol", "1.5", "o.ixa", "0", "8", "8"},
       38,
       {"Polarization initialization error\n"}},
      {"ellipticity",
       {"-pchi", "50_deg", "o.ixa", "0", "8", "8"},
       38,
       {"Polarization initialization error\n"}},
      {"pixel size 0",
       {"o.ixa", "0", "8", "8", "0"},
       38,
       {"ERROR: The pixel size 1 must be positive and finite, not 0\n"}},
      {"negative distance",
       {"o.ixa", "0", "8", "8", "1e-4", "1e-4", "4", "4", "-2"},
       38,
       {"ERROR: The sample distance must be positive and finite, not -2\n"}},
      {"wavelength 0",
       {"o.ixa", "0", "8", "8", "1e-4", "1e-4", "4", "4", "2", "0"},
       38,
       {"ERROR: The wavelength must be positive and finite, not 0\n"}},
      {"profile too long",
       {"o.ixa", "0", "8", "8", "1e-9"},
       38,
       {"ERROR: The scattering curve would need"}},
      {"dimension 0", {"o.ixa", "0", "0", "8"}, 38, {"ERROR: Output dimensions 0 x 8"}},
      {"dimensions overflow", {"o.ixa", "0", kHuge, kHuge}, -1, {"Status = "}},
      {"negative dimension", {"o.ixa", "0", "-8", "8"}, -1, {"Status = "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    const Result r = run(c.args, dir.path().string());
    if (c.exit_code >= 0) {
      EXPECT_EQ(c.exit_code, r.exit_code);
    } else {
      EXPECT_NE(0, r.exit_code);
    }
    for (const std::string& part : c.err) EXPECT_TRUE(contains(r.err, part)) << r.err;
    // No image stands in the output file as if it had been computed.
    EXPECT_FALSE(read_image(dir.file("o.ixa")).ok) << r.out;
  }
}

}  // namespace
