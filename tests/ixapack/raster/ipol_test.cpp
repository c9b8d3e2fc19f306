/*
 * Checks the bilinear interpolation of Ipol2ld and its weighted form Ipol2ldw against a table of
 * edge cases and against a plane they must reproduce. It also checks the dummy macros and the mode
 * and weight settings. Each table row runs through both functions: each must return the same pixel
 * count, Ipol2ld must give the value, and Ipol2ldw must give the weight and a sum equal to value
 * times weight.
 */
#include "ipol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Profile 0, 10, 20, 30, 40 (5 x 1); pixel 3 invalid in the second one.
const std::vector<float> kProfile = {0, 10, 20, 30, 40};
const std::vector<float> kProfileHole = {0, 10, 20, -1, 40};
// 3 x 2 image: row 0 is 1, 2, 3; row 1 is 4, 5, 6.
const std::vector<float> kImage = {1, 2, 3, 4, 5, 6};
const std::vector<float> kZeros = {0, 0, 0};

// One case: the image with its dimensions, its dummy and tolerance, the fractional position, and
// the expected count, value and weight.
struct IpolCase {
  const char* name;
  const std::vector<float>* data;
  int dim_1, dim_2;
  float dummy, ddummy;
  float f_1, f_2;
  int count;
  float value;
  float weight;
};
// Worked rows: at 1.25, 10 * 0.75 + 20 * 0.25 = 12.5; with pixel 3 invalid, 2.5 uses only pixel 2,
// giving value 20 and weight 0.5; at (2, 0.25), 3 * 0.75 + 6 * 0.25 = 3.75. Neighbours outside the
// image lose their weight, so 5, 5.5, -1 and -1.5 use no pixel.
const IpolCase kCases[] = {
    {"between two pixels", &kProfile, 5, 1, 0, 0, 2.5f, 0, 2, 25, 1},
    {"fraction below eps", &kProfile, 5, 1, 0, 0, 2.00005f, 0, 1, 20, 1},
    {"on a pixel", &kProfile, 5, 1, 0, 0, 3, 0, 1, 30, 1},
    {"quarter", &kProfile, 5, 1, 0, 0, 1.25f, 0, 2, 12.5f, 1},
    {"invalid neighbour", &kProfileHole, 5, 1, -1, 0.1f, 2.5f, 0, 1, 20, 0.5f},
    {"only the invalid pixel", &kProfileHole, 5, 1, -1, 0.1f, 3, 0, 0, 0, 0},
    {"dummy 0 is no dummy", &kZeros, 3, 1, 0, 0.1f, 1.5f, 0, 2, 0, 1},
    {"dummy below tolerance floor", &kProfileHole, 5, 1, -0.05f, 0.1f, 3, 0, 1, -1, 1},
    {"last half pixel", &kProfile, 5, 1, 0, 0, 4.5f, 0, 1, 40, 0.5f},
    {"beyond last pixel", &kProfile, 5, 1, 0, 0, 5.5f, 0, 0, 0, 0},
    {"at the far edge", &kProfile, 5, 1, 0, 0, 5, 0, 0, 0, 0},
    {"half pixel before", &kProfile, 5, 1, 0, 0, -0.5f, 0, 1, 0, 0.5f},
    {"one pixel before", &kProfile, 5, 1, 0, 0, -1, 0, 0, 0, 0},
    {"far before", &kProfile, 5, 1, 0, 0, -1.5f, 0, 0, 0, 0},
    {"below the profile row", &kProfile, 5, 1, 0, 0, 2, -0.5f, 1, 20, 0.5f},
    {"above the profile row", &kProfile, 5, 1, 0, 0, 2, 0.5f, 1, 20, 0.5f},
    {"four pixels", &kImage, 3, 2, 0, 0, 0.5f, 0.5f, 4, 3, 1},
    {"along axis 2", &kImage, 3, 2, 0, 0, 2, 0.25f, 2, 3.75f, 1},
    {"corner outside", &kImage, 3, 2, 0, 0, 2.5f, 1.5f, 1, 6, 0.25f},
    {"not a number", &kProfile, 5, 1, 0, 0, kNaN, 0, 0, 0, 0},
    {"infinite", &kProfile, 5, 1, 0, 0, 2, kInf, 0, 0, 0},
    {"huge", &kProfile, 5, 1, 0, 0, 3e9f, 0, 0, 0, 0},
    {"huge negative", &kProfile, 5, 1, 0, 0, -3e9f, 0, 0, 0, 0},
    {"no data", nullptr, 5, 1, 0, 0, 2, 0, 0, 0, 0},
    {"zero dimension", &kProfile, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {"negative dimension", &kProfile, 5, -1, 0, 0, 0, 0, 0, 0, 0},
};

TEST(Ipol, EdgeCases) {
  for (const IpolCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const float* data = c.data ? c.data->data() : nullptr;
    // The start values match no case, so the rows with zero pixels show that the outputs are still
    // set, to 0.
    float value = 123.0f;
    EXPECT_EQ(c.count, Ipol2ld(data, c.dim_1, c.dim_2, c.dummy, c.ddummy, c.f_1, c.f_2, &value));
    EXPECT_FLOAT_EQ(c.value, value);

    float sum = 99.0f;
    float weight = 99.0f;
    EXPECT_EQ(c.count,
              Ipol2ldw(data, c.dim_1, c.dim_2, c.dummy, c.ddummy, c.f_1, c.f_2, &sum, &weight));
    EXPECT_FLOAT_EQ(c.weight, weight);
    EXPECT_NEAR(c.value * c.weight, sum, 1e-5);
  }
}

// Bilinear interpolation reproduces a linear image exactly; the gold value is the plane
// itself.
TEST(Ipol, ReproducesAPlane) {
  const int dim_1 = 7;
  const int dim_2 = 5;
  auto plane = [](double x_1, double x_2) { return 2.0 + 0.5 * x_1 - 1.25 * x_2; };
  std::vector<float> data(dim_1 * dim_2);
  for (int i_2 = 0; i_2 < dim_2; ++i_2) {
    for (int i_1 = 0; i_1 < dim_1; ++i_1) data[i_1 + dim_1 * i_2] = plane(i_1, i_2);
  }
  // A fixed seed makes the 1000 positions the same on every run.
  std::mt19937 rng(7);
  // Positions stay between 0 and dim - 1 on both axes, so every sample lies inside the image.
  std::uniform_real_distribution<float> u_1(0.0f, dim_1 - 1.0f);
  std::uniform_real_distribution<float> u_2(0.0f, dim_2 - 1.0f);
  for (int n = 0; n < 1000; ++n) {
    const float f_1 = u_1(rng);
    const float f_2 = u_2(rng);
    float value = 0;
    ASSERT_LE(1, Ipol2ld(data.data(), dim_1, dim_2, 0, 0, f_1, f_2, &value));
    EXPECT_NEAR(plane(f_1, f_2), value, 1e-3) << f_1 << ", " << f_2;
  }
}

struct DummyCase {
  double v, d, dd;
  bool defined, invalid;
};
// A dummy smaller than its tolerance, such as 0.05 with 0.1, counts as undefined. A value within
// the tolerance of the dummy, -1.05 against -1, is invalid while -1.2 is not. Tolerance 0 needs
// exact equality.
const DummyCase kDummies[] = {
    {-1.0, -1.0, 0.1, true, true},       {-1.05, -1.0, 0.1, true, true},
    {-1.2, -1.0, 0.1, true, false},      {0.0, 0.0, 0.1, false, false},
    {0.05, 0.05, 0.1, false, false},     {5.0, 5.0, 6.0, false, false},
    {5.0, 5.0, 1.0, true, true},         {100.0, 100.0, 0.0, true, true},
    {100.0001, 100.0, 0.0, true, false},
};

TEST(Ipol, DummyRules) {
  for (const DummyCase& c : kDummies) {
    SCOPED_TRACE(testing::Message() << c.v << " " << c.d << " " << c.dd);
    EXPECT_EQ(c.defined, DUMMYDEFINED(c.d, c.dd));
    EXPECT_EQ(!c.defined, NODUMMYDEFINED(c.d, c.dd));
    EXPECT_EQ(c.invalid, DUMMY(c.v, c.d, c.dd));
    EXPECT_EQ(!c.invalid, NODUMMY(c.v, c.d, c.dd));
  }
  EXPECT_DOUBLE_EQ(0.1, DDSET(-1.0));
  EXPECT_DOUBLE_EQ(0.1, DDSET(0.0));
  EXPECT_DOUBLE_EQ(1.0, DDSET(-1e5));

  float invalid = -1.0f;
  // UPDATE replaces a value equal to the dummy with the addend and adds to a valid one: -1 becomes
  // 3, and 2 becomes 5.
  UPDATE(invalid, 3.0, -1.0, 0.1);
  EXPECT_FLOAT_EQ(3.0f, invalid);
  float valid = 2.0f;
  UPDATE(valid, 3.0, -1.0, 0.1);
  EXPECT_FLOAT_EQ(5.0f, valid);
  double no_dummy = 0.0;
  // With dummy 0 no dummy is defined, so 0 is an ordinary value and the result is 3.
  UPDATE(no_dummy, 3.0, 0.0, 0.1);
  EXPECT_DOUBLE_EQ(3.0, no_dummy);
}

TEST(Ipol, Settings) {
  // Ipolmode maps 0 to IPOL_NORMAL and 3 to IPOL_ANTIALIASED; Ipolweight maps 0 to IPOL_EQUAL and
  // IPOL_NORMAL to IPOL_WEIGHTED.
  EXPECT_EQ(IPOL_NORMAL, Ipolmode(0));
  EXPECT_EQ(IPOL_ANTIALIASED, Ipolmode(IPOL_ANTIALIASED));
  EXPECT_EQ(IPOL_ANTIALIASED, Ipolmode(3));
  EXPECT_EQ(IPOL_NORMAL, Ipolmode(IPOL_NORMAL));

  EXPECT_EQ(IPOL_EQUAL, Ipolweight(0));
  EXPECT_EQ(IPOL_WEIGHTED, Ipolweight(IPOL_WEIGHTED));
  EXPECT_EQ(IPOL_WEIGHTED, Ipolweight(IPOL_NORMAL));
  EXPECT_EQ(IPOL_EQUAL, Ipolweight(IPOL_EQUAL));

  // Ipolmin gives 0.5 for -1 and 0 for NaN, and keeps 0, 0.5 and 0.75.
  EXPECT_FLOAT_EQ(0.5f, Ipolmin(-1.0f));
  EXPECT_FLOAT_EQ(0.0f, Ipolmin(0.0f));
  EXPECT_FLOAT_EQ(0.0f, Ipolmin(kNaN));
  EXPECT_FLOAT_EQ(0.75f, Ipolmin(0.75f));
  EXPECT_FLOAT_EQ(0.5f, Ipolmin(0.5f));

  struct Name {
    int value;
    const char* mode;
    const char* weight;
  };
  const Name names[] = {{IPOL_NORMAL, "normal", "undefined"},
                        {IPOL_ANTIALIASED, "antialiased", "undefined"},
                        {IPOL_EQUAL, "undefined", "equal"},
                        {IPOL_WEIGHTED, "undefined", "weighted"},
                        {0, "undefined", "undefined"}};
  // A value from the other function's group, and 0, gives "undefined" from the name functions.
  for (const Name& n : names) {
    SCOPED_TRACE(n.value);
    EXPECT_STREQ(n.mode, Ipolmode2str(n.value));
    EXPECT_STREQ(n.weight, Ipolweight2str(n.value));
  }
}

}  // namespace
