// The NeXus image writer. The HDF5 handles live in small owners so that every way out of a
// routine closes what it opened.
#include "nexus.h"

#include <hdf5.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "cmpr.h"
#include "nexus_internal.h"

using namespace nexus_internal;

struct NexusWriter {
  StagedFile staged;
  NexusOptions options;
  NexusRunInfo run;
  Handle file;
  Handle dataset;
  long dim1 = 0;
  long dim2 = 0;
  hsize_t images = 0;
  // The geometry maps and pixel mask of the image to be appended next (nexus_next_image).
  std::vector<NexusMap> next_maps;
  std::vector<std::uint32_t> next_mask;
  bool next_given = false;
  // The fields that became one per image (paths below /entry).
  std::vector<std::string> per_image;
  // The number fields of the detector's geometry, one value per image appended so far.
  struct Numbers {
    std::string path;
    std::string units;
    int rotation = -1;    // 0, 1, 2 for rot1, rot2, rot3 of the transformation chain
    bool present = true;  // the first image's header gives it: the field was written
    std::vector<double> values;
  };
  std::vector<Numbers> numbers;
};

namespace {

constexpr const char* kVersion = "nexus : V1.0";
// HDF5 addresses a chunk's size in 32 bits.
constexpr std::uint64_t kMaxChunkBytes = 0xFFFFFFFFull;
// keV x nm: the photon energy of a wavelength.
constexpr double kHcKeVnm = 1.23984198;
constexpr unsigned kDeflateLevel = 1;

// The program's name and version from a history line "<command line> # orbiscat V4.73 ...".
void program_from_history(const std::string& history, std::string* command, std::string* name,
                          std::string* version) {
  const std::size_t hash = history.find(" # ");
  *command = history.substr(0, hash);
  if (hash == std::string::npos) return;
  const std::string tail = history.substr(hash + 3);
  const std::size_t blank = tail.find(' ');
  if (name->empty()) *name = tail.substr(0, blank);
  if (version->empty() && blank != std::string::npos) {
    const std::size_t end = tail.find(' ', blank + 1);
    *version = tail.substr(blank + 1, end == std::string::npos ? end : end - blank - 1);
  }
}

bool write_program(hid_t entry, std::span<const HeaderPair> header, const NexusRunInfo& run,
                   std::string* reason) {
  std::string name = run.program_name, version = run.program_version, command = run.command_line;
  std::string from_history;
  if (const std::string* h = fieldmap_text(header, "History-1"))
    program_from_history(*h, &from_history, &name, &version);
  if (command.empty()) command = from_history;
  if (name.empty()) name = "orbiscat";
  Handle d = text_field(entry, "program_name", name);
  const bool ok = d && (version.empty() || text_attribute(d, "version", version)) &&
                  (command.empty() || text_attribute(d, "configuration", command));
  return ok || fail(reason, "cannot write the program name");
}

// The rotations as a chain: the detector's coordinates are turned about axis 1 first, then
// 2, then 3 (the rotation matrix R3 R2 R1). The lab frame's x and y are the detector's axes
// 1 and 2 at zero rotation, z points from the sample to the detector.
constexpr const char* kRotationNames[3] = {"rot1", "rot2", "rot3"};
constexpr const char* kRotationNext[3] = {"/entry/instrument/detector/transformations/rot2",
                                          "/entry/instrument/detector/transformations/rot3", "."};
// The beam runs along -x_3 of the detector frame; NeXus wants +z along the beam, so the
// axes are (x_1, -x_2, -x_3): a right-handed frame turned by 180 degrees about x_1.
constexpr double kRotationVectors[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};

// The angle of rotation i (0..2) in degrees as the chain holds it: the third one counted the
// other way round for a raster orientation that mirrors the image.
double chain_angle(std::span<const HeaderPair> header, int i) {
  static constexpr const char* kKeys[3] = {"DetectorRotation_1", "DetectorRotation_2",
                                           "DetectorRotation_3"};
  long ori = 1;
  if (const std::string* o = fieldmap_text(header, "RasterOrientation"))
    ori = std::atol(o->c_str());
  const double sigma = ori > 0 && (ori - 1) % 16 > 7 ? -1.0 : 1.0;
  const double angle = fieldmap_number(header, kKeys[i]).value_or(0.0);
  return i == 2 ? angle * sigma : angle;
}

// The attributes of rotation i's field besides its units.
bool rotation_attributes(hid_t field, int i) {
  return text_attribute(field, "transformation_type", "rotation") &&
         vector_attribute(field, "vector", kRotationVectors[i]) &&
         text_attribute(field, "depends_on", kRotationNext[i]);
}

bool write_transformations(hid_t detector, std::span<const HeaderPair> header,
                           std::string* reason) {
  Handle t = group(detector, "transformations", "NXtransformations");
  if (!t) return fail(reason, "cannot create the detector transformations");
  for (int i = 0; i < 3; ++i) {
    Handle d = number_field(t, kRotationNames[i], chain_angle(header, i), "deg");
    if (!d || !rotation_attributes(d, i))
      return fail(reason, "cannot write the detector rotations");
  }
  Handle dep =
      text_field(detector, "depends_on", "/entry/instrument/detector/transformations/rot1");
  return dep || fail(reason, "cannot write the detector rotations");
}

// The number fields of the detector's geometry for one image's header, each with this
// image's value (NaN and not present where the header has none): the table's number fields,
// the beam centre, the energy and the rotations, in a fixed order.
std::vector<NexusWriter::Numbers> geometry_numbers(std::span<const HeaderPair> header,
                                                   const std::string& data_units) {
  std::vector<NexusWriter::Numbers> out;
  const auto add = [&out](std::string path, std::string units, std::optional<double> v,
                          int rotation = -1) {
    out.push_back({std::move(path),
                   std::move(units),
                   rotation,
                   v.has_value(),
                   {v.value_or(std::numeric_limits<double>::quiet_NaN())}});
  };
  for (const FieldMapping& row : fieldmap_table()) {
    if (!row.field || row.kind != FieldKind::kNumber) continue;
    add(std::string("/entry/") + row.field, row.units ? row.units : data_units,
        fieldmap_number(header, row.key));
  }
  const auto bc = fieldmap_beam_centre(header);
  add("/entry/instrument/detector/beam_center_x", "pixel",
      bc ? std::optional<double>(bc->x) : std::nullopt);
  add("/entry/instrument/detector/beam_center_y", "pixel",
      bc ? std::optional<double>(bc->y) : std::nullopt);
  const auto wl = fieldmap_number(header, "WaveLength");
  add("/entry/instrument/monochromator/energy", "keV",
      wl && *wl > 0 ? std::optional<double>(kHcKeVnm / (*wl * 1e9)) : std::nullopt);
  for (int i = 0; i < 3; ++i)
    add(std::string("/entry/instrument/detector/transformations/") + kRotationNames[i], "deg",
        chain_angle(header, i), i);
  return out;
}

// At closing: a geometry number that differs between the images (a centre or distance that
// follows the image number) becomes one value per image, (images), with the same attributes;
// the others stay the first image's scalars. A field the first image had no value for is
// left out, as it was.
bool write_number_frames(NexusWriter* w, std::string* reason) {
  for (const NexusWriter::Numbers& n : w->numbers) {
    if (!n.present || n.values.empty()) continue;
    const bool same = std::all_of(n.values.begin(), n.values.end(), [&](double v) {
      return std::memcmp(&v, &n.values[0], sizeof v) == 0;
    });
    if (same) continue;
    const std::string what = "cannot write " + n.path + " per image";
    if (H5Ldelete(w->file, n.path.c_str(), H5P_DEFAULT) < 0) return fail(reason, what);
    const hsize_t dims[1] = {n.values.size()};
    Handle d = array_field(w->file, n.path.c_str(), H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, dims, 1,
                           n.values.data());
    if (!d || !text_attribute(d, "units", n.units) ||
        (n.rotation >= 0 && !rotation_attributes(d, n.rotation)))
      return fail(reason, what);
  }
  return true;
}

// The per-pixel maps of the run, each of the image's size.
bool write_maps(const NexusWriter* w, hid_t entry, std::string* reason) {
  if (w->run.maps.empty()) return true;
  Handle maps = group(entry, "geometry_maps", "NXcollection");
  if (!maps) return fail(reason, "cannot create /entry/geometry_maps");
  const hsize_t dims[2] = {static_cast<hsize_t>(w->dim2), static_cast<hsize_t>(w->dim1)};
  for (const NexusMap& m : w->run.maps) {
    if (m.values.size() != static_cast<std::size_t>(w->dim1 * w->dim2))
      return fail_text(reason, "the map " + m.name + " is not of the image's size");
    Handle field = array_field(maps, m.name.c_str(), H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, dims, 2,
                               m.values.data());
    if (!field || !text_attribute(field, "units", m.units))
      return fail(reason, "cannot write the map " + m.name);
  }
  return true;
}

// Fields of the table, then the derived ones (beam centre, energy, transmission).
bool write_geometry(NexusWriter* w, std::span<const HeaderPair> header, std::string* reason) {
  Handle entry = open_group(w->file, "entry");
  Handle instrument = group(entry, "instrument", "NXinstrument");
  Handle detector = instrument ? group(instrument, "detector", "NXdetector") : Handle{};
  Handle mono = instrument ? group(instrument, "monochromator", "NXmonochromator") : Handle{};
  Handle sample = group(entry, "sample", "NXsample");
  if (!entry || !detector || !mono || !sample) return fail(reason, "cannot create the groups");
  const std::string data_units =
      w->run.intensity_units.empty() ? fieldmap_intensity_units(header) : w->run.intensity_units;
  for (const FieldMapping& row : fieldmap_table()) {
    if (!row.field || row.kind != FieldKind::kText) continue;
    const std::string path = std::string("/entry/") + row.field;
    const std::string* v = fieldmap_text(header, row.key);
    if (v && !text_field_at(w->file, path, *v)) return fail(reason, "cannot write " + path);
  }
  // The numbers, kept per image from here on (write_number_frames); the rotations are
  // written with their chain.
  w->numbers = geometry_numbers(header, data_units);
  for (const NexusWriter::Numbers& n : w->numbers) {
    if (!n.present || n.rotation >= 0) continue;
    if (n.path.starts_with("/entry/control/") &&
        !ensure_group(w->file, "/entry/control", "NXmonitor"))
      return fail(reason, "cannot create /entry/control");
    if (!number_field_at(w->file, n.path, n.values[0], n.units.c_str()))
      return fail(reason, "cannot write " + n.path);
  }
  if (!write_transformations(detector, header, reason)) return false;
  if (w->run.saturation_value &&
      !number_field(detector, "saturation_value", *w->run.saturation_value, data_units.c_str()))
    return fail(reason, "cannot write the saturation value");
  if (!w->run.pixel_mask.empty()) {
    if (w->run.pixel_mask.size() != static_cast<std::size_t>(w->dim1 * w->dim2))
      return fail(reason, "the pixel mask is not of the image's size");
    const hsize_t dims[2] = {static_cast<hsize_t>(w->dim2), static_cast<hsize_t>(w->dim1)};
    // NeXus stores the mask as 32-bit integers; the bits go over unchanged.
    if (!array_field(detector, "pixel_mask", H5T_STD_I32LE, H5T_NATIVE_INT32, dims, 2,
                     w->run.pixel_mask.data()))
      return fail(reason, "cannot write the pixel mask");
  }
  if (!write_sample(sample, header, w->run, reason)) return false;
  if (!write_maps(w, entry, reason)) return false;
  Handle copy = group(entry, "ixa_header", "NXcollection");
  if (!copy) return fail(reason, "cannot create /entry/ixa_header");
  for (const HeaderPair& p : header)
    if (!text_field(copy, p.key.c_str(), p.value)) return fail(reason, "cannot copy " + p.key);
  return write_program(entry, header, w->run, reason);
}

// The file descriptor under an HDF5 file of the default (POSIX) driver, or -1.
int file_descriptor(hid_t file) {
  void* handle = nullptr;
  return H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) >= 0 && handle ? *static_cast<int*>(handle)
                                                                      : -1;
}

