// Options that a program defines for itself.
#include "kivo_parameter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"

namespace {

constexpr const char* kModule = "KivoParameter";

struct KindName {
  int ptyp;
  const char* name;
};

constexpr KindName kKindNames[] = {
    {IO_tpflag, "flag"},   {IO_tpline, "line"},   {IO_tplong, "long"},
    {IO_tplvexp, "lvexp"}, {IO_tpfloat, "float"}, {IO_tpflexp, "flexp"},
    {IO_tpmode, "mode"},   {IO_tprsys, "rsys"},
};

const char* shown(const char* text) { return text ? text : ""; }

bool is_program_kind(int ptyp) {
  return ptyp == IO_tpflag || ptyp == IO_tpline || ptyp == IO_tplong || ptyp == IO_tplvexp ||
         ptyp == IO_tpfloat || ptyp == IO_tpflexp;
}

// The value record that belongs to a program row, or null for any other row.
void* value_of_row(CommandBlock* pcb, int row) {
  if (row >= NArgFst && row <= NArgLst) return &pcb->Arg[row - NArgFst];
  if (row >= NFlexpFst && row <= NFlexpLst) return &pcb->Flexp[row - NFlexpFst];
  if (row >= NNumFst && row <= NNumLst) return &pcb->Num[row - NNumFst];
  if (row >= NLvexpFst && row <= NLvexpLst) return &pcb->Lvexp[row - NLvexpFst];
  if (row >= NLinFst && row <= NLinLst) return &pcb->Lin[row - NLinFst];
  if (row >= NFlgFst && row <= NFlgLst) return &pcb->Flg[row - NFlgFst];
  return nullptr;
}

// Looks a program option up for a reader: the row, or 0 with the status set.
int find_row(const char* option, const CommandBlock* pcb, int* pstatus) {
  if (!pcb) {
    *pstatus = Failed;
    return 0;
  }
  int row = search_command_option(pcb, option);
  *pstatus = row ? Success : NoOption;
  return row;
}

// Evaluates a float-expression option text for one image. Header-key references in
// square brackets will be replaced here, per image, before evaluation; until then the
// text is evaluated as it stands.
float evaluate_flexp(const char* text, CommandBlock* /*pcb*/, ImageBlock* /*ib*/,
                     long* /*num*/, int /*blkno*/, int* pstatus) {
  return floatexpr(text, pstatus);
}

// The text of a line option for one image; the place where header-key references will be
// replaced.
void substitute_line(char* out, const char* text, CommandBlock* /*pcb*/, ImageBlock* /*ib*/,
                     long* /*num*/, int /*blkno*/, int* pstatus) {
  CopyLine(text, out, IO_len, 0);
  *pstatus = Success;
}

[[noreturn]] void definition_failed(const char* option, const char* defval, bool with_default) {
  if (with_default)
    fprintf(stderr, "%s%s: %s\n", "ERROR: Option definition failed: ", option,
            defval ? defval : "");
  else
    fprintf(stderr, "%s%s\n", "ERROR: Option definition failed: ", option);
  exit(-1);
}

}  // namespace

const char* option_type2string(int ptyp) {
  for (const KindName& k : kKindNames)
    if (k.ptyp == ptyp) return k.name;
  return "none";
}

int search_command_option(const CommandBlock* pcb, const char* option) {
  if (!pcb || !pcb->co || !option || option[0] == '\0' || option[0] == '#') return 0;
  for (int row = 1; row < NCmdLast; ++row) {
    const char* code = pcb->co[row].code;
    if (code[0] != '\0' && std::strncmp(code, option, IO_CodeLen - 1) == 0) return row;
  }
  return 0;
}

int new_command_option(CommandBlock* pcb, int ptyp, const char* option) {
  if (!pcb || !pcb->co || !is_program_kind(ptyp)) return 0;
  // The table itself says which free rows belong to which kind.
  for (int row = NArgFst; row <= NFlgLst; ++row) {
    OptionDescriptor* d = &pcb->co[row];
    if (d->ptyp == ptyp && d->code[0] == '\0') {
      CopyLine(option, d->code, IO_CodeLen, -1);
      d->ptyp = ptyp;
      return row;
    }
  }
  return 0;
}

