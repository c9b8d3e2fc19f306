// The image loop run in-process over real files: steps and ranges, when output images are
// created and written, the progress lines, missing input images, and what a failure leaves
// behind.
#include "kivo_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_loop_test_support.h"
#include "test_support.h"

namespace {

using loop_support::File;
using loop_support::Image;
using loop_support::ramp;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// What the per-image function saw, one entry per call.
struct Calls {
  // Output image number passed in num[0] on each call.
  std::vector<long> num0;      // output image number
  std::vector<long> cycles;    // pcb->Cycles
  std::vector<int> fresh;      // the output image was new (not computed before)
  std::vector<float> input00;  // first pixel of input block 1, when there is one
  int fail_at = 0;             // 1-based call that fails with ProgramError, 0 none
  // Number of calls of init; one per output image that is started.
  int init_calls = 0;
  // Number of calls of term; one per output image that is finished.
  int term_calls = 0;
};

// MainData holds the address given to InitOptions by LoopRun, so this works only for runs built by
// LoopRun.
Calls& calls_of(const CommandBlock* pcb) { return *static_cast<Calls*>(pcb->MainData); }

// Output pixel i gets 1000 * (output image number) + i, added up over the calls that
// contribute to one output image.
void fill(CommandBlock* pcb, long num[], ImageHeaderBlock ihb[], int* pstatus) {
  // The call is recorded before a possible failure, so the failing call also shows up in num0 and
  // in the other lists.
  Calls& c = calls_of(pcb);
  c.num0.push_back(num[0]);
  c.cycles.push_back(pcb->Cycles);
  // A new output image is set to zero first; later calls for the same image add to it. With -oinc
  // 0 and three steps this gives 3 * (1000 + i).
  const bool fresh = ImageIsNew(0, ihb) != 0;
  c.fresh.push_back(fresh ? 1 : 0);
  // Only recorded when there is an input block with data, so runs with one block leave input00
  // empty.
  if (pcb->ImgBlkLen > 1 && ihb[1].Data) c.input00.push_back(ihb[1].Data[0]);
  // num0 already holds this call, so fail_at = 3 fails on the third call; fail_at = 0 never
  // matches, because the size is at least 1.
  if (c.fail_at == static_cast<int>(c.num0.size())) {
    *pstatus = ProgramError;
    return;
  }
  // For example 4 x 3 gives 12 pixels.
  const long n = ihb[0].Dim[1] * ihb[0].Dim[2];
  for (long i = 0; i < n; ++i) {
    if (fresh) ihb[0].Data[i] = 0;
    // For output image 2, pixel 5 gets 2005.
    ihb[0].Data[i] += static_cast<float>(1000 * num[0] + i);
  }
}

// A new output image without template or dimension options is 4 x 3 pixels.
void init(CommandBlock* pcb, long* /*num*/, ImageHeaderBlock* ihb, int* /*pstatus*/) {
  ++calls_of(pcb).init_calls;
  // Sizes are filled in only when none is set yet, so -odim or an input image's size takes
  // precedence over 4 x 3.
  if (ihb[0].Dim[1] <= 0) ihb[0].Dim[1] = 4;
  if (ihb[0].Dim[2] <= 0) ihb[0].Dim[2] = 3;
}

void term(CommandBlock* pcb, long* /*num*/, ImageHeaderBlock* /*ihb*/, int* /*pstatus*/) {
  ++calls_of(pcb).term_calls;
}

// One run of a program: options scanned from args, then ImageLoop over `blocks` blocks.
struct LoopRun {
  // ib is sized in the constructor from the number of blocks of the run.
  std::unique_ptr<CommandBlock> cb = std::make_unique<CommandBlock>();
  std::unique_ptr<ImageBlock[]> ib;
  Calls calls;
  std::vector<std::string> words;
  std::vector<char*> argv;
  int status = -99;
  std::string out, err;