// Writes the zlib stream of `bytes` at `data` as the image's chunk through a buffer of its own.
bool write_chunk_from_memory(NexusWriter* w, const hsize_t* offset, const void* data,
                             std::size_t bytes, const std::string& what, std::string* reason) {
  const std::size_t bound = compressBound(bytes) + (bytes / (1u << 20) + 1) * 64;
  std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[bound]);
  if (!packed) return fail_text(reason, "not enough memory to compress an image");
  std::size_t n = 0;
  int err = 0;
  if (cmpr_deflate(packed.get(), bound, data, bytes, 3, &n, &err) != 0)
    return fail_text(reason, std::string("compression failed: ") + cmpr_errval2string(err));
  return H5Dwrite_chunk(w->dataset, H5P_DEFAULT, 0, offset, n, packed.get()) >= 0 ||
         fail(reason, what);
}

// Compresses `bytes` at `data` into `fd` from byte `at` on; *packed: the stream's length.
bool stream_to_file(int fd, haddr_t at, const void* data, std::size_t bytes, std::size_t* packed,
                    std::string* why) {
  const int copy = dup(fd);
  std::FILE* out = copy >= 0 ? fdopen(copy, "r+b") : nullptr;
  if (!out) {
    *why = std::strerror(errno);
    if (copy >= 0) close(copy);
    return false;
  }
  int err = 0;
  errno = 0;
  const bool ok = fseeko(out, static_cast<off_t>(at), SEEK_SET) == 0 &&
                  cmpr_deflate_to_file(out, data, bytes, 3, kMaxChunkBytes, packed, &err) == 0 &&
                  std::fflush(out) == 0;
  const int saved = errno;
  const bool closed = std::fclose(out) == 0;
  if (ok && closed) return true;
  *why = saved != 0 ? std::strerror(saved) : closed ? cmpr_errval2string(err) : "cannot close";
  return false;
}

