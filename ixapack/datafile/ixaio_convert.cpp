// ixaio_convert: vocabularies of the binary-part keys, item conversion between machine
// types, byte swapping and dimension arithmetic (see ixaio_convert.h).
#include "ixaio_convert.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#include "ixaio_internal.h"

namespace {

// --- tables: one row per value, the single source of every name and size ---

struct DTypeRow {
  DType type;
  const char* name;    // written into "DataType"
  const char* alias1;  // accepted when read
  const char* alias2;
  std::size_t bytes;
  MType machine;  // the machine type with the same item layout, or InValidMType
};

constexpr DTypeRow kDTypes[] = {
    {InValidDType, "Invalid", nullptr, nullptr, 0, InValidMType},
    {Unsigned8, "UnsignedByte", "Unsigned8", "UnsignedByte", 1, MUnsignedChar},
    {Signed8, "SignedByte", "Signed8", "SignedByte", 1, MChar},
    {Unsigned16, "UnsignedShort", "Unsigned16", "UnsignedShort", 2, MUnsignedShort},
    {Signed16, "SignedShort", "Signed16", "SignedShort", 2, MShort},
    {Unsigned32, "UnsignedInteger", "Unsigned32", "UnsignedLong", 4, MUnsignedInteger},
    {Signed32, "SignedInteger", "Signed32", "SignedLong", 4, MInteger},
    {Unsigned64, "Unsigned64", "Unsigned64", "Unsigned64", 8, MUnsignedLong},
    {Signed64, "Signed64", "Signed64", "Signed64", 8, MLong},
    {FloatIEEE32, "FloatValue", "FloatIEEE32", "Float", 4, MFloat},
    {FloatIEEE64, "DoubleValue", "FloatIEEE64", "Double", 8, MDouble},
    {FloatIEEE128, "QuadrupleValue", "FloatIEEE128", "Quadruple", 16, MLongDouble},
    {Unused12, "UnAssigned", "UnAssigned", "UnAssigned", 0, InValidMType},
};
constexpr long kDTypeCount = static_cast<long>(std::size(kDTypes));

// Rows are indexed by value.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kDTypes); ++i)
    if (kDTypes[i].type != static_cast<long>(i)) return false;
  return kDTypeCount == EndDType;
}
static_assert(rows_in_order());

struct MTypeRow {
  MType type;
  const char* name;  // for listings
  std::size_t bytes;
};

// The file format fixes the item widths; the machine types are only usable where the C
// types have exactly those widths.
static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(long) == 8);

constexpr MTypeRow kMTypes[] = {
    {InValidMType, "Invalid", 0},        {MUnsignedChar, "unsigned char", sizeof(unsigned char)},
    {MChar, "char", sizeof(char)},       {MUnsignedShort, "unsigned short", sizeof(unsigned short)},
    {MShort, "short", sizeof(short)},    {MUnsignedInteger, "unsigned int", sizeof(unsigned int)},
    {MInteger, "int", sizeof(int)},      {MUnsignedLong, "unsigned long", sizeof(unsigned long)},
    {MLong, "long", sizeof(long)},       {MFloat, "float", sizeof(float)},
    {MDouble, "double", sizeof(double)}, {MLongDouble, "long double", sizeof(long double)},
};
constexpr long kMTypeCount = static_cast<long>(std::size(kMTypes));

struct BOrderRow {
  BOrder order;
  const char* name;
};

// EndBOrder carries "FixedByteOrder": old files use it for data whose order is not the
// machine's.
constexpr BOrderRow kBOrders[] = {
    {InValidBOrder, "Invalid"},
    {LowByteFirst, "LowByteFirst"},
    {HighByteFirst, "HighByteFirst"},
    {EndBOrder, "FixedByteOrder"},
};
constexpr long kBOrderCount = static_cast<long>(std::size(kBOrders));

struct DCompressionRow {
  DCompression compression;
  const char* name;  // written into "Compression"
  const char* alias1;
  const char* alias2;
};

constexpr DCompressionRow kDCompressions[] = {
    {InValidDCompression, "Invalid", nullptr, nullptr},
    {UnCompressed, "None", "UnCompressed", "NoSpecificValue"},
    {GzipCompression, "GzipCompression", "GzipCompression", "Gzip"},
    {ZCompression, "ZCompression", "ZCompression", "Z"},
};
constexpr long kDCompressionCount = static_cast<long>(std::size(kDCompressions));

