// Raster orientation numbers, order vectors, their products and inverses, and the signed
// permutation matrices.
#include "raster.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "raster_internal.h"

namespace raster_internal {

// Every raster source reads this one process-wide switch through debug_level, and raster_debug
// writes it. The function-local static starts at 0, so listings stay off until raster_debug is
// called.
int& debug_level() {
  static int level = 0;
  return level;
}

// An empty vector (n = 0) counts as a permutation. Each magnitude is marked in a flag array
// indexed 1 ... n, so an axis that repeats in either sign fails, as in (2: 1, -1). An entry of 0
// or beyond ±n also fails.
bool is_signed_permutation(const long order[]) {
  if (!order) return false;
  const long n = order[0];
  if (n < 0) return false;
  // A marker per axis; vectors beyond a few thousand axes are not realistic orders, and a
  // bitmap on the stack would limit them, so use a heap bitmap only when needed.
  constexpr long kStack = 64;
  bool seen_stack[kStack + 1] = {};
  bool* seen = seen_stack;
  bool* heap = nullptr;
  // A vector longer than the stack flags gets n + 1 zeroed heap flags instead. When that
  // allocation fails, the vector is reported as not a permutation.
  if (n > kStack) {
    heap = static_cast<bool*>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(bool)));
    if (!heap) return false;
    seen = heap;
  }
  bool ok = true;
  for (long i = 1; i <= n && ok; ++i) {
    const long v = order[i];
    // LONG_MIN has no magnitude; reject before negating it.
    if (v == 0 || v < -n || v > n) {
      ok = false;
      break;
    }
    const long a = v < 0 ? -v : v;
    if (seen[a]) ok = false;
    seen[a] = true;
  }
  std::free(heap);
  return ok;
}

void debug_print_order(const char* label, const long order[]) {
  if (!order) {
    std::printf(" %s = (null)\n", label);
    return;
  }
  std::printf(" %s = (%ld:", label, order[0]);
  for (long i = 1; i <= order[0]; ++i) std::printf("%s %ld", i > 1 ? "," : "", order[i]);
  std::printf(")\n");
}

}  // namespace raster_internal

using namespace raster_internal;

namespace {

constexpr const char* kDimensionMismatch = "dimension mismatch";

// A_n = 2^n n! for n = 0 ... 9.
constexpr long kOrientationCount[kMaxNumberedAxes + 1] = {1,    2,     8,      48,       384,
                                                          3840, 46080, 645120, 10321920, 185794560};

// Returns buffer after checking that it holds `needed` elements, a new array when buffer is
// null, or null after the "dimension mismatch" message of routine.
template <class T>
T* result_array(T buffer[], long nelem, long needed, const char* routine) {
  // With no buffer, the result is a new malloc array, and alloc_array gives null for a
  // non-positive or oversized count. A caller's buffer must hold at least `needed` elements.
  if (!buffer) return alloc_array<T>(needed);
  if (nelem < needed) {
    std::fprintf(stderr, "%s %s\n", routine, kDimensionMismatch);
    return nullptr;
  }
  return buffer;
}

// The routines write their result only after reading all of their input. A result buffer
// that is also an input gets the result computed into a fresh array, which is then copied
// over and freed; null when that computation failed.
template <class T>
T* copy_over(T* buffer, T* fresh, long n) {
  if (!fresh) return nullptr;
  std::memcpy(buffer, fresh, static_cast<std::size_t>(n) * sizeof(T));
  std::free(fresh);
  return buffer;
}

}  // namespace

const char* raster_version(void) { return "raster : V1.00"; }

void raster_debug(int debug) { debug_level() = debug; }

int raster_debug_get(void) { return debug_level(); }

// For example, n = 3 gives 48, while n = 10 or n = -1 gives 0.
long raster_numbers(long n) {
  if (n < 0 || n > kMaxNumberedAxes) return 0;
  return kOrientationCount[n];
}

// The test uses the position within a block of 16. Number 9 gives (9 - 1) % 16 = 8 > 7, so -1;
// number 17 gives 0, so +1 again.
double raster_axis3_sign(long number) { return number >= 1 && (number - 1) % 16 > 7 ? -1.0 : 1.0; }

// For example, 13 gives 12 % 8 + 1 = 5, the two-axis orientation (2, 1).
long raster_plane_number(long number) { return number >= 1 ? (number - 1) % 8 + 1 : 0; }

// Bit 0 of number - 1 is set for the even numbers 2, 4, 6, 8, ...
bool raster_reverses_axis1(long number) { return number >= 1 && (number - 1) % 2 == 1; }

