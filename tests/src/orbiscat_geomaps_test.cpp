// The geometry maps against the program's own helpers and against geometry that does not go
// through them: the pixels' solid angles add up to the detector's, and an unpolarized beam's
// factor is (1 + cos^2 2theta) / 2 of the pixel's own q.
#include "orbiscat_geomaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "orbiscat_exact.h"
#include "orbiscat_qmap.h"
#include "polarization.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A 40 x 30 detector of 1 x 0.8 mm pixels 0.1 m from the sample, the normal incidence off
// the middle, optionally rotated.
ImageHeaderBlock detector(double rot_1) {
  ImageHeaderBlock ihb[1];
  init_header_block(ihb, 0);
  ImageHeaderBlock h = ihb[0];
  h.Dim[0] = 2;
  h.Dim[1] = 40;
  h.Dim[2] = 30;
  h.PixSiz[1] = {1e-3f, 1};
  h.PixSiz[2] = {0.8e-3f, 1};
  h.Center[1] = {12.5f, 1};
  h.Center[2] = {9.0f, 1};
  h.Offset[1] = {2.0f, 1};
  h.SampleDistance = {0.1f, 1};
  h.WaveLength = {0.15e-9f, 1};
  h.DetRot[1] = {static_cast<float>(rot_1), 1};
  return h;
}

TEST(OrbiscatGeomaps, TheMapsDoNotDependOnTheNumberOfThreads) {
  const ImageHeaderBlock h = detector(0.2);
  GeometryMaps one, three;
  ASSERT_TRUE(geomaps_compute(h, 0.9, 0.1, 0.3, true, &one, 1));
  ASSERT_TRUE(geomaps_compute(h, 0.9, 0.1, 0.3, true, &three, 3));
  for (const auto member :
       {&GeometryMaps::q, &GeometryMaps::solid_angle, &GeometryMaps::polarization}) {
    const std::vector<float>& a = one.*member;
    const std::vector<float>& b = three.*member;
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
  }
}

TEST(OrbiscatGeomaps, QAndSolidAngleAreTheProgramsAtEveryPixelTried) {
  for (const double rot : {0.0, 0.2}) {
    SCOPED_TRACE(rot);
    const ImageHeaderBlock h = detector(rot);
    GeometryMaps maps;
    ASSERT_TRUE(geomaps_compute(h, 0.9, 0.1, 0.3, true, &maps));
    ASSERT_EQ(maps.q.size(), 40u * 30u);
    QMap map;
    ASSERT_EQ(0, qmap_init(&map, h));
    const double off_1 = 2.0 - 12.5, off_2 = -9.0;  // pixel i spans (i + off) .. (i + off + 1)
    for (const auto& [i_1, i_2] : {std::pair{0L, 0L}, {10L, 9L}, {39L, 29L}, {25L, 3L}}) {
      SCOPED_TRACE(testing::Message() << i_1 << "," << i_2);
      const std::size_t i = static_cast<std::size_t>(i_1 + 40 * i_2);
      EXPECT_FLOAT_EQ(maps.q[i], static_cast<float>(qmap_q(map, i_1, i_2)));
      const double x = (i_1 + off_1) * 1e-3, y = (i_2 + off_2) * 0.8e-3f;
      EXPECT_FLOAT_EQ(maps.solid_angle[i],
                      static_cast<float>(orbiscat_internal::rectangle_solid_angle(
                          x, x + 1e-3, y, y + 0.8e-3f, 0.1f)));
      PParams p{};
      ASSERT_EQ(0,
                polarization_Init(&p, 1, 1e-9 / h.WaveLength.V, rot, 0, 0, 0.9, 0.1, -0.3, 1.0, 0));
      WaxsCoord s = {0, (i_1 + map.off_1) * map.ps_1, (i_2 + map.off_2) * map.ps_2};
      s = waxs_S2Sp(&map.wparams, nullptr, s);
      EXPECT_FLOAT_EQ(maps.polarization[i],
                      static_cast<float>(polarization_factor(&p, s, IO_ProWaxs)));
    }
    // The pixels tile the detector: their solid angles add up to the whole rectangle's.
    double sum = 0.0;
    for (float w : maps.solid_angle) sum += w;
    const double whole = orbiscat_internal::rectangle_solid_angle(
        off_1 * 1e-3, (40 + off_1) * 1e-3, off_2 * 0.8e-3f, (30 + off_2) * 0.8e-3f, 0.1f);
    EXPECT_NEAR(sum, whole, 1e-5 * whole);
  }
}

TEST(OrbiscatGeomaps, UnpolarizedFactorFollowsTheScatteringAngle) {
  const ImageHeaderBlock h = detector(0.0);
  GeometryMaps maps;
  ASSERT_TRUE(geomaps_compute(h, 0.0, 0.0, 0.0, true, &maps));
  const double lambda_nm = 0.15;
  for (std::size_t i : {0u, 333u, 1199u}) {
    const double two_theta = 2.0 * std::asin(maps.q[i] * lambda_nm / (4.0 * kPi));
    const double c = std::cos(two_theta);
    EXPECT_NEAR(maps.polarization[i], 0.5 * (1.0 + c * c), 1e-5) << i;
  }
  // -dpol applies no factor.
  ASSERT_TRUE(geomaps_compute(h, 0.9, 0.0, 0.0, false, &maps));
  for (float f : maps.polarization) ASSERT_EQ(f, 1.0f);
}

}  // namespace
