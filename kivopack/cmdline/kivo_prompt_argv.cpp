// Positional parameters: the next command-line argument, then, with prompting on, a prompt.
#include <cstdio>
#include <cstring>

#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_prompt.h"

namespace {

constexpr const char* kModule = "KivoOption";
constexpr const char* kSkipped = "... skipped";

// Records the routine, clears the status and advances the argument counter. False (status
// Failed) when the command block has no counter: ReadOptions has not run.
bool begin(CommandBlock* pcb, const char* routine, int* pstatus) {
  SetKivoError(kModule, routine, nullptr);
  *pstatus = Success;
  if (!pcb || !pcb->parg_no) {
    *pstatus = Failed;
    return false;
  }
  ++*pcb->parg_no;
  if (pcb->TestBit > 0) printf(" %s: argc = %d, arg_no = %d\n", routine, pcb->argc, *pcb->parg_no);
  return true;
}

// The positional argument at the counter, or null when none is left.
const char* current_argument(const CommandBlock* pcb) {
  const int n = *pcb->parg_no;
  if (!pcb->argv || n < 0 || n >= pcb->argc) return nullptr;
  return pcb->argv[n];
}

bool is_token(const char* text, const char* token) { return std::strcmp(text, token) == 0; }

enum class TextKind { Line, Expression };

// The common steps of the text parameters; V and I are the value record's fields.
void text_parameter(TextKind kind, const char* routine, CommandBlock* pcb, const char* promptline,
                    char* V, int* I, const char* defval, int* pstatus) {
  if (!begin(pcb, routine, pstatus)) return;
  char on_entry[IO_len];
  CopyLine(V, on_entry, IO_len, 0);
  if (*I == 0) CopyLine(defval, V, IO_len, 0);

  bool given = true;
  if (const char* arg = current_argument(pcb)) {
    if (is_token(arg, SkipToken)) {
      given = false;
    } else if (!is_token(arg, WildCard)) {
      CopyLine(arg, V, IO_len, 0);
    }
  } else {
    ixa_history_skip(KivoHistoryKey);
  }

  if (pcb->Prompt.V) {
    const int flag = kind == TextKind::Line || V[0] != '\0';
    char answer[IO_len];
    const int status = GetLine(pcb->infile, answer, flag, promptline, V);
    if (status == SkipInput || (kind == TextKind::Expression && status == NoDefault)) {
      given = false;
    } else if (status != Success) {
      *pstatus = status;
      return;
    } else {
      CopyLine(answer, V, IO_len, 0);
      given = true;
    }
    ixa_history_take(KivoHistoryKey);
  }

  if (kind == TextKind::Expression && V[0] == '\0') {
    // An expression cannot be empty: the value the caller had stays.
    CopyLine(on_entry, V, IO_len, 0);
    printf("%s\n", kSkipped);
  } else if (given) {
    *I = 1;
  } else {
    printf("%s\n", kSkipped);
  }
  if (pcb->TestBit > 0 && *I) printf("%s %s\n", "Value =", V);
  ixa_history_argv(KivoHistoryKey, *I ? V : SkipToken);
}

// The flag prompt: the default as TRUE or FALSE, single-character answers, else an integer
// expression.
int ask_flag(CommandBlock* pcb, const char* promptline, long* value) {
  char answer[IO_len];
  int status = GetLine(pcb->infile, answer, 1, promptline, *value ? "TRUE" : "FALSE");
  if (status != Success) return status;
  EditLine(LowerCase | UnComment, answer);
  if (std::strlen(answer) == 1) {
    if (std::strchr("0fn", answer[0])) {
      *value = 0;
    } else if (std::strchr("1ty", answer[0])) {
      *value = 1;
    } else {
      SetKivoErrorMessage(answer);
      return NoFlag;
    }
    return Success;
  }
  const long v = longexpr(answer, &status);
  if (status != Success) {
    SetKivoErrorMessage(answer);
    return status;
  }
  *value = v;
  return Success;
}

enum class LongKind { Number, Flag };

void long_parameter(LongKind kind, const char* routine, CommandBlock* pcb, const char* promptline,
                    IO_long* value, long defval, int* pstatus) {
  if (!begin(pcb, routine, pstatus)) return;
  if (value->I == 0) value->V = defval;

  bool given = true;
  if (const char* arg = current_argument(pcb)) {
    if (is_token(arg, SkipToken)) {
      given = false;
    } else if (!is_token(arg, WildCard)) {
      int status = Success;
      const long v = longexpr(arg, &status);
      if (status != Success) {
        SetKivoErrorMessage(arg);
        *pstatus = status;
        return;
      }
      value->V = v;
    }
  } else {
    ixa_history_skip(KivoHistoryKey);
  }

  if (pcb->Prompt.V) {
    const int status = kind == LongKind::Flag
                           ? ask_flag(pcb, promptline, &value->V)
                           : GetLong(pcb->infile, &value->V, 1, promptline, value->V);
    if (status == SkipInput) {
      given = false;
    } else if (status != Success) {
      *pstatus = status;
      return;
    } else {
      given = true;
    }
    ixa_history_take(KivoHistoryKey);
  }

  if (kind == LongKind::Flag && value->V != 0) value->V = 1;
  if (given)
    value->I = 1;
  else
    printf("%s\n", kSkipped);
  if (pcb->TestBit > 0 && value->I) printf("%s %ld\n", "Value =", value->V);
  if (value->I) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value->V);
    ixa_history_argv(KivoHistoryKey, text);
  } else {
    ixa_history_argv(KivoHistoryKey, SkipToken);
  }
}

}  // namespace

