// The key table's readings, the format names and the beam centre.
#include "fieldmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_support.h"

namespace {

// fieldmap_number turns a value string into an optional double in base units: "2_mm" gives 0.002,
// and a rotation with no unit is read as radians and turned into degrees (0.1 gives about 5.7296).
// Text that is not a number, or a missing key, gives an empty result.
TEST(FieldmapTest, NumbersAreReadWithTheirUnits) {
  const std::vector<HeaderPair> h = {{"DetectorRotation_1", "5_deg"},
                                     {"DetectorRotation_2", "0.1"},
                                     {"SampleDistance", "2_mm"},
                                     {"WaveLength", "1e-10"},
                                     {"Title", "Spheres: R=10 nm"}};
  EXPECT_EQ(fieldmap_number(h, "DetectorRotation_1"), 5.0);  // exactly, not through radians
  EXPECT_NEAR(*fieldmap_number(h, "DetectorRotation_2"), 0.1 * 180.0 / M_PI, 1e-12);
  EXPECT_DOUBLE_EQ(*fieldmap_number(h, "SampleDistance"), 0.002);
  EXPECT_EQ(fieldmap_number(h, "WaveLength"), 1e-10);
  EXPECT_FALSE(fieldmap_number(h, "Title"));
  EXPECT_FALSE(fieldmap_number(h, "PSize_1"));
}

// Matching ignores case ("a.NXS", "a.TIFF") and looks only at the text after the last dot of the
// file name itself, so a dotted folder such as "dir.h5/a" or a trailing ".gz" does not count.
// Anything unmatched, including no extension or "h55", gives kIxa.
TEST(FieldmapTest, FormatFollowsTheLastExtension) {
  const struct {
    const char* name;
    FileFormat format;
  } cases[] = {{"a.h5", FileFormat::kNexus},
               {"a.NXS", FileFormat::kNexus},
               {"dir.x/a.nx5", FileFormat::kNexus},
               {"a.tif", FileFormat::kTiff},
               {"a.TIFF", FileFormat::kTiff},
               {"a.ixa", FileFormat::kIxa},
               {"a.h5.gz", FileFormat::kIxa},
               {"dir.h5/a", FileFormat::kIxa},
               {"a", FileFormat::kIxa},
               {"a.h55", FileFormat::kIxa}};
  for (const auto& c : cases) EXPECT_EQ(fieldmap_format(c.name), c.format) << c.name;
}

// The beam centre against a ray traced through the rotation model of the tests: the beam
// runs along -x_3 of the lab; in the detector frame it has direction R^T (0, 0, -1) and meets
// the detector plane x_3 = -dis.
TEST(FieldmapTest, BeamCentreIsWhereTheBeamMeetsTheDetector) {
  const double r1 = 5.0, r2 = 2.0, r3 = 10.0, pix = 172e-6, dis = 2.0;
  const std::vector<HeaderPair> h = {{"Offset_1", "3"},
                                     {"Offset_2", "0"},
                                     {"Center_1", "30"},
                                     {"Center_2", "20"},
                                     {"PSize_1", "0.000172"},
                                     {"PSize_2", "0.000172"},
                                     {"SampleDistance", "2"},
                                     {"DetectorRotation_1", "5_deg"},
                                     {"DetectorRotation_2", "2_deg"},
                                     {"DetectorRotation_3", "10_deg"}};
  const double d = M_PI / 180.0;
  const test_support::Mat R = test_support::rotation(r1 * d, r2 * d, r3 * d);
  double v[3];
  // Row 2 of R, read as a vector, is R^T applied to (0, 0, 1); negating it gives the beam's
  // direction in the detector frame.
  for (int i = 0; i < 3; ++i) v[i] = -R[2][i];  // R^T (0, 0, -1)
  // Stretching v until its third component is -dis puts the point on the detector plane; its
  // in-plane parts are in metres and are divided by the pixel size below.
  const double scale = dis / -v[2];
  const auto bc = fieldmap_beam_centre(h);
  ASSERT_TRUE(bc);
  // The offset in pixels is added to Center_1 and Offset_1 (3) is subtracted; Offset_2 is 0, so y
  // has no such term.
  EXPECT_NEAR(bc->x, 30.0 + v[0] * scale / pix - 3.0, 1e-6);
  EXPECT_NEAR(bc->y, 20.0 + v[1] * scale / pix, 1e-6);

  // Untilted: the point of normal incidence; a given beam centre wins.
  const std::vector<HeaderPair> flat = {{"Center_1", "30.5"},
                                        {"Center_2", "20"},
                                        {"PSize_1", "1e-4"},
                                        {"PSize_2", "1e-4"},
                                        {"SampleDistance", "1"}};
  // With no rotation keys the beam hits at normal incidence, so the centre is Center_1 exactly,
  // 30.5.
  EXPECT_EQ(fieldmap_beam_centre(flat)->x, 30.5);
  std::vector<HeaderPair> given = flat;
  given.push_back({"BeamCenter_1", "7"});
  given.push_back({"BeamCenter_2", "8"});
  // BeamCenter_2 (8) replaces what Center_2 (20) would give.
  EXPECT_EQ(fieldmap_beam_centre(given)->y, 8.0);
  // Without pixel sizes and distance no centre can be derived, so the result is empty.
  EXPECT_FALSE(fieldmap_beam_centre(std::vector<HeaderPair>{{"Center_1", "1"}}));
}

TEST(FieldmapTest, StagedFileAppearsOnlyOnCommit) {
  test_support::ScopedTempDir dir;
  const std::string target = dir.file("out.h5");
  StagedFile staged;
  std::string reason;
  ASSERT_TRUE(staged_begin(target.c_str(), false, &staged, &reason)) << reason;
  // staged_begin creates only the temporary file named in staged.temp, not the target.
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::exists(staged.temp));
  ASSERT_TRUE(staged_commit(&staged, false, &reason)) << reason;
  EXPECT_TRUE(std::filesystem::exists(target));
  // One entry left shows that the commit moved the temporary file onto the target instead of
  // leaving it behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // An existing target is refused without overwrite, also when it appears after the start.
  EXPECT_FALSE(staged_begin(target.c_str(), false, &staged, &reason));
  EXPECT_NE(reason.find("exists"), std::string::npos);
  const std::string late = dir.file("late.h5");
  ASSERT_TRUE(staged_begin(late.c_str(), false, &staged, &reason));
  test_support::write_file(late, "theirs");
  // The commit checks the target again, so a file that appeared after the start is refused, not
  // replaced.
  EXPECT_FALSE(staged_commit(&staged, false, &reason));
  EXPECT_EQ(test_support::read_file(late), "theirs");
  // Two entries, out.h5 and late.h5, show that the refused commit also removed its temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
