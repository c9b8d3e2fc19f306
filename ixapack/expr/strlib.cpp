/*
 * Compares two C strings case-insensitively up to n characters, treating a null pointer as empty.
 */
#include "strlib.h"

#include <cctype>

int strlib_ncasecmp(const char* s1, const char* s2, std::size_t n) {
  if (!s1) s1 = "";
  if (!s2) s2 = "";
  for (std::size_t i = 0; i < n; ++i) {
    const int c1 = std::tolower(static_cast<unsigned char>(s1[i]));
    const int c2 = std::tolower(static_cast<unsigned char>(s2[i]));
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    // The strings are equal up to here and both end, so reading further would pass the terminator.
    if (c1 == '\0') break;
  }
  return 0;
}
