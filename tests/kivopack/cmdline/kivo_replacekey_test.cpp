// Header-key references, replaced against data files written by the data-file library and
// opened as the image blocks' streams, as the image loop opens them.
#include "kivo_replacekey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_option.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;

class ReplaceKey : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    input_name_ = dir_.file("in_003.ixa");
    write_file(input_name_, {{1, "Title", "Sample A"},
                             {1, "SampleDistance", "0.1 m"},
                             {1, "Words", "a b  c"},
                             {1, "KeyName", "Title"},
                             {1, "Key_3", "three"},
                             {1, "One", "1"},
                             {1, "Self", "Self"},
                             {7, "Title", "Seventh image"}});
    write_file(dir_.file("out.ixa"), {{1, "Title", "Output"}});

    InitOptions("", "", nullptr, 1, &cb_, ib_, 2);
    cb_.Cycles = 5;
    ib_[0].Stream = open(dir_.file("out.ixa"));
    ib_[1].Stream = open(input_name_);
    ib_[1].FileNumber = 3;
    ib_[1].LoopNumber = 2;
    std::snprintf(ib_[1].FileName, IO_len, "%s", input_name_.c_str());
  }
  void TearDown() override {
    for (ImageBlock& b : ib_) {
      int errval = 0, status = 0;
      if (b.Stream >= 0) ixa_close_data_file(b.Stream, &errval, &status);
    }
    FreeOptions(&cb_);
  }

  struct Entry {
    long image;
    const char* key;
    const char* value;
  };
  void write_file(const std::string& name, std::initializer_list<Entry> entries) {
    int errval = 0, status = 0;
    const int stream = ixa_open_data_file(name.c_str(), "new", &errval, &status);
    ASSERT_GE(stream, 0) << errval;
    for (const Entry& e : entries) {
      EXPECT_EQ(1, ixa_write_header_line(stream, e.image, 1, e.key, e.value, &errval, &status));
    }
    ixa_close_data_file(stream, &errval, &status);
    ASSERT_EQ(0, status) << errval;
  }
  int open(const std::string& name) {
    int errval = 0, status = 0;
    const int stream = ixa_open_data_file(name.c_str(), "read", &errval, &status);
    EXPECT_GE(stream, 0) << errval;
    return stream;
  }

  std::string replace(const char* text, long npar, int blkno, int* pstatus = nullptr) {
    char buffer[KIVORPK_BUFLEN];
    int status = -99;
    const char* out =
        replacekey(buffer, sizeof buffer, text, npar, &cb_, ib_, num_, blkno, &status);
    if (pstatus) *pstatus = status;
    EXPECT_EQ(Success, status) << text;
    return out ? out : "(null)";
  }

  ScopedTempDir dir_;
  std::string input_name_;
  CommandBlock cb_;
  ImageBlock ib_[2];
  long num_[2] = {1, 1};
};

TEST_F(ReplaceKey, ReferencesAgainstRealHeaders) {
  struct Row {
    const char* text;
    long npar;
    int blkno;
    std::string expected;
  };
  const std::string dir = dir_.path().string();
  const Row rows[] = {
      {"[Title]", 0, 1, "Sample A"},
      {"[Title]", 1, 1, "Sample"},
      {"[Title]", 2, 1, "A"},
      {"[Title]", 3, 1, ""},
      {"[title]", 0, 1, "Sample A"},  // header keys ignore case
      {"x=[SampleDistance,1]!", 1, 0, "x=0.1!"},
      {"[SampleDistance,1,0]", 1, 0, "0.1 m"},
      {"[Words,1,2]", 0, 1, "b"},
      {"[Words,1,3]", 0, 1, ""},  // two blanks enclose an empty word
      {"[Words,1,4]", 0, 1, "c"},
      {"[Words,1,2,ignored,more]", 0, 1, "b"},
      {"[Words,1,2+1+1]", 0, 1, "c"},
      {"[Title,0]", 0, 0, "Sample A"},         // header keys are read from an input block
      {"[Title,9]", 0, 0, "Sample A"},         // block numbers beyond the last block are limited
      {"[Title,nonsense]", 0, 1, "Sample A"},  // an unreadable block keeps the default
      {"[[KeyName]]", 0, 1, "Sample A"},       // nested reference in the key
      {"[Key_[FNUM]]", 0, 1, "three"},
      {"[Title,[One],[One]+1]", 0, 0, "A"},
      {"[FNUM]_[INUM]", 0, 1, "3_1"},
      {"[fnum]", 0, 1, "[fnum]"},  // special keys are case-sensitive: a header key here
      {"[FNUMBER]", 0, 1, "3"},    // ... and recognised by their beginning
      {"[FNUM,0]", 0, 1, "1"},
      {"[FNUM,-4]", 0, 1, "1"},
      {"[LNUM]/[MNUM]/[CYCLES]", 0, 1, "2/1/5"},
      {"[FNAME]", 0, 1, input_name_},
      {"[FPATH][FBASE][FEXT]", 0, 1, input_name_},
      {"[FPATH]", 0, 1, dir + "/"},
      {"[FBASE]", 0, 1, "in_003"},
      {"[FEXT]", 0, 1, ".ixa"},
      {"[FBODY]", 0, 1, dir + "/in_003"},
      {"[NoSuchKey] + 1", 0, 1, "[NoSuchKey] + 1"},
      {"[NoSuchKey,1,2] [Title]", 0, 1, "[NoSuchKey,1,2] Sample A"},
      {"a]b", 0, 1, "a]b"},
      {"plain text", 0, 1, "plain text"},
      {"x[NoKey", 0, 1, "x[NoKey"},  // unterminated and unreadable: unchanged
      {"[Title", 0, 1, "Sample A"},  // the end of the text ends a reference
      {"", 0, 1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.expected, replace(r.text, r.npar, r.blkno));
  }
}