// Compresses `bytes` at `data` into one zlib stream, as HDF5's deflate filter reads a chunk,
// and writes it as the image's chunk. HDF5 takes a chunk only whole, from memory, and a
// compressed image held in fresh memory of its own costs more than the rest of the writing
// (its pages are touched by the compressor and again by the write). So the stream goes piece
// by piece into the file, kStreamShift bytes behind its end, and HDF5 is handed those bytes as
// a read-only mapping of the file. HDF5 puts the chunk at the file's end, after the index
// nodes it may add first, so below the stream: its write moves the file's cached bytes down,
// and the stream's tail behind the chunk is cut off. Should HDF5 put the chunk above the
// stream's start, the copy could have overrun its own source, and the chunk is written again
// from memory.
bool write_packed_chunk(NexusWriter* w, const hsize_t* offset, const void* data, std::size_t bytes,
                        std::string* reason) {
  constexpr haddr_t kStreamShift = haddr_t{1} << 20;
  const std::string what = "cannot write image " + std::to_string(w->images + 1);
  haddr_t end = 0;
  const int fd = file_descriptor(w->file);
  if (fd < 0 || H5Fget_eoa(w->file, &end) < 0) return fail(reason, what);
  const haddr_t source = end + kStreamShift;
  std::size_t packed = 0;
  std::string why;
  if (!stream_to_file(fd, source, data, bytes, &packed, &why))
    return fail_text(reason, what + ": " + why);
  const long page = sysconf(_SC_PAGESIZE);
  const off_t base = static_cast<off_t>(source) / page * page;
  const std::size_t lead = static_cast<std::size_t>(static_cast<off_t>(source) - base);
  void* map = mmap(nullptr, lead + packed, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, base);
  if (map == MAP_FAILED) return fail_text(reason, what + ": " + std::strerror(errno));
  const herr_t rc = H5Dwrite_chunk(w->dataset, H5P_DEFAULT, 0, offset, packed,
                                   static_cast<const unsigned char*>(map) + lead);
  munmap(map, lead + packed);
  haddr_t at = HADDR_UNDEF;
  if (rc < 0 || H5Dget_chunk_info_by_coord(w->dataset, offset, nullptr, &at, nullptr) < 0 ||
      H5Fget_eoa(w->file, &end) < 0)
    return fail(reason, what);
  // HDF5 writes nothing behind its end of allocation, so the cut spares all it holds.
  if (end < source + packed && ftruncate(fd, static_cast<off_t>(end)) != 0)
    return fail_text(reason, what + ": " + std::strerror(errno));
  if (at > source && at < source + packed)
    return write_chunk_from_memory(w, offset, data, bytes, what, reason);
  return true;
}

