// Tests of the command-line history: collecting, quoting, shortening and the 2048-character
// limit of a history line, and passing history lines from an input header to an output
// header through real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ixaio.h"
#include "ixaio_convert.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;

// The longest history line the library keeps. Every length check below compares against it, for
// command lines that are collected and for lines copied from an input header alike.
constexpr std::size_t kLineLimit = 2048;

// A missing block comes back as the text "(no block)" instead of a null pointer, so EXPECT_EQ
// prints a readable difference. A block that exists but holds no words gives "".
std::string argv_text(const char* key) {
  const char* text = ixa_history_argv_text(key);
  return text != nullptr ? text : "(no block)";
}

// --- collecting the command line ---

TEST(IxaHistoryArgv, OptionalWordsAreDroppedOnlyAtTheEnd) {
  // ixa_history_new creates the block "i0", or empties it, before any word is recorded. Every
  // later call names the block it works on.
  ASSERT_EQ(1, ixa_history_new("i0"));
  EXPECT_EQ(1, ixa_history_argv("i0", "orbiscat"));
  EXPECT_EQ(1, ixa_history_skip("i0"));
  EXPECT_EQ(1, ixa_history_argv("i0", "-i"));
  EXPECT_EQ(1, ixa_history_take("i0"));
  EXPECT_EQ(1, ixa_history_argv("i0", "in.ixa"));
  EXPECT_EQ("orbiscat -i in.ixa", argv_text("i0"));
  EXPECT_EQ(1, ixa_history_skip("i0"));
  EXPECT_EQ(1, ixa_history_argv("i0", "x"));
  EXPECT_EQ(1, ixa_history_skip("i0"));
  EXPECT_EQ(1, ixa_history_argv("i0", "y"));
  EXPECT_EQ("orbiscat -i in.ixa x y", argv_text("i0"));
  // Shortening drops only the run of optional words at the end, here "x" and "y". The earlier "-i"
  // stays because the required "in.ixa" follows it.
  EXPECT_EQ(1, ixa_history_argv_shorten("i0"));
  EXPECT_EQ("orbiscat -i in.ixa", argv_text("i0"));
  // skip applies to one word only: the next word is required again
  EXPECT_EQ(1, ixa_history_skip("i0"));
  EXPECT_EQ(1, ixa_history_argv("i0", "a"));
  EXPECT_EQ(1, ixa_history_argv("i0", "b"));
  // Only "a" was marked optional and the required "b" closes the line, so shortening has nothing
  // to drop.
  EXPECT_EQ(1, ixa_history_argv_shorten("i0"));
  EXPECT_EQ("orbiscat -i in.ixa a b", argv_text("i0"));
}

