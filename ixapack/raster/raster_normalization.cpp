// Reordering of arrays stored in any raster orientation into the normal orientation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "raster.h"
#include "raster_internal.h"

using namespace raster_internal;

namespace {

constexpr const char* kOrderRoutine = "ERROR: raster_order_normalization:";
constexpr const char* kNumberRoutine = "ERROR: raster_normalization:";
constexpr const char* kNoDimension = "no or zero dimension";
constexpr const char* kBadConfiguration = "bad raster configuration";
constexpr const char* kNoMemory = "cannot allocate memory";

// One stored axis as seen in the destination: how many elements it has, where its first
// element lands and how far (bytes, signed) the next one is.
struct StoredAxis {
  std::ptrdiff_t count;
  std::ptrdiff_t first_bytes;
  std::ptrdiff_t step_bytes;
};

[[noreturn]] void missing_pointer(const char* routine, const char* what) {
  std::fprintf(stderr, "SEVERE %s %s pointer missing!", routine, what);
  std::exit(-1);
}

int fail(int errval, int* perrval, const char* routine) {
  if (perrval) *perrval = errval;
  if (debug_level()) std::printf(" %s END (errval=%d)\n", routine, errval);
  return -1;
}

// Copies count elements of item bytes from consecutive source positions to destination
// positions step bytes apart. ItemSize 0 means the size is only known at run time; the fixed
// sizes let memcpy become a single (possibly unaligned) load and store.
template <std::size_t ItemSize>
inline void copy_run(unsigned char* dst, const unsigned char* src, std::ptrdiff_t count,
                     std::ptrdiff_t step, std::size_t item) {
  const std::size_t size = ItemSize ? ItemSize : item;
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    std::memcpy(dst, src, size);
    src += size;
    dst += step;
  }
}

// Walks the source in its stored order. The two fastest stored axes are processed in tiles
// so that a transposing destination stride still writes within a few cache lines and pages
// (a strided run of 16 touches 16 pages, which the TLB holds; 64 did not);
// counters holds one entry per stored axis (work space, no allocation here).
template <std::size_t ItemSize>
void reorder(unsigned char* dst, const unsigned char* src, const StoredAxis* axes, long n,
             std::size_t item, std::ptrdiff_t* counters) {
  static constexpr std::ptrdiff_t kTile = 16;
  const StoredAxis single{1, 0, 0};
  const StoredAxis& a1 = axes[0];
  const StoredAxis& a2 = n > 1 ? axes[1] : single;
  const std::ptrdiff_t item_bytes = static_cast<std::ptrdiff_t>(item);
  const std::ptrdiff_t tile1 = a1.step_bytes == item_bytes ? a1.count : kTile;
  const std::ptrdiff_t tile2 = 4 * kTile;
  const std::ptrdiff_t plane_bytes = a1.count * a2.count * item_bytes;

  std::ptrdiff_t base = 0;
  for (long j = 0; j < n; ++j) base += axes[j].first_bytes;
  for (long j = 0; j < n; ++j) counters[j] = 0;
  std::ptrdiff_t outer_offset = 0;

  for (;;) {
    unsigned char* dst_plane = dst + base + outer_offset;
    for (std::ptrdiff_t b2 = 0; b2 < a2.count; b2 += tile2) {
      const std::ptrdiff_t e2 = b2 + tile2 < a2.count ? b2 + tile2 : a2.count;
      for (std::ptrdiff_t b1 = 0; b1 < a1.count; b1 += tile1) {
        const std::ptrdiff_t run = (b1 + tile1 < a1.count ? b1 + tile1 : a1.count) - b1;
        for (std::ptrdiff_t i2 = b2; i2 < e2; ++i2) {
          copy_run<ItemSize>(dst_plane + i2 * a2.step_bytes + b1 * a1.step_bytes,
                             src + (i2 * a1.count + b1) * item_bytes, run, a1.step_bytes, item);
        }
      }
    }
    src += plane_bytes;
    // Next index of the slower stored axes (3 ... n), odometer style.
    long j = 2;
    for (; j < n; ++j) {
      outer_offset += axes[j].step_bytes;
      if (++counters[j] < axes[j].count) break;
      outer_offset -= axes[j].step_bytes * axes[j].count;
      counters[j] = 0;
    }
    if (j >= n) break;
  }
}

