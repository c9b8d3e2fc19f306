#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "raster.h"
#include "sx.h"
#include "test_support.h"

namespace {

// ---- gold model ----------------------------------------------------------------------------
// Orientation o (1 ... 16) of a 2d image: stored axis i is normal axis |kOrder[i]|, running
// backwards when negative. 9 ... 16 only reverse the (absent) third axis.
constexpr int kOrder[8][2] = {{1, 2}, {-1, 2}, {1, -2}, {-1, -2},
                              {2, 1}, {2, -1}, {-2, 1}, {-2, -1}};

const int* order_of(long o) { return kOrder[(o - 1) % 8]; }

// Geometry of the image in the normal orientation, from which every stored form follows.
struct Plane {
  long dim[2];
  double cen[2], bcen[2], pix[2], bis[2];
  int axis[2];
};

// The same plane seen in orientation o: a reversed axis maps the coordinate x to dim - x.
Plane stored(const Plane& n, long o) {
  Plane s{};
  for (int i = 0; i < 2; ++i) {
    const int k = std::abs(order_of(o)[i]) - 1;
    const bool back = order_of(o)[i] < 0;
    s.dim[i] = n.dim[k];
    s.cen[i] = back ? n.dim[k] - n.cen[k] : n.cen[k];
    s.bcen[i] = back ? n.dim[k] - n.bcen[k] : n.bcen[k];
    s.pix[i] = n.pix[k];
    s.bis[i] = n.bis[k];
    s.axis[i] = n.axis[k];
  }
  return s;
}

// Image in orientation o from the image in the normal orientation (axis 1 fastest).
std::vector<float> stored_image(const std::vector<float>& normal, const long dim[2], long o) {
  const int* ord = order_of(o);
  const long sdim[2] = {dim[std::abs(ord[0]) - 1], dim[std::abs(ord[1]) - 1]};
  std::vector<float> s(normal.size());
  for (long j = 0; j < sdim[1]; ++j) {
    for (long i = 0; i < sdim[0]; ++i) {
      const long idx[2] = {i, j};
      long x[2];
      for (int a = 0; a < 2; ++a) {
        const int k = std::abs(ord[a]) - 1;
        x[k] = ord[a] > 0 ? idx[a] : dim[k] - 1 - idx[a];
      }
      s[i + j * sdim[0]] = normal[x[0] + x[1] * dim[0]];
    }
  }
  return s;
}

using test_support::Mat;
using test_support::max_diff;
using test_support::rotation;
using test_support::tilt_matrix;

// Where the primary beam (laboratory -x_3) meets a detector whose coordinates map to the
// laboratory by M, with the plane at x_3 = -dis in detector coordinates.
void gold_beam(const Mat& M, Plane& p, double dis, double* bdis) {
  const double t = dis / M[2][2];
  p.bcen[0] = p.cen[0] - t * M[2][0] / p.pix[0];
  p.bcen[1] = p.cen[1] - t * M[2][1] / p.pix[1];
  *bdis = t;
}

// A rotated detector in the normal orientation.
struct Scene {
  Plane plane;
  double dis, bdis, rot[3];
  Mat M;
};

Scene scene() {
  Scene s{};
  s.plane = {{120, 70}, {40.25, 55.5}, {0, 0}, {1e-4, 1.5e-4}, {1, 2}, {1, 2}};
  s.dis = 0.8;
  s.rot[0] = 0.05;
  s.rot[1] = -0.08;
  s.rot[2] = 0.3;
  s.M = rotation(s.rot[0], s.rot[1], s.rot[2]);
  gold_beam(s.M, s.plane, s.dis, &s.bdis);
  return s;
}

// The scene as a parameter set in the normal orientation, PONI description given.
SXParams scene_params(const Scene& s) {
  SXParams p;
  sx_new(&p);
  p.pro = {1, 1};
  p.ori = {1, 1};
  p.axis1 = {s.plane.axis[0], 1};
  p.axis2 = {s.plane.axis[1], 1};
  p.dim1 = {s.plane.dim[0], 1};
  p.dim2 = {s.plane.dim[1], 1};
  p.bis1 = {s.plane.bis[0], 1};
  p.bis2 = {s.plane.bis[1], 1};
  p.pix1 = {s.plane.pix[0], 1};
  p.pix2 = {s.plane.pix[1], 1};
  p.cen1 = {s.plane.cen[0], 1};
  p.cen2 = {s.plane.cen[1], 1};
  p.dis = {s.dis, 1};
  p.rot1 = {s.rot[0], 1};
  p.rot2 = {s.rot[1], 1};
  p.rot3 = {s.rot[2], 1};
  p.wvl = {1e-10, 1};
  return p;
}

// Every value and flag of two sets, values within a relative tolerance.
void expect_same(const SXParams& a, const SXParams& b, double tol) {
  EXPECT_EQ(a.pro.V, b.pro.V);
  EXPECT_EQ(a.ori.V, b.ori.V);
  EXPECT_EQ(a.axis1.V, b.axis1.V);
  EXPECT_EQ(a.axis2.V, b.axis2.V);
  EXPECT_EQ(a.dim1.V, b.dim1.V);
  EXPECT_EQ(a.dim2.V, b.dim2.V);
  const SXD* da[] = {&a.off1, &a.off2,  &a.bis1,  &a.bis2, &a.ras1,  &a.ras2,  &a.pix1,
                     &a.pix2, &a.cen1,  &a.cen2,  &a.dis,  &a.rot1,  &a.rot2,  &a.rot3,
                     &a.wvl,  &a.bcen1, &a.bcen2, &a.bdis, &a.tilt1, &a.tilt2, &a.tilt3};
  const SXD* db[] = {&b.off1, &b.off2,  &b.bis1,  &b.bis2, &b.ras1,  &b.ras2,  &b.pix1,
                     &b.pix2, &b.cen1,  &b.cen2,  &b.dis,  &b.rot1,  &b.rot2,  &b.rot3,
                     &b.wvl,  &b.bcen1, &b.bcen2, &b.bdis, &b.tilt1, &b.tilt2, &b.tilt3};
  for (std::size_t i = 0; i < std::size(da); ++i) {
    SCOPED_TRACE("double field " + std::to_string(i));
    EXPECT_NEAR(da[i]->V, db[i]->V, tol * (1 + std::fabs(da[i]->V)));
    EXPECT_EQ(da[i]->I, db[i]->I);
  }
  const int fa[] = {a.pro.I, a.ori.I, a.axis1.I, a.axis2.I, a.dim1.I, a.dim2.I};
  const int fb[] = {b.pro.I, b.ori.I, b.axis1.I, b.axis2.I, b.dim1.I, b.dim2.I};
  for (std::size_t i = 0; i < std::size(fa); ++i) EXPECT_EQ(fa[i], fb[i]) << "flag " << i;
}

SXParams transformed(const SXParams& in, long ori, int rot = 1) {
  SXParams out;
  int errval = -1;
  EXPECT_EQ(&out, sx_tf_params(&out, &in, ori, rot, &errval));
  EXPECT_EQ(0, errval);
  return out;
}

}  // namespace

