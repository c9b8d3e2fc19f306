// What the program says to a user who makes a mistake or asks for help: reports that name
// the failing step, suggestions of the nearest spelling, the table separator, the usage and
// the long help, and prompting at a terminal and from a pipe. Run end to end.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "orbiscat_help.h"
#include "orbiscat_options.h"
#include "orbiscat_run.h"
#include "test_support.h"

namespace {

using orbiscat_test::Image;
using orbiscat_test::read_image;
using orbiscat_test::Result;
using orbiscat_test::run;

const std::string kExe = ORBISCAT_EXE;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A small image after the model options: file, dummy, 8 x 8 pixels.
std::vector<std::string> small_run(std::vector<std::string> options) {
  for (const char* word : {"o.ixa", "-1", "8", "8"}) options.push_back(word);
  return options;
}

// Every mistake: exit status, what standard error says (word for word where the user reads
// it) and what it must not say.
TEST(OrbiscatMessages, MistakesAreReportedWithTheirOwnStep) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> err;
    std::string not_err;
  };
  const Case cases[] = {
      {"unknown option, near one",
       {"-bsrr", "2_mm"},
       6,
       {"\nMODULE   : KivoOption\nROUTINE  : ReadOptions\n    " + kExe +
        " -bsrr ... \n    unknown option -bsrr, did you mean -bsr?\n"
        "Status = 6 -- NoOption: Unknown option\n"},
       ""},
      {"unknown image option, near one",
       {"-onamm", "x.ixa"},
       6,
       {"    unknown option -onamm, did you mean -onam?\n"},
       ""},
      {"unknown option, none near", {"-xyz"}, 6, {"Status = 6"}, "did you mean"},
      {"radius without underscore",
       small_run({"-rad", "10nm"}),
       255,
       {"Unknown distribution function : 10nm\n       did you mean 10_nm?\n",
        "\nMODULE   : orbiscat\nROUTINE  : orbiscat_check_output\n"
        "rad: \"10nm\" is no particle model (a radius, Schulz, File or Function); did you mean "
        "10_nm?\nStatus = -1 -- Failed: Routine failed\n"},
       "thr"},
      {"misspelled model",
       small_run({"-rad", "Schultz,1e-8,3"}),
       255,
       {"ROUTINE  : orbiscat_check_output\nrad: \"Schultz\" is no particle model (a radius, "
        "Schulz, "
        "File or Function); did you mean Schulz?\n"},
       "option_parameter_search"},
      {"model without a near name",
       small_run({"-rad", "Gauss"}),
       255,
       {"rad: \"Gauss\" is no particle model (a radius, Schulz, File or Function)\n"},
       "did you mean"},
      {"radius field that does not evaluate",
       small_run({"-rad", "Schulz,1e-8,zz"}),
       7,
       {"ERROR: The value of -rad (Schulz Z) is no number: zz\n"},
       "option_parameter_search"},
      {"threads below 0",
       small_run({"-thr", "-1"}),
       38,
       {"ROUTINE  : orbiscat\nthr: the number of threads must be 0 or more\n"},
       "option_parameter_search"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    const Result r = run(c.args, dir.path().string());
    EXPECT_EQ(c.exit_code, r.exit_code) << r.err;
    for (const std::string& part : c.err) EXPECT_TRUE(contains(r.err, part)) << r.err;
    if (!c.not_err.empty()) {
      EXPECT_FALSE(contains(r.err, c.not_err)) << r.err;
    }
  }
}

// Tables: blank-separated columns are read like tab-separated ones; a comma-separated table
// is refused with the separator it uses and the ones the reader takes.
TEST(OrbiscatMessages, TableSeparators) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  test_support::write_file(dir.file("tabs.txt"), "0\t4\n100\t4\n");
  test_support::write_file(dir.file("blanks.txt"), "  0   4\n100 4 \r\n");
  test_support::write_file(dir.file("commas.txt"), "0,4\n100,4\n");
  const Result tabs = run(small_run({"-omod", "n", "-rad", "File,tabs.txt"}), dir.path().string());
  ASSERT_EQ(0, tabs.exit_code) << tabs.err;
  const std::string tab_bytes = test_support::read_file(dir.file("o.ixa"));
  const Result blanks =
      run(small_run({"-omod", "n", "-rad", "File,blanks.txt"}), dir.path().string());
  ASSERT_EQ(0, blanks.exit_code) << blanks.err;
  const Image im = read_image(dir.file("o.ixa"));
  ASSERT_TRUE(im.ok);
  for (float v : im.data) EXPECT_FLOAT_EQ(4.0f, v);
  std::filesystem::remove(dir.file("o.ixa"));
  const Result commas =
      run(small_run({"-omod", "n", "-rad", "File,commas.txt"}), dir.path().string());
  EXPECT_EQ(255, commas.exit_code);
  EXPECT_TRUE(contains(commas.err,
                       "commas.txt : the table gives no valid value at the scattering vectors of "
                       "the profile; its columns are separated by ',', the reader takes columns "
                       "separated by tabs or blanks\n"))
      << commas.err;
  EXPECT_FALSE(tab_bytes.empty());
}

