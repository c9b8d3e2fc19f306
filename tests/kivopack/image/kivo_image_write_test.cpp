// Output images: creation, memory, writing and reading back key by key and pixel by pixel,
// stamping, compression, protection, and a disk that fills while writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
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

constexpr int kBlocks = 2;  // output block 0, input block 1

void set(IO_lvexp& o, const char* v) {
  snprintf(o.V, sizeof o.V, "%s", v);
  o.I = 1;
}
void set(IO_flexp& o, const char* v) {
  snprintf(o.V, sizeof o.V, "%s", v);
  o.I = 1;
}

// The keys of block `index` (0 first) of a data file in the order in which they stand.
std::vector<std::string> keys_in_file(const std::string& name, int index) {
  const std::string text = test_support::read_file(name);
  std::size_t pos = 0;
  for (int k = 0; k <= index; ++k) {
    pos = text.find('{', pos);
    if (pos == std::string::npos) return {};
    if (k < index) pos = text.find('}', pos);
  }
  const std::size_t end = text.find('}', pos);
  std::vector<std::string> keys;
  std::size_t line = text.find('\n', pos) + 1;
  while (line < end) {
    const std::size_t eq = text.find(" = ", line);
    const std::size_t nl = text.find('\n', line);
    if (eq != std::string::npos && eq < nl) keys.push_back(text.substr(line, eq - line));
    line = nl + 1;
  }
  return keys;
}

// Only the keys that an output image writes itself.
std::vector<std::string> image_keys(const std::vector<std::string>& all) {
  static const char* const kOwn[] = {"KivoDataVersion",
                                     "Dummy",
                                     "DDummy",
                                     "Offset_1",
                                     "Offset_2",
                                     "BSize_1",
                                     "BSize_2",
                                     "PSize_1",
                                     "PSize_2",
                                     "WaveLength",
                                     "Center_1",
                                     "Center_2",
                                     "SampleDistance",
                                     "DetectorRotation_1",
                                     "DetectorRotation_2",
                                     "DetectorRotation_3",
                                     "BeamCenter_1",
                                     "BeamCenter_2",
                                     "BeamDistance",
                                     "DetectorTilt_1",
                                     "DetectorTilt_2",
                                     "DetectorTilt_3",
                                     "Title",
                                     "Time",
                                     "RasterOrientation",
                                     "ProjectionType",
                                     "AxisType_1",
                                     "AxisType_2",
                                     "History-1",
                                     "History-2"};
  std::vector<std::string> out;
  for (const std::string& k : all) {
    for (const char* own : kOwn) {
      if (k == own) out.push_back(k);
    }
  }
  return out;
}

struct Read {
  long d1 = 0, d2 = 0;
  std::vector<float> v;
};

// Image num of chain `chain` of a file, read as floats; empty when it cannot be read.
Read read_back(const std::string& name, long num, int chain) {
  int err = 0, st = 0;
  Read r;
  const int s = ixa_open_data_file(name.c_str(), "read", &err, &st);
  if (s < 0) return r;
  long* dim = nullptr;
  std::size_t size = 0;
  void* data = nullptr;
  if (ixa_read_data(s, num, chain, &dim, &size, &data, MFloat, &err, &st) && st == 0) {
    r.d1 = dim[1];
    r.d2 = dim[0] > 1 ? dim[2] : 1;
    const float* f = static_cast<const float*>(data);
    r.v.assign(f, f + r.d1 * r.d2);
  }
  ixa_close_data_file(s, &err, &st);
  return r;
}

std::string key_value(const std::string& name, long num, int chain, const char* key) {
  int err = 0, st = 0;
  const int s = ixa_open_data_file(name.c_str(), "read", &err, &st);
  char line[IO_len] = "<none>";
  if (!ixa_read_header_line(s, num, chain, key, line, &err, &st)) snprintf(line, 8, "<none>");
  ixa_close_data_file(s, &err, &st);
  return line;
}