// Every pair of orientations: sizes, PONI and beam centre move with the pixels, the
// physical quantities (distances, tilt angle) stay, and the rotations describe the same
// detector (the beam centre recomputed from them agrees with the moved beam centre).
TEST(SxTransform, AllOrientationPairsMatchTheGoldGeometry) {
  const Scene sc = scene();
  const SXParams normal = scene_params(sc);
  for (long in = 1; in <= 16; ++in) {
    const SXParams s_in = transformed(normal, in);
    for (long out = 1; out <= 16; ++out) {
      SCOPED_TRACE("orientation " + std::to_string(in) + " -> " + std::to_string(out));
      const SXParams s = transformed(s_in, out);
      const Plane g = stored(sc.plane, out);
      EXPECT_EQ(out, s.ori.V);
      EXPECT_EQ(1, s.ori.I);
      EXPECT_EQ(g.dim[0], s.dim1.V);
      EXPECT_EQ(g.dim[1], s.dim2.V);
      EXPECT_EQ(g.axis[0], s.axis1.V);
      EXPECT_EQ(g.axis[1], s.axis2.V);
      EXPECT_EQ(g.pix[0], s.pix1.V);
      EXPECT_EQ(g.pix[1], s.pix2.V);
      EXPECT_EQ(g.bis[0], s.bis1.V);
      EXPECT_EQ(g.bis[1], s.bis2.V);
      EXPECT_NEAR(g.cen[0], s.cen1.V, 1e-9);
      EXPECT_NEAR(g.cen[1], s.cen2.V, 1e-9);
      EXPECT_NEAR(g.bcen[0], s.bcen1.V, 1e-8);
      EXPECT_NEAR(g.bcen[1], s.bcen2.V, 1e-8);
      EXPECT_NEAR(sc.bdis, s.bdis.V, 1e-12);
      EXPECT_EQ(sc.dis, s.dis.V);
      EXPECT_NEAR(std::acos(sc.M[2][2]), s.tilt2.V, 1e-9);
      const int flags[] = {s.cen1.I, s.cen2.I, s.bcen1.I, s.bcen2.I, s.bdis.I,  s.dis.I,
                           s.rot1.I, s.rot2.I, s.rot3.I,  s.tilt1.I, s.tilt2.I, s.tilt3.I};
      for (int f : flags) EXPECT_EQ(1, f);
      // The tilts describe the same detector as the rotations.
      const double sign = out > 8 ? -1.0 : 1.0;
      EXPECT_LT(max_diff(rotation(s.rot1.V, s.rot2.V, sign * s.rot3.V),
                         tilt_matrix(sign * s.tilt1.V, s.tilt2.V, sign * s.tilt3.V)),
                1e-9);
      // Reversing the third axis only changes the sense of rot3, tilt1 and tilt3.
      if (out <= 8) {
        const SXParams r = transformed(s_in, out + 8);
        EXPECT_NEAR(s.rot1.V, r.rot1.V, 1e-12);
        EXPECT_NEAR(s.rot2.V, r.rot2.V, 1e-12);
        EXPECT_NEAR(std::remainder(s.rot3.V + r.rot3.V, 2 * M_PI), 0.0, 1e-12);
        EXPECT_NEAR(std::remainder(s.tilt1.V + r.tilt1.V, 2 * M_PI), 0.0, 1e-12);
        EXPECT_NEAR(std::remainder(s.tilt3.V + r.tilt3.V, 2 * M_PI), 0.0, 1e-12);
        EXPECT_NEAR(s.bcen1.V, r.bcen1.V, 1e-9);
      }
    }
  }
}