// The usage line lists every positional parameter once, in the order the program takes them,
// and the program takes exactly that many.
TEST(OrbiscatMessages, UsageListsWhatIsTaken) {
  const std::string usage = orbiscat_usage_text();
  size_t at = 0;
  for (const OrbiscatPositional& p : orbiscat_positionals) {
    SCOPED_TRACE(p.name);
    const size_t found = usage.find(std::string("<") + p.name + ">", at);
    ASSERT_NE(std::string::npos, found) << usage;
    at = found;
  }
  EXPECT_FALSE(contains(usage, "<timv>"));
  EXPECT_FALSE(contains(usage, "powder"));
  EXPECT_EQ(0u, usage.find("[options] \n             <onam> <odum> <odim 1> <odim 2>"));

  // All twenty taken (normalization off takes monv and trm): no warning; one more is too many.
  const std::vector<std::string> all = {"o.ixa", "-1", "8",     "8",    "1e-4", "1e-4", "4",
                                        "4",     "2",  "1e-10", "1e-8", "=",    "=",    "=",
                                        "=",     "=",  "=",     "no",   "=",    "="};
  ASSERT_EQ(orbiscat_positionals.size(), all.size());
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const Result exact = run(all, dir.path().string());
  ASSERT_EQ(0, exact.exit_code) << exact.err;
  EXPECT_FALSE(contains(exact.out, "Too many arguments"));
  std::vector<std::string> more = all;
  more.insert(more.begin(), {"-omod", "n"});
  more.push_back("1.0");
  const Result extra = run(more, dir.path().string());
  EXPECT_TRUE(contains(extra.out, "Too many arguments")) << extra.out;
}

// The long help begins with the scientist's section: every positional parameter with its
// default, every program option with its meaning, units and conventions; the framework's
// table follows under its own heading. All of it is valid UTF-8.
TEST(OrbiscatMessages, LongHelpForScientists) {
  const Result r = run({"--help"});
  ASSERT_EQ(0, r.exit_code);
  const std::string heads[] = {
      "\nPositional parameters, in the order they are taken",
      "  onam    ",
      "  ocen 1  pixel    odim 1/2     point of normal incidence, pixel coordinate along axis 1\n",
      "  dre     1/m3     10.0/nm3     electron density difference particles - matrix",
      "\nProgram options (-name value; a flag is +name on, -name off):\n",
      "\nUnits:\n",
      "  length  m, mm, um, nm, pm, Ao or Angstrom (1e-10 m)\n",
      "\nConventions:\n",
      "odis is the distance from the sample to that point.",
      "\nFramework options and settings\n",
      "\nKivoDefinition V2.32",
      "\nList of options [<num of parameters>,<type>]"};
  size_t at = 0;
  for (const std::string& h : heads) {
    SCOPED_TRACE(h);
    const size_t found = r.out.find(h, at);
    ASSERT_NE(std::string::npos, found) << r.out;
    at = found + h.size();
  }
  for (const OrbiscatOption& o : orbiscat_options) {
    SCOPED_TRACE(o.name);
    const char* meaning = orbiscat_option_meaning(o.name);
    ASSERT_NE(nullptr, meaning) << "option without a line in the help";
    EXPECT_TRUE(contains(r.out, std::string(meaning) + "\n"));
  }
  EXPECT_TRUE(contains(r.out,
                       "  +prog  FALSE     +prog progress line on standard error even in a "
                       "pipe, -prog never\n"));
  EXPECT_EQ(nullptr, orbiscat_option_meaning("nosuchoption"));
}

// Poincaré in the prompt's polarization help is UTF-8, as the terminal expects.
TEST(OrbiscatMessages, PromptTextIsUtf8) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  test_support::write_file(dir.file("answers.txt"), "t.ixa\n");
  const Result r = run({"+p"}, dir.path().string(), dir.file("answers.txt"));
  EXPECT_TRUE(contains(r.out, "Poincar\xc3\xa9 sphere.")) << r.out;
  EXPECT_FALSE(contains(r.out, "Poincar\xe9 "));
}

