#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ipol.h"
#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_option.h"

namespace {

// One scan of an argument list through fresh option blocks.
struct Scan {
  std::unique_ptr<CommandBlock> cb = std::make_unique<CommandBlock>();
  // At least one block is allocated even when blocks is 0, so checks may read ib[0]; InitOptions
  // still gets the requested count.
  std::unique_ptr<ImageBlock[]> ib;
  std::vector<std::string> words;
  std::vector<char*> argv;
  int status = -99;
  int arg_no = 0;
  std::string out;  // standard output of the scan

  // With rejectnum 1 a signed number such as "-5" is read as a positional value; with 0 it is
  // looked up as an option and gives NoOption.
  Scan(std::vector<std::string> args, int blocks = 1, int rejectnum = 1) : words(std::move(args)) {
    ib = std::make_unique<ImageBlock[]>(blocks > 0 ? blocks : 1);
    InitOptions("<usage>", "prog V1", nullptr, rejectnum, cb.get(), ib.get(), blocks);
    // Program options as a program's definitions leave them: a claimed row and a default.
    claim(NFlexpFst, "dre");
    std::snprintf(cb->Flexp[0].V, IO_len, "10.0/nm3");
    claim(NLinFst, "rad");
    std::snprintf(cb->Lin[0].V, IO_len, "1e-7");
    claim(NFlgFst, "norm");
    cb->Flg[0].V = 1;
    claim(NArgFst, "fl");
    cb->Arg[0].V = 2.5f;
    claim(NNumFst, "lg");
    cb->Num[0].V = 7;
    claim(NLvexpFst, "lv");
    std::snprintf(cb->Lvexp[0].V, IO_len, "3");
  }
  // snprintf cuts the code to IO_CodeLen-1 characters; npar 1 gives the row one value.
  void claim(int row, const char* code) {
    std::snprintf(cb->co[row].code, IO_CodeLen, "%s", code);
    cb->co[row].npar = 1;
  }
  ~Scan() { FreeOptions(cb.get()); }

  // argv points into words and is only appended to, so words must not change after run, and each
  // Scan is run once.
  void run() {
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    // stdout is captured during the scan so checks can compare its messages word for word.
    ReadOptions(argv.data(), &arg_no, cb.get(), ib.get(), &status);
    out = testing::internal::GetCapturedStdout();
  }
};

struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  int arg_no;  // counter after the scan
  // Optional; when it is null, only the status and the counter are checked.
  std::function<void(const Scan&)> check;
  int blocks = 1;
  int rejectnum = 1;
};

const std::string kLong(5000, 'a');

