// ixaio_convert: the item layer of the data-file library, private to the ixaio module.
//
// The enums DType, MType, BOrder, DCompression and ErrorValues of ixaio.h are the codes of
// the file format and of other programs' files: the tables here index by them, and the
// conversion tests assert their values so that a reordering cannot go unnoticed.
//
// Everything here works on plain memory: the vocabularies of the binary-part keys (data
// type, machine type, byte order, compression) with their names, aliases and sizes, the
// conversion of item arrays between machine types with a value offset, byte swapping, and
// dimension-array arithmetic. Nothing here knows streams, chains or blocks; the block
// reader and writer call these routines with the buffers they hold.
//
// The public routines of this layer are declared in ixaio.h ("Item conversion and name
// tables"); their exact behaviour is described here, next to the module-internal steps.
//
// Hot paths: the conversion and swap loops do no allocation, no text, one switch per call
// (never per item). Items are loaded and stored through memcpy, so buffers need no
// particular alignment and a conversion may run in place.
#ifndef ORBIS_IXAIO_CONVERT_H
#define ORBIS_IXAIO_CONVERT_H

#include <cstddef>

#include "ixaio.h"

// --- public routines of this layer (declared in ixaio.h) ---
//
// ixa_datatype2string(data_type): the name written into "DataType" ("UnsignedShort",
//   "FloatValue", ...); a value outside 0..12 gives "Invalid". Static text.
// ixa_string2datatype(name): the data type named by `name`, compared first with the
//   written names, then with the first aliases ("Unsigned16", "FloatIEEE32", ...), then
//   with the second aliases ("UnsignedLong", "Float", "Double", ...). The comparison is the
//   header-key one: at most 64 characters, only printable non-blank characters count, case
//   ignored. No match or a null name gives InValidDType (0).
// ixa_compression2string / ixa_string2compression: the same for "Compression"; read also
//   accepts "UnCompressed", "NoSpecificValue" (None), "Gzip", "Z" and the decimal numbers
//   1 to 3 (blanks around the number ignored).
// ixa_byteorder2string / ixa_string2byteorder: "LowByteFirst", "HighByteFirst"; the name
//   "FixedByteOrder" belongs to EndBOrder (3), which reads as "not the machine's order".
// ixa_machinetype2string(machine_type): the listing name ("unsigned short", "float"),
//   "Invalid" outside 1..11.
// ixa_byteorder(): the machine's byte order (LowByteFirst on little-endian hosts).
// ixa_data_sizeof(data_type): 1..16 bytes for types 1..11, 0 for Unused12 and outside 1..12.
// ixa_machine_sizeof(machine_type): sizeof the C type (long double 16 on x86-64), 0 outside
//   1..11.
// ixa_datatype2machinetype / ixa_machinetype2datatype: type k ↔ type k for k = 1..11,
//   0 otherwise (Unused12 has no machine type).
// ixa_dim_product(dim): 1 for n = 0; 0 for a null array, a negative count, any size <= 0,
//   or a product that overflows a long (never wrapped).
// ixa_showdatatypes(full): the data-type table of the help text on standard output, one
//   line " %15s (%5lu bytes) = %15s (%5lu bytes)\n" per data type 1..12 (name and size of
//   the data type, of its machine type); without `full` only types with a machine type;
//   with `full` first the title " %15s               = %15s\n" ("DataType",
//   "MachineType") and Unused12 listed against "Invalid" (0 bytes).
// ixa_machine2machine(dest, mtype_dest, src, value_offset, mtype_src, n) → 0 or -1:
//   Supported destinations and sources: MUnsignedChar to MDouble. An MLongDouble or invalid
//   destination or source is refused with -1 and nothing is written. Values:
//     to MFloat:  (float) value + (float) offset with IEEE rounding: a double beyond
//                 float's range gives ±infinity (one less than half a float step above
//                 FLT_MAX rounds to ±FLT_MAX); infinities and NaN pass as they are;
//     to MDouble: (double) value + (double) offset;
//     to an integer type from a float source: floor(value + 0.5 + offset) in double
//                 precision, clipped to the destination's range; NaN gives 0, ±infinity
//                 the range limits;
//     to an integer type from an integer source: value + offset, exact for every long
//                 offset and 64-bit value, clipped to the destination's range.
//   A same-type conversion with offset 0 copies the bytes unchanged.
//   dest and src may be the same buffer: items are walked from last to first when the
//   destination item is larger than the source item, else from first to last. Other
//   partial overlaps are not supported. A null dest or src with n > 0 is a programming
//   error: "SEVERE: ixa_machine2machine: NULL pointer\n" on standard error, exit code -1.
// ixa_bswap(dest, src, item, n): reverses the bytes of each of n items of `item` bytes from
//   src into dest (in place when dest == src; no other overlap). item 1 copies, item 0 does
//   nothing. A null pointer with n > 0: "SEVERE: ixa_bswap: NULL pointer\n", exit code -1.

