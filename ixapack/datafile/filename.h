// filename: file-name patterns of the framework.
//
// A file name given to a program is more than a path. It may carry
//  - a parameter list: the name followed by first, last and increment, separated by commas
//    ("img%%%%.ixa,3,9,2"). Only commas after the last "]" separate, so that header-key
//    references in square brackets may contain commas ("a[k,1],5" has the fields "a[k,1]"
//    and "5");
//  - a number pattern: every "%" between the first and the last "%" stands for one digit
//    of a file number ("img%%%%.ixa" with 7 is "img0007.ixa");
//  - environment variables ("$HOME/x", "${HOME}x") and a leading "~" or "~user";
//  - back-slashes from other systems, read as "/".
//
// Every routine that produces text writes it into the caller's buffer of buflen bytes,
// cuts it to buflen-1 characters, always terminates it and returns the buffer; it returns
// null (and leaves the buffer's contents unspecified) on a null input, a null buffer or a
// zero buflen, an undefined variable or unknown user, unbalanced braces, or a directory that
// cannot be entered. Input texts longer than FILENAME_BUFLEN-1 characters are cut to that.
//
// Not reentrant: filename_full changes the process's working directory for a moment (and
// always changes it back before it returns).
#ifndef ORBIS_FILENAME_H
#define ORBIS_FILENAME_H

#include <cstddef>

// Length of the internal work buffers, the system's maximum path length.
constexpr std::size_t FILENAME_BUFLEN = 4096;

// "filename : V1.15 2015-11-26"
const char* filename_version();

// ---- Fields and number patterns --------------------------------------------------------

// Field parno of pattern: 0 the name, 1..3 first, last and increment; -1 everything after
// the name field ("3,9,2" of "img.ixa,3,9,2"). Empty fields are fields ("a,,5" has an empty
// field 1). Null when the field does not exist (parno -1 without a separating comma, parno
// beyond the last field, parno < -1).
char* filename_parameter(char* buffer, std::size_t buflen, const char* pattern, int parno);

// pattern with its number pattern filled with number: walking from the last "%" back to the
// first, each "%" takes the next digit of |number| from the right, "0" once they are used
// up; other characters stay. Surplus digits are dropped (12345 in "%%%" gives "345"); for a
// negative number the first "%" becomes "-" ("%%%%" with -12 gives "-012"). A pattern
// without "%" is copied.
char* filename_pattern(char* buffer, std::size_t buflen, const char* pattern, long number);

// 1 when filename contains a "%", else 0 (also for null).
int filename_has_pattern(const char* filename);

// ---- Substitution and resolution ---------------------------------------------------------

// filepattern with environment variables and a leading "~" replaced:
//  - "$name": the name runs to the next "/", "$" or the end; "${name}" is delimited by its
//    braces (nested braces allowed). A "$" before nothing, "/" or "$" stays a "$". An
//    undefined variable gives null; a variable set to an empty text inserts nothing.
//  - "{text}" without "$": the text without the braces. A stray "}" or unbalanced braces
//    give null.
//  - "~" or "~user" at the very start: that user's home directory (the current user's for a
//    bare "~"), null for an unknown user or a missing home directory. "~" elsewhere stays.
char* env_subst(char* buffer, std::size_t buflen, const char* filepattern);

// The name field of the substituted pattern with every back-slash turned into "/".
char* filename_unix(char* buffer, std::size_t buflen, const char* pattern);

// The absolute path of the Unix form: its directory resolved by the system (relative parts
// and links) plus "/" plus its name; a name without directory lies in the working directory.
// "/dev/null" stays as it is. Null when a directory cannot be entered or read back.
char* filename_full(char* buffer, std::size_t buflen, const char* pattern);

// ---- Parts of a name ---------------------------------------------------------------------

// Directory part of the Unix form including its final "/", or "./" without one.
char* filename_path(char* buffer, std::size_t buflen, const char* pattern);

// The Unix form after its last "/" (all of it without one).
char* filename_name(char* buffer, std::size_t buflen, const char* pattern);

// Name field of pattern (not substituted) split at its last "." anywhere in the text:
// filename_body is the part before it (all without one), filename_extension the "." and
// what follows (empty without one). So "dir.old/file" has body "dir" and extension
// ".old/file".
char* filename_body(char* buffer, std::size_t buflen, const char* pattern);
char* filename_extension(char* buffer, std::size_t buflen, const char* pattern);

// The body of filename_name: no directory, no extension.
char* filename_base(char* buffer, std::size_t buflen, const char* pattern);

// ---- Files -------------------------------------------------------------------------------

// 1 when the Unix form's name is listed in its directory ("." without a directory), else 0.
int filename_exists(const char* filename);

// Compares the full paths of both names as texts (a name without full path counts as
// empty): 0 when they name the same file, else <0 or >0 like strcmp.
int filename_compare(const char* filename1, const char* filename2);

#endif
