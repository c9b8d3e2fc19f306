/*
 * Tests the delimited-text reader and the linear interpolation of x,y tables. table_Init sets the
 * process-wide empty value and the comment, line and field delimiters. table_ReadXYDouble is
 * called once without a table to count pairs, then again into a table from table_newXYData.
 * table_LinIntXY and table_LinIntXYDouble interpolate inside the stored pairs, and
 * table_freeXYData releases only tables it handed out. Each text is written to one file in a
 * temporary directory, and the layout cases compare the resulting counts and pairs with expected
 * vectors.
 */
#include "kivo_tablexy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::ScopedTempDir;
using test_support::write_file;

// The value returned for unreadable fields and for queries outside a table; it is chosen unlike
// any value in the cases.
constexpr double kEmpty = -7.0;

struct LayoutCase;

// Resets the process-wide reader settings so that no test sees another's delimiters.
class TableXY : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    // Empty value kEmpty, with "#" for comments, newline between lines and tab between fields.
    table_Init(kEmpty, "#", "\n", "\t");
  }
  // The settings are process-wide, so they are restored after each test.
  void TearDown() override { table_Init(0.0, "#", "\n", "\t"); }

  std::string file(const std::string& text) {
    // Every call overwrites the same file.
    const std::string name = dir_.file("table.txt");
    write_file(name, text);
    return name;
  }

  // Reads each case's text and compares the pairs.
  template <std::size_t N>
  void check_layouts(const LayoutCase (&cases)[N]);

  ScopedTempDir dir_;
};

// Reads a file twice, the way the table model does: count, allocate, read.
struct Read {
  long count = 0;
  std::vector<double> x, y;
};

Read count_and_read(const std::string& name, long skiplines, long skipchars, int swap, long posx,
                    long posy, long maxcnt) {
  Read r;
  // A null table only counts pairs; a negative count means failure, and no table is then made.
  r.count =
      table_ReadXYDouble(nullptr, name.c_str(), skiplines, skipchars, swap, posx, posy, maxcnt);
  if (r.count < 0) return r;
  TableXYData* t = table_newXYData(r.count);
  EXPECT_NE(nullptr, t);
  if (t == nullptr) return r;
  EXPECT_EQ(r.count,
            table_ReadXYDouble(t, name.c_str(), skiplines, skipchars, swap, posx, posy, maxcnt));
  // The read may count more than fits, but len must never exceed the buffer.
  EXPECT_LE(t->len, t->buflen);
  r.x.assign(t->X, t->X + t->len);
  r.y.assign(t->Y, t->Y + t->len);
  table_freeXYData(t);
  return r;
}

struct LayoutCase {
  const char* what;
  const char* text;
  long skiplines, skipchars;
  // swap 1 reads pairs from columns posx and posy; swap 0 reads them from rows posx and posy.
  int swap;
  long posx, posy, maxcnt;
  std::vector<double> x, y;
};

// A last line without a newline is not read. "#" starts a comment only at the start of a line.
// Unparseable or non-finite fields become kEmpty, and values pass through single precision. maxcnt
// -1 sets no limit. In row mode, rows are counted without comment lines: in "rows apart", "skip"
// is row 2. The pair count is that of the shorter row, and a missing row gives none.
const LayoutCase kLayouts[] = {
    {"two lines", "1\t10\n2\t20\n", 0, 0, 1, 1, 2, -1, {1, 2}, {10, 20}},
    {"last line without delimiter", "1\t10\n2\t20", 0, 0, 1, 1, 2, -1, {1}, {10}},
    {"comment lines", "# head\n1\t10\n# between\n2\t20\n", 0, 0, 1, 1, 2, -1, {1, 2}, {10, 20}},
    {"# inside a line is a field", "1\t#5\n", 0, 0, 1, 1, 2, -1, {1}, {kEmpty}},
    {"x from column 2", "1\t10\n2\t20\n", 0, 0, 1, 2, 1, -1, {10, 20}, {1, 2}},
    {"columns apart", "1\ta\t10\n2\tb\t20\n", 0, 0, 1, 3, 1, -1, {10, 20}, {1, 2}},
    {"same column", "1\t10\n2\t20\n", 0, 0, 1, 2, 2, -1, {10, 20}, {10, 20}},
    {"letters read as empty", "abc\t10\n", 0, 0, 1, 1, 2, -1, {kEmpty}, {10}},
    {"not finite reads as empty", "nan\tinf\n", 0, 0, 1, 1, 2, -1, {kEmpty}, {kEmpty}},
    {"single precision", "0.1\t1e-3\n", 0, 0, 1, 1, 2, -1, {0.1f}, {1e-3f}},
    {"maxcnt", "1\t10\n2\t20\n3\t30\n", 0, 0, 1, 1, 2, 2, {1, 2}, {10, 20}},
    {"skip lines and characters", "title\nxx1\t10\n2\t20\n", 1, 2, 1, 1, 2, -1, {1, 2}, {10, 20}},
    {"rows", "1\t2\t3\n10\t20\t30\n", 0, 0, 0, 1, 2, -1, {1, 2, 3}, {10, 20, 30}},
    {"rows swapped", "1\t2\n10\t20\n", 0, 0, 0, 2, 1, -1, {10, 20}, {1, 2}},
    {"rows apart, comment between",
     "1\t2\n# c\nskip\n10\t20\n",
     0,
     0,
     0,
     1,
     3,
     -1,
     {1, 2},
     {10, 20}},
    {"one row as x and y", "1\t2\n", 0, 0, 0, 1, 1, -1, {1, 2}, {1, 2}},
    {"row values limited", "1\t2\t3\n10\t20\t30\n", 0, 0, 0, 1, 2, 2, {1, 2}, {10, 20}},
    {"row value without delimiter", "1\t2\n10\t20", 0, 0, 0, 1, 2, -1, {1}, {10}},
    {"first row longer", "1\t2\t3\t4\n10\t20\n", 0, 0, 0, 1, 2, -1, {1, 2}, {10, 20}},
    {"second row longer", "1\t2\n10\t20\t30\t40\n", 0, 0, 0, 1, 2, -1, {1, 2}, {10, 20}},
    {"no second row", "1\t2\n", 0, 0, 0, 1, 2, -1, {}, {}},
    {"empty file", "", 0, 0, 1, 1, 2, -1, {}, {}},
};

