// Program-defined expression and text options read per image: header-key references in
// their values are replaced from the image's header before evaluation.
#include <gtest/gtest.h>

#include <string>

#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_option.h"
#include "kivo_parameter.h"
#include "test_support.h"

namespace {

TEST(ProgramOptionsPerImage, HeaderKeysAreReplaced) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.file("in.ixa");
  int errval = 0, status = 0;
  // The file holds only the two header keys the options below refer to, and the stream is closed
  // before the blocks read it.
  int stream = ixa_open_data_file(name.c_str(), "new", &errval, &status);
  ASSERT_GE(stream, 0);
  ixa_write_header_line(stream, 1, 1, "SampleDistance", "0.25 m", &errval, &status);
  ixa_write_header_line(stream, 1, 1, "Title", "Sample A", &errval, &status);
  ixa_close_data_file(stream, &errval, &status);
  ASSERT_EQ(0, status);

  CommandBlock cb;
  ImageBlock ib[2];
  InitOptions("", "", nullptr, 1, &cb, ib, 2);
  option_define(IO_tpflexp, "dre", "2*[SampleDistance,1]", &cb);
  option_define(IO_tpline, "lab", "[Title] of [NoSuchKey]", &cb);
  option_define(IO_tpflexp, "bad", "[Title]", &cb);
  ib[1].Stream = ixa_open_data_file(name.c_str(), "read", &errval, &status);
  ASSERT_GE(ib[1].Stream, 0);
  // num gives the image number each block reads its header from; when num is null, no header is
  // consulted.
  long num[2] = {1, 1};

  // [SampleDistance,1] is replaced by the header value 0.25 m, so the expression becomes 2*0.25 =
  // 0.5.
  IO_float value = option_float("dre", &cb, ib, num, 0, &status);
  EXPECT_EQ(Success, status);
  EXPECT_FLOAT_EQ(0.5f, value.V);

  // Keys found in the header are replaced; a key that is missing keeps its bracketed text
  // unchanged.
  IO_line line = option_line("lab", &cb, ib, num, 1, &status);
  EXPECT_EQ(Success, status);
  EXPECT_STREQ("Sample A of [NoSuchKey]", line.V);
  line = option_line("lab", &cb, ib, nullptr, 1, &status);  // no image: the stored text
  EXPECT_STREQ("[Title] of [NoSuchKey]", line.V);

  // On failure the value comes back as 0 with a status other than Success.
  value = option_float("bad", &cb, ib, num, 1, &status);  // "Sample" is not a number
  EXPECT_NE(Success, status);
  EXPECT_EQ(0.0f, value.V);

  ixa_close_data_file(ib[1].Stream, &errval, &status);
  FreeOptions(&cb);
}

}  // namespace
