// ixa2png end to end: data files written with the data-file library, the program run on
// them, and the PNG it wrote decoded with libpng. Every pixel is checked against the
// colour-map entry that its value must get, computed here from the definition of the scale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ixaio.h"
#include "picture.h"
#include "test_support.h"

extern char** environ;

namespace {

using test_support::ScopedTempDir;

// ---- files -------------------------------------------------------------------------------

struct Block {
  long number = 1;
  long dim1 = 0, dim2 = 0;
  std::vector<float> data;  // stored order, axis 1 fastest
  const char* dummy = nullptr;
  const char* orientation = nullptr;
  long dim3 = 0;  // > 0: a third dimension
};

Block block(long number, long dim1, long dim2, std::vector<float> data = {}) {
  Block b;
  b.number = number;
  b.dim1 = dim1;
  b.dim2 = dim2;
  b.data = std::move(data);
  return b;
}

void write_blocks(const std::string& path, const std::vector<Block>& blocks) {
  int err = 0, st = 0;
  const int stream = ixa_open_data_file(path.c_str(), "new", &err, &st);
  ASSERT_GE(stream, 0);
  for (const Block& b : blocks) {
    if (b.dummy) ixa_write_header_line(stream, b.number, 1, "Dummy", b.dummy, &err, &st);
    if (b.orientation)
      ixa_write_header_line(stream, b.number, 1, "RasterOrientation", b.orientation, &err, &st);
    ASSERT_EQ(0, st);
    const long dim2[3] = {2, b.dim1, b.dim2};
    const long dim3[4] = {3, b.dim1, b.dim2, b.dim3};
    ixa_write_data(stream, b.number, 1, b.dim3 > 0 ? dim3 : dim2, b.data.data(), MFloat, &err, &st);
    ASSERT_EQ(0, st);
  }
  ixa_close_data_file(stream, &err, &st);
  ASSERT_EQ(0, st);
}

struct Png {
  long width = 0, height = 0;
  std::vector<unsigned char> rgb;
  PictureRgb at(long x, long y) const {
    const unsigned char* p = &rgb[3 * (y * width + x)];
    return {p[0], p[1], p[2]};
  }
};

Png decode(const std::string& path) {
  Png out;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    ADD_FAILURE() << "cannot decode " << path << ": " << img.message;
    return out;
  }
  img.format = PNG_FORMAT_RGB;
  out.width = img.width;
  out.height = img.height;
  out.rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << path << ": " << img.message;
    out = Png{};
  }
  return out;
}

// ---- running the program -------------------------------------------------------------------

struct ToolRun {
  int exit_code = -1;
  std::string out, err;
};

ToolRun ixa2png(const ScopedTempDir& dir, std::vector<std::string> args) {
  ToolRun r;
  const std::string out_file = dir.file("stdout.txt"), err_file = dir.file("stderr.txt");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), IXA2PNG_EXE);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, IXA2PNG_EXE, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    ADD_FAILURE() << "cannot run " << IXA2PNG_EXE;
    return r;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.out = test_support::read_file(out_file);
  r.err = test_support::read_file(err_file);
  return r;
}

// ---- the scale, from its definition ---------------------------------------------------------

// Entry k holds the values whose position t on the scale lies in [k/256, (k+1)/256).
int expected_entry(double v, double lo, double hi, bool log) {
  if (log && v <= 0) return 0;
  const double t = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo))
                       : (v - lo) / (hi - lo);
  if (t <= 0) return 0;
  if (t >= 1) return 255;
  return static_cast<int>(std::floor(t * 256));
}

// The value in the middle of entry k, so that rounding cannot move it to a neighbour.
double centre_of(int k, double lo, double hi, bool log) {
  const double t = (k + 0.5) / 256;
  return log ? lo * std::pow(hi / lo, t) : lo + t * (hi - lo);
}

const PictureRgb& entry(int k) { return picture_colormap()[k]; }

