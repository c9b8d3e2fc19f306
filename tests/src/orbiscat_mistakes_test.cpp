// Mistakes a new user makes, given to the real program: values whose units do not fit their
// parameter, values that do not evaluate and impossible values are refused with the
// parameter named and nothing written; a wavelength may be a photon energy; implausible
// values are questioned without changing a byte of the output.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orbiscat_run.h"
#include "test_support.h"

namespace {

using orbiscat_test::read_image;
using orbiscat_test::Result;
using orbiscat_test::run;

// Every positional parameter, in the order they are taken (with the polarization on and the
// normalization off, so that every one is taken).
enum Position {
  // Each enumerator is the index of its value in kPositional, from kName at 0 to kTransmission at
  // 19, so command() can use a Position directly as a vector index; kWavelength, for example, is 9
  // and selects "0.1e-9".
  kName,
  kDummy,
  kDim1,
  kDim2,
  kPix1,
  kPix2,
  kCen1,
  kCen2,
  kDistance,
  kWavelength,
  kRadius,
  // The expected messages name these parameters by option: kDre as -dre, kVfr as -vfr, kThickness
  // as -d, kPol as -pol, kPpsi as -ppsi.
  kDre,
  kVfr,
  kThickness,
  kPol,
  kPchi,
  kPpsi,
  kNorm,
  // kPhotons is reported as -monv and kTransmission as -trm in the expected errors.
  kPhotons,
  kTransmission
};
// The baseline run has a 16 x 16 image, 172e-6 m pixels, centre 8,8, a 2 m distance, a 0.1 nm
// wavelength and 20 nm spheres. A case changes only the entries it names, so a refusal points at
// the changed value.
const std::vector<std::string> kPositional = {
    "o.ixa", "-1",     "16",   "16",   "172e-6", "172e-6", "8", "8",  "2.0",  "0.1e-9",
    "20_nm", "10/nm3", "0.01", "1_mm", "0.9",    "0",      "0", "no", "1e13", "0.5"};

// The options, then the positional parameters with some of them changed.
std::vector<std::string> command(const std::vector<std::string>& options,
                                 const std::map<Position, std::string>& changes = {}) {
  // Options always come first and the twenty positionals last, so the file name sits exactly
  // kPositional.size() entries before the end of the result, which the -warn test relies on.
  std::vector<std::string> args = options;
  std::vector<std::string> positional = kPositional;
  // A change replaces the default at its index, e.g. {kWavelength, "5_deg"} overwrites "0.1e-9" at
  // index 9; the map cannot hold a position twice.
  for (const auto& [at, value] : changes) positional[at] = value;
  args.insert(args.end(), positional.begin(), positional.end());
  return args;
}

// Exit statuses the cases expect; kFailed is 255, the exit byte of a status of -1 ("Status = -1 --
// Failed").
constexpr int kUnknownUnit = 35, kOutOfRange = 38, kNoFloatNumber = 7, kDivByZero = 11,
              kFailed = 255;

// Each case runs in a fresh temporary directory, so an o.ixa written by one case cannot hide or
// cause a failure in another.
TEST(OrbiscatMistakes, RefusedWithTheParameterNamedAndNothingWritten) {
  struct Case {
    std::vector<std::string> options;
    std::map<Position, std::string> changes;
    int exit_code;
    // Matched as a substring of standard error, so it may give only the start of a longer report.
    std::string message;  // a part of standard error
  };
  // The hint shared by wavelength refusals, appended to several expected messages.
  const std::string kWavelengthFits =
      "give a length (0.1_nm, 1_Ao) or a photon energy (12.4_keV)\n";
  // Cases are grouped by kind: units of the wrong dimension, integers with a unit, user functions
  // that cannot be evaluated, values that do not evaluate, impossible values.
  const Case cases[] = {
      // Units of another dimension.
      {{},
       {{kWavelength, "5_deg"}},
       kUnknownUnit,
       "ERROR: wavelength: 5_deg is an angle; " + kWavelengthFits},
      {{},
       {{kWavelength, "1_s"}},
       kUnknownUnit,
       "ERROR: wavelength: 1_s is a time; " + kWavelengthFits},
      {{}, {{kWavelength, "1_kg"}}, kUnknownUnit, "ERROR: wavelength: 1_kg is a mass; "},
      {{}, {{kWavelength, "1_A"}}, kUnknownUnit, "ERROR: wavelength: 1_A is an electric current; "},
      {{},
       {{kWavelength, "1_nm+1_s"}},
       kUnknownUnit,
       "ERROR: wavelength: the units of 1_nm+1_s do not fit together; " + kWavelengthFits},
      {{},
       {{kPix1, "1_deg"}},
       kUnknownUnit,
       "ERROR: pixel size 1: 1_deg is an angle; give a length (1_mm, 172_um, 2.5_m)\n"},
      {{}, {{kPix2, "1_keV"}}, kUnknownUnit, "ERROR: pixel size 2: 1_keV is an energy; "},
      {{}, {{kDistance, "2_s"}}, kUnknownUnit, "ERROR: sample distance: 2_s is a time; "},
      {{},
       {{kCen1, "5_mm"}},
       kUnknownUnit,
       "ERROR: center 1: 5_mm is a length; give a pixel coordinate (256.5)\n"},
      {{},
       {{kDummy, "1_m"}},
       kUnknownUnit,
       "ERROR: output dummy: 1_m is a length; give a plain number (0.5)\n"},
      {{"-orot", "1_m", "0", "0"},
       {},
       kUnknownUnit,
       "ERROR: detector rotation 1 (-orot): 1_m is a length; give an angle (5_deg, 0.1_rad)\n"},
      {{},
       {{kDre, "5_nm"}},
       kUnknownUnit,
       "ERROR: -dre: 5_nm is a length; give an inverse volume (10.0/nm3, 1e28)\n"},
      {{"-dre", "exp(1_m)"},
       {},
       kUnknownUnit,
       "ERROR: -dre: the units of exp(1_m) do not fit together; "},
      {{},
       {{kVfr, "5_deg"}},
       kUnknownUnit,
       "ERROR: -vfr: 5_deg is an angle; give a plain number (0.5)\n"},
      {{}, {{kThickness, "1_s"}}, kUnknownUnit, "ERROR: -d: 1_s is a time; give a length"},
      {{}, {{kPpsi, "1_mm"}}, kUnknownUnit, "ERROR: -ppsi: 1_mm is a length; give an angle"},
      {{"-timv", "5_m"},
       {},
       kUnknownUnit,
       "ERROR: -timv: 5_m is a length; give a time (1_s, 10_ms)\n"},
      {{"-bsr", "2_deg"}, {}, kUnknownUnit, "ERROR: -bsr: 2_deg is an angle; give a length"},
      {{"-sat", "1_s"}, {}, kUnknownUnit, "ERROR: -sat: 1_s is a time; give a whole number (30)\n"},
      {{},
       {{kPhotons, "1_J"}},
       kUnknownUnit,
       "ERROR: -monv: 1_J is an energy; give a number of photons (1e13)\n"},
      {{},
       {{kRadius, "5_deg"}},
       kUnknownUnit,
       "ERROR: -rad (radius): 5_deg is an angle; give a length"},
      {{},
       {{kRadius, "Schulz,10_deg,5"}},
       kUnknownUnit,
       "ERROR: -rad (Schulz radius): 10_deg is an angle; give a length"},
      // Integer parameters take no unit.
      {{"-msz1", "1024_nm"},
       {},
       kUnknownUnit,
       "ERROR: -msz1: 1024_nm is a length; give a whole number, no unit (1024)\n"},
      {{"-msz1", "8", "-gap1", "2_deg"}, {}, kUnknownUnit, "ERROR: -gap1: 2_deg is an angle; "},
      {{"-seed", "3_s"}, {}, kUnknownUnit, "ERROR: -seed: 3_s is a time; give a whole number"},
      {{"-thr", "2_deg"},
       {},
       kUnknownUnit,
       "-thr: 2_deg is an angle; give a whole number, no unit (1024)\n"},
      {{},
       {{kDim1, "1024_nm"}},
       kUnknownUnit,
       "output dimension 1: 1024_nm is a length; give a whole number, no unit (1024)\n"},
      {{},
       {{kDim2, "2_deg"}},
       kUnknownUnit,
       "output dimension 2: 2_deg is an angle; give a whole number"},
      // A user function that cannot be evaluated, refused before the output is opened.
      {{},
       {{kRadius, "Function,_x*2"}},
       kFailed,
       "ERROR: -rad: the user function \"_x*2\" cannot be evaluated; give an expression of _s"},
      {{},
       {{kRadius, "Function,log(-1-_s)"}},
       kFailed,
       "no value at any s of the profile (domain error)"},
      // Values that do not evaluate.
      {{},
       {{kRadius, "Schulz,2e-8,nan"}},
       kNoFloatNumber,
       "ERROR: The value of -rad (Schulz Z) is no number: nan\n       (expression is not a float "
       "number); give a plain number (0.5)\n"},
      {{"-dre", "nan"},
       {{kRadius, "File,xy.txt"}},
       kNoFloatNumber,
       "ERROR: The value of -dre is no number: nan\n"},
      {{},
       {{kTransmission, "xyz"}},
       kNoFloatNumber,
       "ERROR: The value of -trm is no number: xyz\n"},
      {{"-timv", "1/0"},
       {},
       kDivByZero,
       "ERROR: The value of -timv is no number: 1/0\n       (division by zero); give a time"},
      {{},
       {{kWavelength, "2nm"}},
       kFailed,
       "ERROR: The value of wavelength is no number: 2nm\n       (text left after the expression)"},
      // Impossible values.
      {{},
       {{kThickness, "-1e-4"}},
       kOutOfRange,
       "ERROR: -d: -1e-4 is out of range; the sample thickness must be positive (1_mm, 1e-4)\n"},
      {{}, {{kThickness, "0"}}, kOutOfRange, "ERROR: -d: 0 is out of range; "},
      {{},
       {{kPhotons, "-5"}},
       kOutOfRange,
       "ERROR: -monv: -5 is out of range; the number of incoming photons must be positive "
       "(1e13)\n"},
      {{}, {{kPhotons, "0"}}, kOutOfRange, "ERROR: -monv: 0 is out of range; "},
      {{},
       {{kTransmission, "0"}},
       kOutOfRange,
       "ERROR: -trm: 0 is out of range; the transmission must be above 0 and at most 1 (0.35)\n"},
      {{}, {{kTransmission, "2"}}, kOutOfRange, "ERROR: -trm: 2 is out of range; "},
      {{},
       {{kVfr, "1"}},
       kOutOfRange,
       "ERROR: -vfr: 1 is out of range; the volume fraction must be at least 0 and below 1 "
       "(0.01)\n"},
      {{}, {{kVfr, "-0.1"}}, kOutOfRange, "ERROR: -vfr: -0.1 is out of range; "},
      {{},
       {{kPol, "1.5"}},
       kOutOfRange,
       "ERROR: -pol: 1.5 is out of range; the degree of polarization must lie from 0 to 1 "
       "(0.95)\n"},
      {{}, {{kPol, "-0.2"}}, kOutOfRange, "ERROR: -pol: -0.2 is out of range; "},
      {{"-sat", "30.5"},
       {},
       kOutOfRange,
       "ERROR: -sat: 30.5 is not a whole number; give a whole number (30)\n"},
      {{"-gap1", "7"},
       {},
       kOutOfRange,
       "ERROR: -gap1: 7 pixels of gap need the module size of axis 1: give -msz1 as well (pixels "
       "per module, 97)\n"},
      {{"-msz1", "8", "-gap2", "3"},
       {},
       kOutOfRange,
       "ERROR: -gap2: 3 pixels of gap need the module size of axis 2: give -msz2 as well"},
      {{},
       {{kWavelength, "-12.4_keV"}},
       kOutOfRange,
       "ERROR: wavelength: -12.4_keV is a photon energy that is not positive; give a positive one "
       "(12.4_keV, 8048_eV)\n"},
  };
  // Each case builds its own full command line from the baseline.
  for (const Case& c : cases) {
    const std::vector<std::string> args = command(c.options, c.changes);
    std::string line;
    // The joined command line goes into the trace so a failing case can be told apart from the
    // others.
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    // xy.txt is written for every case; the -dre nan case names it as a File radius model, so the
    // run reaches and refuses -dre rather than failing for a missing table.
    test_support::write_file(dir.file("xy.txt"), "0 1\n100 1\n");
    const Result r = run(args, dir.path().string());
    EXPECT_EQ(c.exit_code, r.exit_code) << r.err;
    // The run must end with the expected status and its report must contain the expected text.
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    // The value as typed is the message of the report, just above the status line.
    EXPECT_NE(std::string::npos, r.err.find("\nStatus = ")) << r.err;
    // Whatever step refuses, no output file may be left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.ixa")));
  }
}

// Answers from a pipe: the run stops at the wrong answer, before the next question.
TEST(OrbiscatMistakes, AWrongAnswerStopsTheRunAtOnce) {
  // A fresh directory, so o.ixa cannot exist before the run.
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string answers = dir.file("answers.txt");
  // The fifth answer, 5_deg, is for Pixel size 1; the valid answers after it must never be read.
  test_support::write_file(answers, "o.ixa\n-1\n16\n16\n5_deg\n172e-6\n8\n8\n2\n0.1e-9\n");
  const Result r = run({"+p"}, dir.path().string(), answers);
  // A unit of the wrong dimension gives the same status from a pipe as from the command line.
  EXPECT_EQ(kUnknownUnit, r.exit_code);
  EXPECT_NE(std::string::npos,
            r.err.find("Pixel size 1 [m]: \"5_deg\": pixel size 1: 5_deg is an angle; give a "
                       "length (1_mm, 172_um, 2.5_m)\n"))
      << r.err;
  // The question for Pixel size 1 was shown, but the run stopped before asking for Pixel size 2.
  EXPECT_NE(std::string::npos, r.out.find("Pixel size 1 [m]")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Pixel size 2 [m]")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.ixa")));
}

