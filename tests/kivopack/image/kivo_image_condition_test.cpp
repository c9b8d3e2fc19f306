// Conditioning of image data, stage by stage and in order, checked pixel by pixel against
// values worked out by hand in the cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kivo_image.h"
#include "numio.h"

namespace {

constexpr float kX = -1.0f;  // the dummy of most cases (tolerance 0.1)

struct Setting {
  IO_float MinClip{0, 0}, MaxClip{0, 0}, Factor{1, 0}, Const{0, 0};
  IO_long Gnaw_1{0, 0}, Gnaw_2{0, 0}, Bin_1{1, 0}, Bin_2{1, 0}, Ave{1, 1};
  const char* val = nullptr;  // value program in _v
  const char* err = nullptr;  // variance program in _v, _e
};

struct Case {
  const char* name;
  long dim_1, dim_2;
  float dummy;
  std::vector<float> data, var;  // var empty: no variance array
  Setting s;
  long out_1, out_2;
  std::vector<float> want, want_var;
};

// Float values made with malloc, as the header block owns them.
float* copy_of(const std::vector<float>& v) {
  if (v.empty()) return nullptr;
  float* p = static_cast<float*>(std::malloc(v.size() * sizeof(float)));
  for (std::size_t k = 0; k < v.size(); ++k) p[k] = v[k];
  return p;
}

NumProg* compile(const char* name, const char* text, int nvar) {
  int errval = 0;
  NumProg* p = nvar == 1 ? num_str2prog(name, text, nullptr, &errval, 1, "v")
                         : num_str2prog(name, text, nullptr, &errval, 2, "v", "e");
  EXPECT_EQ(0, errval) << text;
  return p;
}

// The header block of a case, conditioned; the caller releases it.
void run(const Case& c, ImageHeaderBlock* h, int simulate, int* status) {
  init_header_block(h, 0);
  h->Dim[0] = 2;
  h->Dim[1] = c.dim_1;
  h->Dim[2] = c.dim_2;
  h->Data = copy_of(c.data);
  h->VarDat = copy_of(c.var);
  h->Dummy = {c.dummy, 1};
  h->DDummy = {0.1f, 1};
  IO_prog val{nullptr, 0}, err{nullptr, 0};
  if (c.s.val) val = {compile("testval", c.s.val, 1), 1};
  if (c.s.err) err = {compile("testerr", c.s.err, 2), 1};
  h->Val = val;
  h->ErrVal = err;
  condition_2d(h, c.s.MinClip, c.s.MaxClip, c.s.Gnaw_1, c.s.Gnaw_2, c.s.Bin_1, c.s.Bin_2, val, err,
               c.s.Factor, c.s.Const, c.s.Ave, simulate, 0, status);
}

std::vector<float> values(const float* p, long n) {
  return p ? std::vector<float>(p, p + n) : std::vector<float>{};
}

// A d1 x d2 image of the values 1, 2, ... with one invalid pixel at column c, row r.
std::vector<float> one_hole(long d1, long d2, long c, long r) {
  std::vector<float> v;
  for (long k = 0; k < d1 * d2; ++k) v.push_back(static_cast<float>(k + 1));
  v[r * d1 + c] = kX;
  return v;
}

// Data from a picture: 'x' invalid, '.' the original value.
std::vector<float> from_mask(const std::vector<float>& orig, const std::vector<std::string>& m) {
  std::vector<float> v = orig;
  std::size_t k = 0;
  for (const std::string& row : m) {
    for (char ch : row) {
      if (ch == 'x') v[k] = kX;
      ++k;
    }
  }
  return v;
}

Setting clip(float lo, int loI, float hi, int hiI) {
  Setting s;
  s.MinClip = {lo, loI};
  s.MaxClip = {hi, hiI};
  return s;
}
Setting gnaw(long g1, long g2) {
  Setting s;
  s.Gnaw_1 = {g1, 1};
  s.Gnaw_2 = {g2, 1};
  return s;
}
Setting bin(long b1, long b2, long ave) {
  Setting s;
  s.Bin_1 = {b1, 1};
  s.Bin_2 = {b2, 1};
  s.Ave = {ave, 1};
  return s;
}
Setting program(const char* val, const char* err) {
  Setting s;
  s.val = val;
  s.err = err;
  return s;
}
Setting factor(float f, float k) {
  Setting s;
  s.Factor = {f, 1};
  s.Const = {k, 1};
  return s;
}

const std::vector<float> kHole7x5 = one_hole(7, 5, 3, 2);

const Case kCases[] = {
    // Clipping: valid values below/above the limits become the dummy, their variance -1.
    {"clip min 0, dummy -1",
     4,
     1,
     kX,
     {-3, 2, -0.5f, kX},
     {1, 1, 1, 1},
     clip(0, 1, 0, 0),
     4,
     1,
     {kX, 2, kX, kX},
     {-1, 1, -1, 1}},
    {"clip min 0, dummy 0 (not defined)",
     4,
     1,
     0,
     {-3, 2, -0.5f, 7},
     {},
     clip(0, 1, 0, 0),
     4,
     1,
     {0, 2, 0, 7},
     {}},
    {"clip max 5, dummy -1",
     4,
     1,
     kX,
     {6, 2, 5, kX},
     {},
     clip(0, 0, 5, 1),
     4,
     1,
     {kX, 2, 5, kX},
     {}},
    {"clip both, no dummy", 4, 1, 0, {-9, 2, 9, 4}, {}, clip(1, 1, 3, 1), 4, 1, {1, 2, 3, 3}, {}},
    // Gnawing: the ellipse around the invalid pixel at column 3, row 2.
    {"gnaw 1 1",
     7,
     5,
     kX,
     kHole7x5,
     {},
     gnaw(1, 1),
     7,
     5,
     from_mask(kHole7x5, {".......", "..xxx..", "..xxx..", "..xxx..", "......."}),
     {}},
    {"gnaw 2 1", 7, 5, kX, kHole7x5, std::vector<float>(35, 2.0f), gnaw(2, 1), 7, 5,
     from_mask(kHole7x5, {".......", "..xxx..", ".xxxxx.", "..xxx..", "......."}),
     from_mask(std::vector<float>(35, 2.0f),
               {".......", "..xxx..", ".xxxxx.", "..xxx..", "......."})},
    {"gnaw negative widths do nothing", 7, 5, kX, kHole7x5, {}, gnaw(-2, 0), 7, 5, kHole7x5, {}},
    // Binning: only valid pixels count; incomplete blocks are dropped.
    {"bin 2x2 average, one invalid",
     2,
     2,
     kX,
     {1, kX, 2, 3},
     {0.5f, 9, 0.5f, 0.5f},
     bin(2, 2, 1),
     1,
     1,
     {2},
     {1.5f / 9}},
    {"bin 2x2 sum, one invalid",
     2,
     2,
     kX,
     {1, kX, 2, 3},
     {0.5f, 9, -1, 0.5f},
     bin(2, 2, 0),
     1,
     1,
     {6},
     {1.0f}},
    {"bin 2x1 block without valid pixel",
     4,
     1,
     kX,
     {kX, kX, 4, 6},
     {1, 1, 1, 1},
     bin(2, 1, 1),
     2,
     1,
     {kX, 5},
     {-1, 0.5f}},
    {"bin 0 counts as 1", 3, 2, kX, {1, 2, 3, 4, 5, 6}, {}, bin(0, 2, 0), 3, 1, {5, 7, 9}, {}},
    // Value program 2 * v: variance (f(v + sqrt var) - f(v))^2.
    {"value program doubles",
     3,
     1,
     kX,
     {10, kX, 1},
     {4, 3, 0},
     program("2*_v", nullptr),
     3,
     1,
     {20, kX, 2},
     {16, -1, 0}},
    {"value program without its variable",
     2,
     1,
     kX,
     {10, 3},
     {4, 9},
     program("7", nullptr),
     2,
     1,
     {7, 7},
     {0, 0}},
    {"value program failing on a pixel keeps it",
     2,
     1,
     kX,
     {4, 0},
     {},
     program("1/_v", nullptr),
     2,
     1,
     {0.25f, 0},
     {}},
    {"variance program",
     3,
     1,
     kX,
     {10, kX, 2},
     {4, 3, -1},
     program(nullptr, "_v+_e"),
     3,
     1,
     {10, kX, 2},
     {14, -1, 2}},
    // Factor and constant: v * f + c, variance * f^2.
    {"factor 2 constant 1",
     3,
     1,
     kX,
     {3, kX, 0},
     {0.5f, 1, kX},
     factor(2, 1),
     3,
     1,
     {7, kX, 1},
     {2, 4, kX}},
};

TEST(KivoImageCondition, StagesPixelByPixel) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ImageHeaderBlock h;
    int status = -99;
    run(c, &h, 0, &status);
    EXPECT_EQ(Success, status);
    EXPECT_EQ(c.out_1, h.Dim[1]);
    EXPECT_EQ(c.out_2, h.Dim[2]);
    const long n = c.out_1 * c.out_2;
    const std::vector<float> got = values(h.Data, n);
    ASSERT_EQ(c.want.size(), got.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(c.want[k], got[k], 1e-6) << "pixel " << k;
    }
    if (!c.want_var.empty()) {
      const std::vector<float> gotv = values(h.VarDat, n);
      ASSERT_EQ(c.want_var.size(), gotv.size());
      for (std::size_t k = 0; k < gotv.size(); ++k) {
        EXPECT_NEAR(c.want_var[k], gotv[k], 1e-6) << "variance " << k;
      }
    }
    free_image_memory(&h);
  }
}

