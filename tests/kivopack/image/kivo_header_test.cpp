// Header blocks: initial values, copies, the detector parameter set, beam update, output
// defaults and common orientation.
#include "kivo_header.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "kivo_header_test_util.h"
#include "sx.h"
#include "test_support.h"

using kivo_header_test::ImageRun;
using kivo_header_test::report;
using kivo_header_test::set_opt;
using kivo_header_test::set_read;
using testing::HasSubstr;

namespace {

// The 0x5a fill makes every field wrong before init_header_block(ihb, 1), so each check proves
// that a value was set; only element 1 is checked.
TEST(HeaderBlock, InitialValues) {
  ImageHeaderBlock ihb[2];
  std::memset(static_cast<void*>(ihb), 0x5a, sizeof ihb);  // garbage that must be replaced
  init_header_block(ihb, 1);
  const ImageHeaderBlock& h = ihb[1];
  EXPECT_EQ(1, h.blkno);
  EXPECT_EQ(0, h.I);
  EXPECT_EQ(-1, h.Stream);
  EXPECT_EQ(nullptr, h.Data);
  EXPECT_EQ(nullptr, h.VarDat);
  EXPECT_EQ(nullptr, h.Val.V);
  EXPECT_EQ(1, h.rori);
  EXPECT_FLOAT_EQ(-FLT_MAX, h.MinClip.V);
  EXPECT_FLOAT_EQ(FLT_MAX, h.MaxClip.V);
  EXPECT_FLOAT_EQ(1.0f, h.Factor.V);
  // Entry 0 of Bin, Gnaw and Shift holds 2, as Dim[0] does for a two-dimensional image.
  EXPECT_EQ(2, h.Bin[0].V);
  EXPECT_EQ(1, h.Bin[2].V);
  EXPECT_EQ(2, h.Gnaw[0].V);
  EXPECT_EQ(0, h.Gnaw[1].V);
  EXPECT_FLOAT_EQ(2.0f, h.Shift[0].V);
  EXPECT_FLOAT_EQ(1.0f, h.PixSiz[2].V);
  EXPECT_FLOAT_EQ(1.0f, h.BinSiz[1].V);
  EXPECT_FLOAT_EQ(1.0f, h.SampleDistance.V);
  EXPECT_FLOAT_EQ(1.0f, h.WaveLength.V);
  EXPECT_FLOAT_EQ(1.0f, h.BeamDistance.V);
  EXPECT_EQ(1, h.Orientation.V);
  EXPECT_EQ(IO_ProKivo, h.Projection.V);
  EXPECT_EQ(IO_AxisTypeDistance, h.AxisType[2].V);
  EXPECT_STREQ("", h.Title.V);
  // The OR is zero only if all five flags are 0, so nothing counts as given after initialisation.
  EXPECT_EQ(0, h.Center[1].I | h.DetRot[3].I | h.Dummy.I | h.Orientation.I | h.Title.I);
}

TEST(HeaderBlock, TemplateTakesGeometryAndResetsProcessing) {
  ImageHeaderBlock in[1], out[1];
  init_header_block(in, 0);
  init_header_block(out, 0);
  in[0].Center[1] = {12.5f, -1};  // set by an option: copies become 1
  in[0].DetTilt[3] = {0.25f, 1};
  in[0].Orientation = {3, -1};
  in[0].Dummy = {-1.0f, -1};
  in[0].DoNotScale = 1;
  set_opt(in[0].Title, "from the input");
  in[0].Factor = {5.0f, -1};
  in[0].Bin[1] = {4, -1};
  out[0].blkno = 3;
  out[0].I = 1;
  float var[6] = {};
  out[0].VarDat = var;
  const long dim[3] = {2, 3, 2};
  // The dim array {2, 3, 2} gives Dim[1] = 3 and Dim[2] = 2; the image number 9 becomes ImNum.
  template_header_block(9, 0, 0, 0, dim, nullptr, &in[0], &out[0]);

  const ImageHeaderBlock& h = out[0];
  EXPECT_EQ(9, h.ImNum);
  EXPECT_EQ(3, h.Dim[1]);
  EXPECT_EQ(2, h.Dim[2]);
  EXPECT_EQ(3, h.blkno);  // not touched
  EXPECT_EQ(1, h.I);
  EXPECT_EQ(var, h.VarDat);
  EXPECT_FLOAT_EQ(12.5f, h.Center[1].V);
  EXPECT_EQ(1, h.Center[1].I);
  EXPECT_FLOAT_EQ(0.25f, h.DetTilt[3].V);
  EXPECT_EQ(3, h.Orientation.V);
  EXPECT_EQ(1, h.Orientation.I);
  EXPECT_FLOAT_EQ(-1.0f, h.Dummy.V);
  EXPECT_EQ(1, h.Dummy.I);
  EXPECT_EQ(1, h.DoNotScale);
  EXPECT_STREQ("from the input", h.Title.V);
  EXPECT_EQ(1, h.Title.I);
  EXPECT_FLOAT_EQ(1.0f, h.Factor.V);  // processing settings are the initial ones
  EXPECT_EQ(0, h.Factor.I);
  EXPECT_EQ(1, h.Bin[1].V);
  EXPECT_EQ(0, h.Bin[1].I);
}

// kivo_header2params copies values and flags into an SXParams set, always marking the dimensions
// known; the rotation flags depend on distance and tilts, as the steps below show.
TEST(HeaderBlock, ParameterSetRoundTripAndRotationRule) {
  ImageHeaderBlock ihb[1];
  init_header_block(ihb, 0);
  ImageHeaderBlock& h = ihb[0];
  h.Dim[1] = 100;
  h.Dim[2] = 50;
  h.Center[1] = {30.5f, -1};
  h.PixSiz[2] = {2e-4f, 1};
  h.DetRot[2] = {0.1f, 1};
  h.WaveLength = {1.5e-10f, 1};
  h.Orientation = {6, 1};
  h.AxisType[2] = {IO_AxisTypeAngle, -1};
  SXParams s;
  int status = -99;
  kivo_header2params(&h, &s, &status);
  ASSERT_EQ(Success, status);
  EXPECT_EQ(100, s.dim1.V);
  EXPECT_NE(0, s.dim1.I);  // dimensions always count as known
  EXPECT_DOUBLE_EQ(30.5, s.cen1.V);
  EXPECT_EQ(-1, s.cen1.I);
  EXPECT_EQ(0, s.cen2.I);
  EXPECT_EQ(0, s.ras1.I);
  EXPECT_EQ(2, s.axis2.V);
  EXPECT_EQ(6, s.ori.V);
  // No distance: the rotation flags are the header's own.
  EXPECT_EQ(0, s.rot1.I);
  EXPECT_EQ(1, s.rot2.I);

  // A distance without tilts makes every rotation known.
  h.SampleDistance = {3.0f, 1};
  kivo_header2params(&h, &s, &status);
  EXPECT_NE(0, s.rot1.I);
  EXPECT_NE(0, s.rot3.I);
  // Any tilt keeps the rotations open.
  h.DetTilt[2] = {0.05f, 1};
  kivo_header2params(&h, &s, &status);
  EXPECT_EQ(0, s.rot1.I);

  // Back again, with the dimensions only where the set marks them.
  ImageHeaderBlock back[1];
  init_header_block(back, 0);
  back[0].Dim[1] = 7;
  s.dim1.I = 0;
  kivo_params2header(&back[0], &s, &status);
  ASSERT_EQ(Success, status);
  EXPECT_EQ(7, back[0].Dim[1]);
  EXPECT_EQ(50, back[0].Dim[2]);
  EXPECT_FLOAT_EQ(30.5f, back[0].Center[1].V);
  EXPECT_EQ(-1, back[0].Center[1].I);
  EXPECT_FLOAT_EQ(2e-4f, back[0].PixSiz[2].V);
  EXPECT_FLOAT_EQ(1.5e-10f, back[0].WaveLength.V);
  EXPECT_FLOAT_EQ(0.05f, back[0].DetTilt[2].V);
  EXPECT_EQ(6, back[0].Orientation.V);
  EXPECT_EQ(IO_AxisTypeAngle, back[0].AxisType[2].V);

  // Only the beam part.
  ImageHeaderBlock beam[1];
  init_header_block(beam, 0);
  s.bcen1 = {123.0, 1};
  kivo_beamparams2header(&beam[0], &s, &status);
  ASSERT_EQ(Success, status);
  EXPECT_FLOAT_EQ(123.0f, beam[0].BeamCenter[1].V);
  EXPECT_FLOAT_EQ(0.05f, beam[0].DetTilt[2].V);
  EXPECT_EQ(0, beam[0].Center[1].I);
  EXPECT_FLOAT_EQ(1.0f, beam[0].WaveLength.V);

  // A null header or parameter set gives Failed.
  kivo_header2params(nullptr, &s, &status);
  EXPECT_EQ(Failed, status);
  kivo_params2header(&h, nullptr, &status);
  EXPECT_EQ(Failed, status);
  kivo_beamparams2header(nullptr, &s, &status);
  EXPECT_EQ(Failed, status);
}

// update_beam_params rebuilds the beam values after Center changes; for a turn of 0.05 rad the
// beam centre is 210 - 2 * tan(0.05) / 1e-4 ≈ -790.8 pixels and the beam distance 2 / cos(0.05) ≈
// 2.0025.
TEST(HeaderBlock, BeamUpdateFollowsTheChangedCentre) {
  ImageRun run;
  set_opt(run.ib[0].Center[1], "100");
  set_opt(run.ib[0].Center[2], "200");
  set_opt(run.ib[0].PixSiz[1], "1e-4");
  set_opt(run.ib[0].PixSiz[2], "1e-4");
  set_opt(run.ib[0].SampleDistance, "2");
  set_opt(run.ib[0].DetRot[1], "0.05");
  ASSERT_EQ(Success, run.balance());
  ImageHeaderBlock& h = run.ihb[0];
  const float before = h.BeamCenter[2].V;

  // The per-image function moves the PONI by 10 pixels: the beam centre moves with it.
  h.Center[2].V += 10.0f;
  int status = -99;
  update_beam_params(&run.cb, &h, &status);
  ASSERT_EQ(Success, status);
  EXPECT_NEAR(before + 10.0f, h.BeamCenter[2].V, 1e-3);
  EXPECT_FLOAT_EQ(210.0f, h.Center[2].V);
  // For a turn about x1 by r, the beam meets the detector at dis*tan(r) from the PONI along
  // the second axis, at the distance dis/cos(r).
  EXPECT_NEAR(210.0 - 2.0 * std::tan(0.05) / 1e-4, h.BeamCenter[2].V, 1e-2);
  EXPECT_NEAR(2.0 / std::cos(0.05), h.BeamDistance.V, 1e-6);

  // An infinite distance makes the update fail with a line naming the field; a null header fails
  // inside kivo_header2params, and the report shows that call's status.
  h.SampleDistance.V = INFINITY;
  update_beam_params(&run.cb, &h, &status);
  EXPECT_EQ(Failed, status);
  EXPECT_THAT(report(status), HasSubstr("\nSampleDistance is not a finite number\n"));

  update_beam_params(&run.cb, nullptr, &status);
  EXPECT_EQ(Failed, status);
  EXPECT_THAT(report(status), HasSubstr("\nkivo_header2params: error (status=-1)\n"));
}

// set_output_header_defaults derives DDummy from a read Dummy of -2e5 as 2.0 with flag 1, sets
// Offset[1], which nothing gave, to 0 with flag 1, and keeps Offset[2] at 3.
TEST(HeaderBlock, OutputDefaults) {
  ImageHeaderBlock ihb[1];
  init_header_block(ihb, 0);
  set_read(ihb[0].Dummy, -2e5f);
  set_read(ihb[0].Offset[2], 3.0f);
  set_output_header_defaults(&ihb[0]);
  EXPECT_FLOAT_EQ(-2e5f, ihb[0].Dummy.V);
  EXPECT_FLOAT_EQ(2.0f, ihb[0].DDummy.V);
  EXPECT_EQ(1, ihb[0].DDummy.I);
  EXPECT_FLOAT_EQ(0.0f, ihb[0].Offset[1].V);
  EXPECT_EQ(1, ihb[0].Offset[1].I);
  EXPECT_FLOAT_EQ(3.0f, ihb[0].Offset[2].V);

  // With no Dummy read, the defaults are Dummy 0 with flag 1 and DDummy 0.1.
  init_header_block(ihb, 0);
  set_output_header_defaults(&ihb[0]);
  EXPECT_FLOAT_EQ(0.0f, ihb[0].Dummy.V);
  EXPECT_EQ(1, ihb[0].Dummy.I);
  EXPECT_FLOAT_EQ(0.1f, ihb[0].DDummy.V);
}

// ---- common orientation --------------------------------------------------------------------

TEST(CommonOrientation, ReordersDataVarianceAndGeometry) {
  // Rows of three values, {1,2,3} and {4,5,6}, are transformed in place together with the
  // variance; block 0 has I = 0, so its Center of 42 must stay.
  ImageRun run(2);
  // Block 1 holds a 3 x 2 image; block 0 holds none and is left alone.
  std::vector<float> data{1, 2, 3, 4, 5, 6};
  std::vector<float> var{10, 20, 30, 40, 50, 60};
  ImageHeaderBlock& h = run.ihb[1];
  h.I = 1;
  h.Dim[0] = 2;
  h.Dim[1] = 3;
  h.Dim[2] = 2;
  h.Data = data.data();
  h.VarDat = var.data();
  // ImgByteLen gives the number of bytes the image holds; the transform compares it with what Dim
  // needs.
  h.ImgByteLen = data.size() * sizeof(float);
  h.Center[1] = {0.5f, 1};
  h.Center[2] = {1.5f, 1};
  h.PixSiz[1] = {1e-4f, 1};
  h.PixSiz[2] = {2e-4f, 1};
  run.ihb[0].Center[1] = {42.0f, 1};

  int status = -99;
  {
    SCOPED_TRACE("first axis reversed");
    // Orientation 2 reverses the first axis within each row, and Center[1] becomes 3 - 0.5 = 2.5.
    kivo_tf_all_images(&run.cb, run.ib.data(), run.ihb.data(), 2, &status);
    ASSERT_EQ(Success, status);
    EXPECT_EQ((std::vector<float>{3, 2, 1, 6, 5, 4}), data);
    EXPECT_EQ((std::vector<float>{30, 20, 10, 60, 50, 40}), var);
    EXPECT_EQ(2, h.Orientation.V);
    EXPECT_FLOAT_EQ(2.5f, h.Center[1].V);  // dim1 - cen1
    EXPECT_FLOAT_EQ(1.5f, h.Center[2].V);
    EXPECT_FLOAT_EQ(42.0f, run.ihb[0].Center[1].V);
  }
  {
    SCOPED_TRACE("back to normal, then axes swapped");
    kivo_tf_all_images(&run.cb, run.ib.data(), run.ihb.data(), 1, &status);
    ASSERT_EQ(Success, status);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6}), data);
    // From orientation 1, orientation 5 transposes the 3 x 2 image into 2 x 3, {1,4},{2,5},{3,6},
    // and swaps the dimensions, pixel sizes and centres.
    kivo_tf_all_images(&run.cb, run.ib.data(), run.ihb.data(), 5, &status);
    ASSERT_EQ(Success, status);
    EXPECT_EQ((std::vector<float>{1, 4, 2, 5, 3, 6}), data);
    EXPECT_EQ(2, h.Dim[1]);
    EXPECT_EQ(3, h.Dim[2]);
    EXPECT_FLOAT_EQ(2e-4f, h.PixSiz[1].V);
    EXPECT_FLOAT_EQ(1.5f, h.Center[1].V);
    EXPECT_FLOAT_EQ(0.5f, h.Center[2].V);
  }
}

