// fieldmap: what the writers of the field's formats (NeXus/HDF5, TIFF) share, so that their
// geometry and the Ixa header cannot drift apart:
//   - the one table that says which image header key becomes which NeXus field, with its unit;
//   - reading numbers out of a header block given as (key, value text) pairs, the same
//     block the Ixa writer writes (angles are written there as "5_deg");
//   - the beam centre a NeXus reader expects, derived from the header's geometry;
//   - the staged output file: written under a temporary name in the target's folder and
//     renamed over the target only when it is complete, removed when it is not.
// Failures are reported as texts (the library's or the system's reason) and a false result;
// nothing here throws across the module boundary.
#ifndef ORBIS_FIELDMAP_H
#define ORBIS_FIELDMAP_H

#include <optional>
#include <span>
#include <string>
#include <string_view>

// One header key and its value text as the Ixa header holds it ("2", "1e-10", "5_deg").
struct HeaderPair {
  std::string key;
  std::string value;
};

enum class FieldKind {
  kText,    // stored as text
  kNumber,  // a number in the unit of the table row
  kAngle,   // a number of degrees (the header writes it with the unit "_deg")
};

// A row of the table. `field` is the NeXus path below /entry; a row without one names a key
// that the writers keep only in the copy of the header (/entry/ixa_header, the TIFF
// description) and may use to derive other fields (centres, offsets, tilts).
struct FieldMapping {
  const char* key;
  const char* field;
  const char* units;
  FieldKind kind;
};

// Every key the program writes into an image header, in the order the Ixa writer writes
// them; "History-1" and its successors are the command lines and are handled apart.
std::span<const FieldMapping> fieldmap_table();
// The row of a key (keys compare as written), or null.
const FieldMapping* fieldmap_find(std::string_view key);
// The prefix of the history keys ("History-" followed by 1, 2, ...).
inline constexpr std::string_view kHistoryKeyPrefix = "History-";

// The value text of key in the header, or null.
const std::string* fieldmap_text(std::span<const HeaderPair> header, std::string_view key);
// The number of key: evaluated with units, so "2_mm" gives 0.002; a value written with
// "_deg" gives its degrees for kAngle keys (the number before the unit, so no rounding
// through radians). Empty when the key is missing or its value is no number.
std::optional<double> fieldmap_number(std::span<const HeaderPair> header, std::string_view key);

// Where the primary beam meets the detector, in pixels of the stored array (the first
// pixel covers 0 to 1 along each axis): BeamCenter_1/2 when the header has them, else the
// point of normal incidence moved along the detector's rotations by the sample distance,
// less the array's offsets. Empty when the header lacks a centre, pixel size or distance,
// or the rotations put the beam parallel to the detector.
struct BeamCentre {
  double x;
  double y;
};
std::optional<BeamCentre> fieldmap_beam_centre(std::span<const HeaderPair> header);

// Unit of the pixel values: "counts" for photons per pixel (the header has "Intensity0"),
// else "1/sr" (the scattered fraction per solid angle of the sphere models) or, for the
// table and function models, "arbitrary".
std::string fieldmap_intensity_units(std::span<const HeaderPair> header);

// ---- format by name ----

enum class FileFormat { kIxa, kNexus, kTiff };
// The format an output name selects by its last extension, case ignored: ".h5", ".nxs",
// ".nx5" NeXus; ".tif", ".tiff" TIFF; anything else (".ixa", ".gz", none) an Ixa file.
FileFormat fieldmap_format(const char* name);

// ---- the staged output file ----

struct StagedFile {
  std::string target;  // the name the caller asked for
  std::string temp;    // the temporary name in the same folder, empty when none exists
};
// Creates an empty temporary file beside `target` (mode 0666 less the umask, as a plain
// create would give). With overwrite false an existing target is refused ("<target> exists").
// False with *reason (the system's reason) when the folder cannot take the file.
bool staged_begin(const char* target, bool overwrite, StagedFile* staged, std::string* reason);
// Flushes the temporary file to disk and renames it to the target; with overwrite false a
// target that appeared meanwhile is not replaced. On failure the temporary file is removed.
bool staged_commit(StagedFile* staged, bool overwrite, std::string* reason);
// Removes the temporary file (nothing when there is none).
void staged_discard(StagedFile* staged);

#endif
