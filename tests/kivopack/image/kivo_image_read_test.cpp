// Reading input images from files written by the data-file library: header keys, data,
// variance chain, history, options applied while reading, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ixaio.h"
#include "ixaio_internal.h"
#include "kivo_error.h"
#include "kivo_file.h"
#include "kivo_image.h"
#include "kivo_option.h"
#include "test_support.h"

namespace {

using test_support::ScopedTempDir;

constexpr int kBlocks = 3;  // output block 0, input blocks 1 and 2

struct Image {
  long num;
  long d1, d2;
  std::vector<float> data;
  long v1, v2;  // variance block dimensions, 0: none
  std::vector<std::pair<const char*, const char*>> keys;
};

std::vector<float> ramp(long n, float start, float step) {
  std::vector<float> v;
  for (long k = 0; k < n; ++k) v.push_back(start + step * static_cast<float>(k));
  return v;
}

// Image 1: 3 x 2, a variance block and the full geometry; image 2: a variance block of other
// dimensions; images 3 and 4: a bad key each; image 5: orientation 20; image 6: plain; image 7:
// stored with its first axis reversed.
const Image kImages[] = {
    {1,
     3,
     2,
     ramp(6, 1, 1),
     3,
     2,
     {{"Dummy", "-1"},
      {"Offset_1", "2"},
      {"Offset_2", "-4"},
      {"Center_1", "4.5"},
      {"PSize_1", "100_um"},
      {"PSize_2", "2e-4"},
      {"SampleDistance", "2.5"},
      {"WaveLength", "0.1_nm"},
      {"Title", "first image"},
      {"Time", "noon"},
      {"RasterOrientation", "1"},
      {"ProjectionType", "waxs"},
      {"AxisType_1", "Angle"},
      {"History-1", "orig -x 1"}}},
    {2, 2, 2, ramp(4, 1, 1), 3, 2, {}},
    {3, 2, 2, ramp(4, 1, 1), 0, 0, {{"Offset_1", "abc"}}},
    {4, 2, 2, ramp(4, 1, 1), 0, 0, {{"RasterOrientation", "99"}}},
    {5, 2, 2, ramp(4, 1, 1), 0, 0, {{"RasterOrientation", "20"}}},
    {6, 2, 2, ramp(4, 1, 1), 0, 0, {}},
    {7, 3, 2, ramp(6, 1, 1), 0, 0, {{"RasterOrientation", "-1,2"}}},
};

void write_input(const std::string& name) {
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_EQ(0, status) << name;
  for (const Image& im : kImages) {
    for (const auto& [key, value] : im.keys) {
      ASSERT_EQ(1, ixa_write_header_line(s, im.num, 1, key, value, &err, &status)) << key;
    }
    const long dim[] = {2, im.d1, im.d2};
    ASSERT_EQ(1, ixa_write_data(s, im.num, 1, dim, im.data.data(), MFloat, &err, &status));
    if (im.v1 > 0) {
      const long vdim[] = {2, im.v1, im.v2};
      const std::vector<float> var = ramp(im.v1 * im.v2, 0.1f, 0.1f);
      ASSERT_EQ(1, ixa_write_data(s, im.num, -1, vdim, var.data(), MFloat, &err, &status));
    }
  }
  ASSERT_EQ(1, ixa_close_data_file(s, &err, &status));
}

void set(IO_lvexp& o, const char* v) {
  snprintf(o.V, sizeof o.V, "%s", v);
  o.I = 1;
}
void set(IO_flexp& o, const char* v) {
  snprintf(o.V, sizeof o.V, "%s", v);
  o.I = 1;
}

class KivoImageRead : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    InitOptions("<usage>", "prog V1", nullptr, 1, cb_.get(), ib_.get(), kBlocks);
    input_ = dir_.file("in.ixa");
    write_input(input_);
    for (int k = 0; k < kBlocks; ++k) init_header_block(ihb_, k);
    ixa_history_new(KivoHistoryKey);
  }
  void TearDown() override {
    for (int k = 0; k < kBlocks; ++k) {
      free_image_memory(&ihb_[k]);
      int status = 0;
      CloseImageFile(cb_.get(), ib_.get(), k, &status);
    }
    FreeOptions(cb_.get());
    ixa_free_header(nullptr);
    ixaio::settings() = ixaio::Settings{};
  }

  void open_input(int blkno) {
    int status = -99;
    OpenImageFile(cb_.get(), ib_.get(), blkno, input_.c_str(), 1, IO_Old | IO_FileProtect, &status);
    ASSERT_EQ(Success, status);
  }

  int read(int blkno, long image, int* status, bool header_only = false) {
    num_[blkno] = image;
    *status = -99;
    return header_only ? ReadImageHeader(cb_.get(), ib_.get(), blkno, num_, ihb_, status)
                       : ReadImage(cb_.get(), ib_.get(), blkno, num_, ihb_, status);
  }

  std::vector<float> data(int blkno) const {
    const ImageHeaderBlock& h = ihb_[blkno];
    if (!h.Data) return {};
    return std::vector<float>(h.Data, h.Data + h.Dim[1] * h.Dim[2]);
  }
  std::vector<float> variance(int blkno) const {
    const ImageHeaderBlock& h = ihb_[blkno];
    if (!h.VarDat) return {};
    return std::vector<float>(h.VarDat, h.VarDat + h.Dim[1] * h.Dim[2]);
  }

  // The text of the final report of status, as the user sees it.
  static std::string report(int status) {
    testing::internal::CaptureStderr();
    ReportKivoStatus(status, 0);
    return testing::internal::GetCapturedStderr();
  }

  ScopedTempDir dir_;
  std::string input_;
  std::unique_ptr<CommandBlock> cb_ = std::make_unique<CommandBlock>();
  std::unique_ptr<ImageBlock[]> ib_ = std::make_unique<ImageBlock[]>(kBlocks);
  ImageHeaderBlock ihb_[kBlocks];
  long num_[kBlocks] = {1, 1, 1};
};

