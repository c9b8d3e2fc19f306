// The NeXus writer read back with libhdf5: the images bit for bit, the refusals before
// writing, and failures that leave no file.
#include "nexus.h"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::ScopedTempDir;

// Makes n floats that repeat with period 97 in steps of 0.37 from seed, with every fifth value
// lowered by 1e6; different seeds give different images.
std::vector<float> pattern(long n, float seed) {
  std::vector<float> v(n);
  for (long i = 0; i < n; ++i)
    v[i] = seed + static_cast<float>(i % 97) * 0.37f - (i % 5 == 0 ? 1e6f : 0);
  return v;
}

// Header pairs shared by the tests; the pixel sizes, centre and distance are enough for the writer
// to derive a beam centre.
const std::vector<HeaderPair> kHeader = {
    {"Title", "Spheres: R=10 nm"}, {"Dummy", "-1"},        {"PSize_1", "0.000172"},
    {"PSize_2", "0.0001"},         {"Center_1", "3"},      {"Center_2", "2"},
    {"SampleDistance", "2"},       {"WaveLength", "1e-10"}};

// The whole image dataset and its shape; empty when it cannot be read.
std::vector<float> read_images(const std::string& name, std::vector<hsize_t>* shape,
                               hsize_t* chunk_images = nullptr) {
  // Turns off libhdf5's automatic printing of error stacks, since a file that is absent or cannot
  // be read is an expected outcome here.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  std::vector<float> out;
  hid_t f = H5Fopen(name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (f < 0) return out;
  hid_t d = H5Dopen2(f, "/entry/data/data", H5P_DEFAULT);
  if (d >= 0) {
    hid_t s = H5Dget_space(d);
    // HDF5 gives the shape slowest axis first, so a stack of images reads as {images, dim_2,
    // dim_1}.
    shape->assign(H5Sget_simple_extent_ndims(s), 0);
    H5Sget_simple_extent_dims(s, shape->data(), nullptr);
    out.resize(H5Sget_simple_extent_npoints(s));
    H5Dread(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data());
    if (chunk_images) {
      hid_t p = H5Dget_create_plist(d);
      hsize_t chunk[3] = {0, 0, 0};
      H5Pget_chunk(p, 3, chunk);
      *chunk_images = chunk[0] == 1 && chunk[1] == (*shape)[1] && chunk[2] == (*shape)[2];
      H5Pclose(p);
    }
    H5Sclose(s);
    H5Dclose(d);
  }
  H5Fclose(f);
  return out;
}

// Counts the entries in the temporary folder, so a test can see that no temporary or partial file
// was left.
long files_in(const ScopedTempDir& dir) {
  return std::distance(std::filesystem::directory_iterator(dir.path()), {});
}

TEST(NexusTest, ImagesAreStoredBitForBitPlainAndCompressed) {
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    ScopedTempDir dir;
    const std::string name = dir.file("run.nxs");
    // Large enough that the compressed image is made of several pieces.
    const long d1 = 1031, d2 = 700;
    const std::vector<float> a = pattern(d1 * d2, 1.0f), b = pattern(d1 * d2, -2.5f);
    std::string reason;
    NexusWriter* w = nexus_open(name.c_str(), {compress, false}, {}, &reason);
    ASSERT_NE(w, nullptr) << reason;
    ASSERT_TRUE(nexus_append(w, d1, d2, a.data(), kHeader, &reason)) << reason;
    ASSERT_TRUE(nexus_append(w, d1, d2, b.data(), kHeader, &reason)) << reason;
    EXPECT_FALSE(std::filesystem::exists(name));  // only at the close
    ASSERT_TRUE(nexus_close(w, &reason)) << reason;
    std::vector<hsize_t> shape;
    hsize_t one_per_chunk = 0;
    const std::vector<float> got = read_images(name, &shape, &one_per_chunk);
    // Images of 1031 x 700 pixels read back as {2, 700, 1031}: dim_1 is the fastest axis, the last
    // in HDF5's order.
    ASSERT_EQ(shape, (std::vector<hsize_t>{2, 700, 1031}));
    EXPECT_TRUE(one_per_chunk);
    // memcmp over 4 bytes per float compares the stored bits, so the large negatives from pattern
    // must also come back exactly.
    EXPECT_EQ(std::memcmp(got.data(), a.data(), a.size() * 4), 0);
    EXPECT_EQ(std::memcmp(got.data() + a.size(), b.data(), b.size() * 4), 0);
    // Only the target remains, so the writer's temporary file is gone after nexus_close.
    EXPECT_EQ(files_in(dir), 1);
    if (compress) {
      // Two raw images take 4 bytes per pixel each, a.size() * 8 in all, so a smaller file shows
      // that compression took effect.
      EXPECT_LT(std::filesystem::file_size(name), a.size() * 8);
    }
  }
}

