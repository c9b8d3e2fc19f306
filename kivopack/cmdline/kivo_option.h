// KivoOption: the options of a run of an image command-line program.
//
// All options of one run live in one CommandBlock (options of the whole run) and an array
// of ImageBlocks, one per image stream: block 0 is the output image, blocks 1 to n are the
// input images. Both records belong to the program's entry. Every option value carries an
// is-set flag I next to its value V: 0 while the default stands, the sign of the option
// (+1 or -1) once the command line gave it, 1 for a positional argument or a prompt answer.
// Numbers that may depend on the image (header-key references, units) are kept as text
// and evaluated per image; integer and float options are evaluated while scanning.
//
// Two option tables name the option codes: the command table (framework rows plus free
// rows that a program claims for options of its own, see kivo_parameter.h) and the image
// table, whose codes are written behind a block prefix on the command line: "o" for the
// output block, "i1" ... "i9" for input blocks 1 to 9 (-onam, +i1fst).
//
// Errors of this module are reported under the module name "KivoOption".
#ifndef ORBIS_KIVO_OPTION_H
#define ORBIS_KIVO_OPTION_H

#include <cstdio>

#include "kivo_error.h"

struct NumProg;  // a compiled expression program (numio)

// ---------------------------------------------------------------------------------------
// Sizes and fixed values
// ---------------------------------------------------------------------------------------

// Length of every option text including its terminator: texts are cut to 1023 characters.
constexpr int IO_len = 1024;
constexpr int IO_CodeLen = 5;       // option code: at most 4 characters plus terminator
constexpr int IO_CmdOptLen = 123;   // rows of the command-option table
constexpr int IO_ImgOptLen = 36;    // rows of the image-option table
constexpr int IO_MaxFloatOpt = 30;  // program-defined options of each kind
constexpr int IO_MaxFlexpOpt = 30;
constexpr int IO_MaxIntOpt = 10;
constexpr int IO_MaxLvexpOpt = 10;
constexpr int IO_MaxLineOpt = 10;
constexpr int IO_MaxFlagOpt = 10;

constexpr const char* DefaultFilename = "datafile.ixa";
constexpr const char* DefaultExtension = ".ixa";
constexpr const char* DUMMYFILENAME = "/dev/null";  // the name that stands for no file
constexpr const char* KivoHistoryKey = "i0";        // history line of the command line

// Parameter kinds of an option-table row (ptyp).
enum {
  IO_tpnone = 0,
  IO_tpflag = 1,   // IO_long 1 or 0, no parameter on the command line
  IO_tpline = 2,   // IO_line
  IO_tplong = 3,   // IO_long, evaluated at once
  IO_tplvexp = 4,  // IO_lvexp, integer expression kept as text
  IO_tpfloat = 5,  // IO_float, evaluated at once
  IO_tpflexp = 6,  // IO_flexp, float expression kept as text
  IO_tpmode = 7,   // IO_long, open-mode bits
  IO_tprsys = 8,   // IO_long, reference system
  IO_tppro = 9,    // IO_long, projection type
  IO_tpaxis = 10,  // IO_long, axis type
};

// Open-mode bits (OpenMode, option mod). The scanner sets only the first four.
enum {
  IO_New = 0x1,
  IO_Old = 0x2,
  IO_FileProtect = 0x4,
  IO_ImageProtect = 0x8,
  IO_DontReadData = 0x10,
  IO_DontReadWrite = 0x20,
  IO_DontOpen = 0x40,
  IO_Dummy = 0x80,
};

// Reference systems (RSys, USys).
enum {
  IO_NoRSys = 0,
  IO_Array = 1,
  IO_Image = 2,
  IO_Center = 3,
  IO_Region = 4,
  IO_Real = 5,
  IO_Normal = 6,
  IO_Tangens = 7,
  IO_Kivo = 8,
};

// Projection types (Projection).
enum { IO_NoPro = 0, IO_ProKivo = 1, IO_ProWaxs = 2 };