// --- name comparison ---

// Names compare as header keys do (upper-case mode: at most 64 characters, only printable
// non-blank characters, case ignored). An absent table entry never matches.
bool names_equal(const char* text, const char* name) {
  return text != nullptr && name != nullptr &&
         ixaio::compare_keys(text, name, ixaio::kUpperCase) == 0;
}

// Looks `text` up in a table: written names first, then alias 1, then alias 2. Returns the
// row index or -1.
template <class Row, std::size_t N>
long find_name(const Row (&table)[N], const char* text) {
  if (text == nullptr) return -1;
  for (const char* Row::*column : {&Row::name, &Row::alias1, &Row::alias2}) {
    for (std::size_t i = 0; i < N; ++i)
      if (names_equal(text, table[i].*column)) return static_cast<long>(i);
  }
  return -1;
}

// --- item conversion ---

// Offset in the three precisions the conversion rules use. `exact` keeps the integer case
// free of overflow for every long offset and every 64-bit value, added or subtracted.
struct Offset {
  __int128 exact;
  double real;
  float single;
  bool zero;
};

Offset added_offset(long offset) {
  return {offset, static_cast<double>(offset), static_cast<float>(offset), offset == 0};
}

// Negation happens in the wide types, so LONG_MIN is subtracted exactly.
Offset subtracted_offset(long offset) {
  return {-static_cast<__int128>(offset), -static_cast<double>(offset), -static_cast<float>(offset),
          offset == 0};
}

template <class T>
inline T load(const unsigned char* p, std::size_t i) {
  T v;
  std::memcpy(&v, p + i * sizeof(T), sizeof(T));
  return v;
}

template <class T>
inline void store(unsigned char* p, std::size_t i, T v) {
  std::memcpy(p + i * sizeof(T), &v, sizeof(T));
}

// Integral value in a wide integer → clipped to D's range.
template <class D>
inline D clip_exact(__int128 v) {
  constexpr __int128 lo = std::numeric_limits<D>::min();
  constexpr __int128 hi = std::numeric_limits<D>::max();
  return static_cast<D>(v < lo ? lo : (v > hi ? hi : v));
}

// Integral-valued double → clipped to D's range. NaN has no place in an integer range and
// becomes 0; the infinities clip like any large value. The bounds are compared as doubles
// that are exact (the minimum is 0 or -2^k, the exclusive maximum 2^k), so the final cast
// is always of a value inside D's range.
template <class D>
inline D clip_real(double v) {
  constexpr double lo = static_cast<double>(std::numeric_limits<D>::min());
  constexpr double hi_excl = 2.0 * static_cast<double>(std::numeric_limits<D>::max() / 2 + 1);
  if (std::isnan(v)) return 0;
  if (v <= lo) return std::numeric_limits<D>::min();
  if (v >= hi_excl) return std::numeric_limits<D>::max();
  return static_cast<D>(v);
}

// The smallest double magnitude that IEEE rounding takes beyond the largest float: FLT_MAX
// plus half of its step (2^104). The tie goes up, as FLT_MAX's mantissa is odd.
constexpr double kFloatRoundsToInfinity = static_cast<double>(FLT_MAX) + 0x1p103;

// (float) v as IEEE arithmetic gives it: beyond float's range an infinity of the value's
// sign, just above FLT_MAX (less than half a step) FLT_MAX itself. The cast is only applied
// inside float's range, where C++ defines it; infinities and NaN convert as they are.
inline float narrow_to_float(double v) {
  if (!std::isinf(v)) {
    if (v >= kFloatRoundsToInfinity) return std::numeric_limits<float>::infinity();
    if (v <= -kFloatRoundsToInfinity) return -std::numeric_limits<float>::infinity();
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
  }
  return static_cast<float>(v);
}

template <class D, class S>
inline D convert_item(S v, const Offset& off) {
  if constexpr (std::is_same_v<D, float>) {
    if constexpr (std::is_same_v<S, double>)
      return narrow_to_float(v) + off.single;
    else
      return static_cast<float>(v) + off.single;
  } else if constexpr (std::is_same_v<D, double>) {
    return static_cast<double>(v) + off.real;
  } else if constexpr (std::is_floating_point_v<S>) {
    return clip_real<D>(std::floor(static_cast<double>(v) + 0.5 + off.real));
  } else {
    return clip_exact<D>(static_cast<__int128>(v) + off.exact);
  }
}