void argv_start(CommandBlock* pcb, int narg) {
  if (!pcb || pcb->Prompt.I != 0) return;
  const int counter = pcb->parg_no ? *pcb->parg_no : 0;
  pcb->Prompt.V = pcb->argc < narg + counter + 1 ? 1 : 0;
}

void argv_line(CommandBlock* pcb, const char* promptline, IO_line* value, const char* defval,
               int* pstatus) {
  text_parameter(TextKind::Line, "argv_line", pcb, promptline, value->V, &value->I, defval,
                 pstatus);
}

void argv_flexp(CommandBlock* pcb, const char* promptline, IO_flexp* value, const char* defval,
                int* pstatus) {
  text_parameter(TextKind::Expression, "argv_flexp", pcb, promptline, value->V, &value->I, defval,
                 pstatus);
}

void argv_lvexp(CommandBlock* pcb, const char* promptline, IO_lvexp* value, const char* defval,
                int* pstatus) {
  text_parameter(TextKind::Expression, "argv_lvexp", pcb, promptline, value->V, &value->I, defval,
                 pstatus);
}

void argv_long(CommandBlock* pcb, const char* promptline, IO_long* value, long defval,
               int* pstatus) {
  long_parameter(LongKind::Number, "argv_long", pcb, promptline, value, defval, pstatus);
}

void argv_flag(CommandBlock* pcb, const char* promptline, IO_long* value, long defval,
               int* pstatus) {
  long_parameter(LongKind::Flag, "argv_flag", pcb, promptline, value, defval, pstatus);
}

void argv_filename(CommandBlock* pcb, const char* promptline, ImageBlock ib[], int blkno,
                   const char* defval, int* pstatus) {
  if (!ib || !pcb || blkno < 0 || blkno >= pcb->ImgBlkLen) {
    SetKivoError(kModule, "argv_filename", nullptr);
    *pstatus = NotEnoughBlocks;
    return;
  }
  argv_line(pcb, promptline, &ib[blkno].Name, defval, pstatus);
  if (*pstatus == Success) extract_filenumbers(&ib[blkno], 1, pstatus);
}

void argv_end(CommandBlock* pcb) {
  if (!pcb || !pcb->parg_no) return;
  ++*pcb->parg_no;
  if (*pcb->parg_no < pcb->argc) {
    printf("WARNING : %s : Too many arguments\n", pcb->MainName ? pcb->MainName : "");
    printf("Usage: %s %s\n", pcb->MainName ? pcb->MainName : "",
           pcb->MainHelp ? pcb->MainHelp : "");
  }
  *pcb->parg_no = pcb->argc;
}