// arg_no is the index of the last word the scan read: after "-onam out.ixa +p" it is 3, the index
// of "+p"; when a value is missing at the end it is one past the last word, as in 2 for {"prog",
// "-onam"}.
const std::vector<Case> kCases = {
    {"options end at a positional value",
     {"prog", "-onam", "out.ixa", "+p", "1e-7"},
     Success,
     3,
     [](const Scan& s) {
       EXPECT_STREQ("out.ixa", s.ib[0].Name.V);
       // The prefix is kept in I: -1 for a minus sign, as for -onam here, and 1 for a plus sign,
       // as for +p.
       EXPECT_EQ(-1, s.ib[0].Name.I);
       EXPECT_EQ(1, s.cb->Prompt.V);
       EXPECT_EQ(1, s.cb->Prompt.I);
     }},
    {"no options", {"prog", "a.ixa"}, Success, 0, nullptr},
    {"empty argument list", {"prog"}, Success, 0, nullptr},
    {"signed number is a value", {"prog", "-5"}, Success, 0, nullptr},
    {"signed float is a value", {"prog", "+3.2"}, Success, 0, nullptr},
    {"signed number without RejectNum", {"prog", "-5"}, NoOption, 1, nullptr, 1, 0},
    {"codes are case-insensitive",
     {"prog", "-ONAM", "x.ixa", "+NoRm"},
     Success,
     3,
     [](const Scan& s) {
       EXPECT_STREQ("x.ixa", s.ib[0].Name.V);
       EXPECT_EQ(1, s.cb->Flg[0].V);
       EXPECT_EQ(1, s.cb->Flg[0].I);
     }},
    {"input block without input blocks", {"prog", "-i1fst", "3"}, NoOption, 1, nullptr},
    {"input block 1 of 2",
     {"prog", "-i1fst", "3"},
     Success,
     2,
     [](const Scan& s) {
       // Block 0 is the output block and input blocks are numbered from 1, so "-i1fst" needs two
       // blocks; block 0 keeps its default First of 1.
       EXPECT_EQ(3, s.ib[1].First.V);
       EXPECT_EQ(-1, s.ib[1].First.I);
       EXPECT_EQ(1, s.ib[0].First.V);
     },
     2},
    {"block prefix i0", {"prog", "-i0nam", "x"}, NoOption, 1, nullptr, 3},
    {"block prefix i10", {"prog", "-i10nam", "x"}, NoOption, 1, nullptr, 3},
    {"block prefix ix", {"prog", "-ixnam", "x"}, NoOption, 1, nullptr, 3},
    {"bare minus", {"prog", "-"}, NoOption, 1, nullptr},
    {"bare plus", {"prog", "+"}, NoOption, 1, nullptr},
    {"prefix without code", {"prog", "-o", "x"}, NoOption, 1, nullptr},
    {"output option without image blocks", {"prog", "-onam", "x"}, NoOption, 1, nullptr, 0},
    {"unknown option", {"prog", "-xyz"}, NoOption, 1, nullptr},
    {"code longer than the table's", {"prog", "-normx"}, NoOption, 1, nullptr},
    {"rsys then usys",
     {"prog", "-rsys", "normal", "-usys", "real"},
     Success,
     4,
     [](const Scan& s) {
       // The order of -rsys and -usys does not matter; each ends with its own value.
       EXPECT_EQ(IO_Normal, s.cb->RSys.V);
       EXPECT_EQ(IO_Real, s.cb->USys.V);
     }},
    {"usys then rsys",
     {"prog", "-usys", "real", "-rsys", "NORMAL"},
     Success,
     4,
     [](const Scan& s) {
       EXPECT_EQ(IO_Normal, s.cb->RSys.V);
       EXPECT_EQ(IO_Real, s.cb->USys.V);
     }},
    {"rsys alone carries usys along",
     {"prog", "+rsys", "kivo"},
     Success,
     2,
     [](const Scan& s) {
       // -rsys alone copies its value into USys but leaves USys.I at 0, so USys still counts as
       // not given.
       EXPECT_EQ(IO_Kivo, s.cb->RSys.V);
       EXPECT_EQ(1, s.cb->RSys.I);
       EXPECT_EQ(IO_Kivo, s.cb->USys.V);
       EXPECT_EQ(0, s.cb->USys.I);
     }},
    {"wildcard keeps default and scan goes on",
     {"prog", "-ofst", "=", "-olst", "4"},
     Success,
     4,
     [](const Scan& s) {
       EXPECT_EQ(1, s.ib[0].First.V);
       EXPECT_EQ(0, s.ib[0].First.I);
       EXPECT_EQ(4, s.ib[0].Last.V);
     }},
    {"wildcard in second parameter",
     {"prog", "-ooff", "10", "="},
     Success,
     3,
     [](const Scan& s) {
       EXPECT_STREQ("10", s.ib[0].Offset[1].V);
       EXPECT_EQ(-1, s.ib[0].Offset[1].I);
       EXPECT_STREQ("0", s.ib[0].Offset[2].V);
       EXPECT_EQ(0, s.ib[0].Offset[2].I);
       EXPECT_STREQ("2", s.ib[0].Offset[0].V);
     }},
    {"file numbers of a pattern",
     {"prog", "+onam", "img%%%%.ixa,1,10,1"},
     Success,
     2,
     [](const Scan& s) {
       // A name with a '%' pattern puts its comma fields into the file numbers FFirst, FLast and
       // FInc and leaves the image numbers unset.
       EXPECT_EQ(1, s.ib[0].FFirst.V);
       EXPECT_EQ(10, s.ib[0].FLast.V);
       EXPECT_EQ(1, s.ib[0].FInc.V);
       EXPECT_EQ(1, s.ib[0].FLast.I);
       EXPECT_EQ(0, s.ib[0].First.I);
     }},
    {"image numbers of a plain name",
     {"prog", "-onam", "img.ixa,5,7"},
     Success,
     2,
     [](const Scan& s) {
       // For a plain name the fields go to First and Last; Inc and the file numbers stay unset,
       // and Name keeps the whole text with its commas.
       EXPECT_EQ(5, s.ib[0].First.V);
       EXPECT_EQ(7, s.ib[0].Last.V);
       EXPECT_EQ(-1, s.ib[0].Last.I);
       EXPECT_EQ(0, s.ib[0].Inc.I);
       EXPECT_EQ(0, s.ib[0].FFirst.I);
       EXPECT_STREQ("img.ixa,5,7", s.ib[0].Name.V);
     }},
    {"file number rounded half up, empty field skipped",
     {"prog", "-onam", "a.ixa,2.5,,3_mm/1_mm"},
     Success,
     2,
     [](const Scan& s) {
       // 2.5 rounds half up to 3; the empty field leaves Last unset, and "3_mm/1_mm" evaluates to
       // 3.
       EXPECT_EQ(3, s.ib[0].First.V);
       EXPECT_EQ(0, s.ib[0].Last.I);
       EXPECT_EQ(3, s.ib[0].Inc.V);
     }},
    {"file number that does not evaluate",
     {"prog", "-onam", "a.ixa,(1"},
     BadParenthesis,
     2,
     nullptr},
    {"file number beyond long", {"prog", "-onam", "a.ixa,1e300"}, IntegerOverflow, 2, nullptr},
    {"unknown mode",
     {"prog", "-omod", "x"},
     ScanError,
     2,
     [](const Scan& s) {
       EXPECT_EQ(
           "Use -omod with one of the following modes : \n"
           "     n+fp,     n+ip,        n\n"
           "     o+fp,     o+ip,        o\n"
           "     a+fp,     a+ip,        a\n",
           s.out);
       // After an unknown mode the open mode keeps its default, IO_ImageProtect.
       EXPECT_EQ(IO_ImageProtect, s.ib[0].OpenMode.V);
     }},
    {"mode keyword",
     {"prog", "-omod", "N+FP"},
     Success,
     2,
     [](const Scan& s) { EXPECT_EQ(IO_New | IO_FileProtect, s.ib[0].OpenMode.V); }},
    {"unknown reference system",
     {"prog", "-rsys", "nowhere"},
     ScanError,
     2,
     [](const Scan& s) {
       EXPECT_EQ(
           "\nUse -rsys and -usys with one of the following reference systems : \n"
           "    array,    image,   center,   region,     real,   normal,  tangens,     kivo\n",
           s.out);
     }},
    {"unknown projection",
     {"prog", "-opro", "flat"},
     ScanError,
     2,
     [](const Scan& s) {
       EXPECT_EQ(
           "\nUse -pro with one of the following projection types : \n"
           "     Kivo,     Waxs\n",
           s.out);
     }},
    {"axis types",
     {"prog", "-oaxis", "angle", "NUMERATOR"},
     Success,
     3,
     [](const Scan& s) {
       EXPECT_EQ(IO_AxisTypeAngle, s.ib[0].AxisType[1].V);
       EXPECT_EQ(IO_AxisTypeNumerator, s.ib[0].AxisType[2].V);
       EXPECT_EQ(0, s.ib[0].AxisType[0].V);
     }},
    {"unknown axis",
     {"prog", "-oaxis", "angle", "x"},
     ScanError,
     3,
     [](const Scan& s) {
       EXPECT_EQ(
           "\nUse -axis with one of the following axis types : \n"
           " Distance,    Angle, Numerator\n",
           s.out);
       EXPECT_EQ(IO_AxisTypeAngle, s.ib[0].AxisType[1].V);
     }},
    {"line ends inside a three-value option",
     {"prog", "-orot", "1", "2"},
     ScanEmpty,
     4,
     [](const Scan& s) {
       EXPECT_STREQ("1", s.ib[0].DetRot[1].V);
       EXPECT_STREQ("2", s.ib[0].DetRot[2].V);
       EXPECT_STREQ("0", s.ib[0].DetRot[3].V);
       EXPECT_EQ(0, s.ib[0].DetRot[3].I);
     }},
    {"value missing at the end", {"prog", "-onam"}, ScanEmpty, 2, nullptr},
    {"long value missing at the end", {"prog", "-add"}, ScanEmpty, 2, nullptr},
    {"program value missing at the end", {"prog", "+norm", "-dre"}, ScanEmpty, 3, nullptr},
    {"data type missing at the end", {"prog", "-type"}, ScanError, 2, nullptr},
    {"unknown data type", {"prog", "-type", "nonsense"}, ScanError, 2, nullptr},
    {"data type wildcard", {"prog", "-type", "="}, ScanError, 2, nullptr},
    {"data type that cannot be written",
     {"prog", "-type", "QuadrupleValue"},
     UnsupportedDataType,
     2,
     nullptr},
    {"unsigned byte output",
     {"prog", "-type", "UnsignedByte"},
     Success,
     2,
     [](const Scan& s) { EXPECT_EQ(Unsigned8, s.cb->OutputDataType.V); }},
    {"unknown compression", {"prog", "-cmpr", "zip7"}, ScanError, 2, nullptr},
    {"compression name",
     {"prog", "-cmpr", "gzip"},
     Success,
     2,
     [](const Scan& s) {
       EXPECT_EQ(2, s.cb->OutputCompression.V);
       EXPECT_EQ(-1, s.cb->OutputCompression.I);
     }},
    {"debug level",
     {"prog", "+test", "+test"},
     Success,
     2,
     [](const Scan& s) { EXPECT_EQ(2, s.cb->TestBit); }},
    {"debug level reset",
     {"prog", "+test", "-test"},
     Success,
     2,
     [](const Scan& s) { EXPECT_EQ(0, s.cb->TestBit); }},
    {"cori sets only the flag, beam both",
     {"prog", "-cori", "-beam"},
     Success,
     2,
     [](const Scan& s) {
       EXPECT_EQ(0, s.cb->CommonOrientation.V);
       EXPECT_EQ(-1, s.cb->CommonOrientation.I);
       EXPECT_EQ(-1, s.cb->Beam.V);
       EXPECT_EQ(-1, s.cb->Beam.I);
     }},
    {"framework flags",
     {"prog", "+gblk", "-var", "+aa"},
     Success,
     3,
     [](const Scan& s) {
       // A minus sign stores V 0 with I -1, and a plus sign stores V 1.
       EXPECT_EQ(1, s.cb->GeneralBlock.V);
       EXPECT_EQ(1, s.cb->GeneralBlock.I);
       EXPECT_EQ(0, s.cb->CreateVariance.V);
       EXPECT_EQ(-1, s.cb->CreateVariance.I);
       EXPECT_EQ(1, s.cb->AntiAliased.V);
     }},
    {"empty expression refused for an image option", {"prog", "-ocon", ""}, ScanError, 2, nullptr},
    {"empty expression accepted for a program option",
     {"prog", "-dre", ""},
     Success,
     2,
     [](const Scan& s) {
       // A program expression option accepts an empty value, while an image expression option such
       // as -ocon refuses one with ScanError.
       EXPECT_STREQ("", s.cb->Flexp[0].V);
       EXPECT_EQ(-1, s.cb->Flexp[0].I);
     }},
    {"expression options keep their text",
     {"prog", "-dre", "5/nm3", "-odis", "2_mm"},
     Success,
     4,
     [](const Scan& s) {
       EXPECT_STREQ("5/nm3", s.cb->Flexp[0].V);
       EXPECT_STREQ("2_mm", s.ib[0].SampleDistance.V);
     }},
    {"number options are evaluated at once",
     {"prog", "-fl", "3_mm", "-lg", "2*3", "-lv", "2*4"},
     Success,
     6,
     [](const Scan& s) {
       // Arg and Num values are evaluated during the scan ("3_mm" gives 0.003 and "2*3" gives 6),
       // while Lvexp keeps its text.
       EXPECT_FLOAT_EQ(3e-3f, s.cb->Arg[0].V);
       EXPECT_EQ(-1, s.cb->Arg[0].I);
       EXPECT_EQ(6, s.cb->Num[0].V);
       EXPECT_STREQ("2*4", s.cb->Lvexp[0].V);
     }},
    {"integer that does not evaluate",
     {"prog", "-add", "1.5"},
     ScanError,
     2,
     [](const Scan& s) {
       EXPECT_EQ(1, s.cb->Add.V);
       EXPECT_EQ(0, s.cb->Add.I);
     }},
    {"float that does not evaluate",
     {"prog", "-fl", "1/0"},
     DivByZero,
     2,
     [](const Scan& s) { EXPECT_FLOAT_EQ(2.5f, s.cb->Arg[0].V); }},
    {"minimum valid fraction",
     {"prog", "-pmin", "0.25"},
     Success,
     2,
     [](const Scan& s) {
       EXPECT_FLOAT_EQ(0.25f, s.cb->IPMin.V);
       // -pmin also sets the interpolation module's minimum, which Ipolmin(-1.0f) is expected to
       // report; Ipolmin(0.5f) then sets it to 0.5 so later cases start from that value.
       EXPECT_FLOAT_EQ(0.25f, Ipolmin(-1.0f));
       Ipolmin(0.5f);
     }},
    {"values of 5000 characters are cut",
     {"prog", "-onam", kLong, "-rad", kLong, "-dre", kLong},
     Success,
     6,
     [](const Scan& s) {
       // Values are cut to 1023 characters, while an option name of that length is simply not
       // found.
       EXPECT_EQ(std::string(1023, 'a'), s.ib[0].Name.V);
       EXPECT_EQ(std::string(1023, 'a'), s.cb->Lin[0].V);
       EXPECT_EQ(std::string(1023, 'a'), s.cb->Flexp[0].V);
     }},
    {"option name of 5000 characters", {"prog", "-" + kLong}, NoOption, 1, nullptr},
};

