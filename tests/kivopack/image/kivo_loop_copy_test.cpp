// A program of the framework run end to end: the copy program (kivo_copy_program.cpp) reads
// an input sequence written by the data-file library and copies it through the image loop;
// its output files are compared pixel by pixel and key by key with what the options ask for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kivo_loop_test_support.h"
#include "test_support.h"

// Declared here so that posix_spawn can pass the test's own environment on to the copy program.
extern char** environ;

namespace {

using loop_support::File;
using loop_support::Image;
using loop_support::ReadBack;

// At 6 x 4 the binning case expects 3 x 2 output pixels, and each input pixel value 100 n + 10 j +
// i stays unique within a series of up to nine images.
constexpr long kD1 = 6, kD2 = 4;  // size of the input images

struct Result {
  // Stays -1 when the spawn fails or when the child does not exit normally, for example when it is
  // ended by a signal.
  int exit_code = -1;
  std::string out, err;
};

// Runs the copy program with args and the given standard input, in folder dir.
Result run_copy(const test_support::ScopedTempDir& dir, const std::vector<std::string>& args,
                const std::string& input = "") {
  // The standard streams of the child go through files in dir, so nothing can block on a full
  // pipe; they are read only after the child has ended.
  const std::string in_file = dir.file(".stdin"), out_file = dir.file(".stdout"),
                    err_file = dir.file(".stderr");
  test_support::write_file(in_file, input);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // These actions are carried out in the child before the program starts, so it reads the given
  // input on descriptor 0 and writes descriptors 1 and 2 into fresh files.
  posix_spawn_file_actions_addopen(&fa, 0, in_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // argv[0] is the program path itself, followed by the test's arguments.
  std::vector<std::string> all{KIVO_COPY_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into the strings of all, which must stay alive until posix_spawn has
  // returned; they do, because all lives until the function ends.
  for (std::string& a : all) argv.push_back(a.data());
  // posix_spawn needs a null pointer to end the argument list.
  argv.push_back(nullptr);
  Result r;
  pid_t pid;
  const int rc = posix_spawn(&pid, KIVO_COPY_EXE, &fa, nullptr, argv.data(), environ);
  // The file actions are released on both paths, whether or not the spawn worked.
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    // ADD_FAILURE records the failure without returning from the test, so the caller gets
    // exit_code -1, and its ASSERT_EQ(0, ...) then stops the test.
    ADD_FAILURE() << "cannot run " << KIVO_COPY_EXE;
    return r;
  }
  int status = 0;
  // Waiting for the child before the output files are read makes sure that they are complete.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.out = test_support::read_file(out_file);
  r.err = test_support::read_file(err_file);
  return r;
}

// Input image n: values 100 n + 10 j + i, with the geometry of a detector.
Image input_image(long n) {
  // The Title differs per frame, so a test can tell which input image ended up under which output
  // number; for example, pixel (3, 1) of image 2 holds 213.
  return {n,
          kD1,
          kD2,
          loop_support::ramp(n, kD1, kD2),
          {{"Dummy", "-1"},
           {"PSize_1", "1e-4"},
           {"PSize_2", "2e-4"},
           {"Center_1", "2.5"},
           {"Center_2", "1.5"},
           {"SampleDistance", "2"},
           {"WaveLength", "1e-10"},
           {"Title", "frame " + std::to_string(n)}}};
}

// Writes one file that holds the images under exactly the numbers given, in that order, and
// returns its path.
std::string write_series(const test_support::ScopedTempDir& dir, const std::string& name,
                         const std::vector<long>& numbers) {
  std::vector<Image> images;
  for (long n : numbers) images.push_back(input_image(n));
  const std::string path = dir.file(name);
  loop_support::write_images(path, images);
  return path;
}

// Expected output pixels, worked out from the input values.
using Pixels = std::vector<float>;
// Expected pixels when an image is copied without change.
Pixels same(long n) { return loop_support::ramp(n, kD1, kD2); }
// The block that starts at (i, j) holds base+10j+i, base+10j+i+1, base+10(j+1)+i and
// base+10(j+1)+i+1, so its mean is base+10j+i+5.5; for n = 1 the first block (100, 101, 110, 111)
// gives 105.5. With j outside and i inside, the first coordinate runs fastest.
Pixels binned_2x2(long n) {  // mean of each complete 2 x 2 block
  Pixels v;
  for (long j = 0; j + 1 < kD2; j += 2)
    for (long i = 0; i + 1 < kD1; i += 2) v.push_back(100.f * n + 10.f * j + i + 5.5f);
  return v;
}
// Each row is reversed: for n = 1, row 0 becomes 105, 104, ..., 100.
Pixels mirrored_1(long n) {  // axis 1 reversed
  Pixels v;
  for (long j = 0; j < kD2; ++j)
    for (long i = 0; i < kD1; ++i) v.push_back(100.f * n + 10.f * j + (kD1 - 1 - i));
  return v;
}
// Matches the expression 2*_i1val+1 of the value-expression case: 100 becomes 201.
Pixels doubled_plus_1(long n) {
  Pixels v = same(n);
  for (float& x : v) x = 2 * x + 1;
  return v;
}

struct Key {
  const char* key;
  const char* value;
};

// One run over the series 1..5: arguments (the input and output names are put in front of
// the positional ones), then the output images expected as (output image, input image).
struct Case {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> positional;  // after <input> <output>
  // Pairs of (output image number, input image number); the input number selects both the expected
  // pixels and the expected Title.
  std::vector<std::pair<long, long>> images;
  // Maps an input image number to the pixels that its output image must hold.
  Pixels (*pixels)(long);
  // Size that every output image of the case must have.
  long dim_1, dim_2;
  std::vector<Key> keys;  // of every output image
};

const Case kCases[] = {
    {"all images",
     {},
     {"1", "5", "1"},
     {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}},
     same,
     kD1,
     kD2,
     {{"KivoDataVersion", "2.40"},
      {"Dummy", "-1"},
      {"PSize_1", "0.0001"},
      {"Center_1", "2.5"},
      {"SampleDistance", "2"},
      {"WaveLength", "1e-10"}}},
    {"a single image by default", {}, {"3"}, {{3, 3}}, same, kD1, kD2, {}},
    {"range with increment", {}, {"2", "5", "2"}, {{2, 2}, {4, 4}}, same, kD1, kD2, {}},
    {"negative increment", {}, {"5", "1", "-2"}, {{5, 5}, {3, 3}, {1, 1}}, same, kD1, kD2, {}},
    {"output numbers of their own",
     {"-ofst", "10"},
     {"2", "4", "1"},
     {{10, 2}, {11, 3}, {12, 4}},
     same,
     kD1,
     kD2,
     {}},
    {"binning",
     {"-i1bin", "2", "2"},
     {"1", "2", "1"},
     {{1, 1}, {2, 2}},
     binned_2x2,
     kD1 / 2,
     kD2 / 2,
     {{"BSize_1", "2"}, {"PSize_1", "0.0002"}, {"PSize_2", "0.0004"}, {"Center_1", "1.25"}}},
    {"orientation",
     {"-oori", "2"},
     {"1", "2", "1"},
     {{1, 1}, {2, 2}},
     mirrored_1,
     kD1,
     kD2,
     {{"RasterOrientation", "2"}, {"Center_1", "3.5"}, {"Center_2", "1.5"}}},
    {"value expression",
     {"-i1val", "2*_i1val+1"},
     {"4", "5", "1"},
     {{4, 4}, {5, 5}},
     doubled_plus_1,
     kD1,
     kD2,
     {}},
};

TEST(CopyProgram, CopiesRangesWithConditioning) {
  // Each case gets a new folder, so no output file is left over from an earlier case.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test_support::ScopedTempDir dir;
    const std::string in = write_series(dir, "series.ixa", {1, 2, 3, 4, 5});
    const std::string out = dir.file("out.ixa");
    // Options come first, then input and output names, then the case's range arguments, which is
    // the order the copy program reads them in.
    std::vector<std::string> args = c.options;
    args.push_back(in);
    args.push_back(out);
    args.insert(args.end(), c.positional.begin(), c.positional.end());
    const Result r = run_copy(dir, args);
    // An ASSERT stops the whole test at the first failing case; both streams are printed to help
    // find the cause.
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ("", r.err);

    File f(out);
    ASSERT_TRUE(f.ok());
    std::vector<long> numbers;
    for (const auto& [o, i] : c.images) numbers.push_back(o);
    // The file lists its numbers in increasing order, while a negative increment writes 5, 3, 1.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, f.numbers());
    std::string progress;
    for (const auto& [o, i] : c.images) {
      SCOPED_TRACE(o);
      const ReadBack im = f.image(o);
      EXPECT_EQ(c.dim_1, im.dim_1);
      EXPECT_EQ(c.dim_2, im.dim_2);
      EXPECT_EQ(c.pixels(i), im.data);
      // The Title comes from input image i and not from output o, so output 10 of the -ofst case
      // must hold "frame 2".
      EXPECT_EQ("frame " + std::to_string(i), f.key(o, "Title"));
      for (const Key& k : c.keys) EXPECT_EQ(k.value, f.key(o, k.key)) << k.key;
      // Each step prints a reading line and then a writing line followed by an empty line, in the
      // order of c.images.
      progress += "Reading image: " + in + ", Image : " + std::to_string(i) + " done\n" +
                  "Writing : " + out + ", Image : " + std::to_string(o) + "\n\n";
    }
    // The output dummy and dimensions are left to the input images.
    EXPECT_EQ("... skipped\n... skipped\n... skipped\n" + progress, r.out);
  }
}