// Dim needs six floats but ImgByteLen covers five, so the transform fails before touching the
// data; TestBit makes it trace each step it takes to stdout.
TEST(CommonOrientation, TracesAndRefusesAShortImage) {
  ImageRun run;
  std::vector<float> data(5, 1.0f);
  ImageHeaderBlock& h = run.ihb[0];
  h.I = 1;
  h.Dim[0] = 2;
  h.Dim[1] = 3;
  h.Dim[2] = 2;  // says six values, holds five
  h.Data = data.data();
  h.ImgByteLen = data.size() * sizeof(float);
  run.cb.TestBit = 1;
  int status = -99;
  testing::internal::CaptureStdout();
  kivo_tf_all_images(&run.cb, run.ib.data(), run.ihb.data(), 2, &status);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Failed, status);
  EXPECT_EQ(
      "kivo_tf_all_images BEGIN\n  kivo_header2params\n  sx_tf_img\n"
      "kivo_tf_all_images END (status=-1)\n",
      out);
  EXPECT_THAT(report(status), HasSubstr("\narray size too small\n"));
  EXPECT_EQ(std::vector<float>(5, 1.0f), data);
}

// Each field is printed as its padded name, value and flag, including values still at their
// initial 0.
TEST(HeaderBlock, ListingShowsEveryGeometryValue) {
  ImageHeaderBlock ihb[1];
  init_header_block(ihb, 0);
  ihb[0].BeamCenter[2] = {17.25f, 1};
  testing::internal::CaptureStdout();
  PrintImageHeaderBlock(&ihb[0]);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("ImageHeaderBlock (blkno = 0)\n"));
  EXPECT_THAT(out, HasSubstr("  BeamCenter[2]   = 17.25 (I = 1)\n"));
  EXPECT_THAT(out, HasSubstr("  DetTilt[3]      = 0 (I = 0)\n"));
}

}  // namespace