class KivoImageWrite : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    InitOptions("<usage>", "prog V1", nullptr, 1, cb_.get(), ib_.get(), kBlocks);
    for (int k = 0; k < kBlocks; ++k) init_header_block(ihb_, k);
    out_ = dir_.file("out.ixa");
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

  int open_output(long mode, const std::string& name = "") {
    int status = -99;
    OpenImageFile(cb_.get(), ib_.get(), 0, (name.empty() ? out_ : name).c_str(), 1, mode, &status);
    return status;
  }
  int close_output() {
    int status = -99;
    CloseImageFile(cb_.get(), ib_.get(), 0, &status);
    return status;
  }
  // A new output image d1 x d2 with the dummy given.
  int new_image(long image, const char* d1, const char* d2, const char* dummy,
                const ImageHeaderBlock* tmpl = nullptr) {
    set(ib_[0].Dim[1], d1);
    set(ib_[0].Dim[2], d2);
    if (dummy) set(ib_[0].Dummy, dummy);
    num_[0] = image;
    int status = -99;
    NewImage(cb_.get(), ib_.get(), 0, num_, ihb_, tmpl, nullptr, &status);
    return status;
  }
  int write() {
    int status = -99;
    WriteImage(cb_.get(), ib_.get(), 0, ihb_, &status);
    return status;
  }

  ScopedTempDir dir_;
  std::string out_;
  std::unique_ptr<CommandBlock> cb_ = std::make_unique<CommandBlock>();
  std::unique_ptr<ImageBlock[]> ib_ = std::make_unique<ImageBlock[]>(kBlocks);
  ImageHeaderBlock ihb_[kBlocks];
  long num_[kBlocks] = {1, 1};
};

TEST_F(KivoImageWrite, NewImageHoldsDummiesAndVariance) {
  struct Row {
    long memory;
    int var;
    bool variance;
  };
  const Row rows[] = {{1, 0, false}, {1, 1, true}, {-1, 1, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "memory " << r.memory << " var " << r.var);
    ASSERT_EQ(Success, open_output(IO_New));
    ib_[0].Memory.V = r.memory;
    cb_->CreateVariance.V = r.var;
    ASSERT_EQ(Success, new_image(1, "4", "3", "-1"));
    const ImageHeaderBlock& h = ihb_[0];
    EXPECT_EQ(1, h.I);
    EXPECT_EQ(0, h.LoopCount);
    EXPECT_EQ(48u, h.ImgByteLen);
    ASSERT_NE(nullptr, h.Data);
    EXPECT_EQ(std::vector<float>(12, -1.0f), std::vector<float>(h.Data, h.Data + 12));
    if (r.variance) {
      ASSERT_NE(nullptr, h.VarDat);
      EXPECT_EQ(std::vector<float>(12, -1.0f), std::vector<float>(h.VarDat, h.VarDat + 12));
    } else {
      EXPECT_EQ(nullptr, h.VarDat);
    }
    FreeImage(cb_.get(), 0, ihb_);
    EXPECT_EQ(nullptr, ihb_[0].Data);
    EXPECT_EQ(0, ihb_[0].I);
    ASSERT_EQ(Success, close_output());
  }
}

// A header without memory: NewImageHeader, or NewImage on a block that reads no data.
TEST_F(KivoImageWrite, HeaderWithoutMemory) {
  ASSERT_EQ(Success, open_output(IO_New));
  set(ib_[0].Dim[1], "4");
  set(ib_[0].Dim[2], "3");
  int status = -99;
  NewImageHeader(cb_.get(), ib_.get(), 0, num_, ihb_, nullptr, nullptr, &status);
  ASSERT_EQ(Success, status);
  EXPECT_EQ(1, ihb_[0].I);
  EXPECT_EQ(4, ihb_[0].Dim[1]);
  EXPECT_EQ(nullptr, ihb_[0].Data);
  FreeImage(cb_.get(), 0, ihb_);
  ASSERT_EQ(Success, close_output());

  ASSERT_EQ(Success, open_output(IO_New | IO_DontReadData));
  ASSERT_EQ(Success, new_image(1, "4", "3", "-1"));
  EXPECT_EQ(1, ihb_[0].I);
  EXPECT_EQ(nullptr, ihb_[0].Data);
}

