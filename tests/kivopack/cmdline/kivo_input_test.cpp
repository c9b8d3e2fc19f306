/*
 * Tests the line-editing helpers EditLine, CopyLine, LeftFL and RightFL against tables of inputs
 * and expected outputs. Inputs are put in exact-size heap buffers by exact_copy, so a sanitizer
 * reports any access past the terminator. CopyLine's output buffer is filled with 'Z' first, which
 * shows which bytes a call wrote.
 */
#include "kivo_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A heap copy of exactly strlen+1 bytes, so that the sanitizer catches a read past the end.
std::unique_ptr<char[]> exact_copy(const char* text) {
  // n counts the terminator, so an empty text still gets a one-byte buffer.
  const std::size_t n = std::strlen(text) + 1;
  auto buf = std::make_unique<char[]>(n);
  std::memcpy(buf.get(), text, n);
  return buf;
}

struct EditCase {
  int flags;
  const char* in;
  const char* out;
};
// Collapse drops every white-space character, while Trim strips both ends and reduces inner runs
// to one blank; without either flag inner runs still become one blank, so "  a \t\n b  " keeps its
// two leading blanks and ends in a single blank. UnComment cuts at the first '#'.
const EditCase kEdit[] = {
    {Collapse | UnComment, " 1 + 2 # a comment", "1+2"},
    {Trim, "  a   b  ", "a b"},
    {0, "  a \t\n b  ", "  a b "},  // leading white space survives without Trim
    {0, "a\tb", "a b"},
    {Collapse, "x = 1 \t\r\n\f\v", "x=1"},
    {Collapse, "   ", ""},
    {Trim, "", ""},
    {UnComment, "# only a comment", ""},
    {UnComment | Trim, "value   # note # more", "value"},
    {0, "keep # this", "keep # this"},
    {Trim | UpperCase, " mixed Case ", "MIXED CASE"},
    {Trim | LowerCase, " Mixed CASE ", "mixed case"},
    {LowerCase | UpperCase, "AbC", "abc"},  // lower case wins
    {Collapse | LowerCase, " A B\tC ", "abc"},
};

TEST(KivoInputText, EditLine) {
  for (const EditCase& c : kEdit) {
    SCOPED_TRACE(std::string("flags ") + std::to_string(c.flags) + " \"" + c.in + "\"");
    auto buf = exact_copy(c.in);
    EditLine(c.flags, buf.get());
    EXPECT_STREQ(c.out, buf.get());
  }
  EditLine(Collapse | Trim, nullptr);  // ignored
}

struct CopyCase {
  const char* in;
  int len;
  int conversion;
  const char* out;
};
// len counts the terminator: "abcdef" with len 4 keeps 3 characters, "abc". A conversion of -1
// gives lower case and 1 gives upper case; len 1 and a null input both give an empty string.
const CopyCase kCopy[] = {
    {"abcdef", 4, 0, "abc"}, {"abc", 4, 0, "abc"},  {"ab", 4, 0, "ab"},
    {"AbC", 10, -1, "abc"},  {"AbC", 10, 1, "ABC"}, {"AbCdef", 3, 1, "AB"},
    {"abc", 1, 0, ""},       {nullptr, 5, 0, ""},   {"", 5, 1, ""},
};

TEST(KivoInputText, CopyLine) {
  for (const CopyCase& c : kCopy) {
    SCOPED_TRACE(std::string(c.in ? c.in : "(null)") + " len " + std::to_string(c.len));
    char out[16];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(out, CopyLine(c.in, out, c.len, c.conversion));
    EXPECT_STREQ(c.out, out);
    // Nothing beyond the terminator inside len is touched.
    for (int i = c.len; i < static_cast<int>(sizeof out); ++i) EXPECT_EQ('Z', out[i]) << i;
  }
}

// Source and target may be the same buffer; len 6 on "HELLO WORLD" keeps five characters, "hello",
// and len 0 writes nothing, not even a terminator.
TEST(KivoInputText, CopyLineInPlaceAndZeroLength) {
  char same[] = "Hello World";
  CopyLine(same, same, sizeof same, 1);
  EXPECT_STREQ("HELLO WORLD", same);
  CopyLine(same, same, 6, -1);
  EXPECT_STREQ("hello", same);

  char untouched[] = "x";
  CopyLine("abc", untouched, 0, 0);
  EXPECT_STREQ("x", untouched);
}

struct SplitCase {
  const char* s1;
  const char* s2;
  int len;
  const char* left;
  const char* right;
  long hit;  // offset of the occurrence in s1, -1 none
};
// len limits each output, so "longleft_longright" with len 5 gives "long" on both sides while the
// hit is still at offset 8. An empty separator counts as not found: the left part gets the whole
// text and the right part is empty.
const SplitCase kSplit[] = {
    {"a_b_c", "_", 16, "a", "b_c", 1},
    {"abc", "_", 16, "abc", "", -1},
    {"abc", "", 16, "abc", "", -1},
    {"key=>value", "=>", 16, "key", "value", 3},
    {"longleft_longright", "_", 5, "long", "long", 8},
    {"_x", "_", 16, "", "x", 0},
    {"x_", "_", 16, "x", "", 1},
    {"", "_", 16, "", "", -1},
};

TEST(KivoInputText, LeftAndRight) {
  for (const SplitCase& c : kSplit) {
    SCOPED_TRACE(std::string(c.s1) + " at \"" + c.s2 + "\"");
    auto s1 = exact_copy(c.s1);
    char left[16];
    char right[16];
    const char* hl = LeftFL(s1.get(), c.s2, left, c.len);
    const char* hr = RightFL(s1.get(), c.s2, right, c.len);
    EXPECT_STREQ(c.left, left);
    EXPECT_STREQ(c.right, right);
    // Both functions return the same pointer into s1, at the first character of the separator, or
    // null when it is not found.
    EXPECT_EQ(hl, hr);
    EXPECT_EQ(c.hit, hl ? hl - s1.get() : -1);
  }
}

// Each call sees a buffer reset to "junk", so the check shows what that call wrote: a null text
// empties the left part, and a null separator copies the whole text to the left, empties the right
// and returns null.
TEST(KivoInputText, SplitNullTexts) {
  char out[8] = "junk";
  EXPECT_EQ(nullptr, LeftFL(nullptr, "_", out, sizeof out));
  EXPECT_STREQ("", out);
  std::snprintf(out, sizeof out, "junk");
  EXPECT_EQ(nullptr, LeftFL("ab", nullptr, out, sizeof out));
  EXPECT_STREQ("ab", out);
  std::snprintf(out, sizeof out, "junk");
  EXPECT_EQ(nullptr, RightFL("ab", nullptr, out, sizeof out));
  EXPECT_STREQ("", out);
}

}  // namespace
