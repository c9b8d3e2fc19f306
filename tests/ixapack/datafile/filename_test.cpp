/*
 * Tests the filename routines: picking comma-separated fields out of a pattern, filling runs of %
 * with a number, substituting environment variables and ~, splitting a name into path, name, body,
 * extension and base, resolving absolute paths, and testing existence and comparison. Most tests
 * loop over tables of cases under SCOPED_TRACE, so a failing row names itself. FilenameEnv sets
 * and removes the variables the substitution rows rely on. FilenameDir gives each test a fresh
 * temporary directory and checks that the working directory is the same after every call. Routines
 * sharing the Producer signature are run through run(), which uses an exact-size heap buffer.
 */
#include "filename.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* show(const char* text) { return text ? text : "(null)"; }

std::string cwd() {
  char buf[FILENAME_BUFLEN];
  // getcwd fails when the path does not fit in FILENAME_BUFLEN bytes, and then a marker text is
  // returned. Comparisons against cwd() then fail visibly instead of reading an unset buffer.
  return getcwd(buf, sizeof buf) ? buf : "(getcwd failed)";
}

// A routine under test with the common signature.
using Producer = char* (*)(char*, std::size_t, const char*);

// Result of f as text, or "(null)". The buffer is a heap block of exactly buflen bytes so
// that the sanitizer sees any write past it.
std::string run(Producer f, const char* in, std::size_t buflen = FILENAME_BUFLEN) {
  auto buf = std::make_unique<char[]>(buflen);
  const char* r = f(buf.get(), buflen, in);
  if (!r) return "(null)";
  // A producer must hand back the caller's buffer, not some other block.
  EXPECT_EQ(buf.get(), r);
  return r;
}

struct FieldCase {
  const char* pattern;
  int parno;
  const char* expected;  // null: no such field
};
// Field 0 is the text before the first comma, field n is the n-th field after it, and -1 is
// everything after the first comma. Commas inside brackets do not split, as in "a[k,1],5". An
// empty field gives "", while a field past the end gives null.
const FieldCase kFields[] = {
    {"img%%%%.ixa,3,9,2", 0, "img%%%%.ixa"},
    {"img%%%%.ixa,3,9,2", 1, "3"},
    {"img%%%%.ixa,3,9,2", 2, "9"},
    {"img%%%%.ixa,3,9,2", 3, "2"},
    {"img%%%%.ixa,3,9,2", 4, nullptr},
    {"img%%%%.ixa,3,9,2", -1, "3,9,2"},
    {"a[k,1],5", 0, "a[k,1]"},
    {"a[k,1],5", 1, "5"},
    {"a[k,1],5", 2, nullptr},
    {"a[k,1]", -1, nullptr},
    {"a,,5", 1, ""},
    {"a,,5", 2, "5"},
    {"a,", 1, ""},
    {"plain", 0, "plain"},
    {"plain", 1, nullptr},
    {"plain", -1, nullptr},
    {"plain", -2, nullptr},
    {"", 0, ""},
    {",x", 0, ""},
};

TEST(Filename, Fields) {
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE(std::string(c.pattern) + " field " + std::to_string(c.parno));
    char buf[64];
    EXPECT_EQ(std::string(show(c.expected)),
              show(filename_parameter(buf, sizeof buf, c.pattern, c.parno)));
  }
}

struct NumberCase {
  const char* pattern;
  long number;
  const char* expected;
};
// The % places are filled from the right with the number's digits, even when they are not adjacent
// ("a%b%c" with 42 gives "a4b2c"). Digits that do not fit are dropped: 123456 in four places gives
// "3456". A minus sign takes the first place: -7 gives "-007" and -1234 gives "-234". Twenty-six
// places hold LONG_MIN's sign and 19 digits with zero padding.
const NumberCase kNumbers[] = {
    {"img%%%%.ixa", 7, "img0007.ixa"},
    {"img%%%%.ixa", 123456, "img3456.ixa"},
    {"img%%%%.ixa", -7, "img-007.ixa"},
    {"%%%%", -12, "-012"},
    {"%%%%", -1234, "-234"},
    {"%%%", 12345, "345"},
    {"a%b%c", 42, "a4b2c"},
    {"%x", 5, "5x"},
    {"%%%%%%%%%%%%%%%%%%%%%%%%%%", 7, "00000000000000000000000007"},
    {"%%%%%%%%%%%%%%%%%%%%%%%%%%", LONG_MIN, "-0000009223372036854775808"},
    {"%%%%%%%%%%%%%%%%%%%%%%%%%%", LONG_MAX, "00000009223372036854775807"},
    {"%%%%", 0, "0000"},
    {"none.ixa", 5, "none.ixa"},
    {"", 5, ""},
};

