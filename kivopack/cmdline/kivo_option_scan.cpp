// Scanning the options at the front of the command line.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "filename.h"
#include "ipol.h"
#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_listing.h"
#include "kivo_option.h"
#include "kivo_option_internal.h"
#include "kivo_suggest.h"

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

// Scans npar values into a single record (npar 1) or into elements 1..npar of an array;
// the flag of each element that gets a value becomes the option's sign. The first failing
// value ends the option and the elements before it keep their new values. Returns whether
// the last value scanned was stored.
template <class Value, class Scanner>
bool scan_values(char* ps[], int* pc, Value* field, int npar, int onoff, Scanner scan,
                 int* pstatus) {
  Value* first = npar > 1 ? field + 1 : field;
  bool stored = false;
  *pstatus = Success;
  for (int k = 0; k < npar; ++k) {
    stored = scan(next_arg(ps, pc), &first[k].V, pstatus) != 0;
    if (stored) first[k].I = onoff;
    if (*pstatus != Success) break;
  }
  return stored;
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

// Where one option stores and what else it does: a row of the tables bound to a block.
struct Target {
  int ptyp;
  int npar;
  Effect effect;
  void* field;  // the value record in its block, null for an effect without one
};

// Stores the values of a row by its kind. any_text lets the expression kinds take an empty
// text, as program rows do. Returns whether the last value was stored.
bool store_values(const Target& t, char* ps[], int* pc, int onoff, int* pstatus) {
  const bool any_text = t.effect == Effect::AnyText;
  switch (t.ptyp) {
    case IO_tpflag:
      set_flag(static_cast<IO_long*>(t.field), onoff, pstatus);
      return true;
    case IO_tpline:
      return scan_values(ps, pc, static_cast<IO_line*>(t.field), t.npar, onoff, scan_line, pstatus);
    case IO_tplvexp:
      return scan_values(ps, pc, static_cast<IO_lvexp*>(t.field), t.npar, onoff,
                         any_text ? scan_line : scan_lvexp, pstatus);
    case IO_tpflexp:
      return scan_values(ps, pc, static_cast<IO_flexp*>(t.field), t.npar, onoff,
                         any_text ? scan_line : scan_flexp, pstatus);
    case IO_tpfloat:
      return scan_values(ps, pc, static_cast<IO_float*>(t.field), t.npar, onoff, ScanFloat,
                         pstatus);
    case IO_tplong:
      return scan_values(ps, pc, static_cast<IO_long*>(t.field), t.npar, onoff, ScanLong, pstatus);
    case IO_tpmode:
      return scan_values(ps, pc, static_cast<IO_long*>(t.field), t.npar, onoff, ScanMode, pstatus);
    case IO_tprsys:
      return scan_values(ps, pc, static_cast<IO_long*>(t.field), t.npar, onoff, ScanSys, pstatus);
    case IO_tppro:
      return scan_values(ps, pc, static_cast<IO_long*>(t.field), t.npar, onoff, ScanPro, pstatus);
    case IO_tpaxis:
      return scan_values(ps, pc, static_cast<IO_long*>(t.field), t.npar, onoff, ScanAxis, pstatus);
    default:
      *pstatus = NoOption;
      return false;
  }
}

// Applies one option to its block: pcb for command rows, pib for image rows.
void apply_option(const Target& t, char* ps[], int* pc, int onoff, CommandBlock* pcb,
                  ImageBlock* pib, int* pstatus) {
  *pstatus = Success;
  IO_long* value = static_cast<IO_long*>(t.field);  // for the effects on IO_long rows
  switch (t.effect) {
    case Effect::DebugLevel:
      pcb->TestBit = onoff > 0 ? pcb->TestBit + 1 : 0;
      return;
    case Effect::FlagOnly:
      value->I = onoff;
      return;
    case Effect::SignValue:
      value->V = value->I = onoff;
      return;
    case Effect::DataTypeName:
      scan_name(ps, pc, value, onoff, ixa_string2datatype, pstatus);
      // An output type the library cannot write is refused before any output file is opened.
      if (*pstatus == Success && !ixa_datatype_writable(static_cast<DType>(value->V)))
        *pstatus = UnsupportedDataType;
      return;
    case Effect::CompressionName:
      scan_name(ps, pc, value, onoff, ixa_string2compression, pstatus);
      return;
    default:
      break;
  }
  const bool stored = store_values(t, ps, pc, onoff, pstatus);
  switch (t.effect) {
    case Effect::Help:
      ShowHelp(pcb);
      *pstatus = StoppedAfterHelp;
      return;
    case Effect::RSysFollows:
      // The user's coordinates follow the computing system unless given on their own.
      if (*pstatus == Success && pcb->RSys.I && !pcb->USys.I) pcb->USys.V = pcb->RSys.V;
      return;
    case Effect::IpolMin:
      if (stored) Ipolmin(pcb->IPMin.V);
      return;
    case Effect::FileNumbers:
      if (*pstatus == Success) extract_filenumbers(pib, onoff, pstatus);
      return;
    default:
      return;
  }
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

void DoCmdOption(char* ps[], int* pc, int opt_no, int opt_onoff, CommandBlock* pcb, int* pstatus) {
  *pstatus = Success;
  if (opt_no >= 1 && opt_no <= static_cast<int>(std::size(kCommandRows))) {
    const OptionRow& row = kCommandRows[opt_no - 1];
    void* field = row.field == kNoField ? nullptr : member_at(pcb, row.field);
    apply_option({row.ptyp, row.npar, row.effect, field}, ps, pc, opt_onoff, pcb, nullptr, pstatus);
  } else if (const FreeRange* range = free_range_of(opt_no)) {
    apply_option({range->ptyp, range->npar, range->effect, program_value(pcb, opt_no)}, ps, pc,
                 opt_onoff, pcb, nullptr, pstatus);
  } else {
    *pstatus = NoOption;
  }
}

void DoImgOption(char* ps[], int* pc, int opt_no, int opt_onoff, ImageBlock* pib, int* pstatus) {
  *pstatus = Success;
  if (opt_no < 1 || opt_no > static_cast<int>(std::size(kImageRows))) {
    *pstatus = NoOption;
    return;
  }
  const OptionRow& row = kImageRows[opt_no - 1];
  apply_option({row.ptyp, row.npar, row.effect, member_at(pib, row.field)}, ps, pc, opt_onoff,
               nullptr, pib, pstatus);
}

void DoOption(char* argv[], int* parg_no, int blk_no, int opt_no, int opt_onoff, CommandBlock* pcb,
              ImageBlock ib[], int ib_len, int* pstatus) {
  if (pcb->TestBit > 0)
    printf("blk_no = %d, opt_no = %d, opt_onoff = %d\n", blk_no, opt_no, opt_onoff);
  if (blk_no >= 0 && blk_no < ib_len)
    DoImgOption(argv, parg_no, opt_no, opt_onoff, &ib[blk_no], pstatus);
  else if (blk_no == -1)
    DoCmdOption(argv, parg_no, opt_no, opt_onoff, pcb, pstatus);
  else
    *pstatus = NoOption;
}

namespace {

// Reads the block prefix of an option word (the text after the sign): "i1" to "i9" select
// an input block, "o" the output block, anything else is a command option. Sets *pblk_no
// and *ptable and returns the code after the prefix; null for a prefix that names no block
// ("i0", "o" without image blocks).
const char* select_table(const char* word, const CommandBlock* pcb, int* pblk_no,
                         const OptionDescriptor** ptable) {
  if (word[0] == 'i' && is_digit(word[1])) {
    if (word[1] == '0') return nullptr;
    *pblk_no = word[1] - '0';
    *ptable = pcb->io;
    return word + 2;
  }
  if (word[0] == 'o') {
    if (pcb->ImgBlkLen <= 0) return nullptr;
    *pblk_no = 0;
    *ptable = pcb->io;
    return word + 1;
  }
  *pblk_no = -1;
  *ptable = pcb->co;
  return word;
}

}  // namespace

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

int FindOption(char* argv[], int* parg_no, const CommandBlock* pcb, int* pblk_no, int* popt_no,
               int* popt_onoff, int* pstatus) {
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

  const OptionDescriptor* table = nullptr;
  const char* code = select_table(word + 1, pcb, pblk_no, &table);
  if (!code || code[0] == '\0') return 1;

  GetOption(code, table, popt_no, pstatus);
  return 1;
}

// ---------------------------------------------------------------------------------------
// The whole scan
// ---------------------------------------------------------------------------------------

namespace {

int count_arguments(char* const argv[]) {
  int argc = 0;
  while (argv[argc] != nullptr) ++argc;
  return argc;
}

// The nearest option to an unknown option word ("-bsrr" gives "-bsr"), with the word's sign
// and block prefix, or the empty text when no option is close.
std::string nearest_option(const char* word, const CommandBlock* pcb) {
  char lower[IO_len];
  CopyLine(word, lower, IO_len, -1);
  if (lower[0] != '-' && lower[0] != '+') return "";
  int blk_no = -1;
  const OptionDescriptor* table = nullptr;
  const char* code = select_table(lower + 1, pcb, &blk_no, &table);
  // An input block this program does not have is no slip of the keyboard.
  if (code == nullptr || table == nullptr || blk_no >= pcb->ImgBlkLen) return "";
  std::vector<const char*> codes;
  for (int row = 1; row < table[0].npar; ++row) codes.push_back(table[row].code);
  const char* near = kivo_nearest_spelling(code, codes);
  if (near == nullptr) return "";
  return std::string(lower, static_cast<std::size_t>(code - lower)) + near;
}

// Stores the message of a failed scan: the two arguments that end at the counter, so the
// user sees where it stopped, and for an unknown option the nearest one. Without memory for
// it the message is cleared.
void store_failure_message(char* const argv[], int argc, int counter, const CommandBlock* pcb,
                           int status) {
  auto arg = [&](int i) -> const char* { return (i >= 0 && i < argc) ? argv[i] : ""; };
  try {
    std::string message = "    ";
    message += arg(counter - 1);
    if (counter < argc) {
      message += " ";
      message += argv[counter];
    }
    message += " ... ";
    // An integer option given a number with a unit ("-thr 2_deg"): say what fits.
    if (status == UnknownUnit && counter < argc) {
      char reason[2 * IO_len];
      integer_unit_reason(arg(counter - 1), argv[counter], reason, sizeof reason);
      message += "\n    " + std::string(reason);
    }
    if (status == NoOption && counter < argc) {
      const std::string near = nearest_option(argv[counter], pcb);
      if (!near.empty())
        message +=
            "\n    unknown option " + std::string(argv[counter]) + ", did you mean " + near + "?";
    }
    SetKivoErrorMessage(message.c_str());
  } catch (const std::bad_alloc&) {
    SetKivoErrorMessage(nullptr);
  }
}

// Appends the program name without its folder and the option arguments to the history line.
void record_command_line(char* const argv[], int argc, int counter) {
  const char* name = argc > 0 ? argv[0] : "";
  const char* slash = std::strrchr(name, '/');
  ixa_history_argv(KivoHistoryKey, slash ? slash + 1 : name);
  for (int i = 1; i <= counter && i < argc; ++i) ixa_history_argv(KivoHistoryKey, argv[i]);
}

}  // namespace

void ReadOptions(char* argv[], int* parg_no, CommandBlock* pcb, ImageBlock ib[], int* pstatus) {
  if (pcb->TestBit > 0) printf(" %s \n", "ReadOptions");

  const int argc = count_arguments(argv);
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
    if (*pstatus != Success) {
      store_failure_message(argv, argc, *parg_no, pcb, *pstatus);
      FreeOptions(pcb);
      return;
    }
  }

  record_command_line(argv, argc, *parg_no);
  if (pcb->TestBit > 0) {
    printf("List :");
    for (int i = 1; i < argc; ++i) printf(" %s", argv[i]);
    printf("\n");
    PrintOptions("CommandOption", pcb->co, IO_CmdOptLen);
    PrintOptions("ImageOption", pcb->io, IO_ImgOptLen);
    PrintBlocks(pcb, ib);
  }

  // Program options are looked up in the command table later; the image table is done.
  delete[] pcb->io;
  pcb->io = nullptr;
}