// Header lines and binary part of an Ixa file, without the history line (it holds the
// command line).
std::string without_history(const std::string& bytes) {
  // The header is taken to end at the first '}'; everything from that brace on, the binary data
  // included, is appended unchanged.
  const size_t end = bytes.find('}');
  std::istringstream lines(bytes.substr(0, end));
  std::string line, kept;
  while (std::getline(lines, line)) {
    // rfind with position 0 is a prefix test: only lines starting with "History" are dropped.
    if (line.rfind("History", 0) == 0) continue;
    // Trailing blanks and carriage returns are cut and blank lines dropped, so header padding that
    // differs with the command line's length does not make two files differ.
    const size_t last = line.find_last_not_of(" \r");
    if (last != std::string::npos) kept += line.substr(0, last + 1) + "\n";
  }
  return kept + bytes.substr(end);
}

// Planck constant and velocity of light as the evaluator's table holds them, and the
// electron volt.
constexpr double kH = 6.6260693e-34, kC = 299792458.0, kEV = 1.60217653e-19;

// A photon energy in the wavelength slot must give the same file as the wavelength it stands for
// in metres.
TEST(OrbiscatMistakes, WavelengthFromAPhotonEnergy) {
  struct Case {
    const char* energy;
    double joule;
  };
  const Case cases[] = {
      {"12.4_keV", 12.4e3 * kEV}, {"8048_eV", 8048 * kEV}, {"1.5e-15_J", 1.5e-15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.energy);
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    // lambda = hc/E; for 12.4_keV, E = 12.4e3 * 1.60217653e-19 = 1.9867e-15 J and hc = 1.98645e-25
    // J m, so lambda is about 9.9987e-11 m, just under 0.1 nm.
    const double lambda = kH * kC / c.joule;
    const Result energy = run(command({}, {{kWavelength, c.energy}}), dir.path().string());
    ASSERT_EQ(0, energy.exit_code) << energy.err;
    const orbiscat_test::Image im = read_image(dir.file("o.ixa"), {"WaveLength"});
    ASSERT_TRUE(im.ok);
    // Compared as float, within four units in the last place, rather than as the exact double.
    EXPECT_FLOAT_EQ(static_cast<float>(lambda), im.key("WaveLength"));
    char summary[128];
    // %g prints six significant digits, the form the expected summary line must match.
    snprintf(summary, sizeof summary, "wavelength             : %g m (photon energy %s)\n", lambda,
             c.energy);
    EXPECT_NE(std::string::npos, energy.out.find(summary)) << energy.out;
    // The same file as with the wavelength in metres.
    char metres[32];
    // %.17g prints enough digits for the text to read back as the same double, so the plain run
    // gets the identical wavelength.
    snprintf(metres, sizeof metres, "%.17g", lambda);
    const Result plain =
        run(command({}, {{kName, "m.ixa"}, {kWavelength, metres}}), dir.path().string());
    ASSERT_EQ(0, plain.exit_code) << plain.err;
    // The two command lines differ, so only the history line may differ; the rest must be byte for
    // byte equal.
    EXPECT_EQ(without_history(test_support::read_file(dir.file("m.ixa"))),
              without_history(test_support::read_file(dir.file("o.ixa"))));
  }
}

