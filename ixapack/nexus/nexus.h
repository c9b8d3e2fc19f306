// nexus: NeXus/HDF5 files of detector images and NXcanSAS files of 1-D curves, written with
// the serial libhdf5 (C API).
//
// An image file holds
//   /entry                      NXentry, @default "data"; title, program_name (@version,
//                               @configuration the command line)
//   /entry/data                 NXdata, @signal "data"
//   /entry/data/data            float32 (images, dim 2, dim 1), extendable along the first
//                               axis, one image per chunk; the output dummy stays in it
//   /entry/instrument/detector  NXdetector: distance, x/y_pixel_size, beam_center_x/y
//                               (pixels), count_time, saturation_value, undefined_value,
//                               pixel_mask, depends_on -> transformations/rot1 -> rot2 ->
//                               rot3 -> "." (NXtransformations)
//   /entry/instrument/monochromator  wavelength (m) and energy (keV)
//   /entry/sample               thickness, transmission, model, model_parameters
//   /entry/control              NXmonitor: integral (incoming photons) when known
//   /entry/ixa_header           NXcollection: every header key of the first image as text
//   /entry/geometry_maps        NXcollection: the run's per-pixel maps (NexusRunInfo::maps)
// The maps and pixel_mask are those of the first image, or one frame per image where later
// images differ (nexus_next_image). Likewise a number of the detector's geometry (distance,
// pixel sizes, beam centre, energy, the rotations, ...) that differs between images holds one
// value per image, shape (images), with the same attributes; the sample group and the header
// copy are the first image's.
// Which header key becomes which field is the table of fieldmap.h. Every number has @units.
//
// The file is written under a temporary name beside the target and renamed over it only by
// a successful nexus_close; nexus_abandon, or any failure, removes it. Failures return
// false with the reason (HDF5's error stack, or the system's) in *reason.
#ifndef ORBIS_NEXUS_H
#define ORBIS_NEXUS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fieldmap.h"

// A model parameter as the run knows it: name, value, unit ("" for none).
struct NexusParameter {
  std::string name;
  double value = 0.0;
  std::string units;
};

// A per-pixel map of one image's size (dim 1 fastest), written as float32 (dim 2, dim 1)
// into /entry/geometry_maps (NXcollection) with its unit.
struct NexusMap {
  std::string name;
  std::string units;
  std::vector<float> values;
};

// What the run knows beyond the header block. Every member is optional.
struct NexusRunInfo {
  std::string program_name;     // default "orbiscat"
  std::string program_version;  // default: taken from the history line
  std::string command_line;     // default: the header's "History-1" (without its "# ..." tail)
  std::string model;            // the model text ("10_nm", "Schulz,10_nm,20", ...)
  std::vector<NexusParameter> parameters;
  std::optional<double> thickness;     // m
  std::optional<double> transmission;  // default: Intensity1 / Intensity0 when both exist
  std::optional<double> saturation_value;
  // NeXus pixel_mask of one image (dim 1 fastest): bit 0 gap, bit 8 user mask; empty: none.
  std::vector<std::uint32_t> pixel_mask;
  std::string intensity_units;  // default: fieldmap_intensity_units of the header
  std::vector<NexusMap> maps;   // geometry maps beside the image; empty: none
};

struct NexusOptions {
  bool compress = false;   // deflate chunks (compressed side by side, written directly)
  bool overwrite = false;  // replace an existing target (else it is refused)
};

struct NexusWriter;

// Starts the file. Null with *reason when the target exists (without overwrite) or its
// folder cannot take the temporary file.
NexusWriter* nexus_open(const char* path, const NexusOptions& options, const NexusRunInfo& run,
                        std::string* reason);
// Appends one image of dim1 x dim2 floats (dim 1 fastest) with its header block. The first
// image fixes the size and writes the geometry; an image of another size is refused before
// anything of it is written (the writer stays usable).
bool nexus_append(NexusWriter* writer, long dim1, long dim2, const float* data,
                  std::span<const HeaderPair> header, std::string* reason);
// The run information of the image appended next, after the first: its geometry maps and
// pixel mask (the rest belongs to the file, as the first image wrote it). A map or the mask
// whose values differ from the first image's becomes one frame per image, (images, dim 2,
// dim 1) in place of (dim 2, dim 1), its earlier frames those of the first image; an image
// without mask bits has a mask of zeros. Without this call an image repeats the first one's.
void nexus_next_image(NexusWriter* writer, const NexusRunInfo& run);
// Finishes the file and renames it to the target, then releases the writer (also on
// failure, which leaves no file). A writer without images is a failure.
bool nexus_close(NexusWriter* writer, std::string* reason);
// Removes the temporary file and releases the writer.
void nexus_abandon(NexusWriter* writer);

// An NXcanSAS file of one 1-D curve: q in 1/nm, I and its standard error Idev in
// `intensity_units` (one of the NXcanSAS units: "1/m", "1/cm", "m2/g", "cm2/g",
// "arbitrary"); the instrument and sample groups take what the header block and the run
// know; SASprocess holds the program's name and, in a SASnote (NXnote: description "command
// line", type "text/plain", data), the command line (run.command_line, else the header's
// "History-1" without its "# ..." tail). The arrays must have one length. Staged and renamed like
// an image file.
bool nexus_write_cansas(const char* path, const NexusOptions& options, std::span<const double> q,
                        std::span<const double> intensity, std::span<const double> idev,
                        const std::string& intensity_units, std::span<const HeaderPair> header,
                        const NexusRunInfo& run, std::string* reason);

const char* nexus_version(void);

#endif
