// The TIFF writer.
#include "tiffout.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

// Holds one output file from tiffout_open until tiffout_close or tiffout_abandon releases it. dim1
// and dim2 are taken from the first page written. pages counts the pages written so far, and that
// count also numbers the next page and chooses its subfile type.
struct TiffWriter {
  StagedFile staged;
  bool overwrite = false;
  TIFF* tif = nullptr;
  long dim1 = 0;
  long dim2 = 0;
  long pages = 0;
  std::string error;  // libtiff's last message for this file
};

namespace {

// tiffout_open installs this as libtiff's error handler with the writer as user data, so each
// error replaces w->error with "module: text". The strerror text of errno is added when errno is
// non-zero. errno is saved first because vsnprintf and the string building may change it. A
// message longer than 1023 bytes is cut by vsnprintf.
int keep_error(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap) {
  const int system_error = errno;  // libtiff's write errors do not name the system's reason
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  auto* w = static_cast<TiffWriter*>(user_data);
  w->error = std::string(module ? module : "libtiff") + ": " + text;
  if (system_error != 0) w->error += std::string(" (") + std::strerror(system_error) + ")";
  return 1;
}

// Warnings are neither stored nor printed, so they never reach w->error and never make
// tiffout_close fail.
int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Builds *reason as what, then ": " and libtiff's stored message when there is one, as in "cannot
// write page 2: <module>: <text>". Clearing the message keeps it from showing up again in a later
// failure, or in the error check of tiffout_close. It returns false so callers can return its
// result directly.
bool fail(TiffWriter* w, std::string* reason, const std::string& what) {
  *reason = what + (w->error.empty() ? "" : ": " + w->error);
  w->error.clear();
  return false;
}

}  // namespace

// Writes the fixed layout line, then the intensity unit, then the two beam-centre lines only when
// fieldmap_beam_centre yields a centre. Those are printed with %.9g, so 512.5 stays 512.5. Last
// come the header pairs in their given order.
std::string tiffout_description(std::span<const HeaderPair> header) {
  std::string text =
      "pixel_order = row r of the page is index r along axis 2, column c index c along axis 1;"
      " the first pixel is stored first\n";
  text += "intensity_units = " + fieldmap_intensity_units(header) + "\n";
  if (const auto bc = fieldmap_beam_centre(header)) {
    char line[128];
    std::snprintf(line, sizeof line, "beam_center_x = %.9g\nbeam_center_y = %.9g\n", bc->x, bc->y);
    text += line;
  }
  for (const HeaderPair& p : header) text += p.key + " = " + p.value + "\n";
  return text;
}

// The unique_ptr frees the writer on every early return, and release hands it to the caller only
// once libtiff has opened the temporary file. The handlers get w.get(), so errors raised during
// this open already land in w->error for fail to quote.
TiffWriter* tiffout_open(const char* path, bool overwrite, std::string* reason) {
  auto w = std::make_unique<TiffWriter>();
  w->overwrite = overwrite;
  if (!staged_begin(path, overwrite, &w->staged, reason)) return nullptr;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, keep_error, w.get());
  TIFFOpenOptionsSetWarningHandlerExtR(opts, ignore_warning, w.get());
  w->tif = TIFFOpenExt(w->staged.temp.c_str(), "w", opts);
  TIFFOpenOptionsFree(opts);
  if (!w->tif) {
    fail(w.get(), reason, "cannot create " + w->staged.target);
    staged_discard(&w->staged);
    return nullptr;
  }
  return w.release();
}

bool tiffout_append(TiffWriter* w, long dim1, long dim2, const float* data,
                    std::span<const HeaderPair> header, std::string* reason) {
  // These checks run before any libtiff call, so a refused image leaves the writer and the file as
  // they were.
  if (!w || !data || dim1 <= 0 || dim2 <= 0) {
    *reason = "no image to write";
    return false;
  }
  // Only pages after the first are compared. The first page fixes the size further down.
  if (w->pages > 0 && (dim1 != w->dim1 || dim2 != w->dim2)) {
    *reason = "image of " + std::to_string(dim1) + " x " + std::to_string(dim2) +
              " pixels differs from the first image's " + std::to_string(w->dim1) + " x " +
              std::to_string(w->dim2) + ": one file holds images of one size";
    return false;
  }
  // The product is taken in 64 bits, so 40000 x 40000 floats (6.4e9 bytes) is refused instead of
  // wrapping around. Width, length and strip size must each fit 32 bits.
  const std::uint64_t bytes = static_cast<std::uint64_t>(dim1) * dim2 * sizeof(float);
  if (dim1 > UINT32_MAX || dim2 > UINT32_MAX || bytes > UINT32_MAX) {
    *reason = "an image of more than 4 GiB does not fit a TIFF file";
    return false;
  }
  const std::string description = tiffout_description(header);
  TIFF* t = w->tif;
  // errno is cleared so that keep_error adds only a system reason set by these calls.
  errno = 0;
  // One strip holds all dim2 rows, so the single TIFFWriteEncodedStrip below writes the whole
  // image. The && chain stops at the first field libtiff refuses. Later pages are marked
  // FILETYPE_PAGE, and PAGENUMBER counts from 0 with a total of 0.
  const bool tags = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(dim1)) &&
                    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(dim2)) &&
                    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32) &&
                    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) &&
                    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
                    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
                    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(dim2)) &&
                    TIFFSetField(t, TIFFTAG_SUBFILETYPE, w->pages > 0 ? FILETYPE_PAGE : 0) &&
                    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(w->pages), 0) &&
                    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description.c_str()) &&
                    TIFFSetField(t, TIFFTAG_SOFTWARE, "orbiscat");
  // Messages number pages from 1, that is pages + 1.
  if (!tags) return fail(w, reason, "cannot describe page " + std::to_string(w->pages + 1));
  // libtiff writes the strip as it is; it only swaps bytes for a file of the other order.
  if (TIFFWriteEncodedStrip(t, 0, const_cast<float*>(data), static_cast<tmsize_t>(bytes)) < 0 ||
      !TIFFWriteDirectory(t))
    return fail(w, reason, "cannot write page " + std::to_string(w->pages + 1));
  // The size is fixed and the count raised only after the directory is written, so a failed page
  // does neither.
  if (w->pages == 0) {
    w->dim1 = dim1;
    w->dim2 = dim2;
  }
  ++w->pages;
  return true;
}

// The owner frees the writer on every path after the null check. A writer without pages goes to
// tiffout_abandon, which releases it itself, hence owner.release().
bool tiffout_close(TiffWriter* w, std::string* reason) {
  if (!w) {
    *reason = "no file to close";
    return false;
  }
  std::unique_ptr<TiffWriter> owner(w);
  if (w->pages == 0) {
    *reason = "no image was written";
    tiffout_abandon(owner.release());
    return false;
  }
  // TIFFFlush gives the result, since the close below is not checked. A failed flush, or any error
  // stored since the last fail, discards the temporary file instead of renaming it.
  const bool flushed = TIFFFlush(w->tif) == 1;
  TIFFClose(w->tif);
  w->tif = nullptr;
  if (!flushed || !w->error.empty()) {
    fail(w, reason, "cannot finish " + w->staged.target);
    staged_discard(&w->staged);
    return false;
  }
  return staged_commit(&w->staged, w->overwrite, reason);
}

// tif is closed only if it is still open. The temporary file is removed in every case.
void tiffout_abandon(TiffWriter* w) {
  if (!w) return;
  std::unique_ptr<TiffWriter> owner(w);
  if (w->tif) TIFFClose(w->tif);
  w->tif = nullptr;
  staged_discard(&w->staged);
}
