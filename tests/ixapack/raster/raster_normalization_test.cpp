// Reordering arrays into the normal orientation, checked against a plain index reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "raster.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reference: walks every stored index (axis 1 fastest) and puts the element where the
// definition of the order vector says: stored axis j is normal axis |o_j|, reversed when o_j
// is negative. Written with explicit index arithmetic, no strides shared with the module.
Bytes reference(const Bytes& src, const std::vector<long>& normal_dim, const std::vector<long>& o,
                std::size_t item) {
  // n is the axis count: the dim array holds that count in entry 0, followed by the axis lengths.
  // Entries 1..n are used, so index 0 of stored_dim, idx and normal_idx stays unused.
  const std::size_t n = normal_dim.size() - 1;
  std::vector<long> stored_dim(n + 1);
  std::size_t count = 1;
  for (std::size_t j = 1; j <= n; ++j) {
    // Stored axis j is as long as the normal axis it maps to, |o_j|. For normal lengths (3, 2) and
    // o = (2: 2, 1), stored_dim becomes (2, 3).
    stored_dim[j] = normal_dim[std::labs(o[j])];
    // A signed permutation only reorders the lengths, so the element count is the same product in
    // both orientations.
    count *= static_cast<std::size_t>(normal_dim[j]);
  }
  Bytes dst(count * item);
  std::vector<long> idx(n + 1, 0), normal_idx(n + 1, 0);
  // Each stored position is split into per-axis indices with axis 1 varying fastest. For
  // stored_dim (2, 3), linear 3 gives idx (1, 1).
  for (std::size_t linear = 0; linear < count; ++linear) {
    std::size_t rest = linear;
    for (std::size_t j = 1; j <= n; ++j) {
      idx[j] = static_cast<long>(rest % static_cast<std::size_t>(stored_dim[j]));
      rest /= static_cast<std::size_t>(stored_dim[j]);
    }
    for (std::size_t j = 1; j <= n; ++j) {
      const long a = std::labs(o[j]);
      // A negative o_j mirrors the index along its normal axis: on an axis of length 3, stored
      // index 0 lands at normal index 2.
      normal_idx[a] = o[j] > 0 ? idx[j] : normal_dim[a] - 1 - idx[j];
    }
    std::size_t target = 0;
    // Horner form with the last axis outermost keeps axis 1 fastest in the normal layout too.
    // Normal lengths (3, 2) and normal_idx (1, 1) give target 1*3+1 = 4. The unsigned a stops
    // after a reaches 1.
    for (std::size_t a = n; a >= 1; --a)
      target = target * static_cast<std::size_t>(normal_dim[a]) +
               static_cast<std::size_t>(normal_idx[a]);
    // Elements are moved as raw bytes of size item, so any size works, including 3.
    std::memcpy(&dst[target * item], &src[linear * item], item);
  }
  return dst;
}

// Each byte is the low byte of one rng() draw, so a fixed seed in the caller repeats the data
// exactly.
Bytes random_bytes(std::size_t size, std::mt19937& rng) {
  Bytes b(size);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

// Orientation 5 swaps the two axes, so the stored element at stored index (i, j) belongs at normal
// index (j, i). The second half uses orientation 1, which is the identity, with one array as both
// source and destination.
TEST(RasterNormalization, TransposedSmallArray) {
  // Normal array 3 x 2 (axis 1 fastest): rows (1 2 3), (4 5 6). Stored in orientation 5 it
  // is its transpose, 2 x 3.
  const float stored[] = {1, 4, 2, 5, 3, 6};
  float normal[6] = {};
  const long dim[] = {2, 3, 2};
  // Starting at -1 proves the call itself wrote errval.
  int errval = -1;
  ASSERT_EQ(0, raster_normalization(normal, stored, dim, 5, sizeof(float), &errval));
  EXPECT_EQ(0, errval);
  const float expected[] = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], normal[i]) << i;

  float same[] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(0, raster_normalization(same, same, dim, 1, sizeof(float), &errval));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], same[i]);
}