// Checks that pixel (i1, i2) of an image of dim1 x dim2 in orientation 1 appears at column
// i1, i2 rows above the bottom of the picture, in the colour expect(i1, i2).
template <class Expect>
void expect_image(const Png& png, long dim1, long dim2, Expect expect) {
  ASSERT_GE(png.width, dim1);
  ASSERT_GE(png.height, dim2);
  int wrong = 0;
  for (long i2 = 0; i2 < dim2; ++i2)
    for (long i1 = 0; i1 < dim1; ++i1) {
      const PictureRgb want = expect(i1, i2), got = png.at(i1, png.height - 1 - i2);
      if (!(want == got) && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << i1 << ", " << i2 << "): got " << int(got.r) << ","
                      << int(got.g) << "," << int(got.b) << " want " << int(want.r) << ","
                      << int(want.g) << "," << int(want.b);
    }
  EXPECT_EQ(0, wrong);
}

// ---- tests ----------------------------------------------------------------------------------

// Linear scale between given bounds, dummies in grey, values beyond the bounds at the ends,
// and the first pixel at the lower left of a picture that is exactly the image.
TEST(Ixa2png, LinearScaleGivenBoundsAndDummies) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  constexpr long kDim1 = 16, kDim2 = 12;
  const double lo = -10, hi = 30;
  auto kind = [](long i1, long i2) { return (i1 * 7 + i2 * 13) % 256; };
  auto value = [&](long i1, long i2) -> float {
    if ((i1 + i2) % 11 == 3) return -1.0f;  // the dummy, inside the bounds
    if (i1 == 15 && i2 == 0) return -50.0f;
    if (i1 == 14 && i2 == 0) return 99.0f;
    return static_cast<float>(centre_of(kind(i1, i2), lo, hi, false));
  };
  Block b = block(1, kDim1, kDim2);
  b.dummy = "-1";
  for (long i2 = 0; i2 < kDim2; ++i2)
    for (long i1 = 0; i1 < kDim1; ++i1) b.data.push_back(value(i1, i2));
  write_blocks(dir.file("in.ixa"), {b});

  const ToolRun r = ixa2png(dir, {"--linear", "--min", "-10", "--max=30", "--no-bar",
                                  dir.file("in.ixa"), dir.file("out.png")});
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("colour scale: linear, -10 to 30\n")) << r.out;
  const Png png = decode(dir.file("out.png"));
  EXPECT_EQ(kDim1, png.width);
  EXPECT_EQ(kDim2, png.height);
  expect_image(png, kDim1, kDim2, [&](long i1, long i2) {
    const float v = value(i1, i2);
    if (v == -1.0f) return PictureDummyColour;
    if (v == -50.0f) return entry(0);
    if (v == 99.0f) return entry(255);
    return entry(kind(i1, i2));
  });
}

