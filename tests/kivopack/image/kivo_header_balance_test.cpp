// Balancing: options laid over header values, dummy rules, derived geometry and bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "ixaio.h"
#include "kivo_header.h"
#include "kivo_header_test_util.h"
#include "numio.h"
#include "test_support.h"

using kivo_header_test::ImageRun;
using kivo_header_test::report;
using kivo_header_test::set_opt;
using kivo_header_test::set_read;
using testing::HasSubstr;

namespace {

// ---- dummy and tolerance ------------------------------------------------------------------

struct DummyCase {
  const char* name;
  std::function<void(ImageRun&)> given;
  float dummy, ddummy;
  int dummy_flag, ddummy_flag;
};

// Across the rows the expected tolerance is at least 0.1 and at least 1e-5 times the dummy's size
// unless a ddum option is given: header dummy 1e6 raises a tolerance of 0.5 to 10 but keeps 20,
// and a dum option of 2e5 replaces the header tolerance 3 by 2.
TEST(Balance, DummyAndTolerance) {
  const DummyCase cases[] = {
      {"nothing given", [](ImageRun&) {}, 0.0f, 0.1f, 1, 1},
      {"dum -1", [](ImageRun& r) { set_opt(r.ib[0].Dummy, "-1"); }, -1.0f, 0.1f, -1, -1},
      {"header Dummy 1e6 DDummy 0.5",
       [](ImageRun& r) {
         // set_read marks a value as read from a header, flag 1, while set_opt gives option text
         // whose balanced result gets flag -1.
         set_read(r.ihb[0].Dummy, 1e6f);
         set_read(r.ihb[0].DDummy, 0.5f);
       },
       1e6f, 10.0f, 1, 1},
      {"header Dummy 1e6 DDummy 20 stays",
       [](ImageRun& r) {
         set_read(r.ihb[0].Dummy, 1e6f);
         set_read(r.ihb[0].DDummy, 20.0f);
       },
       1e6f, 20.0f, 1, 1},
      {"header Dummy -5 without tolerance", [](ImageRun& r) { set_read(r.ihb[0].Dummy, -5.0f); },
       -5.0f, 0.1f, 1, 1},
      {"dum 1e6 and ddum 0.5",
       [](ImageRun& r) {
         set_opt(r.ib[0].Dummy, "1e6");
         set_opt(r.ib[0].DDummy, "0.5");
       },
       1e6f, 0.5f, -1, -1},
      {"dum option over header dummy",
       [](ImageRun& r) {
         set_read(r.ihb[0].Dummy, 7.0f);
         set_read(r.ihb[0].DDummy, 3.0f);
         set_opt(r.ib[0].Dummy, "2e5");
       },
       2e5f, 2.0f, -1, -1},
  };
  for (const DummyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row balances a new ImageRun, so no value carries over between rows.
    ImageRun run;
    c.given(run);
    ASSERT_EQ(Success, run.balance());
    const ImageHeaderBlock& h = run.ihb[0];
    EXPECT_FLOAT_EQ(c.dummy, h.Dummy.V);
    EXPECT_FLOAT_EQ(c.ddummy, h.DDummy.V);
    EXPECT_EQ(c.dummy_flag, h.Dummy.I);
    EXPECT_EQ(c.ddummy_flag, h.DDummy.I);
  }
}

// ---- options over header values -----------------------------------------------------------

TEST(Balance, OptionsOverHeaderValuesAndTheirFlags) {
  // Options evaluate expressions and units: "4*8" gives 32, "2_mm" gives 2e-3 and "0.15_nm" gives
  // 1.5e-10, so lengths end up in metres.
  ImageRun run;
  ImageHeaderBlock& h = run.ihb[0];
  set_read(h.Center[1], 10.0f);
  set_read(h.Center[2], 20.0f);
  set_read(h.PixSiz[1], 1e-4f);
  set_opt(run.ib[0].Center[1], "33.5");
  set_opt(run.ib[0].PixSiz[2], "2_mm");
  set_opt(run.ib[0].WaveLength, "0.15_nm");
  set_opt(run.ib[0].Dim[1], "4*8");
  set_opt(run.ib[0].Dim[2], "16");
  set_opt(run.ib[0].Bin[1], "3");
  set_opt(run.ib[0].Title, "sample A");
  set_opt(run.ib[0].Orientation, "2,1");
  // Projection and AxisType are set as value and flag directly, without option text; the balanced
  // AxisType still carries flag -1.
  run.ib[0].Projection = {IO_ProWaxs, 1};
  run.ib[0].AxisType[2] = {IO_AxisTypeAngle, 1};
  // The run's image number for block 0 becomes the header's ImNum.
  run.num[0] = 7;
  ASSERT_EQ(Success, run.balance());

  EXPECT_EQ(7, h.ImNum);
  EXPECT_EQ(32, h.Dim[1]);
  EXPECT_EQ(16, h.Dim[2]);
  EXPECT_FLOAT_EQ(33.5f, h.Center[1].V);  // the option wins
  EXPECT_EQ(-1, h.Center[1].I);
  EXPECT_FLOAT_EQ(20.0f, h.Center[2].V);  // the header value stays
  EXPECT_EQ(1, h.Center[2].I);
  EXPECT_FLOAT_EQ(1e-4f, h.PixSiz[1].V);
  EXPECT_FLOAT_EQ(2e-3f, h.PixSiz[2].V);
  EXPECT_FLOAT_EQ(1.5e-10f, h.WaveLength.V);
  EXPECT_EQ(-1, h.WaveLength.I);
  EXPECT_EQ(3, h.Bin[1].V);
  EXPECT_EQ(-1, h.Bin[1].I);
  EXPECT_STREQ("sample A", h.Title.V);
  // Orientation "2,1" swaps the axes and becomes orientation 5, and rori takes the same value.
  EXPECT_EQ(5, h.Orientation.V);  // axes swapped
  EXPECT_EQ(5, h.rori);
  EXPECT_EQ(IO_ProWaxs, h.Projection.V);
  EXPECT_EQ(IO_AxisTypeAngle, h.AxisType[2].V);
  EXPECT_EQ(-1, h.AxisType[2].I);
  // Offsets that nothing gave are 0 and count as known.
  EXPECT_FLOAT_EQ(0.0f, h.Offset[1].V);
  EXPECT_EQ(1, h.Offset[1].I);
}

// Shift comes from the command block and is applied only when balancing block 0; block 1 keeps
// value 0 with flag 0.
TEST(Balance, ShiftOnlyForTheOutputBlock) {
  ImageRun run(2);
  set_opt(run.cb.Shift[1], "1.5");
  set_opt(run.cb.Shift[2], "-2");
  ASSERT_EQ(Success, run.balance(0));
  ASSERT_EQ(Success, run.balance(1));
  EXPECT_FLOAT_EQ(1.5f, run.ihb[0].Shift[1].V);
  EXPECT_FLOAT_EQ(-2.0f, run.ihb[0].Shift[2].V);
  EXPECT_EQ(-1, run.ihb[0].Shift[1].I);
  EXPECT_FLOAT_EQ(0.0f, run.ihb[1].Shift[1].V);
  EXPECT_EQ(0, run.ihb[1].Shift[1].I);
}

// Value programs name their variables by block: _oval and _oerr for the output block, _i1val for
// input block 1; text after # is dropped, so "_oval*2 # twice" gives 3 * 2 = 6.
TEST(Balance, ValueProgramsAreNamedPerBlockAndRun) {
  ImageRun run(2);
  set_opt(run.ib[0].Val, "_oval*2 # twice");
  set_opt(run.ib[0].ErrVal, "_oerr+_oval");
  set_opt(run.ib[1].Val, "_i1val+1");
  ASSERT_EQ(Success, run.balance(0));
  ASSERT_EQ(Success, run.balance(1));
  int e = -1;
  ASSERT_NE(nullptr, run.ihb[0].Val.V);
  EXPECT_EQ(-1, run.ihb[0].Val.I);
  EXPECT_DOUBLE_EQ(6.0, num_runprog(run.ihb[0].Val.V, &e, 3.0));
  EXPECT_EQ(0, e);
  EXPECT_DOUBLE_EQ(5.0, num_runprog(run.ihb[0].ErrVal.V, &e, 3.0, 2.0));
  EXPECT_DOUBLE_EQ(4.0, num_runprog(run.ihb[1].Val.V, &e, 3.0));
  // An error program that was not given stays null.
  EXPECT_EQ(nullptr, run.ihb[1].ErrVal.V);

  // Balancing again replaces the block's program without leaving a released one behind.
  set_opt(run.ib[0].Val, "_oval*10");
  ASSERT_EQ(Success, run.balance(0));
  EXPECT_DOUBLE_EQ(30.0, num_runprog(run.ihb[0].Val.V, &e, 3.0));
}

// ---- derived geometry ----------------------------------------------------------------------

// Where the primary beam meets a detector at PONI (cen, pixel coordinates) and distance dis,
// turned by D about the sample: a detector point with offsets u (m) from the PONI lies at
// D (u1, u2, -dis) in the laboratory, the beam runs along -x3, so the beam centre is the
// point with vanishing laboratory x1 and x2.
struct Beam {
  // Beam centre in pixel coordinates and distance from the sample to that point in metres.
  double bcen1, bcen2, bdis;
};
// Solves the two equations by Cramer's rule for the offsets u1, u2 at which laboratory x1 and x2
// vanish; pixel coordinates are the PONI plus offset over pixel size, and z, the laboratory x3 of
// that point, is negative because the beam runs along -x3, so the distance is -z.
Beam beam_from_physics(const test_support::Mat& D, double pix1, double pix2, double cen1,
                       double cen2, double dis) {
  // D00 u1 + D01 u2 = D02 dis, D10 u1 + D11 u2 = D12 dis.
  const double det = D[0][0] * D[1][1] - D[0][1] * D[1][0];
  const double u1 = dis * (D[0][2] * D[1][1] - D[0][1] * D[1][2]) / det;
  const double u2 = dis * (D[0][0] * D[1][2] - D[1][0] * D[0][2]) / det;
  const double z = D[2][0] * u1 + D[2][1] * u2 - D[2][2] * dis;
  return {cen1 + u1 / pix1, cen2 + u2 / pix2, -z};
}

TEST(Balance, RotatedDetectorBeamCentreMatchesThePhysics) {
  // The fixed seed gives the same 20 draws on every run; rotations within ±0.3 rad keep det well
  // away from zero.
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> angle(-0.3, 0.3), centre(-200.0, 800.0),
      distance(0.2, 5.0);
  for (int i = 0; i < 20; ++i) {
    const double r1 = angle(gen), r2 = angle(gen), r3 = angle(gen);
    const double c1 = centre(gen), c2 = centre(gen), d = distance(gen);
    SCOPED_TRACE(testing::Message() << "rot " << r1 << " " << r2 << " " << r3 << " cen " << c1
                                    << " " << c2 << " dis " << d);
    ImageRun run;
    char text[64];
    const double given[] = {r1, r2, r3};
    for (int k = 0; k < 3; ++k) {
      // %.17g carries the double into the option text without loss.
      std::snprintf(text, sizeof text, "%.17g", given[k]);
      set_opt(run.ib[0].DetRot[k + 1], text);
    }
    std::snprintf(text, sizeof text, "%.17g", c1);
    set_opt(run.ib[0].Center[1], text);
    std::snprintf(text, sizeof text, "%.17g", c2);
    set_opt(run.ib[0].Center[2], text);
    std::snprintf(text, sizeof text, "%.17g", d);
    set_opt(run.ib[0].SampleDistance, text);
    set_opt(run.ib[0].PixSiz[1], "1e-4");
    set_opt(run.ib[0].PixSiz[2], "1.5e-4");
    ASSERT_EQ(Success, run.balance());

    // The detector parameters are single precision: compare with the stored values.
    const ImageHeaderBlock& h = run.ihb[0];
    const Beam gold = beam_from_physics(
        test_support::rotation(h.DetRot[1].V, h.DetRot[2].V, h.DetRot[3].V), h.PixSiz[1].V,
        h.PixSiz[2].V, h.Center[1].V, h.Center[2].V, h.SampleDistance.V);
    EXPECT_NEAR(gold.bcen1, h.BeamCenter[1].V, 2e-3 + 1e-6 * std::fabs(gold.bcen1));
    EXPECT_NEAR(gold.bcen2, h.BeamCenter[2].V, 2e-3 + 1e-6 * std::fabs(gold.bcen2));
    EXPECT_NEAR(gold.bdis, h.BeamDistance.V, 1e-6 * gold.bdis);
    EXPECT_NE(0, h.BeamCenter[1].I);
    EXPECT_NE(0, h.BeamDistance.I);
    // Tilts are derived too and describe the same detector.
    const test_support::Mat tilted =
        test_support::tilt_matrix(h.DetTilt[1].V, h.DetTilt[2].V, h.DetTilt[3].V);
    EXPECT_LT(test_support::max_diff(
                  test_support::rotation(h.DetRot[1].V, h.DetRot[2].V, h.DetRot[3].V), tilted),
              1e-5);
    EXPECT_NE(0, h.DetTilt[2].I);

    // Round trip: the beam description alone gives back the PONI description.
    ImageRun back;
    const float b1 = h.BeamCenter[1].V, b2 = h.BeamCenter[2].V, bd = h.BeamDistance.V;
    for (int k = 1; k <= 3; ++k) {
      std::snprintf(text, sizeof text, "%.9g", h.DetRot[k].V);
      set_opt(back.ib[0].DetRot[k], text);
    }
    std::snprintf(text, sizeof text, "%.9g", b1);
    set_opt(back.ib[0].BeamCenter[1], text);
    std::snprintf(text, sizeof text, "%.9g", b2);
    set_opt(back.ib[0].BeamCenter[2], text);
    std::snprintf(text, sizeof text, "%.9g", bd);
    set_opt(back.ib[0].BeamDistance, text);
    set_opt(back.ib[0].PixSiz[1], "1e-4");
    set_opt(back.ib[0].PixSiz[2], "1.5e-4");
    ASSERT_EQ(Success, back.balance());
    const ImageHeaderBlock& g = back.ihb[0];
    EXPECT_NEAR(c1, g.Center[1].V, 5e-3 + 1e-6 * std::fabs(c1));
    EXPECT_NEAR(c2, g.Center[2].V, 5e-3 + 1e-6 * std::fabs(c2));
    EXPECT_NEAR(d, g.SampleDistance.V, 1e-6 * d);
    EXPECT_NE(0, g.Center[1].I);
    EXPECT_NE(0, g.SampleDistance.I);
  }
}

// Three cases: without a distance or tilts the rotation flags are passed on unchanged; a header
// distance with centre and pixel sizes makes all rotations known as 0; tilts with a distance give
// rotations that build the same matrix.
TEST(Balance, RotationFlagsFollowDistanceAndTilts) {
  {
    SCOPED_TRACE("neither distance nor tilts: flags pass through");
    ImageRun run;
    set_opt(run.ib[0].Center[1], "10");
    ASSERT_EQ(Success, run.balance());
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(0, run.ihb[0].DetRot[k].I);
    EXPECT_EQ(0, run.ihb[0].BeamCenter[1].I);
    // Without rotation the beam centre equals the PONI, here 10, although its flag stays 0.
    EXPECT_FLOAT_EQ(10.0f, run.ihb[0].BeamCenter[1].V);  // untilted: computed, not flagged
  }
  {
    SCOPED_TRACE("a header distance makes the rotations known, 0");
    ImageRun run;
    set_read(run.ihb[0].SampleDistance, 2.5f);
    set_read(run.ihb[0].Center[1], 100.0f);
    set_read(run.ihb[0].Center[2], 50.0f);
    set_read(run.ihb[0].PixSiz[1], 1e-4f);  // a beam centre counts as known only with these
    set_read(run.ihb[0].PixSiz[2], 1e-4f);
    ASSERT_EQ(Success, run.balance());
    const ImageHeaderBlock& h = run.ihb[0];
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NE(0, h.DetRot[k].I);
      EXPECT_FLOAT_EQ(0.0f, h.DetRot[k].V);
    }
    EXPECT_FLOAT_EQ(100.0f, h.BeamCenter[1].V);
    EXPECT_FLOAT_EQ(50.0f, h.BeamCenter[2].V);
    // For an untilted detector the beam centre is the PONI and the beam distance is the sample
    // distance.
    EXPECT_FLOAT_EQ(2.5f, h.BeamDistance.V);
    EXPECT_NE(0, h.BeamCenter[1].I);
    EXPECT_NE(0, h.BeamDistance.I);
  }
  {
    SCOPED_TRACE("tilts and a distance give the rotations");
    ImageRun run;
    set_opt(run.ib[0].SampleDistance, "1.2");
    set_opt(run.ib[0].DetTilt[1], "0.4");
    set_opt(run.ib[0].DetTilt[2], "0.1");
    set_opt(run.ib[0].DetTilt[3], "-0.2");
    ASSERT_EQ(Success, run.balance());
    const ImageHeaderBlock& h = run.ihb[0];
    EXPECT_LT(
        test_support::max_diff(test_support::rotation(h.DetRot[1].V, h.DetRot[2].V, h.DetRot[3].V),
                               test_support::tilt_matrix(0.4, 0.1, -0.2)),
        1e-6);
    EXPECT_NE(0, h.DetRot[1].I);
    EXPECT_NEAR(0.1, h.DetTilt[2].V, 1e-6);
  }
}