TEST(SxTransform, RoundTripGivesTheSetBack) {
  const Scene sc = scene();
  SXParams normal = scene_params(sc);
  normal.off1 = {-3.5, 1};
  normal.off2 = {7.0, 1};
  normal.tilt2 = {0.4, 1};  // overridden by the given rotations
  for (long in = 1; in <= 16; ++in) {
    const SXParams s_in = transformed(normal, in);
    const SXParams completed = transformed(s_in, 0);
    for (long out = -16; out <= 16; ++out) {
      SCOPED_TRACE("orientation " + std::to_string(in) + " -> " + std::to_string(out));
      const SXParams back = transformed(transformed(s_in, out), in);
      expect_same(completed, back, 1e-9);
    }
  }
}

TEST(SxTransform, EdgeCases) {
  SXParams p;
  sx_new(&p);
  p.dim1 = {100, 1};
  p.dim2 = {50, 1};
  p.cen1 = {30.5, 1};
  p.cen2 = {10.0, 0};
  p.pix1 = {1e-4, 1};
  p.pix2 = {2e-4, 0};
  p.bis1 = {2.0, 1};
  p.axis2 = {3, 1};
  p.ras2 = {7.0, 1};

  // Same orientation: a copy; the beam description follows the PONI (no rotation given, so
  // nothing is flagged), rotations and tilts get the flag of "geometry given" (none).
  SXParams out = transformed(p, 1);
  EXPECT_EQ(30.5, out.cen1.V);
  EXPECT_EQ(1, out.cen1.I);
  EXPECT_EQ(0, out.cen2.I);
  EXPECT_DOUBLE_EQ(30.5, out.bcen1.V);
  EXPECT_DOUBLE_EQ(10.0, out.bcen2.V);
  EXPECT_DOUBLE_EQ(1.0, out.bdis.V);
  EXPECT_EQ(0, out.bcen1.I);
  EXPECT_EQ(0, out.bdis.I);
  EXPECT_EQ(0, out.rot1.I);
  EXPECT_EQ(0, out.tilt2.I);
  EXPECT_DOUBLE_EQ(-M_PI_2, out.tilt1.V);

  // First axis reversed.
  out = transformed(p, 2);
  EXPECT_DOUBLE_EQ(69.5, out.cen1.V);
  EXPECT_EQ(1, out.cen1.I);
  EXPECT_EQ(0.0, out.off1.V);
  EXPECT_EQ(0, out.off1.I);

  // A raster region places the reversed axis inside it.
  p.ras1 = {300.0, 1};
  out = transformed(p, 2);
  EXPECT_DOUBLE_EQ(50.0, out.off1.V);  // 300 / 2 - (100 + 0)
  EXPECT_EQ(1, out.off1.I);
  EXPECT_DOUBLE_EQ(119.5, out.cen1.V);
  p.ras1 = {0.0, 0};

  // Axes swapped: every axis value exchanges together with its flag.
  out = transformed(p, 5);
  EXPECT_EQ(50, out.dim1.V);
  EXPECT_EQ(100, out.dim2.V);
  EXPECT_EQ(10.0, out.cen1.V);
  EXPECT_EQ(0, out.cen1.I);
  EXPECT_EQ(30.5, out.cen2.V);
  EXPECT_EQ(1, out.cen2.I);
  EXPECT_EQ(2e-4, out.pix1.V);
  EXPECT_EQ(0, out.pix1.I);
  EXPECT_EQ(1e-4, out.pix2.V);
  EXPECT_EQ(1, out.pix2.I);
  EXPECT_EQ(1.0, out.bis1.V);
  EXPECT_EQ(2.0, out.bis2.V);
  EXPECT_EQ(1, out.bis2.I);
  EXPECT_EQ(3, out.axis1.V);
  EXPECT_EQ(1, out.axis1.I);
  EXPECT_EQ(1, out.axis2.V);
  EXPECT_EQ(7.0, out.ras1.V);
  EXPECT_EQ(1, out.ras1.I);
  EXPECT_EQ(0, out.ras2.I);

  // Projected image: beam values equal the PONI values.
  SXParams w;
  sx_new(&w);
  w.pro = {2, 1};
  w.cen1 = {12.0, 1};
  w.cen2 = {-4.0, 1};
  w.dis = {0.3, 1};
  out = transformed(w, 0);
  EXPECT_EQ(12.0, out.bcen1.V);
  EXPECT_EQ(-4.0, out.bcen2.V);
  EXPECT_EQ(0.3, out.bdis.V);
  EXPECT_EQ(0, out.bcen1.I);
  w.rot1 = {0.0, 1};  // geometry given: now the beam values count as given
  out = transformed(w, 0);
  EXPECT_EQ(12.0, out.bcen1.V);
  EXPECT_EQ(1, out.bcen1.I);
  EXPECT_EQ(1, out.bcen2.I);
  EXPECT_EQ(1, out.bdis.I);
  // ... and the reverse, a projected image given by its beam values.
  SXParams wb;
  sx_new(&wb);
  wb.pro = {2, 1};
  wb.bcen1 = {5.0, 1};
  wb.bdis = {2.0, 1};
  out = transformed(wb, 0);
  EXPECT_EQ(5.0, out.cen1.V);
  EXPECT_EQ(1, out.cen1.I);
  EXPECT_EQ(2.0, out.dis.V);
  EXPECT_EQ(1, out.dis.I);
  EXPECT_EQ(0, out.cen2.I);

  // Rotation-free flat detector with the geometry given: bcen = cen, bdis = dis, flagged.
  p.rot1 = {0.0, 1};
  p.dis = {0.5, 1};
  out = transformed(p, 1);
  EXPECT_DOUBLE_EQ(30.5, out.bcen1.V);
  EXPECT_EQ(1, out.bcen1.I);
  EXPECT_EQ(0, out.bcen2.I);  // pix2 and cen2 were not given
  EXPECT_DOUBLE_EQ(0.5, out.bdis.V);
  EXPECT_EQ(1, out.bdis.I);
  EXPECT_EQ(1, out.rot3.I);
  EXPECT_EQ(1, out.tilt1.I);

  // A new set when no output set is given.
  int errval = -1;
  SXParams* fresh = sx_tf_params(nullptr, &p, 4, 1, &errval);
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ(0, errval);
  EXPECT_EQ(4, fresh->ori.V);
  sx_free(fresh);

  // The input may be the output.
  SXParams same = p;
  ASSERT_EQ(&same, sx_tf_params(&same, &same, 2, 1, &errval));
  EXPECT_DOUBLE_EQ(69.5, same.cen1.V);
}

