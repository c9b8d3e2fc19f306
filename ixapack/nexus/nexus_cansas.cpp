// The sample group of both kinds of file, and the NXcanSAS curve file.
#include <hdf5.h>

#include <array>
#include <memory>
#include <string_view>

#include "nexus_internal.h"

namespace nexus_internal {

// Fills an NXsample group that the caller has already created and named, for both the image and
// the curve files. Each field is written only when its source exists. The first write that fails
// returns false with HDF5's reason.
bool write_sample(hid_t sample, std::span<const HeaderPair> header, const NexusRunInfo& run,
                  std::string* reason) {
  const std::string* title = fieldmap_text(header, "Title");
  // The run's model text takes precedence, then the header's Title. With neither, the model field
  // is left out.
  const std::string model = !run.model.empty() ? run.model : title ? *title : std::string();
  if (!model.empty() && !text_field(sample, "model", model))
    return fail(reason, "cannot write the sample's model");
  if (title && !text_field(sample, "description", *title))
    return fail(reason, "cannot write the sample's description");
  if (run.thickness && !number_field(sample, "thickness", *run.thickness, "m"))
    return fail(reason, "cannot write the sample's thickness");
  // A transmission given by the run is written as it is. Otherwise it is derived from the header:
  // Intensity0 = 200 and Intensity1 = 50 give 0.25.
  std::optional<double> transmission = run.transmission;
  const auto i0 = fieldmap_number(header, "Intensity0");
  const auto i1 = fieldmap_number(header, "Intensity1");
  // A zero Intensity0 leaves the transmission unset instead of dividing by zero.
  if (!transmission && i0 && i1 && *i0 != 0.0) transmission = *i1 / *i0;
  if (transmission && !number_field(sample, "transmission", *transmission, "1"))
    return fail(reason, "cannot write the sample's transmission");
  // The NXparameters group exists only when there is at least one parameter. Each parameter
  // becomes a scalar float64 named after it. Two parameters with the same name make the second
  // dataset creation fail and abort the sample.
  if (!run.parameters.empty()) {
    Handle p = group(sample, "model_parameters", "NXparameters");
    if (!p) return fail(reason, "cannot create the model parameters");
    for (const NexusParameter& par : run.parameters)
      if (!number_field(p, par.name.c_str(), par.value, par.units.c_str()))
        return fail(reason, "cannot write the model parameter " + par.name);
  }
  return true;
}

}  // namespace nexus_internal

using namespace nexus_internal;