TEST(Filename, NumberPattern) {
  for (const NumberCase& c : kNumbers) {
    SCOPED_TRACE(std::string(c.pattern) + " with " + std::to_string(c.number));
    char buf[64];
    EXPECT_STREQ(c.expected, show(filename_pattern(buf, sizeof buf, c.pattern, c.number)));
    // filename_has_pattern is 1 exactly when the pattern contains a %.
    EXPECT_EQ(std::strchr(c.pattern, '%') ? 1 : 0, filename_has_pattern(c.pattern));
  }
  EXPECT_EQ(0, filename_has_pattern(nullptr));
}

// Variables of these tests, set or removed for each test.
class FilenameEnv : public testing::Test {
 protected:
  void SetUp() override {
    // The braced name tests where a variable name ends inside ${...}. ORBIS_FN_HOME.x is removed
    // so that the row "$ORBIS_FN_HOME.x" can only fail.
    setenv("ORBIS_FN_HOME", "/home/u", 1);
    setenv("ORBIS_FN_EMPTY", "", 1);
    setenv("ORBIS_FN_A{B}", "nested", 1);
    unsetenv("ORBIS_FN_UNSET");
    unsetenv("ORBIS_FN_HOME.x");
  }
  void TearDown() override {
    unsetenv("ORBIS_FN_HOME");
    unsetenv("ORBIS_FN_EMPTY");
    unsetenv("ORBIS_FN_A{B}");
  }
};

std::string user_home() {
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "(no home)";
}

struct SubstCase {
  const char* in;
  std::string expected;
};

TEST_F(FilenameEnv, Substitution) {
  // Unset variables, unbalanced braces and unknown users give null, while an empty variable gives
  // empty text. A $ not followed by a name stays as it is, so "a$$ORBIS_FN_HOME" keeps the first
  // $. Balanced braces without a $ are dropped, and ~ expands only at the start.
  const SubstCase cases[] = {
      {"$ORBIS_FN_HOME/x", "/home/u/x"},
      {"${ORBIS_FN_HOME}x", "/home/ux"},
      {"$ORBIS_FN_HOME.x", "(null)"},  // the name runs to "/", "$" or the end
      {"$ORBIS_FN_HOME$ORBIS_FN_HOME", "/home/u/home/u"},
      {"${ORBIS_FN_A{B}}/y", "nested/y"},
      {"a/$ORBIS_FN_EMPTY/b", "a//b"},
      {"$ORBIS_FN_UNSET/x", "(null)"},
      {"${ORBIS_FN_UNSET}", "(null)"},
      {"${}", "(null)"},
      {"${ORBIS_FN_HOME", "(null)"},
      {"cost$", "cost$"},
      {"a$/b", "a$/b"},
      {"a$$ORBIS_FN_HOME", "a$/home/u"},
      {"{abc}def", "abcdef"},
      {"a}b", "(null)"},
      {"{ab", "(null)"},
      {"~", user_home()},
      {"~/data/f.ixa", user_home() + "/data/f.ixa"},
      {"~root/f", "/root/f"},
      {"~orbis_no_such_user_x/f", "(null)"},
      {"a~b", "a~b"},
      {"", ""},
  };
  for (const SubstCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.expected, run(env_subst, c.in));
  }
}

struct PartsCase {
  const char* pattern;
  const char* unix_form;
  const char* path;
  const char* name;
  const char* body;
  const char* extension;
  const char* base;
};
// The unix form turns backslashes into slashes, drops ",parameters" and expands variables. The
// path ends in "/" and is "./" when there is none. Body and extension come from the raw text,
// split at its last full stop even across a slash, as "dir.old/file" shows. So an unset variable
// makes only the expanded columns null.
const PartsCase kParts[] = {
    {"dir/sub/img.ixa,1,5", "dir/sub/img.ixa", "dir/sub/", "img.ixa", "dir/sub/img", ".ixa", "img"},
    {"f", "f", "./", "f", "f", "", "f"},
    {"dir.old/file", "dir.old/file", "dir.old/", "file", "dir", ".old/file", "file"},
    {"a\\b\\c.tar.gz", "a/b/c.tar.gz", "a/b/", "c.tar.gz", "a\\b\\c.tar", ".gz", "c.tar"},
    {"/abs/x.ixa", "/abs/x.ixa", "/abs/", "x.ixa", "/abs/x", ".ixa", "x"},
    {"dir/", "dir/", "dir/", "", "dir/", "", ""},
    {"$ORBIS_FN_HOME/f.ixa", "/home/u/f.ixa", "/home/u/", "f.ixa", "$ORBIS_FN_HOME/f", ".ixa", "f"},
    {"$ORBIS_FN_UNSET/f.ixa", "(null)", "(null)", "(null)", "$ORBIS_FN_UNSET/f", ".ixa", "(null)"},
    {"", "", "./", "", "", "", ""},
};

