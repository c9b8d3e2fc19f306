/*
 * Checks options that a program defines for itself. option_define claims the next free
 * command-table row for a name, kind and default. search_command_option and
 * option_parameter_search find that row. option_flag, option_float and option_line return a value
 * together with I, which is 0 when the option was not given and otherwise records the sign it was
 * given with (+1 or -1). ReadOptions scans an argv into these rows. The fixture defines the same
 * eight options in the same order every time, and rows are claimed in order, so the expected row
 * numbers depend on that order. A refused definition ends the process with exit code 255 and an
 * ERROR line.
 */
#include "kivo_parameter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kivo_error.h"
#include "kivo_option.h"

namespace {

// Uses one image block and defines two flexp options, one line, two flags, one float, one long and
// one lvexp, in this order.
struct Blocks {
  std::unique_ptr<CommandBlock> cb = std::make_unique<CommandBlock>();
  std::unique_ptr<ImageBlock[]> ib = std::make_unique<ImageBlock[]>(1);
  Blocks() {
    InitOptions("<usage>", "prog V1", nullptr, 1, cb.get(), ib.get(), 1);
    option_define(IO_tpflexp, "dre", "10.0/nm3", cb.get());
    option_define(IO_tpline, "rad", "1e-7", cb.get());
    option_define(IO_tpflag, "norm", "TRUE", cb.get());
    option_define(IO_tpflag, "dpol", "FALSE", cb.get());
    option_define(IO_tpflexp, "pchi", "0.0_deg", cb.get());
    // Float and long defaults are evaluated when defined ("2_mm" becomes 2e-3 and "3*4" becomes
    // 12); flexp, line and lvexp defaults are kept as text.
    option_define(IO_tpfloat, "fl", "2_mm", cb.get());
    option_define(IO_tplong, "lg", "3*4", cb.get());
    option_define(IO_tplvexp, "lv", "2*x", cb.get());
  }
  ~Blocks() { FreeOptions(cb.get()); }