// The beam description alone gives the PONI description. Computed values count as given
// when the geometry was given: rotations flagged, or (with the rotation switch) a given
// beam distance.
TEST(SxTransform, PoniFromBeamCentre) {
  const Scene sc = scene();
  SXParams p = scene_params(sc);
  p.cen1 = {0.0, 0};
  p.cen2 = {0.0, 0};
  p.dis = {1.0, 0};
  p.bcen1 = {sc.plane.bcen[0], 1};
  p.bcen2 = {sc.plane.bcen[1], 1};
  p.bdis = {sc.bdis, 1};
  for (int rot = 0; rot <= 1; ++rot) {
    SCOPED_TRACE(rot);
    const SXParams out = transformed(p, 0, rot);
    EXPECT_NEAR(sc.plane.cen[0], out.cen1.V, 1e-8);
    EXPECT_NEAR(sc.plane.cen[1], out.cen2.V, 1e-8);
    EXPECT_NEAR(sc.dis, out.dis.V, 1e-12);
    EXPECT_EQ(1, out.cen1.I);
    EXPECT_EQ(1, out.cen2.I);
    EXPECT_EQ(1, out.dis.I);
    EXPECT_NEAR(sc.plane.bcen[0], out.bcen1.V, 1e-8);
    EXPECT_NEAR(sc.bdis, out.bdis.V, 1e-12);
  }
  // Rotation values without flags still place the detector, but only the rotation switch
  // lets the given beam distance make the geometry count as given.
  p.rot1.I = p.rot2.I = p.rot3.I = 0;
  const SXParams with = transformed(p, 0, 1);
  const SXParams without = transformed(p, 0, 0);
  EXPECT_NEAR(sc.plane.cen[0], with.cen1.V, 1e-8);
  EXPECT_NEAR(sc.plane.cen[0], without.cen1.V, 1e-8);
  EXPECT_NEAR(sc.dis, without.dis.V, 1e-12);
  EXPECT_EQ(1, with.cen1.I);
  EXPECT_EQ(1, with.dis.I);
  EXPECT_EQ(1, with.rot1.I);
  EXPECT_EQ(0, without.cen1.I);
  EXPECT_EQ(0, without.dis.I);
  EXPECT_EQ(0, without.rot1.I);
}

