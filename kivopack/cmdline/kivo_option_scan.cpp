// Scanning the options at the front of the command line.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "filename.h"
#include "ipol.h"
#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_option.h"
#include "kivo_option_internal.h"

using namespace kivo_option_internal;

namespace {

// Consumes and returns the argument after the one at *pc. At the end of the line the
// counter stops on the terminating null and null is returned, so the counter never runs
// more than one place past the last argument and nothing beyond argv is read.
const char* next_arg(char* ps[], int* pc) {
  if (ps[*pc] == nullptr) return nullptr;
  ++*pc;
  return ps[*pc];
}

// The frame shared by all value scanners: 1 when there is a value to convert, 0 for the
// wildcard "=" (default kept, Success), -1 when the line has ended (ScanEmpty).
int scan_frame(const char* s, int* pstatus) {
  if (s == nullptr) {
    *pstatus = ScanEmpty;
    return -1;
  }
  *pstatus = Success;
  return std::strcmp(s, "=") == 0 ? 0 : 1;
}

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Looks s up, in lower case, among the keywords of a table.
template <const auto& kTable>
bool in_table(const char* s, long* pvalue) {
  char word[IO_len];
  CopyLine(s, word, IO_len, -1);
  for (const NamedValue& entry : kTable) {
    if (std::strcmp(word, entry.keyword) == 0) {
      *pvalue = entry.value;
      return true;
    }
  }
  return false;
}

// Looks s up with a name-to-value routine whose 0 means "no such name".
template <long (*kFind)(const char*)>
bool by_name(const char* s, long* pvalue) {
  const long v = kFind(s);
  if (v == 0) return false;
  *pvalue = v;
  return true;
}

// Scanner of a keyword of one of the special option kinds; an unknown keyword is a
// ScanError and the valid ones are listed.
int scan_keyword(const char* s, long* pvalue, int* pstatus, bool (*lookup)(const char*, long*),
                 void (*show)()) {
  if (scan_frame(s, pstatus) <= 0) return 0;
  if (lookup(s, pvalue)) return 1;
  *pstatus = ScanError;
  show();
  return 0;
}

// Scanner of one value into V; the flag becomes the option's sign when a value is stored.
template <class Value, class Scanner>
void scan_value(char* ps[], int* pc, Value* value, int onoff, Scanner scan, int* pstatus) {
  if (scan(next_arg(ps, pc), &value->V, pstatus)) value->I = onoff;
}

// Scans n parameters into elements 1..n; the first failing one ends the option and the
// elements before it keep their new values.
template <class Value, class Scanner>
void scan_values(char* ps[], int* pc, Value values[], int n, int onoff, Scanner scan,
                 int* pstatus) {
  *pstatus = Success;
  for (int k = 1; k <= n; ++k) {
    scan_value(ps, pc, &values[k], onoff, scan, pstatus);
    if (*pstatus != Success) return;
  }
}

// Adapters so that text scanners fit scan_value: &value->V of a text is a char array.
int scan_lvexp(const char* s, char (*v)[IO_len], int* pstatus) { return ScanLvExp(s, *v, pstatus); }
int scan_flexp(const char* s, char (*v)[IO_len], int* pstatus) { return ScanFlExp(s, *v, pstatus); }
int scan_line(const char* s, char (*v)[IO_len], int* pstatus) { return ScanLine(s, *v, pstatus); }

void set_flag(IO_long* flag, int onoff, int* pstatus) {
  flag->V = onoff > 0 ? 1 : 0;
  flag->I = onoff;
  *pstatus = Success;
}

// A name of a list (data types, compressions): absent, wildcard and unknown names are all
// ScanError.
template <class Lookup>
void scan_name(char* ps[], int* pc, IO_long* value, int onoff, Lookup lookup, int* pstatus) {
  const char* s = next_arg(ps, pc);
  long code = s ? static_cast<long>(lookup(s)) : 0;
  if (code <= 0) {
    *pstatus = ScanError;
    return;
  }
  value->V = code;
  value->I = onoff;
  *pstatus = Success;
}

void scan_for_filenumber(const char* text, IO_long* value, int onoff, int* pstatus) {
  double v = doubleexpr(text, pstatus);
  if (*pstatus != Success) return;
  double rounded = std::floor(v + 0.5);
  // Outside the range of long the conversion would be undefined; NaN fails here too.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
    *pstatus = IntegerOverflow;
    return;
  }
  value->V = static_cast<long>(rounded);
  value->I = onoff;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Value scanners
// ---------------------------------------------------------------------------------------

int ScanLong(const char* s, long* pvalue, int* pstatus) {
  if (scan_frame(s, pstatus) <= 0) return 0;
  long v = longexpr(s, pstatus);
  if (*pstatus != Success) return 0;
  *pvalue = v;
  return 1;
}

int ScanFloat(const char* s, float* pvalue, int* pstatus) {
  if (scan_frame(s, pstatus) <= 0) return 0;
  float v = floatexpr(s, pstatus);
  if (*pstatus != Success) return 0;
  *pvalue = v;
  return 1;
}

int ScanLvExp(const char* s, char* value, int* pstatus) {
  if (scan_frame(s, pstatus) <= 0) return 0;
  if (s[0] == '\0') {
    *pstatus = ScanError;
    return 0;
  }
  CopyLine(s, value, IO_len, 0);
  return 1;
}

int ScanFlExp(const char* s, char* value, int* pstatus) { return ScanLvExp(s, value, pstatus); }

int ScanLine(const char* s, char* value, int* pstatus) {
  if (scan_frame(s, pstatus) <= 0) return 0;
  CopyLine(s, value, IO_len, 0);
  return 1;
}

int ScanSys(const char* s, long* pvalue, int* pstatus) {
  return scan_keyword(s, pvalue, pstatus, in_table<kRefSystems>, ShowSys);
}

int ScanPro(const char* s, long* pvalue, int* pstatus) {
  return scan_keyword(s, pvalue, pstatus, by_name<strtopro>, ShowPro);
}

int ScanAxis(const char* s, long* pvalue, int* pstatus) {
  return scan_keyword(s, pvalue, pstatus, by_name<strtoaxis>, ShowAxis);
}

int ScanMode(const char* s, long* pvalue, int* pstatus) {
  return scan_keyword(s, pvalue, pstatus, in_table<kOpenModes>, ShowModes);
}

// ---------------------------------------------------------------------------------------
// File numbers in a file name
// ---------------------------------------------------------------------------------------

void extract_filenumbers(ImageBlock* pib, int onoff, int* pstatus) {
  *pstatus = Success;
  if (!pib->Name.I) return;
  char field[IO_len];
  // Only the name proper decides: "%" is also an operator inside the number fields.
  bool pattern = filename_parameter(field, sizeof field, pib->Name.V, 0) != nullptr &&
                 std::strchr(field, '%') != nullptr;
  IO_long* targets[3] = {&pib->First, &pib->Last, &pib->Inc};
  if (pattern) {
    targets[0] = &pib->FFirst;
    targets[1] = &pib->FLast;
    targets[2] = &pib->FInc;
  }
  for (int k = 1; k <= 3; ++k) {
    if (!filename_parameter(field, sizeof field, pib->Name.V, k)) continue;
    if (field[0] == '\0') continue;
    scan_for_filenumber(field, targets[k - 1], onoff, pstatus);
    if (*pstatus != Success) return;
  }
}

// ---------------------------------------------------------------------------------------
// One option
// ---------------------------------------------------------------------------------------

void DoCmdOption(char* ps[], int* pc, int opt_no, int opt_onoff, CommandBlock* pcb,
                 int* pstatus) {
  *pstatus = Success;
  switch (opt_no) {
    case NTestBit:
      if (opt_onoff > 0)
        ++pcb->TestBit;
      else
        pcb->TestBit = 0;
      return;
    case NHelp:
      set_flag(&pcb->Help, opt_onoff, pstatus);
      ShowHelp(pcb);
      *pstatus = StoppedAfterHelp;
      return;
    case NPrompt: set_flag(&pcb->Prompt, opt_onoff, pstatus); return;
    case NShift: scan_values(ps, pc, pcb->Shift, 2, opt_onoff, scan_flexp, pstatus); return;
    case NRSys:
      scan_value(ps, pc, &pcb->RSys, opt_onoff, ScanSys, pstatus);
      // The user's coordinates follow the computing system unless given on their own.
      if (*pstatus == Success && pcb->RSys.I && !pcb->USys.I) pcb->USys.V = pcb->RSys.V;
      return;
    case NUSys: scan_value(ps, pc, &pcb->USys, opt_onoff, ScanSys, pstatus); return;
    case NGeneralBlock: set_flag(&pcb->GeneralBlock, opt_onoff, pstatus); return;
    case NPassHeader: set_flag(&pcb->PassHeader, opt_onoff, pstatus); return;
    case NCreateVariance: set_flag(&pcb->CreateVariance, opt_onoff, pstatus); return;
    case NAntiAliased: set_flag(&pcb->AntiAliased, opt_onoff, pstatus); return;
    case NVarianceWeight: set_flag(&pcb->VarianceWeight, opt_onoff, pstatus); return;
    case NOutputDataType:
      scan_name(ps, pc, &pcb->OutputDataType, opt_onoff, ixa_string2datatype, pstatus);
      return;
    case NOutputDataValueOffset:
      scan_value(ps, pc, &pcb->OutputDataValueOffset, opt_onoff, ScanLong, pstatus);
      return;
    case NOutputCompression:
      scan_name(ps, pc, &pcb->OutputCompression, opt_onoff, ixa_string2compression, pstatus);
      return;
    case NBslInputByteOrder:
      scan_value(ps, pc, &pcb->BslInputByteOrder, opt_onoff, ScanLong, pstatus);
      return;
    case NAdd: scan_value(ps, pc, &pcb->Add, opt_onoff, ScanLong, pstatus); return;
    case NIPMin: {
      int stored = ScanFloat(next_arg(ps, pc), &pcb->IPMin.V, pstatus);
      if (stored) {
        pcb->IPMin.I = opt_onoff;
        Ipolmin(pcb->IPMin.V);
      }
      return;
    }
    case NMaxLineWidth: scan_value(ps, pc, &pcb->MaxLineWidth, opt_onoff, ScanLong, pstatus); return;
    case NMinHeaderSize: scan_value(ps, pc, &pcb->MinHeaderSize, opt_onoff, ScanLong, pstatus); return;
    case NCommonOrientation: pcb->CommonOrientation.I = opt_onoff; return;
    case NBeam:
      pcb->Beam.V = opt_onoff;
      pcb->Beam.I = opt_onoff;
      return;
    default: break;
  }
  if (opt_no >= NArgFst && opt_no <= NArgLst) {
    scan_value(ps, pc, &pcb->Arg[opt_no - NArgFst], opt_onoff, ScanFloat, pstatus);
  } else if (opt_no >= NFlexpFst && opt_no <= NFlexpLst) {
    // Program texts may be empty: the program decides what an empty text means.
    scan_value(ps, pc, &pcb->Flexp[opt_no - NFlexpFst], opt_onoff, scan_line, pstatus);
  } else if (opt_no >= NNumFst && opt_no <= NNumLst) {
    scan_value(ps, pc, &pcb->Num[opt_no - NNumFst], opt_onoff, ScanLong, pstatus);
  } else if (opt_no >= NLvexpFst && opt_no <= NLvexpLst) {
    scan_value(ps, pc, &pcb->Lvexp[opt_no - NLvexpFst], opt_onoff, scan_line, pstatus);
  } else if (opt_no >= NLinFst && opt_no <= NLinLst) {
    scan_value(ps, pc, &pcb->Lin[opt_no - NLinFst], opt_onoff, scan_line, pstatus);
  } else if (opt_no >= NFlgFst && opt_no <= NFlgLst) {
    set_flag(&pcb->Flg[opt_no - NFlgFst], opt_onoff, pstatus);
  } else {
    *pstatus = NoOption;
  }
}

void DoImgOption(char* ps[], int* pc, int opt_no, int opt_onoff, ImageBlock* pib,
                 int* pstatus) {
  *pstatus = Success;
  const int on = opt_onoff;
  switch (opt_no) {
    case NOpenMode: scan_value(ps, pc, &pib->OpenMode, on, ScanMode, pstatus); return;
    case NName:
      scan_value(ps, pc, &pib->Name, on, scan_line, pstatus);
      if (*pstatus == Success) extract_filenumbers(pib, on, pstatus);
      return;
    case NMemory: scan_value(ps, pc, &pib->Memory, on, ScanLong, pstatus); return;
    case NFirst: scan_value(ps, pc, &pib->First, on, ScanLong, pstatus); return;
    case NLast: scan_value(ps, pc, &pib->Last, on, ScanLong, pstatus); return;
    case NInc: scan_value(ps, pc, &pib->Inc, on, ScanLong, pstatus); return;
    case NMinClip: scan_value(ps, pc, &pib->MinClip, on, scan_flexp, pstatus); return;
    case NMaxClip: scan_value(ps, pc, &pib->MaxClip, on, scan_flexp, pstatus); return;
    case NConst: scan_value(ps, pc, &pib->Const, on, scan_flexp, pstatus); return;
    case NFactor: scan_value(ps, pc, &pib->Factor, on, scan_flexp, pstatus); return;
    case NVal: scan_value(ps, pc, &pib->Val, on, scan_flexp, pstatus); return;
    case NErrVal: scan_value(ps, pc, &pib->ErrVal, on, scan_flexp, pstatus); return;
    case NBin: scan_values(ps, pc, pib->Bin, 2, on, scan_lvexp, pstatus); return;
    case NAve: set_flag(&pib->Ave, on, pstatus); return;
    case NGnaw: scan_values(ps, pc, pib->Gnaw, 2, on, scan_lvexp, pstatus); return;
    case NTitle: scan_value(ps, pc, &pib->Title, on, scan_line, pstatus); return;
    case NTime: scan_value(ps, pc, &pib->Time, on, scan_line, pstatus); return;
    case NDim: scan_values(ps, pc, pib->Dim, 2, on, scan_lvexp, pstatus); return;
    case NDummy: scan_value(ps, pc, &pib->Dummy, on, scan_flexp, pstatus); return;
    case NDDummy: scan_value(ps, pc, &pib->DDummy, on, scan_flexp, pstatus); return;
    case NOffset: scan_values(ps, pc, pib->Offset, 2, on, scan_flexp, pstatus); return;
    case NBinSiz: scan_values(ps, pc, pib->BinSiz, 2, on, scan_flexp, pstatus); return;
    case NPixSiz: scan_values(ps, pc, pib->PixSiz, 2, on, scan_flexp, pstatus); return;
    case NWaveLength: scan_value(ps, pc, &pib->WaveLength, on, scan_flexp, pstatus); return;
    case NOrientation: scan_value(ps, pc, &pib->Orientation, on, scan_lvexp, pstatus); return;
    case NIndexOrder: scan_value(ps, pc, &pib->IndexOrder, on, scan_lvexp, pstatus); return;
    case NProjection: scan_value(ps, pc, &pib->Projection, on, ScanPro, pstatus); return;
    case NAxisType: scan_values(ps, pc, pib->AxisType, 2, on, ScanAxis, pstatus); return;
    case NCenter: scan_values(ps, pc, pib->Center, 2, on, scan_flexp, pstatus); return;
    case NSampleDistance:
      scan_value(ps, pc, &pib->SampleDistance, on, scan_flexp, pstatus);
      return;
    case NDetRot: scan_values(ps, pc, pib->DetRot, 3, on, scan_flexp, pstatus); return;
    case NBeamCenter: scan_values(ps, pc, pib->BeamCenter, 2, on, scan_flexp, pstatus); return;
    case NBeamDistance: scan_value(ps, pc, &pib->BeamDistance, on, scan_flexp, pstatus); return;
    case NDetTilt: scan_values(ps, pc, pib->DetTilt, 3, on, scan_flexp, pstatus); return;
    default: *pstatus = NoOption; return;
  }
}

void DoOption(char* argv[], int* parg_no, int blk_no, int opt_no, int opt_onoff,
              CommandBlock* pcb, ImageBlock ib[], int ib_len, int* pstatus) {
  if (pcb->TestBit > 0)
    printf("blk_no = %d, opt_no = %d, opt_onoff = %d\n", blk_no, opt_no, opt_onoff);
  if (blk_no >= 0 && blk_no < ib_len)
    DoImgOption(argv, parg_no, opt_no, opt_onoff, &ib[blk_no], pstatus);
  else if (blk_no == -1)
    DoCmdOption(argv, parg_no, opt_no, opt_onoff, pcb, pstatus);
  else
    *pstatus = NoOption;
}

// ---------------------------------------------------------------------------------------
// Finding options
// ---------------------------------------------------------------------------------------

void GetOption(const char* ps, const OptionDescriptor dsc[], int* popt_no, int* pstatus) {
  *popt_no = 0;
  *pstatus = NoOption;
  if (!ps || !dsc) return;
  for (int row = 1; row < dsc[0].npar; ++row) {
    if (dsc[row].code[0] != '\0' && std::strcmp(dsc[row].code, ps) == 0) {
      *popt_no = row;
      *pstatus = Success;
      return;
    }
  }
}

int FindOption(char* argv[], int* parg_no, const CommandBlock* pcb, int* pblk_no,
               int* popt_no, int* popt_onoff, int* pstatus) {
  *pstatus = Success;
  *popt_no = 0;
  *popt_onoff = 0;
  *pblk_no = -2;

  // The counter rests on the last argument consumed, or on the terminating null.
  const char* arg = argv[*parg_no] != nullptr ? argv[*parg_no + 1] : nullptr;
  char word[IO_len];
  CopyLine(arg, word, IO_len, -1);

  if (word[0] == '-')
    *popt_onoff = -1;
  else if (word[0] == '+')
    *popt_onoff = 1;
  else
    return 0;
  if (pcb->RejectNum && is_digit(word[1])) return 0;  // a signed number: a positional value

  ++*parg_no;
  *pstatus = ScanError;

  const char* code = nullptr;
  const OptionDescriptor* table = nullptr;
  if (word[1] == 'i' && is_digit(word[2])) {
    // Input blocks are numbered 1 to 9; "i0" names no block.
    if (word[2] == '0') return 1;
    *pblk_no = word[2] - '0';
    code = word + 3;
    table = pcb->io;
  } else if (word[1] == 'o') {
    if (pcb->ImgBlkLen <= 0) return 1;
    *pblk_no = 0;
    code = word + 2;
    table = pcb->io;
  } else {
    *pblk_no = -1;
    code = word + 1;
    table = pcb->co;
  }
  if (code[0] == '\0') return 1;

  GetOption(code, table, popt_no, pstatus);
  return 1;
}

// ---------------------------------------------------------------------------------------
// The whole scan
// ---------------------------------------------------------------------------------------

void ReadOptions(char* argv[], int* parg_no, CommandBlock* pcb, ImageBlock ib[],
                 int* pstatus) {
  if (pcb->TestBit > 0) printf(" %s \n", "ReadOptions");

  int argc = 0;
  while (argv[argc] != nullptr) ++argc;
  if (!pcb->MainName) pcb->MainName = argv[0];
  if (pcb->argc == 0) pcb->argc = argc;
  if (!pcb->argv) pcb->argv = argv;
  if (!pcb->parg_no) pcb->parg_no = parg_no;

  SetKivoError(SOName, "ReadOptions", nullptr);
  *pstatus = Success;
  ixa_history_new(KivoHistoryKey);

  int blk_no = 0, opt_no = 0, opt_onoff = 0;
  while (FindOption(argv, parg_no, pcb, &blk_no, &opt_no, &opt_onoff, pstatus)) {
    DoOption(argv, parg_no, blk_no, opt_no, opt_onoff, pcb, ib, pcb->ImgBlkLen, pstatus);
    if (*pstatus == Success) continue;

    // Name the two arguments that end at the counter, so the user sees where it stopped.
    const int c = *parg_no;
    auto arg = [&](int i) -> const char* { return (i >= 0 && argv[i]) ? argv[i] : ""; };
    try {
      std::string message = "    ";
      message += arg(c - 1);
      if (c < argc && argv[c] != nullptr) {
        message += " ";
        message += argv[c];
      }
      message += " ... ";
      SetKivoError(SOName, "ReadOptions", message.c_str());
    } catch (const std::bad_alloc&) {
      SetKivoError(SOName, "ReadOptions", nullptr);
    }
    FreeOptions(pcb);
    return;
  }

  const char* name = argc > 0 ? argv[0] : "";
  const char* slash = std::strrchr(name, '/');
  ixa_history_argv(KivoHistoryKey, slash ? slash + 1 : name);
  for (int i = 1; i <= *parg_no && i < argc; ++i) ixa_history_argv(KivoHistoryKey, argv[i]);

  if (pcb->TestBit > 0) {
    printf("List :");
    for (int i = 1; i < argc; ++i) printf(" %s", argv[i]);
    printf("\n");
  }

  delete[] pcb->io;
  pcb->io = nullptr;
}