TEST(NexusTest, ImageOfAnotherSizeIsRefusedBeforeWriting) {
  ScopedTempDir dir;
  const std::string name = dir.file("run.h5");
  const std::vector<float> a = pattern(12, 0.0f), b = pattern(12, 5.0f);
  std::string reason;
  NexusWriter* w = nexus_open(name.c_str(), {}, {}, &reason);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(nexus_append(w, 4, 3, a.data(), kHeader, &reason));
  // 4 x 3 and 3 x 4 have the same pixel count, 12, so the refusal comes from comparing both
  // dimensions, not the total.
  EXPECT_FALSE(nexus_append(w, 3, 4, b.data(), kHeader, &reason));
  EXPECT_NE(reason.find("3 x 4 pixels differs from the first image's 4 x 3"), std::string::npos)
      << reason;
  ASSERT_TRUE(nexus_close(w, &reason)) << reason;
  std::vector<hsize_t> shape;
  const std::vector<float> got = read_images(name, &shape);
  // The refused image added nothing: one frame of 3 rows by 4 columns, equal to the first image.
  EXPECT_EQ(shape, (std::vector<hsize_t>{1, 3, 4}));
  EXPECT_EQ(got, a);
}

TEST(NexusTest, FailuresGiveTheReasonAndLeaveNoFile) {
  ScopedTempDir dir;
  std::string reason;
  // A folder that does not exist, and one that is a file.
  test_support::write_file(dir.file("plain"), "x");
  // Opening fails at once for a folder that is missing or is a regular file, and the reason
  // carries the system's error text.
  for (const char* name : {"missing/run.h5", "plain/run.h5"}) {
    EXPECT_EQ(nexus_open(dir.file(name).c_str(), {}, {}, &reason), nullptr);
    EXPECT_TRUE(reason.find("No such file") != std::string::npos ||
                reason.find("Not a directory") != std::string::npos)
        << reason;
  }
  // A full disk while the image is written (plain, or compressed, whose stream goes to the
  // file before HDF5 takes it): the system's reason, no file, the old one kept.
  const std::string name = dir.file("run.h5");
  test_support::write_file(name, "old");
  // 512 x 512 floats take 1048576 bytes raw, far above both size limits below.
  const std::vector<float> big = pattern(512 * 512, 1.0f);
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    NexusWriter* w = nexus_open(name.c_str(), {compress, true}, {}, &reason);
    ASSERT_NE(w, nullptr) << reason;
    bool ok;
    {
      // Writes past the limit fail with the system's "File too large"; the compressed run gets a
      // lower limit, 30000 against 100000 bytes.
      test_support::FileSizeLimit limit(compress ? 30000 : 100000);
      // The && stops at the first failure, so nexus_close runs only after a successful append.
      ok = nexus_append(w, 512, 512, big.data(), kHeader, &reason) && nexus_close(w, &reason);
      // The limit is lifted inside the block, so nothing after it runs under the limit.
      limit.lift();
    }
    EXPECT_FALSE(ok);
    // If the writes succeeded after all, the failure checks and nexus_abandon below do not apply,
    // so the test stops here.
    if (ok) return;
    EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;
    // After a failed append or close, nexus_abandon releases the writer and must leave the old
    // file untouched.
    nexus_abandon(w);
    EXPECT_EQ(test_support::read_file(name), "old");
    EXPECT_EQ(files_in(dir), 2);  // "plain" and the old file
  }
}

