#include "kivo_tablexy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "file_owner.h"

namespace kivo_tablexy_internal {

struct ReaderSettings {
  double empty = 0.0;
  char comment[TABLE_DELIMITER_LEN + 1] = "#";
  char limline[TABLE_DELIMITER_LEN + 1] = "\n";
  char limcol[TABLE_DELIMITER_LEN + 1] = "\t";
};

ReaderSettings& settings() {
  static ReaderSettings s;
  return s;
}

// Head of the list of tables made by table_newXYData.
TableXYDataList*& table_root() {
  static TableXYDataList* root = nullptr;
  return root;
}

}  // namespace kivo_tablexy_internal

namespace {

using kivo_tablexy_internal::settings;
using kivo_tablexy_internal::table_root;

void set_delimiter(char (&dest)[TABLE_DELIMITER_LEN + 1], const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  const std::size_t n = strnlen(text, TABLE_DELIMITER_LEN);
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}

using datafile::FilePtr;

// The reading primitives on one open stream, with the delimiters of the current settings.
//
// The stream is read one line at a time (through the line delimiter), so that a line can be
// looked at as a whole before its fields are split: a line without any column delimiter,
// while the delimiter is the default tab, has its columns separated by runs of blanks
// instead ("0.01 800" and "  0.01   800" read as two columns). Such a line cannot be read
// any other way (the whole line would be one field), so tab-separated tables, empty fields
// between two tabs included, read exactly as they always did.
class Reader {
 public:
  explicit Reader(std::FILE* in)
      : in_(in),
        comment_(static_cast<unsigned char>(settings().comment[0])),
        limline_(static_cast<unsigned char>(settings().limline[0])),
        limcol_(static_cast<unsigned char>(settings().limcol[0])),
        empty_(settings().empty) {}

  bool failed() const { return std::ferror(in_) != 0; }

  // Discards comment lines: lines whose first character is the comment character.
  void skip_comments() {
    for (;;) {
      const int c = get();
      if (c == EOF) return;
      if (c != comment_) {
        unget();
        return;
      }
      discard_through(limline_);
    }
  }

  // n >= 0: comments, then n lines each followed by comments. n < 0: the rest of |n| lines
  // (the current one first) without looking for comments before.
  void skip_lines(long n) {
    if (n >= 0) skip_comments();
    const unsigned long count = n < 0 ? 0UL - static_cast<unsigned long>(n) : n;
    for (unsigned long i = count; i > 0; --i) {
      if (!discard_through(limline_)) return;
      skip_comments();
    }
  }

  void skip_chars(long n) {
    for (; n > 0; --n) {
      if (get() == EOF) return;
    }
  }

  // Discards n columns; a line delimiter is put back and stops early.
  void skip_columns(long n) {
    for (; n > 0; --n) {
      double ignored = 0.0;
      if (!read_field(&ignored, false)) return;
      const int c = get();
      if (c == EOF) return;
      unget();
      if (c == limline_) return;
    }
  }

  // The next character is a line delimiter (left unread); false at end of file.
  bool end_of_line() {
    const int c = get();
    if (c == EOF) return false;
    unget();
    return c == limline_;
  }

  // The rest of the current line, its line delimiter left unread.
  std::string rest_of_line() {
    std::string text;
    for (int c = get(); c != EOF; c = get()) {
      if (c == limline_) {
        unget();
        break;
      }
      text.push_back(static_cast<char>(c));
    }
    return text;
  }

  // Reads one field and converts it. Returns false when the end of the file came before a
  // delimiter ended the field: such a field is not taken.
  bool read_value(double* value) { return read_field(value, true); }

 private:
  static bool blank(int c) { return c == ' ' || c == '\r'; }

  // The next character of the current line, the next line read when it is used up.
  int get() {
    if (pos_ >= line_.size()) {
      if (!fill()) return EOF;
    }
    return static_cast<unsigned char>(line_[pos_++]);
  }
  // Puts the character just read back (always within the current line).
  void unget() {
    if (pos_ > 0) --pos_;
  }

  // Reads the next line through its delimiter; false at the end of the file.
  bool fill() {
    line_.clear();
    pos_ = 0;
    for (;;) {
      const int c = getc_unlocked(in_);
      if (c == EOF) break;
      line_.push_back(static_cast<char>(c));
      if (c == limline_) break;
    }
    blank_columns_ = limcol_ == '\t' && line_.find(static_cast<char>(limcol_)) == std::string::npos;
    return !line_.empty();
  }