// Given tilts describe the detector when no rotation is given; given rotations win.
TEST(SxTransform, TiltsAndRotations) {
  SXParams p;
  sx_new(&p);
  p.tilt1 = {0.7, 1};
  p.tilt2 = {0.2, 1};
  p.tilt3 = {-0.4, 1};
  SXParams out = transformed(p, 0);
  EXPECT_LT(max_diff(tilt_matrix(0.7, 0.2, -0.4), rotation(out.rot1.V, out.rot2.V, out.rot3.V)),
            1e-12);
  EXPECT_NEAR(0.7, out.tilt1.V, 1e-12);
  EXPECT_NEAR(0.2, out.tilt2.V, 1e-12);
  EXPECT_NEAR(-0.4, out.tilt3.V, 1e-12);
  EXPECT_EQ(1, out.rot1.I);

  // In an orientation with reversed third axis the stored senses of tilt1 and tilt3 flip.
  p.ori = {9, 1};
  out = transformed(p, 1);
  EXPECT_LT(max_diff(tilt_matrix(-0.7, 0.2, 0.4), rotation(out.rot1.V, out.rot2.V, out.rot3.V)),
            1e-12);

  p.ori = {1, 0};
  p.rot1 = {0.1, 1};
  p.rot2 = {0.05, 1};
  out = transformed(p, 0);
  EXPECT_NEAR(0.1, out.rot1.V, 1e-12);
  EXPECT_NEAR(0.05, out.rot2.V, 1e-12);
  EXPECT_LT(
      max_diff(rotation(0.1, 0.05, out.rot3.V), tilt_matrix(out.tilt1.V, out.tilt2.V, out.tilt3.V)),
      1e-12);
  EXPECT_GT(std::fabs(out.tilt2.V - 0.2), 0.05);  // the given tilt was overruled
}