TEST(ReadOptions, ArgumentLists) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Scan s(c.args, c.blocks, c.rejectnum);
    s.run();
    EXPECT_EQ(c.status, s.status);
    EXPECT_EQ(c.arg_no, s.arg_no);
    if (c.check) c.check(s);
    // The command table stays for look-ups only after a successful scan; the image table
    // is always released.
    EXPECT_EQ(c.status == Success, s.cb->co != nullptr);
    EXPECT_EQ(nullptr, s.cb->io);
  }
}

TEST(ReadOptions, FillsTheCommandBlock) {
  Scan s({"prog", "-onam", "x"});
  s.run();
  EXPECT_STREQ("prog", s.cb->MainName);
  // The block stores the caller's argv and counter as pointers, not copies, so both must outlive
  // any use of them through cb.
  EXPECT_EQ(3, s.cb->argc);
  EXPECT_EQ(s.argv.data(), s.cb->argv);
  EXPECT_EQ(&s.arg_no, s.cb->parg_no);
}

// The report the user sees after a failed scan, word for word.
std::string report_of(Scan& s) {
  testing::internal::CaptureStderr();
  // The report goes to stderr, so it is captured separately from the scan's stdout.
  ReportKivoStatus(s.status, 0);
  return testing::internal::GetCapturedStderr();
}