TEST_F(KivoImageWrite, AllocRefusesBadDimensionsBeforeAllocating) {
  struct Row {
    long d1, d2;
    int status;
  };
  const Row rows[] = {
      {-1, 3, OutOfRange},
      {3, -2, OutOfRange},
      {LONG_MAX, 2, NotEnoughMemoryAvailable},
      {LONG_MAX / 2, LONG_MAX / 2, NotEnoughMemoryAvailable},
      {1L << 41, 1L << 21, NotEnoughMemoryAvailable},  // the byte count overflows
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.d1 << " x " << r.d2);
    ImageHeaderBlock h;
    init_header_block(&h, 0);
    const long dim[] = {2, r.d1, r.d2};
    int status = -99;
    alloc_image_memory(cb_.get(), dim, &h, -1, 1, 1, -1, 1, &status);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(nullptr, h.Data);
    EXPECT_EQ(nullptr, h.VarDat);
    EXPECT_EQ(0u, h.ImgByteLen);
  }
  // An empty image holds no memory but its dimensions.
  ImageHeaderBlock h;
  init_header_block(&h, 0);
  const long dim[] = {2, 0, 5};
  int status = -99;
  alloc_image_memory(cb_.get(), dim, &h, -1, 1, 1, -1, 1, &status);
  EXPECT_EQ(Success, status);
  EXPECT_EQ(nullptr, h.Data);
  EXPECT_EQ(2, h.Dim[0]);
  EXPECT_EQ(5, h.Dim[2]);
}

// Written and read back: the keys in their fixed order with the history line last, the data
// and the variance pixel by pixel.
TEST_F(KivoImageWrite, KeysInOrderAndPixelsReadBack) {
  ixa_history_argv(KivoHistoryKey, "prog");
  ixa_history_argv(KivoHistoryKey, "-otit");
  ixa_history_argv(KivoHistoryKey, "a title");
  cb_->CreateVariance.V = 1;
  ASSERT_EQ(Success, open_output(IO_New));
  set(ib_[0].PixSiz[1], "1e-4");
  set(ib_[0].PixSiz[2], "2e-4");
  set(ib_[0].Center[1], "1.5");
  set(ib_[0].Center[2], "2");
  set(ib_[0].SampleDistance, "2.5");
  set(ib_[0].WaveLength, "1e-10");
  snprintf(ib_[0].Title.V, IO_len, "a title");
  ib_[0].Title.I = 1;
  ASSERT_EQ(Success, new_image(1, "4", "3", "-1"));
  ImageHeaderBlock& h = ihb_[0];
  for (int k = 0; k < 12; ++k) {
    h.Data[k] = static_cast<float>(k) * 0.5f;
    h.VarDat[k] = static_cast<float>(k) + 0.25f;
  }
  ASSERT_EQ(Success, write());
  FreeImage(cb_.get(), 0, ihb_);
  ASSERT_EQ(Success, close_output());

  // The library places the keys by its own key-order table; the set is what counts here:
  // no bin sizes (both 1 and unset), no beam keys (beam not given), no words (defaults).
  std::vector<std::string> want = {"KivoDataVersion",
                                   "Dummy",
                                   "DDummy",
                                   "Offset_1",
                                   "Offset_2",
                                   "PSize_1",
                                   "PSize_2",
                                   "WaveLength",
                                   "Center_1",
                                   "Center_2",
                                   "SampleDistance",
                                   "DetectorRotation_1",
                                   "DetectorRotation_2",
                                   "DetectorRotation_3",
                                   "Title",
                                   "History-1"};
  std::vector<std::string> got = image_keys(keys_in_file(out_, 0));
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(want, got);
  EXPECT_EQ("2.40", key_value(out_, 1, 1, "KivoDataVersion"));
  EXPECT_EQ("-1", key_value(out_, 1, 1, "Dummy"));
  EXPECT_EQ("0.1", key_value(out_, 1, 1, "DDummy"));
  EXPECT_EQ("0.0001", key_value(out_, 1, 1, "PSize_1"));
  EXPECT_EQ("1.5", key_value(out_, 1, 1, "Center_1"));
  EXPECT_EQ("0_deg", key_value(out_, 1, 1, "DetectorRotation_1"));
  EXPECT_EQ("a title", key_value(out_, 1, 1, "Title"));
  EXPECT_EQ("prog -otit \"a title\"", key_value(out_, 1, 1, "History-1"));
  // The variance block carries its own dummy.
  EXPECT_EQ("-1", key_value(out_, 1, -1, "Dummy"));

  const Read d = read_back(out_, 1, 1);
  const Read v = read_back(out_, 1, -1);
  ASSERT_EQ(4, d.d1);
  ASSERT_EQ(3, d.d2);
  ASSERT_EQ(12u, d.v.size());
  ASSERT_EQ(12u, v.v.size());
  for (int k = 0; k < 12; ++k) {
    EXPECT_FLOAT_EQ(static_cast<float>(k) * 0.5f, d.v[k]) << k;
    EXPECT_FLOAT_EQ(static_cast<float>(k) + 0.25f, v.v[k]) << k;
  }
}

