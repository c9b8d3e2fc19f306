// The nearest spelling of an unknown word, and numbers glued to their unit.
#include "kivo_suggest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KivoSuggest, EditDistance) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  };
  // Letter case is ignored ("schulz" against "Schulz" is 0). "kitten" to "sitting" takes 3 edits:
  // k to s, e to i, and an added g.
  const Case cases[] = {{"", "", 0},
                        {"bsr", "bsr", 0},
                        {"bsrr", "bsr", 1},
                        {"Schultz", "Schulz", 1},
                        {"schulz", "Schulz", 0},
                        {"kitten", "sitting", 3},
                        {"", "abc", 3},
                        {"nam", "onam", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(c.distance, kivo_edit_distance(c.a, c.b));
    // Both orders are checked, since the distance must be symmetric.
    EXPECT_EQ(c.distance, kivo_edit_distance(c.b, c.a));
  }
}

TEST(KivoSuggest, NearestSpelling) {
  // The span also covers the empty entry and the null end marker, so the search meets both.
  static const char* const kOptions[] = {"test", "h",    "p",    "bsr",  "bsw", "bse",
                                         "pol",  "pchi", "ppsi", "plan", "",    nullptr};
  static const char* const kModels[] = {"Schulz", "File", "Function"};
  struct Case {
    const char* word;
    std::span<const char* const> list;
    const char* nearest;  // null: no suggestion
  };
  // A suggestion is given only within a bound that depends on the word's length. One edit suffices
  // for "bsrr" and "pchj", but "tset" needs two of its four letters changed and gets none.
  const Case cases[] = {
      {"bsrr", kOptions, "bsr"},
      {"pchj", kOptions, "pchi"},
      {"tset", kOptions, nullptr},  // two edits are too many for four letters
      {"xyz", kOptions, nullptr},
      {"q", kOptions, nullptr},  // one letter: no slip
      {"Schultz", kModels, "Schulz"},
      {"Shultz", kModels, "Schulz"},
      {"schulz", kModels, "Schulz"},
      {"file", kModels, "File"},
      {"Functoin", kModels, "Function"},
      {"Gauss", kModels, nullptr},
      {"", kModels, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const char* got = kivo_nearest_spelling(c.word, c.list);
    if (c.nearest == nullptr) {
      EXPECT_EQ(nullptr, got) << got;
    } else {
      ASSERT_NE(nullptr, got);
      EXPECT_STREQ(c.nearest, got);
    }
  }
  // A tie goes to the first listed.
  static const char* const kTie[] = {"bse", "bsw"};
  // "bsx" is one edit from both entries; the first listed wins.
  EXPECT_STREQ("bse", kivo_nearest_spelling("bsx", kTie));
}

TEST(KivoSuggest, UnitSpelling) {
  struct Case {
    const char* text;
    const char* spelled;  // null: no suggestion
  };
  // Digits glued to a known unit get an underscore between them, exponent included ("1.5e-3m").
  // Text already split, without a unit, or with an unknown unit ("10xyz") gives false and leaves
  // the buffer untouched.
  const Case cases[] = {{"10nm", "10_nm"},       {"172um", "172_um"}, {"5deg", "5_deg"},
                        {"1.5e-3m", "1.5e-3_m"}, {"10_nm", nullptr},  // already fine
                        {"10", nullptr},         {"abc", nullptr},    {"10xyz", nullptr},
                        {"Schulz", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64] = "untouched";
    const bool found = kivo_unit_spelling(c.text, out, sizeof out);
    if (c.spelled == nullptr) {
      EXPECT_FALSE(found);
      EXPECT_STREQ("untouched", out);
    } else {
      EXPECT_TRUE(found);
      EXPECT_STREQ(c.spelled, out);
    }
  }
}

}  // namespace