  // One field: through a column delimiter (consumed) or up to a line delimiter (put back).
  // On a line of blank-separated columns the blanks before a field are skipped and the run
  // after it ends it.
  bool read_field(double* value, bool convert_it) {
    char field[TABLE_FIELD_LEN];
    std::size_t n = 0;
    bool ended = false;
    bool leading = true;
    for (;;) {
      int c = get();
      if (c == EOF) break;
      if (blank_columns_ && blank(c)) {
        if (leading) continue;
        while ((c = get()) != EOF && blank(c)) {
        }
        if (c != EOF) unget();
        ended = true;  // as a column delimiter would
        break;
      }
      leading = false;
      if (c == limcol_) {
        ended = true;
        break;
      }
      if (c == limline_) {
        unget();
        ended = true;
        break;
      }
      if (n < sizeof field - 1) field[n++] = static_cast<char>(c);
    }
    field[n] = '\0';
    if (convert_it) *value = convert(field);
    return ended;
  }

  // Discards characters through the next delim; false at end of file.
  bool discard_through(int delim) {
    for (;;) {
      const int c = get();
      if (c == EOF) return false;
      if (c == delim) return true;
    }
  }

  // A field in single precision, as "%g" reads it. A field that is no number stores the
  // empty value; so does one that reads as infinite or not-a-number, which would otherwise
  // spread through every interpolation that touches it.
  double convert(const char* field) const {
    char* end = nullptr;
    const float f = std::strtof(field, &end);
    if (end == field || !std::isfinite(f)) return empty_;
    return f;
  }

  std::FILE* in_;
  int comment_, limline_, limcol_;
  double empty_;
  std::string line_;
  std::size_t pos_ = 0;
  bool blank_columns_ = false;
};

// One pair per line, x from column posx, y from column posy.
long read_columns(Reader& r, TableXYData* xydata, long posx, long posy, long maxcnt) {
  posx = std::max(posx, 1L);
  posy = std::max(posy, 1L);
  const long p1 = std::min(posx, posy);
  const long p2 = std::max(posx, posy);
  long count = 0;
  long stored = 0;
  for (;;) {
    if (maxcnt > 0 && count >= maxcnt) break;
    double v1 = 0.0, v2 = 0.0;
    r.skip_columns(p1 - 1);
    bool ended = r.read_value(&v1);
    if (p1 != p2) {
      r.skip_columns(p2 - p1 - 1);
      ended = r.read_value(&v2) && ended;
    } else {
      v2 = v1;
    }
    if (!ended) break;
    if (xydata != nullptr && stored < xydata->buflen) {
      xydata->X[stored] = (p1 == posx) ? v1 : v2;
      xydata->Y[stored] = (p1 == posy) ? v1 : v2;
      ++stored;
    }
    ++count;
    r.skip_lines(-1);
  }
  if (xydata != nullptr) xydata->len = stored;
  return count;
}

// Reads the values of the current row up to its end (at most maxcnt when maxcnt > 0) and
// skips the rest of the line. The first `limit` values go to dest; where fill is not null,
// fill gets the same value (same) or the empty value. Returns the number of values read.
long read_row(Reader& r, long maxcnt, double* dest, double* fill, bool same, long limit,
              double empty) {
  long n = 0;
  while (!(maxcnt > 0 && n >= maxcnt) && !r.end_of_line()) {
    double v = 0.0;
    if (!r.read_value(&v)) break;
    if (dest != nullptr && n < limit) {
      dest[n] = v;
      if (fill != nullptr) fill[n] = same ? v : empty;
    }
    ++n;
  }
  r.skip_lines(-1);
  return n;
}

// x from row posx, y from row posy. A pair needs a value in both rows.
long read_rows(Reader& r, TableXYData* xydata, long posx, long posy, long maxcnt) {
  posx = std::max(posx, 1L);
  posy = std::max(posy, 1L);
  const long r1 = std::min(posx, posy);
  const long r2 = std::max(posx, posy);
  const bool first_is_x = (r1 == posx);
  const long limit = xydata != nullptr ? xydata->buflen : 0;
  double* first = xydata != nullptr ? (first_is_x ? xydata->X : xydata->Y) : nullptr;
  double* second = xydata != nullptr ? (first_is_x ? xydata->Y : xydata->X) : nullptr;
  const double empty = settings().empty;

  r.skip_lines(r1 - 1);
  const long n1 = read_row(r, maxcnt, first, second, r1 == r2, limit, empty);
  long pairs = n1;
  if (r1 != r2) {
    // Without a second row there is no y for any x: no pair is complete.
    r.skip_lines(r2 - r1 - 1);
    const long n2 = read_row(r, maxcnt, second, nullptr, false, limit, empty);
    pairs = std::min(n1, n2);
  }
  if (xydata != nullptr) xydata->len = std::min(pairs, limit);
  return pairs;
}

}  // namespace

void table_Init(double empty, const char* comment, const char* limline, const char* limcol) {
  auto& s = settings();
  s.empty = empty;
  set_delimiter(s.comment, comment);
  set_delimiter(s.limline, limline);
  set_delimiter(s.limcol, limcol);
}