TEST(ReadOptions, FailureNamesTheLastTwoArguments) {
  Scan unknown({"prog", "-onam", "a.ixa", "-xyz", "b.ixa"});
  unknown.run();
  // The report quotes the two words before the failure, here the value "a.ixa" and the unknown
  // option.
  EXPECT_EQ(
      "\nMODULE   : KivoOption\nROUTINE  : ReadOptions\n    a.ixa -xyz ... \n"
      "Status = 6 -- NoOption: Unknown option\n",
      report_of(unknown));

  Scan missing({"prog", "-onam"});
  missing.run();
  EXPECT_EQ(
      "\nMODULE   : KivoOption\nROUTINE  : ReadOptions\n    -onam ... \n"
      "Status = 4 -- ScanEmpty: Unexpected end of argument list\n",
      report_of(missing));
}

TEST(ReadOptions, HelpStopsTheScan) {
  // All three stop with the counter at the help option, so the following "-onam" is never read and
  // Name keeps its default.
  for (const char* h : {"-h", "-H", "+h"}) {
    SCOPED_TRACE(h);
    Scan s({"prog", h, "-onam", "x"});
    s.run();
    EXPECT_EQ(StoppedAfterHelp, s.status);
    EXPECT_EQ(1, s.arg_no);
    if (h[0] == '+') {  // the long help goes on with versions, data types and options
      EXPECT_EQ(0u, s.out.find("\nMain    : prog V1\nUsage   : prog <usage>\n\nKivoDefinition "));
      EXPECT_NE(std::string::npos, s.out.find("\nList of options [<num of parameters>,<type>]"));
    } else {
      // The short help prints only the main and usage lines.
      EXPECT_EQ("\nMain    : prog V1\nUsage   : prog <usage>\n", s.out);
    }
    EXPECT_EQ(h[0] == '+' ? 1 : -1, s.cb->Help.I);
    EXPECT_EQ(h[0] == '+' ? 1 : 0, s.cb->Help.V);
    EXPECT_STREQ("datafile.ixa", s.ib[0].Name.V);
    EXPECT_EQ("\nStatus = 40 -- StoppedAfterHelp\n", report_of(s));
  }
}

