// Private tables and helpers shared by the sources of the KivoOption module, and by
// KivoParameter, which claims the program rows of the command table.
#ifndef ORBIS_KIVO_OPTION_INTERNAL_H
#define ORBIS_KIVO_OPTION_INTERNAL_H

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "kivo_option.h"

namespace kivo_option_internal {

// Module name in error reports.
constexpr const char* SOName = "KivoOption";
// A named value of one of the special option kinds. name is what listings print,
// keyword what the user types (compared in lower case).
struct NamedValue {
  long value;
  const char* name;
  const char* keyword;
};

// Reference systems in the order the hint lists them.
constexpr NamedValue kRefSystems[] = {
    {IO_Array, "Array", "array"},       {IO_Image, "Image", "image"},
    {IO_Center, "Center", "center"},    {IO_Region, "Region", "region"},
    {IO_Real, "Real", "real"},          {IO_Normal, "Normal", "normal"},
    {IO_Tangens, "Tangens", "tangens"}, {IO_Kivo, "Kivo", "kivo"},
};

constexpr NamedValue kProjections[] = {
    {IO_ProKivo, "Kivo", "kivo"},
    {IO_ProWaxs, "Waxs", "waxs"},
};

constexpr NamedValue kAxisTypes[] = {
    {IO_AxisTypeDistance, "Distance", "distance"},
    {IO_AxisTypeAngle, "Angle", "angle"},
    {IO_AxisTypeNumerator, "Numerator", "numerator"},
};

// Open modes in the order the hint lists them.
constexpr NamedValue kOpenModes[] = {
    {IO_New | IO_FileProtect, "n+fp", "n+fp"},
    {IO_New | IO_ImageProtect, "n+ip", "n+ip"},
    {IO_New, "n", "n"},
    {IO_Old | IO_FileProtect, "o+fp", "o+fp"},
    {IO_Old | IO_ImageProtect, "o+ip", "o+ip"},
    {IO_Old, "o", "o"},
    {IO_FileProtect, "a+fp", "a+fp"},
    {IO_ImageProtect, "a+ip", "a+ip"},
    {0, "a", "a"},
};

// ---------------------------------------------------------------------------------------
// The option rows
// ---------------------------------------------------------------------------------------
//
// The tables below are the one description of every row of the two option tables: the
// row's code, its kind, how many command-line values it takes (npar), where in its block
// the value lands and what else the scanner does with it. InitCommandOptions and
// InitImageOptions write the codes, kinds and counts from them, the scanner applies an
// option through them, and KivoParameter finds a program option's value record through
// them. The row enumerations of kivo_option.h are checked against them below.

// What the scanner does besides storing the row's values by their kind.
enum class Effect : unsigned char {
  Store,            // store npar values of the row's kind; flags take the sign
  DebugLevel,       // test: a plus sign raises TestBit, a minus sign clears it
  Help,             // h: the flag, then the help text and StoppedAfterHelp
  RSysFollows,      // rsys: USys takes the new value unless it was given itself
  DataTypeName,     // type: a data-type name; absent, "=" and unknown names fail
  CompressionName,  // cmpr: a compression name; as type
  IpolMin,          // pmin: the interpolation module's minimum follows at once
  FlagOnly,         // cori: only the is-set flag takes the sign
  SignValue,        // beam: value and flag both take the sign
  AnyText,          // program expression rows: an empty text is a value too
  FileNumbers,      // nam: the file numbers of the name are taken as well
};

// The value record of each kind.
template <int kPtyp>
struct Record {
  using type = IO_long;  // flag, long, mode, rsys, pro, axis
};
template <>
struct Record<IO_tpline> {
  using type = IO_line;
};
template <>
struct Record<IO_tplvexp> {
  using type = IO_lvexp;
};
template <>
struct Record<IO_tpfloat> {
  using type = IO_float;
};
template <>
struct Record<IO_tpflexp> {
  using type = IO_flexp;
};

constexpr std::size_t record_size(int ptyp) {
  switch (ptyp) {
    case IO_tpline:
      return sizeof(IO_line);
    case IO_tplvexp:
      return sizeof(IO_lvexp);
    case IO_tpfloat:
      return sizeof(IO_float);
    case IO_tpflexp:
      return sizeof(IO_flexp);
    default:
      return sizeof(IO_long);
  }
}

// The offset of a block member after checking at compile time that the member is the
// record of the row's kind: one record for a single value, or an array whose elements 1 to
// npar take the values (element 0 holds the count where the block has defaults).
template <int kPtyp, int kNpar, class Member>
constexpr std::size_t checked_field(std::size_t offset) {
  static_assert(std::is_same_v<std::remove_extent_t<Member>, typename Record<kPtyp>::type>,
                "the member is not the value record of the row's kind");
  if constexpr (std::is_array_v<Member>) {
    static_assert(kNpar > 1 && std::extent_v<Member> > static_cast<std::size_t>(kNpar),
                  "an array member takes its values in elements 1 to npar");
  } else {
    static_assert(kNpar <= 1, "several values need an array member");
  }
  return offset;
}

// The offset of the value array of a program range, checked like checked_field: an array of
// the kind's record with one element per row.
template <int kPtyp, int kCount, class Member>
constexpr std::size_t checked_range(std::size_t offset) {
  static_assert(std::is_same_v<std::remove_extent_t<Member>, typename Record<kPtyp>::type>,
                "the member is not the value record of the range's kind");
  static_assert(std::extent_v<Member> == static_cast<std::size_t>(kCount),
                "one array element per row of the range");
  return offset;
}

#define KIVO_OPTION_ROW(code, ptyp, npar, Block, member, effect)                                   \
  OptionRow {                                                                                      \
    code, ptyp, npar, checked_field<ptyp, npar, decltype(Block::member)>(offsetof(Block, member)), \
        effect                                                                                     \
  }

// One fixed row: code, kind, values taken, offset of the value in its block, effect.
struct OptionRow {
  const char* code;
  int ptyp;
  int npar;
  std::size_t field;
  Effect effect;
};

// No value record: the effect does all.
constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

// The framework's command options, rows 1 to NBeam in row order.
constexpr OptionRow kCommandRows[] = {
    {"test", IO_tpflag, 0, kNoField, Effect::DebugLevel},
    KIVO_OPTION_ROW("h", IO_tpflag, 0, CommandBlock, Help, Effect::Help),
    KIVO_OPTION_ROW("p", IO_tpflag, 0, CommandBlock, Prompt, Effect::Store),
    KIVO_OPTION_ROW("shft", IO_tpflexp, 2, CommandBlock, Shift, Effect::Store),
    KIVO_OPTION_ROW("rsys", IO_tprsys, 1, CommandBlock, RSys, Effect::RSysFollows),
    KIVO_OPTION_ROW("usys", IO_tprsys, 1, CommandBlock, USys, Effect::Store),
    KIVO_OPTION_ROW("gblk", IO_tpflag, 0, CommandBlock, GeneralBlock, Effect::Store),
    KIVO_OPTION_ROW("pass", IO_tpflag, 0, CommandBlock, PassHeader, Effect::Store),
    KIVO_OPTION_ROW("var", IO_tpflag, 0, CommandBlock, CreateVariance, Effect::Store),
    KIVO_OPTION_ROW("aa", IO_tpflag, 0, CommandBlock, AntiAliased, Effect::Store),
    KIVO_OPTION_ROW("vw", IO_tpflag, 0, CommandBlock, VarianceWeight, Effect::Store),
    // type and cmpr are long rows whose value is given by name.
    KIVO_OPTION_ROW("type", IO_tplong, 1, CommandBlock, OutputDataType, Effect::DataTypeName),
    KIVO_OPTION_ROW("dvo", IO_tplong, 1, CommandBlock, OutputDataValueOffset, Effect::Store),
    KIVO_OPTION_ROW("cmpr", IO_tplong, 1, CommandBlock, OutputCompression, Effect::CompressionName),
    KIVO_OPTION_ROW("bibo", IO_tplong, 1, CommandBlock, BslInputByteOrder, Effect::Store),
    KIVO_OPTION_ROW("add", IO_tplong, 1, CommandBlock, Add, Effect::Store),
    KIVO_OPTION_ROW("pmin", IO_tpfloat, 1, CommandBlock, IPMin, Effect::IpolMin),
    KIVO_OPTION_ROW("mlw", IO_tplong, 1, CommandBlock, MaxLineWidth, Effect::Store),
    KIVO_OPTION_ROW("mhs", IO_tplong, 1, CommandBlock, MinHeaderSize, Effect::Store),
    KIVO_OPTION_ROW("cori", IO_tpflag, 0, CommandBlock, CommonOrientation, Effect::FlagOnly),
    KIVO_OPTION_ROW("beam", IO_tpflag, 0, CommandBlock, Beam, Effect::SignValue),
};

// Rows that programs claim for options of their own, in row order after the fixed rows.
// Their codes stay empty until claimed; row first+k stores into element k of the array.
struct FreeRange {
  int first;  // first row
  int count;  // number of rows
  int ptyp;
  int npar;           // values taken on the command line
  std::size_t field;  // offset of the value array in CommandBlock
  Effect effect;
};

#define KIVO_FREE_RANGE(first, count, ptyp, npar, member, effect)   \
  FreeRange {                                                       \
    first, count, ptyp, npar,                                       \
        checked_range<ptyp, count, decltype(CommandBlock::member)>( \
            offsetof(CommandBlock, member)),                        \
        effect                                                      \
  }

constexpr FreeRange kFreeRanges[] = {
    KIVO_FREE_RANGE(NArgFst, IO_MaxFloatOpt, IO_tpfloat, 1, Arg, Effect::Store),
    KIVO_FREE_RANGE(NFlexpFst, IO_MaxFlexpOpt, IO_tpflexp, 1, Flexp, Effect::AnyText),
    KIVO_FREE_RANGE(NNumFst, IO_MaxIntOpt, IO_tplong, 1, Num, Effect::Store),
    KIVO_FREE_RANGE(NLvexpFst, IO_MaxLvexpOpt, IO_tplvexp, 1, Lvexp, Effect::AnyText),
    KIVO_FREE_RANGE(NLinFst, IO_MaxLineOpt, IO_tpline, 1, Lin, Effect::Store),
    KIVO_FREE_RANGE(NFlgFst, IO_MaxFlagOpt, IO_tpflag, 0, Flg, Effect::Store),
};

// The parameter count written into a row when a program claims it, for flags too, where it
// only shows in the help list.
constexpr int kClaimedNpar = 1;

// The image options, rows 1 to NDetTilt in row order.
constexpr OptionRow kImageRows[] = {
    KIVO_OPTION_ROW("mod", IO_tpmode, 1, ImageBlock, OpenMode, Effect::Store),
    KIVO_OPTION_ROW("nam", IO_tpline, 1, ImageBlock, Name, Effect::FileNumbers),
    KIVO_OPTION_ROW("mem", IO_tplong, 1, ImageBlock, Memory, Effect::Store),
    KIVO_OPTION_ROW("fst", IO_tplong, 1, ImageBlock, First, Effect::Store),
    KIVO_OPTION_ROW("lst", IO_tplong, 1, ImageBlock, Last, Effect::Store),
    KIVO_OPTION_ROW("inc", IO_tplong, 1, ImageBlock, Inc, Effect::Store),
    KIVO_OPTION_ROW("min", IO_tpflexp, 1, ImageBlock, MinClip, Effect::Store),
    KIVO_OPTION_ROW("max", IO_tpflexp, 1, ImageBlock, MaxClip, Effect::Store),
    KIVO_OPTION_ROW("con", IO_tpflexp, 1, ImageBlock, Const, Effect::Store),
    KIVO_OPTION_ROW("fac", IO_tpflexp, 1, ImageBlock, Factor, Effect::Store),
    KIVO_OPTION_ROW("val", IO_tpflexp, 1, ImageBlock, Val, Effect::Store),
    KIVO_OPTION_ROW("err", IO_tpflexp, 1, ImageBlock, ErrVal, Effect::Store),
    KIVO_OPTION_ROW("bin", IO_tplvexp, 2, ImageBlock, Bin, Effect::Store),
    KIVO_OPTION_ROW("ave", IO_tpflag, 0, ImageBlock, Ave, Effect::Store),
    KIVO_OPTION_ROW("gna", IO_tplvexp, 2, ImageBlock, Gnaw, Effect::Store),
    KIVO_OPTION_ROW("tit", IO_tpline, 1, ImageBlock, Title, Effect::Store),
    KIVO_OPTION_ROW("time", IO_tpline, 1, ImageBlock, Time, Effect::Store),
    KIVO_OPTION_ROW("dim", IO_tplvexp, 2, ImageBlock, Dim, Effect::Store),
    KIVO_OPTION_ROW("dum", IO_tpflexp, 1, ImageBlock, Dummy, Effect::Store),
    KIVO_OPTION_ROW("ddum", IO_tpflexp, 1, ImageBlock, DDummy, Effect::Store),
    KIVO_OPTION_ROW("off", IO_tpflexp, 2, ImageBlock, Offset, Effect::Store),
    KIVO_OPTION_ROW("bis", IO_tpflexp, 2, ImageBlock, BinSiz, Effect::Store),
    KIVO_OPTION_ROW("pix", IO_tpflexp, 2, ImageBlock, PixSiz, Effect::Store),
    KIVO_OPTION_ROW("wvl", IO_tpflexp, 1, ImageBlock, WaveLength, Effect::Store),
    KIVO_OPTION_ROW("ori", IO_tplvexp, 1, ImageBlock, Orientation, Effect::Store),
    KIVO_OPTION_ROW("kori", IO_tplvexp, 1, ImageBlock, IndexOrder, Effect::Store),
    KIVO_OPTION_ROW("pro", IO_tppro, 1, ImageBlock, Projection, Effect::Store),
    KIVO_OPTION_ROW("axis", IO_tpaxis, 2, ImageBlock, AxisType, Effect::Store),
    KIVO_OPTION_ROW("cen", IO_tpflexp, 2, ImageBlock, Center, Effect::Store),
    KIVO_OPTION_ROW("dis", IO_tpflexp, 1, ImageBlock, SampleDistance, Effect::Store),
    KIVO_OPTION_ROW("rot", IO_tpflexp, 3, ImageBlock, DetRot, Effect::Store),
    KIVO_OPTION_ROW("bcen", IO_tpflexp, 2, ImageBlock, BeamCenter, Effect::Store),
    KIVO_OPTION_ROW("bdis", IO_tpflexp, 1, ImageBlock, BeamDistance, Effect::Store),
    KIVO_OPTION_ROW("tilt", IO_tpflexp, 3, ImageBlock, DetTilt, Effect::Store),
};

#undef KIVO_OPTION_ROW
#undef KIVO_FREE_RANGE

// The row of a code in a fixed table, or 0.
constexpr int row_of(const OptionRow* rows, std::size_t n, const char* code) {
  for (std::size_t i = 0; i < n; ++i) {
    const char* a = rows[i].code;
    const char* b = code;
    while (*a != '\0' && *a == *b) ++a, ++b;
    if (*a == *b) return static_cast<int>(i) + 1;
  }
  return 0;
}
constexpr int command_row(const char* code) {
  return row_of(kCommandRows, std::size(kCommandRows), code);
}
constexpr int image_row(const char* code) {
  return row_of(kImageRows, std::size(kImageRows), code);
}

// The enumerations of kivo_option.h name the rows of these tables.
static_assert(command_row("test") == NTestBit && command_row("h") == NHelp &&
                  command_row("p") == NPrompt && command_row("shft") == NShift &&
                  command_row("rsys") == NRSys && command_row("usys") == NUSys &&
                  command_row("gblk") == NGeneralBlock && command_row("pass") == NPassHeader &&
                  command_row("var") == NCreateVariance && command_row("aa") == NAntiAliased &&
                  command_row("vw") == NVarianceWeight && command_row("type") == NOutputDataType &&
                  command_row("dvo") == NOutputDataValueOffset &&
                  command_row("cmpr") == NOutputCompression &&
                  command_row("bibo") == NBslInputByteOrder && command_row("add") == NAdd &&
                  command_row("pmin") == NIPMin && command_row("mlw") == NMaxLineWidth &&
                  command_row("mhs") == NMinHeaderSize &&
                  command_row("cori") == NCommonOrientation && command_row("beam") == NBeam,
              "CmdOptions must follow the order of kCommandRows");
static_assert(image_row("mod") == NOpenMode && image_row("nam") == NName &&
                  image_row("mem") == NMemory && image_row("fst") == NFirst &&
                  image_row("lst") == NLast && image_row("inc") == NInc &&
                  image_row("min") == NMinClip && image_row("max") == NMaxClip &&
                  image_row("con") == NConst && image_row("fac") == NFactor &&
                  image_row("val") == NVal && image_row("err") == NErrVal &&
                  image_row("bin") == NBin && image_row("ave") == NAve &&
                  image_row("gna") == NGnaw && image_row("tit") == NTitle &&
                  image_row("time") == NTime && image_row("dim") == NDim &&
                  image_row("dum") == NDummy && image_row("ddum") == NDDummy &&
                  image_row("off") == NOffset && image_row("bis") == NBinSiz &&
                  image_row("pix") == NPixSiz && image_row("wvl") == NWaveLength &&
                  image_row("ori") == NOrientation && image_row("kori") == NIndexOrder &&
                  image_row("pro") == NProjection && image_row("axis") == NAxisType &&
                  image_row("cen") == NCenter && image_row("dis") == NSampleDistance &&
                  image_row("rot") == NDetRot && image_row("bcen") == NBeamCenter &&
                  image_row("bdis") == NBeamDistance && image_row("tilt") == NDetTilt,
              "ImgOptions must follow the order of kImageRows");

constexpr bool free_ranges_follow_the_fixed_rows() {
  int next = static_cast<int>(std::size(kCommandRows)) + 1;
  for (const FreeRange& r : kFreeRanges) {
    if (r.first != next || r.count <= 0) return false;
    next += r.count;
  }
  return next == NCmdLast;
}
static_assert(free_ranges_follow_the_fixed_rows(),
              "the program rows follow the fixed rows without gaps up to NCmdLast");
static_assert(NArgLst == NArgFst + IO_MaxFloatOpt - 1 &&
                  NFlexpLst == NFlexpFst + IO_MaxFlexpOpt - 1 &&
                  NNumLst == NNumFst + IO_MaxIntOpt - 1 &&
                  NLvexpLst == NLvexpFst + IO_MaxLvexpOpt - 1 &&
                  NLinLst == NLinFst + IO_MaxLineOpt - 1 && NFlgLst == NFlgFst + IO_MaxFlagOpt - 1,
              "each range ends where the next begins");
static_assert(NImgLast == static_cast<int>(std::size(kImageRows)) + 1,
              "the image terminator follows the last image row");
static_assert(IO_CmdOptLen == NCmdLast + 1 && IO_ImgOptLen == NImgLast + 1,
              "table lengths include the terminator row");

// The program range that holds row, or null.
constexpr const FreeRange* free_range_of(int row) {
  for (const FreeRange& r : kFreeRanges)
    if (row >= r.first && row < r.first + r.count) return &r;
  return nullptr;
}

// The program range of kind ptyp, or null when programs cannot define that kind.
constexpr const FreeRange* free_range_of_kind(int ptyp) {
  for (const FreeRange& r : kFreeRanges)
    if (r.ptyp == ptyp) return &r;
  return nullptr;
}

// The value record of a member at offset field of block, as bytes.
template <class Block>
void* member_at(Block* block, std::size_t field) {
  return reinterpret_cast<char*>(block) + field;
}

// The value record of a program row of the command block, or null for any other row.
inline void* program_value(CommandBlock* pcb, int row) {
  const FreeRange* r = free_range_of(row);
  if (!r) return nullptr;
  return member_at(pcb, r->field + static_cast<std::size_t>(row - r->first) * record_size(r->ptyp));
}

}  // namespace kivo_option_internal

#endif