// Several input files into one output file, one output file per image of one input file.
TEST(CopyProgram, FileNumberPatterns) {
  test_support::ScopedTempDir dir;
  for (long n = 1; n <= 3; ++n) {
    char name[32];
    // Makes frame01.ixa to frame03.ixa: two digits for the two % signs of the pattern used below.
    std::snprintf(name, sizeof name, "frame%02ld.ixa", n);
    Image im = input_image(n);
    // All three files hold image number 1, but with different pixel values, so the data shows
    // which file each output image came from.
    im.number = 1;  // every file holds its frame as image 1
    loop_support::write_images(dir.file(name), {im});
  }
  const std::string all = dir.file("all.ixa");
  // The suffix ",1,3" selects file numbers 1 to 3; their images are gathered into all.ixa under
  // the numbers 1, 2 and 3.
  Result r = run_copy(dir, {dir.file("frame%%.ixa,1,3"), all});
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  {
    File f(all);
    EXPECT_EQ((std::vector<long>{1, 2, 3}), f.numbers());
    for (long n = 1; n <= 3; ++n) EXPECT_EQ(same(n), f.image(n).data) << n;
  }

  const std::string series = write_series(dir, "series.ixa", {1, 2, 3, 4});
  // The three % signs make three-digit names. Images 2 to 4 each go into a file of their own,
  // which holds that image as number 1, for example single003.ixa.
  r = run_copy(dir, {series, dir.file("single%%%.ixa"), "2", "4", "1"});
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  for (long n = 2; n <= 4; ++n) {
    SCOPED_TRACE(n);
    File f(dir.file("single00" + std::to_string(n) + ".ixa"));
    EXPECT_EQ((std::vector<long>{1}), f.numbers());
    EXPECT_EQ(same(n), f.image(1).data);
    EXPECT_EQ("frame " + std::to_string(n), f.key(1, "Title"));
  }
  // Image 1 lies outside the range and image 5 is not in the series, so neither file may exist.
  EXPECT_FALSE(File(dir.file("single001.ixa")).ok());
  EXPECT_FALSE(File(dir.file("single005.ixa")).ok());
}

