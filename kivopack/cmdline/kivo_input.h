// KivoInput: reading what the user types.
//
// The module copies, cleans and splits user texts (option values, prompt answers,
// expression texts). Its routines work on terminated texts in caller-owned buffers and never
// allocate.
#ifndef ORBIS_KIVO_INPUT_H
#define ORBIS_KIVO_INPUT_H

// The module's version text.
const char* KivoInputVersion();

// ---------------------------------------------------------------------------------------
// Text editing helpers
// ---------------------------------------------------------------------------------------

// Bits for EditLine; combine them with |.
enum EditFlag {
  Collapse = 1,    // remove every white-space character (implies Trim)
  Trim = 2,        // remove white space at the start and at the end
  UpperCase = 4,   // turn letters to upper case
  LowerCase = 8,   // turn letters to lower case (wins over UpperCase)
  UnComment = 16,  // cut the text at the first CommentChar
};

// Starts a comment in user texts.
constexpr char CommentChar = '#';

// Copies at most len-1 characters of s1 into sout and terminates it (nothing is written when
// len <= 0). conversion -1 turns letters to lower case, 1 to upper case, 0 copies unchanged.
// A null s1 gives an empty sout. s1 and sout may be the same buffer. Returns sout.
char* CopyLine(const char* s1, char* sout, int len, int conversion);

// Edits the terminated text str in place; flags is a set of EditFlag bits. In this order:
// every tab becomes a blank; UnComment cuts at the first CommentChar; Collapse removes all
// white space, otherwise every run of white space after another character becomes one
// blank; Trim removes leading and trailing white space; then the case is changed. White
// space is blank, tab, line feed, carriage return, form feed and vertical tab. A null str is
// ignored. The text never grows.
void EditLine(int flags, char* str);

// Splits s1 at the first occurrence of s2. LeftFL copies the part before it into sout, or
// all of s1 when s2 is empty or does not occur. RightFL copies the part after it, or an empty
// text when s2 is empty or does not occur. Both copy at most len-1 characters and terminate
// sout (nothing is written when len <= 0); a null s1 counts as empty, a null s2 as empty.
// s1 and sout must not overlap. Both return the position of the occurrence in s1, or null.
const char* LeftFL(const char* s1, const char* s2, char* sout, int len);
const char* RightFL(const char* s1, const char* s2, char* sout, int len);

#endif
