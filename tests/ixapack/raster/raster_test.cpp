// Orientation numbers, order vectors, products, inverses and matrices.
#include "raster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

// Lets the sanitizer build report an impossible allocation as a null pointer, as the
// normal allocator does, instead of stopping the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using Order = std::vector<long>;

Order order_of(long n, long number) {
  Order o(static_cast<std::size_t>(n) + 1, -99);
  if (!raster_number2order(o.data(), n + 1, n, number)) return {};
  return o;
}

bool is_signed_permutation(const Order& o) {
  if (o.empty()) return false;
  std::set<long> axes;
  for (std::size_t i = 1; i < o.size(); ++i) axes.insert(std::labs(o[i]));
  return o[0] + 1 == static_cast<long>(o.size()) && static_cast<long>(axes.size()) == o[0] &&
         *axes.begin() == 1 && *axes.rbegin() == o[0];
}

// Signed permutation matrix written from the definition: stored axis i maps onto normal
// axis |o_i| with the sign of o_i (row-major here, to stay independent of the module).
std::vector<std::vector<int>> matrix_of(const Order& o) {
  const std::size_t n = o.size() - 1;
  std::vector<std::vector<int>> m(n, std::vector<int>(n, 0));
  for (std::size_t i = 1; i <= n; ++i) m[std::labs(o[i]) - 1][i - 1] = o[i] < 0 ? -1 : 1;
  return m;
}

std::vector<std::vector<int>> product(const std::vector<std::vector<int>>& a,
                                      const std::vector<std::vector<int>>& b) {
  const std::size_t n = a.size();
  std::vector<std::vector<int>> c(n, std::vector<int>(n, 0));
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t col = 0; col < n; ++col)
      for (std::size_t k = 0; k < n; ++k) c[r][col] += a[r][k] * b[k][col];
  return c;
}

TEST(RasterNumbers, CountsPerDimension) {
  const long expected[][2] = {{-1, 0}, {0, 1}, {1, 2}, {2, 8}, {3, 48}, {9, 185794560}, {10, 0}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e[0]);
    EXPECT_EQ(e[1], raster_numbers(e[0]));
  }
}

TEST(RasterOrder, TwoAxisTableBothWays) {
  const long table[8][3] = {{1, 1, 2}, {2, -1, 2}, {3, 1, -2}, {4, -1, -2},
                            {5, 2, 1}, {6, 2, -1}, {7, -2, 1}, {8, -2, -1}};
  for (const auto& row : table) {
    SCOPED_TRACE(row[0]);
    EXPECT_EQ((Order{2, row[1], row[2]}), order_of(2, row[0]));
    const long o[] = {2, row[1], row[2]};
    EXPECT_EQ(row[0], raster_order2number(o));
  }
}

TEST(RasterOrder, AllThreeAxisOrientationsAreDistinctAndRoundTrip) {
  std::set<Order> seen;
  for (long number = 1; number <= 48; ++number) {
    SCOPED_TRACE(number);
    const Order o = order_of(3, number);
    ASSERT_TRUE(is_signed_permutation(o));
    seen.insert(o);
    EXPECT_EQ(number, raster_order2number(o.data()));
    if (number <= 8) {
      EXPECT_EQ(3, o[3]);
    }
    if (number >= 9 && number <= 16) {
      // The two-axis orientation number - 8 with the third axis reversed.
      EXPECT_EQ(-3, o[3]);
      const Order two = order_of(2, number - 8);
      EXPECT_EQ(two[1], o[1]);
      EXPECT_EQ(two[2], o[2]);
    }
    if (number >= 17) {
      EXPECT_NE(3, std::labs(o[3]));  // the third axis has moved
    }
    // The inverse number gives the inverse vector: composing them is the identity.
    const Order inv = order_of(3, -number);
    ASSERT_TRUE(is_signed_permutation(inv));
    for (long i = 1; i <= 3; ++i) EXPECT_EQ(i, inv[std::labs(o[i])] * (o[i] < 0 ? -1 : 1));
  }
  EXPECT_EQ(48u, seen.size());
}