// Axis types (AxisType).
enum {
  IO_NoAxisType = 0,
  IO_AxisTypeDistance = 1,
  IO_AxisTypeAngle = 2,
  IO_AxisTypeNumerator = 3,
};

// ---------------------------------------------------------------------------------------
// Option values: a value V and its is-set flag I
// ---------------------------------------------------------------------------------------

struct IO_line {
  char V[IO_len];
  int I;
};  // a text
struct IO_lvexp {
  char V[IO_len];
  int I;
};  // an integer expression, evaluated later
struct IO_long {
  long V;
  int I;
};  // an integer
struct IO_flexp {
  char V[IO_len];
  int I;
};  // a float expression, evaluated later
struct IO_prog {
  NumProg* V;
  int I;
};  // a compiled program
struct IO_float {
  float V;
  int I;
};  // a float

// ---------------------------------------------------------------------------------------
// Option tables
// ---------------------------------------------------------------------------------------

// One row of an option table. Row 0 is a header: code "Cmd", ptyp 1 and npar the number
// of the last usable row plus one; searches run over rows 1 to npar-1. An empty code marks
// a free row; the row after the last one has an empty code too.
struct OptionDescriptor {
  char code[IO_CodeLen];  // lower case, at most 4 characters
  int ptyp;               // parameter kind
  int npar;               // number of command-line arguments after the code
};

// Rows of the command-option table. The module's row table describes each row; these names
// are checked against it at compile time.
enum CmdOptions {
  NEmpty = 0,
  NTestBit,
  NHelp,
  NPrompt,
  NShift,
  NRSys,
  NUSys,
  NGeneralBlock,
  NPassHeader,
  NCreateVariance,
  NAntiAliased,
  NVarianceWeight,
  NOutputDataType,
  NOutputDataValueOffset,
  NOutputCompression,
  NBslInputByteOrder,
  NAdd,
  NIPMin,
  NMaxLineWidth,
  NMinHeaderSize,
  NCommonOrientation,
  NBeam,
  NArgFst = 22,
  NArgLst = NArgFst + IO_MaxFloatOpt - 1,  // 22 .. 51
  NFlexpFst,
  NFlexpLst = NFlexpFst + IO_MaxFlexpOpt - 1,  // 52 .. 81
  NNumFst,
  NNumLst = NNumFst + IO_MaxIntOpt - 1,  // 82 .. 91
  NLvexpFst,
  NLvexpLst = NLvexpFst + IO_MaxLvexpOpt - 1,  // 92 .. 101
  NLinFst,
  NLinLst = NLinFst + IO_MaxLineOpt - 1,  // 102 .. 111
  NFlgFst,
  NFlgLst = NFlgFst + IO_MaxFlagOpt - 1,  // 112 .. 121
  NCmdLast,                               // 122, terminator
};

// Rows of the image-option table (row 0 is the header), checked the same way.
enum ImgOptions {
  NImgEmpty = 0,
  NOpenMode,
  NName,
  NMemory,
  NFirst,
  NLast,
  NInc,
  NMinClip,
  NMaxClip,
  NConst,
  NFactor,
  NVal,
  NErrVal,
  NBin,
  NAve,
  NGnaw,
  NTitle,
  NTime,
  NDim,
  NDummy,
  NDDummy,
  NOffset,
  NBinSiz,
  NPixSiz,
  NWaveLength,
  NOrientation,
  NIndexOrder,
  NProjection,
  NAxisType,
  NCenter,
  NSampleDistance,
  NDetRot,
  NBeamCenter,
  NBeamDistance,
  NDetTilt,
  NImgLast,  // 35, terminator
};

// ---------------------------------------------------------------------------------------
// Option blocks
// ---------------------------------------------------------------------------------------

