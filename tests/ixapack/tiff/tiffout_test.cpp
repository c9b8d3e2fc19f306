// The TIFF writer read back with libtiff.
#include "tiffout.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::ScopedTempDir;

// Each pair is expected in every page's description as its own "key = value" line.
const std::vector<HeaderPair> kHeader = {
    {"Title", "Spheres: R=10 nm"}, {"PSize_1", "0.000172"}, {"DetectorRotation_1", "5_deg"}};

struct Page {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, format = 0;
  std::string description;
  std::vector<float> data;
};

// read_pages opens the file with libtiff and returns an empty vector if that fails. Otherwise it
// collects one Page per directory until TIFFReadDirectory reports no more. Scanlines are read
// straight into floats, which fits only the 32-bit float samples the writer produces.
std::vector<Page> read_pages(const std::string& name) {
  std::vector<Page> pages;
  TIFF* t = TIFFOpen(name.c_str(), "r");
  if (!t) return pages;
  do {
    Page p;
    char* text = nullptr;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &p.format);
    // The description is left empty when the tag is absent.
    if (TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text)) p.description = text;
    p.data.resize(static_cast<std::size_t>(p.width) * p.height);
    for (std::uint32_t row = 0; row < p.height; ++row)
      TIFFReadScanline(t, p.data.data() + static_cast<std::size_t>(row) * p.width, row);
    pages.push_back(std::move(p));
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return pages;
}

TEST(TiffoutTest, OneFloatPagePerImageWithTheHeaderInTheDescription) {
  ScopedTempDir dir;
  const std::string name = dir.file("run.tif");
  std::vector<float> a(35), b(35);
  for (int i = 0; i < 35; ++i) {
    a[i] = i * 0.1f;
    // Large negative values check that the float bits pass through unchanged, not only small ones.
    b[i] = -1e30f / (i + 1);
  }
  std::string reason;
  TiffWriter* w = tiffout_open(name.c_str(), false, &reason);
  ASSERT_NE(w, nullptr) << reason;
  ASSERT_TRUE(tiffout_append(w, 7, 5, a.data(), kHeader, &reason)) << reason;
  // An image of 5 x 7 after a first image of 7 x 5 is refused, and the writer stays usable for the
  // next append.
  EXPECT_FALSE(tiffout_append(w, 5, 7, b.data(), kHeader, &reason));  // refused, nothing written
  EXPECT_NE(reason.find("differs from the first image's 7 x 5"), std::string::npos) << reason;
  ASSERT_TRUE(tiffout_append(w, 7, 5, b.data(), kHeader, &reason)) << reason;
  ASSERT_TRUE(tiffout_close(w, &reason)) << reason;
  const std::vector<Page> pages = read_pages(name);
  ASSERT_EQ(pages.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(pages[k].width, 7u);
    EXPECT_EQ(pages[k].height, 5u);
    EXPECT_EQ(pages[k].bits, 32);
    EXPECT_EQ(pages[k].format, SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(std::memcmp(pages[k].data.data(), (k ? b : a).data(), 35 * 4), 0);
    EXPECT_NE(pages[k].description.find("\nDetectorRotation_1 = 5_deg\n"), std::string::npos);
    EXPECT_NE(pages[k].description.find("\nTitle = Spheres: R=10 nm\n"), std::string::npos);
  }
}

TEST(TiffoutTest, FailuresGiveTheReasonAndLeaveNoFile) {
  ScopedTempDir dir;
  std::string reason;
  // A missing parent directory makes open fail, and the reason carries the system's error text.
  EXPECT_EQ(tiffout_open(dir.file("missing/run.tif").c_str(), false, &reason), nullptr);
  EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;

  const std::string name = dir.file("run.tif");
  test_support::write_file(name, "old");
  // With the overwrite flag false, an existing file is refused.
  EXPECT_EQ(tiffout_open(name.c_str(), false, &reason), nullptr);
  EXPECT_NE(reason.find("exists"), std::string::npos) << reason;

  std::vector<float> big(512 * 512, 2.0f);
  TiffWriter* w = tiffout_open(name.c_str(), true, &reason);
  ASSERT_NE(w, nullptr) << reason;
  bool ok;
  {
    // The 100000-byte size limit is far below the 512*512*4 = 1048576 data bytes, so the append or
    // the close must fail.
    test_support::FileSizeLimit limit(100000);
    ok = tiffout_append(w, 512, 512, big.data(), kHeader, &reason) && tiffout_close(w, &reason);
    limit.lift();
  }
  EXPECT_FALSE(ok);
  // If the system does not enforce the limit, the checks that follow cannot apply.
  if (ok) return;
  EXPECT_NE(reason.find("page 1"), std::string::npos) << reason;
  EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;
  // After the failure, abandoning the writer must leave the old content in place. Exactly one
  // directory entry may remain, so no leftover file is allowed.
  tiffout_abandon(w);
  EXPECT_EQ(test_support::read_file(name), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
