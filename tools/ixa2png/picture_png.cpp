// Drawing the picture and writing it as a PNG.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "file_owner.h"
#include "ipol.h"
#include "picture.h"
#include "picture_internal.h"

namespace {

void put(PictureCanvas* canvas, long x, long y, const PictureRgb& c) {
  unsigned char* p = canvas->rgb.data() + 3 * (static_cast<std::size_t>(y) * canvas->width + x);
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// A 3 x 5 pixel font for the tick labels, drawn at twice its size: each glyph is five rows
// of three bits, the highest bit at the left.
struct Glyph {
  char c;
  unsigned char rows[5];
};
constexpr Glyph kFont[] = {{'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
                           {'3', {7, 1, 7, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}},
                           {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}}, {'8', {7, 5, 7, 5, 7}},
                           {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {'-', {0, 0, 7, 0, 0}},
                           {'E', {7, 4, 6, 4, 7}}};
constexpr long kGlyphScale = 2;
constexpr long kGlyphAdvance = 4 * kGlyphScale;  // three columns and one blank
constexpr long kGlyphHeight = 5 * kGlyphScale;

long label_width(const std::string& label) {
  return label.empty() ? 0 : static_cast<long>(label.size()) * kGlyphAdvance - kGlyphScale;
}

// Draws a label with its left edge at x, vertically centred on row y_centre and kept inside
// the canvas. Characters outside the font are left blank.
void draw_label(PictureCanvas* canvas, long x, long y_centre, const std::string& label) {
  long top = y_centre - kGlyphHeight / 2;
  top = std::clamp(top, 0L, std::max(0L, canvas->height - kGlyphHeight));
  for (const char c : label) {
    for (const Glyph& g : kFont) {
      if (g.c != c) continue;
      for (long row = 0; row < kGlyphHeight; ++row)
        for (long col = 0; col < 3 * kGlyphScale; ++col) {
          const long y = top + row, px = x + col;
          const bool on = (g.rows[row / kGlyphScale] >> (2 - col / kGlyphScale)) & 1;
          if (on && y >= 0 && y < canvas->height && px < canvas->width)
            put(canvas, px, y, PictureTickColour);
        }
    }
    x += kGlyphAdvance;
  }
}

void render(const PictureImage& image, const PictureBounds& bounds, PictureScale scale,
            bool colour_bar, PictureCanvas* canvas) {
  const auto& map = picture_colormap();
  const picture_internal::ColourScale colour_scale(bounds, scale);
  const long bar_x = image.dim1 + PictureBarGap;
  const long label_x = bar_x + PictureBarWidth + PictureTickLength + PictureLabelGap;
  std::vector<double> ticks;
  std::vector<std::string> labels;
  long labels_width = 0;
  if (colour_bar) {
    ticks = picture_ticks(bounds, scale);
    for (const double tick : ticks) {
      labels.push_back(picture_tick_label(tick, scale));
      labels_width = std::max(labels_width, label_width(labels.back()));
    }
  }
  canvas->width = colour_bar ? label_x + labels_width + PictureMargin : image.dim1;
  canvas->height = colour_bar ? std::max(image.dim2, PictureMinBarHeight) : image.dim2;
  canvas->rgb.assign(3 * static_cast<std::size_t>(canvas->width) * canvas->height, 0);
  for (long y = 0; y < canvas->height; ++y)
    for (long x = 0; x < canvas->width; ++x) put(canvas, x, y, PictureBackground);

  // Orientation 1 puts the first pixel at the lower left: row i2 of the image is drawn
  // i2 rows above the bottom of the picture.
  const double dummy = image.dummy, ddummy = image.ddummy;
  for (long i2 = 0; i2 < image.dim2; ++i2) {
    const float* row = image.data.data() + static_cast<std::size_t>(i2) * image.dim1;
    const long y = canvas->height - 1 - i2;
    for (long i1 = 0; i1 < image.dim1; ++i1) {
      const double v = row[i1];
      const bool invalid = !std::isfinite(v) || DUMMY(v, dummy, ddummy);
      put(canvas, i1, y, invalid ? PictureDummyColour : map[colour_scale.index(v)]);
    }
  }
  if (!colour_bar) return;

  // The bar runs from entry 0 at the bottom row to entry 255 at the top row; a tick sits on
  // the row whose position on the scale is nearest to its value.
  const long rows = canvas->height;
  for (long r = 0; r < rows; ++r) {
    const long entry = rows > 1 ? std::lround(r * (PictureColours - 1.0) / (rows - 1)) : 0;
    for (long x = bar_x; x < bar_x + PictureBarWidth; ++x) put(canvas, x, rows - 1 - r, map[entry]);
  }
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const double t = std::clamp(colour_scale.position(ticks[i]), 0.0, 1.0);
    const long y = rows - 1 - std::lround(t * (rows - 1));
    for (long x = bar_x + PictureBarWidth; x < bar_x + PictureBarWidth + PictureTickLength; ++x)
      put(canvas, x, y, PictureTickColour);
    draw_label(canvas, label_x, y, labels[i]);
  }
}

int write_png(const char* fname, const PictureCanvas& canvas, std::string* message, int* pstatus) {
  const std::string quoted = std::string("\"") + fname + "\"";
  auto fail = [&](const std::string& why) {
    *pstatus = PictureCannotWrite;
    if (message) *message = "cannot write " + quoted + ": " + why;
    return 0;
  };
  if (canvas.width <= 0 || canvas.height <= 0 ||
      canvas.rgb.size() != 3 * static_cast<std::size_t>(canvas.width) * canvas.height)
    return fail("empty picture");
  datafile::FilePtr out(std::fopen(fname, "wb"));
  if (!out) return fail(std::strerror(errno));

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(canvas.width);
  png.height = static_cast<png_uint_32>(canvas.height);
  png.format = PNG_FORMAT_RGB;
  const int written = png_image_write_to_stdio(&png, out.get(), 0, canvas.rgb.data(),
                                               static_cast<png_int_32>(3 * canvas.width), nullptr);
  const std::string png_message = png.message;
  png_image_free(&png);
  // A full disk may show only when the buffered bytes are flushed or the file is closed.
  bool ok = written != 0;
  int err = 0;
  if (!datafile::close_checked(out) && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    std::remove(fname);  // a truncated PNG is worse than none
    return fail(written ? std::string(std::strerror(err)) : png_message);
  }
  *pstatus = PictureOk;
  return 1;
}

}  // namespace

int picture_render(const PictureImage& image, const PictureBounds& bounds, PictureScale scale,
                   bool colour_bar, PictureCanvas* canvas, std::string* message, int* pstatus) {
  try {
    render(image, bounds, scale, colour_bar, canvas);
    *pstatus = PictureOk;
    return 1;
  } catch (const std::bad_alloc&) {
    *pstatus = PictureNoMemory;
    if (message) *message = "out of memory";
    return 0;
  }
}

int picture_write_png(const char* fname, const PictureCanvas& canvas, std::string* message,
                      int* pstatus) {
  try {
    return write_png(fname, canvas, message, pstatus);
  } catch (const std::bad_alloc&) {
    *pstatus = PictureNoMemory;
    if (message) *message = "out of memory";
    return 0;
  }
}
