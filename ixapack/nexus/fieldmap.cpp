// The key table and the reading of header values.
#include "fieldmap.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "numio.h"
#include "r2t.h"
#include "rot3d.h"

namespace {

using enum FieldKind;

// Paths are below /entry. Keys without a field stay in the header copy: the point of normal
// incidence and the offsets are not NeXus fields (the beam centre is, and is derived from
// them), and the dummy's tolerance, binning, tilts and axis types have no NeXus counterpart.
constexpr FieldMapping kTable[] = {
    {"KivoDataVersion", nullptr, nullptr, kText},
    {"Title", "title", nullptr, kText},
    {"Time", nullptr, nullptr, kText},
    {"Intensity0", "control/integral", "counts", kNumber},
    {"Intensity1", nullptr, "counts", kNumber},
    {"ExposureTime", "instrument/detector/count_time", "s", kNumber},
    {"Dummy", "instrument/detector/undefined_value", nullptr, kNumber},
    {"DDummy", nullptr, nullptr, kNumber},
    {"Offset_1", nullptr, "pixel", kNumber},
    {"Offset_2", nullptr, "pixel", kNumber},
    {"BSize_1", nullptr, nullptr, kNumber},
    {"BSize_2", nullptr, nullptr, kNumber},
    {"Center_1", nullptr, "pixel", kNumber},
    {"Center_2", nullptr, "pixel", kNumber},
    {"PSize_1", "instrument/detector/x_pixel_size", "m", kNumber},
    {"PSize_2", "instrument/detector/y_pixel_size", "m", kNumber},
    {"SampleDistance", "instrument/detector/distance", "m", kNumber},
    {"WaveLength", "instrument/monochromator/wavelength", "m", kNumber},
    {"DetectorRotation_1", "instrument/detector/transformations/rot1", "deg", kAngle},
    {"DetectorRotation_2", "instrument/detector/transformations/rot2", "deg", kAngle},
    {"DetectorRotation_3", "instrument/detector/transformations/rot3", "deg", kAngle},
    {"BeamCenter_1", nullptr, "pixel", kNumber},
    {"BeamCenter_2", nullptr, "pixel", kNumber},
    {"BeamDistance", nullptr, "m", kNumber},
    {"DetectorTilt_1", nullptr, "deg", kAngle},
    {"DetectorTilt_2", nullptr, "deg", kAngle},
    {"DetectorTilt_3", nullptr, "deg", kAngle},
    {"RasterOrientation", nullptr, nullptr, kText},
    {"ProjectionType", nullptr, nullptr, kText},
    {"AxisType_1", nullptr, nullptr, kText},
    {"AxisType_2", nullptr, nullptr, kText},
};

// Used both ways: a unitless angle text (radians) becomes degrees, and the header's degrees become
// radians for the rotation matrix.
constexpr double kPi = 3.14159265358979323846;

}  // namespace

std::span<const FieldMapping> fieldmap_table() { return kTable; }

// A linear scan with an exact, case-sensitive comparison; the returned pointer points into the
// static table, so it stays valid for the whole run.
const FieldMapping* fieldmap_find(std::string_view key) {
  for (const FieldMapping& row : kTable)
    if (key == row.key) return &row;
  return nullptr;
}

// With a repeated key the first pair wins; the pointer refers into the caller's header and lives
// only as long as it does.
const std::string* fieldmap_text(std::span<const HeaderPair> header, std::string_view key) {
  for (const HeaderPair& p : header)
    if (p.key == key) return &p.value;
  return nullptr;
}

std::optional<double> fieldmap_number(std::span<const HeaderPair> header, std::string_view key) {
  const std::string* text = fieldmap_text(header, key);
  if (!text) return std::nullopt;
  const FieldMapping* row = fieldmap_find(key);
  // For "5_deg", rfind gives 1 and 1 + 4 equals the size 5, so "5" is parsed and 5 is returned;
  // "5_degx" fails that end test and goes to the general parser below.
  if (row && row->kind == FieldKind::kAngle) {
    // "5_deg" as written: the number itself, not a round trip through radians.
    const std::size_t unit = text->rfind("_deg");
    if (unit != std::string::npos && unit + 4 == text->size()) {
      const std::string number = text->substr(0, unit);
      char* end = nullptr;
      const double v = std::strtod(number.c_str(), &end);
      // The number must be non-empty and fully consumed; "_deg" alone leaves end at the start and
      // falls through.
      if (end != number.c_str() && *end == '\0') return v;
    }
  }
  int err = 0;
  const char* tail = nullptr;
  const double v = num_str2double(text->c_str(), &tail, &err);
  // Either a reported error or no end position makes the value count as absent.
  if (err != 0 || !tail) return std::nullopt;
  while (*tail == ' ') ++tail;
  // Only trailing spaces may follow the number; any other text makes the key count as not a
  // number.
  if (*tail != '\0') return std::nullopt;
  // An angle without a unit is in radians, as the framework reads it.
  if (row && row->kind == FieldKind::kAngle) return v * 180.0 / kPi;
  return v;
}

