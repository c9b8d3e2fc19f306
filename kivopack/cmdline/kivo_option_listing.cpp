// Listings of the option tables and option blocks.
#include <cstdio>
#include <string>

#include "ixaio.h"
#include "kivo_listing.h"
#include "kivo_option.h"

namespace {

// Letters of the parameter kinds in the help list, indexed by kind.
constexpr char kKindLetters[] = {'?', '+', 's', 'd', 'D', 'f', 'F', 'M', 'R', 'P', 'A'};

// Any kind outside the table, whether negative or 11 and above, gives '?', the same letter as kind
// 0. For example, ptyp 3 gives 'd'.
char kind_letter(int ptyp) {
  return ptyp >= 0 && ptyp < static_cast<int>(sizeof kKindLetters) ? kKindLetters[ptyp] : '?';
}

// What one listed field holds: a text or a number, and its is-set flag.
struct Field {
  // kind chooses which member reaches printf: text for Text, and number for Number and Hex.
  enum Kind { Text, Number, Hex } kind;
  const char* text;
  long number;
  int I;
};

// Serves every record whose V is a text, such as line and expression records. number is left at 0
// because Text fields never print it.
template <class T>
Field text(const T& value) {
  return {Field::Text, value.V, 0, value.I};
}
Field number(const IO_long& value) { return {Field::Number, nullptr, value.V, value.I}; }
Field hex(const IO_long& value) { return {Field::Hex, nullptr, value.V, value.I}; }

// One line of a block listing: its format and how to get its field.
template <class Block>
struct Line {
  // The command formats take the block name before the value. The image formats take the name and
  // then the block number.
  const char* format;
  Field (*field)(const Block&);
};

// Only values strictly between InValidDType and EndDType are cast to the enum. Anything else, the
// two bounds included, is listed under the invalid type's name.
const char* datatype_name(long type) {
  return ixa_datatype2string(type > InValidDType && type < EndDType ? static_cast<DType>(type)
                                                                    : InValidDType);
}

const char* compression_name(long compression) {
  return ixa_compression2string(compression > InValidDCompression && compression < EndDCompression
                                    ? static_cast<DCompression>(compression)
                                    : InValidDCompression);
}

// The fields of the command block in the order of the listing; the data type and the
// compression are printed by name.
const Line<CommandBlock> kCommandLines[] = {
    {"%s.Prompt.V                = %ld\n", [](const CommandBlock& b) { return number(b.Prompt); }},
    {"%s.Help.V                  = %ld\n", [](const CommandBlock& b) { return number(b.Help); }},
    {"%s.Shift[1].V              = %s\n", [](const CommandBlock& b) { return text(b.Shift[1]); }},
    {"%s.Shift[2].V              = %s\n", [](const CommandBlock& b) { return text(b.Shift[2]); }},
    {"%s.RSys.V                  = %ld\n", [](const CommandBlock& b) { return number(b.RSys); }},
    {"%s.USys.V                  = %ld\n", [](const CommandBlock& b) { return number(b.USys); }},
    {"%s.GeneralBlock.V          = %ld\n",
     [](const CommandBlock& b) { return number(b.GeneralBlock); }},
    {"%s.PassHeader.V            = %ld\n",
     [](const CommandBlock& b) { return number(b.PassHeader); }},
    {"%s.CreateVariance.V        = %ld\n",
     [](const CommandBlock& b) { return number(b.CreateVariance); }},
    {"%s.AntiAliased.V           = %ld\n",
     [](const CommandBlock& b) { return number(b.AntiAliased); }},
    {"%s.VarianceWeight.V        = %ld\n",
     [](const CommandBlock& b) { return number(b.VarianceWeight); }},
    {"%s.OutputDataType.V        = %s\n",
     [](const CommandBlock& b) {
       // The stored long is shown as a name, which is why this line's format uses %s rather than
       // %ld.
       return Field{Field::Text, datatype_name(b.OutputDataType.V), 0, b.OutputDataType.I};
     }},
    {"%s.OutputDataValueOffset.V = %ld\n",
     [](const CommandBlock& b) { return number(b.OutputDataValueOffset); }},
    {"%s.OutputCompression.V     = %s\n",
     [](const CommandBlock& b) {
       return Field{Field::Text, compression_name(b.OutputCompression.V), 0, b.OutputCompression.I};
     }},
    {"%s.BslInputByteOrder.V     = %ld\n",
     [](const CommandBlock& b) { return number(b.BslInputByteOrder); }},
    {"%s.MaxLineWidth.V          = %ld\n",
     [](const CommandBlock& b) { return number(b.MaxLineWidth); }},
    {"%s.MinHeaderSize.V         = %ld\n",
     [](const CommandBlock& b) { return number(b.MinHeaderSize); }},
    {"%s.CommonOrientation.V     = %ld\n",
     [](const CommandBlock& b) { return number(b.CommonOrientation); }},
    {"%s.Beam.V                  = %ld\n", [](const CommandBlock& b) { return number(b.Beam); }},
    {"%s.Add.V                   = %ld\n", [](const CommandBlock& b) { return number(b.Add); }},
};

// Array members are listed from element 1, because elements 1 to npar hold the values and element
// 0 can hold the count.
const Line<ImageBlock> kImageLines[] = {
    {"%s[%d].Name.V      = %s\n", [](const ImageBlock& b) { return text(b.Name); }},
    {"%s[%d].FFirst.V    = %ld\n", [](const ImageBlock& b) { return number(b.FFirst); }},
    {"%s[%d].FLast.V     = %ld\n", [](const ImageBlock& b) { return number(b.FLast); }},
    {"%s[%d].FInc.V      = %ld\n", [](const ImageBlock& b) { return number(b.FInc); }},
    {"%s[%d].OpenMode.V  = %#lx\n", [](const ImageBlock& b) { return hex(b.OpenMode); }},
    {"%s[%d].Memory.V    = %ld\n", [](const ImageBlock& b) { return number(b.Memory); }},
    {"%s[%d].First.V     = %ld\n", [](const ImageBlock& b) { return number(b.First); }},
    {"%s[%d].Last.V      = %ld\n", [](const ImageBlock& b) { return number(b.Last); }},
    {"%s[%d].Inc.V       = %ld\n", [](const ImageBlock& b) { return number(b.Inc); }},
    {"%s[%d].MinClip.V   = %s\n", [](const ImageBlock& b) { return text(b.MinClip); }},
    {"%s[%d].MaxClip.V   = %s\n", [](const ImageBlock& b) { return text(b.MaxClip); }},
    {"%s[%d].Const.V     = %s\n", [](const ImageBlock& b) { return text(b.Const); }},
    {"%s[%d] Factor.V    = %s\n", [](const ImageBlock& b) { return text(b.Factor); }},
    {"%s[%d] Val.V       = %s\n", [](const ImageBlock& b) { return text(b.Val); }},
    {"%s[%d] ErrVal.V    = %s\n", [](const ImageBlock& b) { return text(b.ErrVal); }},
    {"%s[%d].Bin[1].V    = %s\n", [](const ImageBlock& b) { return text(b.Bin[1]); }},
    {"%s[%d].Bin[2].V    = %s\n", [](const ImageBlock& b) { return text(b.Bin[2]); }},
    {"%s[%d].Ave.V       = %ld\n", [](const ImageBlock& b) { return number(b.Ave); }},
    {"%s[%d].Gnaw[1].V   = %s\n", [](const ImageBlock& b) { return text(b.Gnaw[1]); }},
    {"%s[%d].Gnaw[2].V   = %s\n", [](const ImageBlock& b) { return text(b.Gnaw[2]); }},
    {"%s[%d].Title.V     = %s\n", [](const ImageBlock& b) { return text(b.Title); }},
    {"%s[%d].Time.V      = %s\n", [](const ImageBlock& b) { return text(b.Time); }},
    {"%s[%d].Dim[1].V    = %s\n", [](const ImageBlock& b) { return text(b.Dim[1]); }},
    {"%s[%d].Dim[2].V    = %s\n", [](const ImageBlock& b) { return text(b.Dim[2]); }},
    {"%s[%d].Dummy.V     = %s\n", [](const ImageBlock& b) { return text(b.Dummy); }},
    {"%s[%d].DDummy.V    = %s\n", [](const ImageBlock& b) { return text(b.DDummy); }},
    {"%s[%d].Offset[1].V = %s\n", [](const ImageBlock& b) { return text(b.Offset[1]); }},
    {"%s[%d].Offset[2].V = %s\n", [](const ImageBlock& b) { return text(b.Offset[2]); }},
    {"%s[%d].BinSiz[1].V = %s\n", [](const ImageBlock& b) { return text(b.BinSiz[1]); }},
    {"%s[%d].BinSiz[2].V = %s\n", [](const ImageBlock& b) { return text(b.BinSiz[2]); }},
    {"%s[%d].PixSiz[1].V = %s\n", [](const ImageBlock& b) { return text(b.PixSiz[1]); }},
    {"%s[%d].PixSiz[2].V = %s\n", [](const ImageBlock& b) { return text(b.PixSiz[2]); }},
    {"%s[%d].WaveLength.V = %s\n", [](const ImageBlock& b) { return text(b.WaveLength); }},
    {"%s[%d].Orientation.V    = %s\n", [](const ImageBlock& b) { return text(b.Orientation); }},
    {"%s[%d].IndexOrder.V      = %s\n", [](const ImageBlock& b) { return text(b.IndexOrder); }},
    {"%s[%d].Projection.V     = %ld\n", [](const ImageBlock& b) { return number(b.Projection); }},
    {"%s[%d].AxisType[1].V    = %ld\n", [](const ImageBlock& b) { return number(b.AxisType[1]); }},
    {"%s[%d].AxisType[2].V    = %ld\n", [](const ImageBlock& b) { return number(b.AxisType[2]); }},
    {"%s[%d].Center[1].V = %s\n", [](const ImageBlock& b) { return text(b.Center[1]); }},
    {"%s[%d].Center[2].V = %s\n", [](const ImageBlock& b) { return text(b.Center[2]); }},
    {"%s[%d].SampleDistance.V = %s\n", [](const ImageBlock& b) { return text(b.SampleDistance); }},
    {"%s[%d].DetRot[1].V = %s\n", [](const ImageBlock& b) { return text(b.DetRot[1]); }},
    {"%s[%d].DetRot[2].V = %s\n", [](const ImageBlock& b) { return text(b.DetRot[2]); }},
    {"%s[%d].DetRot[3].V = %s\n", [](const ImageBlock& b) { return text(b.DetRot[3]); }},
    {"%s[%d].BeamCenter[1].V = %s\n", [](const ImageBlock& b) { return text(b.BeamCenter[1]); }},
    {"%s[%d].BeamCenter[2].V = %s\n", [](const ImageBlock& b) { return text(b.BeamCenter[2]); }},
    {"%s[%d].BeamDistance.V = %s\n", [](const ImageBlock& b) { return text(b.BeamDistance); }},
    {"%s[%d].DetTilt[1].V = %s\n", [](const ImageBlock& b) { return text(b.DetTilt[1]); }},
    {"%s[%d].DetTilt[2].V = %s\n", [](const ImageBlock& b) { return text(b.DetTilt[2]); }},
    {"%s[%d].DetTilt[3].V = %s\n", [](const ImageBlock& b) { return text(b.DetTilt[3]); }},
};

}  // namespace