TEST(ReadOptions, DebugLevelListsTheArguments) {
  Scan s({"prog", "+test", "-onam", "x.ixa", "pos"});
  s.run();
  EXPECT_EQ(Success, s.status);
  // The option tables and blocks follow; their listing is checked with the listings.
  EXPECT_EQ(0u, s.out.find("blk_no = 0, opt_no = 2, opt_onoff = -1\n"
                           "List : +test -onam x.ixa pos\n       CommandOption\t"))
      << s.out;
}

// ---------------------------------------------------------------------------------------
// Every row of both tables, driven through ReadOptions
// ---------------------------------------------------------------------------------------

// A value as it landed in a block: the text of V and the flag I.
struct Got {
  std::string value;
  int flag;
  // The defaulted comparison lets EXPECT_EQ compare vectors of Got, and PrintTo makes gtest print
  // a failure as text with its flag.
  bool operator==(const Got&) const = default;
};
void PrintTo(const Got& g, std::ostream* os) { *os << '"' << g.value << "\" I=" << g.flag; }

template <class R>
Got text(const R& r) {
  return {r.V, r.I};
}
Got num(const IO_long& r) { return {std::to_string(r.V), r.I}; }
Got real(const IO_float& r) {
  char buf[32];
  // %g prints 0.002 and 0.25 without trailing zeros, which the expected strings rely on.
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(r.V));
  return {buf, r.I};
}

using Reader = std::function<std::vector<Got>(const CommandBlock&, const ImageBlock&)>;

// One option given with a plus sign, the values that follow it, and where they must land.
struct RowCase {
  const char* code;
  std::vector<std::string> values;
  Reader read;
  std::vector<Got> expected;
  int status = Success;
};

