// Per-pixel geometry maps and the run information of NeXus outputs.
#include "orbiscat_geomaps.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "fieldmap.h"
#include "kivo_error.h"
#include "kivo_file.h"
#include "kivo_parameter.h"
#include "orbiscat_exact.h"
#include "orbiscat_options.h"
#include "orbiscat_qmap.h"
#include "orbiscat_threads.h"
#include "polarization.h"

namespace {

constexpr const char* kModule = "orbiscat";
constexpr const char* kRoutine = "orbiscat_geomaps";
// Every map starts as NaN, so a pixel the loop skips for lack of a scattering vector keeps NaN in
// all three maps.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// NeXus pixel_mask bits.
constexpr std::uint32_t kGapBit = 1u << 0;
constexpr std::uint32_t kUserMaskBit = 1u << 8;

// The maps in their order in an Ixa file: memories 2, 3, 4.
struct MapRow {
  const char* name;
  const char* units;
  // A pointer to the member vector lets one table drive both the NeXus and the Ixa output. The
  // table's order fixes the Ixa memories, counted up from kFirstMapMemory: 2, 3, 4.
  std::vector<float> GeometryMaps::*values;
};
constexpr MapRow kMaps[] = {
    {"q", "1/nm", &GeometryMaps::q},
    {"solid_angle", "sr", &GeometryMaps::solid_angle},
    {"polarization", "1", &GeometryMaps::polarization},
};
constexpr int kFirstMapMemory = 2;

// Prints the message, records it in the error block and sets the status. It returns nothing, so
// callers can write `return refuse(...)`.
void refuse(const char* message, int status, int* pstatus) {
  std::fprintf(stderr, "ERROR: %s\n", message);
  SetKivoError(kModule, kRoutine, message);
  *pstatus = status;
}

// Model, its parameters and the sample of the image, for a NeXus output.
void note_run(CommandBlock* pcb, long num[], const ImageHeaderBlock& h, int* pstatus) {
  // The run information is one shared record filled again for each image. The parameters are
  // cleared so that entries from an earlier image do not pile up.
  NexusRunInfo& run = kivo_output_run_info();
  const IO_line rad = option_line("rad", pcb, pcb->ib, num, 1, pstatus);
  if (*pstatus != Success) return;
  run.model = rad.V;
  run.parameters.clear();
  struct Parameter {
    const char* option;
    const char* name;
    const char* units;
  };
  constexpr Parameter kParameters[] = {
      {"dre", "electron_density_difference", "1/m^3"},
      {"vfr", "volume_fraction", ""},
      {"pol", "polarization_degree", ""},
  };
  for (const Parameter& p : kParameters) {
    const IO_float v = option_float(p.option, pcb, pcb->ib, num, 1, pstatus);
    if (*pstatus != Success) return;
    run.parameters.push_back({p.name, v.V, p.units});
  }
  const IO_float d = option_float("d", pcb, pcb->ib, num, 1, pstatus);
  if (*pstatus != Success) return;
  run.thickness = d.V;
  double saturation = 0.0;
  // Saturation is recorded only when -sat was read, is positive and the image has columns.
  // Whatever the read of -sat left in the status, the status is then set back to Success.
  if (orbiscat_read_float_option(pcb, num, "sat", &saturation, pstatus) && saturation > 0.0 &&
      h.Dim[1] > 0)
    run.saturation_value = saturation;
  *pstatus = Success;
}

}  // namespace

bool geomaps_compute(const ImageHeaderBlock& h, double P, double chi, double psi,
                     bool apply_polarization, GeometryMaps* maps, int threads) {
  QMap map;
  if (qmap_init(&map, h) != 0) return false;
  PParams pparams{};
  // The wavelength is in metres, so k comes out in 1/nm; for example, 1e-10 m gives k = 10.
  const double k = 1e-9 / h.WaveLength.V;
  // The ellipse's rotation angle is counted the other way round by the polarization set-up,
  // as in the pattern.
  if (apply_polarization &&
      polarization_Init(&pparams, h.Orientation.V, k, h.DetRot[1].V, h.DetRot[2].V, h.DetRot[3].V,
                        P, chi, -psi, 1.0, 0) != 0)
    return false;
  const long dim_1 = h.Dim[1], dim_2 = h.Dim[2];
  // The product is formed in long before the cast to size_t.
  const std::size_t n = static_cast<std::size_t>(dim_1 * dim_2);
  maps->q.assign(n, kNoValue);
  maps->solid_angle.assign(n, kNoValue);
  maps->polarization.assign(n, kNoValue);
  const double pix_1 = h.PixSiz[1].V, pix_2 = h.PixSiz[2].V, dis = h.SampleDistance.V;
  // Rows are shared among the threads. Each pixel writes only its own index i, so threads never
  // write the same entry.
  parallel_rows(dim_2, threads, [&](long begin, long end) {
    for (long i_2 = begin; i_2 < end; ++i_2) {
      for (long i_1 = 0; i_1 < dim_1; ++i_1) {
        const std::size_t i = static_cast<std::size_t>(i_1 + i_2 * dim_1);
        // The pixel centre: index plus offset, times the map's step.
        WaxsCoord s = {0, (static_cast<double>(i_1) + map.off_1) * map.ps_1,
                       (static_cast<double>(i_2) + map.off_2) * map.ps_2};
        if (map.project) {
          s = waxs_S2Sp(&map.wparams, nullptr, s);
          // When the map projects, a non-zero status from waxs_S2Sp leaves this pixel's three
          // values NaN.
          if (s.status != 0) continue;  // no scattering vector for this direction
        }
        // q comes from the pixel indices through qmap_q, not from the projected s.
        maps->q[i] =
            static_cast<float>(qmap_q(map, static_cast<double>(i_1), static_cast<double>(i_2)));
        // The pixel's rectangle, from the foot of the perpendicular.
        const double x_1 = (static_cast<double>(i_1) + map.off_1 - 0.5) * pix_1;
        const double y_1 = (static_cast<double>(i_2) + map.off_2 - 0.5) * pix_2;
        maps->solid_angle[i] = static_cast<float>(
            orbiscat_internal::rectangle_solid_angle(x_1, x_1 + pix_1, y_1, y_1 + pix_2, dis));
        // The polarization factor is evaluated at the projected coordinates s.
        maps->polarization[i] =
            apply_polarization ? static_cast<float>(polarization_factor(&pparams, s, IO_ProWaxs))
                               : 1.0f;
      }
    }
  });
  return true;
}

