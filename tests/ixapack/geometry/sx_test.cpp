#include "sx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Runs print(out) into a temporary stream and returns what it wrote.
template <typename Print>
std::string listing(Print print) {
  FILE* f = std::tmpfile();
  // A failed temporary file yields a marker text, so the comparison fails rather than the test
  // crashing.
  if (!f) return "(no temporary file)";
  print(f);
  std::string text;
  // The writes leave the position at the end, so the file is rewound before it is read back.
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

}  // namespace

TEST(Sx, NewSetHasTheDefaults) {
  SXParams p;
  // The byte pattern fills every field, so any field sx_new leaves unset would show up in the
  // checks below.
  std::memset(&p, 0x5a, sizeof p);
  ASSERT_EQ(&p, sx_new(&p));
  EXPECT_EQ(1, p.pro.V);
  EXPECT_EQ(1, p.ori.V);
  EXPECT_EQ(1, p.axis1.V);
  EXPECT_EQ(1, p.axis2.V);
  EXPECT_EQ(0, p.dim1.V);
  EXPECT_EQ(1, p.dim2.V);
  const double kDefaults[] = {p.off1.V,  p.off2.V,  p.ras1.V,  p.ras2.V, p.cen1.V,
                              p.cen2.V,  p.rot1.V,  p.rot2.V,  p.rot3.V, p.bcen1.V,
                              p.bcen2.V, p.tilt1.V, p.tilt2.V, p.tilt3.V};
  for (double v : kDefaults) EXPECT_EQ(0.0, v);
  const double kOnes[] = {p.bis1.V, p.bis2.V, p.pix1.V, p.pix2.V, p.dis.V, p.wvl.V, p.bdis.V};
  for (double v : kOnes) EXPECT_EQ(1.0, v);
  const int kFlags[] = {p.pro.I,   p.ori.I,   p.axis1.I, p.axis2.I, p.dim1.I,  p.dim2.I, p.off1.I,
                        p.off2.I,  p.bis1.I,  p.bis2.I,  p.ras1.I,  p.ras2.I,  p.pix1.I, p.pix2.I,
                        p.cen1.I,  p.cen2.I,  p.dis.I,   p.rot1.I,  p.rot2.I,  p.rot3.I, p.wvl.I,
                        p.bcen1.I, p.bcen2.I, p.bdis.I,  p.tilt1.I, p.tilt2.I, p.tilt3.I};
  for (int f : kFlags) EXPECT_EQ(0, f);

  // Given nullptr, sx_new allocates a new set, which sx_free releases further down.
  SXParams* q = sx_new(nullptr);
  ASSERT_NE(nullptr, q);
  // The allocated set must list exactly like the initialized one.
  EXPECT_EQ(listing([&](FILE* f) { sx_pr_params(f, &p); }),
            listing([&](FILE* f) { sx_pr_params(f, q); }));
  q->cen1 = {12.5, 1};
  ASSERT_EQ(&p, sx_cp_params(&p, q));
  EXPECT_EQ(12.5, p.cen1.V);
  EXPECT_EQ(1, p.cen1.I);
  // A null source or destination yields nullptr; copying a set onto itself returns it.
  EXPECT_EQ(nullptr, sx_cp_params(nullptr, q));
  EXPECT_EQ(nullptr, sx_cp_params(q, nullptr));
  EXPECT_EQ(q, sx_cp_params(q, q));
  p.dis = {3.0, 1};
  // Re-initializing restores the default value and clears the flag.
  ASSERT_EQ(&p, sx_init_params(&p));
  EXPECT_EQ(1.0, p.dis.V);
  EXPECT_EQ(0, p.dis.I);
  EXPECT_EQ(nullptr, sx_init_params(nullptr));
  sx_free(q);
  sx_free(nullptr);
}

