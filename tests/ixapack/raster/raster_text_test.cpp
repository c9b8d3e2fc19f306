// Orientations read from text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "numio.h"
#include "raster.h"

namespace {

struct TextCase {
  long n;
  const char* text;
  int errval;
  long number;  // expected orientation number when errval is 0
};

const TextCase kCases[] = {
    // One raster number, or its inverse.
    {2, "5", 0, 5},
    {2, "-2", 0, 2},
    {2, "-6", 0, 7},
    {3, "48", 0, 48},
    {3, "  9  ", 0, 9},
    {2, "2", 0, 2},  // a valid axis, but alone it is the raster number
    {2, "1", 0, 1},
    // Lists of signed axes, blanks and/or one comma between them.
    {2, "2,1", 0, 5},
    {2, "2 1", 0, 5},
    {2, "2 , -1", 0, 6},
    {3, "-1, 2, -3", 0, 10},
    {3, "2,1", 0, 5},  // the third axis completes in normal order
    {1, "-1", 0, 2},
    {1, "2", 0, 2},
    {3, "(1+1),1", 0, 5},  // every value is an integer expression
    // Errors.
    {2, "1,3", 4, 0},
    {2, "3,1", 7, 0},  // 3 is a raster number: the order is complete before ",1"
    {2, "", 6, 0},
    {2, "   ", 6, 0},
    {3, "9 9", 7, 0},
    {2, "1,1", 3, 0},
    {3, "1,3", 5, 0},  // the missing third axis would be 3, which is taken
    {2, "0", 4, 0},
    {1, "0", 4, 0},
    {3, "49", 8, 0},
    {2, "-9", 8, 0},
    {2, "2,1,2", 7, 0},
};

TEST(RasterText, OrientationsAndErrors) {
  for (const TextCase& c : kCases) {
    SCOPED_TRACE(std::string("n=") + std::to_string(c.n) + " text='" + c.text + "'");
    int errval = -1;
    const char* tail = nullptr;
    const long number = raster_str2number(c.n, c.text, &tail, &errval);
    EXPECT_EQ(c.errval, errval);
    if (c.errval == 0) {
      EXPECT_EQ(c.number, number);
      EXPECT_EQ('\0', *tail);
    } else {
      EXPECT_EQ(0, number);
      EXPECT_EQ(c.text, tail);  // a failure leaves tail at the start of the text
    }
  }
}

TEST(RasterText, ConversionErrorsOfTheEvaluator) {
  // text, and the value in it that the evaluator cannot read
  const char* const cases[][2] = {{"2,,1", ",1"}, {"abc", "abc"}, {"1, 2*", "2*"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    int evaluator_errval = 0;
    num_str2long(c[1], nullptr, &evaluator_errval);
    ASSERT_NE(0, evaluator_errval);
    int errval = 0;
    const char* tail = nullptr;
    EXPECT_EQ(0, raster_str2number(2, c[0], &tail, &errval));
    EXPECT_EQ(1000 + evaluator_errval, errval);
    EXPECT_EQ(c[0], tail);
  }
}

TEST(RasterText, OrderVectorBuffersAndAbsentText) {
  long buf[3];
  int errval = -1;
  const char* tail = nullptr;
  ASSERT_EQ(buf, raster_str2order(buf, 3, 2, "2,-1", &tail, &errval));
  EXPECT_EQ(std::vector<long>({2, 2, -1}), std::vector<long>(buf, buf + 3));

  EXPECT_EQ(nullptr, raster_str2order(buf, 2, 2, "5", &tail, &errval));
  EXPECT_EQ(9, errval);

  EXPECT_EQ(nullptr, raster_str2order(nullptr, 0, 2, nullptr, &tail, &errval));
  EXPECT_EQ(6, errval);
  EXPECT_EQ(nullptr, tail);
  EXPECT_EQ(0, raster_str2number(2, nullptr, nullptr, nullptr));  // no out-pointers: no crash

  long* fresh = raster_str2order(nullptr, 0, 3, "17", nullptr, &errval);
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ(17, raster_order2number(fresh));
  std::free(fresh);
}

}  // namespace
