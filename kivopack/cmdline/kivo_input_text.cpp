// Text editing helpers of KivoInput.
#include <cctype>
#include <cstring>

#include "kivo_input.h"

namespace {

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char convert_case(char c, int conversion) {
  const auto uc = static_cast<unsigned char>(c);
  if (conversion < 0) return static_cast<char>(std::tolower(uc));
  if (conversion > 0) return static_cast<char>(std::toupper(uc));
  return c;
}

// Copies n characters of src (n already limited to len-1) into sout and terminates it.
void copy_part(const char* src, std::size_t n, char* sout, int len) {
  if (!sout || len <= 0) return;
  const std::size_t room = static_cast<std::size_t>(len) - 1;
  if (n > room) n = room;
  std::memmove(sout, src, n);
  sout[n] = '\0';
}

}  // namespace

char* CopyLine(const char* s1, char* sout, int len, int conversion) {
  if (!sout || len <= 0) return sout;
  if (!s1) {
    sout[0] = '\0';
    return sout;
  }
  // Character by character (never strlen on s1): s1 may be longer than the buffer, and it
  // may be sout itself, in which case reading and writing the same index is harmless.
  int i = 0;
  for (; i < len - 1 && s1[i] != '\0'; ++i) sout[i] = convert_case(s1[i], conversion);
  sout[i] = '\0';
  return sout;
}

void EditLine(int flags, char* str) {
  if (!str) return;

  for (char* p = str; *p; ++p) {
    if (*p == '\t') *p = ' ';
  }
  if (flags & UnComment) {
    if (char* hash = std::strchr(str, CommentChar)) *hash = '\0';
  }

  // One pass that writes at or before the read position, so the text is edited in place.
  std::size_t w = 0;
  bool after_text = false;  // a non-white character has been seen
  bool pending_blank = false;
  for (std::size_t r = 0; str[r] != '\0'; ++r) {
    const char c = str[r];
    if (is_white(c)) {
      if (flags & Collapse) continue;
      if (after_text) {
        pending_blank = true;
      } else {
        str[w++] = c;  // leading white space is only removed by Trim
      }
      continue;
    }
    if (pending_blank) {
      str[w++] = ' ';
      pending_blank = false;
    }
    str[w++] = c;
    after_text = true;
  }
  if (pending_blank) str[w++] = ' ';
  str[w] = '\0';

  if (flags & (Trim | Collapse)) {
    while (w > 0 && is_white(str[w - 1])) str[--w] = '\0';
    std::size_t start = 0;
    while (start < w && is_white(str[start])) ++start;
    if (start > 0) {
      std::memmove(str, str + start, w - start + 1);
      w -= start;
    }
  }

  const int conversion = (flags & LowerCase) ? -1 : (flags & UpperCase) ? 1 : 0;
  if (conversion != 0) {
    for (std::size_t i = 0; i < w; ++i) str[i] = convert_case(str[i], conversion);
  }
}

const char* LeftFL(const char* s1, const char* s2, char* sout, int len) {
  if (!s1) s1 = "";
  const char* hit = (s2 && *s2) ? std::strstr(s1, s2) : nullptr;
  copy_part(s1, hit ? static_cast<std::size_t>(hit - s1) : std::strlen(s1), sout, len);
  return hit;
}

const char* RightFL(const char* s1, const char* s2, char* sout, int len) {
  if (!s1) s1 = "";
  const char* hit = (s2 && *s2) ? std::strstr(s1, s2) : nullptr;
  if (!hit) {
    copy_part(s1, 0, sout, len);
    return nullptr;
  }
  const char* rest = hit + std::strlen(s2);
  copy_part(rest, std::strlen(rest), sout, len);
  return hit;
}

const char* KivoInputVersion() { return "KivoInput V4.41 2015-12-07"; }