// Row 0's npar is used as the table length, so rows 1 to npar-1 are scanned. Rows with an empty
// code, such as unclaimed program rows, and rows whose code starts with '#' are left out.
void ShowOptions(const char* prefix, const OptionDescriptor dsc[]) {
  if (!dsc) return;
  const std::string pre = prefix ? prefix : "";
  int listed = 0;
  for (int row = 1; row < dsc[0].npar; ++row) {
    const OptionDescriptor& d = dsc[row];
    if (d.code[0] == '\0' || d.code[0] == '#') continue;
    // A new line is started before every fourth listed entry. Counting only the listed rows keeps
    // the grid even when rows are skipped.
    if (listed % 4 == 0) printf(" \n ");
    ++listed;
    // The prefix is joined to the code, so with prefix -o the row mod prints as -omod, followed by
    // its value count and kind letter.
    printf("%10s [% 1d, %c]", (pre + d.code).c_str(), d.npar, kind_letter(d.ptyp));
  }
  printf("\n");
}

void ShowDataTypes() {
  printf("\n%s\n", "Conversion of file data types to internal data types");
  ixa_showdatatypes(0);
}

// The header prints even for a null table. Rows 0 to dscl-2 are listed, so when dscl is the table
// length, the terminator row in the last slot is left out.
void PrintOptions(const char* dname, const OptionDescriptor dsc[], int dscl) {
  const char* name = dname ? dname : "";
  printf("%20s\t\t    code      ptyp\t   npar      poff\n", name);
  if (!dsc) return;
  for (int row = 0; row <= dscl - 2; ++row) {
    const OptionDescriptor& d = dsc[row];
    // Only empty codes are skipped here, so rows starting with '#' that ShowOptions hides do
    // appear in this listing.
    if (d.code[0] == '\0') continue;
    printf("%20s[% 4d] %9s %9d % 9d\n", name, row, d.code, d.ptyp, d.npar);
  }
}

