/*
 * Creates, resets, copies, releases and lists detector parameter sets, turns error values into
 * texts and holds the module's debug flags. Listing is driven by the kFields table: each row gives
 * a byte offset into SXParams and a Kind, and field<> reads the SXI, SXL or SXD found there. The
 * debug flags live in one static int reached through sx_internal::debug_level(). sx_debug_set
 * writes that int, and debug_flags() decodes it for this file and for sx_transform.cpp.
 */
#include "sx.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "sx_internal.h"

namespace {

// Picks the value struct that field<> reads. Angle is read like Double but is also printed in
// degrees.
enum class Kind { Int, Long, Double, Angle };

struct Field {
  const char* name;  // already padded to its column
  Kind kind;
  // Byte offset of the member within SXParams, taken with offsetof. It must belong to a member of
  // the struct type that kind selects.
  std::size_t offset;
  const char* description;
};

// The listing, one row per field in record order.
const Field kFields[] = {
    {"pro       ", Kind::Int, offsetof(SXParams, pro), "projection type (1,2)"},
    {"ori       ", Kind::Long, offsetof(SXParams, ori), "orientation number (1-16)"},
    {"axis1     ", Kind::Int, offsetof(SXParams, axis1), "type of axis 1 (1, 2, 3)"},
    {"axis2     ", Kind::Int, offsetof(SXParams, axis2), "type of axis 2 (1, 2, 3)"},
    {"dim1      ", Kind::Long, offsetof(SXParams, dim1), "dimension 1 of 2d array"},
    {"dim2      ", Kind::Long, offsetof(SXParams, dim2), "dimension 2 of 2d array"},
    {"off1      ", Kind::Double, offsetof(SXParams, off1), "offset 1 of array coordinates"},
    {"off2      ", Kind::Double, offsetof(SXParams, off2), "offset 2 of array coordinates"},
    {"bis1      ", Kind::Double, offsetof(SXParams, bis1), "binning size 1"},
    {"bis2      ", Kind::Double, offsetof(SXParams, bis2), "binning size 2"},
    {"ras1      ", Kind::Double, offsetof(SXParams, ras1), "raster region of axis 1"},
    {"ras2      ", Kind::Double, offsetof(SXParams, ras2), "raster region of axis 2"},
    {"pix1      ", Kind::Double, offsetof(SXParams, pix1), "pixel size 1 [m]"},
    {"pix2      ", Kind::Double, offsetof(SXParams, pix2), "pixel size 2 [m]"},
    {"cen1      ", Kind::Double, offsetof(SXParams, cen1), "PONI 1 (point of normal incidence)"},
    {"cen2      ", Kind::Double, offsetof(SXParams, cen2), "PONI 2 (point of normal incidence)"},
    {"dis       ", Kind::Double, offsetof(SXParams, dis), "distance sample-PONI [m]"},
    {"rot1      ", Kind::Angle, offsetof(SXParams, rot1), "detector rotation 1 [rad]"},
    {"rot2      ", Kind::Angle, offsetof(SXParams, rot2), "detector rotation 2 [rad]"},
    {"rot3      ", Kind::Angle, offsetof(SXParams, rot3), "detector rotation 3 [rad]"},
    {"wvl       ", Kind::Double, offsetof(SXParams, wvl), "wavelength [m]"},
    {"bcen1     ", Kind::Double, offsetof(SXParams, bcen1), "beam center 1"},
    {"bcen2     ", Kind::Double, offsetof(SXParams, bcen2), "beam center 2"},
    {"bdis      ", Kind::Double, offsetof(SXParams, bdis), "distance sample-bcen [m]"},
    {"tilt1      ", Kind::Angle, offsetof(SXParams, tilt1), "detector tilt 1 [rad]"},
    {"tilt2      ", Kind::Angle, offsetof(SXParams, tilt2), "detector tilt 2 [rad]"},
    {"tilt3      ", Kind::Angle, offsetof(SXParams, tilt3), "detector tilt 3 [rad]"},
};

// The error texts, indexed by error value; 15 stands for every raster error 15 + e.
constexpr const char* kErrorTexts[] = {
    "success",
    "NULL pointer",
    "invalid projection",
    "invalid orientation",
    "invalid axis type",
    "memory allocation error",
    "order calculation error",
    "matrix calculation error",
    "angle calculation error",
    "beam center calculation error",
    "beam distance calculation error",
    "center calculation error",
    "distance calculation error",
    "copying error",
    "array size too small",
    "raster error",
};
// Index of the last text. Every errval from 15 upward maps to it.
constexpr int kRasterError = 15;

// Reads the member of type T at a byte offset inside *params. T must match the member's declared
// type, which kFields keeps by pairing each offset with its Kind.
template <typename T>
const T& field(const SXParams* params, std::size_t offset) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(params) + offset);
}

}  // namespace

