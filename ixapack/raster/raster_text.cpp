// Orientations read from text: a raster number or a list of signed axis numbers.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "numio.h"
#include "raster.h"
#include "raster_internal.h"

using namespace raster_internal;

namespace {

enum TextError {
  kNoMemoryResult = 1,
  kNoMemoryWork = 2,
  kAxisUsed = 3,
  kOutOfRange = 4,
  kMissingAxisUsed = 5,
  kTooFewAxes = 6,
  kTextAfterOrder = 7,
  kBadNumber = 8,
  kBufferTooSmall = 9,
  kConversionBase = 1000,
};

const char* skip_blanks(const char* p) {
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Skips blanks and at most one comma between two values.
const char* skip_separator(const char* p) {
  p = skip_blanks(p);
  if (*p == ',') p = skip_blanks(p + 1);
  return p;
}

// Reads the n entries of an order from the text p into order[1 .. n] (zero on entry; used
// says which axes are taken, none on entry): a raster number, or signed axis numbers with
// the missing ones filled in. Returns 0 with *pend after the text read, or the error value.
int parse_order(const char* p, long n, long* order, std::vector<bool>& used, const char** pend) {
  int err = 0;
  long given = 0;
  bool complete = n == 0;
  long raster_number = 0;
  for (long i = 1; i <= n; ++i) {
    if (i > 1) p = skip_separator(p);
    if (*p) {
      if (complete) return kTextAfterOrder;
      const long v = num_str2long(p, &p, &err);
      if (err) return kConversionBase + err;
      const bool number_like = n == 1 ? v > 0 : v != 0;
      if (i == 1 && number_like) raster_number = v;
      if (v >= -n && v <= n && v != 0) {
        const long axis = v < 0 ? -v : v;
        if (used[static_cast<std::size_t>(axis)]) return kAxisUsed;
        used[static_cast<std::size_t>(axis)] = true;
        order[i] = v;
        if (++given == n) complete = true;
      } else if (i == 1 && number_like) {
        if (!raster_number2order(order, n + 1, n, v)) return kBadNumber;
        given = n;
        complete = true;
      } else {
        return kOutOfRange;
      }
    } else {
      // Nothing typed at all is not an orientation.
      if (i == 1 || complete) break;
      if (i == 2 && raster_number != 0) {
        if (!raster_number2order(order, n + 1, n, raster_number)) return kBadNumber;
        given = n;
        complete = true;
        break;
      }
      if (used[static_cast<std::size_t>(i)]) return kMissingAxisUsed;
      used[static_cast<std::size_t>(i)] = true;
      order[i] = i;
      if (++given == n) complete = true;
    }
  }
  if (given < n) return kTooFewAxes;
  *pend = p;
  return 0;
}

}  // namespace

long* raster_str2order(long buffer[], long nelem, long n, const char* str, const char** tail,
                       int* perrval) {
  if (debug_level()) std::printf(" raster_str2order BEGIN\n");
  if (tail) *tail = str;
  long* order = nullptr;
  auto finish_error = [&](int e) -> long* {
    if (order && order != buffer) std::free(order);
    if (tail) *tail = str;
    if (perrval) *perrval = e;
    if (debug_level()) std::printf(" raster_str2order END (errval=%d)\n", e);
    return nullptr;
  };

  if (n < 0 || n == LONG_MAX || (buffer && nelem <= n)) return finish_error(kBufferTooSmall);
  if (buffer) {
    order = buffer;
  } else {
    order = alloc_array<long>(n + 1);
    if (!order) return finish_error(kNoMemoryResult);
  }
  std::vector<bool> used;
  try {
    used.assign(static_cast<std::size_t>(n) + 1, false);
  } catch (const std::exception&) {
    return finish_error(kNoMemoryWork);
  }
  order[0] = n;
  for (long i = 1; i <= n; ++i) order[i] = 0;

  const char* p = skip_blanks(str ? str : "");
  if (const int e = parse_order(p, n, order, used, &p)) return finish_error(e);
  // A complete order leaves no text behind it.
  p = skip_separator(p);
  if (*p) return finish_error(kTextAfterOrder);

  if (tail) *tail = p;
  if (perrval) *perrval = 0;
  if (debug_level()) {
    debug_print_order("raster_str2order order", order);
    std::printf(" raster_str2order END\n");
  }
  return order;
}

long raster_str2number(long n, const char* str, const char** tail, int* perrval) {
  long small[kMaxNumberedAxes + 1];
  long* order = raster_str2order(n <= kMaxNumberedAxes ? small : nullptr, kMaxNumberedAxes + 1, n,
                                 str, tail, perrval);
  if (!order) return 0;
  const long number = raster_order2number(order);
  if (order != small) std::free(order);
  return number;
}