bool ranges_overlap(const void* a, const void* b, std::size_t bytes) {
  const auto pa = reinterpret_cast<std::uintptr_t>(a);
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + bytes && pb < pa + bytes;
}

}  // namespace

namespace {

// Checks the dimensions, the order and the item size. Returns 0 with *ptotal the size of the
// array in bytes and *pempty true when it holds nothing to move, or the error value after
// the message on standard error.
int check_order_arguments(const long data_dim[], const long order[], long item,
                          std::ptrdiff_t* ptotal, bool* pempty) {
  const long n = data_dim[0];
  if (n <= 0) {
    std::fprintf(stderr, "%s data_dim %s\n", kOrderRoutine, kNoDimension);
    return 1;
  }
  if (order[0] != n || !is_signed_permutation(order)) {
    std::fprintf(stderr, "%s order %s\n", kOrderRoutine, kBadConfiguration);
    return 2;
  }
  if (item < 0) {
    std::fprintf(stderr, "%s item %s\n", kOrderRoutine, "negative element size");
    return 1;
  }
  // Total size in bytes; it must be addressable, and so is every partial product.
  std::ptrdiff_t total = item;
  bool empty = item == 0;
  for (long a = 1; a <= n; ++a) {
    if (data_dim[a] < 0) {
      std::fprintf(stderr, "%s data_dim %s\n", kOrderRoutine, "negative dimension");
      return 1;
    }
    if (data_dim[a] == 0) empty = true;
    if (!empty && __builtin_mul_overflow(total, data_dim[a], &total)) {
      std::fprintf(stderr, "%s data_dim %s\n", kOrderRoutine, "dimension product too large");
      return 1;
    }
  }
  *ptotal = total;
  *pempty = empty;
  return 0;
}

// The stored axes j = 1 .. n as the destination sees them: normal axis |order[j]|, walked
// backwards for a negative entry.
std::vector<StoredAxis> stored_axes(const long data_dim[], const long order[], long item) {
  const long n = data_dim[0];
  std::vector<StoredAxis> axes(static_cast<std::size_t>(n));
  // Destination stride of normal axis a: the product of the normal dimensions before it.
  std::vector<std::ptrdiff_t> stride(static_cast<std::size_t>(n) + 1);
  stride[1] = item;
  for (long a = 2; a <= n; ++a) stride[a] = stride[a - 1] * data_dim[a - 1];
  for (long j = 1; j <= n; ++j) {
    const long a = order[j] < 0 ? -order[j] : order[j];
    StoredAxis& ax = axes[static_cast<std::size_t>(j - 1)];
    ax.count = data_dim[a];
    if (order[j] > 0) {
      ax.first_bytes = 0;
      ax.step_bytes = stride[a];
    } else {
      ax.first_bytes = (ax.count - 1) * stride[a];
      ax.step_bytes = -stride[a];
    }
    if (debug_level())
      std::printf(" axis %ld: count = %td, first = %td, step = %td\n", j, ax.count, ax.first_bytes,
                  ax.step_bytes);
  }
  return axes;
}

// The copy loop for the item size: the common sizes get their own, the others the general
// one.
void reorder_items(unsigned char* to, const unsigned char* from,
                   const std::vector<StoredAxis>& axes, long item, std::ptrdiff_t* counters) {
  const long n = static_cast<long>(axes.size());
  const auto size = static_cast<std::size_t>(item);
  switch (item) {
    case 1:
      reorder<1>(to, from, axes.data(), n, size, counters);
      break;
    case 2:
      reorder<2>(to, from, axes.data(), n, size, counters);
      break;
    case 4:
      reorder<4>(to, from, axes.data(), n, size, counters);
      break;
    case 8:
      reorder<8>(to, from, axes.data(), n, size, counters);
      break;
    default:
      reorder<0>(to, from, axes.data(), n, size, counters);
      break;
  }
}

}  // namespace