TEST_F(KivoImageRead, KeysDataAndVariance) {
  cb_->CreateVariance.V = 1;
  open_input(1);
  int status;
  ASSERT_EQ(1, read(1, 1, &status));
  ASSERT_EQ(Success, status);
  const ImageHeaderBlock& h = ihb_[1];
  EXPECT_EQ(1, h.I);
  EXPECT_EQ(1, h.ImNum);
  EXPECT_EQ(3, h.Dim[1]);
  EXPECT_EQ(2, h.Dim[2]);
  EXPECT_EQ(ramp(6, 1, 1), data(1));
  const std::vector<float> var = variance(1);
  ASSERT_EQ(6u, var.size());
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(0.1f + 0.1f * static_cast<float>(k), var[k]);

  // Every key present is read and flagged 1 (units evaluated).
  EXPECT_FLOAT_EQ(-1, h.Dummy.V);
  EXPECT_EQ(1, h.Dummy.I);
  EXPECT_FLOAT_EQ(0.1f, h.DDummy.V);  // derived from the dummy
  EXPECT_FLOAT_EQ(2, h.Offset[1].V);
  EXPECT_EQ(1, h.Offset[1].I);
  EXPECT_FLOAT_EQ(-4, h.Offset[2].V);
  EXPECT_FLOAT_EQ(4.5f, h.Center[1].V);
  EXPECT_EQ(1, h.Center[1].I);
  EXPECT_FLOAT_EQ(1e-4f, h.PixSiz[1].V);
  EXPECT_FLOAT_EQ(2e-4f, h.PixSiz[2].V);
  EXPECT_FLOAT_EQ(2.5f, h.SampleDistance.V);
  EXPECT_FLOAT_EQ(1e-10f, h.WaveLength.V);
  EXPECT_STREQ("first image", h.Title.V);
  EXPECT_EQ(1, h.Title.I);
  EXPECT_STREQ("noon", h.Time.V);
  EXPECT_EQ(1, h.Orientation.V);
  EXPECT_EQ(1, h.Orientation.I);
  EXPECT_EQ(IO_ProWaxs, h.Projection.V);
  EXPECT_EQ(1, h.Projection.I);
  EXPECT_EQ(IO_AxisTypeAngle, h.AxisType[1].V);
  EXPECT_EQ(1, h.AxisType[1].I);
  EXPECT_EQ(0, h.AxisType[2].I);
  EXPECT_EQ(0, h.Header.I);  // no pass option: no header copy
}

