// Asking for the image blocks: the prompts, their defaults and what the answers (read from
// pcb->infile) or the positional arguments leave in the blocks, over real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kivo_error.h"
#include "kivo_header.h"
#include "kivo_image.h"
#include "kivo_loop_test_support.h"
#include "kivo_option.h"
#include "kivo_prompt.h"
#include "kivo_routine.h"
#include "test_support.h"

namespace {

using loop_support::Image;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Positional arguments and typed answers through ArgvBlocks on two blocks.
struct Ask {
  std::unique_ptr<CommandBlock> cb = std::make_unique<CommandBlock>();
  // ib[0] is the output block and ib[1] the input block, as the tests read them.
  ImageBlock ib[2];
  ImageHeaderBlock ihb[2];
  std::vector<std::string> words;
  std::vector<char*> argv;
  // Temporary file holding the typed answers; it becomes pcb->infile in run.
  std::FILE* answers = nullptr;
  int status = -99;
  std::string out;

  Ask(std::vector<std::string> args, const std::string& typed) : words(std::move(args)) {
    InitOptions("<usage>", "argv test V1", nullptr, 1, cb.get(), ib, 2);
    for (int k = 0; k < 2; ++k) init_header_block(ihb, k);
    words.insert(words.begin(), "argvtest");
    // The answers are written and then rewound, so the prompts read them from the start as if they
    // had been typed.
    answers = std::tmpfile();
    std::fputs(typed.c_str(), answers);
    std::rewind(answers);
  }
  ~Ask() {
    // Releases the images that ArgvBlocks read into the header blocks.
    for (int k = 0; k < 2; ++k) free_image_memory(&ihb[k]);
    FreeOptions(cb.get());
    if (answers) std::fclose(answers);
  }