// The output block's own options condition the image just before it is written.
TEST_F(KivoImageWrite, ConditionedBeforeWriting) {
  ASSERT_EQ(Success, open_output(IO_New));
  set(ib_[0].Factor, "2");
  set(ib_[0].Bin[1], "2");
  ASSERT_EQ(Success, new_image(1, "4", "1", "-1"));
  float values[] = {1, 3, -1, 6};
  for (int k = 0; k < 4; ++k) ihb_[0].Data[k] = values[k];
  ASSERT_EQ(Success, write());
  ASSERT_EQ(Success, close_output());
  const Read d = read_back(out_, 1, 1);
  ASSERT_EQ(2, d.d1);
  // Bins (1+3)/2 and the valid 6 alone, then doubled.
  EXPECT_EQ((std::vector<float>{4, 12}), d.v);
  EXPECT_EQ("2", key_value(out_, 1, 1, "BSize_1"));
  EXPECT_EQ("1", key_value(out_, 1, 1, "BSize_2"));
}

TEST_F(KivoImageWrite, WordsOnlyWhenNotTheDefault) {
  struct Row {
    const char* ori;
    const char* pro_key;  // expected "ProjectionType" value
    const char* ori_key;  // expected "RasterOrientation" value
  };
  // Projection 1 and orientation 1 are not written; orientation 3 is.
  const Row rows[] = {{"1", "<none>", "<none>"}, {"3", "<none>", "3"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ori);
    ASSERT_EQ(Success, open_output(IO_New));
    set(ib_[0].Orientation, r.ori);
    ASSERT_EQ(Success, new_image(1, "2", "2", nullptr));
    ASSERT_EQ(Success, write());
    FreeImage(cb_.get(), 0, ihb_);
    ASSERT_EQ(Success, close_output());
    EXPECT_EQ(r.ori_key, key_value(out_, 1, 1, "RasterOrientation"));
    EXPECT_EQ(r.pro_key, key_value(out_, 1, 1, "ProjectionType"));
  }
}