// Images and variances move with the geometry, also in place.
TEST(SxTransform, Images) {
  const long dim[2] = {5, 3};
  std::vector<float> normal(15), normal_var(15);
  for (int i = 0; i < 15; ++i) {
    normal[i] = static_cast<float>(i * 7 % 15) + 0.5f;
    normal_var[i] = static_cast<float>(100 + i);
  }
  Plane plane{{dim[0], dim[1]}, {1.25, 2.5}, {0, 0}, {1e-4, 1e-4}, {1, 1}, {1, 1}};
  for (long in = 1; in <= 16; ++in) {
    const Plane pin = stored(plane, in);
    SXParams s_in;
    sx_new(&s_in);
    s_in.ori = {in, 1};
    s_in.dim1 = {pin.dim[0], 1};
    s_in.dim2 = {pin.dim[1], 1};
    s_in.cen1 = {pin.cen[0], 1};
    s_in.cen2 = {pin.cen[1], 1};
    const std::vector<float> data_in = stored_image(normal, dim, in);
    const std::vector<float> var_in = stored_image(normal_var, dim, in);
    for (long out = 1; out <= 16; ++out) {
      SCOPED_TRACE("orientation " + std::to_string(in) + " -> " + std::to_string(out));
      SXParams s_out;
      std::vector<float> data(15, -1.0f), var(15, -1.0f);
      int errval = -1;
      ASSERT_EQ(0, sx_tf_img(&s_out, data.data(), var.data(), 15, &s_in, data_in.data(),
                             var_in.data(), sizeof(float), out, 1, &errval));
      EXPECT_EQ(0, errval);
      EXPECT_EQ(stored_image(normal, dim, out), data);
      EXPECT_EQ(stored_image(normal_var, dim, out), var);
      const Plane pout = stored(plane, out);
      EXPECT_EQ(pout.dim[0], s_out.dim1.V);
      EXPECT_NEAR(pout.cen[0], s_out.cen1.V, 1e-12);
      EXPECT_NEAR(pout.cen[1], s_out.cen2.V, 1e-12);

      // Back again, in place and into the same set.
      SXParams back = s_out;
      ASSERT_EQ(0, sx_tf_img(&back, data.data(), var.data(), 15, &back, data.data(), var.data(),
                             sizeof(float), in, 1, &errval));
      EXPECT_EQ(data_in, data);
      EXPECT_EQ(var_in, var);
      EXPECT_EQ(s_in.dim1.V, back.dim1.V);
      EXPECT_NEAR(s_in.cen1.V, back.cen1.V, 1e-12);
      EXPECT_NEAR(s_in.cen2.V, back.cen2.V, 1e-12);
    }
  }

  // Only complete pairs are reordered.
  SXParams s;
  sx_new(&s);
  s.dim1 = {5, 1};
  s.dim2 = {3, 1};
  std::vector<float> data = normal, var(15, 9.0f);
  int errval = -1;
  ASSERT_EQ(0, sx_tf_img(&s, data.data(), nullptr, 15, &s, data.data(), var.data(), sizeof(float),
                         5, 1, &errval));
  EXPECT_EQ(stored_image(normal, dim, 5), data);
  EXPECT_EQ(std::vector<float>(15, 9.0f), var);
  // Parameters only: the framework's completion call.
  sx_new(&s);
  s.cen1 = {3.0, 1};
  s.pix1 = {1e-4, 1};
  s.rot2 = {0.0, 1};
  ASSERT_EQ(0, sx_tf_img(&s, nullptr, nullptr, 0, &s, nullptr, nullptr, 0, 0, 1, &errval));
  EXPECT_EQ(0, errval);
  EXPECT_EQ(3.0, s.bcen1.V);
  EXPECT_EQ(1, s.bcen1.I);
}