TEST(RasterOrder, NineAndMoreAxesSample) {
  std::srand(7);
  for (int trial = 0; trial < 200; ++trial) {
    const long number = 1 + static_cast<long>(std::rand() % 185794560L);
    SCOPED_TRACE(number);
    const Order o = order_of(9, number);
    ASSERT_TRUE(is_signed_permutation(o));
    EXPECT_EQ(number, raster_order2number(o.data()));
    // Twelve axes: the first nine as before, the rest in normal order.
    const Order o12 = order_of(12, number);
    ASSERT_EQ(13u, o12.size());
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(o[i], o12[i]);
    for (int i = 10; i <= 12; ++i) EXPECT_EQ(i, o12[i]);
    EXPECT_EQ(number, raster_order2number(o12.data()));
  }
  // Beyond the ninth axis only normal order is numbered.
  const long moved[] = {10, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
  EXPECT_EQ(0, raster_order2number(moved));
}

TEST(RasterOrder, InvalidNumbersAndVectors) {
  long buf[4];
  for (long number : {0L, 49L, -49L, 1000L}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(nullptr, raster_number2order(buf, 4, 3, number));
  }
  EXPECT_EQ(nullptr, raster_number2order(buf, 4, -1, 1));
  const long zero_axes[] = {0};
  EXPECT_EQ(1, raster_order2number(zero_axes));
  EXPECT_EQ(0, raster_order2number(nullptr));
  const long invalid[][4] = {{3, 1, 1, 3}, {3, 1, 0, 3}, {3, 1, 2, 4}, {3, -4, 2, 1}};
  for (const auto& v : invalid) EXPECT_EQ(0, raster_order2number(v));
}

TEST(RasterOrder, BufferTooSmallIsReported) {
  long buf[3];
  const long x[] = {3, 2, 1, 3};
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, raster_number2order(buf, 3, 3, 5));
  EXPECT_EQ(nullptr, raster_order_inversion(buf, 3, x));
  EXPECT_EQ(nullptr, raster_order_multiplication(buf, 3, x, x));
  EXPECT_EQ(
      "ERROR: raster_number2order: dimension mismatch\n"
      "ERROR: raster_order_inversion: dimension mismatch\n"
      "ERROR: raster_order_multiplication: dimension mismatch\n",
      testing::internal::GetCapturedStderr());
}

TEST(RasterOrder, NewArraysAndImpossibleAllocation) {
  long* o = raster_number2order(nullptr, 0, 3, 20);
  ASSERT_NE(nullptr, o);
  EXPECT_EQ(20, raster_order2number(o));
  std::free(o);
  // Axes beyond the ninth are allowed, but no machine holds this many.
  EXPECT_EQ(nullptr, raster_number2order(nullptr, 0, 1L << 60, 1));
}

TEST(RasterProduct, MatchesMatrixComposition) {
  // M(a x) = M(x) M(a), and the inverse has the transposed matrix.
  for (long a = 1; a <= 48; ++a) {
    for (long x = 1; x <= 48; ++x) {
      const long y = raster_multiplication(a, x);
      ASSERT_GE(y, 1);
      ASSERT_LE(y, 48);
      EXPECT_EQ(product(matrix_of(order_of(3, x)), matrix_of(order_of(3, a))),
                matrix_of(order_of(3, y)))
          << "a=" << a << " x=" << x;
    }
    const long inv = raster_inversion(a);
    EXPECT_EQ(1, raster_multiplication(a, inv)) << a;
    EXPECT_EQ(1, raster_multiplication(inv, a)) << a;
  }
  EXPECT_EQ(1, raster_multiplication(2, 2));
  EXPECT_EQ(1, raster_multiplication(5, 5));
  EXPECT_EQ(7, raster_inversion(6));
  EXPECT_EQ(6, raster_inversion(7));
  for (long n : {1L, 2L, 3L, 4L, 5L, 8L}) EXPECT_EQ(n, raster_inversion(n));
  EXPECT_EQ(0, raster_multiplication(0, 1));
  EXPECT_EQ(0, raster_multiplication(1, 185794561));
  EXPECT_EQ(0, raster_inversion(-185794561));
}

TEST(RasterProduct, OrderVectorEdgeCases) {
  const long a[] = {2, -2, 1};
  const long x[] = {3, 3, -1, 2};
  long y[3];
  ASSERT_NE(nullptr, raster_order_multiplication(y, 3, a, x));
  EXPECT_EQ((Order{2, 1, 3}), Order(y, y + 3));  // y_1 = -x_2, y_2 = x_1
  // x with fewer axes than a is refused; magnitudes beyond x give 0.
  EXPECT_EQ(nullptr, raster_order_multiplication(y, 3, x, a));
  const long far[] = {2, 1, 5};
  ASSERT_NE(nullptr, raster_order_multiplication(y, 3, far, x));
  EXPECT_EQ(0, y[2]);
  // Inversion in place.
  long v[] = {3, 2, -3, 1};
  ASSERT_EQ(v, raster_order_inversion(v, 4, v));
  EXPECT_EQ((Order{3, 3, 1, -2}), Order(v, v + 4));
}

