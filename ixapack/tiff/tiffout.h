// tiffout: TIFF files of detector images, written with libtiff: one page per image, 32-bit
// IEEE float samples, rows as the array is stored (the page's first row is the image's
// first row along axis 2, its first column the first pixel along axis 1), uncompressed.
// The page's ImageDescription holds "key = value" lines: how the pixels are laid out, the
// beam centre and the intensity's unit, then every key of the image's header block as the
// Ixa header holds it (pixel sizes and distance in m, wavelength in m, centre in pixels,
// rotations in degrees, the model in the title).
//
// The file is written under a temporary name beside the target and renamed over it only by
// a successful tiffout_close; tiffout_abandon, or any failure, removes it. Failures return
// false with libtiff's or the system's reason in *reason.
#ifndef ORBIS_TIFFOUT_H
#define ORBIS_TIFFOUT_H

#include <span>
#include <string>

#include "fieldmap.h"

struct TiffWriter;

// Null with *reason when the target exists (without overwrite) or cannot be created.
TiffWriter* tiffout_open(const char* path, bool overwrite, std::string* reason);
// Appends one image (dim 1 fastest) as a page. An image of another size than the first is
// refused before anything of it is written (the writer stays usable).
bool tiffout_append(TiffWriter* writer, long dim1, long dim2, const float* data,
                    std::span<const HeaderPair> header, std::string* reason);
// Finishes the file and renames it to the target; releases the writer (also on failure,
// which leaves no file). A writer without images is a failure.
bool tiffout_close(TiffWriter* writer, std::string* reason);
// Removes the temporary file and releases the writer.
void tiffout_abandon(TiffWriter* writer);

// The description text of a page, as tiffout_append writes it.
std::string tiffout_description(std::span<const HeaderPair> header);

#endif