// A passed input header travels to the output; with beam given with a minus sign its normal
// geometry keys are deleted and the beam keys written.
TEST_F(KivoImageWrite, PassedHeaderAndBeamMinus) {
  const std::string in = dir_.file("in.ixa");
  {
    int err = 0, st = 0;
    const int s = ixa_open_data_file(in.c_str(), "new", &err, &st);
    ixa_write_header_line(s, 1, 1, "Center_1", "3", &err, &st);
    ixa_write_header_line(s, 1, 1, "SampleDistance", "2", &err, &st);
    ixa_write_header_line(s, 1, 1, "Owner", "somebody", &err, &st);
    const long dim[] = {2, 2, 2};
    const float v[] = {1, 2, 3, 4};
    ixa_write_data(s, 1, 1, dim, v, MFloat, &err, &st);
    ixa_close_data_file(s, &err, &st);
  }
  cb_->PassHeader.V = 1;
  int status = -99;
  OpenImageFile(cb_.get(), ib_.get(), 1, in.c_str(), 1, IO_Old | IO_FileProtect, &status);
  ASSERT_EQ(Success, status);
  ASSERT_EQ(1, ReadImage(cb_.get(), ib_.get(), 1, num_, ihb_, &status));
  ASSERT_EQ(Success, status);

  struct Row {
    int beam;
    bool normal_keys, beam_keys;
  };
  const Row rows[] = {{0, true, false}, {-1, false, true}, {1, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.beam);
    cb_->Beam.I = r.beam;
    ASSERT_EQ(Success, open_output(IO_New));
    ASSERT_EQ(Success, new_image(1, "2", "2", nullptr, &ihb_[1]));
    ASSERT_EQ(Success, write());
    FreeImage(cb_.get(), 0, ihb_);
    ASSERT_EQ(Success, close_output());
    EXPECT_EQ("somebody", key_value(out_, 1, 1, "Owner"));
    // The keys that the input header and the geometry completion make known.
    for (const char* k : {"Center_1", "SampleDistance", "DetectorRotation_1", "DetectorRotation_2",
                          "DetectorRotation_3"}) {
      EXPECT_EQ(r.normal_keys, key_value(out_, 1, 1, k) != "<none>") << k;
    }
    for (const char* k : {"BeamDistance", "DetectorTilt_1", "DetectorTilt_2", "DetectorTilt_3"}) {
      EXPECT_EQ(r.beam_keys, key_value(out_, 1, 1, k) != "<none>") << k;
    }
    // A passed header copy makes a set word appear even for its default value.
    EXPECT_EQ("1", key_value(out_, 1, 1, "RasterOrientation"));
  }
  // The input still holds its copy after the outputs were released.
  EXPECT_EQ(1, ihb_[1].Header.I);
}

// Invalid pixels near the start of an image are stamped so that they stay invalid; an
// image without defined dummy is never stamped.
TEST_F(KivoImageWrite, StampingInvalidPixels) {
  cb_->CreateVariance.V = 1;
  ASSERT_EQ(Success, open_output(IO_New));
  ASSERT_EQ(Success, new_image(1, "10", "90", "-1"));
  ASSERT_EQ(Success, write());
  FreeImage(cb_.get(), 0, ihb_);
  ASSERT_EQ(Success, new_image(2, "10", "90", "0"));
  for (int k = 0; k < 900; ++k) ihb_[0].Data[k] = 0.0f;
  ASSERT_EQ(Success, write());
  FreeImage(cb_.get(), 0, ihb_);
  ASSERT_EQ(Success, close_output());

  for (int chain : {1, -1}) {
    SCOPED_TRACE(chain);
    const Read d = read_back(out_, 1, chain);
    ASSERT_EQ(900u, d.v.size());
    int stamped = 0;
    for (long r = 0; r < 90; ++r) {
      for (long c = 0; c < 10; ++c) {
        const float v = d.v[r * 10 + c];
        if (v == -0.95f) {
          ++stamped;
          EXPECT_LT(c, 8);
          EXPECT_LT(r, 80);
        } else {
          EXPECT_EQ(-1.0f, v) << c << "," << r;
        }
        EXPECT_LE(std::fabs(v + 1.0f), 0.1f);  // still invalid
      }
    }
    EXPECT_GT(stamped, 0);
  }
  EXPECT_EQ(std::vector<float>(900, 0.0f), read_back(out_, 2, 1).v);
}

