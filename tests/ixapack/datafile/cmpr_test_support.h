// Compression helpers shared by the tests of the compression module.
#ifndef ORBIS_TESTS_CMPR_TEST_SUPPORT_H
#define ORBIS_TESTS_CMPR_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "cmpr.h"

namespace test_support {

// Compresses `data` into memory (gzip members or a zlib stream, by method) with an output
// buffer large enough for any input.
inline std::vector<unsigned char> deflate_memory(const std::vector<unsigned char>& data,
                                                 int method) {
  std::vector<unsigned char> out(data.size() + data.size() / 100 + 1024);
  std::size_t n = 0;
  int errval = -99;
  EXPECT_EQ(0, cmpr_deflate(out.data(), out.size(), data.data(), data.size(), method, &n, &errval));
  EXPECT_EQ(0, errval);
  out.resize(n);
  return out;
}

}  // namespace test_support

#endif