TEST_F(ReplaceKey, ImageNumberSelectsTheBlockRead) {
  num_[1] = 7;
  EXPECT_EQ("Seventh image", replace("[Title]", 0, 1));
  EXPECT_EQ("7", replace("[INUM]", 0, 1));
  EXPECT_EQ("[SampleDistance]", replace("[SampleDistance]", 0, 1));  // not in image 7
  num_[1] = 4;                                                       // no such image
  EXPECT_EQ("[Title]", replace("[Title]", 0, 1));
}

TEST_F(ReplaceKey, StreamsThatMayNotBeReadHaveNoKeys) {
  ib_[1].StreamOpenMode = IO_DontReadWrite;
  EXPECT_EQ("[Title]", replace("[Title]", 0, 1));
  ib_[1].StreamOpenMode = IO_Dummy;
  EXPECT_EQ("[Title]", replace("[Title]", 0, 1));
  ib_[1].StreamOpenMode = 0;
  const int stream = ib_[1].Stream;
  ib_[1].Stream = -1;
  EXPECT_EQ("[Title]", replace("[Title]", 0, 1));
  ib_[1].Stream = stream;
}

TEST_F(ReplaceKey, OutputBlockIsReadWhenItIsTheOnlyBlock) {
  cb_.ImgBlkLen = 1;
  EXPECT_EQ("Output", replace("[Title,3]", 0, 1));
  cb_.ImgBlkLen = 2;
}

TEST_F(ReplaceKey, EvaluatedValues) {
  int status = -99;
  EXPECT_FLOAT_EQ(0.1f, floatkeyvalue("[SampleDistance]", &cb_, ib_, num_, 1, &status));
  EXPECT_EQ(Success, status);
  EXPECT_FLOAT_EQ(0.3f, floatkeyvalue("3*[SampleDistance,1]", &cb_, ib_, num_, 0, &status));
  EXPECT_EQ(Success, status);
  EXPECT_EQ(6, longkeyvalue("[FNUM]*2", &cb_, ib_, num_, 1, &status));
  EXPECT_EQ(Success, status);
  EXPECT_EQ(5, longkeyvalue("[CYCLES]", &cb_, ib_, nullptr, 1, &status));
  EXPECT_EQ(Success, status);
}