bool create_dataset(NexusWriter* w, std::string* reason) {
  Handle entry = open_group(w->file, "entry");
  Handle data = entry ? group(entry, "data", "NXdata") : Handle{};
  if (!data || !text_attribute(data, "signal", "data"))
    return fail(reason, "cannot create /entry/data");
  const hsize_t dims[3] = {0, static_cast<hsize_t>(w->dim2), static_cast<hsize_t>(w->dim1)};
  const hsize_t maxdims[3] = {H5S_UNLIMITED, dims[1], dims[2]};
  const hsize_t chunk[3] = {1, dims[1], dims[2]};
  Handle space(H5Screate_simple(3, dims, maxdims), H5Sclose);
  Handle dcpl(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  if (!space || !dcpl || H5Pset_chunk(dcpl, 3, chunk) < 0 ||
      (w->options.compress && H5Pset_deflate(dcpl, kDeflateLevel) < 0) ||
      H5Pset_fill_time(dcpl, H5D_FILL_TIME_NEVER) < 0)
    return fail(reason, "cannot set up the image dataset");
  w->dataset = Handle(
      H5Dcreate2(data, "data", H5T_IEEE_F32LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT), H5Dclose);
  if (!w->dataset) return fail(reason, "cannot create /entry/data/data");
  const std::string units = w->run.intensity_units;
  if (!units.empty() && !text_attribute(w->dataset, "units", units))
    return fail(reason, "cannot write the data's units");
  return true;
}

// A field of one image's size that holds one frame per image from now on: the 2-D field the
// first image wrote becomes (images, dim 2, dim 1), chunked one frame per chunk, its earlier
// frames repeating the first image's values (`first`); the frame of the image being appended
// takes `values`.
bool write_frame(NexusWriter* w, const std::string& path, hid_t file_type, hid_t mem_type,
                 const void* first, const void* values, const std::string& units,
                 std::string* reason) {
  const std::string what = "cannot write " + path + " of image " + std::to_string(w->images + 1);
  const hsize_t frame[3] = {1, static_cast<hsize_t>(w->dim2), static_cast<hsize_t>(w->dim1)};
  const bool known =
      std::find(w->per_image.begin(), w->per_image.end(), path) != w->per_image.end();
  if (!known) {
    if (H5Lexists(w->file, path.c_str(), H5P_DEFAULT) > 0 &&
        H5Ldelete(w->file, path.c_str(), H5P_DEFAULT) < 0)
      return fail(reason, what);
    const hsize_t dims[3] = {0, frame[1], frame[2]};
    const hsize_t maxdims[3] = {H5S_UNLIMITED, frame[1], frame[2]};
    Handle space(H5Screate_simple(3, dims, maxdims), H5Sclose);
    Handle dcpl(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    if (!space || !dcpl || H5Pset_chunk(dcpl, 3, frame) < 0 ||
        (w->options.compress && H5Pset_deflate(dcpl, kDeflateLevel) < 0))
      return fail(reason, what);
    Handle d(H5Dcreate2(w->file, path.c_str(), file_type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT),
             H5Dclose);
    if (!d || (!units.empty() && !text_attribute(d, "units", units))) return fail(reason, what);
    w->per_image.push_back(path);
  }
  Handle d(H5Dopen2(w->file, path.c_str(), H5P_DEFAULT), H5Dclose);
  const hsize_t from = known ? w->images : 0;
  const hsize_t extent[3] = {w->images + 1, frame[1], frame[2]};
  if (!d || H5Dset_extent(d, extent) < 0) return fail(reason, what);
  Handle mem(H5Screate_simple(3, frame, nullptr), H5Sclose);
  for (hsize_t i = from; i <= w->images; ++i) {
    const hsize_t start[3] = {i, 0, 0};
    Handle space(H5Dget_space(d), H5Sclose);
    if (!space || H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, frame, nullptr) < 0 ||
        H5Dwrite(d, mem_type, mem, space, H5P_DEFAULT, i == w->images ? values : first) < 0)
      return fail(reason, what);
  }
  return true;
}

// The maps and the mask of an image after the first: a field whose values differ from the
// first image's, or that holds one frame per image already, takes a frame of this image.
bool write_image_geometry(NexusWriter* w, std::string* reason) {
  if (!w->next_given) return true;
  const std::size_t n = static_cast<std::size_t>(w->dim1 * w->dim2);
  auto per_image = [w](const std::string& path) {
    return std::find(w->per_image.begin(), w->per_image.end(), path) != w->per_image.end();
  };
  for (const NexusMap& m : w->next_maps) {
    const auto first = std::find_if(w->run.maps.begin(), w->run.maps.end(),
                                    [&](const NexusMap& f) { return f.name == m.name; });
    if (first == w->run.maps.end() || m.values.size() != n)
      return fail_text(reason, "the map " + m.name + " is not of the first image's maps");
    const std::string path = "/entry/geometry_maps/" + m.name;
    // Bit for bit: a NaN where a pixel has no scattering vector is the same value again.
    if (!per_image(path) &&
        std::memcmp(m.values.data(), first->values.data(), n * sizeof(float)) == 0)
      continue;
    if (!write_frame(w, path, H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, first->values.data(),
                     m.values.data(), m.units, reason))
      return false;
  }
  // An image without mask bits has a mask of zeros.
  const std::string path = "/entry/instrument/detector/pixel_mask";
  if (w->next_mask.empty() && w->run.pixel_mask.empty()) return true;
  std::vector<std::uint32_t> zeros;
  if (w->next_mask.empty() || w->run.pixel_mask.empty()) zeros.assign(n, 0);
  const std::vector<std::uint32_t>& first = w->run.pixel_mask.empty() ? zeros : w->run.pixel_mask;
  const std::vector<std::uint32_t>& mask = w->next_mask.empty() ? zeros : w->next_mask;
  if (mask.size() != n || first.size() != n)
    return fail_text(reason, "the pixel mask is not of the image's size");
  if (!per_image(path) && mask == first) return true;
  return write_frame(w, path, H5T_STD_I32LE, H5T_NATIVE_INT32, first.data(), mask.data(), "",
                     reason);
}

}  // namespace