TEST(CopyProgram, PromptsForWhatTheCommandLineLeavesOpen) {
  test_support::ScopedTempDir dir;
  const std::string in = write_series(dir, "series.ixa", {1, 2, 3});
  const std::string out = dir.file("asked.ixa");
  // No arguments are given, so every value is asked for. The answers are: input, output, first
  // image 2, last image 3, and then four empty lines that take the defaults of increment, dummy
  // and the two dimensions.
  const Result r = run_copy(dir, {}, in + "\n" + out + "\n2\n3\n\n\n\n\n");
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_EQ(
      "Input sequence 1 [input.ixa] : Output sequence [output.ixa] : "
      "First image of input sequence 1 [1] : Last image of input sequence 1 [2] : "
      "Increment of input sequence 1 [1] : Output dummy, e.g. -1 : ... skipped\n"
      "Output dimension 1, e.g. 6 : ... skipped\nOutput dimension 2, e.g. 4 : ... skipped\n",
      r.out.substr(0, r.out.find("Reading")));
  File f(out);
  // The output numbers follow the input numbers 2 and 3.
  EXPECT_EQ((std::vector<long>{2, 3}), f.numbers());
  EXPECT_EQ(same(3), f.image(3).data);
}

TEST(CopyProgram, MissingImagesOfARangeAreSkipped) {
  test_support::ScopedTempDir dir;
  // Image 3 is left out, so the range 1..4 meets a missing image.
  const std::string in = write_series(dir, "gaps.ixa", {1, 2, 4});
  const std::string out = dir.file("out.ixa");
  const Result r = run_copy(dir, {in, out, "1", "4", "1"});
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  // A missing image only produces a "missing" line; the run still ends with status 0.
  EXPECT_NE(std::string::npos, r.out.find("Reading image: " + in + ", Image : 3 missing\n"));
  File f(out);
  EXPECT_EQ((std::vector<long>{1, 2, 4}), f.numbers());
  EXPECT_EQ(same(4), f.image(4).data);
}

}  // namespace