// The logarithmic scale, its bounds from the data or given, values <= 0 in the lowest colour
// and left out of the bounds, and the data range as printed.
TEST(Ixa2png, LogScaleBoundsFromDataOrGiven) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  constexpr long kDim1 = 20, kDim2 = 15;
  Block b = block(1, kDim1, kDim2);
  b.dummy = "-1";
  for (long i = 0; i < kDim1 * kDim2; ++i) {
    float v = static_cast<float>(centre_of(static_cast<int>((i * 37) % 256), 1e-3, 1e3, true));
    if (i == 0) v = 1e-3f;  // the smallest and largest valid values > 0
    if (i == 1) v = 1e3f;
    if (i % 17 == 5) v = 0.0f;
    if (i % 29 == 7) v = -5.0f;
    if (i % 31 == 8) v = -1.0f;  // dummies
    b.data.push_back(v);
  }
  write_blocks(dir.file("in.ixa"), {b});
  long valid = 0, invalid = 0, nonpositive = 0;
  for (float v : b.data) {
    if (v == -1.0f) {
      ++invalid;
    } else {
      ++valid;
      nonpositive += v <= 0;
    }
  }
  const std::string data_line = "data range: -5 to 1000 (" + std::to_string(valid) +
                                " valid pixels, " + std::to_string(invalid) + " invalid, " +
                                std::to_string(nonpositive) + " not positive)\n";

  struct Case {
    std::vector<std::string> args;
    double lo, hi;
    const char* scale_line;
  };
  const Case cases[] = {
      {{}, 1e-3f, 1e3f, "colour scale: log, 0.001 to 1000\n"},
      {{"--min", "0.01", "--max", "100"}, 0.01, 100, "colour scale: log, 0.01 to 100\n"},
      {{"--log", "--max", "10"}, 1e-3f, 10, "colour scale: log, 0.001 to 10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale_line);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--no-bar", dir.file("in.ixa"), dir.file("out.png")});
    const ToolRun r = ixa2png(dir, args);
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(data_line)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.scale_line)) << r.out;
    const Png png = decode(dir.file("out.png"));
    expect_image(png, kDim1, kDim2, [&](long i1, long i2) {
      const float v = b.data[i1 + i2 * kDim1];
      return v == -1.0f ? PictureDummyColour : entry(expected_entry(v, c.lo, c.hi, true));
    });
  }
}

// A file in any orientation shows the picture of orientation 1: the test stores the same
// image through its own order vectors (axis i of the stored array is normal axis |a_i|,
// reversed when negative) and expects the same pixels.
TEST(Ixa2png, OrientationsLookLikeOrientationOne) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  constexpr long kN[3] = {0, 5, 3};  // normal dimensions, not square so that a swap shows
  auto normal = [](long i1, long i2) { return static_cast<int>(16 * i1 + 50 * i2 + 3); };
  struct Case {
    const char* orientation;
    int a1, a2;
  };
  const Case cases[] = {{"1", 1, 2},  {"2", -1, 2}, {"3", 1, -2},  {"4", -1, -2}, {"5", 2, 1},
                        {"6", 2, -1}, {"7", -2, 1}, {"8", -2, -1}, {"11", 1, -2}, {"2,1", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("orientation ") + c.orientation);
    Block b = block(1, kN[std::abs(c.a1)], kN[std::abs(c.a2)]);
    b.orientation = c.orientation;
    for (long s2 = 0; s2 < b.dim2; ++s2)
      for (long s1 = 0; s1 < b.dim1; ++s1) {
        long n[3] = {0, 0, 0};
        n[std::abs(c.a1)] = c.a1 > 0 ? s1 : b.dim1 - 1 - s1;
        n[std::abs(c.a2)] = c.a2 > 0 ? s2 : b.dim2 - 1 - s2;
        b.data.push_back(static_cast<float>(centre_of(normal(n[1], n[2]), 0, 256, false)));
      }
    write_blocks(dir.file("in.ixa"), {b});
    const ToolRun r = ixa2png(dir, {"--linear", "--min", "0", "--max", "256", "--no-bar",
                                    dir.file("in.ixa"), dir.file("out.png")});
    ASSERT_EQ(0, r.exit_code) << r.err;
    const Png png = decode(dir.file("out.png"));
    EXPECT_EQ(kN[1], png.width);
    EXPECT_EQ(kN[2], png.height);
    expect_image(png, kN[1], kN[2], [&](long i1, long i2) { return entry(normal(i1, i2)); });
  }
}

