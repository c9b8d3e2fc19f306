// ixa2png: writes a picture of one image of an Ixa data file as a PNG.
//
// Exit status: 0 written; 1 the input could not be read, the image does not exist or the
// PNG could not be written; 2 a bad command line.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cmpr.h"
#include "picture.h"

namespace {

// Status 1 is for reading, a missing image, rendering or writing; status 2 comes from usage_error,
// which run also uses when the colour bounds are rejected.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: ixa2png [options] INPUT [OUTPUT]\n"
    "Writes a picture of one image of the Ixa data file INPUT as the PNG file OUTPUT\n"
    "(default: INPUT with the extension .png). The first pixel of the image is at the lower\n"
    "left; images stored in another raster orientation are turned to look the same. Invalid\n"
    "pixels (the image's Dummy) are grey; a colour bar with tick marks stands at the right.\n"
    "\n"
    "Options:\n"
    "  -n, --image N   image number (default: the first image of the file)\n"
    "      --log       logarithmic colour scale (default); values <= 0 get the lowest colour\n"
    "      --linear    linear colour scale\n"
    "      --min V     value of the lowest colour (default: the smallest valid pixel,\n"
    "                  on the logarithmic scale the smallest valid pixel above 0)\n"
    "      --max V     value of the highest colour (default: the largest valid pixel)\n"
    "      --no-bar    the image alone, without the colour bar\n"
    "  -h, --help      print this help and exit\n"
    "      --version   print the version and exit\n"
    "\n"
    "Exit status: 0 written, 1 the input or the output failed, 2 a bad command line.\n";

// Filled by parse and read by run. first_image stays true until -n is given, so image_number
// matters only then; has_min and has_max record whether --min or --max was given, so a given bound
// of 0 is kept as 0 and not taken from the data.
struct Options {
  const char* input = nullptr;
  std::string output;
  bool first_image = true;
  long image_number = 0;
  PictureScale scale = PictureLog;
  bool has_min = false, has_max = false;
  double min = 0.0, max = 0.0;
  bool colour_bar = true;
};

// Writes to stderr and returns the usage status, so callers can return its result directly.
int usage_error(const std::string& text) {
  std::fprintf(stderr, "ixa2png: %s\nTry 'ixa2png --help'.\n", text.c_str());
  return kExitUsage;
}

// Accepts only a word that is a whole finite number: "1e3" passes, "1e3x" fails on *end, "1e999"
// fails on ERANGE, and "nan" or "inf" fail isfinite. errno is cleared first because strtod sets it
// only on error.
bool parse_double(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(*value);
}

// Base 10 and the whole word. A negative number such as "-3" is accepted here; picture_read_image
// reports it if no such image exists.
bool parse_long(const char* text, long* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && errno == 0;
}

// The input's name with its extension (after a compression extension) replaced by ".png".
std::string default_output(const std::string& input) {
  std::string name = input;
  const std::size_t slash = name.rfind('/');
  // A dot at or before the start of the base name is not an extension, so "dir.d/file" gives
  // "dir.d/file.png" and "/x/.ixa" gives "/x/.ixa.png".
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  auto extension = [&]() {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot <= base ? std::string::npos : dot;
  };
  std::size_t dot = extension();
  // When cmpr_checkfiletype does not return 1, the last extension is dropped and the extension
  // before it is then removed as well.
  if (dot != std::string::npos && cmpr_checkfiletype(name.c_str()) != 1) {
    name.erase(dot);
    dot = extension();
  }
  if (dot != std::string::npos) name.erase(dot);
  return name + ".png";
}

// Reads the command line into *options; returns -1 to go on, else the exit status.
int parse(int argc, char** argv, Options* options) {
  // Counts every positional word, but only the first two are stored; the count alone detects too
  // many arguments.
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value_text;
    bool has_inline_value = false;
    // Only long options are split at "=". The size check keeps "--" whole, and "-n=3" stays one
    // word, so it is reported as an unknown option.
    if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      const std::size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        value_text = std::string(arg.substr(eq + 1));
        arg = arg.substr(0, eq);
        has_inline_value = true;
      }
    }
    // The value of an option: after "=" or in the next word.
    auto value_of = [&](std::string* text) {
      if (has_inline_value) {
        *text = value_text;
        return true;
      }
      if (i + 1 >= argc) return false;
      *text = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("ixa2png %s\n", IXA2PNG_VERSION);
      return 0;
    } else if (arg == "-n" || arg == "--image") {
      if (!value_of(&text)) return usage_error(std::string(arg) + " needs an image number");
      if (!parse_long(text.c_str(), &options->image_number))
        return usage_error("bad image number '" + text + "'");
      options->first_image = false;
    } else if (arg == "--min" || arg == "--max") {
      if (!value_of(&text)) return usage_error(std::string(arg) + " needs a value");
      double v = 0.0;
      if (!parse_double(text.c_str(), &v))
        return usage_error("bad value '" + text + "' of " + std::string(arg));
      (arg == "--min" ? options->min : options->max) = v;
      (arg == "--min" ? options->has_min : options->has_max) = true;
    } else if (arg == "--log" || arg == "--linear" || arg == "--no-bar") {
      // These flags take no value. Among --log and --linear, the last one given wins.
      if (has_inline_value) return usage_error(std::string(arg) + " takes no value");
      if (arg == "--no-bar") {
        options->colour_bar = false;
      } else {
        options->scale = arg == "--log" ? PictureLog : PictureLinear;
      }
    } else if (arg == "--") {
      // After "--", every remaining word is positional, even one that starts with '-'.
      for (++i; i < argc; ++i, ++positional) {
        if (positional == 0) options->input = argv[i];
        if (positional == 1) options->output = argv[i];
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option '" + std::string(arg) + "'");
    } else {
      if (positional == 0) options->input = argv[i];
      if (positional == 1) options->output = argv[i];
      ++positional;
    }
  }
  if (positional == 0) return usage_error("no input file");
  if (positional > 2) return usage_error("too many arguments");
  // An empty OUTPUT word also gets the default name derived from INPUT.
  if (options->output.empty()) options->output = default_output(options->input);
  return -1;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "ixa2png: %s\n", message.c_str());
  return kExitFailure;
}

