// Setup files: the format, the keys and their checks, the run they give (the same as the
// command line spelled out), the override order, the shipped layouts and every bad input.
#include "orbiscat_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kivo_error.h"
#include "kivo_parameter.h"
#include "orbiscat_options.h"
#include "orbiscat_run.h"
#include "test_support.h"

namespace {

using orbiscat_test::read_image;
using orbiscat_test::Result;
using orbiscat_test::run;

// True when part occurs anywhere in s; an empty part would always match, and every caller here
// passes a non-empty piece.
bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Sections and prefixes, comments, quotes, case: what each line becomes.
TEST(OrbiscatSetup, ParsesSectionsPrefixesAndComments) {
  const std::string text =
      "# a beamline\n"
      "\n"
      "[Detector]\n"
      "  Pixel_Size = 172_um   # both axes\n"
      "dimension_1=48\n"
      "geometry.distance = 2.5_m\n"
      "[sample]\n"
      "model = \"Schulz, 20_nm, 10\"\n"
      "beam.polarization_factor = No\n"
      "sample.thickness = 1e-3#no comment without a blank before it\n";
  // Starts empty; the parse appends one entry per key line in file order.
  std::vector<OrbiscatSetupValue> values;
  std::string message;
  // The message is filled only on failure, and streaming it here shows the parser's reason when
  // the assertion fails.
  ASSERT_EQ(Success, orbiscat_setup_parse(text, "b.setup", &values, &message)) << message;
  struct Want {
    const char* key;
    const char* value;
    int line;
  };
  const Want want[] = {{"detector.pixel_size", "172_um", 4},
                       {"detector.dimension_1", "48", 5},
                       {"geometry.distance", "2.5_m", 6},
                       {"sample.model", "Schulz, 20_nm, 10", 8},
                       {"beam.polarization_factor", "No", 9},
                       {"sample.thickness", "1e-3#no comment without a blank before it", 10}};
  // Checking the count first keeps the loop below from indexing want past its end.
  ASSERT_EQ(std::size(want), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(want[i].key);
    // Each value points at its entry in the key table, so the canonical key is compared rather
    // than the text as written.
    EXPECT_STREQ(want[i].key, values[i].key->key);
    EXPECT_EQ(want[i].value, values[i].value);
    EXPECT_EQ(want[i].line, values[i].line);
    // Every value records the name passed to the parse, which later messages and the source
    // summary print.
    EXPECT_EQ("b.setup", values[i].file);
  }
}

TEST(OrbiscatSetup, BadLinesNameFileLineAndReason) {
  struct Case {
    const char* text;
    int status;
    const char* message;
  };
  // Every message begins with the file name given to the parse ("s") and the 1-based line. Unknown
  // names get a closest-match suggestion when one exists. A key repeated within a file, or two
  // keys that set the same thing (pixel_size and pixel_size_2, wavelength and energy), give
  // ScanError naming the earlier line. Values are checked for the kind of quantity and for whole
  // numbers.
  const Case cases[] = {
      {"pixel_size = 172_um\n", NoOption,
       "s:1: unknown key pixel_size, did you mean detector.pixel_size?"},
      {"# x\n[detecter]\n", NoOption,
       "s:2: unknown section [detecter], did you mean detector? (detector, geometry, beam, "
       "sample)"},
      {"[detector]\npixelsize = 1\n", NoOption,
       "s:2: unknown key detector.pixelsize, did you mean detector.pixel_size?"},
      {"[beam]\nnothing = 1\n", NoOption, "s:2: unknown key beam.nothing"},
      {"[beam]\nphotons = 1e12\n\nphotons = 2e12\n", ScanError,
       "s:4: beam.photons is given twice: line 2 gives it already"},
      {"[detector]\npixel_size = 172_um\npixel_size_2 = 100_um\n", ScanError,
       "s:3: detector.pixel_size_2 sets what detector.pixel_size on line 2 sets already"},
      {"beam.wavelength = 0.1_nm\nbeam.energy = 12.4_keV\n", ScanError,
       "s:2: beam.energy sets what beam.wavelength on line 1 sets already"},
      {"geometry.distance = 5_deg\n", UnknownUnit,
       "s:1: geometry.distance: 5_deg is an angle; give a length (1_mm, 172_um, 2.5_m)"},
      {"beam.energy = 12.4\n", UnknownUnit,
       "s:1: beam.energy: 12.4 is no photon energy; give one with its unit (12.4_keV)"},
      {"beam.energy = 0.1_nm\n", UnknownUnit,
       "s:1: beam.energy: 0.1_nm is no photon energy; give one with its unit (12.4_keV)"},
      {"detector.dimension_1 = 48.5\n", OutOfRange,
       "s:1: detector.dimension_1: 48.5 is not a whole number; give a whole number (30)"},
      {"distance 2_m\n", ScanError, "s:1: a line is \"key = value\": distance 2_m"},
      {"geometry.distance =   # later\n", ScanError, "s:1: geometry.distance has no value"},
      {"beam.polarization_factor = maybe\n", ScanError,
       "s:1: beam.polarization_factor: maybe is neither yes nor no"},
      {"[detector\n", ScanError, "s:1: a section line is \"[name]\": [detector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One value is already present, standing for an earlier file. A failing parse must leave the
    // vector at exactly that entry, so a bad file contributes nothing partway.
    std::vector<OrbiscatSetupValue> values(1, {&orbiscat_setup_keys[0], "7", "earlier", 1});
    std::string message;
    EXPECT_EQ(c.status, orbiscat_setup_parse(c.text, "s", &values, &message));
    EXPECT_EQ(c.message, message);
    EXPECT_EQ(1u, values.size()) << "a failing file adds nothing";
  }
}

// Every key sets an option the program has, with a quantity; none names a value twice.
TEST(OrbiscatSetup, KeyTableIsConsistent) {
  // Each key needs a section dot and a non-empty meaning. Keys whose option name begins with 'o'
  // skip the lookup in orbiscat_option. For the rest, the option must exist and agree on quantity
  // unless the key is QuantityUnchecked.
  for (const OrbiscatSetupKey& k : orbiscat_setup_keys) {
    SCOPED_TRACE(k.key);
    EXPECT_NE(nullptr, std::strchr(k.key, '.'));
    EXPECT_GT(std::strlen(k.meaning), 0u);
    // element may not exceed the key's count of values, with a key of no values counted as one.
    EXPECT_LE(k.element, k.values == 0 ? 1 : k.values);
    if (k.option[0] != 'o') {
      const OrbiscatOption* o = orbiscat_option(k.option);
      ASSERT_NE(nullptr, o);
      if (k.quantity != QuantityUnchecked) {
        EXPECT_EQ(o->quantity, k.quantity);
      }
      // A key takes no values exactly when its option is a flag (IO_tpflag).
      EXPECT_EQ(o->ptyp == IO_tpflag, k.values == 0);
    }
    // Pairwise comparison of every key with every other, so the same key text can never appear
    // twice in the table.
    for (const OrbiscatSetupKey& other : orbiscat_setup_keys) {
      if (&other != &k) {
        EXPECT_STRNE(k.key, other.key);
      }
    }
  }
}

// Every shipped layout reads, and its module grid fills its dimensions exactly: n modules
// and n-1 gaps along each axis.
TEST(OrbiscatSetup, ShippedLayoutsReadAndFitTheirGrid) {
  // Counts the shipped files so the end of the test can require at least three.
  int layouts = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ORBIS_SOURCE_DIR) + "/share/orbiscat")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    // Every file in the layout folder must be a setup file; any stray file fails the test.
    ASSERT_TRUE(name.ends_with(".setup"));
    ++layouts;
    std::vector<OrbiscatSetupValue> values;
    std::string message;
    ASSERT_EQ(Success, orbiscat_setup_parse(test_support::read_file(entry.path().string()), name,
                                            &values, &message))
        << message;
    // Returns the first value given for key, parsed as a long, or -1 when the layout leaves the
    // key out; a non-numeric value makes std::stol throw and fails the test.
    auto number = [&](const std::string& key) {
      for (const OrbiscatSetupValue& v : values)
        if (key == v.key->key) return std::stol(v.value);
      return -1L;
    };
    // A layout of one module leaves the module keys out.
    long modules[2] = {1, 1};
    // The axes map to the suffixes _1 and _2.
    for (int axis = 0; axis < 2; ++axis) {
      const std::string n = "_" + std::to_string(axis + 1);
      const long dim = number("detector.dimension" + n);
      const long size = number("detector.module_size" + n);
      // A missing gap (-1) counts as zero.
      const long gap = std::max(0L, number("detector.module_gap" + n));
      ASSERT_GT(dim, 0);
      // A layout without a module size keeps the default of one module on this axis.
      if (size < 0) continue;
      // n modules of size s with n-1 gaps of g give dim = n*s + (n-1)*g, so dim+g = n*(s+g). For
      // example, size 10 and gap 2 with dim 34 give 36/12 = 3 modules and no remainder.
      EXPECT_EQ(0, (dim + gap) % (size + gap)) << n;
      modules[axis] = (dim + gap) / (size + gap);
    }
    // The name says the pixel size, the dimensions and the module grid: "172um-487x619-1x1".
    std::string pixel;
    for (const OrbiscatSetupValue& v : values)
      if (std::string("detector.pixel_size") == v.key->key) pixel = v.value;
    // The name is built from the pixel size without its unit: "172_um" loses its last three
    // characters, becoming "172" followed by "um-".
    ASSERT_TRUE(pixel.ends_with("_um"));
    EXPECT_EQ(pixel.substr(0, pixel.size() - 3) + "um-" +
                  std::to_string(number("detector.dimension_1")) + "x" +
                  std::to_string(number("detector.dimension_2")) + "-" +
                  std::to_string(modules[0]) + "x" + std::to_string(modules[1]) + ".setup",
              name);
  }
  // At least three layouts must be shipped.
  EXPECT_GE(layouts, 3);
}

