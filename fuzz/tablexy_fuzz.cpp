// libFuzzer entry point: the input after four setting bytes is an x/y table file, read as the
// table model reads it (a counting pass, a table of that size, a second pass), then into a
// table one pair too small, and interpolated. The setting bytes choose:
//   byte 0  bit 0: column layout (swap) or row layout; bits 1-3: posx (-1..6);
//           bits 4-6: posy (-1..6)
//   byte 1  skiplines (-3..4, bits 0-2) and skipchars (0..7, bits 3-5)
//   byte 2  maxcnt (-1..6, bits 0-2) and the delimiter set (bits 3-5)
//   byte 3  the empty value's sign and the interpolation points
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "kivo_tablexy.h"

namespace {

struct Delimiters {
  const char* comment;
  const char* line;
  const char* column;
};

constexpr Delimiters kDelimiters[] = {
    {"#", "\n", "\t"}, {"#", "\n", " "},  {"!", "\n", ","},  {"#", ";", " "},
    {"%", "\r", "\t"}, {"#", "\n", "\n"}, {"\t", " ", "\t"}, {"##", "\n\n", ", "},
};

void check_table(const TableXYData* t, long count) {
  if (t->len < 0 || t->len > t->buflen) std::abort();
  if (count >= 0 && t->len != (count < t->buflen ? count : t->buflen)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int swap = data[0] & 1;
  const long posx = ((data[0] >> 1) & 7) - 1;
  const long posy = ((data[0] >> 4) & 7) - 1;
  const long skiplines = (data[1] & 7) - 3;
  const long skipchars = (data[1] >> 3) & 7;
  const long maxcnt = (data[2] & 7) - 1;
  const Delimiters& d = kDelimiters[(data[2] >> 3) & 7];
  const double empty = (data[3] & 1) ? -1.0 : 0.0;
  table_Init(empty, d.comment, d.line, d.column);

  const std::string name = fuzz_support::work_dir().file("table.txt");
  if (!fuzz_support::write_file(name, data + 4, size - 4)) return 0;
  const char* file = name.c_str();
  const long count =
      table_ReadXYDouble(nullptr, file, skiplines, skipchars, swap, posx, posy, maxcnt);
  if (count >= 0) {
    TableXYData* t = table_newXYData(count);
    if (!t) std::abort();
    // The file has not changed, so the second pass finds the same pairs.
    if (table_ReadXYDouble(t, file, skiplines, skipchars, swap, posx, posy, maxcnt) != count)
      std::abort();
    check_table(t, count);
    const double points[] = {0.0, 1.0, -2.5, 1e30, NAN, static_cast<double>(data[3])};
    for (double s : points) {
      double y = 0;
      table_LinIntXY(t, s, &y);
      table_LinIntXYDouble(t, s);
    }
    table_freeXYData(t);

    TableXYData* small = table_newXYData(count - 1);
    if (!small) std::abort();
    table_ReadXYDouble(small, file, skiplines, skipchars, swap, posx, posy, maxcnt);
    check_table(small, -1);
    table_freeXYData(small);
  }
  table_Init(0.0, "#", "\n", "\t");
  unlink(file);
  return 0;
}