  // words is taken by value so that data() gives writable char* that stay alive through
  // ReadOptions. argv ends with a null, and status starts at -99 to show that ReadOptions wrote
  // it.
  int scan(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = -99, arg_no = 0;
    ReadOptions(argv.data(), &arg_no, cb.get(), ib.get(), &status);
    return status;
  }
};

TEST(OptionDefine, ClaimsRowsAndStoresDefaults) {
  Blocks b;
  const CommandBlock& cb = *b.cb;
  // Rows are claimed in order within the range of each kind; the parameter count is 1.
  EXPECT_EQ(NFlexpFst, search_command_option(&cb, "dre"));
  EXPECT_EQ(NFlexpFst + 1, search_command_option(&cb, "pchi"));
  EXPECT_EQ(NFlgFst + 1, search_command_option(&cb, "dpol"));
  EXPECT_EQ(1, cb.co[NFlgFst].npar);
  EXPECT_EQ(IO_tpflag, cb.co[NFlgFst].ptyp);

  EXPECT_STREQ("10.0/nm3", cb.Flexp[0].V);
  EXPECT_STREQ("1e-7", cb.Lin[0].V);
  EXPECT_EQ(1, cb.Flg[0].V);
  EXPECT_EQ(0, cb.Flg[1].V);
  EXPECT_FLOAT_EQ(2e-3f, cb.Arg[0].V);
  EXPECT_EQ(12, cb.Num[0].V);
  EXPECT_STREQ("2*x", cb.Lvexp[0].V);
  // A default is never "set".
  EXPECT_EQ(0, cb.Flexp[0].I);
  EXPECT_EQ(0, cb.Flg[0].I);
  EXPECT_EQ(0, cb.Arg[0].I);
  EXPECT_EQ(0, cb.Num[0].I);
}

// The stored code is cut to "pola", and lookups cut the same way, so "polarization" finds that
// row. "pol" is too short to match. "polarity" also cuts to "pola" and is refused as a duplicate.
TEST(OptionDefine, NamesAreCutToFourCharacters) {
  Blocks b;
  option_define(IO_tpflexp, "Polar", "1", b.cb.get());
  const int row = search_command_option(b.cb.get(), "pola");
  EXPECT_NE(0, row);
  EXPECT_STREQ("pola", b.cb->co[row].code);
  EXPECT_EQ(row, search_command_option(b.cb.get(), "polarization"));
  EXPECT_EQ(0, search_command_option(b.cb.get(), "pol"));
  EXPECT_EQ(0, search_command_option(b.cb.get(), ""));
  EXPECT_EQ(0, search_command_option(b.cb.get(), "#dre"));
  EXPECT_EQ(0, search_command_option(b.cb.get(), nullptr));
  EXPECT_EXIT(option_define(IO_tpflexp, "polarity", "1", b.cb.get()), testing::ExitedWithCode(255),
              "ERROR: Option duplicated or reserved: -polarity\n");
}

TEST(OptionDefine, RefusalsEndTheProcess) {
  struct Case {
    int ptyp;
    const char* name;
    const char* defval;
    const char* message;
  };
  // The cases cover a duplicate of the fixture's norm, reserved output, input and built-in codes,
  // defaults that do not evaluate or are not a flag word, the mode kind (which programs may not
  // define), and an empty name.
  const Case cases[] = {
      {IO_tpflag, "norm", "TRUE", "ERROR: Option duplicated or reserved: -norm\n"},
      {IO_tpflexp, "out", "1", "ERROR: Option duplicated or reserved: -out\n"},
      {IO_tpflexp, "i2x", "1", "ERROR: Option duplicated or reserved: -i2x\n"},
      {IO_tplong, "test", "1", "ERROR: Option duplicated or reserved: -test\n"},
      {IO_tpfloat, "x", "1/0", "ERROR: Option definition failed: x: 1/0\n"},
      {IO_tpflag, "y", "maybe", "ERROR: Option definition failed: y: maybe\n"},
      {IO_tpmode, "z", "1", "ERROR: Option definition failed: z\n"},
      {IO_tpflag, "", "TRUE", "ERROR: Option definition failed: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets fresh blocks, so the only refusal is the one under test.
    Blocks b;
    EXPECT_EXIT(option_define(c.ptyp, c.name, c.defval, b.cb.get()), testing::ExitedWithCode(255),
                c.message);
  }
}

TEST(OptionDefine, ImageOptionCodesAreFreeForPrograms) {
  Blocks b;
  // Image codes are not refused for programs; dis is the third flexp, so it lands on NFlexpFst+2.
  option_define(IO_tpflexp, "dis", "1", b.cb.get());
  EXPECT_EQ(NFlexpFst + 2, search_command_option(b.cb.get(), "dis"));
}

TEST(OptionDefine, RangeFull) {
  // The flag range holds ten rows: norm and dpol take NFlgFst and NFlgFst+1, and fa through fh
  // take +2 to +9, so fh lands on NFlgLst and a further flag has no room.
  Blocks b;  // two flags are defined already
  const char* names[] = {"fa", "fb", "fc", "fd", "fe", "ff", "fg", "fh"};
  for (const char* n : names) option_define(IO_tpflag, n, "FALSE", b.cb.get());
  EXPECT_EQ(NFlgLst, search_command_option(b.cb.get(), "fh"));
  EXPECT_EXIT(option_define(IO_tpflag, "fi", "FALSE", b.cb.get()), testing::ExitedWithCode(255),
              "ERROR: Option definition failed: fi\n");
  // new_command_option returns 0 when no row is free, and also for the mode kind.
  EXPECT_EQ(0, new_command_option(b.cb.get(), IO_tpflag, "fi"));
  EXPECT_EQ(0, new_command_option(b.cb.get(), IO_tpmode, "fi"));
}

TEST(OptionLookup, ParameterSearch) {
  Blocks b;
  struct Case {
    const char* name;
    int status;
    void* value;
  };
  // A hit returns the address of the option's value inside its CommandBlock array. Built-in codes
  // such as test and rsys are found but are not program options, so they give OutOfRange; unknown
  // names give NoOption, and a null block gives Failed.
  const Case cases[] = {
      {"dre", Success, &b.cb->Flexp[0]}, {"rad", Success, &b.cb->Lin[0]},
      {"norm", Success, &b.cb->Flg[0]},  {"fl", Success, &b.cb->Arg[0]},
      {"lg", Success, &b.cb->Num[0]},    {"lv", Success, &b.cb->Lvexp[0]},
      {"test", OutOfRange, nullptr},     {"rsys", OutOfRange, nullptr},
      {"zzz", NoOption, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -99;
    EXPECT_EQ(c.value, option_parameter_search(c.name, b.cb.get(), &status));
    EXPECT_EQ(c.status, status);
  }
  int status = -99;
  EXPECT_EQ(nullptr, option_parameter_search("dre", nullptr, &status));
  EXPECT_EQ(Failed, status);
}

TEST(OptionLookup, FlagsFollowTheSign) {
  struct Case {
    const char* arg;
    long value;
    int flag;
  };
  // "+norm" stores 1 with I=1 and "-norm" stores 0 with I=-1; without the argument the default 1
  // stays with I=0.
  const Case cases[] = {{nullptr, 1, 0}, {"+norm", 1, 1}, {"-norm", 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg ? c.arg : "default");
    Blocks b;
    std::vector<std::string> words = {"prog"};
    if (c.arg) words.push_back(c.arg);
    ASSERT_EQ(Success, b.scan(words));
    int status = -99;
    IO_long norm = option_flag("norm", b.cb.get(), &status);
    EXPECT_EQ(Success, status);
    EXPECT_EQ(c.value, norm.V);
    EXPECT_EQ(c.flag, norm.I);
  }
}

TEST(OptionLookup, Floats) {
  Blocks b;
  ASSERT_EQ(Success, b.scan({"prog", "-dre", "5/nm3"}));
  struct Case {
    const char* name;
    float value;
    int flag;
    int status;
  };
  // "-dre 5/nm3" evaluates to 5 x 1e27 = 5e27 per cubic metre, and its leading minus sets I=-1.
  // pchi keeps its unset default. Reading the flag norm or the built-in pmin as a float gives
  // OutOfRange.
  const Case cases[] = {{"dre", 5e27f, -1, Success},   {"pchi", 0.0f, 0, Success},
                        {"fl", 2e-3f, 0, Success},     {"norm", 0.0f, 0, OutOfRange},
                        {"pmin", 0.0f, 0, OutOfRange}, {"zzz", 0.0f, 0, NoOption}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -99;
    IO_float v = option_float(c.name, b.cb.get(), b.ib.get(), nullptr, 0, &status);
    EXPECT_EQ(c.status, status);
    EXPECT_FLOAT_EQ(c.value, v.V);
    EXPECT_EQ(c.flag, v.I);
  }
}

TEST(OptionLookup, FloatThatDoesNotEvaluate) {
  Blocks b;
  // Given with "+", the option counts as set (I=1) even though 1/0 fails, which is reported as
  // DivByZero with V=0.
  ASSERT_EQ(Success, b.scan({"prog", "+dre", "1/0"}));
  int status = -99;
  IO_float v = option_float("dre", b.cb.get(), b.ib.get(), nullptr, 0, &status);
  EXPECT_EQ(DivByZero, status);
  EXPECT_EQ(0.0f, v.V);
  EXPECT_EQ(1, v.I);
}

TEST(OptionLookup, Lines) {
  Blocks b;
  int status = -99;
  IO_line v = option_line("rad", b.cb.get(), b.ib.get(), nullptr, 0, &status);
  EXPECT_EQ(Success, status);
  EXPECT_STREQ("1e-7", v.V);
  EXPECT_EQ(0, v.I);

  ASSERT_EQ(Success, b.scan({"prog", "-rad", "schulz,1e-7,2e-8"}));
  long num[] = {1};
  v = option_line("rad", b.cb.get(), b.ib.get(), num, 0, &status);
  EXPECT_EQ(Success, status);
  EXPECT_STREQ("schulz,1e-7,2e-8", v.V);
  EXPECT_EQ(-1, v.I);

  // Reading a flexp as a line is refused with OutOfRange and an empty, unset result.
  v = option_line("dre", b.cb.get(), b.ib.get(), nullptr, 0, &status);
  EXPECT_EQ(OutOfRange, status);
  EXPECT_STREQ("", v.V);
  EXPECT_EQ(0, v.I);
}

TEST(OptionLookup, ReadersRecordThemselves) {
  Blocks b;
  int status = -99;
  // A failed read records the module, the reader's own name and the option name, and
  // ReportKivoStatus prints them together with the status text.
  option_flag("nothing", b.cb.get(), &status);
  EXPECT_EQ(NoOption, status);
  testing::internal::CaptureStderr();
  ReportKivoStatus(status, 0);
  EXPECT_EQ(
      "\nMODULE   : KivoParameter\nROUTINE  : option_flag\nnothing\n"
      "Status = 6 -- NoOption: Unknown option\n",
      testing::internal::GetCapturedStderr());
}

TEST(OptionLookup, KindNames) {
  const char* names[] = {"none",  "flag", "line", "long", "lvexp", "float",
                         "flexp", "mode", "rsys", "none", "none"};
  // Kinds 0 to 8 have names; 9 and 10 both fall back to "none".
  for (int k = 0; k <= 10; ++k) EXPECT_STREQ(names[k], option_type2string(k)) << k;
}

}  // namespace

namespace {

TEST(OptionLookup, DebugLines) {
  Blocks b;
  b.cb->TestBit = 1;
  testing::internal::CaptureStdout();
  option_define(IO_tpflexp, "ppsi", "0.0_deg", b.cb.get());
  int status = -99;
  option_flag("norm", b.cb.get(), &status);
  option_line("rad", b.cb.get(), b.ib.get(), nullptr, 0, &status);
  option_float("fl", b.cb.get(), b.ib.get(), nullptr, 0, &status);
  option_parameter_search("dre", b.cb.get(), &status);
  EXPECT_EQ(
      "option_define: type=flexp, default ppsi.V=0.0_deg\n"
      "option_flag: norm.I=0, norm.V=1\n"
      "option_line: rad.I=0, rad.V=\"1e-7\"\n"
      "option_float: fl.I=0, fl.V=0.002\n"
      "option_parameter_search: option=dre\n",
      testing::internal::GetCapturedStdout());
}

}  // namespace