// The README and the manual name every key (with the option it sets) and every layout.
TEST(OrbiscatSetup, DocumentsNameEveryKeyAndLayout) {
  // Both documents are read once and searched as plain text for each key and each layout.
  const std::string readme = test_support::read_file(std::string(ORBIS_SOURCE_DIR) + "/README.md");
  const std::string man =
      test_support::read_file(std::string(ORBIS_SOURCE_DIR) + "/man/orbiscat.1");
  for (const OrbiscatSetupKey& k : orbiscat_setup_keys) {
    SCOPED_TRACE(k.key);
    // The part after the first dot, e.g. "detector.pixel_size" gives "pixel_size". This relies on
    // the dot that KeyTableIsConsistent requires.
    const std::string name = std::strchr(k.key, '.') + 1;
    // A README table row that starts with the key and then its option, both in backticks.
    EXPECT_TRUE(contains(readme, std::string("| `") + k.key + "` | `" + k.option));
    // The man page lists the bare name with .BR, followed by the option in parentheses.
    EXPECT_TRUE(contains(man, "\n.BR " + name + " \" (" + k.option));
  }
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ORBIS_SOURCE_DIR) + "/share/orbiscat")) {
    std::string stem = entry.path().stem().string();
    SCOPED_TRACE(stem);
    EXPECT_TRUE(contains(readme, "| `" + stem + "` |"));
    // The man page writes hyphens as "\-". Each replacement lengthens the string by one, so the
    // next search starts two places on, past the inserted pair. For "172um-487x619-1x1", the first
    // '-' at 5 becomes "\-" and the search resumes at 7.
    for (size_t at = stem.find('-'); at != std::string::npos; at = stem.find('-', at + 2))
      stem.replace(at, 1, "\\-");
    EXPECT_TRUE(contains(man, ".BR " + stem));
  }
}