TEST(Sx, Listing) {
  SXParams p;
  sx_new(&p);
  // Only the flag is set here, so pro keeps its value 1 but gains the "X" mark.
  p.pro.I = 1;
  p.dim1 = {100, 1};
  p.dim2 = {200, 1};
  p.pix1 = {1e-4, 1};
  p.cen1 = {30.5, 1};
  p.rot1 = {0.1, 1};
  p.wvl = {1.5e-10, 1};
  p.tilt2 = {M_PI_2, 0};
  p.tilt3 = {-1.0, 1};
  // The text must match exactly, including column widths, the degree values (0.1 rad shown as
  // 5.72958 deg) and the wider name column of the tilt lines.
  const std::string expected =
      "  X pro       =          1 : projection type (1,2)\n"
      "    ori       =          1 : orientation number (1-16)\n"
      "    axis1     =          1 : type of axis 1 (1, 2, 3)\n"
      "    axis2     =          1 : type of axis 2 (1, 2, 3)\n"
      "  X dim1      =        100 : dimension 1 of 2d array\n"
      "  X dim2      =        200 : dimension 2 of 2d array\n"
      "    off1      =          0 : offset 1 of array coordinates\n"
      "    off2      =          0 : offset 2 of array coordinates\n"
      "    bis1      =          1 : binning size 1\n"
      "    bis2      =          1 : binning size 2\n"
      "    ras1      =          0 : raster region of axis 1\n"
      "    ras2      =          0 : raster region of axis 2\n"
      "  X pix1      =     0.0001 : pixel size 1 [m]\n"
      "    pix2      =          1 : pixel size 2 [m]\n"
      "  X cen1      =       30.5 : PONI 1 (point of normal incidence)\n"
      "    cen2      =          0 : PONI 2 (point of normal incidence)\n"
      "    dis       =          1 : distance sample-PONI [m]\n"
      "  X rot1      =        0.1 : detector rotation 1 [rad] (   5.72958 deg)\n"
      "    rot2      =          0 : detector rotation 2 [rad] (         0 deg)\n"
      "    rot3      =          0 : detector rotation 3 [rad] (         0 deg)\n"
      "  X wvl       =    1.5e-10 : wavelength [m]\n"
      "    bcen1     =          0 : beam center 1\n"
      "    bcen2     =          0 : beam center 2\n"
      "    bdis      =          1 : distance sample-bcen [m]\n"
      "    tilt1      =          0 : detector tilt 1 [rad] (         0 deg)\n"
      "    tilt2      =     1.5708 : detector tilt 2 [rad] (        90 deg)\n"
      "  X tilt3      =         -1 : detector tilt 3 [rad] (  -57.2958 deg)\n";
  EXPECT_EQ(expected, listing([&](FILE* f) { sx_pr_params(f, &p); }));
  EXPECT_EQ("", listing([](FILE* f) { sx_pr_params(f, nullptr); }));
  sx_pr_params(nullptr, &p);  // nothing to write to: no crash
}

TEST(Sx, ErrorTexts) {
  struct Case {
    int errval;
    const char* text;
  };
  // Codes 15 and 18 give the same raster text; -1 gives the generic "error value".
  const Case kTexts[] = {
      {0, "success"},
      {1, "NULL pointer"},
      {2, "invalid projection"},
      {3, "invalid orientation"},
      {4, "invalid axis type"},
      {5, "memory allocation error"},
      {6, "order calculation error"},
      {7, "matrix calculation error"},
      {8, "angle calculation error"},
      {9, "beam center calculation error"},
      {10, "beam distance calculation error"},
      {11, "center calculation error"},
      {12, "distance calculation error"},
      {13, "copying error"},
      {14, "array size too small"},
      {15, "raster error"},
      {18, "raster error"},
      {-1, "error value"},
  };
  for (const Case& c : kTexts) {
    SCOPED_TRACE(c.errval);
    char buffer[64];
    EXPECT_EQ(buffer, sx_errval2str(buffer, sizeof buffer, c.errval));
    EXPECT_STREQ(c.text, buffer);
  }
  // Truncation keeps the terminator inside the buffer.
  char small[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // A size of 5 keeps four characters plus the terminator and leaves small[5] untouched; a size of
  // 1 leaves only the terminator, and a size of 0 or a null buffer returns nullptr.
  EXPECT_EQ(small, sx_errval2str(small, 5, 1));
  EXPECT_STREQ("NULL", small);
  EXPECT_EQ('x', small[5]);
  EXPECT_EQ(small, sx_errval2str(small, 1, 9));
  EXPECT_STREQ("", small);
  EXPECT_EQ(nullptr, sx_errval2str(small, 0, 1));
  EXPECT_EQ(nullptr, sx_errval2str(nullptr, 10, 1));
}

TEST(Sx, DebugFlags) {
  testing::internal::CaptureStdout();
  // Each call that prints reports the mask and the switches it sets, so the expected text holds
  // two blocks from the three calls.
  sx_debug_set(0x7f);
  sx_debug_set(0x2c);
  sx_debug_set(0x10);  // module debug off: silent
  EXPECT_EQ(
      "debug      = 0x7f\n"
      "verbose    = 1\n"
      "level      = 3\n"
      "showdata   = 1\n"
      "showtemp   = 1\n"
      "sxdebug    = 1\n"
      "sxraster   = 1\n"
      "debug      = 0x2c\n"
      "verbose    = 0\n"
      "level      = 2\n"
      "showdata   = 1\n"
      "showtemp   = 0\n"
      "sxdebug    = 1\n"
      "sxraster   = 0\n",
      testing::internal::GetCapturedStdout());
  // The switches are reset so later tests print no debug output.
  sx_debug_set(0);
}