// A dataset's shape and its values as `T`; empty when it cannot be read.
template <class T>
std::vector<T> read_field(const std::string& name, const char* path, hid_t type,
                          std::vector<hsize_t>* shape) {
  // Unlike read_images, it leaves libhdf5's error printing as it is and reads into the memory type
  // the caller gives.
  std::vector<T> out;
  hid_t f = H5Fopen(name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  hid_t d = f >= 0 ? H5Dopen2(f, path, H5P_DEFAULT) : -1;
  if (d >= 0) {
    hid_t s = H5Dget_space(d);
    shape->assign(H5Sget_simple_extent_ndims(s), 0);
    H5Sget_simple_extent_dims(s, shape->data(), nullptr);
    out.resize(H5Sget_simple_extent_npoints(s));
    H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data());
    H5Sclose(s);
    H5Dclose(d);
  }
  if (f >= 0) H5Fclose(f);
  return out;
}

// A geometry that follows the image number is kept per image: the fields that change hold
// one value per image, with their attributes; those that stay are the first image's scalars.
TEST(NexusTest, GeometryThatChangesBetweenImagesIsKeptPerImage) {
  ScopedTempDir dir;
  const std::string name = dir.file("run.h5");
  const std::vector<float> image = pattern(12, 0.0f);
  std::string reason;
  NexusWriter* w = nexus_open(name.c_str(), {false, false}, {}, &reason);
  ASSERT_NE(w, nullptr) << reason;
  for (const char* distance : {"2", "2.5", "3"}) {
    // Each header gains DetectorRotation_1, so a change of distance also moves the beam centre;
    // only SampleDistance differs between the three images.
    std::vector<HeaderPair> header = kHeader;
    header.push_back({"DetectorRotation_1", "5_deg"});
    for (HeaderPair& p : header)
      if (p.key == "SampleDistance") p.value = distance;
    ASSERT_TRUE(nexus_append(w, 4, 3, image.data(), header, &reason)) << reason;
  }
  ASSERT_TRUE(nexus_close(w, &reason)) << reason;

  std::vector<hsize_t> shape;
  const auto distance =
      read_field<double>(name, "/entry/instrument/detector/distance", H5T_NATIVE_DOUBLE, &shape);
  // Three distances give a one-dimensional field of three values, in append order.
  EXPECT_EQ(shape, (std::vector<hsize_t>{3}));
  EXPECT_EQ(distance, (std::vector<double>{2.0, 2.5, 3.0}));
  // The beam meets a rotated detector farther from the centre the farther it stands.
  const auto centre = read_field<double>(name, "/entry/instrument/detector/beam_center_y",
                                         H5T_NATIVE_DOUBLE, &shape);
  ASSERT_EQ(shape, (std::vector<hsize_t>{3}));
  // Distances 2 and 2.5 under the same tilt give different centres, so beam_center_y also holds
  // one value per image.
  EXPECT_NE(centre[0], centre[1]);
  for (const char* path : {"/entry/instrument/detector/x_pixel_size",
                           "/entry/instrument/detector/transformations/rot1"}) {
    SCOPED_TRACE(path);
    // Pixel size and rotation are equal in all three headers, so each stays a scalar with an empty
    // shape.
    EXPECT_EQ(read_field<double>(name, path, H5T_NATIVE_DOUBLE, &shape).size(), 1u);
    EXPECT_TRUE(shape.empty());  // a scalar
  }
  // The field per image keeps its units.
  hid_t f = H5Fopen(name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  EXPECT_GT(H5Aexists_by_name(f, "/entry/instrument/detector/distance", "units", H5P_DEFAULT), 0);
  H5Fclose(f);
}

// Maps and mask that change between images become one frame per image from the first change
// on, the earlier frames repeating the first image's; those that stay keep one frame.
TEST(NexusTest, MapsAndMaskThatChangeBetweenImagesAreKeptPerImage) {
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    ScopedTempDir dir;
    const std::string name = dir.file("run.h5");
    const std::vector<float> image = pattern(12, 0.0f);
    const std::vector<float> q1 = pattern(12, 1.0f), q3 = pattern(12, 3.0f);
    const std::vector<float> omega = pattern(12, 7.0f);
    const std::vector<std::uint32_t> m1(12, 0), m2 = {1, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0, 1};
    // Builds the run information for one image: q is the argument, solid_angle is always omega,
    // and the mask is the one given.
    auto info = [&](const std::vector<float>& q, const std::vector<std::uint32_t>& mask) {
      NexusRunInfo run;
      run.maps = {{"q", "1/nm", q}, {"solid_angle", "sr", omega}};
      run.pixel_mask = mask;
      return run;
    };
    std::string reason;
    NexusWriter* w = nexus_open(name.c_str(), {compress, false}, info(q1, m1), &reason);
    ASSERT_NE(w, nullptr) << reason;
    ASSERT_TRUE(nexus_append(w, 4, 3, image.data(), kHeader, &reason)) << reason;
    // nexus_next_image sets the run information for the next append; here only the mask changes,
    // to m2.
    nexus_next_image(w, info(q1, m2));
    ASSERT_TRUE(nexus_append(w, 4, 3, image.data(), kHeader, &reason)) << reason;
    nexus_next_image(w, info(q3, {}));  // no mask bits: zeros
    ASSERT_TRUE(nexus_append(w, 4, 3, image.data(), kHeader, &reason)) << reason;
    ASSERT_TRUE(nexus_close(w, &reason)) << reason;

    std::vector<hsize_t> shape;
    const auto mask = read_field<std::int32_t>(name, "/entry/instrument/detector/pixel_mask",
                                               H5T_NATIVE_INT32, &shape);
    // The mask changes at the second image, giving three frames: m1, m2, and zeros for the third
    // image's empty mask.
    EXPECT_EQ(shape, (std::vector<hsize_t>{3, 3, 4}));
    std::vector<std::int32_t> want(m1.begin(), m1.end());
    want.insert(want.end(), m2.begin(), m2.end());
    want.insert(want.end(), 12, 0);
    EXPECT_EQ(mask, want);
    const auto q = read_field<float>(name, "/entry/geometry_maps/q", H5T_NATIVE_FLOAT, &shape);
    // q first changes at the third image, giving the frames q1, q1, q3 in that order.
    EXPECT_EQ(shape, (std::vector<hsize_t>{3, 3, 4}));
    std::vector<float> want_q = q1;
    want_q.insert(want_q.end(), q1.begin(), q1.end());
    want_q.insert(want_q.end(), q3.begin(), q3.end());
    EXPECT_EQ(q, want_q);
    const auto o =
        read_field<float>(name, "/entry/geometry_maps/solid_angle", H5T_NATIVE_FLOAT, &shape);
    // solid_angle is the same for every image, so it stays one 3 x 4 frame.
    EXPECT_EQ(shape, (std::vector<hsize_t>{3, 4}));
    EXPECT_EQ(o, omega);
    std::vector<hsize_t> image_shape;
    // Three images of 12 pixels each give 36 values.
    EXPECT_EQ(read_images(name, &image_shape).size(), 36u);
  }
}

