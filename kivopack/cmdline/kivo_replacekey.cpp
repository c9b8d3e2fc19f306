// Header-key references in option values.
#include "kivo_replacekey.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "filename.h"
#include "ixaio.h"
#include "kivo_error.h"
#include "kivo_expression.h"

namespace {

constexpr const char* kModule = "KivoReplacekey";

// A file name is at most this long when it is handed out through FNAME and its parts.
constexpr std::size_t kFileNameLen = 2048;

// What a reference resolves against.
struct Context {
  const CommandBlock* pcb;
  const ImageBlock* ib;
  const long* Num;
  int blkno;  // the caller's block, limited to 0..imax
  int imax;   // ImgBlkLen - 1
  int debug;  // TestBit
};

enum class SpecialKey { FNUM, LNUM, INUM, MNUM, FNAME, FPATH, FBASE, FEXT, FBODY, CYCLES };

struct SpecialKeyName {
  SpecialKey key;
  const char* prefix;
};

// Tested in this order, each as a case-sensitive prefix of the key.
constexpr SpecialKeyName kSpecialKeys[] = {
    {SpecialKey::FNUM, "FNUM"},     {SpecialKey::LNUM, "LNUM"},   {SpecialKey::INUM, "INUM"},
    {SpecialKey::MNUM, "MNUM"},     {SpecialKey::FNAME, "FNAME"}, {SpecialKey::FPATH, "FPATH"},
    {SpecialKey::FBASE, "FBASE"},   {SpecialKey::FEXT, "FEXT"},   {SpecialKey::FBODY, "FBODY"},
    {SpecialKey::CYCLES, "CYCLES"},
};

int limit(long value, int lo, int hi) {
  if (value < lo) return lo;
  if (value > hi) return hi;
  return static_cast<int>(value);
}

bool is_delimiter(char c) { return c != '\0' && std::strchr(KIVORPK_DELIMITERS, c) != nullptr; }

// The npar-th word of value (words separated by single delimiter characters), or all of it
// for npar <= 0; empty when there are fewer words.
std::string select_word(const std::string& value, long npar) {
  if (npar <= 0) return value;
  long word = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || is_delimiter(value[i])) {
      if (word == npar) return value.substr(start, i - start);
      ++word;
      start = i + 1;
    }
  }
  return std::string();
}