TEST_F(KivoImageRead, NoVarianceUnlessAsked) {
  open_input(1);
  int status;
  ASSERT_EQ(1, read(1, 1, &status));
  ASSERT_EQ(Success, status);
  EXPECT_EQ(nullptr, ihb_[1].VarDat);
  // With the run's var option but no variance block the variance is 0 everywhere.
  cb_->CreateVariance.V = 1;
  ASSERT_EQ(1, read(1, 6, &status));
  ASSERT_EQ(Success, status);
  EXPECT_EQ(ramp(4, 1, 1), data(1));
  EXPECT_EQ(std::vector<float>(4, 0.0f), variance(1));
}

TEST_F(KivoImageRead, VarianceOfOtherDimensionsFails) {
  cb_->CreateVariance.V = 1;
  open_input(1);
  int status;
  testing::internal::CaptureStderr();
  EXPECT_EQ(1, read(1, 2, &status));
  EXPECT_EQ(
      "ERROR: Dimensions of data array and variance array are different\n"
      "           2d data array[ 2, 2]\n"
      "       2d variance array[ 3, 2]\n",
      testing::internal::GetCapturedStderr());
  EXPECT_EQ(Failed, status);
  EXPECT_EQ(0, ihb_[1].I);
}

TEST_F(KivoImageRead, MissingImagesAndClosedFiles) {
  int status;
  // No open file: FileMustBeOpen, the image counts as missing.
  EXPECT_EQ(0, read(1, 1, &status));
  EXPECT_EQ(FileMustBeOpen, status);
  open_input(1);
  EXPECT_EQ(0, read(1, 9, &status));
  EXPECT_EQ(ExternalErrorReport, status);
  EXPECT_EQ(0, ihb_[1].I);
  EXPECT_EQ(0, ihb_[1].Dim[1]);
  EXPECT_NE(std::string::npos, report(status).find("CouldNotFindHeader"));
}

TEST_F(KivoImageRead, BadKeys) {
  open_input(1);
  struct Row {
    long image;
    int status;
    const char* key;  // the error message
  };
  const Row rows[] = {
      {3, ExternalErrorReport, "Offset_1"},          // not a number
      {4, InvalidOrientation, "RasterOrientation"},  // not an orientation of 3 axes
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.image);
    int status;
    // The image exists: a bad key is a fault of the image, not a missing image.
    EXPECT_EQ(1, read(1, r.image, &status));
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(0, ihb_[1].I);
    const std::string text = report(status);
    EXPECT_NE(std::string::npos, text.find(std::string("\n") + r.key + "\n")) << text;
  }
  // An orientation of three axes beyond the 16 of two-dimensional images is refused too
  // (the geometry completion already rejects it).
  int status;
  EXPECT_EQ(1, read(1, 5, &status));
  EXPECT_NE(Success, status);
  EXPECT_EQ(0, ihb_[1].I);
}

