// Single header values, deleting keys and named header lists.
#include <gtest/gtest.h>

#include <string>

#include "ixaio.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;

// Both fields start at -99, so a call that never sets err or status shows up as a mismatch instead
// of passing as zero.
struct Status {
  int err = -99;
  int status = -99;
};

// A file with a general block holding "Title" and "Origin"; image 1 has its own "Title".
std::string make_file(const ScopedTempDir& dir) {
  const std::string name = dir.file("elements.ixa");
  Status s;
  // The general block is a process-wide setting, so it is switched on only around this open, which
  // makes the new file begin with a general block, and switched off again before anything else is
  // opened.
  ixa_general_block(1);
  int w = ixa_open_data_file(name.c_str(), "new", &s.err, &s.status);
  ixa_general_block(0);
  EXPECT_GE(w, 0);
  // Image 0 with memory 0 addresses the general block; image 2 gets no header lines of its own, so
  // its Title can only come from here.
  ixa_write_header_line(w, 0, 0, "Title", "general title", &s.err, &s.status);
  ixa_write_header_line(w, 0, 0, "Origin", "lab", &s.err, &s.status);
  ixa_write_header_line(w, 1, 1, "Title", "image title", &s.err, &s.status);
  // The value is stored as the text "2*5"; the float reader later has to evaluate it to 10.
  ixa_write_header_line(w, 1, 1, "Expression", "2*5", &s.err, &s.status);
  ixa_write_header_float(w, 1, 1, "Float", 0.1f, &s.err, &s.status);
  // The unit writer keeps value and unit together: the line reader returns "2_nm" and the float
  // reader 2e-9.
  ixa_write_header_unit(w, 1, 1, "Length", 2e-9f, "nm", &s.err, &s.status);
  ixa_write_header_long(w, 1, 1, "Long", -123456789L, &s.err, &s.status);
  // Written in lower case without blanks, so that reading it as "DIM _9" shows that case and
  // blanks are ignored when keys are matched.
  ixa_write_header_line(w, 1, 1, "dim_9", "x", &s.err, &s.status);
  float v = 1;
  long dim[] = {1, 1};
  ixa_write_data(w, 1, 1, dim, &v, MFloat, &s.err, &s.status);
  ixa_write_data(w, 2, 1, dim, &v, MFloat, &s.err, &s.status);
  ixa_close_data_file(w, &s.err, &s.status);
  EXPECT_EQ(0, s.status);
  return name;
}

TEST(IxaElements, ValuesAsTextFloatAndInteger) {
  ScopedTempDir dir;
  const std::string name = make_file(dir);
  Status s;
  int r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
  ASSERT_GE(r, 0);
  char line[1024];
  struct Case {
    long image;
    const char* key;
    const char* text;
  };
  // Image 2 falls back to the general Title, and image 1 finds "Origin" although only the general
  // block holds it.
  for (const Case& c :
       {Case{1, "Title", "image title"}, Case{2, "Title", "general title"},
        Case{1, "Origin", "lab"}, Case{1, "DIM _9", "x"}, Case{1, "Length", "2_nm"}}) {
    SCOPED_TRACE(c.key);
    // A successful read returns 1 and must leave status at 0.
    ASSERT_EQ(1, ixa_read_header_line(r, c.image, 1, c.key, line, &s.err, &s.status));
    EXPECT_STREQ(c.text, line);
    EXPECT_EQ(0, s.status);
  }
  float f = 0;
  ASSERT_EQ(1, ixa_read_header_float(r, 1, 1, "Expression", &f, &s.err, &s.status));
  // An exact comparison holds because 2*5 is exactly representable as a float.
  EXPECT_EQ(10.0f, f);
  ASSERT_EQ(1, ixa_read_header_float(r, 1, 1, "Float", &f, &s.err, &s.status));
  EXPECT_EQ(0.1f, f);
  ASSERT_EQ(1, ixa_read_header_float(r, 1, 1, "Length", &f, &s.err, &s.status));
  // Compared within a few units in the last place rather than exactly.
  EXPECT_FLOAT_EQ(2e-9f, f);
  long l = 0;
  ASSERT_EQ(1, ixa_read_header_long(r, 1, 1, "Long", &l, &s.err, &s.status));
  EXPECT_EQ(-123456789L, l);
  // A value that is not a number still returns 1; only err reports NumberConversionFailed.
  EXPECT_EQ(1, ixa_read_header_float(r, 1, 1, "Title", &f, &s.err, &s.status));
  EXPECT_EQ(NumberConversionFailed, s.err);

  // Each failure returns 0 and is told apart only by err: a missing key, a missing image (9) and a
  // null key give three different codes.
  EXPECT_EQ(0, ixa_read_header_line(r, 1, 1, "Missing", line, &s.err, &s.status));
  EXPECT_EQ(CouldNotFindSymbol, s.err);
  EXPECT_EQ(0, ixa_read_header_line(r, 9, 1, "Title", line, &s.err, &s.status));
  EXPECT_EQ(CouldNotFindHeader, s.err);
  EXPECT_EQ(0, ixa_read_header_line(r, 1, 1, nullptr, line, &s.err, &s.status));
  EXPECT_EQ(NoKeyGiven, s.err);
  ixa_close_data_file(r, &s.err, &s.status);
}

