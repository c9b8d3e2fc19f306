// The converter on Ixa files written here: every image goes over, images of another size are
// refused before the output exists.
#include "convert.h"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ixaio.h"
#include "test_support.h"

namespace {

// An Ixa file of images of the given sizes (value k + pixel index in image k).
void write_images(const std::string& name, const std::vector<std::pair<long, long>>& sizes) {
  int err = 0, status = 0;
  const int s = ixa_open_data_file(name.c_str(), "new", &err, &status);
  ASSERT_GE(s, 0);
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    long dim[] = {2, sizes[k].first, sizes[k].second};
    std::vector<float> data(dim[1] * dim[2]);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(k + i);
    ixa_write_header_string(s, k + 1, 1, "PSize_1", "0.0001", &err, &status);
    ixa_write_header_string(s, k + 1, 1, "Beamline", "ID 99", &err, &status);
    ixa_write_data(s, k + 1, 1, dim, data.data(), MFloat, &err, &status);
    ASSERT_EQ(status, 0);
  }
  ixa_close_data_file(s, &err, &status);
}

TEST(ConvertTest, ImagesOfOneSizeConvertOthersAreRefusedWithoutOutput) {
  test_support::ScopedTempDir dir;
  const std::string same = dir.file("same.ixa"), mixed = dir.file("mixed.ixa");
  write_images(same, {{5, 4}, {5, 4}});
  write_images(mixed, {{5, 4}, {4, 5}});
  for (const char* out : {"out.h5", "out.tiff"}) {
    SCOPED_TRACE(out);
    std::string reason;
    EXPECT_TRUE(convert_file(same.c_str(), dir.file(out).c_str(), {}, &reason)) << reason;
    EXPECT_TRUE(std::filesystem::exists(dir.file(out)));
    const std::string refused = dir.file(std::string("mixed_") + out);
    EXPECT_FALSE(convert_file(mixed.c_str(), refused.c_str(), {}, &reason));
    EXPECT_NE(reason.find("image 2: image of 4 x 5 pixels differs"), std::string::npos) << reason;
    EXPECT_FALSE(std::filesystem::exists(refused));
  }
  {
    // Keys outside the key table go over too, into the header copy.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t f = H5Fopen(dir.file("out.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    EXPECT_GT(H5Lexists(f, "/entry/ixa_header/Beamline", H5P_DEFAULT), 0);
    EXPECT_GT(H5Lexists(f, "/entry/ixa_header/PSize_1", H5P_DEFAULT), 0);
    H5Fclose(f);
  }
  std::string reason;
  EXPECT_FALSE(convert_file(same.c_str(), dir.file("out.png").c_str(), {}, &reason));
  EXPECT_NE(reason.find("selects no format"), std::string::npos) << reason;
  EXPECT_FALSE(convert_file(dir.file("none.ixa").c_str(), dir.file("x.h5").c_str(), {}, &reason));
  EXPECT_NE(reason.find("CouldNotOpenFile"), std::string::npos) << reason;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

}  // namespace
