// Positional parameters: the next command-line argument, then, with prompting on, a prompt.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_prompt.h"
#include "kivo_prompt_internal.h"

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

enum class TextKind { Line, Expression, Integer };

// The program's own check of answers (argv_answer_check), and the prompts that took their
// defaults because the answers had run out.
struct AnswerState {
  KivoAnswerCheck check = nullptr;
  std::string defaulted;
};

AnswerState& answer_state() {
  static AnswerState state;
  return state;
}

// The last answer read, without its comment and surrounding blanks.
std::string answer_buffer_text() {
  char text[IO_len];
  CopyLine(kivo_prompt_internal::answer_buffer(), text, IO_len, 0);
  EditLine(Trim | UnComment, text);
  return text;
}

// Answers come from a person: a wrong one is asked again instead of ending the run.
bool interactive(const CommandBlock* pcb) {
  return pcb->infile != nullptr && isatty(fileno(pcb->infile)) == 1;
}

// Notes a prompt answered by the end of the input.
void note_default(const char* promptline) {
  if (!kivo_prompt_internal::input_ended()) return;
  char name[IO_len];
  CopyLine(promptline, name, IO_len, 0);
  EditLine(Trim, name);
  std::string& list = answer_state().defaulted;
  if (!list.empty()) list += ", ";
  list += name;
}

// Whether an expression answer can be used: it evaluates (a text with header keys in square
// brackets is evaluated per image, later), and the program's check agrees. On failure the
// reason is in reason.
int check_expression(TextKind kind, const char* promptline, const char* text, std::string* reason) {
  if (text[0] == '\0' || std::strchr(text, '[') != nullptr) return Success;
  int status = Success;
  if (kind == TextKind::Expression) doubleexpr(text, &status);
  if (kind == TextKind::Integer) longexpr(text, &status);
  if (status != Success) {
    *reason = std::string("\"") + text + "\" does not evaluate (" + kivo_status_text(status) + ")";
    return status;
  }
  if (KivoAnswerCheck check = answer_state().check) {
    char why[IO_len] = "";
    status = check(promptline, text, why, IO_len);
    if (status != Success) *reason = std::string("\"") + text + "\": " + why;
  }
  return status;
}

// After a wrong answer: on a terminal the reason and another try (true); from a pipe or a
// file the run stops with the parameter named in the report (false).
bool ask_again(const CommandBlock* pcb, const char* routine, const char* promptline,
               const std::string& reason) {
  char name[IO_len];
  CopyLine(promptline, name, IO_len, 0);
  EditLine(Trim, name);
  const std::string message = std::string(name) + ": " + reason;
  if (interactive(pcb)) {
    printf("    %s; try again\n", message.c_str());
    return true;
  }
  SetKivoError(kModule, routine, message.c_str());
  return false;
}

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
    int status;
    for (;;) {
      status = GetLine(pcb->infile, answer, flag, promptline, V);
      if (status != Success) break;
      std::string reason;
      const int checked = check_expression(kind, promptline, answer, &reason);
      if (checked == Success) break;
      if (!ask_again(pcb, routine, promptline, reason)) {
        *pstatus = checked;
        return;
      }
    }
    if (status == Success) note_default(promptline);
    if (status == SkipInput || (kind != TextKind::Line && status == NoDefault)) {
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

  if (kind != TextKind::Line && V[0] == '\0') {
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
    int status;
    for (;;) {
      status = kind == LongKind::Flag ? ask_flag(pcb, promptline, &value->V)
                                      : GetLong(pcb->infile, &value->V, 1, promptline, value->V);
      if (status == Success || status == SkipInput || status == Abort || status == NoDefault) break;
      // The reader left the answer as the message of the error block.
      // Appended piece by piece: GCC 12 warns falsely about a chain of + at -O2.
      std::string reason = "\"";
      reason += answer_buffer_text();
      reason += "\" is not taken (";
      reason += kivo_status_text(status);
      reason += ")";
      if (!ask_again(pcb, routine, promptline, reason)) {
        *pstatus = status;
        return;
      }
    }
    if (status == Success) note_default(promptline);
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
  answer_state().defaulted.clear();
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
  text_parameter(TextKind::Integer, "argv_lvexp", pcb, promptline, value->V, &value->I, defval,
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

void argv_answer_check(KivoAnswerCheck check) { answer_state().check = check; }

void argv_end(CommandBlock* pcb) {
  if (!pcb || !pcb->parg_no) return;
  std::string& defaulted = answer_state().defaulted;
  if (!defaulted.empty()) {
    printf("End of input: the defaults were taken for %s\n", defaulted.c_str());
    defaulted.clear();
  }
  ++*pcb->parg_no;
  if (*pcb->parg_no < pcb->argc) {
    printf("WARNING : %s : Too many arguments\n", pcb->MainName ? pcb->MainName : "");
    printf("Usage: %s %s\n", pcb->MainName ? pcb->MainName : "",
           pcb->MainHelp ? pcb->MainHelp : "");
  }
  *pcb->parg_no = pcb->argc;
}