// Bit 1 of number - 1 is set for numbers 3, 4, 7, 8 of each block of eight.
bool raster_reverses_axis2(long number) { return number >= 1 && (number - 1) % 4 > 1; }

// Bit 2 of number - 1 is set for numbers 5 ... 8 of each block of eight.
bool raster_swaps_axes(long number) { return number >= 1 && (number - 1) % 8 > 3; }

long raster_order2number(const long order[]) {
  if (!order) return 0;
  const long n_axes = order[0];
  if (n_axes <= 0) return 1;
  if (!is_signed_permutation(order)) return 0;
  // Axes 10 and above carry no digit of the number, so a vector that moves or reverses them has no
  // number.
  for (long i = kMaxNumberedAxes + 1; i <= n_axes; ++i)
    if (order[i] != i) return 0;
  const long n = n_axes < kMaxNumberedAxes ? n_axes : kMaxNumberedAxes;
  // The number is 1 plus a mixed-radix sum, where axis i adds its digit times A_{i-1}. Trace (2:
  // 2, 1): i = 1 gives p = 1 and d = 0. For i = 2, axis 2 is the first entry of magnitude ≤ 2, so
  // p = 1, d = 2 and the number is 1 + 2·A_1 = 5.
  long number = 1;
  for (long i = 1; i <= n; ++i) {
    // Signed rank of axis i among the entries of magnitude <= i.
    long rank = 0;
    long p = 0;
    for (long j = 1; j <= n; ++j) {
      const long a = order[j] < 0 ? -order[j] : order[j];
      if (a > i) continue;
      ++rank;
      if (a == i) {
        p = order[j] < 0 ? -rank : rank;
        break;
      }
    }
    if (p == 0) return 0;
    // The digit is twice the number of places axis i stands before the last of axes 1 ... i, plus
    // 1 when it is reversed. Its range is 0 ... 2i - 1.
    const long d = 2 * (i - (p < 0 ? -p : p)) + (p < 0 ? 1 : 0);
    number += d * kOrientationCount[i - 1];
  }
  if (debug_level()) std::printf(" raster_order2number = %ld\n", number);
  return number;
}

long* raster_number2order(long buffer[], long nelem, long n, long number) {
  if (debug_level()) std::printf(" raster_number2order BEGIN\n");
  auto none = [] {
    if (debug_level()) std::printf(" raster_number2order END (no order)\n");
    return static_cast<long*>(nullptr);
  };
  // n = LONG_MAX would overflow n + 1, and LONG_MIN has no positive magnitude to check.
  if (n < 0 || n == LONG_MAX || number == LONG_MIN) return none();
  const long n9 = n < kMaxNumberedAxes ? n : kMaxNumberedAxes;
  const long count = kOrientationCount[n9];
  const long magnitude = number < 0 ? -number : number;
  if (magnitude < 1 || magnitude > count) return none();

  long* order = result_array(buffer, nelem, n + 1, "ERROR: raster_number2order:");
  if (!order) return none();

  order[0] = n;
  // Axes above nine stay in normal order. A 0 marks a place among the first nine that is still
  // free.
  for (long i = 1; i <= n; ++i) order[i] = i > kMaxNumberedAxes ? i : 0;
  long d = magnitude;
  long a = count;
  // This undoes raster_order2number by taking the digits from the highest axis down. Here a
  // becomes A_{m-1}, and g counts places from the end; a remainder above a means axis m is
  // reversed. Trace 5 with two axes: m = 2 gives a = 2, g = 1, d = 1, so axis 2 takes the first
  // free place. Then m = 1 gives a = 1, g = 0, d = 1, so axis 1 takes the next, giving (2, 1).
  for (long m = n9; m >= 1; --m) {
    a /= 2 * m;
    const long g = (d - 1) / (2 * a);
    d -= 2 * a * g;
    long axis = m;
    if (a < d) {
      axis = -m;
      d -= a;
    }
    // Into the (m - g)-th element that is still free.
    long free_rank = 0;
    for (long i = 1; i <= n9; ++i) {
      if (order[i] != 0) continue;
      if (++free_rank == m - g) {
        order[i] = axis;
        break;
      }
    }
  }
  // Only the first n9 places are inverted. Any later place holds its own axis, which is its own
  // inverse.
  if (number < 0) {
    // The inverse of a signed permutation: a small copy avoids aliasing the result.
    long tmp[kMaxNumberedAxes + 1];
    tmp[0] = n9;
    for (long i = 1; i <= n9; ++i) tmp[i] = order[i];
    for (long i = 1; i <= n9; ++i) {
      const long k = tmp[i] < 0 ? -tmp[i] : tmp[i];
      order[k] = tmp[i] < 0 ? -i : i;
    }
  }
  if (debug_level()) {
    debug_print_order("raster_number2order order", order);
    std::printf(" raster_number2order END\n");
  }
  return order;
}