template <std::size_t N>
void TableXY::check_layouts(const LayoutCase (&cases)[N]) {
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r =
        count_and_read(file(c.text), c.skiplines, c.skipchars, c.swap, c.posx, c.posy, c.maxcnt);
    // The count must equal the number of expected pairs.
    EXPECT_EQ(static_cast<long>(c.x.size()), r.count);
    EXPECT_EQ(c.x, r.x);
    EXPECT_EQ(c.y, r.y);
  }
}

TEST_F(TableXY, ColumnAndRowLayouts) { check_layouts(kLayouts); }

// A line without any tab has its columns separated by runs of blanks; a line with a tab is
// read as before, empty fields between tabs included.
TEST_F(TableXY, BlankSeparatedColumns) {
  const LayoutCase cases[] = {
      {"blanks", "1 10\n2 20\n", 0, 0, 1, 1, 2, -1, {1, 2}, {10, 20}},
      {"runs, leading and trailing blanks, CR",
       "  1   10 \r\n2  20\r\n",
       0,
       0,
       1,
       1,
       2,
       -1,
       {1, 2},
       {10, 20}},
      {"third column", "1 a 10\n", 0, 0, 1, 3, 1, -1, {10}, {1}},
      {"tab line keeps its blanks in the field", "1 5\t10\n", 0, 0, 1, 1, 2, -1, {1}, {10}},
      {"empty field between tabs", "1\t\t10\n", 0, 0, 1, 1, 3, -1, {1}, {10}},
      {"mixed lines", "1 10\n2\t20\n", 0, 0, 1, 1, 2, -1, {1, 2}, {10, 20}},
      {"rows of blanks", "1 2 3\n10 20 30 \n", 0, 0, 0, 1, 2, -1, {1, 2, 3}, {10, 20, 30}},
      {"last line without delimiter", "1 10\n2 20", 0, 0, 1, 1, 2, -1, {1}, {10}},
      {"commas are no separator", "1,10\n", 0, 0, 1, 1, 2, -1, {1}, {kEmpty}},
  };
  check_layouts(cases);
  // Another delimiter than the tab: blanks stay inside the fields.
  table_Init(kEmpty, "", "", ";");
  const Read r = count_and_read(file("1 5;10\n"), 0, 0, 1, 1, 2, -1);
  EXPECT_EQ((std::vector<double>{1}), r.x);
  EXPECT_EQ((std::vector<double>{10}), r.y);
}

TEST_F(TableXY, SeparatorFound) {
  struct Case {
    const char* text;
    long skiplines;
    int separator;
  };
  // The separator is taken from the first data line after skiplines and comments; a single field,
  // plain text or an empty file gives 0.
  const Case cases[] = {{"0.001,1000\n", 0, ','}, {"# c\n0.1;5\n", 0, ';'}, {"0.1\t5\n", 0, '\t'},
                        {"  0.1   5\n", 0, ' '},  {"0.1 , 5\n", 0, ','},    {"head\n1 2\n", 1, ' '},
                        {"abc\n", 0, 0},          {"0.5\n", 0, 0},          {"", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.separator, table_SeparatorFound(file(c.text).c_str(), c.skiplines, 0));
  }
  EXPECT_EQ(0, table_SeparatorFound(dir_.file("none.txt").c_str(), 0, 0));
}

TEST_F(TableXY, OtherDelimitersAndEmptyTextsKeepTheCurrentOnes) {
  // Only the first character counts; a text longer than the kept length is cut safely.
  const std::string long_text(300, ';');
  // Only the first character of each text is used: "%" for comments, "|" between lines and ";"
  // between fields.
  table_Init(kEmpty, "%", "|", long_text.c_str());
  const std::string name = file("% comment|1;10|2;20|");
  Read r = count_and_read(name, 0, 0, 1, 1, 2, -1);
  EXPECT_EQ((std::vector<double>{1, 2}), r.x);
  // Empty and null texts leave these delimiters as they are, so the same file still reads.
  table_Init(kEmpty, "", nullptr, "");
  r = count_and_read(name, 0, 0, 1, 1, 2, -1);
  EXPECT_EQ((std::vector<double>{10, 20}), r.y);
}