TEST(SxTransform, BadInput) {
  SXParams good;
  sx_new(&good);
  good.dim1 = {4, 1};
  good.dim2 = {3, 1};
  SXParams out;
  int errval = -1;

  EXPECT_EQ(nullptr, sx_tf_params(&out, nullptr, 1, 1, &errval));
  EXPECT_EQ(1, errval);
  EXPECT_EQ(nullptr, sx_tf_params(&out, nullptr, 1, 1, nullptr));  // no error slot: no crash

  struct Case {
    const char* what;
    void (*spoil)(SXParams&);
    long ori;
    int errval;
  };
  const Case kCases[] = {
      {"projection 3", [](SXParams& p) { p.pro.V = 3; }, 1, 2},
      {"projection -1", [](SXParams& p) { p.pro.V = -1; }, 1, 2},
      {"input orientation 17", [](SXParams& p) { p.ori.V = 17; }, 1, 3},
      {"input orientation -17", [](SXParams& p) { p.ori.V = -17; }, 1, 3},
      {"input orientation LONG_MIN", [](SXParams& p) { p.ori.V = LONG_MIN; }, 1, 3},
      {"input orientation LONG_MAX", [](SXParams& p) { p.ori.V = LONG_MAX; }, 1, 3},
      {"output orientation 17", [](SXParams&) {}, 17, 3},
      {"output orientation 48", [](SXParams&) {}, 48, 3},
      {"output orientation LONG_MIN", [](SXParams&) {}, LONG_MIN, 3},
      {"axis type 4", [](SXParams& p) { p.axis2.V = 4; }, 1, 4},
      {"axis type -1", [](SXParams& p) { p.axis1.V = -1; }, 1, 4},
      {"rotation NaN", [](SXParams& p) { p.rot1.V = NAN; }, 1, 7},
      {"rotation infinite, unset",
       [](SXParams& p) {
         p.rot3 = {INFINITY, 0};
       },
       1, 7},
      {"tilt NaN",
       [](SXParams& p) {
         p.tilt2 = {NAN, 1};
       },
       1, 7},
      {"tilt infinite",
       [](SXParams& p) {
         p.tilt1 = {-INFINITY, 1};
       },
       1, 7},
      {"rotation given NaN over tilts",
       [](SXParams& p) {
         p.rot2 = {NAN, 1};
       },
       1, 7},
      {"centre NaN", [](SXParams& p) { p.cen1.V = NAN; }, 1, 9},
      {"distance infinite", [](SXParams& p) { p.dis.V = INFINITY; }, 1, 10},
      {"no second pixel size", [](SXParams& p) { p.pix2.V = 0.0; }, 1, 9},
      {"beam centre NaN",
       [](SXParams& p) {
         p.bcen1 = {NAN, 1};
       },
       1, 11},
      {"beam distance NaN",
       [](SXParams& p) {
         p.bdis = {NAN, 1};
       },
       1, 12},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SXParams p = good;
    c.spoil(p);
    SXParams before;
    sx_new(&before);
    out = before;
    errval = -1;
    EXPECT_EQ(nullptr, sx_tf_params(&out, &p, c.ori, 1, &errval));
    EXPECT_EQ(c.errval, errval);
    EXPECT_EQ(1.0, out.dis.V);  // a failed transformation leaves the output set alone
    errval = -1;
    EXPECT_EQ(-1, sx_tf_img(&out, nullptr, nullptr, 0, &p, nullptr, nullptr, 0, c.ori, 1, &errval));
    EXPECT_EQ(c.errval, errval);
  }

  // Absent sets for the image routine.
  EXPECT_EQ(-1, sx_tf_img(nullptr, nullptr, nullptr, 0, &good, nullptr, nullptr, 0, 1, 1, &errval));
  EXPECT_EQ(1, errval);
  EXPECT_EQ(-1, sx_tf_img(&out, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 1, 1, &errval));
  EXPECT_EQ(13, errval);

  // Too few items, also when the dimension product does not fit in a long.
  std::vector<float> data(12, 1.0f), result(12, 0.0f);
  EXPECT_EQ(-1, sx_tf_img(&out, result.data(), nullptr, 11, &good, data.data(), nullptr,
                          sizeof(float), 2, 1, &errval));
  EXPECT_EQ(14, errval);
  char text[64];
  EXPECT_STREQ("array size too small", sx_errval2str(text, sizeof text, errval));
  EXPECT_EQ(0, sx_tf_img(&out, result.data(), nullptr, 12, &good, data.data(), nullptr,
                         sizeof(float), 2, 1, &errval));
  SXParams huge = good;
  huge.dim1.V = LONG_MAX / 2;
  huge.dim2.V = 3;
  EXPECT_EQ(-1, sx_tf_img(&out, result.data(), nullptr, LONG_MAX, &huge, data.data(), nullptr,
                          sizeof(float), 2, 1, &errval));
  EXPECT_EQ(14, errval);

  // A negative dimension or element size is refused by the reordering: a raster error.
  SXParams negative = good;
  negative.dim2.V = -3;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, sx_tf_img(&out, result.data(), nullptr, 12, &negative, data.data(), nullptr,
                          sizeof(float), 2, 1, &errval));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(16, errval);
  EXPECT_STREQ("raster error", sx_errval2str(text, sizeof text, errval));
}