// Fields come in kCommandLines order, and only set ones print. There is no Hex entry among the
// command lines, so a non-Text field is always a long.
void PrintCommandBlock(const CommandBlock* cb) {
  if (!cb) return;
  const char* name = "CommandBlock";
  for (const Line<CommandBlock>& line : kCommandLines) {
    const Field f = line.field(*cb);
    if (!f.I) continue;
    if (f.kind == Field::Text)
      printf(line.format, name, f.text);
    else
      printf(line.format, name, f.number);
  }
  // IPMin is a float record, which Field cannot carry, so it is printed outside the table.
  if (cb->IPMin.I) printf("%s.IPMin.V                 = %g\n", name, cb->IPMin.V);
  // The program arrays are printed from index 0 because element i is the value of row first+i of
  // its range. For example, Arg[0] belongs to row NArgFst.
  for (int i = 0; i < IO_MaxFloatOpt; ++i)
    if (cb->Arg[i].I) printf("%s.Arg[%d].V\t         = %e\n", name, i, cb->Arg[i].V);
  for (int i = 0; i < IO_MaxFlexpOpt; ++i)
    if (cb->Flexp[i].I) printf("%s.Flexp[%d].V          = %s\n", name, i, cb->Flexp[i].V);
  for (int i = 0; i < IO_MaxIntOpt; ++i)
    if (cb->Num[i].I) printf("%s.Num[%d].V\t         = %ld\n", name, i, cb->Num[i].V);
  for (int i = 0; i < IO_MaxLvexpOpt; ++i)
    if (cb->Lvexp[i].I) printf("%s.Lvexp[%d].V          = %s\n", name, i, cb->Lvexp[i].V);
  for (int i = 0; i < IO_MaxLineOpt; ++i)
    if (cb->Lin[i].I) printf("%s.Lin[%d].V\t         = %s\n", name, i, cb->Lin[i].V);
  for (int i = 0; i < IO_MaxFlagOpt; ++i)
    if (cb->Flg[i].I) printf("%s.Flg[%d].V              = %ld\n", name, i, cb->Flg[i].V);
}