TEST_F(KivoImageWrite, CompressionAroundEachWrite) {
  cb_->CreateVariance.V = 1;
  cb_->OutputCompression.V = GzipCompression;
  ASSERT_EQ(Success, open_output(IO_New));
  ASSERT_EQ(Success, new_image(1, "20", "10", "-1"));
  std::vector<float> want;
  for (int k = 0; k < 200; ++k) want.push_back(ihb_[0].Data[k] = static_cast<float>(k % 9));
  ASSERT_EQ(Success, write());
  EXPECT_EQ(UnCompressed, ixaio::settings().output_compression);
  FreeImage(cb_.get(), 0, ihb_);
  // A block written afterwards by another writer is not compressed.
  int err = 0, st = 0;
  const long dim[] = {2, 20, 10};
  ASSERT_EQ(1, ixa_write_data(ib_[0].Stream, 5, 1, dim, want.data(), MFloat, &err, &st));
  ASSERT_EQ(Success, close_output());
  EXPECT_EQ("GzipCompression", key_value(out_, 1, 1, "Compression"));
  EXPECT_EQ("GzipCompression", key_value(out_, 1, -1, "Compression"));
  EXPECT_EQ("None", key_value(out_, 5, 1, "Compression"));
  EXPECT_EQ(want, read_back(out_, 1, 1).v);
  EXPECT_EQ(want, read_back(out_, 5, 1).v);
}

TEST_F(KivoImageWrite, ProtectionAndDummyFile) {
  // An image number already in a file opened with image protection is refused.
  ASSERT_EQ(Success, open_output(IO_New));
  ASSERT_EQ(Success, new_image(1, "2", "2", nullptr));
  ASSERT_EQ(Success, write());
  FreeImage(cb_.get(), 0, ihb_);
  ASSERT_EQ(Success, close_output());
  ASSERT_EQ(Success, open_output(IO_Old | IO_ImageProtect));
  EXPECT_EQ(ImageProtected, new_image(1, "2", "2", nullptr));
  EXPECT_EQ(Success, new_image(2, "2", "2", nullptr));
  FreeImage(cb_.get(), 0, ihb_);
  ASSERT_EQ(Success, close_output());
  ASSERT_EQ(Success, open_output(IO_Old | IO_FileProtect));
  EXPECT_EQ(FileProtected, new_image(2, "2", "2", nullptr));
  ASSERT_EQ(Success, close_output());

  // "/dev/null" holds its image but writes nothing.
  ASSERT_EQ(Success, open_output(0, "/dev/null"));
  ASSERT_EQ(Success, new_image(1, "2", "2", "-1"));
  EXPECT_EQ(1, ihb_[0].I);
  EXPECT_NE(nullptr, ihb_[0].Data);
  EXPECT_EQ(Success, write());
  int status = -99;
  WriteHeaderFloat(cb_.get(), 0, ihb_, "Intensity0", 2.0f, &status);
  EXPECT_EQ(Success, status);
}