#if defined(__SANITIZE_ADDRESS__)
#define ORBIS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBIS_ASAN 1
#endif
#endif

// An image too large for memory: reordering it in place needs a copy that cannot be
// allocated, which is reported as a raster allocation error (15 + 3), not an abort. The
// arrays are declared far larger than they are; the copy is refused before they are read.
TEST(SxTransform, ImpossibleAllocation) {
#ifdef ORBIS_ASAN
  GTEST_SKIP() << "the address sanitizer ends the process on purpose for such requests";
#else
  SXParams p;
  sx_new(&p);
  p.dim1 = {1L << 25, 1};
  p.dim2 = {1L << 25, 1};
  std::vector<float> data(16, 0.0f);
  int errval = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, sx_tf_img(&p, data.data(), nullptr, 1L << 50, &p, data.data(), nullptr,
                          sizeof(float), 2, 1, &errval));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(18, errval);
#endif
}

TEST(SxTransform, DebugListings) {
  SXParams p;
  sx_new(&p);
  p.dim1 = {2, 1};
  p.dim2 = {2, 1};
  float data[4] = {1, 2, 3, 4};
  int errval = -1;

  testing::internal::CaptureStdout();
  sx_debug_set(0x20);
  const std::string flags = testing::internal::GetCapturedStdout();
  EXPECT_THAT(flags, testing::StartsWith("debug      = 0x20\n"));
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, sx_tf_img(&p, data, nullptr, 4, &p, data, nullptr, 4, 5, 1, &errval));
  SXParams bad = p;
  bad.pro.V = 9;
  EXPECT_EQ(nullptr, sx_tf_params(&p, &bad, 1, 1, &errval));
  EXPECT_EQ(
      "sx_tf_img BEGIN\n"
      "sx_tf_params BEGIN\n"
      "sx_tf_params END\n"
      "  reordering data\n"
      "sx_tf_img END\n"
      "sx_tf_params BEGIN\n"
      "sx_tf_params END (errval=2)\n",
      testing::internal::GetCapturedStdout());

  // Show data: the input set, the output orientation and the output set.
  sx_debug_set(0x8);
  testing::internal::CaptureStdout();
  ASSERT_NE(nullptr, sx_tf_params(&p, &p, 2, 1, &errval));
  const std::string data_listing = testing::internal::GetCapturedStdout();
  EXPECT_THAT(data_listing,
              testing::HasSubstr("sx_tf_params: input parameters\n    pro       =          1 :"));
  EXPECT_THAT(data_listing, testing::HasSubstr("sx_tf_params: output orientation = 2\n"));
  EXPECT_THAT(data_listing, testing::HasSubstr("sx_tf_params: output parameters\n"));
  EXPECT_THAT(data_listing, testing::HasSubstr("  X ori       =          2 : orientation"));

  // Raster debug: the raster routines list their steps, and their switch is restored.
  sx_debug_set(0x40);
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, sx_tf_img(&p, data, nullptr, 4, &p, data, nullptr, 4, 1, 1, &errval));
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              testing::HasSubstr(" raster_order_normalization BEGIN"));
  EXPECT_EQ(0, raster_debug_get());

  sx_debug_set(0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, sx_tf_img(&p, data, nullptr, 4, &p, data, nullptr, 4, 5, 1, &errval));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}
