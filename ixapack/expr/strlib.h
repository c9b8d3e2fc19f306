// strlib: small text routines shared by the libraries.
#ifndef ORBIS_STRLIB_H
#define ORBIS_STRLIB_H

#include <cstddef>

// Compares at most the first n characters of s1 and s2, both lower-cased, byte-wise.
// A null text counts as empty. Returns <0, 0 or >0 like strncmp.
int strlib_ncasecmp(const char* s1, const char* s2, std::size_t n);

#endif