// The header lines of a data file without the history line, and everything after the header.
struct Parts {
  // Trimmed, non-empty header lines, with every line starting "History-1 =" dropped.
  std::vector<std::string> header;
  // Everything from the closing "}\n" of the header onward, including that brace, compared byte
  // for byte.
  std::string rest;
};
// With no "}\n" in bytes, both parts come back empty; the caller's non-empty check on the file's
// header catches that case.
Parts without_history(const std::string& bytes) {
  Parts p;
  const size_t end = bytes.find("}\n");
  if (end == std::string::npos) return p;
  size_t at = 0;
  while (at < end) {
    size_t nl = bytes.find('\n', at);
    // The last header line may run straight into the brace, so the line is cut at end in that
    // case.
    if (nl == std::string::npos || nl > end) nl = end;
    std::string line = bytes.substr(at, nl - at);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    while (!line.empty() && line.front() == ' ') line.erase(0, 1);
    // Blank lines are dropped as well, so only the header's content is compared.
    if (!line.empty() && !line.starts_with("History-1 =")) p.header.push_back(line);
    at = nl + 1;
  }
  p.rest = bytes.substr(end);
  return p;
}

// The file side of the comparison below; each key here has a counterpart among the spelled-out
// options.
const char kBeamline[] =
    "# a small beamline\n"
    "[detector]\n"
    "dimension_1 = 48\n"
    "dimension_2 = 40\n"
    "pixel_size_1 = 172_um\n"
    "pixel_size_2 = 100_um\n"
    "[geometry]\n"
    "distance = 2.5_m\n"
    "center_1 = 20.5\n"
    "rotation_2 = 2_deg\n"
    "[beam]\n"
    "energy = 12.4_keV\n"
    "photons = 1e12\n"
    "polarization_factor = no\n"
    "[sample]\n"
    "model = Schulz, 20_nm, 10\n"
    "thickness = 1_mm\n";