  // The address of calls goes into the command block as MainData, so fill, init and term reach
  // this LoopRun's Calls. The program name is put in front afterwards, to become argv[0].
  LoopRun(std::vector<std::string> args, int blocks) : words(std::move(args)) {
    ib = std::make_unique<ImageBlock[]>(blocks);
    InitOptions("<usage>", "loop test V1", &calls, 1, cb.get(), ib.get(), blocks);
    words.insert(words.begin(), "looptest");
  }
  // Matches the InitOptions of the constructor.
  ~LoopRun() { FreeOptions(cb.get()); }

  void run(int allneeded = 1) {
    // argv is built only here, once the words have their final contents, so the pointers stay
    // valid.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int arg_no = 0;
    ReadOptions(argv.data(), &arg_no, cb.get(), ib.get(), &status);
    // When the options fail, the ASSERT leaves run before the loop starts, with out and err left
    // empty.
    ASSERT_EQ(Success, status);
    // Only the output of ImageLoop is captured, not that of ReadOptions.
    CaptureStdout();
    CaptureStderr();
    ImageLoop(cb.get(), ib.get(), fill, init, term, allneeded, &status);
    out = GetCapturedStdout();
    err = GetCapturedStderr();
  }
};

// The progress text for one written image, ending in an empty line.
std::string writing(const std::string& name, long image) {
  return "Writing : " + name + ", Image : " + std::to_string(image) + "\n\n";
}

// Several contributions to one image multiply each value: expected(1, 6, 3) is 3000, 3003, ...,
// 3015.
std::vector<float> expected(long image, long pixels, int contributions = 1) {
  std::vector<float> v(static_cast<std::size_t>(pixels));
  for (long i = 0; i < pixels; ++i) v[i] = static_cast<float>(contributions * (1000 * image + i));
  return v;
}

TEST(ImageLoop, WritesOneOutputImagePerStep) {
  test_support::ScopedTempDir dir;
  const std::string out = dir.file("out.ixa");
  // Three steps with number increment 1 each start a new image: init, term and fresh hold once per
  // step, with Cycles 1 each.
  LoopRun r({"-omod", "n", "-onam", out, "-ofst", "1", "-olst", "3"}, 1);
  r.run();
  ASSERT_EQ(Success, r.status) << r.err;
  EXPECT_EQ(writing(out, 1) + writing(out, 2) + writing(out, 3), r.out);
  EXPECT_EQ(3, r.calls.init_calls);
  EXPECT_EQ((std::vector<long>{1, 2, 3}), r.calls.num0);
  EXPECT_EQ((std::vector<long>{1, 1, 1}), r.calls.cycles);
  EXPECT_EQ((std::vector<int>{1, 1, 1}), r.calls.fresh);
  EXPECT_EQ(3, r.calls.term_calls);
  // Cycles is 0 again once the loop is over.
  EXPECT_EQ(0, r.cb->Cycles);

  File f(out);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ((std::vector<long>{1, 2, 3}), f.numbers());
  for (long n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const loop_support::ReadBack im = f.image(n);
    EXPECT_EQ(4, im.dim_1);
    EXPECT_EQ(3, im.dim_2);
    EXPECT_EQ(expected(n, 12), im.data);
    // The run's command line, finished with the framework's version line.
    const std::string history = f.key(n, "History-1");
    EXPECT_NE(std::string::npos, history.find("-olst 3")) << history;
    // The History key must end exactly with the version string of the command block.
    EXPECT_EQ(kivo_version(r.cb.get()),
              history.substr(history.size() - std::strlen(kivo_version(r.cb.get()))));
  }
}

// Steps of one block as (first, last, increment) make them, seen by the per-image function
// of an output that is no file.
TEST(ImageLoop, StepsOfImageNumberRanges) {
  struct Case {
    const char* fst;
    const char* lst;
    const char* inc;
    std::vector<long> nums;
  };
  // 4 to 9 by 5 reaches 9 exactly, and -2 to 2 by 2 passes through 0.
  const Case cases[] = {
      {"5", "1", "-2", {5, 3, 1}},  {"1", "0", "1", {1}},  // never fewer than one step
      {"1", "3", "0", {1}},  // an increment of 0 does not limit: one step
      {"-2", "2", "2", {-2, 0, 2}}, {"4", "9", "5", {4, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fst) + " " + c.lst + " " + c.inc);
    // /dev/null is used as output, so no file is written; -odim 2 2 gives the images a size
    // without a template.
    LoopRun r({"-omod", "n", "-onam", "/dev/null", "-ofst", c.fst, "-olst", c.lst, "-oinc", c.inc,
               "-odim", "2", "2"},
              1);
    r.run();
    ASSERT_EQ(Success, r.status) << r.err;
    EXPECT_EQ(c.nums, r.calls.num0);
    // No Writing line, because the output is not a file.
    EXPECT_EQ(std::string::npos, r.out.find("Writing"));
  }
}

// Input images 1..n of a file named in.ixa in dir, 3 x 2 pixels.
std::string write_input(const test_support::ScopedTempDir& dir, std::vector<long> numbers) {
  std::vector<Image> images;
  // Each image is 3 x 2 without keys; its first pixel is 100 times its number, which input00
  // checks.
  for (long n : numbers) images.push_back({n, 3, 2, ramp(n, 3, 2), {}});
  const std::string name = dir.file("in.ixa");
  loop_support::write_images(name, images);
  return name;
}

TEST(ImageLoop, IncrementZeroAddsAllStepsIntoOneImage) {
  test_support::ScopedTempDir dir;
  const std::string in = write_input(dir, {1, 2, 3});
  const std::string out = dir.file("sum.ixa");
  // Block 1 is the input. -oinc 0 keeps the output number at 1, so the three input images add into
  // one output image.
  LoopRun r({"-i1mod", "o+fp", "-i1nam", in, "-omod", "n", "-onam", out, "-oinc", "0"}, 2);
  r.run();
  ASSERT_EQ(Success, r.status) << r.err;
  EXPECT_EQ((std::vector<long>{1, 1, 1}), r.calls.num0);
  // Each call sees Cycles 3: all three steps belong to one output image.
  EXPECT_EQ((std::vector<long>{3, 3, 3}), r.calls.cycles);
  EXPECT_EQ((std::vector<int>{1, 0, 0}), r.calls.fresh);
  EXPECT_EQ((std::vector<float>{100, 200, 300}), r.calls.input00);
  // term runs once, for the single image, which is written once after the last step.
  EXPECT_EQ(1, r.calls.term_calls);
  const std::string reading = "Reading image: " + in + ", Image : ";
  EXPECT_EQ(reading + "1 done\n" + reading + "2 done\n" + reading + "3 done\n" + writing(out, 1),
            r.out);
  File f(out);
  EXPECT_EQ((std::vector<long>{1}), f.numbers());
  EXPECT_EQ(expected(1, 6, 3), f.image(1).data);
}

TEST(ImageLoop, AddWritesAfterEveryAddStepsAndAtTheEnd) {
  test_support::ScopedTempDir dir;
  const std::string in = write_input(dir, {1, 2, 3, 4, 5});
  const std::string out = dir.file("add.ixa");
  // With -add 2, the output image is written after every two steps and once more after step 5.
  LoopRun r({"-add", "2", "-i1mod", "o+fp", "-i1nam", in, "-omod", "n", "-onam", out, "-oinc", "0"},
            2);
  r.run();
  ASSERT_EQ(Success, r.status) << r.err;
  // A new image starts at steps 1, 3 and 5, the first step after each write.
  EXPECT_EQ((std::vector<int>{1, 0, 1, 0, 1}), r.calls.fresh);
  EXPECT_EQ(3, r.calls.term_calls);
  size_t writes = 0;
  // The search starts again one character after each match, so every occurrence is counted.
  for (size_t pos = r.out.find(writing(out, 1)); pos != std::string::npos;
       pos = r.out.find(writing(out, 1), pos + 1))
    ++writes;
  EXPECT_EQ(3u, writes);
  // The last write holds the fifth step alone.
  EXPECT_EQ(expected(1, 6), File(out).image(1).data);
}

TEST(ImageLoop, MissingInputImagesAreSkipped) {
  test_support::ScopedTempDir dir;
  const std::string in = write_input(dir, {1, 2, 4});
  const std::string out = dir.file("out.ixa");
  LoopRun r({"-i1mod", "o+fp", "-i1nam", in, "-omod", "n", "-onam", out}, 2);
  r.run();
  ASSERT_EQ(Success, r.status) << r.err;
  const std::string reading = "Reading image: " + in + ", Image : ";
  // Image 3 gives a "missing" line without a call and without a write; the numbers go on with 4.
  EXPECT_EQ(reading + "1 done\n" + writing(out, 1) + reading + "2 done\n" + writing(out, 2) +
                reading + "3 missing\n" + reading + "4 done\n" + writing(out, 4),
            r.out);
  EXPECT_EQ((std::vector<long>{1, 2, 4}), r.calls.num0);
  File f(out);
  EXPECT_EQ((std::vector<long>{1, 2, 4}), f.numbers());
  EXPECT_EQ(expected(4, 6), f.image(4).data);
}

// A failing per-image function ends the run with its status and its report, and the
// images written before stay readable, also in a file that is compressed when it is closed.
TEST(ImageLoop, FailureKeepsImagesWrittenBefore) {
  // The run is repeated with a compressed output to show that the written images survive there as
  // well.
  for (const char* name : {"out.ixa", "out.ixa.gz"}) {
    SCOPED_TRACE(name);
    test_support::ScopedTempDir dir;
    const std::string out = dir.file(name);
    LoopRun r({"-omod", "n", "-onam", out, "-ofst", "1", "-olst", "5", "-odim", "4", "3"}, 1);
    // The third call fails, after images 1 and 2 have been written.
    r.calls.fail_at = 3;
    r.run();
    EXPECT_EQ(ProgramError, r.status);
    EXPECT_EQ(writing(out, 1) + writing(out, 2), r.out);
    CaptureStderr();
    // The report is written to stderr; it names the routine and the status number.
    ReportKivoStatus(r.status, 0);
    const std::string report = GetCapturedStderr();
    EXPECT_NE(std::string::npos, report.find("ROUTINE  : Function\n")) << report;
    EXPECT_NE(std::string::npos, report.find("Status = 50")) << report;

    File f(out);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ((std::vector<long>{1, 2}), f.numbers());
    EXPECT_EQ(expected(2, 12), f.image(2).data);
    // The header keys of the images written before the failure also remain, in both file kinds.
    EXPECT_EQ("2.40", f.key(2, "KivoDataVersion"));
  }
}

TEST(ImageLoop, OutputFolderThatCannotBeUsed) {
  test_support::ScopedTempDir dir;
  test_support::write_file(dir.file("plain"), std::string("not a folder"));
  struct Case {
    std::string name;
    int status;
  };
  // A missing folder and a plain file used as a folder both give FileNameError.
  const Case cases[] = {
      {dir.file("missing/out.ixa"), FileNameError},
      {dir.file("plain/out.ixa"), FileNameError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRun r({"-omod", "n", "-onam", c.name, "-odim", "2", "2"}, 1);
    r.run();
    EXPECT_EQ(c.status, r.status);
    // The per-image function is never called when the output cannot be opened.
    EXPECT_TRUE(r.calls.num0.empty());
    EXPECT_EQ(std::string::npos, r.out.find("Writing"));
  }
}

TEST(ImageLoop, FileModesFromNumberPatterns) {
  struct Case {
    std::vector<const char*> names;  // output first
    int single2multi, multi2single;
  };
  // Only an output pattern with an unpatterned input gives single2multi, and only an input pattern
  // with an unpatterned output gives multi2single. The last case shows that a pattern in the
  // second input block counts as well; a pattern on both sides, or on neither, gives 0 for both.
  const Case cases[] = {
      {{"out%%.ixa", "in.ixa"}, 1, 0},
      {{"out.ixa", "in%%.ixa"}, 0, 1},
      {{"out%%.ixa", "in%%.ixa"}, 0, 0},
      {{"out.ixa", "in.ixa"}, 0, 0},
      {{"out%%.ixa"}, 0, 0},
      {{"out.ixa", "a.ixa", "b%%.ixa"}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0]);
    const int n = static_cast<int>(c.names.size());
    CommandBlock cb;
    std::vector<ImageBlock> ib(n);
    InitOptions("", "", nullptr, 1, &cb, ib.data(), n);
    // The names are copied into the blocks directly, bounded by IO_len, without any options being
    // read.
    for (int k = 0; k < n; ++k) std::snprintf(ib[k].Name.V, IO_len, "%s", c.names[k]);
    EXPECT_EQ(c.single2multi, single2multi(&cb, ib.data()));
    EXPECT_EQ(c.multi2single, multi2single(&cb, ib.data()));
    FreeOptions(&cb);
  }
}

TEST(ImageLoop, WhenTheOutputIsWritten) {
  struct Case {
    const char* name;
    int add_given;
    long add, inc, finc, loopcount, floop, floopmax, loop, loopmax;
    int want;
  };
  // With a nonzero increment, every step is written. With increment 0, writing happens at the end
  // of a file step when there is a file increment, and otherwise only at the last step of the last
  // file step. With -add, writing happens when LoopCount reaches add or at the end of the run, and
  // add 0 writes only at the end.
  const Case cases[] = {
      {"image increment: every step", 0, 1, 1, 0, 1, 1, 2, 1, 3, 1},
      {"increment 0, file increment: end of a file step", 0, 1, 0, 1, 1, 1, 2, 3, 3, 1},
      {"increment 0, file increment: inside a file step", 0, 1, 0, 1, 1, 1, 2, 2, 3, 0},
      {"increment 0, no file increment: not before the last file step", 0, 1, 0, 0, 1, 1, 2, 3, 3,
       0},
      {"increment 0, no file increment: end of the run", 0, 1, 0, 0, 1, 2, 2, 3, 3, 1},
      {"add 2 reached", 1, 2, 1, 1, 2, 1, 2, 2, 5, 1},
      {"add 2 not reached", 1, 2, 1, 1, 1, 1, 2, 1, 5, 0},
      {"add 2 not reached, end of the run", 1, 2, 1, 1, 1, 2, 2, 5, 5, 1},
      {"add 0: only at the end of the run", 1, 0, 1, 1, 9, 1, 2, 5, 5, 0},
      {"add 0 at the end of the run", 1, 0, 1, 1, 9, 2, 2, 5, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandBlock cb;
    ImageBlock ib[2];
    InitOptions("", "", nullptr, 1, &cb, ib, 2);
    // Add is set as (value, given), so the cases without -add are tested with the flag cleared.
    cb.Add = {c.add, c.add_given};
    ib[0].Inc.V = c.inc;
    ib[0].FInc.V = c.finc;
    ImageHeaderBlock ihb[2];
    init_header_block(ihb, 0);
    init_header_block(ihb, 1);
    ihb[0].LoopCount = c.loopcount;
    EXPECT_EQ(c.want, image_to_write(&cb, ib, 0, ihb, c.floop, c.floopmax, c.loop, c.loopmax));
    // Block 1 is an input block and is never written, whatever the counters say.
    EXPECT_EQ(0, image_to_write(&cb, ib, 1, ihb, c.floop, c.floopmax, c.loop, c.loopmax));
    FreeOptions(&cb);
  }
}

TEST(ImageLoop, Version) {
  // The expected string embeds the data-format version of the data-file library at run time.
  EXPECT_EQ(std::string("KivoImage V2.60 2016-01-11 (SDV = 2.40, GDV = ") +
                ixa_dataformat_version() + ")",
            KivoImageVersion());
}

}  // namespace