// What the run knows beyond the header: mask bits, saturation, sample and program.
TEST(NexusTest, RunInformationGoesToItsFields) {
  ScopedTempDir dir;
  const std::string name = dir.file("run.nxs");
  NexusRunInfo run;
  run.program_version = "V9.1";
  run.command_line = "orbiscat -rad 10_nm run.nxs";
  run.model = "Schulz,10_nm,20";
  run.parameters = {{"radius", 1e-8, "m"}, {"z", 20, ""}};
  run.thickness = 1e-3;
  run.transmission = 0.25;
  run.saturation_value = 1048575;
  run.pixel_mask = {0, 1, 256, 257, 0, 0};
  const std::vector<float> a = pattern(6, 0.0f);
  std::string reason;
  NexusWriter* w = nexus_open(name.c_str(), {}, run, &reason);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(nexus_append(w, 3, 2, a.data(), kHeader, &reason)) << reason;
  ASSERT_TRUE(nexus_close(w, &reason)) << reason;
  hid_t f = H5Fopen(name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  // Reads a dataset as one double, or returns -1 when it cannot be opened.
  auto number = [&](const char* path) {
    double v = -1;
    hid_t d = H5Dopen2(f, path, H5P_DEFAULT);
    if (d >= 0) {
      H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &v);
      H5Dclose(d);
    }
    return v;
  };
  // Reads a string from a dataset, or from the named attribute of an object, taking as many bytes
  // as the stored type's size. The equality checks below therefore also require the stored text to
  // be exactly that long.
  auto text = [&](const char* path, const char* attribute) {
    hid_t o = H5Oopen(f, path, H5P_DEFAULT);
    hid_t a = attribute ? H5Aopen(o, attribute, H5P_DEFAULT) : -1;
    hid_t t = attribute ? H5Aget_type(a) : H5Dget_type(o);
    std::string v(H5Tget_size(t), '\0');
    if (attribute)
      H5Aread(a, t, v.data());
    else
      H5Dread(o, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
    H5Tclose(t);
    if (attribute) H5Aclose(a);
    H5Oclose(o);
    return v;
  };
  EXPECT_EQ(number("/entry/instrument/detector/saturation_value"), 1048575);
  EXPECT_EQ(number("/entry/sample/thickness"), 1e-3);
  EXPECT_EQ(number("/entry/sample/transmission"), 0.25);
  EXPECT_EQ(number("/entry/sample/model_parameters/radius"), 1e-8);
  // A parameter with an empty unit is still written as a number.
  EXPECT_EQ(number("/entry/sample/model_parameters/z"), 20);
  EXPECT_EQ(text("/entry/sample/model", nullptr), "Schulz,10_nm,20");
  EXPECT_EQ(text("/entry/program_name", "version"), "V9.1");
  EXPECT_EQ(text("/entry/program_name", "configuration"), run.command_line);
  EXPECT_EQ(text("/entry/sample/model_parameters/radius", "units"), "m");
  std::vector<std::int32_t> mask(6);
  hid_t d = H5Dopen2(f, "/entry/instrument/detector/pixel_mask", H5P_DEFAULT);
  ASSERT_GE(d, 0);
  H5Dread(d, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, mask.data());
  H5Dclose(d);
  // Mask values with higher bits, 256 and 257, come back unchanged as 32-bit integers.
  EXPECT_EQ(mask, (std::vector<std::int32_t>{0, 1, 256, 257, 0, 0}));
  H5Fclose(f);
}

TEST(NexusTest, CansasCurveRoundTripsAndRefusesBadInput) {
  ScopedTempDir dir;
  const std::string name = dir.file("curve.h5");
  const std::vector<double> q = {0.1, 0.2, 0.3}, i = {10, 5, 1}, e = {1, 0.5, 0.1};
  std::string reason;
  ASSERT_TRUE(nexus_write_cansas(name.c_str(), {}, q, i, e, "arbitrary", kHeader, {}, &reason))
      << reason;
  hid_t f = H5Fopen(name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  const struct {
    const char* field;
    const std::vector<double>& values;
  } fields[] = {{"Q", q}, {"I", i}, {"Idev", e}};
  for (const auto& c : fields) {
    hid_t d = H5Dopen2(f, (std::string("/sasentry01/sasdata01/") + c.field).c_str(), H5P_DEFAULT);
    ASSERT_GE(d, 0) << c.field;
    std::vector<double> got(3);
    H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, got.data());
    EXPECT_EQ(got, c.values) << c.field;
    H5Dclose(d);
  }
  H5Fclose(f);
  EXPECT_FALSE(
      nexus_write_cansas(dir.file("b.h5").c_str(), {}, q, i, e, "1/sr", kHeader, {}, &reason));
  // An intensity in "1/sr" is refused, and the reason names the unit.
  EXPECT_NE(reason.find("1/sr"), std::string::npos);
  // An intensity array shorter than Q and Idev, 2 values against 3, is also refused.
  EXPECT_FALSE(nexus_write_cansas(dir.file("c.h5").c_str(), {}, q, std::span(i).first(2), e, "1/cm",
                                  kHeader, {}, &reason));
  // Only curve.h5 exists, so neither refusal created a file.
  EXPECT_EQ(files_in(dir), 1);
}

}  // namespace