// A setup run writes what the same run spelled out on the command line writes: the same
// bytes for the options the file stands for, the same header and data (all but the history
// line, which records the command) for positional parameters.
TEST(OrbiscatSetup, RunEqualsTheCommandLineSpelledOut) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  test_support::write_file(dir.file("b.setup"), kBeamline);
  // Runs in dir, so a.ixa is written there and the setup file is found by its plain name.
  const Result from_file = run({"-norm", "-setup", "b.setup", "a.ixa"}, dir.path().string());
  ASSERT_EQ(0, from_file.exit_code) << from_file.err;
  // The same words, in a folder of their own so that the output file has the same name.
  std::filesystem::create_directory(dir.file("spelled"));
  // Each "=" fills a slot of a multi-value option that the file leaves unset: "-ocen 20.5 =" sets
  // only center_1, and "-orot = 2_deg =" sets only rotation_2. energy becomes -owvl 12.4_keV,
  // photons becomes -monv, and "polarization_factor = no" becomes -dpol.
  const Result spelled = run({"-odim",    "48",
                              "40",       "-opix",
                              "172_um",   "100_um",
                              "-odis",    "2.5_m",
                              "-ocen",    "20.5",
                              "=",        "-orot",
                              "=",        "2_deg",
                              "=",        "-owvl",
                              "12.4_keV", "-monv",
                              "1e12",     "-dpol",
                              "-rad",     "Schulz, 20_nm, 10",
                              "-d",       "1_mm",
                              "-norm",    "a.ixa"},
                             dir.file("spelled"));
  ASSERT_EQ(0, spelled.exit_code) << spelled.err;
  const std::string a = test_support::read_file(dir.file("a.ixa"));
  ASSERT_FALSE(a.empty());
  // The two output files must be byte-identical, history line included.
  EXPECT_EQ(a, test_support::read_file(dir.file("spelled/a.ixa")));

  // The same run with most values given positionally after the output name p.ixa. Because the
  // history line records different words, only the header without it and the data are compared.
  const Result positional =
      run({"-orot",  "0",    "2_deg", "0",     "-dpol",    "-rad", "Schulz, 20_nm, 10",
           "-d",     "1_mm", "p.ixa", "=",     "48",       "40",   "172_um",
           "100_um", "20.5", "=",     "2.5_m", "12.4_keV", "...",  "...",
           "...",    "...",  "no",    "1e12"},
          dir.path().string());
  ASSERT_EQ(0, positional.exit_code) << positional.err;
  const Parts p = without_history(test_support::read_file(dir.file("p.ixa")));
  const Parts f = without_history(a);
  ASSERT_FALSE(f.header.empty());
  EXPECT_EQ(f.header, p.header);
  // Using EXPECT_TRUE means a mismatch reports only the short message, not the full data.
  EXPECT_TRUE(f.rest == p.rest) << "the data differ";
  // The photons count: the file's beam reached the image.
  EXPECT_FLOAT_EQ(1e12f, read_image(dir.file("a.ixa")).key("Intensity0"));
}

// The line of the summary that says where the value of key came from.
std::string source_line(const std::string& out, const std::string& key) {
  // The two-space indent and the trailing space anchor the match. "detector.pixel_size " also
  // finds the line "detector.pixel_size (opix 2)", but never the line for detector.pixel_size_1.
  const size_t at = out.find("\n  " + key + " ");
  if (at == std::string::npos) return "";
  // Returns the line without its "\n  " prefix; when the key sits on the last line with no
  // newline, the length wraps and substr runs to the end.
  return out.substr(at + 3, out.find('\n', at + 1) - at - 3);
}