// Each case must warn on standard error yet still succeed, and a run with -warn must write the
// same file without a warning.
TEST(OrbiscatMistakes, ImplausibleValuesAreQuestionedAndChangeNoByte) {
  struct Case {
    std::vector<std::string> options;
    std::map<Position, std::string> changes;
    // Matched as a substring of standard error.
    std::string warning;  // a part of standard error
  };
  // The 12.4_eV warning is checked twice, once for its start and once for its end, because the
  // converted value between them is not matched.
  const Case cases[] = {
      {{"-orot", "0", "30", "0"},
       {},
       "WARNING: detector rotation 2 (-orot): 30 without a unit is 30 rad (1718.87 deg); did you "
       "mean 30_deg?\n"},
      {{},
       {{kPpsi, "20"}},
       "WARNING: -ppsi: 20 without a unit is 20 rad (1145.92 deg); did you mean 20_deg?\n"},
      {{},
       {{kPix1, "172"}},
       "WARNING: pixel size 1: 172 is 172 m, larger than detector pixels are (1_um to 5_mm); did "
       "you mean 172_um?\n"},
      {{},
       {{kPix2, "0.5_um"}, {kDistance, "0.1"}},
       "WARNING: pixel size 2: 0.5_um is 5e-07 m, smaller than detector pixels are (1_um to "
       "5_mm)\n"},

      {{},
       {{kDistance, "1.5e-10"}, {kWavelength, "2"}},
       "WARNING: sample distance 1.5e-10 (1.5e-10 m) and wavelength 2 (2 m) look swapped: the "
       "distance comes first (2.5 0.1e-9)\n"},
      {{},
       {{kWavelength, "10"}},
       "WARNING: wavelength: 10 is 1e+10 nm, outside the X-ray wavelengths of 0.001 to 2 nm; did "
       "you mean 10_nm or 10_Ao?\n"},
      {{}, {{kWavelength, "12.4_eV"}}, "WARNING: wavelength: 12.4_eV is 99.9"},
      {{}, {{kWavelength, "12.4_eV"}}, "0.001 to 2 nm; did you mean 12.4_keV?\n"},
      {{},
       {{kDistance, "200"}},
       "WARNING: sample distance: 200 is 200 m, longer than sample distances are (1 cm to 100 "
       "m); did you mean 200_mm?\n"},
      {{},
       {{kDistance, "5_mm"}},
       "WARNING: sample distance: 5_mm is 0.005 m, shorter than sample distances are (1 cm to 100 "
       "m)\n"},
      {{},
       {{kRadius, "10"}},
       "WARNING: -rad (radius): 10 without a unit is a radius of 10 m; did you mean 10_nm?\n"},
      {{},
       {{kRadius, "50_um"}},
       "WARNING: -rad (radius): 50_um is a radius of 50 um: spheres over 10 um scatter only next "
       "to the beam; did you mean 50_nm?\n"},
      {{},
       {{kRadius, "Schulz,20_um,10"}},
       "WARNING: -rad (Schulz radius): 20_um is a radius of 20 um"},
  };
  // Each case builds its command line from the baseline and names it in the trace.
  for (const Case& c : cases) {
    const std::vector<std::string> args = command(c.options, c.changes);
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    const Result warned = run(args, dir.path().string());
    ASSERT_EQ(0, warned.exit_code) << warned.err;
    EXPECT_NE(std::string::npos, warned.err.find(c.warning)) << warned.err;

    // -warn goes in front of the options, so the positionals stay last.
    std::vector<std::string> quiet = {"-warn"};
    quiet.insert(quiet.end(), args.begin(), args.end());
    // The name is kPositional.size() entries before the end; with the four -orot words and -warn
    // the line has 25 entries, so index 5 is replaced with q.ixa.
    quiet[quiet.size() - kPositional.size()] = "q.ixa";
    const Result silent = run(quiet, dir.path().string());
    ASSERT_EQ(0, silent.exit_code) << silent.err;
    // With -warn no warning may appear, while the status stays 0.
    EXPECT_EQ(std::string::npos, silent.err.find("WARNING")) << silent.err;
    const std::string a = test_support::read_file(dir.file("o.ixa"));
    // An empty o.ixa would make the comparison pass trivially, so it must hold data.
    ASSERT_FALSE(a.empty());
    // The warning changes nothing: apart from the history line, q.ixa equals o.ixa.
    EXPECT_EQ(without_history(a), without_history(test_support::read_file(dir.file("q.ixa"))));
  }
}

