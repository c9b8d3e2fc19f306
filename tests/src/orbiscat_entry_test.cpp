#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kivo_option.h"
#include "kivo_parameter.h"
#include "orbiscat_options.h"
#include "orbiscat_run.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------------------
// The real executable
// ---------------------------------------------------------------------------------------

using orbiscat_test::Result;

// Runs the program with the given arguments (no shell), standard input from /dev/null.
Result run_orbiscat(const std::vector<std::string>& args) { return orbiscat_test::run(args); }

// ORBISCAT_EXE is defined by the build. It appears in refusal reports in place of the word before
// the first argument.
const std::string kExe = ORBISCAT_EXE;

// Builds the exact standard-error text of a refusal: the module and routine header, the echoed
// words, then the status line. The echo shows the word before the failure point and the word at
// it, as "-add 1.5" for a bad number.
std::string report(const std::string& message, const std::string& status_line) {
  return "\nMODULE   : KivoOption\nROUTINE  : ReadOptions\n" + message + "\n" + status_line + "\n";
}

TEST(OrbiscatExecutable, UnknownOptionEndsTheRun) {
  Result r = run_orbiscat({"-xyz"});
  // The status of the refusal becomes the exit code.
  EXPECT_EQ(6, r.exit_code);
  EXPECT_EQ(report("    " + kExe + " -xyz ... ", "Status = 6 -- NoOption: Unknown option"), r.err);
  EXPECT_EQ("", r.out);  // no prompt
}

TEST(OrbiscatExecutable, ShortHelp) {
  Result r = run_orbiscat({"-h"});
  // Help stops the run with status 40: the usage goes to standard output and the status line to
  // standard error.
  EXPECT_EQ(40, r.exit_code);
  EXPECT_EQ("\nMain    : orbiscat V4.73 2016-04-02\nUsage   : " + kExe +
                " [options] \n"
                "             <onam> <odum> <odim 1> <odim 2> <opix 1> <opix 2> <ocen 1> "
                "<ocen 2> <odis>\n"
                "             <owvl> <rad> <dre> <vfr> <d> <pol> <pchi> <ppsi> <norm> <monv> "
                "<trm>\n"
                "             Computes the small-angle X-ray scattering pattern of a dilute "
                "suspension\n"
                "             of spheres on a flat area detector and writes it into an Ixa data "
                "file.\n"
                "             <dre> <vfr> <d> are not taken for a table model (File,...), <pol> "
                "<pchi>\n"
                "             <ppsi> not with -dpol, <monv> <trm> only with -norm (or <norm> "
                "no).\n"
                "             Parameters, options, units and conventions: --help or +h.\n",
            r.out);
  EXPECT_EQ("\nStatus = 40 -- StoppedAfterHelp\n", r.err);
}

TEST(OrbiscatExecutable, LongHelp) {
  Result r = run_orbiscat({"+h"});
  EXPECT_EQ(40, r.exit_code);
  EXPECT_EQ("\nStatus = 40 -- StoppedAfterHelp\n", r.err);
  // The long help is checked as fragments in order rather than whole.
  const std::string parts[] = {
      "\nMain    : orbiscat V4.73 2016-04-02\nUsage   : " + kExe + " [options] \n",
      "\nKivoDefinition V2.32 2015-10-13 (V2.478)\nreference : V2.34 2011-05-14\n"
      "KivoError V1.55 2015-10-03\nKivoInput V4.41 2015-12-07\nKivoOption V6.78 2015-11-17\n"
      "KivoImage V2.60 2016-01-11 (SDV = 2.40, GDV = 2.42)\nKivoRoutine : V1.54 2016-04-01\n"
      "numio : V1.42 2015-12-08\nixaio : V2.55 2016-03-30 (E2.269_linux64)\n",
      "\nConversion of file data types to internal data types\n",
      "\nList of options [<num of parameters>,<type>] \n      -test [ 0, +]",
      " -dpol [ 1, +]",  // a program flag: one parameter, kind + (its column moves with the table)
      "      -omod [ 1, M]",
      "\nNumber of image blocks            : 1\n"
      "Dummy file name                   : /dev/null\n\n",
      "Use -omod with one of the following modes : \n",
      "Use -rsys and -usys with one of the following reference systems : \n",
      "\nPredefined variables in expressions:\n",
      "\nThe following keys in square brackets are replaced by parameters:\n"};
  size_t at = 0;
  for (const std::string& part : parts) {
    SCOPED_TRACE(part);
    const size_t found = r.out.find(part, at);
    ASSERT_NE(std::string::npos, found) << r.out;  // present, and in this order
    // Each search starts past the end of the previous match, so a fragment found only earlier in
    // the text fails the test.
    at = found + part.size();
  }
  // There is one image block, so the help shows no maximum count and no per-block -i<n> options.
  // This also makes -i1fst, -i0nam and -i10nam unknown below.
  EXPECT_EQ(std::string::npos, r.out.find("Maximum number"));  // one image block
  EXPECT_EQ(std::string::npos, r.out.find("-i<n>"));
}