// The rules of the first axes, checked against the order vectors: for orientations 1 ... 16
// the third element is +-3 with the sign of raster_axis3_sign and the first two form the
// two-axis orientation raster_plane_number, which reverses normal axis k when the element of
// magnitude k is negative and swaps the axes when element 1 is +-2.
TEST(RasterAxisRules, AgreeWithOrderVectors) {
  for (long number = 1; number <= RASTER_PLANE_ORIENTATIONS; ++number) {
    SCOPED_TRACE("orientation " + std::to_string(number));
    const Order three = order_of(3, number);
    ASSERT_EQ(3L, std::labs(three[3]));
    EXPECT_EQ(three[3] < 0 ? -1.0 : 1.0, raster_axis3_sign(number));
    const long plane = raster_plane_number(number);
    const Order two = order_of(2, plane);
    ASSERT_FALSE(two.empty());
    EXPECT_EQ(three[1], two[1]);
    EXPECT_EQ(three[2], two[2]);
    const long axis1 = std::labs(two[1]) == 1 ? two[1] : two[2];
    const long axis2 = std::labs(two[1]) == 2 ? two[1] : two[2];
    EXPECT_EQ(axis1 < 0, raster_reverses_axis1(number));
    EXPECT_EQ(axis2 < 0, raster_reverses_axis2(number));
    EXPECT_EQ(std::labs(two[1]) == 2, raster_swaps_axes(number));
  }
  // Every block of 16 repeats the sign rule; numbers below 1 have no property.
  EXPECT_EQ(-1.0, raster_axis3_sign(25));
  EXPECT_EQ(1.0, raster_axis3_sign(33));
  for (const long number : {0L, -5L, -9L}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(1.0, raster_axis3_sign(number));
    EXPECT_EQ(0, raster_plane_number(number));
    EXPECT_FALSE(raster_reverses_axis1(number) || raster_reverses_axis2(number) ||
                 raster_swaps_axes(number));
  }
}

TEST(RasterMatrix, PermutationMatrixAndProduct) {
  const long o[] = {3, 2, -3, 1};
  double m[9];
  ASSERT_NE(nullptr, raster_order2matrix(m, 9, o));
  const auto expected = matrix_of(Order(o, o + 4));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(expected[r][c], m[r + c * 3]) << r << "," << c;
  EXPECT_EQ(nullptr, raster_order2matrix(nullptr, 0, nullptr));

  // A 2x3 times 3x1, column by column.
  const double A[] = {1, 4, 2, 5, 3, 6};  // rows (1 2 3), (4 5 6)
  const double B[] = {1, 0, -1};
  double c[2];
  ASSERT_NE(nullptr, raster_matrix_product(c, 2, A, B, 1, 3, 2));
  EXPECT_EQ(-2, c[0]);
  EXPECT_EQ(-2, c[1]);
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, raster_matrix_product(c, 1, A, B, 1, 3, 2));
  EXPECT_EQ("ERROR: raster_matrix_product: dimension mismatch\n",
            testing::internal::GetCapturedStderr());
}

TEST(RasterMatrix, PrintedLayout) {
  const double m[] = {1, -2, 0.5, 3};
  char* text = nullptr;
  std::size_t len = 0;
  FILE* out = open_memstream(&text, &len);
  ASSERT_NE(nullptr, out);
  raster_fprint_matrix(out, 2, 2, m, "M");
  std::fclose(out);
  EXPECT_EQ(std::string("             M \n"
                        "             1            0.5 \n"
                        "            -2              3 \n"
                        "\n"),
            std::string(text, len));
  std::free(text);
}

TEST(RasterHelpers, DimensionsDeterminantText) {
  const long dim[] = {3, 10, 20, 30};
  const long o[] = {3, -3, 1, 2};
  long d[4];
  ASSERT_NE(nullptr, raster_order_dimensions(d, 4, dim, o));
  EXPECT_EQ((Order{3, 30, 10, 20}), Order(d, d + 4));
  EXPECT_EQ(-1, raster_order_determinant(o));  // a 3-cycle (+1) with one reversal
  const long swap[] = {2, 2, 1};
  EXPECT_EQ(-1, raster_order_determinant(swap));
  char text[6];
  EXPECT_EQ(std::string("-3,1,"), raster_order2str(text, sizeof text, o));
}

TEST(RasterDebug, ListsBeginAndEnd) {
  raster_debug(1);
  EXPECT_EQ(1, raster_debug_get());
  testing::internal::CaptureStdout();
  long buf[3];
  raster_number2order(buf, 3, 2, 5);
  const std::string listing = testing::internal::GetCapturedStdout();
  raster_debug(0);
  EXPECT_EQ(
      " raster_number2order BEGIN\n"
      " raster_number2order order = (2: 2, 1)\n"
      " raster_number2order END\n",
      listing);
}

}  // namespace
