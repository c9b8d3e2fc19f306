// kivo_tablexy: x/y tables read from text files, and their linear interpolation.
//
// A table holds a curve y(x) as two arrays of doubles. The text format is configurable: a
// comment character, a line delimiter and a column delimiter (the first character of each
// setting counts); leading lines and characters can be skipped; the pairs come either from
// two columns (one pair per line) or from two rows (one value per column).
//
// The table model of the scattering simulation reads its curve through this module: x is
// the scattering-vector modulus s in 1/nm. The usual sequence is table_Init, a counting read
// without a table, table_newXYData of that size, a second read into the table,
// table_LinIntXYDouble for every s, table_freeXYData.
//
// Not thread-safe: the reader settings and the list of tables are process-wide.
#ifndef ORBIS_KIVO_TABLEXY_H
#define ORBIS_KIVO_TABLEXY_H

// Longest delimiter text that is kept; only its first character is used.
constexpr int TABLE_DELIMITER_LEN = 126;
// Longest field text that is converted; characters beyond are dropped.
constexpr int TABLE_FIELD_LEN = 1024;

struct TableXYData {
  char* XLabel;  // labels: never set by the readers, released with the table
  char* YLabel;
  double* X;  // buflen values each
  double* Y;
  long len;     // number of pairs held: never more than buflen
  long buflen;  // capacity of X and Y
  long index;   // segment of the last successful interpolation, where the next search starts
};

// Every table made by table_newXYData is registered at the head of one process-wide list.
struct TableXYDataList {
  TableXYData* xydata;
  TableXYDataList* Previous;
  TableXYDataList* Next;
};

// ---- Reader settings ---------------------------------------------------------------------

// Sets the empty value (stored for a field that does not read as a number, and returned by
// an interpolation outside the table; initially 0.0). Each non-null, non-empty text replaces
// the corresponding delimiter (cut to TABLE_DELIMITER_LEN characters); a null or empty text
// keeps the current one. Initially comment "#", line "\n", column "\t".
void table_Init(double empty, const char* comment, const char* limline, const char* limcol);

// ---- Tables ------------------------------------------------------------------------------

// A table for buflen pairs (len and index 0, no labels), registered in the list. A negative
// buflen counts as 0. Returns null when memory runs out; nothing is kept then.
TableXYData* table_newXYData(long buflen);

// Unlinks the table from the list and releases it with its arrays and labels. A table that
// is not in the list (null, already released, not made here) is left alone. Returns 0.
int table_freeXYData(TableXYData* xydata);

// ---- Reading -----------------------------------------------------------------------------

// Reads the pairs of the text file filename (null or empty: "xy.txt"). First skiplines lines
// are skipped (comment lines before and after each skipped line too; a negative number skips
// the rest of |skiplines| lines without looking for comments first), then skipchars
// characters.
//  - swap non-zero, column layout: one pair per line, x from column posx and y from column
//    posy (1-based; a number below 1 counts as 1); comment lines are skipped; a last line
//    without a final line delimiter is not taken.
//  - swap 0, row layout: x from row posx and y from row posy (1-based, counted after the
//    skipping, comment lines not counted), one value per column. A pair is complete when
//    both rows hold a value at that position; with posx == posy each value is both x and y.
// Columns are separated by the column delimiter. While that is the default tab, a line that
// holds no tab at all has its columns separated by runs of blanks instead (blanks before
// the first column and a carriage return before the line end are ignored): such a line
// could not be read otherwise, and a line with a tab is read as it always was. Commas and
// other characters never separate columns unless they are the delimiter.
// maxcnt > 0 limits the pairs (the values per row); otherwise there is no limit. A field that
// does not read as a number ("%g", single precision), or reads as infinite or not-a-number,
// stores the empty value.
// With xydata null the pairs are only counted. Otherwise at most buflen pairs are stored and
// xydata->len is set to the number stored, so a file that grew since it was counted never
// makes the table hold more than it can.
// Returns the number of pairs in the file (complete pairs in the row layout), or -1 when the
// file cannot be opened or reading it fails (errno is left for the caller's perror).
long table_ReadXYDouble(TableXYData* xydata, const char* filename, long skiplines, long skipchars,
                        int swap, long posx, long posy, long maxcnt);

// What separates the first two values of the first data line of filename (after skiplines
// lines and skipchars characters as above, comment lines skipped): ' ' for blanks, else the
// character that follows the first number (',', ';', '\t', ...). 0 when the file cannot be
// read or that line holds no number followed by another character. For the message of a
// table that gives no values: it tells the user which separator the file uses.
int table_SeparatorFound(const char* filename, long skiplines, long skipchars);

// ---- Interpolation -----------------------------------------------------------------------

// The y at x = s interpolated linearly between the pairs of the first segment
// [X[j], X[j+1]] that contains s, in either order, searched from xydata->index to the end,
// then from the start; on a match xydata->index becomes j. A segment narrower than 1e-30
// gives Y[j]. Returns 1 with *py set on a match; 0 with *py the empty value when s lies
// outside the table, the table has fewer than two pairs or xydata is null.
int table_LinIntXY(TableXYData* xydata, double s, double* py);

// The value of table_LinIntXY: the interpolated y, or the empty value.
double table_LinIntXYDouble(TableXYData* xydata, double s);

#endif