// Options of one image stream. Array options hold their components in elements 1..n;
// element 0 of the text arrays with defaults holds the number of components ("2", "3").
struct ImageBlock {
  int blkno;            // the block's own index
  int Stream;           // data-file stream of the open file, -1 none
  long StreamOpenMode;  // mode with which the stream was opened
  long FileNumber;      // current file number
  long LoopNumber;      // current loop number
  char FileName[IO_len];
  IO_line Name;                 // nam: file name or pattern, "datafile.ixa"
  IO_long FFirst, FLast, FInc;  // file-number range, 1 1 1
  IO_long OpenMode;             // mod: open-mode bits, IO_ImageProtect
  IO_long Memory;               // mem: memory number, 1
  IO_long First, Last, Inc;     // fst lst inc: image numbers, 1 1 1
  IO_flexp MinClip, MaxClip;    // min max: "-inf" "inf"
  IO_flexp Const;               // con "0.0"
  IO_flexp Factor;              // fac "1.0"
  IO_flexp Val;                 // val "1.0"
  IO_flexp ErrVal;              // err "0.0"
  IO_lvexp Bin[3];              // bin "2" "1" "1"
  IO_long Ave;                  // ave 1
  IO_lvexp Gnaw[3];             // gna "2" "0" "0"
  IO_line Title;                // tit
  IO_line Time;                 // time
  IO_lvexp Dim[3];              // dim "2" "1" "1"
  IO_flexp Dummy;               // dum "0.0"
  IO_flexp DDummy;              // ddum "0.5"
  IO_flexp Offset[3];           // off "2" "0" "0"
  IO_flexp Center[3];           // cen "2" "0" "0"
  IO_flexp BinSiz[3];           // bis "2" "1" "1"
  IO_flexp PixSiz[3];           // pix "2" "1" "1" (metres)
  IO_flexp SampleDistance;      // dis "1" (metres)
  IO_flexp WaveLength;          // wvl "1e-10" (metres)
  IO_flexp DetRot[4];           // rot "3" "0" "0" "0"
  IO_lvexp Orientation;         // ori "1"
  IO_lvexp IndexOrder;          // kori
  IO_long Projection;           // pro IO_ProKivo
  IO_long AxisType[3];          // axis 0 1 1
  IO_flexp BeamCenter[3];       // bcen
  IO_flexp BeamDistance;        // bdis
  IO_flexp DetTilt[4];          // tilt
};

// Options of the whole run.
struct CommandBlock {
  char* MainName;                 // program name as called (argv[0]), set by ReadOptions
  const char* MainVersion;        // program version line
  const char* MainHelp;           // usage text shown after the program name
  void* MainData;                 // program data handed through the framework
  char KivoVersion[IO_len];       // "# <program> <framework> <data-file library>"
  int argc;                       // set by ReadOptions
  char** argv;                    // set by ReadOptions
  int* parg_no;                   // the argument counter, set by ReadOptions
  FILE* infile;                   // where prompts read answers, stdin
  OptionDescriptor* co;           // command-option table (IO_CmdOptLen rows)
  OptionDescriptor* io;           // image-option table (IO_ImgOptLen rows)
  ImageBlock* ib;                 // the image blocks
  int ImgBlkLen;                  // number of image blocks
  int RejectNum;                  // when set, a sign followed by a digit is a value, not an option
  long Cycles;                    // input cycles before the output is written (image loop)
  int TestBit;                    // debug level (test)
  IO_long Help;                   // h
  IO_long Prompt;                 // p, 1
  IO_long RSys;                   // rsys, IO_Image
  IO_long USys;                   // usys, follows RSys unless given
  IO_long GeneralBlock;           // gblk
  IO_long PassHeader;             // pass
  IO_long CreateVariance;         // var
  IO_long AntiAliased;            // aa
  IO_long VarianceWeight;         // vw
  IO_long OutputDataType;         // type: data-type code
  IO_long OutputDataValueOffset;  // dvo
  IO_long OutputCompression;      // cmpr: compression code, 1 uncompressed
  IO_long BslInputByteOrder;      // bibo
  IO_long MaxLineWidth;           // mlw
  IO_long MinHeaderSize;          // mhs
  IO_long CommonOrientation;      // cori: only the flag is set by the scanner
  IO_long Beam;                   // beam
  IO_long Add;                    // add, 1
  IO_float IPMin;                 // pmin: minimum valid fraction for interpolation
  IO_long Ave;                    // reserved
  IO_flexp Shift[3];              // shft "2.0" "0.0" "0.0"
  IO_float Arg[IO_MaxFloatOpt];   // program-defined options by kind
  IO_flexp Flexp[IO_MaxFlexpOpt];
  IO_long Num[IO_MaxIntOpt];
  IO_lvexp Lvexp[IO_MaxLvexpOpt];
  IO_line Lin[IO_MaxLineOpt];
  IO_long Flg[IO_MaxFlagOpt];
};

