// Positional parameters and the prompts that ask for them.
//
// After the options a program takes its main parameters one by one in a fixed order. Each
// comes from the next positional command-line argument, if there is one, and the user may in
// addition be asked for it at the terminal: the prompt shows the current value as default,
// so that pressing Enter keeps it. Every parameter's final text is appended to the
// command-line history "i0" that is written into output headers ("..." for a parameter that
// was skipped).
//
// Special answers at a prompt (checked on the line as read, in this order):
//   "$exit", "$EOD" (any case: the first four characters contain "$exi" or "$eod"), two
//   backslashes among the first four characters, or an end-of-transmission character (4)
//   anywhere in the line                                 -> Abort
//   "..." alone                                          -> SkipInput: the value stays
//   "$nul" or "$nix" (any case, texts only)              -> an empty text
//   an empty answer (after removing a comment from "#" on and the blanks at both ends)
//                                                        -> the default, NoDefault without
// At the end of the answer stream every further answer reads as empty, so every later
// prompt takes its default. An answer line longer than 1023 characters is cut to its first
// 1023 characters and the rest of that line is discarded: it never becomes the next answer.
//
// Prompts are printed on standard output as "<prompt> [<default>] : ", and the answer is
// read on the same line. The prompt readers and recognisers report errors under the module
// name "KivoInput", the positional routines under "KivoOption".
#ifndef ORBIS_KIVO_PROMPT_H
#define ORBIS_KIVO_PROMPT_H

#include <cstdio>

#include "kivo_option.h"

// ---------------------------------------------------------------------------------------
// Fixed tokens
// ---------------------------------------------------------------------------------------

constexpr int BufLen = 1024;                 // answer buffer: one read takes 1023 characters
constexpr const char* Terminator1 = "$exi";  // abort answers
constexpr const char* Terminator2 = "$eod";
constexpr const char* Terminator3 = "\\\\";  // two backslashes
constexpr char EOD = 4;                      // end of transmission, aborts anywhere in a line
constexpr const char* NullToken1 = "$nul";   // empty-text answers
constexpr const char* NullToken2 = "$nix";
constexpr const char* SkipToken = "...";  // skip the parameter (answer or argument)
constexpr const char* WildCard = "=";     // keep the current value (argument only)

// ---------------------------------------------------------------------------------------
// Prompt readers (KivoInput)
// ---------------------------------------------------------------------------------------

// Prints "<Prompt> ", with Flag "[<DefVal>] ", then ": " and reads one answer line from
// Fptr (a null Fptr reads as the end of input). Value (IO_len bytes) receives the answer
// with its comment and surrounding blanks removed (at most 1023 characters), the empty text
// for "$nul"/"$nix", or DefVal (cut to 1023 characters) for an empty answer when Flag is
// non-zero. Value is left alone when the status is not Success. Returns the status:
// Success; Abort; SkipInput (the answer "...", or an empty answer while DefVal is "...");
// NoDefault (an empty answer without Flag).
int GetLine(FILE* Fptr, char* Value, int Flag, const char* Prompt, const char* DefVal);

// As GetLine with the default shown as "[<DefVal>] "; the answer is an integer expression
// evaluated into *Value. Returns Success, Abort, SkipInput, NoDefault or the status of the
// evaluation (then *Value is unchanged). "$nul" is not special here.
int GetLong(FILE* Fptr, long* Value, int Flag, const char* Prompt, long DefVal);

// Recognisers of the special answers, applied to a raw line (its line end included).
// AbortCheck: an EOD character anywhere, or "$exi", "$eod" or two backslashes within the
// first four characters (any case). SkipCheck: exactly "...", optionally followed by one
// character with a code of 15 or less (the line end). NullCheck: "$nul" or "$nix" within
// the first four characters (any case). DefaultCheck: the (edited) text is empty. A null
// text gives false.
bool AbortCheck(const char* line);
bool SkipCheck(const char* line);
bool NullCheck(const char* line);
bool DefaultCheck(const char* line);

// ---------------------------------------------------------------------------------------
// Positional parameters (KivoOption)
// ---------------------------------------------------------------------------------------