int raster_order_normalization(void* dest, const void* src, const long data_dim[],
                               const long order[], long item, int* perrval) {
  static constexpr const char* kName = "raster_order_normalization";
  if (debug_level()) std::printf(" %s BEGIN\n", kName);
  if (perrval) *perrval = 0;
  if (!data_dim) missing_pointer(kOrderRoutine, "Data dimension");
  if (!order) missing_pointer(kOrderRoutine, "Order array ");
  if (!dest) missing_pointer(kOrderRoutine, "Destination");
  if (!src) missing_pointer(kOrderRoutine, "Source");

  std::ptrdiff_t total = 0;
  bool empty = false;
  if (const int errval = check_order_arguments(data_dim, order, item, &total, &empty))
    return fail(errval, perrval, kName);
  const long n = data_dim[0];
  if (debug_level()) {
    debug_print_order("data_dim", data_dim);
    debug_print_order("order", order);
    std::printf(" item = %ld\n", item);
  }
  bool identity = true;
  for (long j = 1; j <= n; ++j) identity = identity && order[j] == j;
  if (empty || (identity && dest == src)) {
    if (debug_level()) std::printf(" %s END\n", kName);
    return 0;
  }
  const std::size_t bytes = static_cast<std::size_t>(total);
  if (identity) {
    std::memmove(dest, src, bytes);
    if (debug_level()) std::printf(" %s END\n", kName);
    return 0;
  }

  try {
    std::vector<unsigned char> copy;
    const unsigned char* from = static_cast<const unsigned char*>(src);
    if (ranges_overlap(dest, src, bytes)) {
      try {
        copy.assign(from, from + bytes);
      } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s IS %s\n", kOrderRoutine, kNoMemory);
        return fail(3, perrval, kName);
      }
      from = copy.data();
    }
    const std::vector<StoredAxis> axes = stored_axes(data_dim, order, item);
    std::vector<std::ptrdiff_t> counters(static_cast<std::size_t>(n));
    reorder_items(static_cast<unsigned char*>(dest), from, axes, item, counters.data());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s IS %s\n", kOrderRoutine, kNoMemory);
    return fail(3, perrval, kName);
  }
  if (debug_level()) std::printf(" %s END\n", kName);
  return 0;
}

int raster_normalization(void* dest, const void* src, const long data_dim[], long raster_number,
                         long item, int* perrval) {
  static constexpr const char* kName = "raster_normalization";
  if (debug_level()) std::printf(" %s BEGIN\n", kName);
  if (perrval) *perrval = 0;
  if (!data_dim) missing_pointer(kNumberRoutine, "Data dimension");
  const long n = data_dim[0];
  if (n <= 0) {
    std::fprintf(stderr, "%s data_dim %s\n", kNumberRoutine, kNoDimension);
    return fail(1, perrval, kName);
  }
  if (debug_level()) std::printf(" raster_number = %ld\n", raster_number);

  long small[kMaxNumberedAxes + 1];
  std::vector<long> large;
  long* order = small;
  if (n > kMaxNumberedAxes) {
    try {
      large.resize(static_cast<std::size_t>(n) + 1);
    } catch (const std::exception&) {  // bad_alloc or length_error for absurd n
      std::fprintf(stderr, "%s IS %s\n", kNumberRoutine, kNoMemory);
      return fail(3, perrval, kName);
    }
    order = large.data();
  }
  if (!raster_number2order(order, n + 1, n, raster_number)) {
    std::fprintf(stderr, "%s raster_number=%ld %s\n", kNumberRoutine, raster_number,
                 kBadConfiguration);
    return fail(2, perrval, kName);
  }
  int errval = 0;
  const int result = raster_order_normalization(dest, src, data_dim, order, item, &errval);
  if (result != 0) return fail(errval, perrval, kName);
  if (debug_level()) std::printf(" %s END\n", kName);
  return 0;
}
