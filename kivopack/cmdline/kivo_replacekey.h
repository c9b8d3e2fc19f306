// KivoReplacekey: header-key references in option values.
//
// Option values kept as text may refer to data of the images being processed. A reference
// is written in square brackets and replaced by its text just before the value is evaluated
// for an image:
//
//   [key]                the value of header key `key` of the current image
//   [key,block]          ... of image block `block` (0 the output, 1..n the inputs)
//   [key,block,npar]     ... only its npar-th blank-separated word (0: the whole value)
//   [key,block,npar,...] further comma-separated items are ignored
//
// key is cut to KIVORPK_KEYLEN-1 (63) characters; block and npar are integer expressions.
// Key, block and npar may themselves contain references ("[Dim_[INUM]]"), whose values
// become part of the text; nesting is bounded (KIVORPK_MAXLEVEL) so that no text can exhaust
// the stack: a reference nested deeper is left in the text unchanged.
//
// Keys that begin with one of these texts (case-sensitive, tested in this order) are
// special and do not read a header:
//   FNUM   file number of the selected block ("%ld")
//   LNUM   loop number of the selected block
//   INUM   current image number of the selected block (1 when the caller gives none)
//   MNUM   memory number of the selected block
//   FNAME  current full file name of the selected block
//   FPATH  its directory part, FBASE its base name, FEXT its extension (with the "."),
//   FBODY  its body (the name without its extension)
//   CYCLES the number of input cycles of the command block
// Every other key is read from the header of the current image through the data-file
// library, which compares keys without regard to case ([sampledistance] reads
// "SampleDistance"; [fnum] is a header key).
//
// Block selection, with imax = ImgBlkLen-1: special keys use the caller's block blkno (or
// the block of the reference) limited to 0..imax; header keys use that block raised to at
// least 1 and limited to imax, so the output block 0 is read only when it is the only block.
// The image number of a header key is Num[block] (1 when Num is null), its memory number the
// block's Memory value. A block whose stream is not open, or was opened with
// IO_DontReadWrite or IO_Dummy, has no readable keys.
//
// A reference whose key cannot be read is not replaced: its text, from "[" to the end of
// the reference, stays in the output and the status stays Success (the later evaluation
// fails on it). The data-file library's error code of the failed read is recorded with
// SetKivoErrorExternal.
//
// Every routine takes the command block pcb, the image blocks ib (pcb->ImgBlkLen of them),
// the array Num of current image numbers per block (may be null), the caller's block number
// blkno and pstatus. Errors of this module are reported under the module name
// "KivoReplacekey".
#ifndef ORBIS_KIVO_REPLACEKEY_H
#define ORBIS_KIVO_REPLACEKEY_H

#include <cstddef>

#include "kivo_option.h"

// ---------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------

constexpr int KIVORPK_BUFLEN = 1024;     // buffer of floatkeyvalue and longkeyvalue
constexpr char KIVORPK_START = '[';      // opens a reference
constexpr char KIVORPK_END = ']';        // closes a reference
constexpr char KIVORPK_SEPARATOR = ',';  // separates key, block and npar
constexpr int KIVORPK_KEYLEN = 64;       // key buffer: at most 63 characters of a key
constexpr int KIVORPK_MAXLEVEL = 16;     // deepest nesting of references that is replaced
// Characters that separate the words selected by npar.
constexpr const char* KIVORPK_DELIMITERS = " \t\r\n\f\v";

// The help text of the references, lines joined by newlines, no newline at the end.
#define KIVORPK_SHOW                                                                   \
  "    Header keys (case insensitive)\n"                                               \
  "     [<key>] or [<key>,<blkno>] or [<key>,<blkno>,<npar>]\n"                        \
  "    Special keys (case sensitive)\n"                                                \
  "     Key    Description\n"                                                          \
  "     FNAME  file name (as given)\n"                                                 \
  "       <file name> = [FPATH][FBASE][FEXT]\n"                                        \
  "     FPATH  file path (filename path, extracted from file name)\n"                  \
  "     FBASE  base name (file name without path, without extension)\n"                \
  "     FEXT   extension (including separator, extracted from file name)\n"            \
  "     FNUM   file number, e.g. value of %%%% in name%%%%.ixa\n"                      \
  "     MNUM   memory number (positiv image data, negativ variance data, default 1)\n" \
  "     INUM   image number\n"                                                         \
  "     LNUM   loop number\n"                                                          \
  "     CYCLES number of cycles before output image is written"

// ---------------------------------------------------------------------------------------
// Substitution
// ---------------------------------------------------------------------------------------

// Writes string with every reference replaced into buffer (buflen bytes): at most buflen-1
// characters, always terminated, longer results cut. npar selects the word of every
// replaced header or special value (0 or less: the whole value, n: the n-th word; words are
// separated by each single delimiter character, so two adjacent blanks enclose an empty
// word); a reference's own npar overrides it. Without a command block or image blocks (or with
// ImgBlkLen < 1) string is copied unchanged. Returns buffer, or null for a null buffer or a
// zero buflen. A null string counts as empty. status: Success (also when keys could not be
// read), NotEnoughMemoryAvailable.
char* replacekey(char* buffer, std::size_t buflen, const char* string, long npar,
                 const CommandBlock* pcb, const ImageBlock* ib, const long* Num, int blkno,
                 int* pstatus);

// replacekey, with the trace "linekeyvalue: string=%s, npar=%ld, value=%s\n" at a debug
// level above 0.
char* linekeyvalue(char* buffer, std::size_t buflen, const char* string, long npar,
                   const CommandBlock* pcb, const ImageBlock* ib, const long* Num, int blkno,
                   int* pstatus);

// string substituted into a KIVORPK_BUFLEN buffer with npar 1 (the first word of each
// value) and evaluated as a float (floatkeyvalue) or integer (longkeyvalue) expression.
// On an evaluation error the substituted text becomes the error message
// (SetKivoErrorMessage) and the result is 0. status: Success or the evaluation status
// (for example a header value that is not a number, or a key left unreplaced).
float floatkeyvalue(const char* string, const CommandBlock* pcb, const ImageBlock* ib,
                    const long* Num, int blkno, int* pstatus);
long longkeyvalue(const char* string, const CommandBlock* pcb, const ImageBlock* ib,
                  const long* Num, int blkno, int* pstatus);

// 1 when string contains a "[" followed somewhere by a "]", else 0 (also for null).
int hasreplacekey(const char* string);

// The help text KIVORPK_SHOW.
const char* replacekey_show();

#endif