TEST(IxaElements, LongValuesAreCutForTheLineReader) {
  Status s;
  // A null name with mode "temp" opens a stream that is not tied to any file.
  int t = ixa_open_data_file(nullptr, "temp", &s.err, &s.status);
  ASSERT_GE(t, 0);
  const std::string text(3000, 'q');
  ASSERT_EQ(1, ixa_write_header_line(t, 1, 1, "Title", text.c_str(), &s.err, &s.status));
  char line[1024];
  ASSERT_EQ(1, ixa_read_header_line(t, 1, 1, "Title", line, &s.err, &s.status));
  // The line reader cuts the value to 1023 characters plus the terminator to fit its 1024-byte
  // buffer, while the string reader hands back all 3000.
  EXPECT_EQ(std::string(1023, 'q'), line);
  const char* whole = nullptr;
  ASSERT_EQ(1, ixa_read_header_string(t, 1, 1, "Title", &whole, &s.err, &s.status));
  EXPECT_EQ(text, whole);
  ixa_close_data_file(t, &s.err, &s.status);
}

TEST(IxaElements, DeleteKeyKeepsTheOtherKeys) {
  ScopedTempDir dir;
  const std::string name = make_file(dir);
  Status s;
  int w = ixa_open_data_file(name.c_str(), "old", &s.err, &s.status);
  ASSERT_GE(w, 0);
  // The block id cannot be deleted: the call returns 0 with CouldNotDeleteString.
  EXPECT_EQ(0, ixa_delete_key(w, 1, 1, "IXA_DataBlockID", &s.err, &s.status));
  EXPECT_EQ(CouldNotDeleteString, s.err);
  // Deleting a key that is absent, or a key of an image that does not exist (7), still counts as
  // success.
  EXPECT_EQ(1, ixa_delete_key(w, 1, 1, "NotThere", &s.err, &s.status));
  EXPECT_EQ(1, ixa_delete_key(w, 7, 1, "Title", &s.err, &s.status));
  EXPECT_EQ(1, ixa_delete_key(w, 1, 1, "Expression", &s.err, &s.status));
  EXPECT_EQ(0, s.status);
  ixa_close_data_file(w, &s.err, &s.status);
  ASSERT_EQ(0, s.status);
  int r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
  ASSERT_GE(r, 0);
  char line[1024];
  // After reopening, Expression is gone, while Title and the data of the same image are still
  // there.
  EXPECT_EQ(0, ixa_read_header_line(r, 1, 1, "Expression", line, &s.err, &s.status));
  ASSERT_EQ(1, ixa_read_header_line(r, 1, 1, "Title", line, &s.err, &s.status));
  EXPECT_STREQ("image title", line);
  float* out = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(1, ixa_read_data(r, 1, 1, nullptr, &size, reinterpret_cast<void**>(&out), MFloat,
                             &s.err, &s.status));
  ixa_close_data_file(r, &s.err, &s.status);
}

TEST(IxaElements, HeaderListsCarryKeysIntoAnotherHeader) {
  ScopedTempDir dir;
  const std::string name = make_file(dir);
  Status s;
  int r = ixa_open_data_file(name.c_str(), "read", &s.err, &s.status);
  ASSERT_GE(r, 0);
  // The named list must exist before ixa_read_header fills it with the keys that image 1 sees, and
  // these include the general block's Origin.
  ASSERT_EQ(1, ixa_new_header("input"));
  ASSERT_EQ(1, ixa_read_header(r, 1, 1, "input", &s.err, &s.status));
  EXPECT_EQ(0, ixa_read_header(r, 9, 1, "input", &s.err, &s.status));
  EXPECT_EQ(CouldNotFindHeader, s.err);
  ixa_close_data_file(r, &s.err, &s.status);

  int t = ixa_open_data_file(nullptr, "temp", &s.err, &s.status);
  ASSERT_GE(t, 0);
  // A list name that was never created fails with CouldNotFindHeaderKey; the next call finds
  // "input" when asked for as "INPUT".
  EXPECT_EQ(0, ixa_write_header(t, 1, 1, "nolist", &s.err, &s.status));
  EXPECT_EQ(CouldNotFindHeaderKey, s.err);
  ASSERT_EQ(1, ixa_write_header(t, 1, 1, "INPUT", &s.err, &s.status));
  char line[1024];
  struct Case {
    const char* key;
    const char* text;
  };
  for (const Case& c :
       {Case{"Title", "image title"}, Case{"Origin", "lab"}, Case{"Expression", "2*5"}}) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(1, ixa_read_header_line(t, 1, 1, c.key, line, &s.err, &s.status));
    EXPECT_STREQ(c.text, line);
  }
  // The general block's IXA_DataFormatVersion is not among the keys the list carries into the
  // temporary stream.
  EXPECT_EQ(0, ixa_read_header_line(t, 1, 1, "IXA_DataFormatVersion", line, &s.err, &s.status));
  ixa_close_data_file(t, &s.err, &s.status);
  // Freeing returns 1 the first time and 0 once the list is gone.
  EXPECT_EQ(1, ixa_free_header("input"));
  EXPECT_EQ(0, ixa_free_header("input"));
}

TEST(IxaElements, GeneralBlockOnlyBeforeDataBlocks) {
  Status s;
  int t = ixa_open_data_file(nullptr, "temp", &s.err, &s.status);
  ASSERT_GE(t, 0);
  ASSERT_EQ(1, ixa_write_header_line(t, 0, 0, "Title", "g", &s.err, &s.status));
  ASSERT_EQ(1, ixa_write_header_line(t, 1, 1, "Title", "d", &s.err, &s.status));
  // Once image 1 has a key, further writes to the general block are refused with
  // GeneralBlockNotFirst.
  EXPECT_EQ(0, ixa_write_header_line(t, 0, 0, "Title", "late", &s.err, &s.status));
  EXPECT_EQ(GeneralBlockNotFirst, s.err);
  ixa_close_data_file(t, &s.err, &s.status);
}

}  // namespace