// The header line with blkno prints even when none of the block's fields is set.
void PrintImageBlock(const ImageBlock* ib) {
  if (!ib) return;
  const char* name = "ImageBlock";
  printf("Image Block (blkno = %d)\n", ib->blkno);
  for (const Line<ImageBlock>& line : kImageLines) {
    const Field f = line.field(*ib);
    if (!f.I) continue;
    switch (f.kind) {
      case Field::Text:
        printf(line.format, name, ib->blkno, f.text);
        break;
      case Field::Number:
        printf(line.format, name, ib->blkno, f.number);
        break;
      case Field::Hex:
        // Cast because %#lx expects an unsigned long. A value of 0 prints as plain 0, since '#'
        // adds the 0x prefix only to nonzero values.
        printf(line.format, name, ib->blkno, static_cast<unsigned long>(f.number));
        break;
    }
  }
}

// A null pcb prints nothing, and a null ib prints only the command block. Otherwise ib must hold
// at least ImgBlkLen blocks, since that many are read.
void PrintBlocks(const CommandBlock* pcb, const ImageBlock ib[]) {
  if (!pcb) return;
  PrintCommandBlock(pcb);
  if (!ib) return;
  for (int i = 0; i < pcb->ImgBlkLen; ++i) PrintImageBlock(&ib[i]);
}