// The data type name comes from the library, so the row case does not depend on how the name is
// spelled.
std::string type_name() { return ixa_datatype2string(FloatIEEE32); }

// Image options, given for the output block (+o<code>).
const std::vector<RowCase> kImageRowCases = {
    {"mod", {"o+fp"}, [](auto&, auto& b) { return std::vector{num(b.OpenMode)}; }, {{"6", 1}}},
    {"nam", {"n.ixa"}, [](auto&, auto& b) { return std::vector{text(b.Name)}; }, {{"n.ixa", 1}}},
    {"mem", {"-1"}, [](auto&, auto& b) { return std::vector{num(b.Memory)}; }, {{"-1", 1}}},
    {"fst", {"4"}, [](auto&, auto& b) { return std::vector{num(b.First)}; }, {{"4", 1}}},
    {"lst", {"5"}, [](auto&, auto& b) { return std::vector{num(b.Last)}; }, {{"5", 1}}},
    {"inc", {"2"}, [](auto&, auto& b) { return std::vector{num(b.Inc)}; }, {{"2", 1}}},
    {"min", {"a"}, [](auto&, auto& b) { return std::vector{text(b.MinClip)}; }, {{"a", 1}}},
    {"max", {"a"}, [](auto&, auto& b) { return std::vector{text(b.MaxClip)}; }, {{"a", 1}}},
    {"con", {"a"}, [](auto&, auto& b) { return std::vector{text(b.Const)}; }, {{"a", 1}}},
    {"fac", {"a"}, [](auto&, auto& b) { return std::vector{text(b.Factor)}; }, {{"a", 1}}},
    {"val", {"a"}, [](auto&, auto& b) { return std::vector{text(b.Val)}; }, {{"a", 1}}},
    {"err", {"a"}, [](auto&, auto& b) { return std::vector{text(b.ErrVal)}; }, {{"a", 1}}},
    {"bin",
     {"a", "b"},
     [](auto&, auto& b) {
       return std::vector{text(b.Bin[1]), text(b.Bin[2])};
     },
     {{"a", 1}, {"b", 1}}},
    {"ave", {}, [](auto&, auto& b) { return std::vector{num(b.Ave)}; }, {{"1", 1}}},
    {"gna",
     {"a", "b"},
     [](auto&, auto& b) {
       return std::vector{text(b.Gnaw[1]), text(b.Gnaw[2])};
     },
     {{"a", 1}, {"b", 1}}},
    {"tit", {"a b"}, [](auto&, auto& b) { return std::vector{text(b.Title)}; }, {{"a b", 1}}},
    {"time", {"a"}, [](auto&, auto& b) { return std::vector{text(b.Time)}; }, {{"a", 1}}},
    {"dim",
     {"a", "b"},
     [](auto&, auto& b) {
       return std::vector{text(b.Dim[1]), text(b.Dim[2])};
     },
     {{"a", 1}, {"b", 1}}},
    {"dum", {"a"}, [](auto&, auto& b) { return std::vector{text(b.Dummy)}; }, {{"a", 1}}},
    {"ddum", {"a"}, [](auto&, auto& b) { return std::vector{text(b.DDummy)}; }, {{"a", 1}}},
    {"off",
     {"a", "b"},
     [](auto&, auto& b) {
       return std::vector{text(b.Offset[1]), text(b.Offset[2])};
     },
     {{"a", 1}, {"b", 1}}},
    {"bis",
     {"a", "b"},
     [](auto&, auto& b) {
       return std::vector{text(b.BinSiz[1]), text(b.BinSiz[2])};
     },
     {{"a", 1}, {"b", 1}}},
    {"pix",
     {"a", "b"},
     [](auto&, auto& b) {
       return std::vector{text(b.PixSiz[1]), text(b.PixSiz[2])};
     },
     {{"a", 1}, {"b", 1}}},
    {"wvl", {"a"}, [](auto&, auto& b) { return std::vector{text(b.WaveLength)}; }, {{"a", 1}}},
    {"ori", {"a"}, [](auto&, auto& b) { return std::vector{text(b.Orientation)}; }, {{"a", 1}}},
    {"kori", {"a"}, [](auto&, auto& b) { return std::vector{text(b.IndexOrder)}; }, {{"a", 1}}},
    {"pro", {"waxs"}, [](auto&, auto& b) { return std::vector{num(b.Projection)}; }, {{"2", 1}}},
    {"axis",
     {"angle", "numerator"},
     [](auto&, auto& b) {
       return std::vector{num(b.AxisType[1]), num(b.AxisType[2])};
     },
     {{"2", 1}, {"3", 1}}},
    {"cen",
     {"a", "b"},
     [](auto&, auto& b) {
       return std::vector{text(b.Center[1]), text(b.Center[2])};
     },
     {{"a", 1}, {"b", 1}}},
    {"dis", {"a"}, [](auto&, auto& b) { return std::vector{text(b.SampleDistance)}; }, {{"a", 1}}},
    {"rot",
     {"a", "b", "c"},
     [](auto&, auto& b) {
       return std::vector{text(b.DetRot[1]), text(b.DetRot[2]), text(b.DetRot[3])};
     },
     {{"a", 1}, {"b", 1}, {"c", 1}}},
    {"bcen",
     {"a", "b"},
     [](auto&, auto& b) {
       return std::vector{text(b.BeamCenter[1]), text(b.BeamCenter[2])};
     },
     {{"a", 1}, {"b", 1}}},
    {"bdis", {"a"}, [](auto&, auto& b) { return std::vector{text(b.BeamDistance)}; }, {{"a", 1}}},
    {"tilt",
     {"a", "b", "c"},
     [](auto&, auto& b) {
       return std::vector{text(b.DetTilt[1]), text(b.DetTilt[2]), text(b.DetTilt[3])};
     },
     {{"a", 1}, {"b", 1}, {"c", 1}}},
};