NexusWriter* nexus_open(const char* path, const NexusOptions& options, const NexusRunInfo& run,
                        std::string* reason) {
  quiet_hdf5();
  auto w = std::make_unique<NexusWriter>();
  w->options = options;
  w->run = run;
  if (!staged_begin(path, options.overwrite, &w->staged, reason)) return nullptr;
  w->file =
      Handle(H5Fcreate(w->staged.temp.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
  if (!w->file) {
    fail(reason, "cannot create " + w->staged.target);
    staged_discard(&w->staged);
    return nullptr;
  }
  Handle entry = group(w->file, "entry", "NXentry");
  if (!entry || !text_attribute(w->file, "default", "entry") ||
      !text_attribute(entry, "default", "data")) {
    fail(reason, "cannot create /entry");
    nexus_abandon(w.release());
    return nullptr;
  }
  return w.release();
}

bool nexus_append(NexusWriter* w, long dim1, long dim2, const float* data,
                  std::span<const HeaderPair> header, std::string* reason) {
  if (!w || !data || dim1 <= 0 || dim2 <= 0) return fail_text(reason, "no image to write");
  if (w->images > 0 && (dim1 != w->dim1 || dim2 != w->dim2))
    return fail_text(reason, "image of " + std::to_string(dim1) + " x " + std::to_string(dim2) +
                                 " pixels differs from the first image's " +
                                 std::to_string(w->dim1) + " x " + std::to_string(w->dim2) +
                                 ": one file holds images of one size");
  const std::uint64_t bytes = static_cast<std::uint64_t>(dim1) * dim2 * sizeof(float);
  if (bytes > kMaxChunkBytes)
    return fail_text(reason, "an image of more than 4 GiB does not fit one HDF5 chunk");
  if (w->images == 0) {
    w->dim1 = dim1;
    w->dim2 = dim2;
    if (w->run.intensity_units.empty()) w->run.intensity_units = fieldmap_intensity_units(header);
    if (!create_dataset(w, reason) || !write_geometry(w, header, reason)) return false;
  } else {
    const auto numbers = geometry_numbers(header, w->run.intensity_units);
    for (std::size_t i = 0; i < numbers.size() && i < w->numbers.size(); ++i)
      w->numbers[i].values.push_back(numbers[i].values[0]);
  }
  const hsize_t extent[3] = {w->images + 1, static_cast<hsize_t>(dim2), static_cast<hsize_t>(dim1)};
  if (H5Dset_extent(w->dataset, extent) < 0) return fail(reason, "cannot extend the image dataset");
  const hsize_t offset[3] = {w->images, 0, 0};
  const void* chunk = data;
  std::vector<float> swapped;
  if constexpr (std::endian::native != std::endian::little) {
    swapped.assign(data, data + dim1 * dim2);
    for (float& f : swapped)
      f = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<std::uint32_t>(f)));
    chunk = swapped.data();
  }
  const bool written =
      w->options.compress ? write_packed_chunk(w, offset, chunk, bytes, reason)
                          : H5Dwrite_chunk(w->dataset, H5P_DEFAULT, 0, offset, bytes, chunk) >= 0 ||
                                fail(reason, "cannot write image " + std::to_string(w->images + 1));
  if (!written) return false;
  if (w->images > 0 && !write_image_geometry(w, reason)) return false;
  w->next_given = false;
  ++w->images;
  return true;
}

void nexus_next_image(NexusWriter* w, const NexusRunInfo& run) {
  if (!w) return;
  w->next_maps = run.maps;
  w->next_mask = run.pixel_mask;
  w->next_given = true;
}

bool nexus_close(NexusWriter* w, std::string* reason) {
  if (!w) return fail_text(reason, "no file to close");
  std::unique_ptr<NexusWriter> owner(w);
  if (w->images == 0) {
    nexus_abandon(owner.release());
    return fail_text(reason, "no image was written");
  }
  if (!write_number_frames(w, reason)) {
    nexus_abandon(owner.release());
    return false;
  }
  w->dataset.reset();
  if (H5Fflush(w->file, H5F_SCOPE_GLOBAL) < 0 || w->file.close() < 0) {
    fail(reason, "cannot finish " + w->staged.target);
    nexus_abandon(owner.release());
    return false;
  }
  return staged_commit(&w->staged, w->options.overwrite, reason);
}

void nexus_abandon(NexusWriter* w) {
  if (!w) return;
  std::unique_ptr<NexusWriter> owner(w);
  w->dataset.reset();
  close_discarded(&w->file);
  staged_discard(&w->staged);
}

const char* nexus_version(void) { return kVersion; }