// --- dimension arrays ---
// A dimension array holds the count n in element 0 and the sizes in elements 1 to n.

// Byte size of an array: item_size × product of `dim` (0 when any size is <= 0). Returns
// false, with *pbytes 0, when `dim` is null, its count negative, or the size overflows
// std::size_t. Use it for every buffer size derived from header dimensions: they come from
// the file and may be absurd.
bool ixa_array_bytes(const long* dim, std::size_t item_size, std::size_t* pbytes);

// Fits an array's dimensions `array_dim` (count n) into the caller's dimension array
// `caller_dim`, whose element 0 gives its count N and which has room for N + 1 elements.
// The first min(n, N) sizes are copied and further caller sizes become 1. Fails (returns
// false, caller_dim untouched) when any of the array's sizes beyond N is not 1: a
// 512 × 512 × 1 array fits N = 2, a 512 × 512 × 2 array does not (NotNdData). Null
// arguments or a negative count fail as well.
bool ixa_fit_dimensions(const long* array_dim, long* caller_dim);

// --- reading a binary part: the conversion steps ---
//
// In the order the reader applies them:
//   1. ixa_swap_to_machine_order on the stored bytes (in place);
//   2. raster normalisation (raster module), when the configuration is not 1;
//   3. ixa_convert_stored2machine into the caller's machine type.

// True when items stored in `byte_order` must be byte-reversed on this machine: every order
// other than the machine's, EndBOrder ("FixedByteOrder") and InValidBOrder included.
bool ixa_needs_swap(BOrder byte_order);

// Brings n stored items of `data_type` in `byte_order` into the machine's byte order, in
// place. Single-byte types and items already in the machine's order are left alone, and so
// are types without a size (Unused12, invalid): the conversion step refuses those.
void ixa_swap_to_machine_order(void* data, DType data_type, BOrder byte_order, std::size_t n);

// Converts n stored items of `data_type` (in machine byte order and raster configuration 1)
// at `src` into `mtype_dest` at `dest`, adding the stored "DataValueOffset". `dest` needs
// n × ixa_machine_sizeof(mtype_dest) bytes and may be `src` (when that buffer is large
// enough). Returns 0, or -1 when refused (report DataConversionFailed): data types without
// a machine type (Unused12, invalid), FloatIEEE128, and the machine types that
// ixa_machine2machine does not produce.
int ixa_convert_stored2machine(void* dest, MType mtype_dest, const void* src, DType data_type,
                               long value_offset, std::size_t n);

// --- writing a binary part ---

// The data type to store for the output data type setting `output_type` (0: the type
// matching `machine_type`) and the caller's `machine_type`. InValidDType when the setting
// is outside 0..12 or the caller's type has no data type.
DType ixa_output_datatype(long output_type, MType machine_type);

// True when the caller's items can be written as they are: `machine_type` is the machine
// type of `data_type` and the offset is 0.
bool ixa_write_needs_no_conversion(DType data_type, MType machine_type, long value_offset);

// Converts n caller items of `mtype_src` at `src` into the machine type of `data_type` at
// `dest` (n × ixa_data_sizeof(data_type) bytes), subtracting `value_offset`, so that reading
// the result with "DataValueOffset" = value_offset gives the caller's values back (within
// the stored type's range). Exact for every long offset, LONG_MIN included. Returns 0, or
// -1 when refused (report DataConversionFailed).
int ixa_convert_machine2stored(void* dest, DType data_type, const void* src, MType mtype_src,
                               long value_offset, std::size_t n);

// --- command-line history internals (ixaio_history.cpp) ---

// The command line collected so far in history block `history_key` (not shortened), or
// null when there is no such block. Valid until the next history call.
const char* ixa_history_argv_text(const char* history_key);

// The key under which the command line of history block `history_key` will be written
// ("History-1" after ixa_history_new), or null when there is no such block. Valid until
// the next history call.
const char* ixa_history_current_key(const char* history_key);

#endif