  void run(int block_1st, int block_lst, const char* extension = nullptr,
           KivoImageFunction init = nullptr) {
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int arg_no = 0;
    ReadOptions(argv.data(), &arg_no, cb.get(), ib, &status);
    ASSERT_EQ(Success, status);
    // infile is set only after ReadOptions, so that the prompts of ArgvBlocks read the answers.
    cb->infile = answers;
    argv_start(cb.get(), 1);
    CaptureStdout();
    // Blocks block_1st to block_lst are asked for; run(0, 0) asks only for the output.
    ArgvBlocks(cb.get(), ib, ihb, init, extension, block_1st, block_lst, &status);
    out = GetCapturedStdout();
  }
};

// Images 1..3 of 6 x 4 pixels with a dummy of -1.
std::string write_series(const test_support::ScopedTempDir& dir, const std::string& name) {
  std::vector<Image> images;
  for (long n = 1; n <= 3; ++n)
    images.push_back({n, 6, 4, loop_support::ramp(n, 6, 4), {{"Dummy", "-1"}}});
  const std::string path = dir.file(name);
  loop_support::write_images(path, images);
  return path;
}

TEST(ArgvBlocks, AsksForInputAndOutput) {
  test_support::ScopedTempDir dir;
  const std::string in = write_series(dir, "series.ixa");
  const std::string out = dir.file("out.ixa");
  // The answers are: input, output, first 2, empty last, increment -1, dummy -5 and dimensions 8
  // and 9.
  Ask a({}, in + "\n" + out + "\n2\n\n-1\n-5\n8\n9\n");
  a.run(0, 1);
  ASSERT_EQ(Success, a.status) << a.out;
  EXPECT_EQ(
      "Input sequence 1 [input.ixa] : Output sequence [output.ixa] : "
      "First image of input sequence 1 [1] : Last image of input sequence 1 [2] : "
      "Increment of input sequence 1 [1] : Output dummy, e.g. -1 : "
      "Output dimension 1, e.g. 6 : Output dimension 2, e.g. 4 : ",
      a.out);
  const ImageBlock& input = a.ib[1];
  const ImageBlock& output = a.ib[0];
  EXPECT_EQ(in, input.Name.V);
  EXPECT_EQ(IO_Old | IO_FileProtect, input.OpenMode.V);
  EXPECT_EQ(1, input.OpenMode.I);
  EXPECT_EQ(2, input.First.V);
  EXPECT_EQ(2, input.Last.V);  // an empty answer takes the first image
  EXPECT_EQ(-1, input.Inc.V);
  EXPECT_EQ(out, output.Name.V);
  EXPECT_EQ(IO_ImageProtect, output.OpenMode.V);
  EXPECT_STREQ("-5", output.Dummy.V);
  EXPECT_EQ(1, output.Dummy.I);
  EXPECT_STREQ("8", output.Dim[1].V);
  EXPECT_STREQ("9", output.Dim[2].V);
  // ArgvBlocks reads the first image's header and closes the input file again.
  EXPECT_EQ(-1, input.Stream);  // the input file is closed again
  // The header of the first image, and the output header block made from it.
  EXPECT_EQ(2, a.ihb[1].ImNum);
  EXPECT_EQ(2, a.ihb[0].ImNum);
  // The output header block takes the input's dummy, even though -5 was typed for the output
  // block.
  EXPECT_FLOAT_EQ(-1.f, a.ihb[0].Dummy.V);
}

TEST(ArgvBlocks, DefaultsFromTheCommandLineAndTheFile) {
  test_support::ScopedTempDir dir;
  const std::string in = write_series(dir, "series.ixa");
  struct Case {
    std::vector<std::string> args;  // after the input name
    long first, last;
  };
  const Case cases[] = {
      {{}, 1, 1},                   // the first image of the file, alone
      {{"o.ixa", "2"}, 2, 2},       // a first image and nothing after it
      {{"o.ixa", "2", "="}, 2, 3},  // "=": the last image of the file
      {{"o.ixa", "3", "1", "-1"}, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    std::vector<std::string> args{in};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ask a(args, "");
    a.run(0, 1);
    ASSERT_EQ(Success, a.status);
    // The text before the first "... skipped" must be empty: every value came from the command
    // line or from its default.
    EXPECT_EQ("", a.out.substr(0, a.out.find("... skipped")));  // no prompt
    EXPECT_EQ(c.first, a.ib[1].First.V);
    EXPECT_EQ(c.last, a.ib[1].Last.V);
  }
}

TEST(ArgvBlocks, OutputNameMadeFromTheInputName) {
  test_support::ScopedTempDir dir;
  write_series(dir, "scan.ixa");
  // A gzip copy; the output name drops both .ixa and .gz from the input name and gets the
  // extension given to run.
  ASSERT_EQ(0, test_support::run_gzip({"-c"}, dir.file("scan.ixa"), dir.file("scan.ixa.gz")));
  Ask a({}, dir.file("scan.ixa.gz") + "\n");
  a.run(0, 1, ".dat");
  ASSERT_EQ(Success, a.status) << a.out;
  EXPECT_NE(std::string::npos, a.out.find("Output sequence [scan.dat] : ")) << a.out;
  EXPECT_STREQ("scan.dat", a.ib[0].Name.V);
}

void init_512x256(CommandBlock*, long*, ImageHeaderBlock* ihb, int* pstatus) {
  *pstatus = Success;
  // Sizes are set only when they are still zero, which supplies the 512 and 256 shown by the
  // prompts.
  if (!ihb[0].Dim[1]) ihb[0].Dim[1] = 512;
  if (!ihb[0].Dim[2]) ihb[0].Dim[2] = 256;
}

// The output alone, as a program without input blocks asks for it.
TEST(ArgvBlocks, OutputOnly) {
  Ask a({}, "sim.ixa\n\n1024\n");
  a.run(0, 0, nullptr, init_512x256);
  ASSERT_EQ(Success, a.status) << a.out;
  EXPECT_EQ(
      "Output sequence [output.ixa] : Output dummy, e.g. 0 : ... skipped\n"
      "Output dimension 1, e.g. 512 : Output dimension 2, e.g. 256 : ... skipped\n",
      a.out);
  EXPECT_STREQ("sim.ixa", a.ib[0].Name.V);
  EXPECT_STREQ("1024", a.ib[0].Dim[1].V);
  EXPECT_EQ(0, a.ib[0].Dim[2].I);
  EXPECT_EQ(1, a.ihb[0].ImNum);
}

TEST(ArgvBlocks, Failures) {
  test_support::ScopedTempDir dir;
  const std::string in = write_series(dir, "series.ixa");
  struct Case {
    const char* name;
    std::string typed;
    int status;
  };
  // $exit and $EOD both abort, at any prompt; image 7 lies outside the series 1..3.
  const Case cases[] = {
      {"abort at the first prompt", "$exit\n", Abort},
      {"abort later", in + "\nout.ixa\n$EOD\n", Abort},
      {"input file missing", dir.file("none.ixa") + "\n", FileNotFound},
      {"first image missing", in + "\nout.ixa\n7\n", ExternalErrorReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ask a({}, c.typed);
    a.run(0, 1);
    EXPECT_EQ(c.status, a.status);
  }
  Ask a({}, "");
  // Blocks 0 to 2 are three blocks, but only two were set up.
  a.run(0, 2);
  EXPECT_EQ(NotEnoughBlocks, a.status);
}

}  // namespace