// Command line beats file beats default, for options and positional parameters alike; a
// later file beats an earlier one. The summary says where each value came from.
TEST(OrbiscatSetup, CommandLineBeatsFileBeatsDefault) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  test_support::write_file(dir.file("detector.setup"),
                           "[detector]\ndimension_1 = 16\ndimension_2 = 12\n"
                           "pixel_size = 172_um\n[geometry]\ndistance = 1_m\n");
  test_support::write_file(dir.file("beam.setup"),
                           "geometry.distance = 2.5_m\nbeam.wavelength = 0.15_nm\n"
                           "sample.thickness = 2_mm\n");
  // After a.ixa, three "=" keep the earlier positional values and "100_um" gives pixel_size_1. -d
  // 3_mm overrides the 2_mm of beam.setup, and beam.setup's 2.5_m overrides detector.setup's 1_m.
  const Result r = run({"-setup", "detector.setup", "-setup", "beam.setup", "-d", "3_mm", "-omod",
                        "n", "a.ixa", "=", "=", "=", "100_um"},
                       dir.path().string());
  ASSERT_EQ(0, r.exit_code) << r.err;
  const orbiscat_test::Image im =
      read_image(dir.file("a.ixa"), {"PSize_1", "PSize_2", "SampleDistance", "WaveLength"});
  ASSERT_TRUE(im.ok);
  EXPECT_EQ(16, im.dim_1);
  EXPECT_EQ(12, im.dim_2);
  EXPECT_FLOAT_EQ(100e-6f, im.key("PSize_1"));      // positional over the file
  EXPECT_FLOAT_EQ(172e-6f, im.key("PSize_2"));      // the file over the default
  EXPECT_FLOAT_EQ(2.5f, im.key("SampleDistance"));  // the later file over the earlier
  EXPECT_FLOAT_EQ(0.15e-9f, im.key("WaveLength"));
  struct Want {
    const char* key;
    const char* line;
  };
  // The command line took the first element of -opix, so the file's pixel_size is listed as
  // reaching only element 2. The thickness from -d prints as 0.003, and keys no one set show their
  // defaults.
  const Want want[] = {
      {"detector.dimension_1",
       "detector.dimension_1                 16                   detector.setup, line 2"},
      {"detector.pixel_size",
       "detector.pixel_size (opix 2)         172_um               detector.setup, line 4"},
      {"detector.pixel_size_1",
       "detector.pixel_size_1                100_um               command line"},
      {"geometry.distance",
       "geometry.distance                    2.5_m                beam.setup, line 1"},
      {"sample.thickness",
       "sample.thickness                     0.003                command line"},
      {"detector.module_size_1",
       "detector.module_size_1               0                    default"},
      {"beam.photons", "beam.photons                         1e+13                default"},
  };
  // The heading names the setup files in the order they were given.
  EXPECT_TRUE(contains(r.out,
                       "Where the values come from (setup file detector.setup "
                       "beam.setup):\n"))
      << r.out;
  for (const Want& w : want) {
    SCOPED_TRACE(w.key);
    EXPECT_EQ(w.line, source_line(r.out, w.key)) << r.out;
  }
  // Without a setup file the run prints what it always printed.
  const Result plain = run({"-omod", "n", "b.ixa", "=", "16", "12"}, dir.path().string());
  ASSERT_EQ(0, plain.exit_code) << plain.err;
  // No source summary is printed when no setup file was given.
  EXPECT_FALSE(contains(plain.out, "Where the values come from"));
}

// Every bad setup input: the message with the file and line, the status, no output file.
TEST(OrbiscatSetup, BadInputStopsBeforeAnyFile) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  // A folder with a setup file's name, which must give "not a plain file" rather than a read of
  // its contents.
  std::filesystem::create_directory(dir.file("folder.setup"));
  struct Case {
    const char* name;
    const char* text;  // of s.setup, null for none
    std::vector<std::string> args;
    int exit_code;
    const char* err;
  };
  // Cases with a null text rely on no s.setup being there or needed. The duplicate case checks
  // only the message, not a status line. "-setu" is accepted for -setup, so the error comes from
  // the file's contents.
  const Case cases[] = {
      {"missing file",
       nullptr,
       {"-setup", "nosuch", "o.ixa"},
       22,
       "ERROR: setup file nosuch cannot be read: No such file or directory (nor is it a layout "
       "shipped with the program: +layouts lists them)\nStatus = 22 -- FileNotFound\n"},
      {"a folder",
       nullptr,
       {"-setup", "folder.setup", "o.ixa"},
       30,
       "ERROR: setup file folder.setup cannot be read: not a plain file\n"
       "Status = 30 -- FileReadError\n"},
      {"no name",
       nullptr,
       {"-omod", "n", "-setup"},
       4,
       "ERROR: -setup needs the name of a setup file\n"
       "Status = 4 -- ScanEmpty: Unexpected end of argument list\n"},
      {"unknown key",
       "[geometry]\ndistanse = 2_m\n",
       {"-setup", "s.setup", "o.ixa"},
       6,
       "ERROR: s.setup:2: unknown key geometry.distanse, did you mean geometry.distance?\n"
       "Status = 6 -- NoOption: Unknown option\n"},
      {"duplicated key",
       "[beam]\nenergy = 12_keV\nenergy = 13_keV\n",
       {"-setup", "s.setup", "o.ixa"},
       3,
       "ERROR: s.setup:3: beam.energy is given twice: line 2 gives it already\n"},
      {"wrong dimension",
       "\n\ndetector.pixel_size = 12.4_keV\n",
       {"-setup", "s.setup", "o.ixa"},
       35,
       "ERROR: s.setup:3: detector.pixel_size: 12.4_keV is an energy; give a length (1_mm, "
       "172_um, 2.5_m)\nStatus = 35 -- UnknownUnit\n"},
      {"short form",
       "geometry.distance = 1_deg\n",
       {"-setu", "s.setup", "o.ixa"},
       35,
       "ERROR: s.setup:1: geometry.distance: 1_deg is an angle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case with text overwrites s.setup before its run.
    if (c.text) test_support::write_file(dir.file("s.setup"), c.text);
    const Result r = run(c.args, dir.path().string());
    EXPECT_EQ(c.exit_code, r.exit_code);
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    // Every case must fail before writing, so o.ixa must still be absent after each run.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.ixa")));
  }
}