// The stages run in a fixed order: clipping before binning before the factor. With the
// factor first, the negative products would be clipped away and the result would differ.
TEST(KivoImageCondition, StagesRunInOrder) {
  Case c{"order", 4, 1, kX, {-5, 3, 4, 6}, {}, {}, 2, 1, {-3, -5}, {}};
  c.s.MinClip = {0, 1};
  c.s.Bin_1 = {2, 1};
  c.s.Factor = {-1, 1};
  c.s.Const = {0, 1};
  ImageHeaderBlock h;
  int status = -99;
  run(c, &h, 0, &status);
  ASSERT_EQ(Success, status);
  ASSERT_EQ(2, h.Dim[1]);
  // clip: -1 3 4 6; bin 2x1 averaging valid pixels: 3, 5; factor -1: -3, -5.
  EXPECT_FLOAT_EQ(-3, h.Data[0]);
  EXPECT_FLOAT_EQ(-5, h.Data[1]);
  free_image_memory(&h);
}

// Binning moves the geometry with the pixels, also when only simulated (header only).
TEST(KivoImageCondition, BinningUpdatesGeometry) {
  for (int simulate : {0, 1}) {
    SCOPED_TRACE(simulate ? "simulated" : "with data");
    std::vector<float> data;
    for (long r = 0; r < 7; ++r) {
      for (long c = 0; c < 10; ++c) data.push_back(static_cast<float>(c + 10 * r));
    }
    ImageHeaderBlock h;
    int status = -99;
    init_header_block(&h, 0);
    h.Dim[0] = 2;
    h.Dim[1] = 10;
    h.Dim[2] = 7;
    h.Data = simulate ? nullptr : copy_of(data);
    h.Offset[1] = {3, 1};
    h.Offset[2] = {6, 1};
    h.PixSiz[1] = {1e-4f, 1};
    h.PixSiz[2] = {2e-4f, 1};
    h.Center[1] = {4.5f, 1};
    h.Center[2] = {-3, 1};
    h.BinSiz[2] = {2, 0};
    condition_2d(&h, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {3, 1}, {3, 1}, {nullptr, 0}, {nullptr, 0},
                 {1, 0}, {0, 0}, {1, 1}, simulate, 0, &status);
    ASSERT_EQ(Success, status);
    EXPECT_EQ(3, h.Dim[1]);
    EXPECT_EQ(2, h.Dim[2]);
    EXPECT_FLOAT_EQ(1, h.Offset[1].V);
    EXPECT_FLOAT_EQ(2, h.Offset[2].V);
    EXPECT_FLOAT_EQ(3e-4f, h.PixSiz[1].V);
    EXPECT_FLOAT_EQ(6e-4f, h.PixSiz[2].V);
    EXPECT_FLOAT_EQ(1.5f, h.Center[1].V);
    EXPECT_FLOAT_EQ(-1, h.Center[2].V);
    EXPECT_FLOAT_EQ(3, h.BinSiz[1].V);
    EXPECT_FLOAT_EQ(6, h.BinSiz[2].V);
    EXPECT_EQ(1, h.BinSiz[1].I);
    EXPECT_EQ(1, h.BinSiz[2].I);
    if (simulate) {
      EXPECT_EQ(nullptr, h.Data);
    } else {
      // Mean of columns 3c..3c+2 and rows 3r..3r+2 of c + 10 r: (3c + 1) + 10 (3r + 1).
      for (long r = 0; r < 2; ++r) {
        for (long col = 0; col < 3; ++col) {
          EXPECT_FLOAT_EQ(static_cast<float>((3 * col + 1) + 10 * (3 * r + 1)), h.Data[r * 3 + col])
              << col << "," << r;
        }
      }
    }
    free_image_memory(&h);
  }
}