TEST(OrbiscatExecutable, FailingOptions) {
  const std::string long_value(5000, '7');
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // The status matches the failure: 6 for an unknown word (a lone "+" included), 4 when the list
  // ends before an option has all its parameters, 3 for a conversion error, and 16 for a
  // 5000-digit integer. In the -orot case the list ends after "1 2", so the echo is just "2". An
  // empty string counts as a conversion error, not as a missing word.
  const Case cases[] = {
      {{"-i1fst", "3"},
       6,
       report("    " + kExe + " -i1fst ... ", "Status = 6 -- NoOption: Unknown option")},
      {{"-onam", "out.ixa", "-i0nam", "x"},
       6,
       report("    out.ixa -i0nam ... ", "Status = 6 -- NoOption: Unknown option")},
      {{"-i10nam", "x"},
       6,
       report("    " + kExe + " -i10nam ... ", "Status = 6 -- NoOption: Unknown option")},
      {{"+"}, 6, report("    " + kExe + " + ... ", "Status = 6 -- NoOption: Unknown option")},
      {{"-dre"},
       4,
       report("    -dre ... ", "Status = 4 -- ScanEmpty: Unexpected end of argument list")},
      {{"-norm", "-odis", "1", "-orot", "1", "2"},
       4,
       report("    2 ... ", "Status = 4 -- ScanEmpty: Unexpected end of argument list")},
      {{"-add", "1.5"},
       3,
       report("    -add 1.5 ... ", "Status = 3 -- ScanError: Input conversion error")},
      {{"-ocon", ""},
       3,
       report("    -ocon  ... ", "Status = 3 -- ScanError: Input conversion error")},
      {{"-add", long_value},
       16,
       report("    -add " + long_value + " ... ", "Status = 16 -- IntegerOverflow")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = run_orbiscat(c.args);
    EXPECT_EQ(c.exit_code, r.exit_code);
    EXPECT_EQ(c.err, r.err);
  }
}

// Options that the scanner accepts: the run goes past the option stage (the later stages
// may still refuse what the options asked for, as the reference system "normal").
TEST(OrbiscatExecutable, AcceptedOptions) {
  const std::string long_value(5000, 'r');
  // A 5000-character line value and a bare "-5" both pass the scanner, unlike "+".
  const std::vector<std::string> lists[] = {{"+norm"},
                                            {"-norm", "-dpol"},
                                            {"-rsys", "normal"},
                                            {"-dre", "5/nm3", "-vfr", "0.1"},
                                            {"-rad", long_value, "out.ixa"},
                                            {"-5"},
                                            {}};
  for (const auto& args : lists) {
    SCOPED_TRACE(args.empty() ? "none" : args[0]);
    test_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    // The small image and mode n come first, and each run works in its own temporary directory.
    // Passing means no ReadOptions report and an "o/p file" line, which shows the run reached the
    // next stage.
    std::vector<std::string> all = {"-omod", "n", "-odim", "8", "8"};
    all.insert(all.end(), args.begin(), args.end());
    const orbiscat_test::Result r = orbiscat_test::run(all, dir.path().string());
    EXPECT_EQ(std::string::npos, r.err.find("ROUTINE  : ReadOptions")) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("o/p file               : ")) << r.out;
  }
}

// ---------------------------------------------------------------------------------------
// The program's start, called in this process
// ---------------------------------------------------------------------------------------