// The colour bar beside the image: entry 0 at the bottom, 255 at the top, never decreasing
// upwards, tick marks on the rows of the printed tick values; a low image stands at the
// bottom of a picture as high as the shortest bar.
TEST(Ixa2png, ColourBarWithTicks) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  Block b = block(1, 6, 4);
  for (int i = 0; i < 24; ++i) b.data.push_back(static_cast<float>(i) / 23);
  write_blocks(dir.file("in.ixa"), {b});
  const ToolRun r = ixa2png(dir, {"--linear", dir.file("in.ixa"), dir.file("out.png")});
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("colour bar ticks: 0 0.2 0.4 0.6 0.8 1\n")) << r.out;
  const Png png = decode(dir.file("out.png"));
  const long bar_x = b.dim1 + PictureBarGap;
  const long label_x = bar_x + PictureBarWidth + PictureTickLength + PictureLabelGap;
  ASSERT_GT(png.width, label_x + PictureMargin);
  ASSERT_EQ(PictureMinBarHeight, png.height);
  const long rows = png.height;
  // The image at the bottom left, background above it.
  EXPECT_EQ(entry(0), png.at(0, rows - 1));
  EXPECT_EQ(entry(255), png.at(5, rows - 4));
  EXPECT_EQ(PictureBackground, png.at(0, rows - 5));

  const auto& map = picture_colormap();
  auto entry_of = [&](const PictureRgb& c) {
    for (int k = 0; k < PictureColours; ++k)
      if (map[k] == c) return k;
    return -1;
  };
  EXPECT_EQ(0, entry_of(png.at(bar_x + PictureBarWidth / 2, rows - 1)));
  EXPECT_EQ(255, entry_of(png.at(bar_x + PictureBarWidth / 2, 0)));
  int previous = -1;
  for (long y = rows - 1; y >= 0; --y) {
    const int k = entry_of(png.at(bar_x, y));
    ASSERT_GE(k, previous) << "row " << y;
    EXPECT_EQ(png.at(bar_x, y), png.at(bar_x + PictureBarWidth - 1, y));
    previous = k;
  }
  std::vector<long> tick_rows;
  for (long y = 0; y < rows; ++y)
    if (png.at(bar_x + PictureBarWidth + 1, y) == PictureTickColour) tick_rows.push_back(y);
  std::vector<long> want;
  for (double t : {1.0, 0.8, 0.6, 0.4, 0.2, 0.0})
    want.push_back(rows - 1 - std::lround(t * (rows - 1)));
  EXPECT_EQ(want, tick_rows);
  // Every tick has its label: ink in the label column within a few rows of the tick.
  for (const long y : want) {
    bool ink = false;
    for (long dy = -6; dy <= 6; ++dy)
      for (long x = label_x; x < png.width && y + dy >= 0 && y + dy < rows; ++x)
        ink = ink || png.at(x, y + dy) == PictureTickColour;
    EXPECT_TRUE(ink) << "no label near row " << y;
  }
}

