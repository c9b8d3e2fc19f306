// Masks pixel by pixel on a small image: the disc's edge, the holder arm, the module gaps
// and a mask file, drawn as pictures ('#' masked) so that a wrong pixel shows.
#include "orbiscat_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmpr.h"
#include "ixaio.h"
#include "kivo_error.h"
#include "test_support.h"

namespace {

constexpr long kDim1 = 9, kDim2 = 7;

// Rows i_2 = 0 .. 6 of the mask, '#' for a masked pixel.
std::vector<std::string> picture(const std::vector<unsigned char>& mask) {
  std::vector<std::string> rows;
  for (long i_2 = 0; i_2 < kDim2; ++i_2) {
    std::string row;
    for (long i_1 = 0; i_1 < kDim1; ++i_1) row += mask[i_1 + i_2 * kDim1] ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

struct Case {
  const char* name;
  MaskSpec spec;
  std::vector<std::string> rows;
};

TEST(MaskRows, PixelExactPictures) {
  // Pixels 1 mm by 2 mm, the beam on the centre of pixel (4, 3): a disc of 2 mm reaches
  // exactly the centres of (2, 3), (6, 3), (4, 2) and (4, 4), which count as covered.
  const MaskGrid grid{kDim1, kDim2, 1e-3, 2e-3, 4.0, 3.0};
  const Case cases[] = {
      {"disc, edge included",
       {2e-3, 0.0, ArmPlus1, 0, 0, 0, 0},
       {".........", ".........", "....#....", "..#####..", "....#....", ".........", "........."}},
      {"disc with an arm of 2.5 mm to decreasing axis 2",
       {2e-3, 2.5e-3, ArmMinus2, 0, 0, 0, 0},
       {"...###...", "...###...", "...###...", "..#####..", "....#....", ".........", "........."}},
      {"arm to decreasing axis 1",
       {1e-3, 1e-3, ArmMinus1, 0, 0, 0, 0},
       {".........", ".........", ".........", "######...", ".........", ".........", "........."}},
      {"arm to increasing axis 2",
       {2e-3, 2.5e-3, ArmPlus2, 0, 0, 0, 0},
       {".........", ".........", "....#....", "..#####..", "...###...", "...###...", "...###..."}},
      {"arm to increasing axis 1, narrower than a pixel but over the centres",
       {1e-3, 0.1e-3, ArmPlus1, 0, 0, 0, 0},
       {".........", ".........", ".........", "...######", ".........", ".........", "........."}},
      {"no disc, no arm",
       {0.0, 5e-3, ArmPlus1, 0, 0, 0, 0},
       {".........", ".........", ".........", ".........", ".........", ".........", "........."}},
      {"modules of 3 x 2 pixels, gaps of 1 and 2",
       {0.0, 0.0, ArmPlus1, 3, 2, 1, 2},
       {"...#...#.", "...#...#.", "#########", "#########", "...#...#.", "...#...#.", "#########"}},
      {"modules along axis 1 only",
       {0.0, 0.0, ArmPlus1, 4, 0, 2, 3},
       {"....##...", "....##...", "....##...", "....##...", "....##...", "....##...", "....##..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> mask(kDim1 * kDim2, 0);
    mask_rows(mask.data(), grid, c.spec, 0, kDim2);
    EXPECT_EQ(c.rows, picture(mask));
    // Rows done in two parts give the same mask.
    std::vector<unsigned char> parts(kDim1 * kDim2, 0);
    mask_rows(parts.data(), grid, c.spec, 4, kDim2);
    mask_rows(parts.data(), grid, c.spec, 0, 4);
    EXPECT_EQ(mask, parts);
  }
}

TEST(MaskArmEdge, Names) {
  const struct {
    const char* text;
    int edge;
  } names[] = {{"+1", ArmPlus1}, {"1", ArmPlus1},   {" -1 ", ArmMinus1}, {"+2", ArmPlus2},
               {"2", ArmPlus2},  {"-2", ArmMinus2}, {"3", ArmNone},      {"+1x", ArmNone},
               {"", ArmNone},    {"left", ArmNone}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.text);
    EXPECT_EQ(n.edge, mask_arm_edge(n.text));
  }
}

void write_mask(const std::string& name, long d1, long d2, const std::vector<float>& data,
                long d3 = 0) {
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_EQ(0, status);
  const long dim[] = {d3 > 0 ? 3 : 2, d1, d2, d3};
  ASSERT_EQ(1, ixa_write_data(s, 1, 1, dim, data.data(), MFloat, &err, &status));
  ASSERT_EQ(1, ixa_close_data_file(s, &err, &status));
}

TEST(MaskReadFile, NonZeroPixelsAreMaskedAndTheSizeMustMatch) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<float> data(kDim1 * kDim2, 0.0f);
  data[0] = 1.0f;
  data[10] = -3.5f;
  data[62] = 1e-30f;
  const std::string good = dir.file("mask.ixa"), small = dir.file("small.ixa");
  const std::string cube = dir.file("cube.ixa");
  write_mask(good, kDim1, kDim2, data);
  write_mask(small, kDim1, kDim2 - 1, std::vector<float>(kDim1 * (kDim2 - 1), 1.0f));
  // The first two dimensions fit, but two layers are no image of the output.
  write_mask(cube, kDim1, kDim2, std::vector<float>(kDim1 * kDim2 * 2, 1.0f), 2);

  // Ors into an existing mask.
  std::vector<unsigned char> mask(kDim1 * kDim2, 0);
  mask[5] = 1;
  int status = -1;
  mask_read_file(good.c_str(), kDim1, kDim2, &mask, &status);
  EXPECT_EQ(Success, status);
  EXPECT_EQ((std::vector<std::string>{"#....#...", ".#.......", ".........", ".........",
                                      ".........", ".........", "........#"}),
            picture(mask));

  std::vector<unsigned char> other;
  testing::internal::CaptureStderr();
  mask_read_file(small.c_str(), kDim1, kDim2, &other, &status);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(OutOfRange, status);
  EXPECT_EQ("ERROR: The mask file " + small + " has 9 x 6 pixels, the output image 9 x 7\n", err);
  EXPECT_TRUE(other.empty());

  testing::internal::CaptureStderr();
  mask_read_file(cube.c_str(), kDim1, kDim2, &other, &status);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(OutOfRange, status);
  EXPECT_EQ("ERROR: The mask file " + cube + " has 9 x 7 x 2 pixels, the output image 9 x 7\n",
            err);
  EXPECT_TRUE(other.empty());

  const std::string missing = dir.file("missing.ixa");
  testing::internal::CaptureStderr();
  mask_read_file(missing.c_str(), kDim1, kDim2, &other, &status);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(FileNotFound, status);
  EXPECT_NE(std::string::npos, err.find("ERROR: Cannot read the mask file " + missing + "\n"));
}

TEST(MaskReadFile, WholeGzipFileIsSizedFromItsHeaderBeforeItsDataAreInflated) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  // A compressed mask of the right size still reads.
  std::vector<float> data(kDim1 * kDim2, 0.0f);
  data[3] = 2.0f;
  const std::string good = dir.file("mask.ixa.gz");
  write_mask(good, kDim1, kDim2, data);
  std::vector<unsigned char> mask;
  int status = -1;
  mask_read_file(good.c_str(), kDim1, kDim2, &mask, &status);
  EXPECT_EQ(Success, status);
  ASSERT_EQ(static_cast<std::size_t>(kDim1 * kDim2), mask.size());
  EXPECT_EQ(1, mask[3]);

  // A header that declares a 16000 x 16000 float image, then 4 MiB of zeros as a second
  // member and bytes that are no gzip at all: inflating past the header would spend memory
  // and time on the zeros and then fail on the rubbish, with another message than the size's.
  const std::string header =
      "{\r\nIXA_DataBlockID = 1.Image.Psd ;\r\nIXA_BinarySize = 1024000000 ;\r\n"
      "Dim_1 = 16000 ;\r\nDim_2 = 16000 ;\r\nDataType = FloatIEEE32 ;\r\n\r\n}\n";
  auto gzip = [](const void* in, std::size_t n) {
    std::vector<unsigned char> out(n + n / 100 + 1024);
    std::size_t len = 0;
    int errval = 0;
    EXPECT_EQ(0, cmpr_deflate(out.data(), out.size(), in, n, GzipCompression, &len, &errval));
    out.resize(len);
    return out;
  };
  std::vector<unsigned char> bytes = gzip(header.data(), header.size());
  const std::vector<unsigned char> zeros = gzip(std::vector<char>(4 << 20, 0).data(), 4 << 20);
  bytes.insert(bytes.end(), zeros.begin(), zeros.end());
  for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<unsigned char>(0x5a));
  const std::string huge = dir.file("huge.ixa.gz");
  test_support::write_file(huge, bytes.data(), bytes.size());

  std::vector<unsigned char> other;
  testing::internal::CaptureStderr();
  mask_read_file(huge.c_str(), kDim1, kDim2, &other, &status);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(OutOfRange, status);
  // The scan's notes on the header's odd boundary first; the refusal ends the text.
  const std::string refusal =
      "ERROR: The mask file " + huge + " has 16000 x 16000 pixels, the output image 9 x 7\n";
  EXPECT_EQ(refusal, err.size() >= refusal.size() ? err.substr(err.size() - refusal.size()) : err);
  EXPECT_TRUE(other.empty());
}

TEST(MaskApplyRows, MaskedPixelsBecomeTheDummy) {
  std::vector<float> data = {1, 2, 3, 4, 5, 6};
  const std::vector<unsigned char> mask = {0, 1, 0, 1, 1, 0};
  EXPECT_EQ(2, mask_apply_rows(data.data(), mask.data(), 3, 1, 2, -1.0f));
  EXPECT_EQ((std::vector<float>{1, 2, 3, -1, -1, 6}), data);
}

}  // namespace