// The direction makes in-place conversion safe: a widening conversion written from the
// front would overwrite source items before they are read.
template <class D, class S>
void convert_loop(unsigned char* dest, const unsigned char* src, const Offset& off, std::size_t n) {
  if constexpr (sizeof(D) > sizeof(S)) {
    for (std::size_t i = n; i-- > 0;) store<D>(dest, i, convert_item<D, S>(load<S>(src, i), off));
  } else {
    for (std::size_t i = 0; i < n; ++i) store<D>(dest, i, convert_item<D, S>(load<S>(src, i), off));
  }
}

// One routine per destination type, one case per source type.
template <class D>
int convert_to(unsigned char* dest, const unsigned char* src, const Offset& off, MType mtype_src,
               std::size_t n) {
  switch (mtype_src) {
    case MUnsignedChar:
      convert_loop<D, unsigned char>(dest, src, off, n);
      return 0;
    case MChar:
      convert_loop<D, signed char>(dest, src, off, n);
      return 0;
    case MUnsignedShort:
      convert_loop<D, unsigned short>(dest, src, off, n);
      return 0;
    case MShort:
      convert_loop<D, short>(dest, src, off, n);
      return 0;
    case MUnsignedInteger:
      convert_loop<D, unsigned int>(dest, src, off, n);
      return 0;
    case MInteger:
      convert_loop<D, int>(dest, src, off, n);
      return 0;
    case MUnsignedLong:
      convert_loop<D, unsigned long>(dest, src, off, n);
      return 0;
    case MLong:
      convert_loop<D, long>(dest, src, off, n);
      return 0;
    case MFloat:
      convert_loop<D, float>(dest, src, off, n);
      return 0;
    case MDouble:
      convert_loop<D, double>(dest, src, off, n);
      return 0;
    default:
      return -1;  // long double and invalid sources are refused
  }
}

constexpr auto machine2uchar = convert_to<unsigned char>;
constexpr auto machine2char = convert_to<signed char>;
constexpr auto machine2ushort = convert_to<unsigned short>;
constexpr auto machine2short = convert_to<short>;
constexpr auto machine2int = convert_to<int>;
constexpr auto machine2uint = convert_to<unsigned int>;
constexpr auto machine2long = convert_to<long>;
constexpr auto machine2ulong = convert_to<unsigned long>;
constexpr auto machine2float = convert_to<float>;
constexpr auto machine2double = convert_to<double>;

bool source_supported(MType t) { return t >= MUnsignedChar && t <= MDouble; }

bool destination_supported(MType t) {
  switch (t) {
    case MUnsignedChar:
    case MChar:
    case MUnsignedShort:
    case MShort:
    case MUnsignedInteger:
    case MInteger:
    case MUnsignedLong:
    case MLong:
    case MFloat:
    case MDouble:
      return true;
    default:
      return false;
  }
}

int convert(void* dest, MType mtype_dest, const void* src, const Offset& off, MType mtype_src,
            std::size_t n) {
  if (n > 0 && (dest == nullptr || src == nullptr)) {
    std::fputs("SEVERE: ixa_machine2machine: NULL pointer\n", stderr);
    std::exit(-1);
  }
  if (!destination_supported(mtype_dest) || !source_supported(mtype_src)) return -1;
  if (n == 0) return 0;
  if (mtype_dest == mtype_src && off.zero) {
    if (dest != src) std::memmove(dest, src, n * ixa_machine_sizeof(mtype_src));
    return 0;
  }
  auto* d = static_cast<unsigned char*>(dest);
  const auto* s = static_cast<const unsigned char*>(src);
  switch (mtype_dest) {
    case MUnsignedChar:
      return machine2uchar(d, s, off, mtype_src, n);
    case MChar:
      return machine2char(d, s, off, mtype_src, n);
    case MUnsignedShort:
      return machine2ushort(d, s, off, mtype_src, n);
    case MShort:
      return machine2short(d, s, off, mtype_src, n);
    case MUnsignedInteger:
      return machine2uint(d, s, off, mtype_src, n);
    case MInteger:
      return machine2int(d, s, off, mtype_src, n);
    case MUnsignedLong:
      return machine2ulong(d, s, off, mtype_src, n);
    case MLong:
      return machine2long(d, s, off, mtype_src, n);
    case MFloat:
      return machine2float(d, s, off, mtype_src, n);
    case MDouble:
      return machine2double(d, s, off, mtype_src, n);
    default:
      return -1;
  }
}