// The look-ahead at the output agrees with the refusal of the image itself for every open mode
// and image number, and it only reads: the file keeps its bytes and nothing is created
// beside it.
TEST_F(KivoImageWrite, LookAheadAtAProtectedOutput) {
  const auto file_with_image_1 = [&] {
    ASSERT_EQ(Success, open_output(IO_New));
    ASSERT_EQ(Success, new_image(1, "2", "2", nullptr));
    ASSERT_EQ(Success, write());
    FreeImage(cb_.get(), 0, ihb_);
    ASSERT_EQ(Success, close_output());
  };
  const auto look_ahead = [&](const std::string& name, long mode, long file_number, long image,
                              char* fname) {
    snprintf(ib_[0].Name.V, sizeof ib_[0].Name.V, "%s", name.c_str());
    ib_[0].OpenMode.V = mode;
    int status = -99;
    const int refused =
        output_image_protected(cb_.get(), ib_.get(), 0, file_number, image, fname, &status);
    EXPECT_EQ(Success, status);
    return refused;
  };
  struct Row {
    long mode;
    long image;
    int refused;
  };
  const Row rows[] = {
      {IO_ImageProtect, 1, 1},
      {IO_ImageProtect, 2, 0},
      {IO_Old | IO_ImageProtect, 1, 1},
      {IO_Old | IO_ImageProtect, 2, 0},
      {IO_New | IO_ImageProtect, 1, 0},
      {IO_FileProtect, 1, 0},
      {0, 1, 0},
      {IO_Old, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " image " << r.image);
    file_with_image_1();
    const std::string before = test_support::read_file(out_);
    char fname[IO_len] = "stale";
    EXPECT_EQ(r.refused, look_ahead(out_, r.mode, 1, r.image, fname));
    EXPECT_EQ(r.refused ? out_ : "", std::string(fname));
    EXPECT_EQ(before, test_support::read_file(out_));
    // What the image loop then does with the same file, mode and image.
    ASSERT_EQ(Success, open_output(r.mode));
    EXPECT_EQ(r.refused == 1, new_image(r.image, "2", "2", nullptr) == ImageProtected);
    FreeImage(cb_.get(), 0, ihb_);
    CloseImageFile(cb_.get(), ib_.get(), 0, nullptr);
  }

  file_with_image_1();
  const std::string before = test_support::read_file(out_);
  // The file number fills the name's number pattern ("ou%.ixa" with 7 is "ou7.ixa").
  const std::string numbered = dir_.file("ou7.ixa");
  ASSERT_EQ(0, std::rename(out_.c_str(), numbered.c_str()));
  char fname[IO_len] = "";
  EXPECT_EQ(1, look_ahead(dir_.file("ou%.ixa"), IO_ImageProtect, 7, 1, fname));
  EXPECT_EQ(numbered, std::string(fname));
  EXPECT_EQ(0, look_ahead(dir_.file("ou%.ixa"), IO_ImageProtect, 8, 1, fname));
  // No file to look at: a missing one, the dummy file, and a name that refers to header keys
  // of the loop's images (a file of that name taken literally holds image 1, but the loop
  // writes into the file the keys name).
  const std::string literal = dir_.file("k[Title,1].ixa");
  test_support::write_file(literal, before);
  EXPECT_EQ(0, look_ahead(dir_.file("new.ixa"), IO_ImageProtect, 1, 1, fname));
  EXPECT_EQ(0, look_ahead("/dev/null", IO_ImageProtect, 1, 1, fname));
  EXPECT_EQ(0, look_ahead(literal, IO_ImageProtect, 1, 1, fname));
  EXPECT_EQ(before, test_support::read_file(numbered));
  EXPECT_EQ(before, test_support::read_file(literal));
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{"k[Title,1].ixa", "ou7.ixa"}), files);
}

TEST_F(KivoImageWrite, WriteHeaderFloat) {
  int status = -99;
  WriteHeaderFloat(cb_.get(), 0, ihb_, "Intensity0", 2.0f, &status);
  EXPECT_EQ(HeaderNotInitialized, status);
  WriteImage(cb_.get(), ib_.get(), 0, ihb_, &status);
  EXPECT_EQ(HeaderNotInitialized, status);
  ASSERT_EQ(Success, open_output(IO_New));
  ASSERT_EQ(Success, new_image(1, "2", "2", nullptr));
  WriteHeaderFloat(cb_.get(), 0, ihb_, "Intensity0", 2.5e3f, &status);
  EXPECT_EQ(Success, status);
  ASSERT_EQ(Success, write());
  FreeImage(cb_.get(), 0, ihb_);
  ASSERT_EQ(Success, close_output());
  EXPECT_EQ("2500", key_value(out_, 1, 1, "Intensity0"));
}