struct Start {
  std::unique_ptr<CommandBlock> cb = std::make_unique<CommandBlock>();
  // One image block, matching the count the program reports.
  std::unique_ptr<ImageBlock[]> ib = std::make_unique<ImageBlock[]>(1);
  int status = -99;
  int arg_no = 0;
  // words_ keeps the strings alive while argv_ points into them. "orbiscat" is put in as argv[0],
  // and a null pointer ends the list.
  explicit Start(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "orbiscat");
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
    // Standard output is captured and dropped so the reader's printing stays out of the test
    // output.
    testing::internal::CaptureStdout();
    status = orbiscat_read_command_line(argv_.data(), &arg_no, cb.get(), ib.get());
    testing::internal::GetCapturedStdout();
  }
  // FreeOptions releases what reading put into the command block, whether or not reading
  // succeeded.
  ~Start() { FreeOptions(cb.get()); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

// Defaults are checked both as stored text and as converted values.
TEST(OrbiscatOptions, Defaults) {
  Start r({});
  ASSERT_EQ(Success, r.status);
  EXPECT_EQ(IO_Kivo, r.cb->RSys.V);
  EXPECT_EQ(0, r.cb->RSys.I);
  EXPECT_EQ(1, r.cb->ImgBlkLen);
  EXPECT_EQ(1, r.cb->RejectNum);
  struct Text {
    const char* name;
    const char* text;
  };
  const Text texts[] = {{"dre", "10.0/nm3"}, {"vfr", "0.01"},     {"d", "1e-4"},
                        {"monv", "1e13"},    {"trm", "1.0"},      {"timv", "1.0"},
                        {"pol", "1.0"},      {"pchi", "0.0_deg"}, {"ppsi", "0.0_deg"}};
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name);
    int status = -99;
    auto* v = static_cast<IO_flexp*>(option_parameter_search(t.name, r.cb.get(), &status));
    ASSERT_EQ(Success, status);
    EXPECT_STREQ(t.text, v->V);
    EXPECT_EQ(0, v->I);
  }
  int status = -99;
  // 10.0/nm3 converts to 1e28 because 1 nm³ is 1e-27 m³.
  EXPECT_FLOAT_EQ(1e28f, option_float("dre", r.cb.get(), r.ib.get(), nullptr, 0, &status).V);
  EXPECT_STREQ("1e-7", option_line("rad", r.cb.get(), r.ib.get(), nullptr, 0, &status).V);
  // Both flags default to on (V 1) with I 0.
  for (const char* flag : {"norm", "dpol"}) {
    IO_long v = option_flag(flag, r.cb.get(), &status);
    EXPECT_EQ(Success, status);
    EXPECT_EQ(1, v.V);
    EXPECT_EQ(0, v.I);
  }
}

TEST(OrbiscatOptions, CommandLineValues) {
  Start r({"-norm", "+dpol", "-rsys", "normal", "-dre", "5/nm3", "-onam", "out.ixa", "1e-7"});
  ASSERT_EQ(Success, r.status);
  // arg_no is the argv index of the last word the option stage consumed. Here that is "out.ixa" at
  // index 8, leaving "1e-7" for the positional parameters.
  EXPECT_EQ(8, r.arg_no);
  int status = -99;
  IO_long norm = option_flag("norm", r.cb.get(), &status);
  EXPECT_EQ(0, norm.V);
  EXPECT_EQ(-1, norm.I);
  IO_long dpol = option_flag("dpol", r.cb.get(), &status);
  EXPECT_EQ(1, dpol.V);
  EXPECT_EQ(1, dpol.I);
  EXPECT_EQ(IO_Normal, r.cb->RSys.V);
  EXPECT_EQ(-1, r.cb->RSys.I);
  auto* dre = static_cast<IO_flexp*>(option_parameter_search("dre", r.cb.get(), &status));
  EXPECT_STREQ("5/nm3", dre->V);
  EXPECT_EQ(-1, dre->I);
  // -onam is stored in image block 0, not in the command block.
  EXPECT_STREQ("out.ixa", r.ib[0].Name.V);
}

TEST(OrbiscatOptions, NoInputBlock) {
  Start r({"-i1fst", "3"});
  EXPECT_EQ(NoOption, r.status);
  // On refusal, arg_no is the index of the refused word, here 1.
  EXPECT_EQ(1, r.arg_no);
}

}  // namespace