// The framework's command options (+<code>).
const std::vector<RowCase> kCommandRowCases = {
    {"test",
     {},
     [](auto& c, auto&) {
       // TestBit has no flag, so 0 stands in the flag position and one "+test" gives level 1.
       return std::vector{Got{std::to_string(c.TestBit), 0}};
     },
     {{"1", 0}}},
    {"h",
     {},
     [](auto& c, auto&) { return std::vector{num(c.Help)}; },
     {{"1", 1}},
     StoppedAfterHelp},
    {"p", {}, [](auto& c, auto&) { return std::vector{num(c.Prompt)}; }, {{"1", 1}}},
    {"shft",
     {"a", "b"},
     [](auto& c, auto&) {
       return std::vector{text(c.Shift[1]), text(c.Shift[2])};
     },
     {{"a", 1}, {"b", 1}}},
    {"rsys",
     {"real"},
     [](auto& c, auto&) {
       // +rsys also carries its value to USys with I 0, while +usys leaves RSys at its default.
       return std::vector{num(c.RSys), num(c.USys)};
     },
     {{"5", 1}, {"5", 0}}},
    {"usys",
     {"real"},
     [](auto& c, auto&) {
       return std::vector{num(c.RSys), num(c.USys)};
     },
     {{"2", 0}, {"5", 1}}},
    {"gblk", {}, [](auto& c, auto&) { return std::vector{num(c.GeneralBlock)}; }, {{"1", 1}}},
    {"pass", {}, [](auto& c, auto&) { return std::vector{num(c.PassHeader)}; }, {{"1", 1}}},
    {"var", {}, [](auto& c, auto&) { return std::vector{num(c.CreateVariance)}; }, {{"1", 1}}},
    {"aa", {}, [](auto& c, auto&) { return std::vector{num(c.AntiAliased)}; }, {{"1", 1}}},
    {"vw", {}, [](auto& c, auto&) { return std::vector{num(c.VarianceWeight)}; }, {{"1", 1}}},
    {"type",
     {type_name()},
     [](auto& c, auto&) { return std::vector{num(c.OutputDataType)}; },
     {{std::to_string(FloatIEEE32), 1}}},
    {"dvo",
     {"3"},
     [](auto& c, auto&) { return std::vector{num(c.OutputDataValueOffset)}; },
     {{"3", 1}}},
    {"cmpr",
     {"gzip"},
     [](auto& c, auto&) { return std::vector{num(c.OutputCompression)}; },
     {{"2", 1}}},
    {"bibo",
     {"2"},
     [](auto& c, auto&) { return std::vector{num(c.BslInputByteOrder)}; },
     {{"2", 1}}},
    {"add", {"4"}, [](auto& c, auto&) { return std::vector{num(c.Add)}; }, {{"4", 1}}},
    {"pmin", {"0.25"}, [](auto& c, auto&) { return std::vector{real(c.IPMin)}; }, {{"0.25", 1}}},
    {"mlw", {"80"}, [](auto& c, auto&) { return std::vector{num(c.MaxLineWidth)}; }, {{"80", 1}}},
    {"mhs",
     {"512"},
     [](auto& c, auto&) { return std::vector{num(c.MinHeaderSize)}; },
     {{"512", 1}}},
    {"cori", {}, [](auto& c, auto&) { return std::vector{num(c.CommonOrientation)}; }, {{"0", 1}}},
    {"beam", {}, [](auto& c, auto&) { return std::vector{num(c.Beam)}; }, {{"1", 1}}},
};

