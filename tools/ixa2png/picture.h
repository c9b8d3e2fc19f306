// picture: a picture of one image of an Ixa data file, for the companion program ixa2png.
//
// The steps, each a routine below: read one image as floats and bring it into raster
// orientation 1, so that its first pixel lies at the lower left of the picture
// (picture_read_image); find the range of its valid pixels (picture_data_range); map every
// pixel through a 256-colour perceptual colour map (viridis) on a logarithmic or linear scale
// between two bounds and draw a colour bar with tick marks beside it (picture_render); write
// the result as an 8-bit RGB PNG through libpng (picture_write_png).
//
// Colours: a value at or below the lower bound takes entry 0, at or above the upper bound
// entry 255; on the logarithmic scale every value <= 0 takes entry 0. Invalid pixels (the
// image's "Dummy" within "DDummy", and values that are not finite numbers) are drawn in
// PictureDummyColour, a neutral grey that the colour map never produces.
//
// Status: routines that can fail return 1 on success and 0 on failure; *pstatus receives a
// PictureStatus and *message (when given) a one-line description without a newline that
// names the file. No exception leaves a routine; exhausted memory is PictureNoMemory.
#ifndef ORBIS_PICTURE_H
#define ORBIS_PICTURE_H

#include <array>
#include <string>
#include <vector>

// ---- status --------------------------------------------------------------------------

enum PictureStatus {
  PictureOk = 0,
  PictureCannotOpen,   // the file does not exist or is not a readable data file
  PictureNoImage,      // the file holds no image of that number (or none at all)
  PictureBadImage,     // the image cannot be read, is not two-dimensional, or its keys are bad
  PictureBadBounds,    // bounds that cannot make a colour scale
  PictureCannotWrite,  // the PNG file cannot be created or written
  PictureNoMemory
};

// ---- colours -------------------------------------------------------------------------

struct PictureRgb {
  unsigned char r, g, b;
  friend bool operator==(const PictureRgb&, const PictureRgb&) = default;
};

constexpr int PictureColours = 256;
// The colour map, entry 0 (dark blue-violet) to 255 (yellow); lightness grows with the entry.
const std::array<PictureRgb, PictureColours>& picture_colormap();

constexpr PictureRgb PictureDummyColour{128, 128, 128};  // invalid pixels
constexpr PictureRgb PictureBackground{255, 255, 255};   // around the image and the bar
constexpr PictureRgb PictureTickColour{0, 0, 0};         // tick marks of the colour bar

// ---- image ---------------------------------------------------------------------------

// One image in raster orientation 1: pixel (i1, i2), counted from 0, is data[i1 + i2 * dim1];
// i1 runs to the right and i2 upwards in the picture.
struct PictureImage {
  long image_number = 0;
  long dim1 = 0, dim2 = 0;  // dimensions in orientation 1
  long orientation = 1;     // "RasterOrientation" of the file (1 to 16)
  float dummy = 0.0f;       // "Dummy" (0: no dummy value)
  float ddummy = 0.1f;      // "DDummy", raised to the default tolerance of the dummy
  std::vector<float> data;
};

// Reads image image_number of file fname, or its first image (smallest number) when
// first_image is true. The data are read as floats and reordered from the file's
// "RasterOrientation" (default 1; 9 to 16 are treated as 1 to 8, a picture has no third
// axis) into orientation 1. Errors: PictureCannotOpen, PictureNoImage, PictureBadImage
// (also a "RasterOrientation" outside 1 to 16 and an image with more than two axes),
// PictureNoMemory.
int picture_read_image(const char* fname, long image_number, bool first_image, PictureImage* image,
                       std::string* message, int* pstatus);

// ---- scale ---------------------------------------------------------------------------

enum PictureScale { PictureLog = 0, PictureLinear = 1 };

struct PictureRange {
  long valid = 0;           // pixels that are not invalid
  long invalid = 0;         // dummies and values that are not finite
  long nonpositive = 0;     // valid pixels <= 0
  double min = 0, max = 0;  // range of the valid pixels (0, 0 when there are none)
  double min_positive = 0;  // smallest valid pixel > 0 (0 when there is none)
};

// Counts and range of the valid pixels of an image.
PictureRange picture_data_range(const PictureImage& image);

struct PictureBounds {
  double low = 0, high = 0;  // the values of colour entries 0 and 255
};

// The bounds of the colour scale: low and high as given (has_low, has_high), the others
// from the data: the range of the valid pixels, on the logarithmic scale of the valid
// pixels > 0. Data without such pixels give [1, 10] (log) or [0, 1] (linear). Where the
// bounds so found are not increasing, a given bound stays and the other is placed one
// decade (log) or one unit (linear) beyond it; two bounds from the data (a flat image) are
// moved apart by half a decade or half a unit each. So every scale has low < high.
// Errors (PictureBadBounds): a bound not finite, a bound <= 0 on the logarithmic scale,
// low >= high when both are given.
int picture_bounds(const PictureRange& range, PictureScale scale, bool has_low, double low,
                   bool has_high, double high, PictureBounds* bounds, std::string* message,
                   int* pstatus);

// Values of the tick marks of the colour bar: the powers of ten inside the bounds (log; when
// there are more than ten, every k-th so that at most ten remain) or the multiples of
// 1, 2 or 5 x 10^n that give 3 to 10 ticks (linear).
std::vector<double> picture_ticks(const PictureBounds& bounds, PictureScale scale);

// The label of a tick: "1E<n>" for the power 10^n on the logarithmic scale; on the linear
// scale the value with at most six significant digits, an exponent written as "E<n>".
std::string picture_tick_label(double value, PictureScale scale);

// ---- picture -------------------------------------------------------------------------

// Layout with a colour bar: the image at the left, bottom-aligned; the bar PictureBarGap
// pixels to its right, PictureBarWidth wide and as high as the image (at least
// PictureMinBarHeight; a lower image leaves background above it); tick marks
// PictureTickLength long to the right of the bar, each labelled with its value
// (picture_tick_label) in a small pixel font after PictureLabelGap pixels; PictureMargin of
// background to the right. Without the bar the picture is the image alone.
constexpr long PictureBarGap = 12;
constexpr long PictureBarWidth = 20;
constexpr long PictureTickLength = 6;
constexpr long PictureLabelGap = 3;
constexpr long PictureMargin = 4;
constexpr long PictureMinBarHeight = 64;

struct PictureCanvas {
  long width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top, 3 bytes per pixel
};

// Draws the picture of an image. Error: PictureNoMemory.
int picture_render(const PictureImage& image, const PictureBounds& bounds, PictureScale scale,
                   bool colour_bar, PictureCanvas* canvas, std::string* message, int* pstatus);

// Writes a canvas as an 8-bit RGB PNG. A file that cannot be written completely is removed.
// Error: PictureCannotWrite (with the system's reason in the message).
int picture_write_png(const char* fname, const PictureCanvas& canvas, std::string* message,
                      int* pstatus);

#endif
