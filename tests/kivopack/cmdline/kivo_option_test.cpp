#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ixaio.h"
#include "kivo_option.h"

namespace {

struct Blocks {
  std::unique_ptr<CommandBlock> cb = std::make_unique<CommandBlock>();
  std::unique_ptr<ImageBlock[]> ib = std::make_unique<ImageBlock[]>(3);
  explicit Blocks(int n = 3) { InitOptions("<usage>", "prog V1", nullptr, 1, cb.get(), ib.get(), n); }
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
  const IO_long* longs[] = {&cb.Help, &cb.Prompt, &cb.RSys, &cb.USys, &cb.GeneralBlock,
                            &cb.PassHeader, &cb.CreateVariance, &cb.AntiAliased,
                            &cb.VarianceWeight, &cb.OutputDataType, &cb.OutputDataValueOffset,
                            &cb.OutputCompression, &cb.BslInputByteOrder, &cb.MaxLineWidth,
                            &cb.MinHeaderSize, &cb.CommonOrientation, &cb.Beam, &cb.Add};
  for (const IO_long* v : longs) EXPECT_EQ(0, v->I);
  EXPECT_EQ(0, cb.IPMin.I);
  for (const IO_float& v : cb.Arg) EXPECT_EQ(0, v.I);
  for (const IO_flexp& v : cb.Flexp) EXPECT_STREQ("", v.V);
  for (const IO_line& v : cb.Lin) EXPECT_STREQ("", v.V);
  std::string version = std::string("# prog V1 V2.478 ") + ixaio_version();
  EXPECT_EQ(version, cb.KivoVersion);
  EXPECT_EQ(version, kivo_version(&cb));
}

TEST(InitOptions, ImageBlockDefaults) {
  Blocks b;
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
    const int flags[] = {ib.Name.I, ib.OpenMode.I, ib.First.I, ib.FFirst.I, ib.Dummy.I,
                         ib.Offset[1].I, ib.DetRot[3].I, ib.Projection.I, ib.AxisType[2].I,
                         ib.Ave.I, ib.Title.I};
    for (int f : flags) EXPECT_EQ(0, f);
  }
}

TEST(InitOptions, Tables) {
  Blocks b;
  const OptionDescriptor* co = b.cb->co;
  const OptionDescriptor* io = b.cb->io;
  ASSERT_NE(nullptr, co);
  ASSERT_NE(nullptr, io);
  struct Row { const OptionDescriptor* table; int row; const char* code; int ptyp; int npar; };
  const Row rows[] = {
      {co, NEmpty, "Cmd", IO_tpflag, 122},
      {co, NTestBit, "test", IO_tpflag, 0},   {co, NShift, "shft", IO_tpflexp, 2},
      {co, NUSys, "usys", IO_tprsys, 1},      {co, NOutputDataType, "type", IO_tplong, 1},
      {co, NIPMin, "pmin", IO_tpfloat, 1},    {co, NBeam, "beam", IO_tpflag, 0},
      {co, NArgFst, "", IO_tpfloat, 1},       {co, NFlexpLst, "", IO_tpflexp, 1},
      {co, NNumFst, "", IO_tplong, 1},        {co, NLvexpLst, "", IO_tplvexp, 1},
      {co, NLinFst, "", IO_tpline, 1},        {co, NFlgLst, "", IO_tpflag, 0},
      {co, NCmdLast, "", IO_tpnone, 0},
      {io, NImgEmpty, "Cmd", IO_tpflag, 35},  {io, NOpenMode, "mod", IO_tpmode, 1},
      {io, NBin, "bin", IO_tplvexp, 2},       {io, NAve, "ave", IO_tpflag, 0},
      {io, NIndexOrder, "kori", IO_tplvexp, 1}, {io, NProjection, "pro", IO_tppro, 1},
      {io, NAxisType, "axis", IO_tpaxis, 2},  {io, NDetRot, "rot", IO_tpflexp, 3},
      {io, NDetTilt, "tilt", IO_tpflexp, 3},  {io, NImgLast, "", IO_tpnone, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_STREQ(r.code, r.table[r.row].code);
    EXPECT_EQ(r.ptyp, r.table[r.row].ptyp);
    EXPECT_EQ(r.npar, r.table[r.row].npar);
  }
}

TEST(InitOptions, TableTooShortEndsTheProcess) {
  OptionDescriptor co[IO_CmdOptLen - 1];
  EXPECT_EXIT(InitCommandOptions(co, IO_CmdOptLen - 1), testing::ExitedWithCode(0), "");
  OptionDescriptor io[IO_ImgOptLen - 1];
  EXPECT_EXIT(InitImageOptions(io, IO_ImgOptLen - 1), testing::ExitedWithCode(0), "");
}

TEST(OptionNames, ReservedAndDuplicatedNames) {
  Blocks b;
  struct Case { const char* name; int refused; };
  const Case cases[] = {{"o", 1},     {"out", 1},   {"i1x", 1},  {"i0", 1},  {"i", 0},
                        {"in", 0},    {"test", 1},  {"shft", 1}, {"testx", 1}, {"tes", 0},
                        {"dis", 0},   {"norm", 0},  {"TEST", 0}, {"", 0}};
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
  EXPECT_STREQ("Kivo", reftostr(IO_Kivo));
  EXPECT_STREQ("Array", reftostr(IO_Array));
  EXPECT_STREQ("<unknown>", reftostr(IO_NoRSys));
  EXPECT_STREQ("<unknown>", reftostr(9));
  EXPECT_STREQ("Waxs", protostr(IO_ProWaxs));
  EXPECT_STREQ("<unknown>", protostr(0));
  EXPECT_STREQ("Numerator", axistostr(IO_AxisTypeNumerator));
  EXPECT_STREQ("<unknown>", axistostr(-1));
  struct Case { const char* text; long pro; long axis; };
  const Case cases[] = {{"kivo", IO_ProKivo, 0}, {"WAXS", IO_ProWaxs, 0}, {"Kiv", 0, 0},
                        {"kivox", 0, 0},         {"", 0, 0},            {"angle", 0, IO_AxisTypeAngle},
                        {"Distance", 0, IO_AxisTypeDistance},           {"dist", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.pro, strtopro(c.text));
    EXPECT_EQ(c.axis, strtoaxis(c.text));
  }
}

TEST(OptionVersions, Texts) {
  EXPECT_STREQ("KivoOption V6.78 2015-11-17", KivoOptionVersion());
  EXPECT_STREQ("V2.478", kivo_libversion());
  EXPECT_STREQ("", kivo_progversion(nullptr));
  EXPECT_STREQ("", kivo_version(nullptr));
}

}  // namespace