void orbiscat_geomaps(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[], int* pstatus) {
  *pstatus = Success;
  ImageHeaderBlock& h = ihb[0];
  try {
    // The run information is recorded for every image, before +gmap is even looked at.
    note_run(pcb, num, h, pstatus);
    if (*pstatus != Success) return;
    const IO_long gmap = option_flag("gmap", pcb, pstatus);
    // Without +gmap or without image data, nothing but the run information is kept.
    if (*pstatus != Success || !gmap.V || h.Data == nullptr) return;
    // The file name decides the format only for the kivo output stream. Any other stream gets an
    // Ixa file.
    const FileFormat format =
        kivo_format_output(h.Stream) ? fieldmap_format(pcb->ib[0].FileName) : FileFormat::kIxa;
    if (format == FileFormat::kTiff)
      return refuse("+gmap: a TIFF file holds no geometry maps; write a NeXus or Ixa file",
                    OutOfRange, pstatus);
    IO_float pol[3];
    const char* names[3] = {"pol", "pchi", "ppsi"};
    for (int j = 0; j < 3; ++j) {
      pol[j] = option_float(names[j], pcb, pcb->ib, num, 1, pstatus);
      if (*pstatus != Success) return;
    }
    const IO_long dpol = option_flag("dpol", pcb, pstatus);
    if (*pstatus != Success) return;
    const long limit = orbiscat_thread_option(pcb, pstatus);
    if (*pstatus != Success) return;
    // The thread count comes from the number of pixels and of rows under the run's limit.
    const int threads =
        orbiscat_pass_threads(static_cast<long>(h.Dim[1]) * h.Dim[2], h.Dim[2], limit);
    GeometryMaps maps;
    if (!geomaps_compute(h, pol[0].V, pol[1].V, pol[2].V, dpol.V != 0, &maps, threads))
      return refuse(
          "+gmap: the geometry maps cannot be set up for these rotations or this "
          "polarization",
          OutOfRange, pstatus);
    if (format == FileFormat::kNexus) {
      std::vector<NexusMap>& out = kivo_output_run_info().maps;
      out.clear();
      // The NeXus maps are copies taken from maps.
      for (const MapRow& row : kMaps) out.push_back({row.name, row.units, maps.*row.values});
      return;
    }
    // An Ixa file takes them as images of their own, written after the output image.
    std::vector<KivoExtraImage>& extra = kivo_output_extra_images();
    extra.clear();
    // The memories are numbered 2, 3 and 4 in kMaps order.
    int memory = kFirstMapMemory;
    for (const MapRow& row : kMaps)
      extra.push_back({memory++, row.name, row.units, std::move(maps.*row.values)});
  } catch (const std::bad_alloc&) {
    *pstatus = NotEnoughMemoryAvailable;
  }
}

void geomaps_note_mask(const std::vector<unsigned char>& mask, const MaskGrid& grid,
                       const MaskSpec& spec) {
  try {
    // The gaps alone, from the same rule that made them part of the mask.
    MaskSpec gaps_only;
    // With the beamstop radius at 0 and only the module and gap sizes copied, mask_rows marks only
    // the module gaps.
    gaps_only.beamstop_radius_m = 0.0;
    gaps_only.module_1 = spec.module_1;
    gaps_only.module_2 = spec.module_2;
    gaps_only.gap_1 = spec.gap_1;
    gaps_only.gap_2 = spec.gap_2;
    std::vector<unsigned char> gaps(mask.size(), 0);
    // All rows, 0 up to grid.dim_2, are marked into the zeroed buffer.
    mask_rows(gaps.data(), grid, gaps_only, 0, grid.dim_2);
    std::vector<std::uint32_t>& bits = kivo_output_run_info().pixel_mask;
    bits.assign(mask.size(), 0);
    for (std::size_t i = 0; i < mask.size(); ++i) {
      // A gap pixel gets only the gap bit, even when another mask also covers it. Only masked
      // pixels outside the gaps get bit 8.
      if (gaps[i]) bits[i] |= kGapBit;
      if (mask[i] && !gaps[i]) bits[i] |= kUserMaskBit;
    }
  } catch (const std::bad_alloc&) {
    kivo_output_run_info().pixel_mask.clear();  // the file goes without the mask bits
  }
}
