// The nearest spelling of an unknown word.
#include "kivo_suggest.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kivo_error.h"
#include "kivo_expression.h"

namespace {

// Casting to unsigned char first keeps std::tolower defined for bytes above 127.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// How many edits still count as a slip for a word of n characters.
int slip_limit(std::size_t n) {
  // For example, n = 6 gives 2 edits, and n = 1 gives min(1, 0) = 0, so a one-letter word is
  // matched only by itself in another case.
  const int by_length = n <= 4 ? 1 : n <= 8 ? 2 : 3;
  return std::min(by_length, static_cast<int>(n) - 1);
}

}  // namespace

int kivo_edit_distance(std::string_view a, std::string_view b) {
  // One row of the classic table is enough; words here are short.
  std::vector<int> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  // Row j holds the distance between the first i characters of a and the first j of b.
  for (std::size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      const int cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
      // The old row[j] becomes the diagonal for column j + 1 of this row.
      diagonal = above;
    }
  }
  return row[b.size()];
}

const char* kivo_nearest_spelling(const char* word, std::span<const char* const> candidates) {
  if (word == nullptr || word[0] == '\0') return nullptr;
  const std::size_t n = std::strlen(word);
  const char* best = nullptr;
  // Starting one past the limit admits only distances within it, and the strict < keeps the first
  // listed candidate on a tie.
  int best_distance = slip_limit(n) + 1;
  for (const char* c : candidates) {
    if (c == nullptr || c[0] == '\0') continue;
    const int d = kivo_edit_distance(word, c);
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

bool kivo_unit_spelling(const char* text, char* out, std::size_t len) {
  if (text == nullptr || out == nullptr || len == 0) return false;
  int status = Success;
  doubleexpr(text, &status);
  if (status == Success) return false;  // already an expression
  char* end = nullptr;
  std::strtod(text, &end);
  // Needs a leading number followed directly by a letter: for "10nm", end points at 'n'.
  if (end == text || !std::isalpha(static_cast<unsigned char>(*end))) return false;
  std::string spelled(text, static_cast<std::size_t>(end - text));
  // "10nm" becomes "10" + "_" + "nm" = "10_nm".
  spelled += '_';
  spelled += end;
  doubleexpr(spelled.c_str(), &status);
  if (status != Success) return false;
  std::snprintf(out, len, "%s", spelled.c_str());
  return true;
}