TEST(KivoImageCondition, FactorAndConstantThresholds) {
  // Factor 1 and constant 0 (within their thresholds) leave the data alone; the smallest
  // change beyond them does not.
  float data[] = {3, -1, 5};
  transform_float_2d(data, 3, 1, 0, 0.1f, 1.0f, 1e-31f);
  EXPECT_FLOAT_EQ(3, data[0]);
  transform_float_2d(data, 3, 1, -1, 0.1f, 1.0f, 0.5f);
  EXPECT_FLOAT_EQ(3.5f, data[0]);
  EXPECT_FLOAT_EQ(-1, data[1]);  // invalid pixel untouched
  EXPECT_FLOAT_EQ(5.5f, data[2]);
}

TEST(KivoImageCondition, NothingWithoutData) {
  // Null arrays and empty or negative sizes are accepted without touching memory.
  clip_data_2d(nullptr, nullptr, 3, 3, -1, 0.1f, 0, 1, 0, 0);
  int status = -99;
  gnaw_data_2d(nullptr, nullptr, 3, 3, -1, 0.1f, 1, 1, &status);
  EXPECT_EQ(Success, status);
  float one = -1;
  gnaw_data_2d(&one, nullptr, -3, 3, -1, 0.1f, 1, 1, &status);
  EXPECT_EQ(Success, status);
  long d1 = 5, d2 = 5;
  rebin_float_2d(nullptr, nullptr, &d1, &d2, -1, 0.1f, 2, 2, 1);
  transform_float_2d(nullptr, 3, 3, 0, 0.1f, 2, 1);
  EXPECT_EQ(5, d1);
}

TEST(KivoImageCondition, ShowText) {
  const std::string text = KivoImageShow();
  EXPECT_EQ(0u,
            text.find("        image values (input block N): -i<N>val <expression(_i<N>val)>\n"));
  EXPECT_NE(std::string::npos, text.find("\n\n     EX:  -i1err \"max(0,_i1val+1)"));
  EXPECT_EQ(')', text.back());
}

}  // namespace