long* raster_order_inversion(long buffer[], long nelem, const long x[]) {
  if (!x || x[0] < 0 || x[0] == LONG_MAX) return nullptr;
  const long n = x[0];
  long* y = result_array(buffer, nelem, n + 1, "ERROR: raster_order_inversion:");
  if (!y) return nullptr;
  if (y == x) return copy_over(y, raster_order_inversion(nullptr, 0, x), n + 1);
  y[0] = n;
  for (long i = 1; i <= n; ++i) y[i] = 0;
  for (long i = 1; i <= n; ++i) {
    const long v = x[i];
    if (v == 0 || v < -n || v > n) continue;  // leaves a 0: the result is invalid
    const long k = v < 0 ? -v : v;
    // For example, x = (2: 2, -1) sets y[2] = 1 and y[1] = -2, giving y = (2: -2, 1). That is
    // orientation 7, the inverse of 6.
    y[k] = v < 0 ? -i : i;
  }
  return y;
}

long* raster_order_multiplication(long buffer[], long nelem, const long a[], const long x[]) {
  // x must have at least a's axes, since a's entries index into x. n = LONG_MAX is refused because
  // n + 1 would overflow.
  if (!a || !x || a[0] < 0 || a[0] == LONG_MAX || x[0] < a[0]) return nullptr;
  const long n = a[0];
  const long nx = x[0];
  long* y = result_array(buffer, nelem, n + 1, "ERROR: raster_order_multiplication:");
  if (!y) return nullptr;
  if (y == a || y == x) return copy_over(y, raster_order_multiplication(nullptr, 0, a, x), n + 1);
  y[0] = n;
  // For example, a = (2: 2, 1) and x = (2: -1, 2) give y = (x_2, x_1) = (2, -1). So
  // raster_multiplication(5, 2) is 6.
  for (long i = 1; i <= n; ++i) {
    const long ai = a[i];
    if (ai > 0 && ai <= nx)
      y[i] = x[ai];
    else if (ai < 0 && ai >= -nx)
      y[i] = -x[-ai];
    else
      y[i] = 0;
  }
  return y;
}

long raster_multiplication(long a, long x) {
  // Nine-axis vectors accept every number up to A_9. A number below A_k leaves all digits above
  // axis k at 0, so axes k + 1 ... 9 stay in place and the result holds for fewer axes too.
  long oa[kMaxNumberedAxes + 1], ox[kMaxNumberedAxes + 1], oy[kMaxNumberedAxes + 1];
  if (!raster_number2order(oa, kMaxNumberedAxes + 1, kMaxNumberedAxes, a)) return 0;
  if (!raster_number2order(ox, kMaxNumberedAxes + 1, kMaxNumberedAxes, x)) return 0;
  if (!raster_order_multiplication(oy, kMaxNumberedAxes + 1, oa, ox)) return 0;
  return raster_order2number(oy);
}

long raster_inversion(long x) {
  long ox[kMaxNumberedAxes + 1], oy[kMaxNumberedAxes + 1];
  if (!raster_number2order(ox, kMaxNumberedAxes + 1, kMaxNumberedAxes, x)) return 0;
  if (!raster_order_inversion(oy, kMaxNumberedAxes + 1, ox)) return 0;
  return raster_order2number(oy);
}

double* raster_order2matrix(double buffer[], long nelem, const long order[]) {
  if (!is_signed_permutation(order) || order[0] < 1) return nullptr;
  const long n = order[0];
  // n*n must be addressable.
  if (static_cast<unsigned long>(n) > SIZE_MAX / sizeof(double) / static_cast<unsigned long>(n))
    return nullptr;
  const long size = n * n;
  double* m = result_array(buffer, nelem, size, "ERROR: raster_order2matrix:");
  if (!m) return nullptr;
  for (long i = 0; i < size; ++i) m[i] = 0.0;
  for (long i = 1; i <= n; ++i) {
    const long v = order[i];
    const long row = (v < 0 ? -v : v) - 1;
    // For example, (2: 2, -1) puts +1 at row 1, column 0 and -1 at row 0, column 1, giving m = {0,
    // 1, -1, 0}.
    m[row + (i - 1) * n] = v < 0 ? -1.0 : 1.0;
  }
  if (debug_level()) raster_fprint_matrix(stdout, n, n, m, "raster_order2matrix");
  return m;
}