// A value that is not a number, and a key that does not exist, fail in the evaluation,
// which reports the substituted text.
TEST_F(ReplaceKey, EvaluationFailuresReportTheSubstitutedText) {
  struct Row {
    const char* text;
    bool is_long;
    const char* message;
  };
  const Row rows[] = {
      {"[Title]", false, "Sample"},
      {"[NoSuchKey]*2", false, "[NoSuchKey]*2"},
      {"[Title,1,0]", true, "Sample A"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    int status = Success;
    const double value = r.is_long ? longkeyvalue(r.text, &cb_, ib_, num_, 1, &status)
                                   : floatkeyvalue(r.text, &cb_, ib_, num_, 1, &status);
    EXPECT_NE(Success, status);
    EXPECT_EQ(0.0, value);
    testing::internal::CaptureStderr();
    ReportKivoStatus(status, 0);
    const std::string report = testing::internal::GetCapturedStderr();
    const std::string routine = r.is_long ? "longkeyvalue" : "floatkeyvalue";
    EXPECT_EQ(0u, report.find("\nMODULE   : KivoReplacekey\nROUTINE  : " + routine + "\n" +
                              r.message + "\nStatus = "))
        << report;
  }
}

// "Self" names itself, so a reference to it nested any depth deep gives "Self" as long as
// every level is replaced: 16 levels are, the 17th is left as written, and with it the
// references around it, whose keys then name no header key.
TEST_F(ReplaceKey, NestingIsReplacedSixteenLevelsDeep) {
  auto nested = [](int depth) {
    return std::string(depth, '[') + "Self" + std::string(depth, ']');
  };
  EXPECT_EQ("Self", replace(nested(1).c_str(), 0, 1));
  EXPECT_EQ("Self", replace(nested(16).c_str(), 0, 1));
  const std::string deeper = nested(17);
  EXPECT_EQ(deeper, replace(deeper.c_str(), 0, 1));
}

TEST_F(ReplaceKey, BadInputNeverOverflows) {
  // Nesting deeper than any header holds: replaced up to a bound, then left as it is.
  const std::string deep = std::string(200000, '[') + "Title" + std::string(200000, ']');
  char buffer[KIVORPK_BUFLEN];
  int status = -99;
  ASSERT_NE(nullptr,
            replacekey(buffer, sizeof buffer, deep.c_str(), 0, &cb_, ib_, num_, 1, &status));
  EXPECT_EQ(Success, status);
  EXPECT_EQ(deep.substr(0, KIVORPK_BUFLEN - 1), buffer);
  const std::string open_only(200000, '[');
  replacekey(buffer, sizeof buffer, open_only.c_str(), 0, &cb_, ib_, num_, 1, &status);
  EXPECT_EQ(Success, status);
  EXPECT_EQ(open_only.substr(0, KIVORPK_BUFLEN - 1), buffer);

  // A key longer than 63 characters is cut, so it cannot name "Title" by its tail.
  const std::string long_key = std::string("[") + std::string(70, 'x') + "Title]";
  EXPECT_EQ(long_key, replace(long_key.c_str(), 0, 1));

  // The output is cut to buflen-1 characters.
  char small[5];
  EXPECT_STREQ("Samp", replacekey(small, sizeof small, "[Title]", 0, &cb_, ib_, num_, 1, &status));
  EXPECT_EQ(nullptr, replacekey(small, 0, "[Title]", 0, &cb_, ib_, num_, 1, &status));
  EXPECT_EQ(Success, status);
}

TEST(ReplaceKeyPlain, WithoutBlocksTheTextIsCopied) {
  char buffer[8];
  int status = -99;
  EXPECT_STREQ("[Title]", replacekey(buffer, sizeof buffer, "[Title]", 0, nullptr, nullptr, nullptr,
                                     0, &status));
  EXPECT_EQ(Success, status);
  EXPECT_STREQ("[Title]", replacekey(buffer, sizeof buffer, "[Title]  more", 0, nullptr, nullptr,
                                     nullptr, 0, &status));
}

TEST(ReplaceKeyPlain, HasReplaceKey) {
  EXPECT_EQ(1, hasreplacekey("[x]"));
  EXPECT_EQ(1, hasreplacekey("a[b,1]c"));
  EXPECT_EQ(0, hasreplacekey("a]b["));
  EXPECT_EQ(0, hasreplacekey("[open"));
  EXPECT_EQ(0, hasreplacekey("plain"));
  EXPECT_EQ(0, hasreplacekey(nullptr));
}

TEST(ReplaceKeyPlain, HelpText) {
  const std::string show = replacekey_show();
  EXPECT_EQ(0u, show.find("    Header keys (case insensitive)\n"
                          "     [<key>] or [<key>,<blkno>] or [<key>,<blkno>,<npar>]\n"));
  EXPECT_NE(std::string::npos,
            show.find("\n     FNUM   file number, e.g. value of %%%% in name%%%%.ixa\n"));
  const std::string last = "\n     CYCLES number of cycles before output image is written";
  EXPECT_EQ(show.size() - last.size(), show.rfind(last));  // no newline at the end
}

}  // namespace