// The history lines of the input are taken over by block 1 only; they then appear in every
// output header written afterwards.
TEST_F(KivoImageRead, HistoryFromBlockOneOnly) {
  open_input(1);
  open_input(2);
  const std::string out = dir_.file("out.ixa");
  auto history_written = [&]() {
    int err = 0, st = 0;
    const int so = ixa_open_data_file(out.c_str(), "new", &err, &st);
    EXPECT_EQ(0, st);
    ImageHeaderBlock h;
    init_header_block(&h, 0);
    h.ImNum = 1;
    int status = -99;
    write_image_header(so, 1, cb_.get(), &h, &err, &status);
    EXPECT_EQ(Success, status);
    const long dim[] = {2, 1, 1};
    const float v = 0;
    ixa_write_data(so, 1, 1, dim, &v, MFloat, &err, &st);
    ixa_close_data_file(so, &err, &st);
    const int sr = ixa_open_data_file(out.c_str(), "read", &err, &st);
    char line[IO_len] = "";
    const int found = ixa_read_header_line(sr, 1, 1, "History-1", line, &err, &st);
    ixa_close_data_file(sr, &err, &st);
    return found ? std::string(line) : std::string("<none>");
  };
  int status;
  ASSERT_EQ(1, read(2, 1, &status));
  ASSERT_EQ(Success, status);
  EXPECT_EQ("<none>", history_written());
  ASSERT_EQ(1, read(1, 1, &status));
  ASSERT_EQ(Success, status);
  EXPECT_EQ("orig -x 1", history_written());
}

// Options of the input block act while reading: each row's options on image 1
// (3 x 2, values 1..6, dummy -1), the result pixel by pixel.
TEST_F(KivoImageRead, OptionsConditionTheImage) {
  struct Row {
    const char* name;
    std::function<void(ImageBlock&)> options;
    long d1, d2;
    std::vector<float> want;
  };
  const Row rows[] = {
      {"clip below 3", [](ImageBlock& b) { set(b.MinClip, "3"); }, 3, 2, {-1, -1, 3, 4, 5, 6}},
      {"clip above 4", [](ImageBlock& b) { set(b.MaxClip, "4"); }, 3, 2, {1, 2, 3, 4, -1, -1}},
      {"value program",
       [](ImageBlock& b) { set(b.Val, "_i1val*_i1val"); },
       3,
       2,
       {1, 4, 9, 16, 25, 36}},
      {"factor and constant",
       [](ImageBlock& b) {
         set(b.Factor, "2");
         set(b.Const, "0.5");
       },
       3,
       2,
       {2.5f, 4.5f, 6.5f, 8.5f, 10.5f, 12.5f}},
      {"bin 2 x 2 averaged",
       [](ImageBlock& b) { set(b.Bin[1], "2"), set(b.Bin[2], "2"); },
       1,
       1,
       {3}},
      {"gnaw 1 0 after clipping",
       [](ImageBlock& b) {
         set(b.MinClip, "2");
         set(b.Gnaw[1], "1");
       },
       3,
       2,
       {-1, -1, 3, 4, 5, 6}},
  };
  open_input(1);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    InitImageBlock(ib_.get(), 1);
    open_input(1);
    r.options(ib_[1]);
    int status;
    ASSERT_EQ(1, read(1, 1, &status));
    ASSERT_EQ(Success, status);
    EXPECT_EQ(r.d1, ihb_[1].Dim[1]);
    EXPECT_EQ(r.d2, ihb_[1].Dim[2]);
    const std::vector<float> got = data(1);
    ASSERT_EQ(r.want.size(), got.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_FLOAT_EQ(r.want[k], got[k]) << k;
  }
}

// An image stored in another raster orientation is read as stored, with its orientation;
// bringing it to the normal orientation reverses its first axis.
TEST_F(KivoImageRead, OrientationChange) {
  open_input(1);
  int status;
  ASSERT_EQ(1, read(1, 7, &status));
  ASSERT_EQ(Success, status);
  EXPECT_EQ(2, ihb_[1].Orientation.V);  // (-1, 2) is orientation 2
  EXPECT_EQ(ramp(6, 1, 1), data(1));
  kivo_tf_all_images(cb_.get(), ib_.get(), ihb_, 1, &status);
  ASSERT_EQ(Success, status);
  EXPECT_EQ(1, ihb_[1].Orientation.V);
  EXPECT_EQ((std::vector<float>{3, 2, 1, 6, 5, 4}), data(1));
}

