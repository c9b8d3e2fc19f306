// Prompt readers and the recognisers of special answers.
#include "kivo_prompt.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "kivo_error.h"
#include "kivo_expression.h"
#include "kivo_input.h"
#include "kivo_prompt_internal.h"

namespace kivo_prompt_internal {

// The answer buffer of the prompt readers, shared by all of them.
char* answer_buffer() {
  static char buffer[BufLen];
  return buffer;
}

// Whether the last read met the end of the answer stream (so its empty answer took the
// default): the positional routines note which prompts did.
bool& input_ended() {
  static bool ended = false;
  return ended;
}

}  // namespace kivo_prompt_internal

namespace {

using kivo_prompt_internal::answer_buffer;

// True when one of the tokens occurs within the first four characters of line, compared in
// lower case.
bool head_contains(const char* line, const char* const* tokens, std::size_t ntokens) {
  char head[5];
  std::size_t n = 0;
  for (; n < 4 && line[n] != '\0'; ++n)
    head[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[n])));
  head[n] = '\0';
  for (std::size_t i = 0; i < ntokens; ++i)
    if (std::strstr(head, tokens[i])) return true;
  return false;
}

// Reads one answer line into the answer buffer, its line end kept. At most BufLen-1
// characters are kept; the rest of a longer line is read and dropped, so that it cannot
// be taken for the next answer. The end of input (or no stream) reads as an empty line.
char* read_answer(FILE* Fptr) {
  char* buffer = answer_buffer();
  buffer[0] = '\0';
  kivo_prompt_internal::input_ended() = false;
  if (!Fptr || !std::fgets(buffer, BufLen, Fptr)) {
    buffer[0] = '\0';
    kivo_prompt_internal::input_ended() = true;
    return buffer;
  }
  const std::size_t len = std::strlen(buffer);
  if (len == BufLen - 1 && buffer[len - 1] != '\n') {
    int c;
    while ((c = std::fgetc(Fptr)) != EOF && c != '\n') {
    }
  }
  return buffer;
}

void show_prompt(const char* Prompt, bool with_default, const char* shown_default) {
  printf("%s ", Prompt ? Prompt : "");
  if (with_default) printf("[%-s] ", shown_default);
  printf(": ");
  fflush(stdout);
}

// The steps common to both readers after the prompt: reads the answer and recognises the
// special answers. Returns Success with *answer pointing at the edited answer (empty when
// the default is to be taken, *use_default set), *is_null for a null answer, or the status
// of a special answer.
int read_and_check(FILE* Fptr, int Flag, const char* DefVal, bool null_allowed, char** answer,
                   bool* use_default, bool* is_null) {
  *use_default = false;
  *is_null = false;
  char* line = read_answer(Fptr);
  if (AbortCheck(line)) return Abort;
  if (SkipCheck(line)) return SkipInput;
  if (null_allowed && NullCheck(line)) {
    *is_null = true;
    return Success;
  }
  EditLine(Trim | UnComment, line);
  if (DefaultCheck(line)) {
    if (!Flag) return NoDefault;
    if (DefVal && std::strcmp(DefVal, SkipToken) == 0) return SkipInput;
    *use_default = true;
  }
  *answer = line;
  return Success;
}

}  // namespace

bool AbortCheck(const char* line) {
  if (!line) return false;
  if (std::strchr(line, EOD)) return true;
  static constexpr const char* kTokens[] = {Terminator1, Terminator2, Terminator3};
  return head_contains(line, kTokens, std::size(kTokens));
}

bool SkipCheck(const char* line) {
  if (!line) return false;
  const std::size_t n = std::strlen(SkipToken);
  if (std::strncmp(line, SkipToken, n) != 0) return false;
  const auto next = static_cast<unsigned char>(line[n]);
  return next == '\0' || (next <= 15 && line[n + 1] == '\0');
}

bool NullCheck(const char* line) {
  if (!line) return false;
  static constexpr const char* kTokens[] = {NullToken1, NullToken2};
  return head_contains(line, kTokens, std::size(kTokens));
}

bool DefaultCheck(const char* line) { return line && line[0] == '\0'; }

int GetLine(FILE* Fptr, char* Value, int Flag, const char* Prompt, const char* DefVal) {
  SetKivoError("KivoInput", "GetLine", nullptr);
  show_prompt(Prompt, Flag != 0, DefVal ? DefVal : "");
  char* answer = nullptr;
  bool use_default = false;
  bool is_null = false;
  const int status = read_and_check(Fptr, Flag, DefVal, true, &answer, &use_default, &is_null);
  if (status != Success) return status;
  if (is_null)
    Value[0] = '\0';
  else
    CopyLine(use_default ? DefVal : answer, Value, BufLen, 0);
  return Success;
}

int GetLong(FILE* Fptr, long* Value, int Flag, const char* Prompt, long DefVal) {
  SetKivoError("KivoInput", "GetLong", nullptr);
  char shown[32];
  std::snprintf(shown, sizeof shown, "%-ld", DefVal);
  show_prompt(Prompt, Flag != 0, shown);
  char* answer = nullptr;
  bool use_default = false;
  bool is_null = false;
  int status = read_and_check(Fptr, Flag, nullptr, false, &answer, &use_default, &is_null);
  if (status != Success) return status;
  if (use_default) {
    *Value = DefVal;
    return Success;
  }
  const long value = longexpr(answer, &status);
  if (status == Success)
    *Value = value;
  else
    SetKivoErrorMessage(answer);
  return status;
}