void option_define(int ptyp, const char* option, const char* defval, CommandBlock* pcb) {
  const char* name = option ? option : "";
  if (pcb->TestBit > 0)
    printf("option_define: type=%s, default %s.V=%s\n", option_type2string(ptyp), name,
           defval ? defval : "");

  if (CheckOptionDuplication(pcb, name)) {
    fprintf(stderr, "%s-%s\n", "ERROR: Option duplicated or reserved: ", name);
    exit(-1);
  }
  // An empty name could never be given on the command line.
  int row = name[0] != '\0' ? new_command_option(pcb, ptyp, name) : 0;
  if (row == 0) definition_failed(name, defval, false);
  pcb->co[row].npar = 1;

  int status = Success;
  void* value = value_of_row(pcb, row);
  switch (ptyp) {
    case IO_tpflag:
    case IO_tplong:
      static_cast<IO_long*>(value)->V = longexpr(defval, &status);
      break;
    case IO_tpfloat:
      static_cast<IO_float*>(value)->V = floatexpr(defval, &status);
      break;
    case IO_tpline:
      CopyLine(defval, static_cast<IO_line*>(value)->V, IO_len, 0);
      break;
    case IO_tplvexp:
      CopyLine(defval, static_cast<IO_lvexp*>(value)->V, IO_len, 0);
      break;
    case IO_tpflexp:
      CopyLine(defval, static_cast<IO_flexp*>(value)->V, IO_len, 0);
      break;
    default:
      status = Failed;
  }
  if (status != Success) definition_failed(name, defval, true);
}

void* option_parameter_search(const char* option, CommandBlock* pcb, int* pstatus) {
  SetKivoError(kModule, "option_parameter_search", option);
  if (pcb && pcb->TestBit > 0) printf("option_parameter_search: option=%s\n", shown(option));
  int row = find_row(option, pcb, pstatus);
  if (!row) return nullptr;
  void* value = value_of_row(pcb, row);
  if (!value) *pstatus = OutOfRange;
  return value;
}

IO_float option_float(const char* option, CommandBlock* pcb, ImageBlock ib[], long num[],
                      int blkno, int* pstatus) {
  SetKivoError(kModule, "option_float", option);
  IO_float result{0.0f, 0};
  int row = find_row(option, pcb, pstatus);
  if (!row) return result;
  if (row >= NArgFst && row <= NArgLst) {
    result = pcb->Arg[row - NArgFst];
  } else if (row >= NFlexpFst && row <= NFlexpLst) {
    const IO_flexp& text = pcb->Flexp[row - NFlexpFst];
    result.I = text.I;
    result.V = evaluate_flexp(text.V, pcb, ib, num, blkno, pstatus);
    if (*pstatus != Success) result.V = 0.0f;
  } else {
    *pstatus = OutOfRange;
    return result;
  }
  if (pcb->TestBit > 0)
    printf("option_float: %s.I=%d, %s.V=%g\n", shown(option), result.I, shown(option),
           result.V);
  return result;
}

IO_line option_line(const char* option, CommandBlock* pcb, ImageBlock ib[], long num[],
                    int blkno, int* pstatus) {
  SetKivoError(kModule, "option_line", option);
  IO_line result;
  result.V[0] = '\0';
  result.I = 0;
  int row = find_row(option, pcb, pstatus);
  if (!row) return result;
  if (row < NLinFst || row > NLinLst) {
    *pstatus = OutOfRange;
    return result;
  }
  const IO_line& stored = pcb->Lin[row - NLinFst];
  if (num)
    substitute_line(result.V, stored.V, pcb, ib, num, blkno, pstatus);
  else
    CopyLine(stored.V, result.V, IO_len, 0);
  if (*pstatus != Success) {
    result.V[0] = '\0';
    return result;
  }
  result.I = stored.I;
  if (pcb->TestBit > 0)
    printf("option_line: %s.I=%d, %s.V=\"%s\"\n", shown(option), result.I, shown(option),
           result.V);
  return result;
}

IO_long option_flag(const char* option, CommandBlock* pcb, int* pstatus) {
  SetKivoError(kModule, "option_flag", option);
  IO_long result{0, 0};
  int row = find_row(option, pcb, pstatus);
  if (!row) return result;
  if (row < NFlgFst || row > NFlgLst) {
    *pstatus = OutOfRange;
    return result;
  }
  result = pcb->Flg[row - NFlgFst];
  if (pcb->TestBit > 0)
    printf("option_flag: %s.I=%d, %s.V=%ld\n", shown(option), result.I, shown(option),
           result.V);
  return result;
}
