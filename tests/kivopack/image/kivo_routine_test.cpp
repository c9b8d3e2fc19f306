/*
 * Tests the routines that turn header geometry into reference systems and that find common pixel
 * ranges of several images. GetReferenceC and GetReference derive an offset and a step per
 * coordinate, which WORLD and INDEX then use to convert between pixel index and coordinate.
 * GetImageRange, GetLinearRange and the rectangle routines find the output pixels covered by a set
 * of input images. A Scene holds a command block and three header blocks with chosen offsets and
 * pixel sizes, and the expected ranges are worked out independently from the images' pixel
 * borders. Failures are checked through status and captured stderr, and programming errors through
 * death tests.
 */
#include "kivo_routine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "kivo_error.h"
#include "kivo_header.h"
#include "kivo_option.h"

namespace {

// A header block with every geometry value of coordinate 1 and 2 set.
void set_geometry(ImageHeaderBlock* h, float offset, float center, float pix, float distance,
                  float wavelength) {
  for (int j = 1; j <= 2; ++j) {
    h->Offset[j] = {offset, 1};
    h->Center[j] = {center, 1};
    h->PixSiz[j] = {pix, 1};
    // Bin size is the same for every call; the IO_Region case below relies on it being 2.
    h->BinSiz[j] = {2.0f, 1};
  }
  h->SampleDistance = {distance, 1};
  h->WaveLength = {wavelength, 1};
}

// The -99 sentinels show whether GetReferenceC wrote its outputs; a failing call must leave off
// and ps at -99.
struct Reference {
  float off = -99.0f, ps = -99.0f;
  int status = -99;
  std::string err;
};

// Calls GetReferenceC with coordinate before block number and captures stderr, so messages can be
// compared exactly.
Reference reference(long rsys, const ImageHeaderBlock* ihb, int blockno = 0, int coord = 1) {
  Reference r;
  testing::internal::CaptureStderr();
  GetReferenceC(rsys, ihb, coord, blockno, &r.off, &r.ps, &r.status);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// The version text is compared exactly; any change to it must be made here as well.
TEST(KivoRoutine, Version) { EXPECT_STREQ("KivoRoutine : V1.54 2016-04-01", KivoRoutineVersion()); }

TEST(GetReference, PixelCoordinatesOfTheSystems) {
  ImageHeaderBlock ihb[1];
  init_header_block(ihb, 0);
  // Raster offset 0, point of normal incidence at 511.5, 0.1 mm pixels, 10 m, 0.1 nm.
  set_geometry(&ihb[0], 0.0f, 511.5f, 1e-4f, 10.0f, 1e-10f);
  struct Case {
    long rsys;
    float index;
    double world;
  };
  // Worked values: IO_Center index 510 gives (510 + 0.5 - 511.5) * 1 = -1. IO_Normal scales the
  // same shift by the 0.0001 pixel size, so index 0 gives -0.0511 and index 1023 gives 0.0512.
  const Case cases[] = {
      {IO_Array, 0, 0.5},
      {IO_Array, 9, 9.5},
      {IO_Image, 0, 0.5},
      {IO_Center, 510, -1.0},
      {IO_Region, 1, 3.0},  // bin size 2: (1 + 0.5) * 2
      {IO_Real, 0, 0.5e-4},
      {IO_Normal, 0, -0.0511},
      {IO_Normal, 1023, 0.0512},
      // tan(2 theta) of a pixel 0.0512 m off the centre at 10 m.
      {IO_Tangens, 1023, 0.0512 / 10.0},
      // s = 2 sin(theta) / lambda in 1/nm, small-angle: (x / L) / lambda.
      {IO_Kivo, 1023, 0.0512 / 10.0 / 1e-10 * 1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << reftostr(c.rsys) << " index " << c.index);
    const Reference r = reference(c.rsys, ihb);
    ASSERT_EQ(Success, r.status) << r.err;
    // The relative tolerance is widened by 1e-9 absolute so the check holds for small world
    // values.
    EXPECT_NEAR(c.world, WORLD(c.index, r.off, r.ps), 1e-5 * std::fabs(c.world) + 1e-9);
    // INDEX must undo WORLD to within a thousandth of a pixel.
    EXPECT_NEAR(c.index, INDEX(WORLD(c.index, r.off, r.ps), r.off, r.ps), 1e-3);
  }
  // The step of the kivo system: 1e-5 (1/nm per metre of detector) times 10 m / 0.1 mm.
  EXPECT_NEAR(1e-4, reference(IO_Kivo, ihb).ps, 1e-10);
}

TEST(GetReference, EachSystemNeedsItsValuesSet) {
  // What each system needs, written from the definitions of the systems.
  struct Need {
    long rsys;
    bool offset, center, pix, distance, wavelength;
  };
  // IO_Array needs no header value at all, while IO_Kivo needs all five.
  const Need needs[] = {
      {IO_Array, false, false, false, false, false}, {IO_Image, true, false, false, false, false},
      {IO_Center, true, true, false, false, false},  {IO_Region, true, false, false, false, false},
      {IO_Real, true, false, true, false, false},    {IO_Normal, true, true, true, false, false},
      {IO_Tangens, true, true, true, true, false},   {IO_Kivo, true, true, true, true, true},
  };
  for (const Need& n : needs) {
    // Each of the five values is cleared in turn, including those the system does not need, which
    // must then change nothing.
    for (int missing = 0; missing < 5; ++missing) {
      SCOPED_TRACE(testing::Message() << reftostr(n.rsys) << " without value " << missing);
      ImageHeaderBlock ihb[1];
      init_header_block(ihb, 0);
      // Nonzero, finite values, so that only the cleared flag can make a call fail.
      set_geometry(&ihb[0], 3.0f, 100.0f, 1e-4f, 2.0f, 1.5e-10f);
      const bool needed[] = {n.offset, n.center, n.pix, n.distance, n.wavelength};
      // The order here must match needed[], since both are indexed by missing.
      IO_float* value[] = {&ihb[0].Offset[1], &ihb[0].Center[1], &ihb[0].PixSiz[1],
                           &ihb[0].SampleDistance, &ihb[0].WaveLength};
      // Only coordinate 1 loses its value, which is the coordinate that reference() asks for.
      value[missing]->I = 0;
      const Reference r = reference(n.rsys, ihb);
      // A missing needed value gives one line on stderr and leaves the outputs untouched; a value
      // that is not needed gives success with stderr left empty.
      if (needed[missing]) {
        EXPECT_EQ(Failed, r.status);
        EXPECT_EQ(std::string("GetReferenceC : Missing parameters for the chosen reference "
                              "system (") +
                      reftostr(n.rsys) + ")\n",
                  r.err);
        EXPECT_EQ(-99.0f, r.off);
        EXPECT_EQ(-99.0f, r.ps);
      } else {
        EXPECT_EQ(Success, r.status) << r.err;
        EXPECT_EQ("", r.err);
      }
    }
  }
}

TEST(GetReference, UnusableValuesAreRefused) {
  struct Case {
    long rsys;
    const char* field;
    float value;
    const char* detail;
  };
  const float inf = INFINITY;
  // The values are flagged as present but unusable: a zero or negative distance or wavelength, a
  // zero pixel or bin size, and a non-finite centre or offset. The generic line is followed by a
  // second line that names the field and prints its value.
  const Case cases[] = {
      {IO_Kivo, "wvl", 0.0f, "GetReferenceC : WaveLength = 0 cannot be used\n"},
      {IO_Kivo, "wvl", -1e-10f, "GetReferenceC : WaveLength = -1e-10 cannot be used\n"},
      {IO_Kivo, "dis", -2.0f, "GetReferenceC : SampleDistance = -2 cannot be used\n"},
      {IO_Tangens, "dis", 0.0f, "GetReferenceC : SampleDistance = 0 cannot be used\n"},
      {IO_Real, "pix", 0.0f, "GetReferenceC : PSize_1 = 0 cannot be used\n"},
      {IO_Kivo, "pix", 0.0f, "GetReferenceC : PSize_1 = 0 cannot be used\n"},
      {IO_Normal, "cen", inf, "GetReferenceC : Center_1 = inf cannot be used\n"},
      {IO_Image, "off", NAN, "GetReferenceC : Offset_1 = nan cannot be used\n"},
      {IO_Region, "bis", 0.0f, "GetReferenceC : BSize_1 = 0 cannot be used\n"},
      // Valid values whose step underflows single precision.
      {IO_Kivo, "wvl", 3e38f, "GetReferenceC : step = 0 cannot be used\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << reftostr(c.rsys) << " " << c.field << " " << c.value);
    ImageHeaderBlock ihb[1];
    init_header_block(ihb, 0);
    set_geometry(&ihb[0], 0.0f, 100.0f, 1e-4f, 2.0f, 1e-10f);
    const std::string f = c.field;
    // Any field name not listed falls through to BinSiz, which is what "bis" relies on.
    IO_float* v = f == "wvl"   ? &ihb[0].WaveLength
                  : f == "dis" ? &ihb[0].SampleDistance
                  : f == "pix" ? &ihb[0].PixSiz[1]
                  : f == "cen" ? &ihb[0].Center[1]
                  : f == "off" ? &ihb[0].Offset[1]
                               : &ihb[0].BinSiz[1];
    v->V = c.value;
    const Reference r = reference(c.rsys, ihb);
    EXPECT_EQ(Failed, r.status);
    EXPECT_EQ(std::string("GetReferenceC : Missing parameters for the chosen reference system (") +
                  reftostr(c.rsys) + ")\n" + c.detail,
              r.err);
    EXPECT_EQ(-99.0f, r.off);
    EXPECT_EQ(-99.0f, r.ps);
  }
}

TEST(GetReference, UnknownSystemsAndSecondCoordinate) {
  // Block 0 is only initialised; the geometry sits in block 1, which is the block passed below.
  ImageHeaderBlock ihb[2];
  init_header_block(ihb, 0);
  init_header_block(ihb, 1);
  set_geometry(&ihb[1], 0.0f, 10.0f, 1e-4f, 2.0f, 1e-10f);
  // Numbers outside the known systems fail, and the message quotes the number, including
  // negatives.
  for (long rsys : {0L, 9L, -3L}) {
    const Reference r = reference(rsys, ihb, 1);
    EXPECT_EQ(Failed, r.status);
    EXPECT_EQ("GetReferenceC : Unknown reference system " + std::to_string(rsys) + "\n", r.err);
  }

  // Block 1 holds the geometry; coordinate 2 is worked out only when coordinate 1 succeeds.
  ihb[1].Center[2] = {20.0f, 1};
  float off1 = 0, off2 = 0, ps1 = 0, ps2 = 0;
  int status = -99;
  // With centres 10 and 20 the offsets are 0.5 - 10 = -9.5 and 0.5 - 20 = -19.5, and coordinate 2
  // keeps the 0.0001 pixel size.
  GetReference(IO_Normal, 1, ihb, &off1, &off2, &ps1, &ps2, &status);
  EXPECT_EQ(Success, status);
  EXPECT_FLOAT_EQ(-9.5f, off1);
  EXPECT_FLOAT_EQ(-19.5f, off2);
  EXPECT_FLOAT_EQ(1e-4f, ps2);

  // A zero pixel size makes coordinate 1 fail, so coordinate 2's outputs must keep the -99 values
  // set next.
  ihb[1].PixSiz[1] = {0.0f, 1};
  off2 = ps2 = -99.0f;
  // Stderr is captured only to keep the output quiet; its text is not checked.
  testing::internal::CaptureStderr();
  GetReference(IO_Normal, 1, ihb, &off1, &off2, &ps1, &ps2, &status);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Failed, status);
  EXPECT_EQ(-99.0f, off2);
  EXPECT_EQ(-99.0f, ps2);
}

// ---- Ranges -----------------------------------------------------------------------------

// Three images along coordinate 1 in one common system, 0.1, 0.2 and 0.15 per pixel:
//   output 0: 100 pixels from 0 to 10; input 1: 40 pixels from 1.96 to 9.96;
//   input 2: 50 pixels from -0.78 to 6.72. Along coordinate 2 all cover 0 to 8.
struct Scene {
  // Off values are in pixel units, with world = (index + Off) * Ps. For example, input 1 runs from
  // (-0.5 + 10.3) * 0.2 = 1.96 to (39.5 + 10.3) * 0.2 = 9.96.
  static constexpr int kImages = 3;
  // The blocks live on the heap. InitOptions in the constructor is paired with FreeOptions in the
  // destructor, so each test needs its own Scene.
  std::unique_ptr<CommandBlock> cb = std::make_unique<CommandBlock>();
  std::unique_ptr<ImageBlock[]> ib = std::make_unique<ImageBlock[]>(kImages);
  ImageHeaderBlock ihb[kImages];
  float Off_1[kImages] = {0.5f, 10.3f, -4.7f};
  float Ps_1[kImages] = {0.1f, 0.2f, 0.15f};
  float Off_2[kImages] = {0.5f, 0.5f, 0.5f};
  float Ps_2[kImages] = {0.1f, 0.2f, 0.4f};
  long dim_1[kImages] = {100, 40, 50};
  long dim_2[kImages] = {80, 40, 20};

  Scene() {
    InitOptions("<usage>", "prog V1", nullptr, 1, cb.get(), ib.get(), kImages);
    for (int k = 0; k < kImages; ++k) {
      init_header_block(ihb, k);
      // Dim[0] holds the number of coordinates; Dim[1] and Dim[2] hold the pixel counts along
      // each.
      ihb[k].Dim[0] = 2;
      ihb[k].Dim[1] = dim_1[k];
      ihb[k].Dim[2] = dim_2[k];
    }
  }
  ~Scene() { FreeOptions(cb.get()); }

  // Lower and upper end of image k along coordinate 1, from its pixel borders.
  double lower(int k) const { return (0 - 0.5 + Off_1[k]) * Ps_1[k]; }
  // Image 1: (40 - 1 + 0.5 + 10.3) * 0.2 = 9.96.
  double upper(int k) const { return (dim_1[k] - 1 + 0.5 + Off_1[k]) * Ps_1[k]; }
};

struct Range {
  // The -99 sentinels reveal an index that the call never wrote.
  int Imin_1 = -99, Imax_1 = -99, Imin_2 = -99, Imax_2 = -99;
  float Wmin_1, Wmax_1, DW_1, Wmin_2, Wmax_2, DW_2;
  // Per image: f1 and f3 are the indices of the range's borders in that image, and Df is its index
  // step per output pixel. Entry 0 is the output.
  float f1_1[Scene::kImages], f3_1[Scene::kImages], Df_1[Scene::kImages];
  float f1_2[Scene::kImages], f3_2[Scene::kImages], Df_2[Scene::kImages];
};

Range image_range(const Scene& s, int min_image, int max_image, int mode) {
  Range r;
  GetImageRange(s.cb.get(), s.ihb, min_image, max_image, s.Off_1, s.Off_2, s.Ps_1, s.Ps_2, r.f1_1,
                r.f3_1, r.Df_1, r.f1_2, r.f3_2, r.Df_2, &r.Imin_1, &r.Imax_1, &r.Imin_2, &r.Imax_2,
                &r.Wmin_1, &r.Wmax_1, &r.DW_1, &r.Wmin_2, &r.Wmax_2, &r.DW_2, mode);
  return r;
}

// The output pixel that holds coordinate w (pixel i covers [i - 0.5, i + 0.5) in index),
// found by walking the pixels; the upper end of a range belongs to the pixel below.
int pixel_of(const Scene& s, double w, bool upper_end) {
  // A lower end maps to the first pixel whose upper border lies above w, and an upper end to the
  // last pixel whose lower border lies below w. If nothing matches, the result lies past the
  // output, so an empty range ends up with imin > imax.
  const double ps = s.Ps_1[0], off = s.Off_1[0];
  int found = upper_end ? -1 : static_cast<int>(s.dim_1[0]);
  for (int i = 0; i < s.dim_1[0]; ++i) {
    const double lo = (i - 0.5 + off) * ps, hi = (i + 0.5 + off) * ps;
    if (!upper_end && w < hi) return i;
    if (upper_end && lo < w) found = i;
  }
  return found;
}

TEST(GetImageRange, OverlappingImagesInEachMode) {
  struct Case {
    const char* name;
    int mode;
    bool skip_2;  // input 2 marked DoNotScale
  };
  const Case cases[] = {{"intersection", 1, false},
                        {"union", 2, false},
                        {"intersection without image 2", 1, true},
                        {"union without image 2", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    // An input marked DoNotScale must drop out of the range completely.
    s.ihb[2].DoNotScale = c.skip_2;
    // The common range, from the images' borders.
    double w1 = s.lower(0), w3 = s.upper(0);
    for (int k = 1; k < Scene::kImages; ++k) {
      if (k == 2 && c.skip_2) continue;
      // Intersection keeps the largest lower end and the smallest upper end; union keeps the
      // opposite.
      w1 = c.mode == 1 ? std::max(w1, s.lower(k)) : std::min(w1, s.lower(k));
      w3 = c.mode == 1 ? std::min(w3, s.upper(k)) : std::max(w3, s.upper(k));
    }
    const int imin = pixel_of(s, w1, false), imax = pixel_of(s, w3, true);

    const Range r = image_range(s, 1, 2, c.mode);
    EXPECT_EQ(imin, r.Imin_1);
    EXPECT_EQ(imax, r.Imax_1);
    // Wmin and Wmax are pixel centres: for an intersection, (19 + 0.5) * 0.1 = 1.95.
    EXPECT_NEAR((imin + s.Off_1[0]) * s.Ps_1[0], r.Wmin_1, 1e-5);
    EXPECT_NEAR((imax + s.Off_1[0]) * s.Ps_1[0], r.Wmax_1, 1e-5);
    EXPECT_NEAR(s.Ps_1[0], r.DW_1, 1e-6);  // one output pixel per step
    // For the output itself, f1 and f3 are the outer pixel borders and Df is 1.
    EXPECT_FLOAT_EQ(imin - 0.5f, r.f1_1[0]);
    EXPECT_FLOAT_EQ(imax + 0.5f, r.f3_1[0]);
    EXPECT_NEAR(1.0, r.Df_1[0], 1e-5);
    // Inputs: index of the range's borders in each image, and its index step per output
    // pixel, which is the ratio of the pixel sizes.
    const double b1 = (imin - 0.5 + s.Off_1[0]) * s.Ps_1[0];
    const double b3 = (imax + 0.5 + s.Off_1[0]) * s.Ps_1[0];
    for (int k = 1; k < Scene::kImages; ++k) {
      if (k == 2 && c.skip_2) continue;
      SCOPED_TRACE(k);
      // For input 1 this gives 1.9 / 0.2 - 10.3 = -0.8.
      EXPECT_NEAR(b1 / s.Ps_1[k] - s.Off_1[k], r.f1_1[k], 1e-3);
      EXPECT_NEAR(b3 / s.Ps_1[k] - s.Off_1[k], r.f3_1[k], 1e-3);
      // For example, 0.1 / 0.2 = 0.5 for input 1 and 0.1 / 0.15 for input 2.
      EXPECT_NEAR(s.Ps_1[0] / s.Ps_1[k], r.Df_1[k], 1e-5);
    }
    // Along coordinate 2 the inputs cover 0..8 like the output: all its pixels.
    EXPECT_EQ(0, r.Imin_2);
    // All 80 output pixels along coordinate 2.
    EXPECT_EQ(79, r.Imax_2);
  }
  // The same numbers, written out once: overlap 1.96..6.72 and joint extent -0.78..10.
  Scene s;
  // Intersection: the first pixel with (i + 1) * 0.1 > 1.96 is 19, and the last with i * 0.1 <
  // 6.72 is 67.
  EXPECT_EQ(19, image_range(s, 1, 2, 1).Imin_1);
  EXPECT_EQ(67, image_range(s, 1, 2, 1).Imax_1);
  EXPECT_EQ(0, image_range(s, 1, 2, 2).Imin_1);
  EXPECT_EQ(99, image_range(s, 1, 2, 2).Imax_1);
}

TEST(GetImageRange, OutputImageAlone) {
  Scene s;
  s.ihb[0].Dim[1] = 512;
  s.ihb[0].Dim[2] = 256;
  // A first image number above the last leaves only output 0, so the range is the whole 512 by 256
  // array.
  const Range r = image_range(s, 1, 0, 1);
  EXPECT_EQ(0, r.Imin_1);
  EXPECT_EQ(511, r.Imax_1);
  EXPECT_EQ(0, r.Imin_2);
  EXPECT_EQ(255, r.Imax_2);
  // Centre of pixel 0: (0 + 0.5) * 0.1 = 0.05.
  EXPECT_FLOAT_EQ(0.05f, r.Wmin_1);
  EXPECT_FLOAT_EQ(511.5f * 0.1f, r.Wmax_1);
  EXPECT_FLOAT_EQ(0.1f, r.DW_1);
}

TEST(GetImageRange, ImageNumbersBeyondTheBlocksAreNotLookedAt) {
  Scene s;
  const Range all = image_range(s, 1, 2, 1);
  // Only the three existing blocks count, so -5..1000 must give the same range as 1..2.
  const Range beyond = image_range(s, -5, 1000, 1);
  EXPECT_EQ(all.Imin_1, beyond.Imin_1);
  EXPECT_EQ(all.Imax_1, beyond.Imax_1);
  EXPECT_EQ(all.Imax_2, beyond.Imax_2);
}

TEST(GetLinearRange, DisjointImagesGiveAnEmptyRange) {
  Scene s;
  // Input 2 now starts at (-0.5 + 500.5) * 0.15 = 75, far above the output's upper end of 10, so
  // the intersection is empty.
  s.Off_1[2] = 500.5f;  // input 2 now lies far beyond the output
  float f1[3], f3[3], Df[3], wmin, wmax, dw;
  int imin = -99, imax = -99;
  GetLinearRange(s.cb.get(), s.ihb, 1, 1, 0, 1, 2, 0, 0, 0, 0, s.Off_1, s.Ps_1, s.Off_2, s.Ps_2, f1,
                 f3, Df, &imin, &imax, &wmin, &wmax, &dw, 1);
  EXPECT_GT(imin, imax);
  // An empty range is shown by imin > imax, while the world outputs must still be finite numbers.
  EXPECT_TRUE(std::isfinite(wmin) && std::isfinite(wmax) && std::isfinite(dw));
}

TEST(GetLinearRange, LimitsNarrowOrWiden) {
  struct Case {
    int mode;
    int w1i;
    float w1;
    int w3i;
    float w3;
    int imin, imax;
  };
  // First case: the first pixel with (i + 1) * 0.1 > 3.04 is 30, and the last with i * 0.1 < 5.04
  // is 50.
  const Case cases[] = {
      {1, 1, 3.04f, 1, 5.04f, 30, 50},  // inside the overlap 1.96..6.72: narrows
      {1, 1, 0.0f, 0, 0.0f, 19, 67},    // a limit outside the overlap changes nothing
      {2, 1, 3.0f, 1, 4.0f, 0, 99},     // inside the joint extent: nothing to widen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.w1 << " " << c.w3);
    Scene s;
    float f1[3], f3[3], Df[3], wmin, wmax, dw;
    int imin = -99, imax = -99;
    GetLinearRange(s.cb.get(), s.ihb, 1, 1, 0, 1, 2, c.w1i, c.w1, c.w3i, c.w3, s.Off_1, s.Ps_1,
                   s.Off_2, s.Ps_2, f1, f3, Df, &imin, &imax, &wmin, &wmax, &dw, c.mode);
    EXPECT_EQ(c.imin, imin);
    EXPECT_EQ(c.imax, imax);
  }
}

TEST(GetLinearRange, ProgrammingErrorsEndTheProgram) {
  Scene s;
  float f1[3], f3[3], Df[3], w1, w3, wmin, wmax, dw;
  int imin, imax;
  // Coordinates 3 and 0 and mode 3 are not valid arguments; these calls print one line and exit
  // with 255 instead of returning a status.
  EXPECT_EXIT(GetLargeRectangle(s.cb.get(), s.ihb, 1, 3, 0, 1, 2, s.Off_1, s.Ps_1, s.Off_2, s.Ps_2,
                                &w1, &w3),
              testing::ExitedWithCode(255),
              "^ERROR: Undefined input coordinate 3 in GetLargeRectangle\n$");
  EXPECT_EXIT(GetSmallRectangle(s.cb.get(), s.ihb, 0, 1, 0, 1, 2, s.Off_1, s.Ps_1, s.Off_2, s.Ps_2,
                                &w1, &w3),
              testing::ExitedWithCode(255),
              "^ERROR: Undefined output coordinate 0 in GetSmallRectangle\n$");
  EXPECT_EXIT(GetLinearRange(s.cb.get(), s.ihb, 1, 1, 0, 1, 2, 0, 0, 0, 0, s.Off_1, s.Ps_1, s.Off_2,
                             s.Ps_2, f1, f3, Df, &imin, &imax, &wmin, &wmax, &dw, 3),
              testing::ExitedWithCode(255), "^GetLinearRange : undefined mode 3\n$");
}

}  // namespace