template <class T>
void swap_loop(unsigned char* dest, const unsigned char* src, std::size_t n, T (*swap)(T)) {
  for (std::size_t i = 0; i < n; ++i) store<T>(dest, i, swap(load<T>(src, i)));
}

}  // namespace

// --- vocabularies ---

const char* ixa_datatype2string(DType data_type) {
  const long k = data_type;
  return (k >= 0 && k < kDTypeCount) ? kDTypes[k].name : kDTypes[InValidDType].name;
}

DType ixa_string2datatype(const char* string) {
  const long row = find_name(kDTypes, string);
  return row < 0 ? InValidDType : kDTypes[row].type;
}

const char* ixa_compression2string(DCompression compression) {
  const long k = compression;
  return (k >= 0 && k < kDCompressionCount) ? kDCompressions[k].name
                                            : kDCompressions[InValidDCompression].name;
}

DCompression ixa_string2compression(const char* string) {
  const long row = find_name(kDCompressions, string);
  if (row >= 0) return kDCompressions[row].compression;
  if (string == nullptr) return InValidDCompression;
  // A plain number names a compression too ("2" is gzip). Blanks around it are ignored.
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(string, &end, 10);
  if (end == string || errno != 0) return InValidDCompression;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0' || value < UnCompressed || value > ZCompression) return InValidDCompression;
  return kDCompressions[value].compression;
}

const char* ixa_byteorder2string(BOrder byte_order) {
  const long k = byte_order;
  return (k >= 0 && k < kBOrderCount) ? kBOrders[k].name : kBOrders[InValidBOrder].name;
}

BOrder ixa_string2byteorder(const char* string) {
  for (const BOrderRow& row : kBOrders)
    if (names_equal(string, row.name)) return row.order;
  return InValidBOrder;
}

const char* ixa_machinetype2string(MType machine_type) {
  const long k = machine_type;
  return (k >= 0 && k < kMTypeCount) ? kMTypes[k].name : kMTypes[InValidMType].name;
}

std::size_t ixa_data_sizeof(DType data_type) {
  const long k = data_type;
  return (k > 0 && k < kDTypeCount) ? kDTypes[k].bytes : 0;
}

std::size_t ixa_machine_sizeof(MType machine_type) {
  const long k = machine_type;
  return (k > 0 && k < kMTypeCount) ? kMTypes[k].bytes : 0;
}

MType ixa_datatype2machinetype(DType data_type) {
  const long k = data_type;
  return (k > 0 && k < kDTypeCount) ? kDTypes[k].machine : InValidMType;
}

int ixa_datatype_writable(DType data_type) {
  const MType mtype = ixa_datatype2machinetype(data_type);
  unsigned char item[32] = {};
  const float probe = 1.0f;
  return mtype != InValidMType && ixa_machine_sizeof(mtype) <= sizeof item &&
         ixa_machine2machine(item, mtype, &probe, 0, MFloat, 1) == 0;
}

DType ixa_machinetype2datatype(MType machine_type) {
  if (machine_type == InValidMType) return InValidDType;
  for (const DTypeRow& row : kDTypes)
    if (row.machine == machine_type) return row.type;
  return InValidDType;
}

BOrder ixa_byteorder() {
  return std::endian::native == std::endian::little ? LowByteFirst : HighByteFirst;
}

void ixa_showdatatypes(int full) {
  if (full) std::printf(" %15s               = %15s\n", "DataType", "MachineType");
  for (long k = 1; k < kDTypeCount; ++k) {
    const DTypeRow& row = kDTypes[k];
    if (!full && row.machine == InValidMType) continue;
    std::printf(" %15s (%5lu bytes) = %15s (%5lu bytes)\n", row.name,
                static_cast<unsigned long>(row.bytes), ixa_machinetype2string(row.machine),
                static_cast<unsigned long>(ixa_machine_sizeof(row.machine)));
  }
}

// --- dimension arrays ---

long ixa_dim_product(const long* dim) {
  if (dim == nullptr || dim[0] < 0) return 0;
  long product = 1;
  for (long i = 1; i <= dim[0]; ++i) {
    if (dim[i] <= 0) return 0;
  }
  for (long i = 1; i <= dim[0]; ++i) {
    if (__builtin_mul_overflow(product, dim[i], &product)) return 0;
  }
  return product;
}

