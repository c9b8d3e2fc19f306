#include "kivo_option.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ixaio.h"

namespace {

// Owns one CommandBlock and a heap array of three ImageBlocks; n is passed to InitOptions as the
// image block count, and every test here uses the default of 3.
struct Blocks {
  std::unique_ptr<CommandBlock> cb = std::make_unique<CommandBlock>();
  std::unique_ptr<ImageBlock[]> ib = std::make_unique<ImageBlock[]>(3);
  explicit Blocks(int n = 3) {
    // The arguments reappear in the defaults test: "<usage>" becomes MainHelp, "prog V1" becomes
    // MainVersion, the null becomes MainName and the 1 becomes RejectNum.
    InitOptions("<usage>", "prog V1", nullptr, 1, cb.get(), ib.get(), n);
  }
  // Each InitOptions is paired with a FreeOptions on the same CommandBlock.
  ~Blocks() { FreeOptions(cb.get()); }
};

TEST(InitOptions, CommandBlockDefaults) {
  Blocks b;
  const CommandBlock& cb = *b.cb;
  EXPECT_EQ(nullptr, cb.MainName);
  EXPECT_STREQ("prog V1", cb.MainVersion);
  EXPECT_STREQ("<usage>", cb.MainHelp);
  EXPECT_EQ(stdin, cb.infile);
  EXPECT_EQ(b.ib.get(), cb.ib);
  EXPECT_EQ(3, cb.ImgBlkLen);
  EXPECT_EQ(1, cb.RejectNum);
  EXPECT_EQ(0, cb.TestBit);
  EXPECT_EQ(1, cb.Prompt.V);
  EXPECT_EQ(IO_Image, cb.RSys.V);
  EXPECT_EQ(IO_Image, cb.USys.V);
  EXPECT_EQ(1, cb.OutputCompression.V);
  EXPECT_EQ(1, cb.Add.V);
  EXPECT_FLOAT_EQ(0.5f, cb.IPMin.V);
  EXPECT_STREQ("2.0", cb.Shift[0].V);
  EXPECT_STREQ("0.0", cb.Shift[1].V);
  EXPECT_STREQ("0.0", cb.Shift[2].V);
  const IO_long* longs[] = {&cb.Help,
                            &cb.Prompt,
                            &cb.RSys,
                            &cb.USys,
                            &cb.GeneralBlock,
                            &cb.PassHeader,
                            &cb.CreateVariance,
                            &cb.AntiAliased,
                            &cb.VarianceWeight,
                            &cb.OutputDataType,
                            &cb.OutputDataValueOffset,
                            &cb.OutputCompression,
                            &cb.BslInputByteOrder,
                            &cb.MaxLineWidth,
                            &cb.MinHeaderSize,
                            &cb.CommonOrientation,
                            &cb.Beam,
                            &cb.Add};
  for (const IO_long* v : longs) EXPECT_EQ(0, v->I);
  EXPECT_EQ(0, cb.IPMin.I);
  for (const IO_float& v : cb.Arg) EXPECT_EQ(0, v.I);
  for (const IO_flexp& v : cb.Flexp) EXPECT_STREQ("", v.V);
  for (const IO_line& v : cb.Lin) EXPECT_STREQ("", v.V);
  // The expected text joins the program version passed to InitOptions, the library version
  // ("V2.478", the value kivo_libversion returns) and ixaio_version(); kivo_version must return
  // the same text that is stored in KivoVersion.
  std::string version = std::string("# prog V1 V2.478 ") + ixaio_version();
  EXPECT_EQ(version, cb.KivoVersion);
  EXPECT_EQ(version, kivo_version(&cb));
}

TEST(InitOptions, ImageBlockDefaults) {
  Blocks b;
  // All blocks get the same defaults except blkno, which equals the block's index.
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const ImageBlock& ib = b.ib[n];
    EXPECT_EQ(n, ib.blkno);
    EXPECT_EQ(-1, ib.Stream);
    EXPECT_EQ(1, ib.FileNumber);
    EXPECT_STREQ("datafile.ixa", ib.Name.V);
    EXPECT_EQ(IO_ImageProtect, ib.OpenMode.V);
    EXPECT_EQ(1, ib.Memory.V);
    EXPECT_EQ(1, ib.First.V);
    EXPECT_EQ(1, ib.FLast.V);
    EXPECT_STREQ("-inf", ib.MinClip.V);
    EXPECT_STREQ("inf", ib.MaxClip.V);
    EXPECT_STREQ("1.0", ib.Factor.V);
    EXPECT_STREQ("2", ib.Bin[0].V);
    EXPECT_STREQ("0", ib.Gnaw[1].V);
    EXPECT_STREQ("1", ib.Dim[2].V);
    EXPECT_STREQ("0.5", ib.DDummy.V);
    EXPECT_STREQ("1", ib.PixSiz[1].V);
    EXPECT_STREQ("1", ib.SampleDistance.V);
    EXPECT_STREQ("1e-10", ib.WaveLength.V);
    EXPECT_STREQ("3", ib.DetRot[0].V);
    EXPECT_STREQ("0", ib.DetRot[3].V);
    EXPECT_STREQ("1", ib.Orientation.V);
    EXPECT_STREQ("", ib.IndexOrder.V);
    EXPECT_EQ(IO_ProKivo, ib.Projection.V);
    EXPECT_EQ(0, ib.AxisType[0].V);
    EXPECT_EQ(IO_AxisTypeDistance, ib.AxisType[2].V);
    EXPECT_STREQ("", ib.BeamCenter[1].V);
    EXPECT_STREQ("", ib.DetTilt[3].V);
    EXPECT_EQ(1, ib.Ave.V);
    const int flags[] = {ib.Name.I,        ib.OpenMode.I,  ib.First.I,     ib.FFirst.I,
                         ib.Dummy.I,       ib.Offset[1].I, ib.DetRot[3].I, ib.Projection.I,
                         ib.AxisType[2].I, ib.Ave.I,       ib.Title.I};
    for (int f : flags) EXPECT_EQ(0, f);
  }
}