TEST_F(FilenameEnv, Parts) {
  for (const PartsCase& c : kParts) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(c.unix_form, run(filename_unix, c.pattern));
    EXPECT_EQ(c.path, run(filename_path, c.pattern));
    EXPECT_EQ(c.name, run(filename_name, c.pattern));
    EXPECT_EQ(c.body, run(filename_body, c.pattern));
    EXPECT_EQ(c.extension, run(filename_extension, c.pattern));
    EXPECT_EQ(c.base, run(filename_base, c.pattern));
  }
}

// Each test runs inside a fresh temporary directory, which is removed afterwards; the
// working directory is put back even when an assertion fails.
class FilenameDir : public testing::Test {
 protected:
  void SetUp() override {
    start_ = cwd();
    // mkdtemp replaces XXXXXX in place, so tmpl then names the created directory.
    char tmpl[] = "/tmp/orbis_filename_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    ASSERT_EQ(0, chdir(tmpl));
    // filename_full resolves symbolic links (see "link/f"), so results are compared against this
    // resolved path, not against tmpl.
    dir_ = cwd();  // resolved by the system
  }
  void TearDown() override {
    EXPECT_EQ(0, chdir(start_.c_str()));
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing in teardown.
    fs::remove_all(dir_, ec);
  }
  static void touch(const std::string& path) { std::ofstream(path) << "x"; }

  std::string start_;
  std::string dir_;
};

TEST_F(FilenameDir, FullPath) {
  fs::create_directories("sub/real");
  fs::create_directory_symlink("sub/real", "link");
  struct Case {
    const char* in;
    std::string expected;
  };
  // A full path resolves ".", ".." and links in the directory part, uses only the text before a
  // comma and keeps a trailing slash. The file itself need not exist, but its directory must, or
  // the result is null.
  const Case cases[] = {
      {"/dev/null", "/dev/null"},
      {"f", dir_ + "/f"},
      {"./f", dir_ + "/f"},
      {"sub/../f", dir_ + "/f"},
      {"link/f", dir_ + "/sub/real/f"},
      {"sub\\real\\f,1,2", dir_ + "/sub/real/f"},
      {"/f", "/f"},
      {"nodir/f", "(null)"},
      {"sub/real/", dir_ + "/sub/real/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.expected, run(filename_full, c.in));
    // Resolving must not leave the process in another directory.
    EXPECT_EQ(dir_, cwd());
  }

  ASSERT_EQ(0, chdir("/"));
  EXPECT_EQ("/f", run(filename_full, "f"));  // no double slash at the root
  EXPECT_EQ("/", cwd());
}

// A directory can be entered but its absolute path does not fit into a path buffer: reading
// it back fails after the module has changed directory, and it must change back.
TEST_F(FilenameDir, WorkingDirectoryRestoredWhenAStepFails) {
  const std::string component(200, 'd');
  const int depth = 22;  // 22 * 201 characters > FILENAME_BUFLEN
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(0, mkdir(component.c_str(), 0700));
    ASSERT_EQ(0, chdir(component.c_str()));
  }
  for (int i = 0; i < depth; ++i) ASSERT_EQ(0, chdir(".."));

  // Go as deep as a path buffer still allows, then ask for a name further down.
  int level = 0;
  // Each level adds 201 characters. Stopping 300 bytes below FILENAME_BUFLEN keeps the current
  // directory readable while the remaining levels of deeper push the full path past the limit.
  while (dir_.size() + (level + 1) * (component.size() + 1) < FILENAME_BUFLEN - 300) {
    ASSERT_EQ(0, chdir(component.c_str()));
    ++level;
  }
  const std::string before = cwd();
  // Checks that before starts with dir_.
  ASSERT_EQ(0u, before.rfind(dir_, 0));
  std::string deeper;
  for (int i = level; i < depth; ++i) deeper += component + "/";
  deeper += "f";

  EXPECT_EQ("(null)", run(filename_full, deeper.c_str()));
  EXPECT_EQ(before, cwd());
  // Two names whose full paths cannot be made compare as equal.
  EXPECT_EQ(0, filename_compare(deeper.c_str(), "/nonexistent_orbis_dir/f"));  // both empty
  EXPECT_EQ(before, cwd());

  // Take the tree apart step by step: its full path is too long for one call.
  for (int i = level; i < depth - 1; ++i) ASSERT_EQ(0, chdir(component.c_str()));
  // Starting at the deepest level, each pass removes the child directory and then steps up. At i
  // == 0 the top component is removed from dir_ and no chdir is needed, so TearDown's remove_all
  // then has only a short tree left.
  for (int i = depth - 1; i >= 0; --i) {
    ASSERT_EQ(0, rmdir(component.c_str()));
    if (i > 0) {
      ASSERT_EQ(0, chdir(".."));
    }
  }
}