// The shipped layouts are listed, and found by name when no such file exists.
TEST(OrbiscatSetup, ShippedLayoutsAreListedAndFoundByName) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const Result list = run({"+layouts"}, dir.path().string());
  EXPECT_EQ(0, list.exit_code) << list.err;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ORBIS_SOURCE_DIR) + "/share/orbiscat")) {
    const std::string stem = entry.path().stem().string();
    // Each shipped layout appears on its own line, indented two spaces and followed by a blank.
    EXPECT_TRUE(contains(list.out, "\n  " + stem + " ")) << list.out;
  }
  EXPECT_TRUE(
      contains(list.out, "  172um-487x619-1x1            172 um pixels, 487 x 619, one module\n"))
      << list.out;

  // Every layout runs as it is shipped (a grid with gaps needs its dummy), by name.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ORBIS_SOURCE_DIR) + "/share/orbiscat")) {
    const std::string stem = entry.path().stem().string();
    SCOPED_TRACE(stem);
    // Only the stem is given; no such file exists in dir, so the run must find the shipped layout
    // by that name.
    const Result r = run({"-setup", stem, "l.ixa"}, dir.path().string());
    EXPECT_EQ(0, r.exit_code) << r.err;
    const orbiscat_test::Image im = read_image(dir.file("l.ixa"));
    EXPECT_TRUE(im.ok);
    const std::string dims = std::to_string(im.dim_1) + "x" + std::to_string(im.dim_2);
    // The image's dimensions must match those written in the layout's name.
    EXPECT_TRUE(contains(stem, "um-" + dims + "-")) << dims;
    // Removing the output means no later layout's check can read a file an earlier run left
    // behind.
    std::filesystem::remove(dir.file("l.ixa"));
  }

  // "--help" after a setup file: the help, with its section on setup files.
  const Result help = run({"-setup", "172um-487x619-1x1", "--help"}, dir.path().string());
  EXPECT_EQ(0, help.exit_code) << help.err;
  EXPECT_TRUE(contains(help.out,
                       "\nSetup files (-setup FILE, several allowed; +layouts lists the "
                       "shipped ones):\n"))
      << help.out;
  EXPECT_TRUE(contains(help.out,
                       "\n    energy                       owvl     photon energy "
                       "instead of the wavelength (12.4_keV)\n"));

  const Result r = run({"-setup", "172um-487x619-1x1", "-odim", "=", "61", "-omod", "n", "a.ixa"},
                       dir.path().string());
  ASSERT_EQ(0, r.exit_code) << r.err;
  const orbiscat_test::Image im = read_image(dir.file("a.ixa"), {"PSize_1", "PSize_2"});
  ASSERT_TRUE(im.ok);
  EXPECT_EQ(487, im.dim_1);
  EXPECT_EQ(61, im.dim_2);
  EXPECT_FLOAT_EQ(172e-6f, im.key("PSize_1"));
  EXPECT_FLOAT_EQ(172e-6f, im.key("PSize_2"));
  EXPECT_TRUE(contains(r.out, "/share/orbiscat/172um-487x619-1x1.setup, line 5")) << r.out;
}

}  // namespace