namespace {

// Bad input ends the run with the status and message of the failure; the output images
// written before stay readable, here in a file that is compressed when it is closed.
TEST(CopyProgram, BadInputEndsTheRunAndKeepsWhatWasWritten) {
  test_support::ScopedTempDir dir;
  std::vector<Image> images;
  for (long n = 1; n <= 3; ++n) {
    images.push_back(input_image(n));
    // 64 x 32 gives 2048 values per image, enough binary data for the cuts below to fall inside
    // it.
    images.back().dim_1 = 64;  // a binary part that a cut can reach
    images.back().dim_2 = 32;
    images.back().data = loop_support::ramp(n, 64, 32);
  }
  loop_support::write_images(dir.file("big.ixa"), images);
  const std::string bytes = test_support::read_file(dir.file("big.ixa"));
  // Cut inside the binary part of image 3, then inside that of image 2.
  test_support::write_file(dir.file("cut3.ixa"), bytes.substr(0, bytes.size() - 100));
  // A cut at about two thirds of the file, less 3000 bytes, is expected to leave only image 1
  // whole.
  test_support::write_file(dir.file("cut2.ixa"), bytes.substr(0, bytes.size() * 2 / 3 - 3000));
  test_support::write_file(dir.file("text.ixa"), std::string("not a data file\n"));
  test_support::write_file(dir.file("plain"), std::string("a file, not a folder\n"));

  struct Bad {
    const char* name;
    std::string input, output;
    std::vector<std::string> range;
    int exit_code;
    const char* message;
    // When this is empty, the output file must not exist at all after the run.
    std::vector<long> written;  // images then readable in the output
  };
  const Bad cases[] = {
      {"image numbers that do not exist",
       "big.ixa",
       "o.ixa.gz",
       {"7", "9", "1"},
       100,
       "\nCouldNotFindHeader\n",
       {}},
      {"output folder that does not exist",
       "big.ixa",
       "nowhere/o.ixa.gz",
       {"1", "3", "1"},
       42,
       "Status = 42 -- FileNameError\n",
       {}},
      {"output folder that is a file",
       "big.ixa",
       "plain/o.ixa.gz",
       {"1", "3", "1"},
       42,
       "Status = 42 -- FileNameError\n",
       {}},
      {"not a data file",
       "text.ixa",
       "o.ixa.gz",
       {"1", "3", "1"},
       100,
       "\nCannotOpenAsBslFile\n",
       {}},
      {"input cut in image 3",
       "cut3.ixa",
       "o.ixa.gz",
       {"1", "3", "1"},
       100,
       "\nCouldNotGetBinaryArray\n",
       {1, 2}},
      {"input cut in image 2",
       "cut2.ixa",
       "o.ixa.gz",
       {"1", "3", "1"},
       100,
       "\nCouldNotGetBinaryArray\n",
       {1}},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file(c.output);
    // All cases share one folder, so an output left by the previous case is removed first;
    // otherwise the existence and number checks would see it.
    std::remove(out.c_str());
    std::vector<std::string> args{"-omod", "n", dir.file(c.input), out};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const Result r = run_copy(dir, args);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
    // Only a part of stderr is matched, because the rest of the report is not fixed here.
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    if (c.written.empty()) {
      // A run that wrote no image must not leave an output file, not even an empty compressed one.
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    File f(out);
    EXPECT_EQ(c.written, f.numbers());
    for (long n : c.written) {
      // The values, the copied Title and the version key of each image are checked in the
      // compressed file after the run has failed.
      EXPECT_EQ(loop_support::ramp(n, 64, 32), f.image(n).data) << n;
      EXPECT_EQ("frame " + std::to_string(n), f.key(n, "Title")) << n;
      EXPECT_EQ("2.40", f.key(n, "KivoDataVersion")) << n;
    }
  }
}

}  // namespace
