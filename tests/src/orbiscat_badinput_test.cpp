// Bad positional values, prompt answers, model texts and files given to the real program: the
// exit status and the message, word for word, for the cases of the bad-input catalogue that no
// other test runs end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbiscat_run.h"
#include "test_support.h"

namespace {

using orbiscat_test::Result;
using orbiscat_test::run;

// Appends the dummy -1 and a 16 x 16 detector (172 um pixels, centre 8, 8, 2 m, 0.1 nm) to the
// options and output name given; the cases that must fail before the geometry give their own
// shorter tails instead.
std::vector<std::string> with_detector(std::vector<std::string> head) {
  head.insert(head.end(), {"-1", "16", "16", "172e-6", "172e-6", "8", "8", "2.0", "0.1e-9"});
  return head;
}

TEST(OrbiscatBadInput, ExitStatusAndMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* answers;  // standard input, empty for none
    // The expected status as the shell sees it: the program's status -1 arrives as 255, as the
    // text-only table shows.
    int exit_code;
    std::vector<std::string> err;  // parts of standard error
  };
  const Case cases[] = {
      {"dimension not a number",
       {"-omod", "n", "a.ixa", "-1", "abc", "16"},
       "",
       3,
       {"\nabc\nStatus = 3 -- ScanError: Input conversion error\n"}},
      {"dimension answered at the prompt",
       {"-omod", "n", "+p"},
       "a.ixa\n-1\nabc\n",
       3,
       {"\nOutput dimension 1, e.g. 512: \"abc\" does not evaluate (ScanError: Input conversion "
        "error)\nStatus = 3 -- ScanError: Input conversion error\n"}},
      {"unbalanced parenthesis",
       {"-omod", "n", "a.ixa", "-1", "(16", "16"},
       "",
       10,
       {"Status = 10 -- BadParenthesis: Wrong number of parentheses\n"}},
      {"division by zero",
       {"-omod", "n", "a.ixa", "-1", "16/0", "16"},
       "",
       11,
       {"Status = 11 -- DivByZero: Division by zero\n"}},
      {"wavelength not a float",
       {"-omod", "n", "a.ixa", "-1", "16", "16", "172e-6", "172e-6", "8", "8", "2", "nan"},
       "",
       7,
       {"\nnan\nStatus = 7 -- NoFloatNumber: This is not a float number\n"}},
      {"folder missing",
       with_detector({"-omod", "n", "nowhere/a.ixa"}),
       "",
       42,
       {"\nnowhere/a.ixa\nStatus = 42 -- FileNameError\n"}},
      {"negative radius",
       with_detector({"-omod", "n", "-rad", "-10_nm", "a.ixa"}),
       "",
       38,
       {"\nthe radius R must be positive\nStatus = 38 -- OutOfRange\n"}},
      {"table of text only",
       with_detector({"-omod", "n", "-rad", "File,junk.txt", "a.ixa"}),
       "",
       255,
       {"junk.txt : no scattering vector of the profile (s = 0 to 20.0002 "
        "1/nm) lies within the table\nStatus = -1 -- Failed: Routine failed\n"}},
      {"function without a value",
       with_detector({"-omod", "n", "-rad", "Function,1/0", "a.ixa"}),
       "",
       255,
       {"ERROR: division by zero\n", "\n1/0 : division by zero\n"}},
  };
  // Each case gets a fresh folder, so no output of an earlier case can change the status of a
  // later one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    // Written for every case but read only by the text-only table case; it holds no pair of
    // numbers, so no s of the profile falls within it.
    test_support::write_file(dir.file("junk.txt"), "abc def\nxyz\n");
    std::string answers;
    // An empty answers text leaves the path empty, and the run then gets no input file.
    if (*c.answers) {
      answers = dir.file("answers.txt");
      test_support::write_file(answers, c.answers);
    }
    const Result r = run(c.args, dir.path().string(), answers);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.err;
    // Each part is looked for on its own, so their order in standard error and any text between
    // them are not checked.
    for (const std::string& part : c.err) EXPECT_NE(std::string::npos, r.err.find(part)) << r.err;
  }
}

// Without -omod n an image already in the file is protected: the second run must fail with status
// 23 and leave every byte of the first.
TEST(OrbiscatBadInput, ASecondRunDoesNotOverwriteWithoutOmod) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(0, run(with_detector({"-omod", "n", "a.ixa"}), dir.path().string()).exit_code);
  const std::string before = test_support::read_file(dir.file("a.ixa"));
  // Another radius, so a write that got through would change the bytes compared below.
  const Result r = run(with_detector({"-rad", "20_nm", "a.ixa"}), dir.path().string());
  EXPECT_EQ(23, r.exit_code);
  EXPECT_NE(std::string::npos, r.err.find("Status = 23 -- ImageProtected\n")) << r.err;
  EXPECT_EQ(before, test_support::read_file(dir.file("a.ixa")));
}

}  // namespace