// From a pipe a wrong answer stops the run at once, naming the parameter; at the end of the
// answers the program says which parameters took their defaults.
TEST(OrbiscatMessages, PromptsFromAPipe) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  test_support::write_file(dir.file("bad.txt"), "t.ixa\n-1\n8\n8\n12abc\n");
  const Result bad = run({"+p"}, dir.path().string(), dir.file("bad.txt"));
  EXPECT_NE(0, bad.exit_code);
  EXPECT_TRUE(contains(bad.err,
                       "\nMODULE   : KivoOption\nROUTINE  : argv_flexp\n"
                       "Pixel size 1 [m]: \"12abc\" does not evaluate ("))
      << bad.err;
  EXPECT_FALSE(contains(bad.out, "Pixel size 2 [m]"));  // nothing more asked
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.ixa")));

  // The answer check knows the wavelength prompt, which says that an energy is taken too.
  test_support::write_file(dir.file("angle.txt"), "t.ixa\n-1\n8\n8\n\n\n\n\n\n5_deg\n");
  const Result angle = run({"+p"}, dir.path().string(), dir.file("angle.txt"));
  EXPECT_EQ(35, angle.exit_code);
  EXPECT_TRUE(contains(angle.err,
                       "\nWavelength [m] or photon energy [keV]: \"5_deg\": wavelength: 5_deg is "
                       "an angle; give a length (0.1_nm, 1_Ao) or a photon energy (12.4_keV)\n"))
      << angle.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.ixa")));

  test_support::write_file(dir.file("short.txt"), "t.ixa\n-1\n8\n8\n");
  const Result ended = run({"+p", "-dpol"}, dir.path().string(), dir.file("short.txt"));
  ASSERT_EQ(0, ended.exit_code) << ended.err;
  EXPECT_TRUE(contains(ended.out,
                       "End of input: the defaults were taken for Pixel size 1 [m], Pixel size 2 "
                       "[m], Center 1 [pixel coordinate], Center 2 [pixel coordinate], Sample "
                       "distance [m], Wavelength [m] or photon energy [keV], Particle radius "
                       "[m] or distribution function, Electron density diff. between particles "
                       "and matrix [#/m^3], Volume fraction, Sample thickness [m], Should the "
                       "data be normalized?\n"))
      << ended.out;
}

// An output file that already holds the run's first image is named before the questions
// about the geometry, in the words of the refusal that ends the run later; a new file, a
// replaced one and another image number are not.
TEST(OrbiscatMessages, ProtectedOutputIsToldBeforeTheQuestions) {
  const std::string kNotice =
      "NOTE: a.ixa holds image 1 already: this run will stop there; -omod n overwrites the "
      "file\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* answers;
    bool notice;
    int exit_code;
  };
  const Case cases[] = {
      {"image 1 in the file", {"+p"}, "a.ixa\n-1\n8\n8\n", true, 23},
      {"a new file", {"+p"}, "b.ixa\n-1\n8\n8\n", false, 0},
      {"-omod n", {"+p", "-omod", "n"}, "a.ixa\n-1\n8\n8\n", false, 0},
      {"another image", {"+p", "-ofst", "2"}, "a.ixa\n-1\n8\n8\n", false, 0},
      {"the name as a positional argument", {"+p", "a.ixa"}, "\n-1\n8\n8\n", true, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(0, run({"a.ixa", "-1", "8", "8"}, dir.path().string()).exit_code);
    const std::string before = test_support::read_file(dir.file("a.ixa"));
    test_support::write_file(dir.file("answers.txt"), c.answers);
    const Result r = run(c.args, dir.path().string(), dir.file("answers.txt"));
    EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
    const std::size_t notice = r.out.find(kNotice);
    if (c.notice) {
      ASSERT_NE(std::string::npos, notice) << r.out;
      EXPECT_LT(r.out.find("Output dimension 2"), notice) << r.out;
      EXPECT_LT(notice, r.out.find("Pixel size 1 [m]")) << r.out;
      EXPECT_EQ(std::string::npos, r.out.find("NOTE:", notice + 1)) << r.out;
      EXPECT_TRUE(contains(r.err, "a.ixa holds image 1 already: -omod n overwrites the file\n"))
          << r.err;
      EXPECT_EQ(before, test_support::read_file(dir.file("a.ixa")));
    } else {
      EXPECT_FALSE(contains(r.out, "NOTE:")) << r.out;
    }
  }
}