// An explicit BeamCenter_1/2 pair takes precedence, and both must be present; missing offsets
// count as 0, so BeamCenter_1 = 512 with Offset_1 = 12 gives x = 500.
std::optional<BeamCentre> fieldmap_beam_centre(std::span<const HeaderPair> header) {
  const double off1 = fieldmap_number(header, "Offset_1").value_or(0.0);
  const double off2 = fieldmap_number(header, "Offset_2").value_or(0.0);
  const auto b1 = fieldmap_number(header, "BeamCenter_1");
  const auto b2 = fieldmap_number(header, "BeamCenter_2");
  if (b1 && b2) return BeamCentre{*b1 - off1, *b2 - off2};
  const auto c1 = fieldmap_number(header, "Center_1");
  const auto c2 = fieldmap_number(header, "Center_2");
  const auto p1 = fieldmap_number(header, "PSize_1");
  const auto p2 = fieldmap_number(header, "PSize_2");
  const auto dis = fieldmap_number(header, "SampleDistance");
  // The centre, both pixel sizes and the distance are required, while a missing rotation counts as
  // 0.
  if (!c1 || !c2 || !p1 || !p2 || !dis) return std::nullopt;
  // The third rotation turns with the sense of the third axis of the raster orientation.
  long ori = 1;
  if (const std::string* o = fieldmap_text(header, "RasterOrientation"))
    ori = std::atol(o->c_str());
  // ori 10 gives (10 - 1) % 16 = 9 > 7, so sigma is -1; ori 17 gives 0, so +1. A missing,
  // non-positive or unparsable value (atol gives 0) keeps +1.
  const double sigma = ori > 0 && (ori - 1) % 16 > 7 ? -1.0 : 1.0;
  const double deg = kPi / 180.0;
  const double rot[3] = {fieldmap_number(header, "DetectorRotation_1").value_or(0.0) * deg,
                         fieldmap_number(header, "DetectorRotation_2").value_or(0.0) * deg,
                         sigma * fieldmap_number(header, "DetectorRotation_3").value_or(0.0) * deg};
  double R[3][3];
  double bx = 0.0, by = 0.0;
  // Evaluation stops at the first call with a non-zero status, and any such failure leaves the
  // centre undefined.
  if (rot3d_matrix(rot, R) != 0 || r2t_bcen1(&bx, R, *p1, *c1, *dis) != 0 ||
      r2t_bcen2(&by, R, *p2, *c2, *dis) != 0)
    return std::nullopt;
  return BeamCentre{bx - off1, by - off2};
}

FileFormat fieldmap_format(const char* name) {
  if (!name) return FileFormat::kIxa;
  const std::string_view n = name;
  const std::size_t dot = n.rfind('.');
  const std::size_t slash = n.rfind('/');
  // A dot before the last slash belongs to a folder name, so "run.d/img" has no extension and is
  // an Ixa file.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return FileFormat::kIxa;
  std::string ext(n.substr(dot));
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Only the last extension counts: "x.h5.gz" gives ".gz" and so an Ixa file, while "a.TIFF" gives
  // ".tiff" and a TIFF file.
  if (ext == ".h5" || ext == ".nxs" || ext == ".nx5") return FileFormat::kNexus;
  if (ext == ".tif" || ext == ".tiff") return FileFormat::kTiff;
  return FileFormat::kIxa;
}

std::string fieldmap_intensity_units(std::span<const HeaderPair> header) {
  // The mere presence of Intensity0 decides, whatever its value; the title prefixes below compare
  // case-sensitively.
  if (fieldmap_text(header, "Intensity0")) return "counts";
  const std::string* title = fieldmap_text(header, "Title");
  if (title && (title->starts_with("Spheres:") || title->starts_with("Schulz:"))) return "1/sr";
  return "arbitrary";
}