TEST(PictureTicks, LabelsAndValues) {
  struct Label {
    double value;
    PictureScale scale;
    const char* text;
  };
  const Label labels[] = {{1e-9, PictureLog, "1E-9"},    {1000, PictureLog, "1E3"},
                          {1, PictureLog, "1E0"},        {0.2, PictureLinear, "0.2"},
                          {-0.4, PictureLinear, "-0.4"}, {2.5e-5, PictureLinear, "2.5E-5"},
                          {1e6, PictureLinear, "1E6"},   {120, PictureLinear, "120"}};
  for (const Label& l : labels) EXPECT_EQ(l.text, picture_tick_label(l.value, l.scale));

  struct Ticks {
    double low, high;
    PictureScale scale;
    std::vector<double> ticks;
  };
  const Ticks cases[] = {
      {2.5e-10, 3.3e-3, PictureLog, {1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3}},
      {1e-20, 1e2, PictureLog, {1e-18, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1}},
      {-10, 30, PictureLinear, {-10, -5, 0, 5, 10, 15, 20, 25, 30}},
      {0.13, 0.61, PictureLinear, {0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6}},
  };
  for (const Ticks& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
    const std::vector<double> got = picture_ticks({c.low, c.high}, c.scale);
    ASSERT_EQ(c.ticks.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(c.ticks[i], got[i], 1e-9 * std::fabs(c.ticks[i]));
  }
}

// Without a number the first image of the file is drawn, with one that image.
TEST(Ixa2png, FirstImageOrTheGivenOne) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  write_blocks(dir.file("in.ixa"), {block(3, 2, 1, {1, 2}), block(4, 2, 1, {2, 1})});
  struct Case {
    std::vector<std::string> args;
    const char* line;
    int left;
  };
  const Case cases[] = {{{}, " image 3: 2 x 1 pixels, orientation 1\n", 0},
                        {{"-n", "4"}, " image 4: 2 x 1 pixels, orientation 1\n", 255},
                        {{"--image=3"}, " image 3: 2 x 1 pixels, orientation 1\n", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--linear", "--no-bar", dir.file("in.ixa"), dir.file("out.png")});
    const ToolRun r = ixa2png(dir, args);
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(0u, r.out.find(dir.file("in.ixa") + c.line)) << r.out;
    EXPECT_EQ(entry(c.left), decode(dir.file("out.png")).at(0, 0));
  }
}

// The output name defaults to the input's with ".png" (a compression extension goes too).
TEST(Ixa2png, DefaultOutputName) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const Block b = block(1, 2, 2, {1, 2, 3, 4});
  write_blocks(dir.file("a.ixa"), {b});
  write_blocks(dir.file("b.ixa.gz"), {b});
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    const std::string in = dir.file(name) + (name[0] == 'a' ? ".ixa" : ".ixa.gz");
    const ToolRun r = ixa2png(dir, {in});
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(std::string("wrote ") + dir.file(name) + ".png ("))
        << r.out;
    EXPECT_EQ(PictureMinBarHeight, decode(dir.file(name) + ".png").height);
  }
}

// Failures: the message word for word, the exit status, and no PNG left behind.
TEST(Ixa2png, Failures) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string in = dir.file("in.ixa"), out = dir.file("out.png");
  Block three_axes = block(2, 2, 1, {1, 2, 3, 4});
  three_axes.dim3 = 2;
  Block bad_orientation = block(3, 2, 2, {1, 2, 3, 4});
  bad_orientation.orientation = "17";
  write_blocks(in, {block(1, 2, 2, {1, 2, 3, 4}), three_axes, bad_orientation});
  const std::string q = "\"" + in + "\"";
  const std::string try_help = "\nTry 'ixa2png --help'.\n";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {{dir.file("none.ixa"), out},
       1,
       std::string("ixa2png: cannot open \"") + dir.file("none.ixa") +
           "\": No such file or directory\n"},
      {{dir.path().string(), out},
       1,
       std::string("ixa2png: cannot open \"") + dir.path().string() + "\": Is a directory\n"},
      {{"-n", "7", in, out}, 1, "ixa2png: " + q + " holds no image 7 (its images are 1 to 3)\n"},
      {{"-n", "2", in, out}, 1, "ixa2png: " + q + " image 2 is not two-dimensional\n"},
      {{"-n", "3", in, out},
       1,
       "ixa2png: " + q +
           " image 3: \"RasterOrientation\" = \"17\" is not an orientation 1 to 16\n"},
      {{in, dir.file("no/such/folder.png")},
       1,
       std::string("ixa2png: cannot write \"") + dir.file("no/such/folder.png") +
           "\": No such file or directory\n"},
      {{"--min", "0", in, out},
       2,
       "ixa2png: the bounds of a logarithmic scale must be positive" + try_help},
      {{"--linear", "--min", "5", "--max", "1", in, out},
       2,
       "ixa2png: the lower bound must be below the upper bound" + try_help},
      {{"--min", "x", in, out}, 2, "ixa2png: bad value 'x' of --min" + try_help},
      {{in, out, "extra"}, 2, "ixa2png: too many arguments" + try_help},
      {{in, "-n"}, 2, "ixa2png: -n needs an image number" + try_help},
      {{"--bar", in}, 2, "ixa2png: unknown option '--bar'" + try_help},
      {{}, 2, "ixa2png: no input file" + try_help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ToolRun r = ixa2png(dir, c.args);
    EXPECT_EQ(c.exit_code, r.exit_code);
    EXPECT_EQ(c.err, r.err);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(Ixa2png, HelpAndVersionExitZero) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun help = ixa2png(dir, {"--help"});
  EXPECT_EQ(0, help.exit_code);
  EXPECT_EQ(0u, help.out.find("Usage: ixa2png [options] INPUT [OUTPUT]\n"));
  const ToolRun version = ixa2png(dir, {"--version"});
  EXPECT_EQ(0, version.exit_code);
  EXPECT_EQ(0u, version.out.find("ixa2png "));
}