// A NeXus or TIFF output is protected whole: the notice before the questions says so in the
// words of the refusal that follows.
TEST(OrbiscatMessages, AnotherFormatsOutputIsToldBeforeTheQuestionsAsAWhole) {
  for (const char* name : {"a.h5", "a.tif"}) {
    SCOPED_TRACE(name);
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(0, run({name, "-1", "8", "8"}, dir.path().string()).exit_code);
    const std::string before = test_support::read_file(dir.file(name));
    test_support::write_file(dir.file("answers.txt"), std::string(name) + "\n-1\n8\n8\n");
    const Result r = run({"+p"}, dir.path().string(), dir.file("answers.txt"));
    EXPECT_EQ(23, r.exit_code) << r.out << r.err;
    const std::size_t notice =
        r.out.find("NOTE: " + std::string(name) +
                   " exists: this run will stop there; -omod n replaces the file\n");
    ASSERT_NE(std::string::npos, notice) << r.out;
    EXPECT_LT(notice, r.out.find("Pixel size 1 [m]")) << r.out;
    EXPECT_TRUE(contains(r.err, std::string(name) + " exists: -omod n replaces the file")) << r.err;
    EXPECT_EQ(before, test_support::read_file(dir.file(name)));
  }
}

// A whole compressed output is protected as a plain one: the run that would overwrite its
// image stops with the file named and the way to overwrite it, as the notice before the
// questions says, and leaves the file byte for byte; another image number is added to it.
TEST(OrbiscatMessages, ACompressedOutputIsProtectedAsAPlainOne) {
  const std::string kRefusal = "a.ixa.gz holds image 1 already: -omod n overwrites the file\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* answers;  // null: none, the arguments hold everything
    int exit_code;
    bool changed;
  };
  const Case cases[] = {
      {"image 1 in the file", {"a.ixa.gz", "-1", "8", "8"}, nullptr, 23, false},
      {"asked for", {"+p"}, "a.ixa.gz\n-1\n8\n8\n", 23, false},
      {"-omod n", {"-omod", "n", "a.ixa.gz", "-1", "8", "8"}, nullptr, 0, true},
      {"another image", {"-ofst", "2", "a.ixa.gz", "-1", "8", "8"}, nullptr, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(0, run({"a.ixa.gz", "-1", "8", "8"}, dir.path().string()).exit_code);
    const std::string file = dir.file("a.ixa.gz");
    const std::string before = test_support::read_file(file);
    const Image first = read_image(file);
    ASSERT_TRUE(first.ok);
    std::string answers;
    if (c.answers != nullptr) {
      answers = dir.file("answers.txt");
      test_support::write_file(answers, c.answers);
    }
    const Result r = run(c.args, dir.path().string(), answers);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
    EXPECT_FALSE(contains(r.err, "does not allow compression")) << r.err;
    if (c.exit_code == 23) {
      EXPECT_TRUE(contains(r.err, kRefusal)) << r.err;
      EXPECT_TRUE(contains(r.err, "Status = 23 -- ImageProtected")) << r.err;
      if (c.answers != nullptr) {
        EXPECT_TRUE(contains(r.out,
                             "NOTE: a.ixa.gz holds image 1 already: this run will stop "
                             "there; -omod n overwrites the file\n"))
            << r.out;
      }
    }
    EXPECT_EQ(c.changed, before != test_support::read_file(file));
    // Image 1 stays readable in every case, and the same.
    const Image after = read_image(file);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(first.data, after.data);
  }
}

// Runs the program on a pseudo-terminal with the answers typed in advance; returns what the
// terminal showed and the exit status.
Result run_on_terminal(const std::vector<std::string>& args, const std::string& dir,
                       const std::string& typed) {
  Result r;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return r;
  if (pid == 0) orbiscat_test::exec_in(args, dir);
  if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
    ADD_FAILURE() << "cannot type the answers";
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has ended
    r.out.append(buf, static_cast<size_t>(n));
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) r.exit_code = WEXITSTATUS(wstatus);
  close(master);
  return r;
}

// On a terminal a wrong answer is asked again with the reason, and the run goes on.
TEST(OrbiscatMessages, PromptsAtATerminalAskAgain) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  // File, dummy, dimensions; a pixel size that does not evaluate, then one that does; the
  // rest by Enter.
  std::string typed = "t.ixa\n-1\n8\n8\n12abc\n1e-4\n";
  for (int i = 0; i < 20; ++i) typed += "\n";
  const Result r = run_on_terminal({"+p", "-dpol"}, dir.path().string(), typed);
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_TRUE(contains(r.out, "    Pixel size 1 [m]: \"12abc\" does not evaluate (")) << r.out;
  EXPECT_TRUE(contains(r.out, "; try again"));
  EXPECT_TRUE(contains(r.out, "pixel size 1           : 1e-4 m")) << r.out;
  const Image im = read_image(dir.file("t.ixa"));
  EXPECT_TRUE(im.ok);
}

}  // namespace