namespace sx_internal {

// A function-local static, so it is initialized on first use. Returning a reference lets
// sx_debug_set write the same int that debug_flags reads.
int& debug_level() {
  static int level = 0;
  return level;
}

DebugFlags debug_flags() {
  const unsigned debug = static_cast<unsigned>(debug_level());
  DebugFlags flags;
  flags.debug = debug;
  flags.verbose = (debug & 0x1u) != 0;
  // Bits 1 and 2 form a two-bit level. For example, debug 0x2D (45) gives verbose 1, level (45 >>
  // 1) & 3 = 2, showdata 1, showtemp 0 and sxdebug 1.
  flags.level = static_cast<int>((debug >> 1) & 0x3u);
  flags.showdata = (debug & 0x8u) != 0;
  flags.showtemp = (debug & 0x10u) != 0;
  flags.sxdebug = (debug & 0x20u) != 0;
  flags.sxraster = (debug & 0x40u) != 0;
  return flags;
}

}  // namespace sx_internal

const char* sx_version(void) { return "sx : V1.0"; }

SXParams* sx_init_params(SXParams* params) {
  if (!params) return nullptr;
  *params = SXParams{};
  params->pro.V = 1;
  params->ori.V = 1;
  params->axis1.V = 1;
  params->axis2.V = 1;
  params->dim1.V = 0;
  params->dim2.V = 1;
  params->bis1.V = 1.0;
  params->bis2.V = 1.0;
  params->pix1.V = 1.0;
  params->pix2.V = 1.0;
  params->dis.V = 1.0;
  params->wvl.V = 1.0;
  params->bdis.V = 1.0;
  return params;
}

SXParams* sx_new(SXParams* params) {
  // Allocates only when no set is passed. A failed nothrow new yields null, which sx_init_params
  // hands back unchanged.
  if (!params) params = new (std::nothrow) SXParams;
  return sx_init_params(params);
}

SXParams* sx_cp_params(SXParams* out, const SXParams* in) {
  if (!out || !in) return nullptr;
  // Copying onto itself is skipped because memcpy needs non-overlapping buffers.
  if (out != in) std::memcpy(out, in, sizeof(SXParams));
  return out;
}

// Only sets obtained from new, as in sx_new, may be passed here.
void sx_free(SXParams* params) { delete params; }

void sx_pr_params(FILE* out, const SXParams* params) {
  if (!out || !params) return;
  for (const Field& f : kFields) {
    switch (f.kind) {
      case Kind::Int: {
        const SXI& v = field<SXI>(params, f.offset);
        std::fprintf(out, "  %s %s= %10d : ", v.I ? "X" : " ", f.name, v.V);
        break;
      }
      case Kind::Long: {
        const SXL& v = field<SXL>(params, f.offset);
        std::fprintf(out, "  %s %s= %10ld : ", v.I ? "X" : " ", f.name, v.V);
        break;
      }
      case Kind::Double:
      case Kind::Angle: {
        const SXD& v = field<SXD>(params, f.offset);
        // Adding +0 shows a negative zero as 0.
        std::fprintf(out, "  %s %s= %10lg : ", v.I ? "X" : " ", f.name, v.V + 0.0);
        break;
      }
    }
    // Angles append their value in degrees after the description; for example, rot1 = pi/2 shows
    // (90 deg).
    if (f.kind == Kind::Angle) {
      std::fprintf(out, "%s (%10lg deg)\n", f.description,
                   field<SXD>(params, f.offset).V * 180.0 / M_PI + 0.0);
    } else {
      std::fprintf(out, "%s\n", f.description);
    }
  }
}

char* sx_errval2str(char* buffer, std::size_t buflen, int errval) {
  if (!buffer || buflen == 0) return nullptr;
  const char* text = "error value";
  // Values 0 to 14 index the table directly, and 15 or more all give "raster error" (17, raster
  // error e = 2, included). Negative values keep "error value".
  if (errval >= 0 && errval < kRasterError) {
    text = kErrorTexts[errval];
  } else if (errval >= kRasterError) {
    text = kErrorTexts[kRasterError];
  }
  // snprintf writes at most buflen - 1 characters and always terminates them.
  std::snprintf(buffer, buflen, "%s", text);
  return buffer;
}

void sx_debug_set(unsigned debug) {
  // The level is stored before it is decoded, so the listing below shows the flags now in force.
  sx_internal::debug_level() = static_cast<int>(debug);
  const sx_internal::DebugFlags flags = sx_internal::debug_flags();
  if (flags.sxdebug) {
    std::printf("debug      = 0x%x\n", flags.debug);
    std::printf("verbose    = %d\n", flags.verbose ? 1 : 0);
    std::printf("level      = %d\n", flags.level);
    std::printf("showdata   = %d\n", flags.showdata ? 1 : 0);
    std::printf("showtemp   = %d\n", flags.showtemp ? 1 : 0);
    std::printf("sxdebug    = %d\n", flags.sxdebug ? 1 : 0);
    std::printf("sxraster   = %d\n", flags.sxraster ? 1 : 0);
  }
}