// Bounds that the data leave equal or reversed are moved apart, so that no scale divides by 0.
TEST(PictureBounds, AlwaysIncreasing) {
  PictureRange flat;
  flat.valid = 4;
  flat.min = flat.max = flat.min_positive = 5;
  PictureRange nonpositive;
  nonpositive.valid = 3;
  nonpositive.nonpositive = 3;
  nonpositive.min = -2;
  nonpositive.max = 0;
  PictureRange spread;
  spread.valid = 9;
  spread.min = spread.min_positive = 1;
  spread.max = 1.5;
  struct Case {
    const char* name;
    const PictureRange& range;
    PictureScale scale;
    bool has_low;
    double low;
    bool has_high;
    double high;
    double want_low, want_high;
  };
  const Case cases[] = {
      {"flat log", flat, PictureLog, false, 0, false, 0, 5 / std::sqrt(10.0), 5 * std::sqrt(10.0)},
      {"flat linear", flat, PictureLinear, false, 0, false, 0, 4.5, 5.5},
      {"nothing above 0, log", nonpositive, PictureLog, false, 0, false, 0, 1, 10},
      {"nothing above 0, linear", nonpositive, PictureLinear, false, 0, false, 0, -2, 0},
      {"low above the data, log", spread, PictureLog, true, 2, false, 0, 2, 20},
      {"high below the data, linear", spread, PictureLinear, false, 0, true, 0.5, -0.5, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureBounds b;
    std::string message;
    int status = -1;
    ASSERT_EQ(1, picture_bounds(c.range, c.scale, c.has_low, c.low, c.has_high, c.high, &b,
                                &message, &status));
    EXPECT_EQ(PictureOk, status);
    EXPECT_DOUBLE_EQ(c.want_low, b.low);
    EXPECT_DOUBLE_EQ(c.want_high, b.high);
  }
}

// The colour map is viridis: the five colours of its published palette within the error of
// the polynomial fit, and a relative luminance that grows along the map (over steps of four
// entries: single 8-bit entries may dip by a fraction of a unit).
TEST(PictureColourMap, IsViridis) {
  struct Ref {
    int k;
    PictureRgb rgb;
  };
  const Ref refs[] = {{0, {0x44, 0x01, 0x54}},
                      {64, {0x3b, 0x52, 0x8b}},
                      {128, {0x21, 0x91, 0x8c}},
                      {191, {0x5e, 0xc9, 0x62}},
                      {255, {0xfd, 0xe7, 0x25}}};
  const auto& map = picture_colormap();
  for (const Ref& r : refs) {
    SCOPED_TRACE(r.k);
    EXPECT_NEAR(r.rgb.r, map[r.k].r, 6);
    EXPECT_NEAR(r.rgb.g, map[r.k].g, 6);
    EXPECT_NEAR(r.rgb.b, map[r.k].b, 6);
  }
  auto luminance = [](const PictureRgb& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
  for (int k = 4; k < PictureColours; ++k) EXPECT_GT(luminance(map[k]), luminance(map[k - 4])) << k;
}

}  // namespace