// Decides prompting once, before the first parameter: unless the user gave -p or +p
// (Prompt.I non-zero), prompting is switched on exactly when fewer than narg positional
// arguments follow the options (argc < narg + counter + 1) and off otherwise. The
// program's entry calls it with 1: a program started without positional arguments asks for
// everything, and otherwise for nothing.
void argv_start(CommandBlock* pcb, int narg);

// Each of these takes the next positional parameter into *value (the counter advances by
// one whether or not an argument is there):
//  1. a value not given by an option (I 0) is set to defval;
//  2. the next argument, if any: "..." skips the parameter (the value stays as it is and
//     is not marked as given), "=" keeps the value and marks it as given, anything else is
//     the new value (text kinds: cut to 1023 characters; integer kinds: an integer
//     expression, whose failure ends the routine with its status and the argument as the
//     error message);
//  3. with prompting on, the prompt "<promptline> [<current value>] : " (see GetLine); the
//     answer "..." skips the parameter, Abort and other failures end the routine with that
//     status;
//  4. a given value gets I = 1; a skipped one prints the line "... skipped";
//  5. the history line "i0" gets the value's text when I is set, else "...".
// promptline, defval and the argument texts are borrowed. A command block without
// ReadOptions (no argument counter) gives Failed. status: Success, Abort, NoFlag (flags),
// the evaluation status (integer kinds) or the failure of the prompt.

// A text parameter.
void argv_line(CommandBlock* pcb, const char* promptline, IO_line* value, const char* defval,
               int* pstatus);
// Float- and integer-expression parameters, kept as text. The prompt offers a default only
// when the current text is not empty (an empty answer then skips the parameter). When the
// text ends up empty ("$nul", an empty argument, no default) it gets back the text it had on
// entry and "... skipped" is printed.
void argv_flexp(CommandBlock* pcb, const char* promptline, IO_flexp* value, const char* defval,
                int* pstatus);
void argv_lvexp(CommandBlock* pcb, const char* promptline, IO_lvexp* value, const char* defval,
                int* pstatus);
// An integer parameter.
void argv_long(CommandBlock* pcb, const char* promptline, IO_long* value, long defval,
               int* pstatus);
// A flag parameter. The prompt shows the default as "TRUE" or "FALSE"; the answers 0, f, n
// mean 0 and 1, t, y mean 1 (any case), any other single character gives NoFlag, a longer
// answer is an integer expression ("yes", "false", "2"). A non-zero value is stored as 1.
void argv_flag(CommandBlock* pcb, const char* promptline, IO_long* value, long defval,
               int* pstatus);
// argv_line on the Name of image block blkno of ib, then, on success, the file numbers of
// the name's parameters (extract_filenumbers with flag 1).
void argv_filename(CommandBlock* pcb, const char* promptline, ImageBlock ib[], int blkno,
                   const char* defval, int* pstatus);

// Wrong answers. An answer that cannot be used (an expression that does not evaluate, an
// integer or flag answer that does not convert, or one that the program's check refuses) is,
// when the answers come from a terminal, reported as "    <prompt>: <reason>; try again"
// on standard output and asked again; from a pipe or a file the parameter ends at once with
// the status of the failure and the message "<prompt>: <reason>" in the error block.
// Expression texts with header keys in square brackets are evaluated per image, later, and
// are not checked here.
//
// The program's own check of an answer (for instance the dimension its units must give):
// returns Success, or a failure status with the reason (reason, len bytes, terminated). It is
// called for expression answers that evaluate, with the prompt text that asked for them.
typedef int (*KivoAnswerCheck)(const char* promptline, const char* answer, char* reason, int len);
// Registers check (null: none) for every later prompt.
void argv_answer_check(KivoAnswerCheck check);

// Closes the sequence: when answers ran out, prints "End of input: the defaults were taken
// for <prompt>, <prompt>, ..." on standard output with every prompt that took its default
// for that reason; advances the counter by one; if arguments remain, prints
// "WARNING : <name> : Too many arguments" and "Usage: <name> <usage>" on standard output;
// then sets the counter to argc.
void argv_end(CommandBlock* pcb);

#endif