// The rows themselves are driven one by one through the scanner (kivo_option_scan_test);
// here the frame of both tables: header, terminator, and program rows that start free.
TEST(InitOptions, Tables) {
  Blocks b;
  const OptionDescriptor* co = b.cb->co;
  const OptionDescriptor* io = b.cb->io;
  ASSERT_NE(nullptr, co);
  ASSERT_NE(nullptr, io);
  struct Frame {
    const OptionDescriptor* table;
    int last;
  };
  // Both tables share one frame. Row 0 has code "Cmd", type flag, and an npar equal to the index
  // of the terminator row. The terminator row has an empty code and type none. Every row between
  // them has a code, except command rows from NArgFst on, which stay empty until a program claims
  // them.
  for (const Frame& f : {Frame{co, NCmdLast}, Frame{io, NImgLast}}) {
    SCOPED_TRACE(f.last);
    EXPECT_STREQ("Cmd", f.table[0].code);
    EXPECT_EQ(IO_tpflag, f.table[0].ptyp);
    EXPECT_EQ(f.last, f.table[0].npar);
    EXPECT_STREQ("", f.table[f.last].code);
    EXPECT_EQ(IO_tpnone, f.table[f.last].ptyp);
    for (int row = 1; row < f.last; ++row) {
      const bool program_row = f.table == co && row >= NArgFst;
      EXPECT_EQ(program_row, f.table[row].code[0] == '\0') << "row " << row;
    }
  }
}

// A table one row shorter than required makes the init function end the process with exit code 0;
// EXPECT_EXIT runs it in a child, and the empty pattern accepts any stderr.
TEST(InitOptions, TableTooShortEndsTheProcess) {
  OptionDescriptor co[IO_CmdOptLen - 1];
  EXPECT_EXIT(InitCommandOptions(co, IO_CmdOptLen - 1), testing::ExitedWithCode(0), "");
  OptionDescriptor io[IO_ImgOptLen - 1];
  EXPECT_EXIT(InitImageOptions(io, IO_ImgOptLen - 1), testing::ExitedWithCode(0), "");
}

TEST(OptionNames, ReservedAndDuplicatedNames) {
  Blocks b;
  struct Case {
    const char* name;
    int refused;
  };
  // Image and output codes ("o", "out", "i0", "i1x") and built-in codes ("test", "shft") are
  // refused. "testx" is refused because names are compared on their first four characters, while
  // the shorter "tes" is accepted. Matching is case-sensitive, so "TEST" is accepted; "dis" and
  // the empty name are accepted as well.
  const Case cases[] = {{"o", 1},   {"out", 1},  {"i1x", 1},  {"i0", 1},    {"i", 0},
                        {"in", 0},  {"test", 1}, {"shft", 1}, {"testx", 1}, {"tes", 0},
                        {"dis", 0}, {"norm", 0}, {"TEST", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.refused, CheckOptionDuplication(b.cb.get(), c.name));
  }
  EXPECT_EQ(0, CheckOptionDuplication(b.cb.get(), nullptr));
  EXPECT_TRUE(IsInputOption("i9nam"));
  EXPECT_FALSE(IsInputOption("i"));
  EXPECT_TRUE(IsOutputOption("onam"));
  EXPECT_FALSE(IsOutputOption(nullptr));
}

TEST(OptionNames, Conversions) {
  // Any value outside a converter's known set, such as IO_NoRSys, 9, 0 or -1, yields "<unknown>"
  // rather than an empty string.
  EXPECT_STREQ("Kivo", reftostr(IO_Kivo));
  EXPECT_STREQ("Array", reftostr(IO_Array));
  EXPECT_STREQ("<unknown>", reftostr(IO_NoRSys));
  EXPECT_STREQ("<unknown>", reftostr(9));
  EXPECT_STREQ("Waxs", protostr(IO_ProWaxs));
  EXPECT_STREQ("<unknown>", protostr(0));
  EXPECT_STREQ("Numerator", axistostr(IO_AxisTypeNumerator));
  EXPECT_STREQ("<unknown>", axistostr(-1));
  struct Case {
    const char* text;
    long pro;
    long axis;
  };
  // Only whole words match, in any case: "kivo", "WAXS" and "Distance" map to their values, while
  // the prefixes "Kiv" and "dist", the longer "kivox" and the empty text all give 0. No text maps
  // under both converters.
  const Case cases[] = {{"kivo", IO_ProKivo, 0},
                        {"WAXS", IO_ProWaxs, 0},
                        {"Kiv", 0, 0},
                        {"kivox", 0, 0},
                        {"", 0, 0},
                        {"angle", 0, IO_AxisTypeAngle},
                        {"Distance", 0, IO_AxisTypeDistance},
                        {"dist", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.pro, strtopro(c.text));
    EXPECT_EQ(c.axis, strtoaxis(c.text));
  }
}

TEST(OptionVersions, Texts) {
  EXPECT_STREQ("KivoOption V6.78 2015-11-17", KivoOptionVersion());
  EXPECT_STREQ("V2.478", kivo_libversion());
  // A null CommandBlock yields empty texts from both version readers.
  EXPECT_STREQ("", kivo_progversion(nullptr));
  EXPECT_STREQ("", kivo_version(nullptr));
}

}  // namespace