// Plain numbers keep their meaning: a line of plain numbers and one with units write the
// same file, and nothing is questioned.
TEST(OrbiscatMistakes, UnitsAndPlainNumbersWriteTheSameFile) {
  // Plain numbers in metres and radians, each within the plausible ranges, so no warning is
  // expected.
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const Result plain = run(command({}, {{kRadius, "2e-8"}, {kThickness, "0.001"}, {kPchi, "0.1"}}),
                           dir.path().string());
  ASSERT_EQ(0, plain.exit_code) << plain.err;
  // An empty standard error means no warning and no other report.
  EXPECT_EQ("", plain.err);
  // Each unit gives the baseline or plain value: 172_um and 0.172_mm are 172e-6 m, 2_m is 2.0,
  // 1_Ao is 0.1e-9, 1_mm is 0.001 and 0.1_rad is 0.1.
  const Result units = run(command({}, {{kName, "u.ixa"},
                                        {kPix1, "172_um"},
                                        {kPix2, "0.172_mm"},
                                        {kDistance, "2_m"},
                                        {kWavelength, "1_Ao"},
                                        {kThickness, "1_mm"},
                                        {kPchi, "0.1_rad"}}),
                           dir.path().string());
  // Values with units are taken, and questioned no more than the plain ones.
  ASSERT_EQ(0, units.exit_code) << units.err;
  EXPECT_EQ("", units.err);
  // Equal files show that the converted values reach the output exactly as the plain numbers do.
  EXPECT_EQ(without_history(test_support::read_file(dir.file("o.ixa"))),
            without_history(test_support::read_file(dir.file("u.ixa"))));
}

}  // namespace
