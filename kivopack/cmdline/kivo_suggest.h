// KivoSuggest: the nearest spelling of a word the program does not know, for the hint
// "did you mean ...?" of a report.
//
// One rule for every list (option codes, model names): the candidate with the smallest
// edit distance (insertions, deletions and substitutions of one character each, compared
// without regard to case) wins, the first one listed on a tie, provided it is close enough to
// be a slip of the keyboard rather than another word: at most 1 edit for words of up to 4
// characters, 2 up to 8 characters, 3 beyond, and always fewer edits than the word has
// characters. The routines never allocate beyond a small buffer and never fail.
#ifndef ORBIS_KIVO_SUGGEST_H
#define ORBIS_KIVO_SUGGEST_H

#include <cstddef>
#include <span>
#include <string_view>

// The edit distance between a and b, letters compared in lower case.
int kivo_edit_distance(std::string_view a, std::string_view b);

// The candidate nearest to word by the rule above, or null when none is close enough or word
// is empty. A candidate equal to word (in any case) is returned as it is spelled in the
// list, so "schulz" suggests "Schulz". Null and empty candidates are skipped.
const char* kivo_nearest_spelling(const char* word, std::span<const char* const> candidates);

// A number glued to a unit ("10nm", "172um", "5deg"): when text is not an expression but
// becomes one with "_" between its leading number and the rest, writes that spelling
// ("10_nm") into out (len bytes, terminated, cut) and returns true; otherwise false, out
// untouched.
bool kivo_unit_spelling(const char* text, char* out, std::size_t len);

#endif