TEST(RasterNormalization, RandomShapesAllOrientationsAndItemSizes) {
  // A fixed seed keeps every shape, orientation and byte the same on every run.
  std::mt19937 rng(12345);
  // 3 is included as an element size that is not a power of two.
  for (std::size_t item : {1u, 2u, 4u, 8u, 3u}) {
    for (int trial = 0; trial < 40; ++trial) {
      const long n = 1 + static_cast<long>(rng() % 4);
      std::vector<long> dim(static_cast<std::size_t>(n) + 1);
      dim[0] = n;
      std::size_t count = 1;
      for (long a = 1; a <= n; ++a) {
        // Some axes longer than the module's tile so that partial tiles occur.
        dim[a] = 1 + static_cast<long>(rng() % (a <= 2 ? 150 : 5));
        count *= static_cast<std::size_t>(dim[a]);
      }
      // The orientation is drawn from 1 to raster_numbers(n), the count of valid orientation
      // numbers for n axes.
      const long number = 1 + static_cast<long>(rng() % raster_numbers(n));
      std::vector<long> o(static_cast<std::size_t>(n) + 1);
      // The reference works from the order vector, so the normalization's own decoding of the
      // number is checked against it.
      ASSERT_NE(nullptr, raster_number2order(o.data(), n + 1, n, number));
      const Bytes src = random_bytes(count * item, rng);
      const Bytes want = reference(src, dim, o, item);
      SCOPED_TRACE("item " + std::to_string(item) + " n " + std::to_string(n) + " number " +
                   std::to_string(number));

      // Prefilling with 0xAB makes any element the call leaves unwritten show up as a mismatch.
      Bytes out(count * item, 0xAB);
      int errval = -1;
      ASSERT_EQ(0, raster_normalization(out.data(), src.data(), dim.data(), number,
                                        static_cast<long>(item), &errval));
      EXPECT_EQ(0, errval);
      EXPECT_TRUE(want == out);

      // In place, through the order-vector entry point.
      Bytes inplace = src;
      // Source and destination are the same buffer here. The same reference result is expected.
      ASSERT_EQ(0, raster_order_normalization(inplace.data(), inplace.data(), dim.data(), o.data(),
                                              static_cast<long>(item), &errval));
      EXPECT_TRUE(want == inplace);
    }
  }
}

TEST(RasterNormalization, PartiallyOverlappingRanges) {
  // Destination shifted by a few elements into the source: the result must still be the
  // reordering of the original source.
  std::mt19937 rng(99);
  // There are two axes, of lengths 37 and 23 in normal orientation. With o = (2: -2, 1), stored
  // axis 1 is normal axis 2 reversed.
  const long dim[] = {2, 37, 23};
  const std::vector<long> o = {2, -2, 1};
  const std::size_t count = 37 * 23;
  // The buffer holds five 4-byte elements more than the array, leaving room for the shifted
  // destination.
  Bytes buffer = random_bytes((count + 5) * 4, rng);
  // The original source is copied before the call, because the call overwrites bytes it also
  // reads.
  const Bytes src(buffer.begin(), buffer.begin() + static_cast<long>(count * 4));
  const Bytes want = reference(src, {2, 37, 23}, o, 4);
  int errval = -1;
  // The destination starts 20 bytes, which is five elements, after the source, so the two ranges
  // share all but five elements.
  ASSERT_EQ(
      0, raster_order_normalization(buffer.data() + 20, buffer.data(), dim, o.data(), 4, &errval));
  EXPECT_TRUE(want ==
              Bytes(buffer.begin() + 20, buffer.begin() + 20 + static_cast<long>(count * 4)));
}

// Each case pairs an input with the errval and the exact stderr line expected. dim keeps the axis
// count in entry 0.
struct BadCase {
  const char* name;
  std::vector<long> dim;
  long number;
  long item;
  int errval;
  const char* message;
};

