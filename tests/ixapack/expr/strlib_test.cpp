/*
 * Checks that strlib_ncasecmp compares case-blind over at most n characters, judged only by the
 * sign of its result.
 */
#include "strlib.h"

#include <gtest/gtest.h>

struct CmpCase {
  const char* a;
  const char* b;
  std::size_t n;
  int sign;
};
const CmpCase kCmp[] = {
    {"GzIp", "gzip", 4, 0}, {"abc", "ABD", 2, 0}, {"abc", "ABD", 3, -1},
    {"b", "A", 1, 1},       {nullptr, "", 5, 0},  {nullptr, "a", 1, -1},
    {"ab", "abc", 10, -1},  {"x", nullptr, 0, 0}, {"\xe9", "a", 1, 1},
};

TEST(Strlib, NCaseCmp) {
  for (const CmpCase& c : kCmp) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
    const int r = strlib_ncasecmp(c.a, c.b, c.n);
    // (r > 0) - (r < 0) maps any result to -1, 0 or 1.
    EXPECT_EQ(c.sign, (r > 0) - (r < 0));
  }
}