// ---------------------------------------------------------------------------------------
// Setting up
// ---------------------------------------------------------------------------------------

// The single set-up call of a program: sets *pcb and ib[0..ib_len-1] to their defaults,
// allocates and fills both option tables and builds KivoVersion. mainhelp and mainvers are
// borrowed and must live as long as *pcb. When a table cannot be allocated the process ends
// with exit code -1 after "ERROR: Cannot allocate memory for command options" (or "image").
void InitOptions(const char* mainhelp, const char* mainvers, void* maindata, int rjctnum,
                 CommandBlock* pcb, ImageBlock ib[], int ib_len);

// Releases both option tables of *pcb (either may already be gone) and sets co and io to
// null. The program's entry calls it before it ends.
void FreeOptions(CommandBlock* pcb);

// Sets *pcb to the defaults; co and io are null.
void InitCommandBlock(const char* mhlp, const char* mvers, void* mdat, int rjctnum, ImageBlock ib[],
                      int ib_len, CommandBlock* pcb);
// Sets block blkno of ib to the defaults.
void InitImageBlock(ImageBlock ib[], int blkno);
// Fill a table of cl (il) rows. A table not longer than the last row index ends the
// process with exit code 0 after "ERROR: Command option array too short" ("Image ...").
void InitCommandOptions(OptionDescriptor co[], int cl);
void InitImageOptions(OptionDescriptor io[], int il);

// ---------------------------------------------------------------------------------------
// Option names
// ---------------------------------------------------------------------------------------

// True when name begins with "o" (output-block options).
int IsOutputOption(const char* name);
// True when name begins with "i" followed by a decimal digit (input-block options).
int IsInputOption(const char* name);
// 1 when a program may not use name for an option of its own: it is reserved for image
// options (IsOutputOption, IsInputOption) or its first 4 characters equal the code of a
// command-table row 1..121 (case-sensitive). A null name gives 0.
int CheckOptionDuplication(const CommandBlock* pcb, const char* name);

// Names of reference systems, projection and axis types; "<unknown>" for other values.
const char* reftostr(long rsys);
const char* protostr(long pro);
const char* axistostr(long axis);
// The reverse: case-insensitive comparison with "Kivo"/"Waxs" and
// "Distance"/"Angle"/"Numerator"; 0 when nothing matches.
long strtopro(const char* name);
long strtoaxis(const char* name);

// ---------------------------------------------------------------------------------------
// Command-line scanning
// ---------------------------------------------------------------------------------------

// Reads the options at the front of argv (null-terminated, argv[0] the program name) into
// *pcb and pcb->ib, from the argument after *parg_no on, and stops at the first argument
// that is not an option (a word not beginning with "-" or "+", or, with RejectNum, a sign
// followed by a digit). On return *parg_no is the index of the last option argument
// consumed. Sets MainName, argc, argv and parg_no of *pcb and records the command line in
// the history line "i0". On failure the error block holds "KivoOption", "ReadOptions" and a
// message naming the two arguments that end at the counter, both option tables are
// released and the values stored before the failure stay. On success the image-option
// table is released. status: Success, NoOption (unknown or malformed option), ScanEmpty
// (a value missing at the end of the line), ScanError (empty expression, unknown keyword),
// evaluation statuses of integer and float values, StoppedAfterHelp after -h or +h.
void ReadOptions(char* argv[], int* parg_no, CommandBlock* pcb, ImageBlock ib[], int* pstatus);