// ---- bad input -----------------------------------------------------------------------------

struct BadCase {
  const char* name;
  std::function<void(ImageRun&)> given;
  int status;
  const char* message;
};

// Each row forces one failure of balancing; for example, a header key with no file to read from
// gives NoFloatNumber, 1e39 overflows a float and gives FloatingPointError, and "1/0" gives
// DivByZero.
TEST(Balance, BadInputStopsWithStatusAndMessage) {
  const BadCase cases[] = {
      {"distance not a number", [](ImageRun& r) { set_opt(r.ib[0].SampleDistance, "abc"); }, Failed,
       "abc"},
      {"header key that no header has",
       [](ImageRun& r) { set_opt(r.ib[0].WaveLength, "[WaveLength]"); }, NoFloatNumber,
       "[WaveLength]"},
      {"distance beyond the float range",
       [](ImageRun& r) { set_opt(r.ib[0].SampleDistance, "1e39"); }, FloatingPointError,
       "1e39 is not a finite number"},
      {"header distance infinite", [](ImageRun& r) { set_read(r.ihb[0].SampleDistance, INFINITY); },
       Failed, "SampleDistance is not a finite number"},
      {"header centre NaN", [](ImageRun& r) { set_read(r.ihb[0].Center[2], NAN); }, Failed,
       "Center[2] is not a finite number"},
      {"division by zero", [](ImageRun& r) { set_opt(r.ib[0].PixSiz[1], "1/0"); }, DivByZero,
       "1/0"},
      {"orientation that does not exist", [](ImageRun& r) { set_opt(r.ib[0].Orientation, "99"); },
       InvalidOrientation, "99"},
      {"value program that does not compile", [](ImageRun& r) { set_opt(r.ib[0].Val, "_oval+"); },
       NoFloatNumber, "_oval+"},
      {"value program with an unknown variable",
       [](ImageRun& r) { set_opt(r.ib[0].Val, "_other*2"); }, NoVariable, "_other*2"},
      {"second pixel size 0 on a rotated detector",
       [](ImageRun& r) {
         set_opt(r.ib[0].DetRot[1], "0.1");
         set_opt(r.ib[0].SampleDistance, "1");
         set_opt(r.ib[0].PixSiz[2], "0");
       },
       Failed, "beam center calculation error"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageRun run;
    c.given(run);
    const int status = run.balance();
    EXPECT_EQ(c.status, status);
    const std::string text = report(status);
    // The message is wrapped in newlines so that only a complete report line matches.
    EXPECT_THAT(text, HasSubstr(std::string("\n") + c.message + "\n"));
  }
}

// Values that are wrong for a physical detector but leave nothing to derive from them by
// division are taken as given; what is derived stays finite.
TEST(Balance, DegenerateGeometryNeverYieldsInfinities) {
  const struct {
    const char* name;
    std::function<void(ImageRun&)> given;
  } cases[] = {
      {"wavelength 0", [](ImageRun& r) { set_opt(r.ib[0].WaveLength, "0"); }},
      {"negative distance",
       [](ImageRun& r) {
         set_opt(r.ib[0].SampleDistance, "-2");
         set_opt(r.ib[0].DetRot[2], "0.2");
       }},
      {"first pixel size 0",
       [](ImageRun& r) {
         set_opt(r.ib[0].PixSiz[1], "0");
         set_opt(r.ib[0].SampleDistance, "1");
         set_opt(r.ib[0].DetRot[1], "0.3");
       }},
      {"detector turned edge-on",
       [](ImageRun& r) {
         set_opt(r.ib[0].SampleDistance, "1");
         set_opt(r.ib[0].DetRot[1], "90_deg");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageRun run;
    c.given(run);
    const int status = run.balance();
    if (status != Success) report(status);
    const ImageHeaderBlock& h = run.ihb[0];
    for (const IO_float* f : {&h.Center[1], &h.Center[2], &h.BeamCenter[1], &h.BeamCenter[2],
                              &h.SampleDistance, &h.BeamDistance, &h.DetTilt[1], &h.DetTilt[2],
                              &h.DetTilt[3], &h.DetRot[1], &h.DetRot[2], &h.DetRot[3]}) {
      EXPECT_TRUE(std::isfinite(f->V));
    }
  }
}

// Options that refer to header values of an input image read them from its file.
class BalanceFromFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    const std::string name = dir_.file("in.ixa");
    int err = 0, st = 0;
    const int s = ixa_open_data_file(name.c_str(), "new", &err, &st);
    ASSERT_EQ(0, st);
    const char* keys[][2] = {{"SampleDistance", "0.1 m"}, {"PSize_1", "abc"}, {"Center_1", "12.5"}};
    for (const auto& kv : keys) {
      ASSERT_EQ(1, ixa_write_header_string(s, 1, 1, kv[0], kv[1], &err, &st)) << kv[0];
    }
    const long dim[] = {2, 2, 2};
    const float data[] = {1, 2, 3, 4};
    ASSERT_EQ(1, ixa_write_data(s, 1, 1, dim, data, MFloat, &err, &st));
    ASSERT_EQ(1, ixa_close_data_file(s, &err, &st));
    stream_ = ixa_open_data_file(name.c_str(), "read", &err, &st);
    ASSERT_EQ(0, st);
    run_.ib[1].Stream = stream_;
    run_.ib[1].StreamOpenMode = IO_Old;
  }
  // Only a stream that SetUp managed to open is closed.
  void TearDown() override {
    int err = 0, st = 0;
    if (stream_ >= 0) ixa_close_data_file(stream_, &err, &st);
  }
  test_support::ScopedTempDir dir_;
  ImageRun run_{2};
  int stream_ = -1;
};

TEST_F(BalanceFromFile, HeaderValuesFeedTheOptions) {
  // "[SampleDistance]" takes only the first word "0.1" of "0.1 m", and "[center_1]" finds key
  // Center_1, so 12.5 + 0.5 = 13.
  set_opt(run_.ib[1].SampleDistance, "[SampleDistance]");  // first word: "0.1"
  set_opt(run_.ib[1].Center[1], "[center_1]+0.5");         // keys ignore case
  ASSERT_EQ(Success, run_.balance(1));
  EXPECT_FLOAT_EQ(0.1f, run_.ihb[1].SampleDistance.V);
  EXPECT_EQ(-1, run_.ihb[1].SampleDistance.I);
  EXPECT_FLOAT_EQ(13.0f, run_.ihb[1].Center[1].V);
}

TEST_F(BalanceFromFile, HeaderValueThatIsNotANumber) {
  // Header PSize_1 holds "abc", so balancing fails with Failed, the report names that text, and
  // the field keeps its initial 1.0 with flag 0.
  set_opt(run_.ib[1].PixSiz[1], "[PSize_1]");
  const int status = run_.balance(1);
  EXPECT_EQ(Failed, status);
  EXPECT_THAT(report(status), HasSubstr("\nabc\n"));
  EXPECT_FLOAT_EQ(1.0f, run_.ihb[1].PixSiz[1].V);  // nothing stored
  EXPECT_EQ(0, run_.ihb[1].PixSiz[1].I);
}

// A run created without a count has no block 1, so balancing it gives NotEnoughBlocks; a null
// header array gives Failed.
TEST(Balance, RefusesMissingBlocksAndPointers) {
  ImageRun run;
  int status = -99;
  balance_header_block(&run.cb, 1, run.num.data(), run.ib.data(), run.ihb.data(), &status);
  EXPECT_EQ(NotEnoughBlocks, status);
  EXPECT_THAT(report(status), HasSubstr("\nblock 1 does not exist\n"));
  BalanceHeaderBlock(&run.cb, run.ib.data(), 0, run.num.data(), nullptr, &status);
  EXPECT_EQ(Failed, status);
  report(status);
}

}  // namespace