TEST_F(TableXY, MissingFileFails) {
  // A file that does not exist gives -1 instead of a count.
  EXPECT_EQ(-1, table_ReadXYDouble(nullptr, dir_.file("none.txt").c_str(), 0, 0, 1, 1, 2, -1));
}

// The file grows between counting and reading: the table keeps what fits, its len says so,
// and interpolation never looks past it.
TEST_F(TableXY, FileThatGrowsAfterCountingStaysWithinTheTable) {
  // Both the column and the row layout are tried.
  for (int swap : {1, 0}) {
    SCOPED_TRACE(swap);
    const std::string name = file(swap ? "1\t10\n2\t20\n" : "1\t2\n10\t20\n");
    const long count = table_ReadXYDouble(nullptr, name.c_str(), 0, 0, swap, 1, 2, -1);
    ASSERT_EQ(2, count);
    TableXYData* t = table_newXYData(count);
    ASSERT_NE(nullptr, t);
    file(swap ? "1\t10\n2\t20\n3\t30\n4\t40\n5\t50\n" : "1\t2\t3\t4\t5\n10\t20\t30\t40\t50\n");
    // The read reports all 5 pairs now in the file, but stores only the 2 that were allocated.
    EXPECT_EQ(5, table_ReadXYDouble(t, name.c_str(), 0, 0, swap, 1, 2, -1));
    EXPECT_EQ(2, t->len);
    EXPECT_DOUBLE_EQ(15.0, table_LinIntXYDouble(t, 1.5));
    // 3.0 lies beyond the two stored pairs, so kEmpty is returned even though the file holds it.
    EXPECT_EQ(kEmpty, table_LinIntXYDouble(t, 3.0));
    table_freeXYData(t);
  }
}

TEST_F(TableXY, InterpolationInsideAndOutside) {
  TableXYData* t = table_newXYData(3);
  ASSERT_NE(nullptr, t);
  const double x[] = {1, 2, 4}, y[] = {10, 20, 0};
  std::copy(x, x + 3, t->X);
  std::copy(y, y + 3, t->Y);
  // The table is filled by hand, so len must be set explicitly.
  t->len = 3;
  const struct {
    double s, y;
    int found;
  } cases[] = {{1, 10, 1}, {2, 20, 1},         {4, 0, 1},          {1.25, 12.5, 1},
               {3, 10, 1}, {0.999, kEmpty, 0}, {4.001, kEmpty, 0}, {NAN, kEmpty, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    double v = 0;
    EXPECT_EQ(c.found, table_LinIntXY(t, c.s, &v));
    EXPECT_DOUBLE_EQ(c.y, v);
    EXPECT_DOUBLE_EQ(c.y, table_LinIntXYDouble(t, c.s));
  }
  // Fewer than two pairs: no segment.
  t->len = 1;
  EXPECT_EQ(kEmpty, table_LinIntXYDouble(t, 1.0));
  // A null table also gives kEmpty.
  EXPECT_EQ(kEmpty, table_LinIntXYDouble(nullptr, 1.0));
  table_freeXYData(t);
}

TEST_F(TableXY, DescendingTableInAnyOrderOfQueries) {
  TableXYData* t = table_newXYData(4);
  ASSERT_NE(nullptr, t);
  // x falls and y = 3x + 1 is linear, so every interpolation is exact, whatever the order of
  // queries and at both ends.
  const double x[] = {10, 8, 6, 4};
  for (int j = 0; j < 4; ++j) {
    t->X[j] = x[j];
    t->Y[j] = 3.0 * x[j] + 1.0;
  }
  t->len = 4;
  for (double s : {4.5, 9.9, 6.0, 4.0, 10.0, 7.3, 5.1, 8.0, 9.2}) {
    SCOPED_TRACE(s);
    EXPECT_NEAR(3.0 * s + 1.0, table_LinIntXYDouble(t, s), 1e-12);
  }
  table_freeXYData(t);
}

TEST_F(TableXY, ReleaseTouchesOnlyRegisteredTables) {
  TableXYData* a = table_newXYData(2);
  TableXYData* b = table_newXYData(2);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  TableXYData outside{};  // not made by table_newXYData: left alone
  // Every release here returns 0, whether or not the table was registered, so only the touch of b
  // below shows that nothing else was freed.
  EXPECT_EQ(0, table_freeXYData(&outside));
  EXPECT_EQ(0, table_freeXYData(a));
  EXPECT_EQ(0, table_freeXYData(a));  // no longer registered: nothing happens
  b->X[1] = 1.0;                      // b is still intact
  EXPECT_EQ(0, table_freeXYData(b));
  EXPECT_EQ(0, table_freeXYData(nullptr));
}

}  // namespace