// Consumes the next argument when it is an option and returns 1; returns 0 when the
// options have ended. *pblk_no: -1 command option, 0 output block, 1..9 input block;
// *popt_no the row (0 when unknown); *popt_onoff the sign. status: Success, NoOption,
// ScanError (malformed option).
int FindOption(char* argv[], int* parg_no, const CommandBlock* pcb, int* pblk_no, int* popt_no,
               int* popt_onoff, int* pstatus);
// Looks the code ps up in the rows 1..dsc[0].npar-1 of table dsc (whole-code comparison);
// *popt_no the row or 0. status: Success or NoOption.
void GetOption(const char* ps, const OptionDescriptor dsc[], int* popt_no, int* pstatus);
// Applies one option found by FindOption. status: that of the option, NoOption for an
// unknown row or a block outside 0..ib_len-1.
void DoOption(char* argv[], int* parg_no, int blk_no, int opt_no, int opt_onoff, CommandBlock* pcb,
              ImageBlock ib[], int ib_len, int* pstatus);
// Apply one command or image option; they consume the option's parameters from ps by
// advancing *pc.
void DoCmdOption(char* ps[], int* pc, int opt_no, int opt_onoff, CommandBlock* pcb, int* pstatus);
void DoImgOption(char* ps[], int* pc, int opt_no, int opt_onoff, ImageBlock* pib, int* pstatus);

// Value scanners. s is the argument (null when the line has ended: ScanEmpty). The single
// character "=" keeps the default and Success. Each returns 1 when it stored a value.
int ScanLong(const char* s, long* pvalue, int* pstatus);    // integer expression
int ScanFloat(const char* s, float* pvalue, int* pstatus);  // float expression
int ScanLvExp(const char* s, char* value, int* pstatus);    // text of IO_len; empty: ScanError
int ScanFlExp(const char* s, char* value, int* pstatus);    // text of IO_len; empty: ScanError
int ScanLine(const char* s, char* value, int* pstatus);     // text of IO_len, empty allowed
int ScanSys(const char* s, long* pvalue, int* pstatus);     // reference-system keyword
int ScanPro(const char* s, long* pvalue, int* pstatus);     // projection name
int ScanAxis(const char* s, long* pvalue, int* pstatus);    // axis name
int ScanMode(const char* s, long* pvalue, int* pstatus);    // open-mode keyword

// Takes the file-number parameters "name,first,last,inc" of pib->Name (only when its flag
// is set): into FFirst, FLast, FInc when the name holds a "%" pattern, else into First,
// Last, Inc. Each parameter that is present and not empty is evaluated as a float
// expression, rounded half up, and its flag set to onoff. status: Success or the first
// evaluation status.
void extract_filenumbers(ImageBlock* pib, int onoff, int* pstatus);

// ---------------------------------------------------------------------------------------
// Help and versions
// ---------------------------------------------------------------------------------------

// Prints the help on standard output: "\nMain    : <version>\n" and
// "Usage   : <name> <usage>\n".
void ShowHelp(const CommandBlock* pcb);
// Keyword hints printed when a value is not recognised.
void ShowModes();
void ShowSys();
void ShowPro();
void ShowAxis();

const char* KivoOptionVersion();                        // "KivoOption V6.78 2015-11-17"
const char* kivo_libversion();                          // "V2.478"
const char* kivo_progversion(const CommandBlock* pcb);  // MainVersion or ""
const char* kivo_version(const CommandBlock* pcb);      // KivoVersion or ""

#endif