TEST_F(FilenameDir, ExistsAndCompare) {
  fs::create_directory("sub");
  touch("f");
  touch("sub/g.ixa");
  struct Case {
    const char* name;
    int exists;
  };
  // The existence test ignores ",parameters", accepts backslashes and is case sensitive. A
  // directory does not count as existing, and an empty name or an unset variable gives 0.
  const Case cases[] = {
      {"f", 1}, {"./f", 1},     {"sub/g.ixa", 1}, {"sub/g.ixa,1,3", 1}, {"sub\\g.ixa", 1},
      {"F", 0}, {"missing", 0}, {"nodir/f", 0},   {"sub/", 0},          {"$ORBIS_FN_UNSET_X/f", 0},
      {"", 0},
  };
  unsetenv("ORBIS_FN_UNSET_X");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.exists, filename_exists(c.name));
  }
  EXPECT_EQ(0, filename_exists(nullptr));

  EXPECT_EQ(0, filename_compare("f", "./f"));
  EXPECT_EQ(0, filename_compare("sub/../f", (dir_ + "/f").c_str()));
  EXPECT_GT(0, filename_compare("f", "g"));
  EXPECT_LT(0, filename_compare("g", "f"));
  // A null name sorts below any real one.
  EXPECT_LT(0, filename_compare("f", nullptr));
  // Null compares equal to a name whose full path cannot be made.
  EXPECT_EQ(0, filename_compare(nullptr, "nodir/x"));
  EXPECT_EQ(dir_, cwd());
}

// What a user may type: overlong names, bad buffers, null texts. Every routine gives a
// result cut to buflen-1 or null, never a crash or a write past the buffer.
TEST_F(FilenameEnv, BadInput) {
  const Producer producers[] = {env_subst,     filename_unix, filename_full,      filename_path,
                                filename_name, filename_body, filename_extension, filename_base};
  const std::string long_name(5000, 'n');
  const std::string long_path = "dir/" + long_name + ".ixa";
  for (Producer f : producers) {
    // The input is cut to FILENAME_BUFLEN-1 characters, the result to buflen-1.
    for (std::size_t buflen :
         {std::size_t{1}, std::size_t{7}, FILENAME_BUFLEN, std::size_t{9000}}) {
      SCOPED_TRACE(buflen);
      for (const std::string& in : {long_name, long_path}) {
        // A null result is allowed here; only the length of a real result is checked.
        const std::string r = run(f, in.c_str(), buflen);
        if (r != "(null)") {
          EXPECT_LE(r.size(), buflen - 1);
        }
      }
    }
    char buf[8] = "x";
    // A null text, a null buffer or a zero length each give null, and buf keeps its "x".
    EXPECT_EQ(nullptr, f(buf, sizeof buf, nullptr));
    EXPECT_EQ(nullptr, f(nullptr, 8, "abc"));
    EXPECT_EQ(nullptr, f(buf, 0, "abc"));
    EXPECT_STREQ("x", buf);
  }
  EXPECT_EQ(std::string(6, 'n'), run(filename_name, long_name.c_str(), 7));
  // The input is cut to FILENAME_BUFLEN-1 characters before processing, so a larger buffer gets no
  // more.
  EXPECT_EQ(std::string(FILENAME_BUFLEN - 1, 'n'), run(filename_body, long_name.c_str(), 9000));
  EXPECT_EQ("", run(filename_extension, long_path.c_str()));  // ".ixa" lies past the cut

  char small[5];
  // "img0007.ixa" is cut to the 4 characters a 5-byte buffer holds.
  EXPECT_STREQ("img0", filename_pattern(small, sizeof small, "img%%%%.ixa", 7));
  EXPECT_STREQ("3", filename_parameter(small, sizeof small, "a,3", 1));
  EXPECT_EQ(nullptr, filename_pattern(small, sizeof small, nullptr, 1));
  EXPECT_EQ(nullptr, filename_parameter(small, 0, "a,3", 1));
  std::string wide(5001, '%');
  wide[0] = 'x';
  auto big = std::make_unique<char[]>(6000);
  ASSERT_NE(nullptr, filename_pattern(big.get(), 6000, wide.c_str(), -42));
  // The input is cut to FILENAME_BUFLEN-1 characters: "x" followed by FILENAME_BUFLEN-2 % places.
  // The sign of -42 takes the first place and the digits fill the last two, with zeros between.
  std::string expected(FILENAME_BUFLEN - 1, '0');
  expected.replace(0, 2, "x-");
  expected.replace(expected.size() - 2, 2, "42");
  EXPECT_EQ(expected, big.get());
}

// The version text must match exactly.
TEST(Filename, Version) { EXPECT_STREQ("filename : V1.15 2015-11-26", filename_version()); }

}  // namespace