TableXYData* table_newXYData(long buflen) {
  if (buflen < 0) buflen = 0;
  // Sizes whose bytes overflow are treated like exhausted memory.
  if (static_cast<unsigned long>(buflen) > static_cast<unsigned long>(PTRDIFF_MAX) / sizeof(double))
    return nullptr;
  std::unique_ptr<TableXYData> t(new (std::nothrow) TableXYData{});
  std::unique_ptr<TableXYDataList> node(new (std::nothrow) TableXYDataList{});
  std::unique_ptr<double[]> x(new (std::nothrow) double[buflen > 0 ? buflen : 1]);
  std::unique_ptr<double[]> y(new (std::nothrow) double[buflen > 0 ? buflen : 1]);
  if (!t || !node || !x || !y) return nullptr;
  t->X = x.release();
  t->Y = y.release();
  t->buflen = buflen;
  node->xydata = t.get();
  node->Next = table_root();
  if (node->Next != nullptr) node->Next->Previous = node.get();
  table_root() = node.release();
  return t.release();
}

int table_freeXYData(TableXYData* xydata) {
  if (xydata == nullptr) return 0;
  for (TableXYDataList* node = table_root(); node != nullptr; node = node->Next) {
    if (node->xydata != xydata) continue;
    if (node->Previous != nullptr) {
      node->Previous->Next = node->Next;
    } else {
      table_root() = node->Next;
    }
    if (node->Next != nullptr) node->Next->Previous = node->Previous;
    delete node;
    delete[] xydata->X;
    delete[] xydata->Y;
    std::free(xydata->XLabel);
    std::free(xydata->YLabel);
    delete xydata;
    return 0;
  }
  return 0;
}

long table_ReadXYDouble(TableXYData* xydata, const char* filename, long skiplines, long skipchars,
                        int swap, long posx, long posy, long maxcnt) {
  if (filename == nullptr || filename[0] == '\0') filename = "xy.txt";
  // Only a regular file is read: a FIFO would wait for a writer and a device such as
  // /dev/zero would never end. Opened without waiting, then looked at.
  const int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  FilePtr in(fdopen(fd, "rb"));
  if (!in) {
    close(fd);
    return -1;
  }
  Reader r(in.get());
  r.skip_lines(skiplines);
  r.skip_chars(skipchars);
  if (r.failed()) return -1;
  const long count = swap != 0 ? read_columns(r, xydata, posx, posy, maxcnt)
                               : read_rows(r, xydata, posx, posy, maxcnt);
  if (r.failed()) {
    if (xydata != nullptr) xydata->len = 0;
    return -1;
  }
  return count;
}

int table_LinIntXY(TableXYData* xydata, double s, double* py) {
  const double empty = settings().empty;
  if (py != nullptr) *py = empty;
  if (xydata == nullptr || xydata->X == nullptr || xydata->Y == nullptr) return 0;
  const long last = std::min(xydata->len, xydata->buflen) - 2;
  if (xydata->index < 0) xydata->index = 0;
  const double* X = xydata->X;
  const double* Y = xydata->Y;
  auto inside = [&](long j) {
    return (X[j] <= s && s <= X[j + 1]) || (X[j] >= s && s >= X[j + 1]);
  };
  long found = -1;
  for (long j = xydata->index; j <= last && found < 0; ++j) {
    if (inside(j)) found = j;
  }
  for (long j = 0; j < xydata->index && j <= last && found < 0; ++j) {
    if (inside(j)) found = j;
  }
  if (found < 0) return 0;
  xydata->index = found;
  const double dx = X[found + 1] - X[found];
  const double y =
      std::fabs(dx) > 1e-30 ? Y[found] + (s - X[found]) * (Y[found + 1] - Y[found]) / dx : Y[found];
  if (py != nullptr) *py = y;
  return 1;
}

double table_LinIntXYDouble(TableXYData* xydata, double s) {
  double y = 0.0;
  table_LinIntXY(xydata, s, &y);
  return y;
}

int table_SeparatorFound(const char* filename, long skiplines, long skipchars) {
  if (filename == nullptr || filename[0] == '\0') filename = "xy.txt";
  FilePtr in(std::fopen(filename, "rb"));
  if (!in) return 0;
  Reader r(in.get());
  r.skip_lines(skiplines);
  r.skip_chars(skipchars);
  const std::string line = r.rest_of_line();
  const char* p = line.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  std::strtod(p, &end);
  if (end == p || *end == '\0' || *end == '\r') return 0;
  if (*end != ' ') return static_cast<unsigned char>(*end);
  while (*end == ' ') ++end;
  // Blanks and then something else than a number: the blanks only end the value.
  if (*end == ',' || *end == ';' || *end == '\t') return static_cast<unsigned char>(*end);
  return ' ';
}