// The trace of a read at debug level 2 names the routine and every stage it passes.
TEST_F(KivoImageRead, TraceLines) {
  open_input(1);
  set(ib_[1].Bin[1], "2");
  cb_->TestBit = 2;
  int status;
  testing::internal::CaptureStdout();
  const int result = read(1, 1, &status);
  const std::string out = testing::internal::GetCapturedStdout();
  cb_->TestBit = 0;
  ASSERT_EQ(1, result);
  ASSERT_EQ(Success, status);
  for (const char* line :
       {" ReadImage (blkno = 1)\n", " -- init_header_block (blkno=1)\n",
        " -- ixa_read_header_... (blkno=1)\n", " -- balance_header_block (blkno=1)\n",
        " -- allocate image (blkno=1)\n", " -- ixa_read_data (blkno=1): Dim_1=3, Dim_2=2\n",
        " --  read_kivo_image/condition_2d (blkno=1)\n", " --- rebin_float_2d\n"}) {
    EXPECT_NE(std::string::npos, out.find(line)) << line;
  }
  EXPECT_EQ((std::vector<float>{1.5f, 4.5f}), data(1));  // columns 1, 2 averaged; 3 dropped
}

// Header only: binning is simulated on the dimensions and the geometry.
TEST_F(KivoImageRead, HeaderOnlyWithBinning) {
  open_input(1);
  set(ib_[1].Bin[1], "2");
  set(ib_[1].Bin[2], "2");
  int status;
  ASSERT_EQ(1, read(1, 1, &status, true));
  ASSERT_EQ(Success, status);
  const ImageHeaderBlock& h = ihb_[1];
  EXPECT_EQ(1, h.I);
  EXPECT_EQ(nullptr, h.Data);
  EXPECT_EQ(1, h.Dim[1]);
  EXPECT_EQ(1, h.Dim[2]);
  EXPECT_FLOAT_EQ(1, h.Offset[1].V);
  EXPECT_FLOAT_EQ(-2, h.Offset[2].V);
  EXPECT_FLOAT_EQ(2.25f, h.Center[1].V);
  EXPECT_FLOAT_EQ(2e-4f, h.PixSiz[1].V);
  EXPECT_FLOAT_EQ(2, h.BinSiz[1].V);
  EXPECT_EQ(1, h.BinSiz[1].I);
}

TEST_F(KivoImageRead, PassKeepsHeaderCopy) {
  cb_->PassHeader.V = 1;
  open_input(1);
  int status;
  ASSERT_EQ(1, read(1, 1, &status));
  ASSERT_EQ(Success, status);
  EXPECT_EQ(1, ihb_[1].Header.I);
  EXPECT_STREQ("i1", ihb_[1].Header.V);
  // The copy can be written into another header.
  int err = 0, st = 0;
  const int s = ixa_open_data_file(dir_.file("copy.ixa").c_str(), "temp", &err, &st);
  ASSERT_EQ(1, ixa_write_header(s, 1, 1, "i1", &err, &st));
  char line[IO_len] = "";
  ASSERT_EQ(1, ixa_read_header_line(s, 1, 1, "Title", line, &err, &st));
  EXPECT_STREQ("first image", line);
  ixa_close_data_file(s, &err, &st);
  // Releasing the image releases the copy.
  free_image_memory(&ihb_[1]);
  EXPECT_EQ(0, ihb_[1].Header.I);
  EXPECT_EQ(0, ixa_free_header("i1"));
}

// A block on "/dev/null" reads nothing: its image is made of dummies with the dimensions
// that its options give.
TEST_F(KivoImageRead, DummyFileGivesDummyImage) {
  cb_->CreateVariance.V = 1;
  int status = -99;
  OpenImageFile(cb_.get(), ib_.get(), 1, "/dev/null", 1, 0, &status);
  ASSERT_EQ(Success, status);
  set(ib_[1].Dim[1], "4");
  set(ib_[1].Dim[2], "3");
  set(ib_[1].Dummy, "-7");
  ASSERT_EQ(1, read(1, 1, &status));
  ASSERT_EQ(Success, status);
  EXPECT_EQ(std::vector<float>(12, -7.0f), data(1));
  EXPECT_EQ(std::vector<float>(12, 0.0f), variance(1));
}

}  // namespace