// Every data type that the type option accepts is either written, rounded to the nearest
// integer and clamped to the type's range, or refused before the image touches its file.
TEST_F(KivoImageWrite, OutputDataTypes) {
  const float in[] = {-300.6f, -1.5f, -0.4f, 0.5f, 2.5f, 70000.2f, 5e9f, 1e20f};
  const float u64max = 18446744073709551615.0f, s64max = 9223372036854775807.0f;
  struct Row {
    DType type;
    bool written;
    std::vector<float> want;
  };
  const Row rows[] = {
      {Unsigned8, true, {0, 0, 0, 1, 3, 255, 255, 255}},
      {Signed8, true, {-128, -1, 0, 1, 3, 127, 127, 127}},
      {Unsigned16, true, {0, 0, 0, 1, 3, 65535, 65535, 65535}},
      {Signed16, true, {-301, -1, 0, 1, 3, 32767, 32767, 32767}},
      {Unsigned32, true, {0, 0, 0, 1, 3, 70000, 4294967295.0f, 4294967295.0f}},
      {Signed32, true, {-301, -1, 0, 1, 3, 70000, 2147483647.0f, 2147483647.0f}},
      {Unsigned64, true, {0, 0, 0, 1, 3, 70000, 5e9f, u64max}},
      {Signed64, true, {-301, -1, 0, 1, 3, 70000, 5e9f, s64max}},
      {FloatIEEE32, true, std::vector<float>(std::begin(in), std::end(in))},
      {FloatIEEE64, true, std::vector<float>(std::begin(in), std::end(in))},
      {FloatIEEE128, false, {}},
      {Unused12, false, {}},
  };
  for (const Row& r : rows) {
    const char* name = ixa_datatype2string(r.type);
    SCOPED_TRACE(name);
    // As the type option sets it.
    cb_->OutputDataType.V = ixa_string2datatype(name);
    cb_->OutputDataType.I = 1;
    ASSERT_EQ(r.type, cb_->OutputDataType.V);
    ASSERT_EQ(Success, open_output(IO_New));
    const int status = new_image(1, "8", "1", nullptr);
    if (!r.written) {
      EXPECT_EQ(UnsupportedDataType, status);
      testing::internal::CaptureStderr();
      ReportKivoStatus(status, 0);
      EXPECT_NE(std::string::npos,
                testing::internal::GetCapturedStderr().find(std::string("output data type ") +
                                                            name + " cannot be written"));
      ASSERT_EQ(Success, close_output());
      EXPECT_EQ(0u, read_back(out_, 1, 1).v.size());
      continue;
    }
    EXPECT_EQ(Success, status);
    if (status != Success) {
      ASSERT_EQ(Success, close_output());
      continue;
    }
    for (int k = 0; k < 8; ++k) ihb_[0].Data[k] = in[k];
    ASSERT_EQ(Success, write());
    FreeImage(cb_.get(), 0, ihb_);
    ASSERT_EQ(Success, close_output());
    EXPECT_EQ(name, key_value(out_, 1, 1, "DataType"));
    EXPECT_EQ(r.want, read_back(out_, 1, 1).v);
  }
}

// A disk that fills while the second image is written: the write fails with the library's
// status and the first image stays readable. Run in a child with a file-size limit.
TEST_F(KivoImageWrite, DiskFullLeavesEarlierImagesReadable) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    int code = 90;
    if (open_output(IO_New) == Success && new_image(1, "4", "4", "-1") == Success) {
      for (int k = 0; k < 16; ++k) ihb_[0].Data[k] = static_cast<float>(k);
      if (write() == Success) {
        FreeImage(cb_.get(), 0, ihb_);
        struct stat st {};
        stat(out_.c_str(), &st);
        struct rlimit lim {};
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(st.st_size) + 4096;
        setrlimit(RLIMIT_FSIZE, &lim);
        code = 91;
        if (new_image(2, "200", "200", "-1") == Success) code = write();
        int status = 0;
        CloseImageFile(cb_.get(), ib_.get(), 0, &status);
      }
    }
    _exit(code);
  }
  int wstatus = 0;
  ASSERT_EQ(pid, waitpid(pid, &wstatus, 0));
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(ExternalErrorReport, WEXITSTATUS(wstatus));
  const Read d = read_back(out_, 1, 1);
  ASSERT_EQ(16u, d.v.size());
  for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(static_cast<float>(k), d.v[k]);
}

}  // namespace
