// Listings of option tables and blocks, word for word, and the listing that the option
// scanner prints at a debug level above 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ixaio.h"
#include "kivo_listing.h"
#include "kivo_option.h"

namespace {

// Row 0 says rows 1..7 are searched; row 2 is free, row 3 a comment, row 7 of an unknown
// kind, row 8 is beyond the row count.
const OptionDescriptor kTable[] = {
    {"Cmd", 1, 8},        {"ab", IO_tpline, 1},  {"", IO_tplong, 1},
    {"#c", IO_tplong, 1}, {"flg", IO_tpflag, 0}, {"lv", IO_tplvexp, 2},
    {"md", IO_tpmode, 1}, {"zz", 42, 1},         {"no", IO_tpline, 1},
    {"", 0, 0},
};

// Rows with an empty code, rows whose code starts with '#' and rows beyond the row count are left
// out; each entry shows npar and a one-letter kind, with '?' for a kind the listing does not know.
TEST(Listings, ShowOptionsFourEntriesALine) {
  testing::internal::CaptureStdout();
  ShowOptions("-", kTable);
  EXPECT_EQ(
      " \n        -ab [ 1, s]      -flg [ 0, +]       -lv [ 2, D]       -md [ 1, M] \n "
      "       -zz [ 1, ?]\n",
      testing::internal::GetCapturedStdout());
}

// A program flag claimed in row NFlgFst is listed among the framework's own rows, such as shft
// with two parameters.
TEST(Listings, ShowOptionsOfAProgramFlag) {
  CommandBlock cb;
  ImageBlock ib[1];
  InitOptions("", "", nullptr, 1, &cb, ib, 1);
  // The claimed code and npar are set by hand, as a program's definitions would set them after
  // InitOptions.
  std::snprintf(cb.co[NFlgFst].code, IO_CodeLen, "norm");
  cb.co[NFlgFst].npar = 1;
  testing::internal::CaptureStdout();
  ShowOptions("-", cb.co);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("     -norm [ 1, +]")) << out;
  EXPECT_NE(std::string::npos, out.find("     -shft [ 2, F]")) << out;
  FreeOptions(&cb);
}

// The count 4 covers rows 0 to 3, but only rows 0 and 1 are printed, because row 2 has no code and
// row 3 is a comment; ptyp is printed as a number, not as the letter ShowOptions uses.
TEST(Listings, PrintOptionsRowsWithACode) {
  testing::internal::CaptureStdout();
  PrintOptions("T", kTable, 4);
  EXPECT_EQ(
      "                   T\t\t    code      ptyp\t   npar      poff\n"
      "                   T[   0]       Cmd         1         8\n"
      "                   T[   1]        ab         2         1\n",
      testing::internal::GetCapturedStdout());
}

// Blocks that no option has touched print only their heading line.
TEST(Listings, FreshBlocksListOnlyTheirHeads) {
  CommandBlock cb;
  ImageBlock ib[2];
  InitOptions("", "", nullptr, 1, &cb, ib, 2);
  testing::internal::CaptureStdout();
  PrintBlocks(&cb, ib);
  EXPECT_EQ("Image Block (blkno = 0)\nImage Block (blkno = 1)\n",
            testing::internal::GetCapturedStdout());
  FreeOptions(&cb);
}

TEST(Listings, CommandBlockValuesThatAreSet) {
  CommandBlock cb;
  ImageBlock ib[1];
  InitOptions("", "", nullptr, 1, &cb, ib, 1);
  cb.OutputDataType = {2, 1};
  cb.OutputCompression = {999, -1};  // not a compression: the library's name for none
  cb.IPMin = {0.25f, 1};
  cb.Arg[3] = {1.5f, 1};
  cb.Flexp[0] = {"2*pi", 1};
  cb.Num[9] = {-4, -1};
  cb.Lvexp[1] = {"[Dim_1]", 1};
  cb.Lin[2] = {"text", 1};
  cb.Flg[0] = {1, 1};
  // V is left at its initial value, so the listing shows "0.0" for a member that is set only
  // through its flag.
  cb.Shift[2].I = 1;
  testing::internal::CaptureStdout();
  PrintCommandBlock(&cb);
  const std::string expected =
      std::string("CommandBlock.Shift[2].V              = 0.0\n") +
      "CommandBlock.OutputDataType.V        = " + ixa_datatype2string(static_cast<DType>(2)) +
      "\n" +
      "CommandBlock.OutputCompression.V     = " + ixa_compression2string(InValidDCompression) +
      "\n" +
      "CommandBlock.IPMin.V                 = 0.25\n"
      "CommandBlock.Arg[3].V\t         = 1.500000e+00\n"
      "CommandBlock.Flexp[0].V          = 2*pi\n"
      "CommandBlock.Num[9].V\t         = -4\n"
      "CommandBlock.Lvexp[1].V          = [Dim_1]\n"
      "CommandBlock.Lin[2].V\t         = text\n"
      "CommandBlock.Flg[0].V              = 1\n";
  EXPECT_EQ(expected, testing::internal::GetCapturedStdout());
  FreeOptions(&cb);
}

// At a debug level above 0 the scanner lists both tables (the image table before it is
// released) and every block with the values that the options set.
TEST(Listings, ReadOptionsListsTablesAndBlocks) {
  CommandBlock cb;
  ImageBlock ib[1];
  InitOptions("", "", nullptr, 1, &cb, ib, 1);
  // "+test" raises the debug level, so the scan prints its listing. "-ooff 1 =" and "-oaxis angle
  // =" set the first parameter and leave the second one as a wildcard.
  std::vector<std::string> words = {"prog",  "+test", "+p",     "-rsys", "real", "-onam",
                                    "x.ixa", "-omod", "n",      "-ofac", "2",    "-ooff",
                                    "1",     "=",     "-oaxis", "angle", "=",    "pos"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // The list ends with a null pointer, as a main's argv does.
  argv.push_back(nullptr);
  int arg_no = 0, status = -99;
  testing::internal::CaptureStdout();
  ReadOptions(argv.data(), &arg_no, &cb, ib, &status);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Success, status);
  EXPECT_EQ(nullptr, cb.io);
  // This is the last row of the image option table; everything printed after it must be the
  // listing of the blocks.
  const std::string tables_end = "         ImageOption[  34]      tilt         6         3\n";
  const std::string blocks =
      "CommandBlock.Prompt.V                = 1\n"
      "CommandBlock.RSys.V                  = 5\n"
      "Image Block (blkno = 0)\n"
      "ImageBlock[0].Name.V      = x.ixa\n"
      "ImageBlock[0].OpenMode.V  = 0x1\n"
      "ImageBlock[0] Factor.V    = 2\n"
      "ImageBlock[0].Offset[1].V = 1\n"
      "ImageBlock[0].AxisType[1].V    = 2\n";
  EXPECT_NE(std::string::npos,
            out.find("       CommandOption[   1]      test         1         0\n"))
      << out;
  const std::size_t at = out.find(tables_end);
  ASSERT_NE(std::string::npos, at) << out;
  EXPECT_EQ(blocks, out.substr(at + tables_end.size())) << out;
  FreeOptions(&cb);
}

}  // namespace