namespace {

// These are the intensity units NXcanSAS accepts. The refusal message in nexus_write_cansas spells
// out the same five, so the two must change together.
constexpr std::array<std::string_view, 5> kCansasIntensityUnits = {"1/m", "1/cm", "m2/g", "cm2/g",
                                                                   "arbitrary"};

bool write_curve(hid_t entry, std::span<const double> q, std::span<const double> intensity,
                 std::span<const double> idev, const std::string& units, std::string* reason) {
  Handle data = group(entry, "sasdata01", "NXdata", "SASdata");
  if (!data || !text_attribute(data, "signal", "I") || !text_attribute(data, "I_axes", "Q") ||
      !long_attribute(data, "Q_indices", 0))
    return fail(reason, "cannot create the SASdata group");
  // One length serves all three arrays, because nexus_write_cansas has already refused spans of
  // unequal length.
  const hsize_t n = q.size();
  Handle dq = array_field(data, "Q", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &n, 1, q.data());
  Handle di = array_field(data, "I", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &n, 1, intensity.data());
  Handle dd = array_field(data, "Idev", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &n, 1, idev.data());
  if (!dq || !di || !dd || !text_attribute(dq, "units", "1/nm") ||
      !text_attribute(di, "units", units) || !text_attribute(di, "uncertainties", "Idev") ||
      !text_attribute(dd, "units", units))
    return fail(reason, "cannot write the curve");
  return true;
}

bool write_cansas_instrument(hid_t entry, std::span<const HeaderPair> header, std::string* reason) {
  Handle inst = group(entry, "sasinstrument", "NXinstrument", "SASinstrument");
  // A failed parent yields empty handles for both children, so a single check below reports any of
  // the three group failures.
  Handle det = inst ? group(inst, "sasdetector", "NXdetector", "SASdetector") : Handle{};
  Handle src = inst ? group(inst, "sassource", "NXsource", "SASsource") : Handle{};
  if (!det || !src || !text_field(det, "name", "detector") ||
      !text_field(src, "radiation", "x-ray"))
    return fail(reason, "cannot create the SASinstrument group");
  struct Field {
    hid_t group;
    const char* name;
    const char* key;
    const char* units;
  };
  const Field fields[] = {{det, "SDD", "SampleDistance", "m"},
                          {det, "x_pixel_size", "PSize_1", "m"},
                          {det, "y_pixel_size", "PSize_2", "m"},
                          {src, "incident_wavelength", "WaveLength", "m"}};
  // A header key that is absent or not numeric just skips its field; only a failed write aborts.
  for (const Field& f : fields)
    if (const auto v = fieldmap_number(header, f.key);
        v && !number_field(f.group, f.name, *v, f.units))
      return fail(reason, std::string("cannot write ") + f.name);
  // The beam centre stays in pixels, as fieldmap_beam_centre gives it, rather than being converted
  // to metres.
  if (const auto bc = fieldmap_beam_centre(header)) {
    if (!number_field(det, "beam_center_x", bc->x, "pixel") ||
        !number_field(det, "beam_center_y", bc->y, "pixel"))
      return fail(reason, "cannot write the beam centre");
  }
  return true;
}

bool write_cansas_body(hid_t file, const std::string& target, std::span<const double> q,
                       std::span<const double> intensity, std::span<const double> idev,
                       const std::string& units, std::span<const HeaderPair> header,
                       const NexusRunInfo& run, std::string* reason) {
  // The file's default points to sasentry01 and the entry's default points to sasdata01, so a
  // NeXus reader reaches the curve without searching.
  Handle entry = group(file, "sasentry01", "NXentry", "SASentry");
  if (!entry || !text_attribute(file, "default", "sasentry01") ||
      !text_attribute(entry, "default", "sasdata01") || !text_attribute(entry, "version", "1.1") ||
      !text_field(entry, "definition", "NXcanSAS"))
    return fail(reason, "cannot create the SASentry group");
  const std::string* title = fieldmap_text(header, "Title");
  // The run name is the target's base name up to its first dot: "/out/run7.cansas.h5" gives
  // "run7cansas.h5" after the last slash, then "run7". Without a slash, rfind's npos plus one
  // wraps to 0 and keeps the whole string.
  std::string run_name = target.substr(target.rfind('/') + 1);
  run_name = run_name.substr(0, run_name.find('.'));
  if (!text_field(entry, "title", title ? *title : run_name) || !text_field(entry, "run", run_name))
    return fail(reason, "cannot write the title and run");
  // Both helpers set *reason themselves, so a failure here returns without overwriting their
  // message.
  if (!write_curve(entry, q, intensity, idev, units, reason) ||
      !write_cansas_instrument(entry, header, reason))
    return false;
  Handle sample = group(entry, "sassample", "NXsample", "SASsample");
  // Without a Title, the sample's name falls back to "sample".
  if (!sample || !text_field(sample, "name", title ? *title : std::string("sample")))
    return fail(reason, "cannot create the SASsample group");
  if (!write_sample(sample, header, run, reason)) return false;
  Handle process = group(entry, "sasprocess", "NXprocess", "SASprocess");
  std::string command = run.command_line;
  // The header's History-1 is used only when the run gives no command line. The text from " # " on
  // is cut, so "orbiscat -x # note" becomes "orbiscat -x".
  if (const std::string* h = fieldmap_text(header, "History-1"); h && command.empty())
    command = h->substr(0, h->find(" # "));
  if (!process ||
      !text_field(process, "name", run.program_name.empty() ? "orbiscat" : run.program_name) ||
      !text_field(process, "description", "azimuthal average of the simulated pattern"))
    return fail(reason, "cannot create the SASprocess group");
  // Without any command line no SASnote is written; the process group is already complete.
  if (command.empty()) return true;
  // NXcanSAS gives a process free-form notes (SASnote); the command line is one, as the
  // NeXus entry's program_name@configuration holds it.
  Handle note = group(process, "sasnote", "NXnote", "SASnote");
  if (!note || !text_field(note, "description", "command line") ||
      !text_field(note, "type", "text/plain") || !text_field(note, "data", command))
    return fail(reason, "cannot write the command line into SASprocess");
  return true;
}

}  // namespace

bool nexus_write_cansas(const char* path, const NexusOptions& options, std::span<const double> q,
                        std::span<const double> intensity, std::span<const double> idev,
                        const std::string& intensity_units, std::span<const HeaderPair> header,
                        const NexusRunInfo& run, std::string* reason) {
  // Automatic error printing is switched off before the first HDF5 call, so failures surface only
  // through *reason.
  quiet_hdf5();
  // Arguments are checked before staging, so a refused call leaves no temporary file. fail_text is
  // used because no HDF5 error stack exists yet.
  if (q.size() != intensity.size() || q.size() != idev.size())
    return fail_text(reason, "Q, I and Idev differ in length");
  bool known = false;
  for (std::string_view u : kCansasIntensityUnits) known = known || u == intensity_units;
  if (!known)
    return fail_text(reason, "intensity unit \"" + intensity_units +
                                 "\" is none of NXcanSAS's (1/m, 1/cm, m2/g, cm2/g, arbitrary)");
  StagedFile staged;
  if (!staged_begin(path, options.overwrite, &staged, reason)) return false;
  // The file is created under the staged temporary name, never under the target itself.
  Handle file(H5Fcreate(staged.temp.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
  bool ok = file ? write_cansas_body(file, staged.target, q, intensity, idev, intensity_units,
                                     header, run, reason)
                 : fail(reason, "cannot create " + staged.target);
  // Flush and close are checked explicitly, so that a close failing on a full disk never reaches
  // the rename. A successful close leaves the handle empty.
  if (ok && (H5Fflush(file, H5F_SCOPE_GLOBAL) < 0 || file.close() < 0))
    ok = fail(reason, "cannot finish " + staged.target);
  if (!ok) {
    // On the failure path, any handle still open is closed against /dev/null before the temporary
    // file is removed.
    close_discarded(&file);
    staged_discard(&staged);
    return false;
  }
  // Only here is the target replaced; a failed rename is reported by staged_commit through
  // *reason.
  return staged_commit(&staged, options.overwrite, reason);
}
