// "--help" and "--version" through the real executable: answered where a Unix user expects
// them, while every other option and value is read as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbiscat_run.h"
#include "test_support.h"

namespace {

using orbiscat_test::Result;
using orbiscat_test::run;

const std::string kVersionLine = "orbiscat V4.73 2016-04-02\n";

// What a command line must give: the exit status and what standard output is (the long help
// of "+h", the version line, the short help of "-h", or anything else).
enum class Out { LongHelp, Version, ShortHelp, Other };

struct Case {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  Out out;
};

const Case kCases[] = {
    {"help alone", {"--help"}, 0, Out::LongHelp},
    {"version alone", {"--version"}, 0, Out::Version},
    {"help after options and values",
     {"-omod", "n", "-rad", "10_nm", "+norm", "--help"},
     0,
     Out::LongHelp},
    {"version after an image option", {"-odim", "4", "4", "--version"}, 0, Out::Version},
    {"version among the positional parameters", {"out.ixa", "-1", "--version"}, 0, Out::Version},
    {"the first of the two wins", {"--version", "--help"}, 0, Out::Version},
    {"+h is unchanged", {"+h"}, 40, Out::LongHelp},
    {"-h still stops the scan before --version", {"-h", "--version"}, 40, Out::ShortHelp},
    {"an unknown long option", {"--foo"}, 6, Out::Other},
    {"case matters", {"--HELP"}, 6, Out::Other},
    {"an abbreviation is not the option", {"--vers"}, 6, Out::Other},
    {"an unknown option before --help still fails", {"-xyz", "--help"}, 6, Out::Other},
    {"an input-block option fails before --version", {"-i1nam", "x", "--version"}, 6, Out::Other},
    // The value of an option is never a request: the second dimension "--version" is read as
    // an expression and refused.
    {"the value of an option", {"-odim", "4", "--version"}, 8, Out::Other},
};

TEST(OrbiscatUnix, HelpAndVersionOnTheCommandLine) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const Result long_help = run({"+h"}, dir.path().string());
  const Result short_help = run({"-h"}, dir.path().string());
  ASSERT_EQ(40, long_help.exit_code);
  ASSERT_NE(std::string::npos, long_help.out.find("\nList of options"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = run(c.args, dir.path().string());
    EXPECT_EQ(c.exit_code, r.exit_code) << r.err;
    switch (c.out) {
      case Out::LongHelp:
        EXPECT_EQ(long_help.out, r.out);
        break;
      case Out::Version:
        EXPECT_EQ(kVersionLine, r.out);
        break;
      case Out::ShortHelp:
        EXPECT_EQ(short_help.out, r.out);
        break;
      case Out::Other:
        EXPECT_EQ(std::string::npos, r.out.find("\nMain    :")) << r.out;
        EXPECT_NE(kVersionLine, r.out);
        break;
    }
    // An answer to --help or --version is not an error.
    if (c.exit_code == 0) {
      EXPECT_EQ("", r.err);
    }
  }
}

// File names that are, or contain, the words are still file names: the run writes them.
TEST(OrbiscatUnix, FileNamesAreNotRequests) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<std::string> geometry = {"-1", "8", "6"};
  struct Named {
    std::vector<std::string> args;
    const char* file;
  };
  const Named kNamed[] = {
      {{"-onam", "--help", "="}, "--help"},  // the value of -onam
      {{"run--version.ixa"}, "run--version.ixa"},
      {{"-otit", "--version", "titled.ixa"}, "titled.ixa"},
  };
  for (const Named& n : kNamed) {
    SCOPED_TRACE(n.file);
    std::vector<std::string> args = n.args;
    args.insert(args.end(), geometry.begin(), geometry.end());
    const Result r = run(args, dir.path().string());
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(std::string("Writing : ") + n.file + ", Image : 1\n"))
        << r.out;
    const orbiscat_test::Image im = orbiscat_test::read_image(dir.file(n.file));
    ASSERT_TRUE(im.ok);
    EXPECT_EQ(8, im.dim_1);
    EXPECT_EQ(6, im.dim_2);
  }
  // The title option took the word as its text.
  EXPECT_EQ("--version", orbiscat_test::read_image(dir.file("titled.ixa")).title);
}

}  // namespace