bool ixa_array_bytes(const long* dim, std::size_t item_size, std::size_t* pbytes) {
  std::size_t bytes = item_size;
  bool ok = dim != nullptr && dim[0] >= 0;
  if (ok) {
    for (long i = 1; i <= dim[0]; ++i) {
      if (dim[i] <= 0) {
        bytes = 0;
        break;
      }
    }
  }
  if (ok && bytes != 0) {
    for (long i = 1; i <= dim[0] && ok; ++i)
      ok = !__builtin_mul_overflow(bytes, static_cast<std::size_t>(dim[i]), &bytes);
  }
  if (pbytes != nullptr) *pbytes = ok ? bytes : 0;
  return ok;
}

bool ixa_fit_dimensions(const long* array_dim, long* caller_dim) {
  if (array_dim == nullptr || caller_dim == nullptr || array_dim[0] < 0 || caller_dim[0] < 0)
    return false;
  const long n = array_dim[0];
  const long wanted = caller_dim[0];
  for (long i = wanted + 1; i <= n; ++i)
    if (array_dim[i] != 1) return false;
  for (long i = 1; i <= wanted; ++i) caller_dim[i] = i <= n ? array_dim[i] : 1;
  return true;
}

// --- item conversion ---

int ixa_machine2machine(void* dest, MType mtype_dest, const void* src, long value_offset,
                        MType mtype_src, unsigned long n) {
  return convert(dest, mtype_dest, src, added_offset(value_offset), mtype_src, n);
}

void ixa_bswap(void* dest, const void* src, std::size_t item, unsigned long n) {
  if (n > 0 && (dest == nullptr || src == nullptr)) {
    std::fputs("SEVERE: ixa_bswap: NULL pointer\n", stderr);
    std::exit(-1);
  }
  if (n == 0 || item == 0) return;
  auto* d = static_cast<unsigned char*>(dest);
  const auto* s = static_cast<const unsigned char*>(src);
  switch (item) {
    case 1:
      if (d != s) std::memmove(d, s, n);
      return;
    case 2:
      swap_loop<std::uint16_t>(d, s, n, [](std::uint16_t v) { return __builtin_bswap16(v); });
      return;
    case 4:
      swap_loop<std::uint32_t>(d, s, n, [](std::uint32_t v) { return __builtin_bswap32(v); });
      return;
    case 8:
      swap_loop<std::uint64_t>(d, s, n, [](std::uint64_t v) { return __builtin_bswap64(v); });
      return;
    default:
      for (std::size_t i = 0; i < n; ++i) {
        unsigned char* di = d + i * item;
        const unsigned char* si = s + i * item;
        if (di == si)
          std::reverse(di, di + item);
        else
          std::reverse_copy(si, si + item, di);
      }
  }
}

// --- block-level steps ---

bool ixa_needs_swap(BOrder byte_order) { return byte_order != ixa_byteorder(); }

void ixa_swap_to_machine_order(void* data, DType data_type, BOrder byte_order, std::size_t n) {
  const std::size_t item = ixa_data_sizeof(data_type);
  if (item > 1 && ixa_needs_swap(byte_order)) ixa_bswap(data, data, item, n);
}

int ixa_convert_stored2machine(void* dest, MType mtype_dest, const void* src, DType data_type,
                               long value_offset, std::size_t n) {
  const MType mtype_src = ixa_datatype2machinetype(data_type);
  if (mtype_src == InValidMType) return -1;
  return convert(dest, mtype_dest, src, added_offset(value_offset), mtype_src, n);
}

DType ixa_output_datatype(long output_type, MType machine_type) {
  if (output_type == 0) return ixa_machinetype2datatype(machine_type);
  if (output_type > 0 && output_type < kDTypeCount) return static_cast<DType>(output_type);
  return InValidDType;
}

bool ixa_write_needs_no_conversion(DType data_type, MType machine_type, long value_offset) {
  return value_offset == 0 && machine_type != InValidMType &&
         ixa_datatype2machinetype(data_type) == machine_type;
}

int ixa_convert_machine2stored(void* dest, DType data_type, const void* src, MType mtype_src,
                               long value_offset, std::size_t n) {
  const MType mtype_dest = ixa_datatype2machinetype(data_type);
  if (mtype_dest == InValidMType) return -1;
  return convert(dest, mtype_dest, src, subtracted_offset(value_offset), mtype_src, n);
}
