// ixaconvert: an Ixa image file to NeXus/HDF5 or TIFF.
//
// Exit status: 0 written; 1 the input could not be read or the output could not be
// written (nothing is left behind); 2 a bad command line.
#include <cstdio>
#include <string>
#include <string_view>

#include "convert.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: ixaconvert [options] INPUT OUTPUT\n"
    "Writes every image of the Ixa data file INPUT into OUTPUT, whose name selects the\n"
    "format: .h5, .nxs or .nx5 NeXus/HDF5 (one dataset of all images), .tif or .tiff TIFF\n"
    "(one 32-bit float page per image). The geometry of the header goes with the images.\n"
    "\n"
    "Options:\n"
    "  -f, --force     replace OUTPUT when it exists (else it is refused)\n"
    "  -z, --compress  NeXus: deflate-compressed images\n"
    "  -h, --help      print this help and exit\n"
    "      --version   print the version and exit\n"
    "\n"
    "Exit status: 0 written, 1 the input or the output failed, 2 a bad command line.\n";

int usage_error(const std::string& text) {
  std::fprintf(stderr, "ixaconvert: %s\nTry 'ixaconvert --help'.\n", text.c_str());
  return kExitUsage;
}

}  // namespace

// Arguments are read left to right, so an unknown option that comes before --help fails with
// status 2, while --help coming first exits 0 before later arguments are checked.
int main(int argc, char** argv) {
  ConvertOptions options;
  const char* names[2] = {nullptr, nullptr};
  int positional = 0;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // After "--", every argument counts as a file name, even one that starts with '-'.
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!options_end && arg == "--version") {
      std::printf("ixaconvert %s\n", IXACONVERT_VERSION);
      return 0;
    } else if (!options_end && (arg == "-f" || arg == "--force")) {
      options.overwrite = true;
    } else if (!options_end && (arg == "-z" || arg == "--compress")) {
      options.compress = true;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option '" + std::string(arg) + "'");
    } else if (positional < 2) {
      // The first name is the input and the second is the output; a third name is a usage error.
      names[positional++] = argv[i];
    } else {
      return usage_error("too many file names");
    }
  }
  if (positional < 2) return usage_error("an input and an output file name are needed");
  std::string reason;
  if (!convert_file(names[0], names[1], options, &reason)) {
    // The message names the output file even when the failure came from reading the input.
    std::fprintf(stderr, "ixaconvert: %s: %s\n", names[1], reason.c_str());
    return kExitFailure;
  }
  return 0;
}