// Finds a case by exact code; null means the table has a row that no case covers.
const RowCase* case_of(const std::vector<RowCase>& cases, const char* code) {
  for (const RowCase& c : cases)
    if (std::strcmp(c.code, code) == 0) return &c;
  return nullptr;
}

// Gives the option, its values and one positional word, and checks that the scan took
// exactly the option's values, left the word, and stored the values where they belong.
void drive(const RowCase& c, const std::string& word, int table_npar, Scan& s) {
  s.words = {"prog", word};
  s.words.insert(s.words.end(), c.values.begin(), c.values.end());
  s.words.push_back("pos");
  s.run();
  EXPECT_EQ(c.status, s.status);
  // The case must list exactly as many values as the table row declares.
  EXPECT_EQ(static_cast<int>(c.values.size()), table_npar) << "npar of the table row";
  // The option is word 1 and its values follow, so the counter stops at 1 + npar and "pos" is left
  // unread; help rows stop at 1 as well.
  EXPECT_EQ(1 + table_npar, s.arg_no) << "values consumed";
  EXPECT_EQ(c.expected, c.read(*s.cb, s.ib[0]));
}

TEST(OptionRows, EveryFixedRowTakesItsValues) {
  struct Table {
    const char* prefix;
    const std::vector<RowCase>* cases;
    bool image;
  };
  for (const Table& t :
       {Table{"+", &kCommandRowCases, false}, Table{"+o", &kImageRowCases, true}}) {
    // The rows as the tables list them; every one must have a case and every case a row.
    Scan rows({"prog"});
    // rows is never run, because ReadOptions releases the image table and io is null afterwards.
    const OptionDescriptor* table = t.image ? rows.cb->io : rows.cb->co;
    // The framework's command rows come before the program ranges, which start at NArgFst.
    const int last = t.image ? static_cast<int>(NImgLast) : static_cast<int>(NArgFst);
    int driven = 0;
    for (int row = 1; row < last; ++row) {
      SCOPED_TRACE(table[row].code);
      const RowCase* c = case_of(*t.cases, table[row].code);
      ASSERT_NE(nullptr, c) << "no case for row " << row;
      // A fresh Scan for each row keeps values set by one row from reaching the next.
      Scan s({});
      drive(*c, t.prefix + std::string(c->code), table[row].npar, s);
      ++driven;
    }
    // With every row required to have a case, an equal count means no case is left without a row.
    EXPECT_EQ(static_cast<int>(t.cases->size()), driven);
  }
  Ipolmin(0.5f);  // pmin changed the interpolation module's minimum
}

// Every program row, claimed under a code of its own, takes one value (flags none) into the
// element of its range's array.
TEST(OptionRows, EveryProgramRowTakesItsValue) {
  struct Range {
    int first, last;
    const char* value;
    std::function<Got(const CommandBlock&, int)> read;
    Got expected;
  };
  // Each program row gets a code of its own such as "x005" for row 5; flag ranges take no value,
  // and "2_mm" reads back as "0.002" through %g.
  const Range ranges[] = {
      {NArgFst, NArgLst, "2_mm", [](auto& c, int k) { return real(c.Arg[k]); }, {"0.002", 1}},
      {NFlexpFst, NFlexpLst, "", [](auto& c, int k) { return text(c.Flexp[k]); }, {"", 1}},
      {NNumFst, NNumLst, "2*3", [](auto& c, int k) { return num(c.Num[k]); }, {"6", 1}},
      {NLvexpFst, NLvexpLst, "2*x", [](auto& c, int k) { return text(c.Lvexp[k]); }, {"2*x", 1}},
      {NLinFst, NLinLst, "a b", [](auto& c, int k) { return text(c.Lin[k]); }, {"a b", 1}},
      {NFlgFst, NFlgLst, nullptr, [](auto& c, int k) { return num(c.Flg[k]); }, {"1", 1}},
  };
  for (const Range& r : ranges) {
    for (int row = r.first; row <= r.last; ++row) {
      SCOPED_TRACE(row);
      Scan s({});
      char code[IO_CodeLen];
      std::snprintf(code, sizeof code, "x%03d", row);
      s.claim(row, code);
      RowCase c{code, {}, nullptr, {}};
      if (r.value) c.values.push_back(r.value);
      s.words = {"prog", std::string("+") + code};
      s.words.insert(s.words.end(), c.values.begin(), c.values.end());
      s.words.push_back("pos");
      s.run();
      EXPECT_EQ(Success, s.status);
      EXPECT_EQ(1 + static_cast<int>(c.values.size()), s.arg_no) << "values consumed";
      // The element index is the row's offset in its range, so the first row of a range reads
      // element 0.
      EXPECT_EQ(r.expected, r.read(*s.cb, row - r.first));
    }
  }
}

}  // namespace