double* raster_matrix_product(double buffer[], long nelem, const double A[], const double B[],
                              long L, long M, long N) {
  if (!A || !B || L <= 0 || M <= 0 || N <= 0) return nullptr;
  // This keeps L·N·sizeof(double) within size_t, so neither size nor the allocation overflows.
  if (static_cast<unsigned long>(L) > SIZE_MAX / sizeof(double) / static_cast<unsigned long>(N))
    return nullptr;
  const long size = L * N;
  double* c = result_array(buffer, nelem, size, "ERROR: raster_matrix_product:");
  if (!c) return nullptr;
  if (c == A || c == B) return copy_over(c, raster_matrix_product(nullptr, 0, A, B, L, M, N), size);
  for (long col = 0; col < L; ++col) {
    for (long row = 0; row < N; ++row) {
      double sum = 0.0;
      // A is read as N rows by M columns and B as M rows by L columns, both column by column. So C
      // at row, col is the sum over k of A(row, k)·B(k, col).
      for (long k = 0; k < M; ++k) sum += A[row + k * N] * B[k + col * M];
      c[row + col * N] = sum;
    }
  }
  return c;
}

void raster_fprint_matrix(FILE* out, long nrows, long ncols, const double M[], const char* label) {
  if (!out) return;
  std::fprintf(out, "%14s \n", label ? label : "");
  if (M) {
    for (long r = 0; r < nrows; ++r) {
      // Storage is column by column, so each printed line reads one row with stride nrows.
      for (long c = 0; c < ncols; ++c) std::fprintf(out, "%14g ", M[r + c * nrows]);
      std::fprintf(out, "\n");
    }
  }
  std::fprintf(out, "\n");
}

long* raster_order_dimensions(long buffer[], long nelem, const long data_dim[],
                              const long order[]) {
  if (!data_dim || !is_signed_permutation(order) || data_dim[0] != order[0]) return nullptr;
  const long n = order[0];
  if (n == LONG_MAX) return nullptr;
  long* dims = result_array(buffer, nelem, n + 1, "ERROR: raster_order_dimensions:");
  if (!dims) return nullptr;
  if (dims == data_dim || dims == order)
    return copy_over(dims, raster_order_dimensions(nullptr, 0, data_dim, order), n + 1);
  dims[0] = n;
  // Signs are dropped because reversing an axis keeps its length. For example, data_dim (2: 640,
  // 480) with order (2: 2, 1) gives (2: 480, 640).
  for (long j = 1; j <= n; ++j) dims[j] = data_dim[order[j] < 0 ? -order[j] : order[j]];
  return dims;
}

long raster_order_determinant(const long order[]) {
  if (!is_signed_permutation(order)) return 0;
  const long n = order[0];
  long det = 1;
  // Sign of the permutation from its cycles, times the signs of the elements.
  bool* visited = static_cast<bool*>(std::calloc(static_cast<std::size_t>(n) + 1, sizeof(bool)));
  // For n = 0 the loop does nothing and the determinant is 1.
  if (!visited && n > 0) return 0;
  // Each negative entry and each cycle of even length flips the sign. For example, (2: 2, 1) is
  // one 2-cycle and gives -1. (2: -1, -2) has two negative entries and two 1-cycles, so it gives
  // +1.
  for (long i = 1; i <= n; ++i) {
    if (order[i] < 0) det = -det;
    if (visited[i]) continue;
    long len = 0;
    for (long j = i; !visited[j]; j = order[j] < 0 ? -order[j] : order[j]) {
      visited[j] = true;
      ++len;
    }
    if (len % 2 == 0) det = -det;
  }
  std::free(visited);
  return det;
}

char* raster_order2str(char buffer[], unsigned long buflen, const long order[]) {
  if (!buffer || buflen == 0) return nullptr;
  buffer[0] = '\0';
  if (!order) return buffer;
  std::size_t used = 0;
  // snprintf returns the untruncated width, so a truncated write pushes used to buflen - 1 or
  // beyond and ends the loop. For example, buflen 4 with (2: 12, -3) gives "12,".
  for (long i = 1; i <= order[0] && used + 1 < buflen; ++i) {
    const int w = std::snprintf(buffer + used, buflen - used, i > 1 ? ",%ld" : "%ld", order[i]);
    if (w < 0) break;
    used += static_cast<std::size_t>(w);
  }
  return buffer;
}