TEST(RasterNormalization, RejectedInput) {
  const BadCase cases[] = {
      {"no axes", {0}, 1, 4, 1, "ERROR: raster_normalization: data_dim no or zero dimension\n"},
      {"negative axes",
       {-2, 1, 1},
       1,
       4,
       1,
       "ERROR: raster_normalization: data_dim no or zero dimension\n"},
      {"number 0",
       {2, 3, 2},
       0,
       4,
       2,
       "ERROR: raster_normalization: raster_number=0 bad raster configuration\n"},
      {"number 9 for two axes",
       {2, 3, 2},
       9,
       4,
       2,
       "ERROR: raster_normalization: raster_number=9 bad raster configuration\n"},
      {"number 49 for three axes",
       {3, 3, 2, 1},
       49,
       4,
       2,
       "ERROR: raster_normalization: raster_number=49 bad raster configuration\n"},
      {"number below the inverse range",
       {2, 3, 2},
       -9,
       4,
       2,
       "ERROR: raster_normalization: raster_number=-9 bad raster configuration\n"},
      {"negative dimension",
       {2, 3, -2},
       5,
       4,
       1,
       "ERROR: raster_order_normalization: data_dim negative dimension\n"},
      {"product overflows",
       {3, 1L << 30, 1L << 30, 1L << 30},
       2,
       8,
       1,
       "ERROR: raster_order_normalization: data_dim dimension product too large\n"},
      {"negative item",
       {2, 3, 2},
       5,
       -1,
       1,
       "ERROR: raster_order_normalization: item negative element size\n"},
  };
  float src[6] = {}, dst[6] = {};
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting to 0 means the expected code must come from this call.
    int errval = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, raster_normalization(dst, src, c.dim.data(), c.number, c.item, &errval));
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.errval, errval);
  }
  // An order vector that is no signed permutation, or of another dimension.
  const long dim[] = {2, 3, 2};
  // The first two rows repeat an axis or name axis 3 with only two axes. The last row has three
  // axes against a two-axis dim. All of them give errval 2.
  const long bad_orders[][4] = {{2, 1, 1}, {2, 3, 1}, {3, 1, 2, 3}};
  for (const auto& bad : bad_orders) {
    int errval = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, raster_order_normalization(dst, src, dim, bad, 4, &errval));
    EXPECT_EQ("ERROR: raster_order_normalization: order bad raster configuration\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(2, errval);
  }
  // A zero dimension or element size is an empty array: nothing to do.
  const long empty[] = {2, 0, 2};
  int errval = -1;
  EXPECT_EQ(0, raster_normalization(dst, src, empty, 5, 4, &errval));
  EXPECT_EQ(0, errval);
}

// Each absent pointer ends the process with exit code 255 and a severe-error line. An absent
// source given to raster_normalization is reported under raster_order_normalization.
TEST(RasterNormalizationDeathTest, AbsentPointersEndTheProgram) {
  float a[6] = {};
  const long dim[] = {2, 3, 2};
  const long o[] = {2, 2, 1};
  EXPECT_EXIT(raster_order_normalization(a, a, nullptr, o, 4, nullptr),
              testing::ExitedWithCode(255),
              "SEVERE ERROR: raster_order_normalization: Data dimension pointer missing!");
  EXPECT_EXIT(raster_order_normalization(a, a, dim, nullptr, 4, nullptr),
              testing::ExitedWithCode(255),
              "SEVERE ERROR: raster_order_normalization: Order array  pointer missing!");
  EXPECT_EXIT(raster_order_normalization(nullptr, a, dim, o, 4, nullptr),
              testing::ExitedWithCode(255),
              "SEVERE ERROR: raster_order_normalization: Destination pointer missing!");
  EXPECT_EXIT(raster_normalization(a, nullptr, dim, 5, 4, nullptr), testing::ExitedWithCode(255),
              "SEVERE ERROR: raster_order_normalization: Source pointer missing!");
  EXPECT_EXIT(raster_normalization(a, a, nullptr, 5, 4, nullptr), testing::ExitedWithCode(255),
              "SEVERE ERROR: raster_normalization: Data dimension pointer missing!");
}

TEST(RasterNormalization, DebugListing) {
  const float stored[] = {1, 4, 2, 5, 3, 6};
  float normal[6];
  const long dim[] = {2, 3, 2};
  int errval = 0;
  // Debug listing is switched off again before the expectations run, so a failed expectation
  // cannot leave it on.
  raster_debug(1);
  testing::internal::CaptureStdout();
  raster_normalization(normal, stored, dim, 5, 4, &errval);
  // The second call uses the invalid number 0. Its error line is captured and dropped, so only the
  // stdout listing is checked, which then ends with the errval=2 line.
  testing::internal::CaptureStderr();
  raster_normalization(normal, stored, dim, 0, 4, &errval);
  testing::internal::GetCapturedStderr();
  const std::string listing = testing::internal::GetCapturedStdout();
  raster_debug(0);
  // The listing must start with the outer call's BEGIN line. The nested call's lines follow it.
  EXPECT_EQ(0u, listing.find(" raster_normalization BEGIN\n"));
  EXPECT_NE(std::string::npos, listing.find(" raster_order_normalization BEGIN\n"));
  EXPECT_NE(std::string::npos, listing.find(" order = (2: 2, 1)\n"));
  EXPECT_NE(std::string::npos, listing.find(" raster_normalization END\n"));
  EXPECT_NE(std::string::npos, listing.find(" raster_normalization END (errval=2)\n"));
}

}  // namespace