// The steps run in a fixed order, each using the previous result: read, data range, bounds,
// render, write. Progress lines go to stdout and errors to stderr.
int run(const Options& options) {
  std::string message;
  int status = PictureOk;
  PictureImage image;
  if (!picture_read_image(options.input, options.image_number, options.first_image, &image,
                          &message, &status))
    return failure(message);
  std::printf("%s image %ld: %ld x %ld pixels, orientation %ld\n", options.input,
              image.image_number, image.dim1, image.dim2, image.orientation);

  const PictureRange range = picture_data_range(image);
  if (range.valid > 0) {
    std::printf("data range: %.6g to %.6g (%ld valid pixels, %ld invalid, %ld not positive)\n",
                range.min, range.max, range.valid, range.invalid, range.nonpositive);
  } else {
    std::printf("data range: no valid pixels (%ld invalid)\n", range.invalid);
  }

  PictureBounds bounds;
  // Bounds from the data always make a valid scale, so a failure here comes from --min or --max
  // and is reported as a command-line error with status 2.
  if (!picture_bounds(range, options.scale, options.has_min, options.min, options.has_max,
                      options.max, &bounds, &message, &status))
    return usage_error(message);
  std::printf("colour scale: %s, %.6g to %.6g\n", options.scale == PictureLog ? "log" : "linear",
              bounds.low, bounds.high);
  if (options.colour_bar) {
    std::printf("colour bar ticks:");
    // These are the same tick values that picture_render draws beside the bar.
    for (const double tick : picture_ticks(bounds, options.scale)) std::printf(" %.6g", tick);
    std::printf("\n");
  }

  PictureCanvas canvas;
  // The || short-circuits, so the PNG is written only after rendering succeeds; message holds the
  // text of whichever step failed.
  if (!picture_render(image, bounds, options.scale, options.colour_bar, &canvas, &message,
                      &status) ||
      !picture_write_png(options.output.c_str(), canvas, &message, &status))
    return failure(message);
  std::printf("wrote %s (%ld x %ld pixels)\n", options.output.c_str(), canvas.width, canvas.height);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = parse(argc, argv, &options);
  // parse returns -1 to continue, 0 after --help or --version, and 2 for a bad command line.
  if (parsed >= 0) return parsed;
  return run(options);
}
