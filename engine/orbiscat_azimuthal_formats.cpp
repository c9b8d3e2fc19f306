// What the azimuthal average says of its run: the "#" lines of the text and the NXcanSAS
// file.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "formats.h"
#include "ixaio_convert.h"
#include "kivo_error.h"
#include "kivo_file.h"
#include "orbiscat_azimuthal.h"

namespace {

// 180/π.
constexpr double kDegreesPerRadian = 57.295779513082320876798;

// %.8g keeps derived values such as degrees to eight significant digits.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.8g", value);
  return text;
}

// A value the run took as a float, as it was given.
std::string shown(double value) {
  char text[64];
  // %.7g matches single precision, so a value read as a float prints as it was given, without
  // extra digits from the float.
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

// The mask options in words.
std::string mask_words(const MaskSpec& spec, const std::string& mask_file) {
  std::string words;
  // Joins the parts with "; ". The first part has no separator.
  const auto add = [&](const std::string& w) { words += (words.empty() ? "" : "; ") + w; };
  if (spec.beamstop_radius_m > 0.0) {
    add("beamstop of radius " + shown(spec.beamstop_radius_m) + " m");
    // A holder arm is described only together with a beamstop of positive radius.
    if (spec.arm_width_m > 0.0)
      add("holder arm " + shown(spec.arm_width_m) + " m wide to edge " +
          (spec.arm_edge > 0 ? "+" : "") + std::to_string(spec.arm_edge));
  }
  // A module layout is described only when both its size and its gap are positive.
  if (spec.module_1 > 0 && spec.gap_1 > 0)
    add("modules of " + std::to_string(spec.module_1) + " pixels with gaps of " +
        std::to_string(spec.gap_1) + " along axis 1");
  if (spec.module_2 > 0 && spec.gap_2 > 0)
    add("modules of " + std::to_string(spec.module_2) + " pixels with gaps of " +
        std::to_string(spec.gap_2) + " along axis 2");
  if (!mask_file.empty()) add("mask file " + mask_file);
  // "none" when no option added a part.
  return words.empty() ? "none" : words;
}

// The model of the run: the program's model text, else the image's title.
std::string model_of(const AzimuthalContext& context) {
  // The program's run model wins over the image title whenever it is not empty.
  const std::string& model = kivo_output_run_info().model;
  return model.empty() ? context.model : model;
}

}  // namespace

AzimuthalContext azimuthal_context(const ImageHeaderBlock& h, bool norm, const MaskSpec& spec,
                                   const std::string& mask_file) {
  AzimuthalContext c;
  // known marks a filled context. A default one makes azimuthal_header_lines return nothing.
  c.known = true;
  c.wavelength_m = h.WaveLength.V;
  c.distance_m = h.SampleDistance.V;
  c.model = h.Title.V;
  c.masks = mask_words(spec, mask_file);
  // Without normalization the image is in photons per pixel.
  c.photons = !norm;
  c.header = {
      {"Title", h.Title.V},
      {"SampleDistance", number(h.SampleDistance.V)},
      {"WaveLength", number(h.WaveLength.V)},
      {"PSize_1", number(h.PixSiz[1].V)},
      {"PSize_2", number(h.PixSiz[2].V)},
      {"Center_1", number(h.Center[1].V)},
      {"Center_2", number(h.Center[2].V)},
      {"Offset_1", number(h.Offset[1].V)},
      {"Offset_2", number(h.Offset[2].V)},
  };
  // Rotations 1 to 3 are converted from radians to degrees. For example, 0.1 rad gives
  // "5.729578_deg".
  for (int j = 1; j <= 3; ++j)
    c.header.push_back({"DetectorRotation_" + std::to_string(j),
                        number(h.DetRot[j].V * kDegreesPerRadian) + "_deg"});
  // The run's command line, as the image's header carries it.
  if (const char* line = ixa_history_argv_text(KivoHistoryKey); line && *line)
    c.header.push_back({"History-1", line});
  return c;
}

std::string azimuthal_header_lines(const AzimuthalContext& context) {
  // Without a context only the caller's column-name line heads the text.
  if (!context.known) return {};
  // One unit string serves the intensity line and both intensity columns.
  const char* unit = context.photons ? "counts" : "1/sr";
  std::string lines;
  lines += "# wavelength [m]: " + shown(context.wavelength_m) + "\n";
  lines += "# sample distance [m]: " + shown(context.distance_m) + "\n";
  lines += "# model: " + model_of(context) + "\n";
  lines += "# masks: " + context.masks + "\n";
  lines += std::string("# intensity: ") +
           (context.photons ? "photons per pixel" : "scattered fraction per solid angle") + " [" +
           unit + "]\n";
  lines += "# column 1: q, mean scattering vector of the bin's pixels [1/nm]\n";
  lines += std::string("# column 2: I, mean intensity of the bin's pixels [") + unit + "]\n";
  lines += std::string("# column 3: standard error of I, sample standard deviation / sqrt(n) [") +
           unit + "]\n";
  lines += "# column 4: n, pixels in the bin\n";
  return lines;
}

void azimuthal_write_cansas(const char* name, const std::vector<AzimuthalBin>& bins,
                            const AzimuthalContext* context, int* pstatus) {
  *pstatus = Success;
  std::vector<double> q, intensity, idev;
  for (const AzimuthalBin& b : bins) {
    if (b.n == 0) continue;
    const double n = static_cast<double>(b.n);
    const double mean_d = b.sum_d / n;
    double error = std::nan("");
    if (b.n > 1)
      error = std::sqrt(std::fmax(0.0, (b.sum_d2 - n * mean_d * mean_d) / (n - 1.0)) / n);
    q.push_back(b.sum_q / n);
    intensity.push_back(b.shift + mean_d);
    idev.push_back(error);
  }
  // A copy, so clearing these fields does not change the run information other writers get.
  NexusRunInfo run = kivo_output_run_info();
  run.maps.clear();
  run.pixel_mask.clear();
  run.parameters.clear();  // NXcanSAS defines no group for them
  // The same fallback as model_of: the image title only when the run has no model.
  if (context && run.model.empty()) run.model = context->model;
  // An empty header list stands in when there is no context.
  const std::vector<HeaderPair> none;
  const NexusOptions options{false, true};  // replaced whole, as the text is
  std::string reason;
  // If loading the writers fails, reason already holds why, and the same message reports it.
  const FormatsTable* writers = formats_load(&reason);
  if (!writers || !writers->nexus_write_cansas(name, options, q, intensity, idev, "arbitrary",
                                               context ? context->header : none, run, &reason)) {
    std::fprintf(stderr, "ERROR: Cannot write the azimuthal average %s: %s\n", name,
                 reason.c_str());
    SetKivoError("orbiscat", "azimuthal_write_cansas", name);
    *pstatus = FileWriteError;
  }
}