TEST(IxaHistoryArgv, QuotesWordsThatNeedThem) {
  struct Case {
    const char* word;
    const char* recorded;
  };
  // A word is wrapped in double quotes when it is empty or holds a space, a tab, '*', parentheses,
  // brackets or braces. A word that already carries its own quotes is recorded as it is. Option
  // dashes, digits, dots and slashes need no quotes.
  const Case kCases[] = {
      {"a b", "\"a b\""},       {"", "\"\""},           {"tab\there", "\"tab\there\""},
      {"x*", "\"x*\""},         {"f(2)", "\"f(2)\""},   {"[1]", "\"[1]\""},
      {"{k}", "\"{k}\""},       {"\"q r\"", "\"q r\""}, {"-ofac", "-ofac"},
      {"10.0/nm3", "10.0/nm3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    // The block is renewed for each case, so the recorded text is that one word alone.
    ASSERT_EQ(1, ixa_history_new("quotes"));
    EXPECT_EQ(1, ixa_history_argv("quotes", c.word));
    EXPECT_EQ(c.recorded, argv_text("quotes"));
  }
  ASSERT_EQ(1, ixa_history_new("quotes"));
  // The noquotes variant records the word exactly, although its space and parentheses would
  // otherwise force quotes.
  EXPECT_EQ(1, ixa_history_argv_noquotes("quotes", "KivoDefinition V2.32 (x)"));
  EXPECT_EQ("KivoDefinition V2.32 (x)", argv_text("quotes"));
}

TEST(IxaHistoryArgv, LineIsCutAt2048Characters) {
  const std::string huge(5000, 'w');
  ASSERT_EQ(1, ixa_history_new("long"));
  // The 5000-character word is cut to its first 2048 characters. The later word "more" adds
  // nothing, because the line is already full.
  EXPECT_EQ(1, ixa_history_argv("long", huge.c_str()));
  EXPECT_EQ(huge.substr(0, kLineLimit), argv_text("long"));
  EXPECT_EQ(1, ixa_history_argv("long", "more"));
  EXPECT_EQ(kLineLimit, argv_text("long").size());

  // words fill the line up to the limit and are cut there
  ASSERT_EQ(1, ixa_history_new("long"));
  const std::string thousand(1000, 'k');
  // Three 1000-character words with one space between each: 1000 + 1 + 1000 + 1 = 2002 characters,
  // which leaves 46 for the third word.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1, ixa_history_argv_noquotes("long", thousand.c_str()));
  const std::string line = argv_text("long");
  EXPECT_EQ(kLineLimit, line.size());
  EXPECT_EQ(thousand + " " + thousand + " " + std::string(46, 'k'), line);

  // a quoted long word is cut as well
  ASSERT_EQ(1, ixa_history_new("long"));
  // The word holds a space, so it gets an opening quote. That quote takes one of the 2048 places,
  // which leaves 2047 'w's and no closing quote or " tail".
  EXPECT_EQ(1, ixa_history_argv("long", (huge + " tail").c_str()));
  std::string quoted_cut(1, '"');
  quoted_cut.append(huge, 0, kLineLimit - 1);
  EXPECT_EQ(quoted_cut, argv_text("long"));
}

// Block names match the way header keys do: "Run Key", "runkey" and "RUN KEY" all reach the same
// block. A new call on an existing name empties the block and resets its current key to
// "History-1".
TEST(IxaHistoryArgv, BlocksAreFoundLikeHeaderKeysAndRenewedByNew) {
  ASSERT_EQ(1, ixa_history_new("Run Key"));
  EXPECT_EQ(1, ixa_history_argv("runkey", "first"));
  EXPECT_EQ("first", argv_text("RUN KEY"));
  ASSERT_EQ(1, ixa_history_new("RUNKEY"));
  EXPECT_EQ("", argv_text("Run Key"));
  EXPECT_STREQ("History-1", ixa_history_current_key("Run Key"));

  // Each entry point returns 0 for a null name, an unknown block or a null word, and the text
  // lookup returns nullptr.
  EXPECT_EQ(0, ixa_history_new(nullptr));
  EXPECT_EQ(0, ixa_history_argv("no such block", "w"));
  EXPECT_EQ(0, ixa_history_argv_noquotes("no such block", "w"));
  EXPECT_EQ(0, ixa_history_skip("no such block"));
  EXPECT_EQ(0, ixa_history_take("no such block"));
  EXPECT_EQ(0, ixa_history_argv_shorten("no such block"));
  EXPECT_EQ(0, ixa_history_argv("Run Key", nullptr));
  EXPECT_EQ(nullptr, ixa_history_argv_text("no such block"));
}

// --- reading and writing history lines of headers ---

class IxaHistoryFile : public testing::Test {
 protected:
  // Each test works in a fresh temporary directory. If it could not be made, the test stops before
  // any file call.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Opens a file; fails the test when it cannot.
  int open(const std::string& name, const char* mode) {
    int errval = 0, status = 0;
    // A stream number of 0 or more means the file opened. A nonzero status is the failure signal,
    // and errval says why.
    const int stream = ixa_open_data_file(dir_.file(name).c_str(), mode, &errval, &status);
    EXPECT_GE(stream, 0) << "errval " << errval;
    EXPECT_EQ(0, status);
    return stream;
  }
  void close(int stream) {
    int errval = 0, status = 0;
    ixa_close_data_file(stream, &errval, &status);
    EXPECT_EQ(0, status) << "errval " << errval;
  }
  void write(int stream, long image, const char* key, const std::string& value) {
    int errval = 0, status = 0;
    EXPECT_EQ(1, ixa_write_header_line(stream, image, 1, key, value.c_str(), &errval, &status));
    EXPECT_EQ(0, status) << key << " errval " << errval;
  }
  // The value of key in image `image`, or "(missing)".
  std::string read(int stream, long image, const char* key) {
    int errval = 0, status = 0;
    const char* value = nullptr;
    // A failed call and a nonzero status both read as "(missing)", so a test can check that a key
    // is absent by comparing a plain string.
    if (!ixa_read_header_string(stream, image, 1, key, &value, &errval, &status) || status != 0)
      return "(missing)";
    return value != nullptr ? value : "(null)";
  }

  ScopedTempDir dir_;
};

TEST_F(IxaHistoryFile, InputHistoryIsPassedOnBelowTheNewLine) {
  const int in = open("in.ixa", "new");
  ASSERT_GE(in, 0);
  write(in, 1, "Title", "input");
  write(in, 1, "History-1", "first run");
  write(in, 1, "History-2", "second run");
  close(in);

  ASSERT_EQ(1, ixa_history_new("i0"));
  ixa_history_argv("i0", "orbiscat");
  ixa_history_argv("i0", "out file.ixa");
  ixa_history_skip("i0");
  // The skip before "..." marks it optional. Since it is the last word, the written line ends at
  // "out file.ixa".
  ixa_history_argv("i0", "...");  // an optional word at the end is not recorded

  const int input = open("in.ixa", "read");
  ASSERT_GE(input, 0);
  int errval = -1, status = -1;
  // Reading copies History-1 and History-2 from image 1 of the input into block "i0". It moves the
  // current key to History-3, the key the new command line will get.
  EXPECT_EQ(1, ixa_read_header_history(input, 1, 1, "i0", &errval, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(RoutineSucceeded, errval);
  EXPECT_STREQ("History-3", ixa_history_current_key("i0"));
  close(input);

  const int out = open("out.ixa", "new");
  ASSERT_GE(out, 0);
  write(out, 1, "Title", "output");
  errval = -1;
  status = -1;
  // The lines that were read are written first under their own numbers, then the command line. The
  // command line carries quotes because "out file.ixa" contains a space.
  EXPECT_EQ(1, ixa_write_header_history(out, 1, 1, "i0", &errval, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(RoutineSucceeded, errval);
  close(out);

  const int check = open("out.ixa", "read");
  ASSERT_GE(check, 0);
  EXPECT_EQ("first run", read(check, 1, "History-1"));
  EXPECT_EQ("second run", read(check, 1, "History-2"));
  EXPECT_EQ("orbiscat \"out file.ixa\"", read(check, 1, "History-3"));
  EXPECT_EQ("(missing)", read(check, 1, "History-4"));
  close(check);
}

TEST_F(IxaHistoryFile, LongHistoryLinesAreCutAt2048Characters) {
  const std::string input_line(5000, 'h');
  const int in = open("in.ixa", "new");
  ASSERT_GE(in, 0);
  write(in, 1, "History-1", input_line);
  close(in);

  ASSERT_EQ(1, ixa_history_new("i0"));
  // This 5000-character command word is already cut to 2048 while it is collected.
  ixa_history_argv("i0", std::string(5000, 'c').c_str());

  const int input = open("in.ixa", "read");
  ASSERT_GE(input, 0);
  int errval = 0, status = 0;
  EXPECT_EQ(1, ixa_read_header_history(input, 1, 1, "i0", &errval, &status));
  EXPECT_EQ(0, status);
  close(input);

  const int out = open("out.ixa", "new");
  ASSERT_GE(out, 0);
  EXPECT_EQ(1, ixa_write_header_history(out, 1, 1, "i0", &errval, &status));
  EXPECT_EQ(0, status) << "errval " << errval;
  close(out);

  const int check = open("out.ixa", "read");
  ASSERT_GE(check, 0);
  // A line read from the input is cut to the same limit when it is written again.
  EXPECT_EQ(input_line.substr(0, kLineLimit), read(check, 1, "History-1"));
  EXPECT_EQ(std::string(kLineLimit, 'c'), read(check, 1, "History-2"));
  close(check);
}

TEST_F(IxaHistoryFile, FailuresAreReported) {
  const int stream = open("f.ixa", "new");
  ASSERT_GE(stream, 0);
  write(stream, 1, "Title", "t");

  // an unknown history block: result 0, status 100, error value 0
  int errval = -1, status = -1;
  // For an unknown block, the result 0 and status 100 are the only signs of failure. errval still
  // reads RoutineSucceeded.
  EXPECT_EQ(0, ixa_write_header_history(stream, 1, 1, "never created", &errval, &status));
  EXPECT_EQ(100, status);
  EXPECT_EQ(RoutineSucceeded, errval);
  errval = -1;
  status = -1;
  EXPECT_EQ(0, ixa_read_header_history(stream, 1, 1, "never created", &errval, &status));
  EXPECT_EQ(100, status);
  EXPECT_EQ(RoutineSucceeded, errval);

  // a block that does not exist
  ASSERT_EQ(1, ixa_history_new("i0"));
  // Image 7 is not in the file, so errval is CouldNotFindHeader. The current key stays History-1,
  // so a failed read leaves the block as it was.
  EXPECT_EQ(0, ixa_read_header_history(stream, 7, 1, "i0", &errval, &status));
  EXPECT_EQ(100, status);
  EXPECT_EQ(CouldNotFindHeader, errval);
  EXPECT_STREQ("History-1", ixa_history_current_key("i0"));

  // an empty command line and no read lines write nothing, successfully
  EXPECT_EQ(1, ixa_write_header_history(stream, 1, 1, "i0", &errval, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ("(missing)", read(stream, 1, "History-1"));
  close(stream);
}

}  // namespace