std::string long_text(long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

// A part of the current file name of block blk by one of the filename routines; false when
// the name cannot be resolved.
bool file_name_part(const Context& c, int blk, SpecialKey key, std::string* value) {
  const char* name = c.ib[blk].FileName;
  if (key == SpecialKey::FNAME) {
    *value = std::string(name, strnlen(name, kFileNameLen));
    return true;
  }
  char buffer[FILENAME_BUFLEN];
  const char* part = nullptr;
  switch (key) {
    case SpecialKey::FPATH:
      part = filename_path(buffer, sizeof buffer, name);
      break;
    case SpecialKey::FBASE:
      part = filename_base(buffer, sizeof buffer, name);
      break;
    case SpecialKey::FEXT:
      part = filename_extension(buffer, sizeof buffer, name);
      break;
    default:
      part = filename_body(buffer, sizeof buffer, name);
      break;
  }
  if (!part) return false;
  *value = std::string(part, strnlen(part, kFileNameLen));
  return true;
}

bool special_value(const Context& c, SpecialKey key, int blk, std::string* value) {
  const ImageBlock& b = c.ib[blk];
  switch (key) {
    case SpecialKey::FNUM:
      *value = long_text(b.FileNumber);
      return true;
    case SpecialKey::LNUM:
      *value = long_text(b.LoopNumber);
      return true;
    case SpecialKey::INUM:
      *value = long_text(c.Num ? c.Num[blk] : 1);
      return true;
    case SpecialKey::MNUM:
      *value = long_text(static_cast<int>(b.Memory.V));
      return true;
    case SpecialKey::CYCLES:
      *value = long_text(c.pcb->Cycles);
      return true;
    default:
      return file_name_part(c, blk, key, value);
  }
}

void trace_unreadable(const Context& c, int blk, long number, int chain, const std::string& key) {
  if (c.debug <= 1) return;
  printf("    in spkey: key cannot be read from file (block=%ld)\n", static_cast<long>(blk));
  printf("              stream=%d, DataNumber=%ld, DataChain=%d, key=%s\n", c.ib[blk].Stream,
         number, chain, key.c_str());
}

// Reads key from the header of the current image of block blk; false when it cannot be read.
bool header_value(const Context& c, const std::string& key, int blk, std::string* value) {
  const ImageBlock& b = c.ib[blk];
  const long number = c.Num ? c.Num[blk] : 1;
  const int chain = static_cast<int>(b.Memory.V);
  if (b.Stream < 0 || (b.StreamOpenMode & (IO_DontReadWrite | IO_Dummy))) {
    trace_unreadable(c, blk, number, chain, key);
    return false;
  }
  char line[IxaMaxLinLen + 1];
  int errval = 0;
  int status = 0;
  const int found =
      ixa_read_header_line(b.Stream, number, chain, key.c_str(), line, &errval, &status);
  if (found && status == 0) {
    *value = line;
    return true;
  }
  SetKivoErrorExternal(errval, nullptr);
  trace_unreadable(c, blk, number, chain, key);
  return false;
}

// The parser of references. `in` always points at the next unread character of the text.
class Parser {
 public:
  Parser(const Context& c, long npar) : c_(c), npar_(npar) {}

  // The whole text with its references replaced.
  std::string text(const char* in) {
    std::string out;
    while (*in) {
      if (*in == KIVORPK_START) {
        out += reference(&in, 1);
      } else {
        out += *in++;
      }
    }
    return out;
  }

 private:
  // *in points at a "[". Returns the value of the reference, or its text unchanged when it
  // cannot be read; *in then points after the reference.
  std::string reference(const char** in, int level) {
    const char* start = *in;
    if (level > KIVORPK_MAXLEVEL) return skip_reference(in);
    ++*in;
    if (c_.debug > 1) printf(" -- spkey (level = %d)\n", level);
    if (c_.debug > 2) printf("    in = \"%s\"\n", *in);

    std::string key;
    long isblock = c_.blkno;
    long ipar = npar_;
    // The key: up to "]", "," or the end, nested references become part of it.
    while (**in && **in != KIVORPK_END && **in != KIVORPK_SEPARATOR) {
      if (**in == KIVORPK_START) {
        append_key(&key, reference(in, level + 1));
      } else {
        append_key(&key, std::string(1, *(*in)++));
      }
    }
    if (**in == KIVORPK_SEPARATOR) {
      ++*in;
      std::string block = item(in, level);
      int status = Success;
      const long value = longexpr(block.c_str(), &status);
      if (status == Success && !block.empty()) isblock = static_cast<int>(value);
      if (c_.debug > 2)
        printf("    isblock = %ld, ihblock = %ld, next = \"%s\"\n", isblock, header_block(isblock),
               *in);
      if (**in == KIVORPK_SEPARATOR) {
        ++*in;
        if (c_.debug > 1) printf("%s\n", " -- spnum");
        std::string par = item(in, level);
        const long n = longexpr(par.c_str(), &status);
        if (status == Success && !par.empty()) ipar = n;
        if (c_.debug > 2) printf("    ipar = %ld, next = \"%s\"\n", ipar, *in);
      }
      // Further items are ignored.
      while (**in == KIVORPK_SEPARATOR) {
        ++*in;
        item(in, level);
      }
    }
    if (**in == KIVORPK_END) ++*in;

    const int sblock = limit(isblock, 0, c_.imax);
    const int hblock = static_cast<int>(header_block(sblock));
    if (c_.debug > 1)
      printf("    in spkey: key = %s, isblock = %ld, ihblock = %ld, ipar = %ld\n", key.c_str(),
             static_cast<long>(sblock), static_cast<long>(hblock), ipar);

    std::string value;
    bool readable = false;
    const SpecialKeyName* special = nullptr;
    for (const SpecialKeyName& s : kSpecialKeys) {
      if (key.compare(0, std::strlen(s.prefix), s.prefix) == 0) {
        special = &s;
        break;
      }
    }
    if (special) {
      readable = special_value(c_, special->key, sblock, &value);
    } else {
      readable = header_value(c_, key, hblock, &value);
    }
    if (!readable) return std::string(start, *in);
    return select_word(value, ipar);
  }

  // The header block of a selected block: at least 1, at most imax.
  long header_block(long block) const { return std::min<long>(std::max<long>(block, 1), c_.imax); }

  // A block or npar item up to the next "," or "]" (not consumed), with its references
  // replaced.
  std::string item(const char** in, int level) {
    if (c_.debug > 1) printf(" -- spstring (level = %d)\n", level);
    std::string out;
    while (**in && **in != KIVORPK_END && **in != KIVORPK_SEPARATOR) {
      if (**in == KIVORPK_START) {
        out += reference(in, level + 1);
      } else {
        out += *(*in)++;
      }
    }
    return out;
  }

  // Beyond the deepest level a reference is passed over as it stands, brackets counted
  // without recursion, so that no text can exhaust the stack.
  static std::string skip_reference(const char** in) {
    const char* start = *in;
    long depth = 0;
    for (; **in; ++*in) {
      if (**in == KIVORPK_START) ++depth;
      if (**in == KIVORPK_END && --depth == 0) {
        ++*in;
        break;
      }
    }
    return std::string(start, *in);
  }

  static void append_key(std::string* key, const std::string& part) {
    const std::size_t room =
        KIVORPK_KEYLEN - 1 - std::min<std::size_t>(key->size(), KIVORPK_KEYLEN - 1);
    key->append(part, 0, std::min(room, part.size()));
  }

  const Context& c_;
  long npar_;
};

// replacekey without recording a routine name. Throws std::bad_alloc.
char* substitute(char* buffer, std::size_t buflen, const char* string, long npar,
                 const CommandBlock* pcb, const ImageBlock* ib, const long* Num, int blkno) {
  const char* text = string ? string : "";
  std::string out;
  if (!pcb || !ib || pcb->ImgBlkLen < 1) {
    out = text;
  } else {
    const int imax = pcb->ImgBlkLen - 1;
    const Context c{pcb, ib, Num, limit(blkno, 0, imax), imax, pcb->TestBit};
    if (c.debug > 1) printf("%s\n", " -- replacekey");
    out = Parser(c, npar).text(text);
    if (c.debug > 2) printf(" -- replacekey: value = %s\n", out.c_str());
  }
  const std::size_t n = std::min(out.size(), buflen - 1);
  std::memcpy(buffer, out.data(), n);
  buffer[n] = '\0';
  return buffer;
}

char* replace_checked(char* buffer, std::size_t buflen, const char* string, long npar,
                      const CommandBlock* pcb, const ImageBlock* ib, const long* Num, int blkno,
                      int* pstatus) {
  int status = Success;
  char* result = nullptr;
  if (buffer && buflen > 0) {
    try {
      result = substitute(buffer, buflen, string, npar, pcb, ib, Num, blkno);
    } catch (const std::bad_alloc&) {
      buffer[0] = '\0';
      result = buffer;
      status = NotEnoughMemoryAvailable;
    }
  }
  if (pstatus) *pstatus = status;
  return result;
}

// Substitutes with npar 1 and evaluates with eval; the substituted text is the message of a
// failed evaluation.
template <class T, class Eval>
T evaluate(const char* string, const CommandBlock* pcb, const ImageBlock* ib, const long* Num,
           int blkno, int* pstatus, char* line, Eval eval) {
  int status = Success;
  replace_checked(line, KIVORPK_BUFLEN, string, 1, pcb, ib, Num, blkno, &status);
  T value = 0;
  if (status == Success) {
    value = eval(line, &status);
    if (status != Success) SetKivoErrorMessage(line);
  }
  if (status != Success) value = 0;
  if (pstatus) *pstatus = status;
  return value;
}

}  // namespace

char* replacekey(char* buffer, std::size_t buflen, const char* string, long npar,
                 const CommandBlock* pcb, const ImageBlock* ib, const long* Num, int blkno,
                 int* pstatus) {
  SetKivoError(kModule, "replacekey", nullptr);
  return replace_checked(buffer, buflen, string, npar, pcb, ib, Num, blkno, pstatus);
}

char* linekeyvalue(char* buffer, std::size_t buflen, const char* string, long npar,
                   const CommandBlock* pcb, const ImageBlock* ib, const long* Num, int blkno,
                   int* pstatus) {
  SetKivoError(kModule, "linekeyvalue", nullptr);
  char* result = replace_checked(buffer, buflen, string, npar, pcb, ib, Num, blkno, pstatus);
  if (pcb && pcb->TestBit > 0)
    printf("linekeyvalue: string=%s, npar=%ld, value=%s\n", string ? string : "", npar,
           result ? result : "");
  return result;
}

float floatkeyvalue(const char* string, const CommandBlock* pcb, const ImageBlock* ib,
                    const long* Num, int blkno, int* pstatus) {
  SetKivoError(kModule, "floatkeyvalue", nullptr);
  char line[KIVORPK_BUFLEN];
  const float value = evaluate<float>(string, pcb, ib, Num, blkno, pstatus, line, floatexpr);
  if (pcb && pcb->TestBit > 0)
    printf("floatkeyvalue: string=%s, line=%s, value=%g\n", string ? string : "", line, value);
  return value;
}

long longkeyvalue(const char* string, const CommandBlock* pcb, const ImageBlock* ib,
                  const long* Num, int blkno, int* pstatus) {
  SetKivoError(kModule, "longkeyvalue", nullptr);
  char line[KIVORPK_BUFLEN];
  const long value = evaluate<long>(string, pcb, ib, Num, blkno, pstatus, line, longexpr);
  if (pcb && pcb->TestBit > 0)
    printf("longkeyvalue: string=%s, line=%s, value=%ld\n", string ? string : "", line, value);
  return value;
}

int hasreplacekey(const char* string) {
  if (!string) return 0;
  const char* open = std::strchr(string, KIVORPK_START);
  return open && std::strchr(open, KIVORPK_END) ? 1 : 0;
}

const char* replacekey_show() { return KIVORPK_SHOW; }
