// ixaio binary data: reading a block's array (from the data file or an external binary file,
// plain or compressed) and converting it, and writing arrays as a block's binary part.
// Every size derived from a header is checked against what the file really holds before
// anything is allocated.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cmpr.h"
#include "ixaio.h"
#include "ixaio_convert.h"
#include "ixaio_internal.h"
#include "numio.h"
#include "raster.h"

namespace ixaio {

namespace {

struct StoredArray {
  std::vector<long> dim{0};
  DType type = FloatIEEE32;
  BOrder byte_order = HighByteFirst;
  long value_offset = 0;
  long raster = 1;
  DCompression compression = UnCompressed;
  std::size_t bytes = 0;    // stored (uncompressed) size
  unsigned long count = 0;  // items
};

bool parse_long(const std::string& text, long* value) {
  int errval = 0;
  const char* tail = nullptr;
  long v = num_str2long(text.c_str(), &tail, &errval);
  if (errval != 0) return false;
  while (tail && (*tail == ' ' || *tail == '\t')) ++tail;
  if (tail && *tail) return false;
  *value = v;
  return true;
}

// Reads the dimension keys of a block (missing ones taken from the general block).
bool read_dimensions(DBlock* b, std::vector<long>* dim) {
  dim->assign(1, 0);
  for (long n = 1; n <= kMaxDimCount; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%ld", "Dim_", n);
    const std::string* s = search_general(b, key);
    if (!s) break;
    long v = 0;
    if (!parse_long(*s, &v) || v < 0) {
      std::fprintf(stderr, "ERROR: Failed to read header value %s\n", key);
      return false;
    }
    dim->push_back(v);
    (*dim)[0] = n;
  }
  return (*dim)[0] > 0;
}

void warn_default(const char* key, const std::string& value, const char* used) {
  std::fprintf(stderr, "WARNING: Failed to convert header value %s = %s\n", key, value.c_str());
  std::fprintf(stderr, "         Using %s = %s\n", key, used);
}

enum class Description {
  kOk,
  kNoDimensions,  // no "Dim_1", or a size that cannot be read
  kUnknownName,   // a data type, byte order or compression the library does not know
  kOverflow,      // the array's byte size does not fit in memory's size type
};

// The one description of a block's stored array, for the reader and for the dimension
// query alike: what one accepts, the other must accept.
Description describe_block(DBlock* b, StoredArray* a) {
  if (!read_dimensions(b, &a->dim)) return Description::kNoDimensions;
  if (const std::string* s = search_general(b, "DataType")) {
    a->type = ixa_string2datatype(s->c_str());
    if (a->type == InValidDType || ixa_data_sizeof(a->type) == 0) {
      std::fprintf(stderr, "ERROR: Unknown data type %s = %s\n", "DataType", s->c_str());
      return Description::kUnknownName;
    }
  }
  if (const std::string* s = search_general(b, "ByteOrder")) {
    a->byte_order = ixa_string2byteorder(s->c_str());
    if (a->byte_order == InValidBOrder) {
      std::fprintf(stderr, "ERROR: Unknown byte order %s = %s\n", "ByteOrder", s->c_str());
      return Description::kUnknownName;
    }
  }
  if (const std::string* s = search_general(b, "DataValueOffset")) {
    if (!parse_long(*s, &a->value_offset)) {
      warn_default("DataValueOffset", *s, "0");
      a->value_offset = 0;
    }
  }
  if (const std::string* s = search_general(b, "DataRasterConfiguration")) {
    if (!parse_long(*s, &a->raster)) {
      warn_default("DataRasterConfiguration", *s, "1");
      a->raster = 1;
    }
  }
  if (const std::string* s = search_general(b, "Compression")) {
    a->compression = ixa_string2compression(s->c_str());
    if (a->compression == InValidDCompression) {
      std::fprintf(stderr, "ERROR: Unknown compression %s = %s\n", "Compression", s->c_str());
      return Description::kUnknownName;
    }
  }
  const long count = ixa_dim_product(a->dim.data());
  if (count < 0 || !ixa_array_bytes(a->dim.data(), ixa_data_sizeof(a->type), &a->bytes)) {
    std::fprintf(stderr, "ERROR: get_binary_array: the array size overflows\n");
    return Description::kOverflow;
  }
  a->count = static_cast<unsigned long>(count);
  return Description::kOk;
}

// Where the binary part is: channel, start and the bytes the file really holds there.
struct Source {
  std::FILE* channel = nullptr;
  OwnedFile external;
  long position = 0;
  std::uint64_t available = 0;
};

const char* kGetPrefix = "ERROR: get_binary_array:";

// An external binary part named by a header must be a regular file: a directory (an empty
// name) reports an end far beyond any data and a FIFO would block the open.
OwnedFile open_regular(const std::string& name) {
  struct stat st {};
  if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return OwnedFile();
  return OwnedFile::open(name.c_str(), "rb");
}

bool open_source(DBlock* b, Source* src) {
  DFile* f = b->Chain->File;
  std::uint64_t limit = 0;
  if (b->BinaryFileName.empty()) {
    src->channel = f->Channel.get();
    src->position = b->BinaryPos;
    limit = b->BinaryLen;
  } else {
    // Opened by name, relative to the data file's directory; never through a shell.
    src->external = open_regular(b->BinaryFileName);
    if (!src->external) {
      if (b->BinaryFileName.find('.') == std::string::npos) {
        const std::string dotted = b->BinaryFileName + ".";
        src->external = open_regular(dotted);
        if (!src->external) std::fprintf(stderr, "%s fopen 2\n", kGetPrefix);
      } else {
        std::fprintf(stderr, "%s fopen\n", kGetPrefix);
      }
      if (!src->external) return false;
    }
    src->channel = src->external.get();
    src->position = b->BinaryFilePos;
    limit = b->BinaryFileLen;  // 0: up to the end of the file
  }
  if (!src->channel || src->position < 0) return false;
  const long size = file_size(src->channel);
  if (size < 0) return false;
  const std::uint64_t in_file =
      src->position < size ? static_cast<std::uint64_t>(size - src->position) : 0;
  src->available = limit == 0 && !b->BinaryFileName.empty() ? in_file : std::min(limit, in_file);
  return true;
}

// Reads the stored bytes (a.bytes) into dest.
bool read_stored(const StoredArray& a, Source* src, unsigned char* dest) {
  if (a.bytes == 0) return true;
  if (std::fseek(src->channel, src->position, SEEK_SET) != 0) return false;
  std::size_t got = 0;
  if (a.compression == GzipCompression || a.compression == ZCompression) {
    // The compressed bytes may outnumber the values they hold (few values, noise): read up
    // to the end of the binary part; inflation stops at the end of the stream anyway.
    const std::size_t inplen = static_cast<std::size_t>(src->available);
    int errval = 0;
    if (cmpr_frinflate(dest, a.bytes, src->channel, inplen, a.compression, &got, &errval) != 0) {
      std::fprintf(stderr, "%s cmpr_frinflate errval=%d\n", kGetPrefix, errval);
      return false;
    }
  } else {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(src->available, a.bytes));
    got = std::fread(dest, 1, want, src->channel);
    if (got < want) {
      std::fprintf(stderr, "%s fread: bytes_read=%lu < bytes_to_read=%lu)\n", kGetPrefix,
                   static_cast<unsigned long>(got), static_cast<unsigned long>(want));
      return false;
    }
  }
  if (got != a.bytes) {
    std::fprintf(stderr, "%s read bytes %lu less than array size %lu\n", kGetPrefix,
                 static_cast<unsigned long>(got), static_cast<unsigned long>(a.bytes));
    return false;
  }
  return true;
}

// True when the file can hold the stored array at all.
bool source_can_hold(const StoredArray& a, const Source& src) {
  if (a.compression == GzipCompression || a.compression == ZCompression) {
    if (src.available > UINT64_MAX / CmprMaxInflateRatio) return true;
    return a.bytes <= src.available * CmprMaxInflateRatio + 64;
  }
  return a.bytes <= src.available;
}

// The caller's side of a read: the dimension array and buffer it offers, and the bytes the
// converted array needs.
struct CallerArray {
  long* dim = nullptr;           // the caller's dimension array, or null
  unsigned char* buf = nullptr;  // the caller's buffer, or null
  std::size_t size = 0;          // its size in bytes
  MType mtype = InValidMType;
  std::size_t need = 0;  // bytes of the converted array
};

// Checks that the stored array fits what the caller offers. RoutineSucceeded or the error.
int check_caller(const StoredArray& a, CallerArray* c) {
  if (c->dim && !ixa_fit_dimensions(a.dim.data(), c->dim)) return NotNdData;
  const std::size_t msize = ixa_machine_sizeof(c->mtype);
  if (msize == 0 || !ixa_array_bytes(a.dim.data(), msize, &c->need)) return DataConversionFailed;
  if (c->buf && c->size < c->need) {
    std::fprintf(stderr, "%s supplied buffer < %lu bytes\n",
                 "ERROR: renorm_data_array:", static_cast<unsigned long>(c->need));
    return DataConversionFailed;
  }
  return RoutineSucceeded;
}

// Brings the stored bytes of a block into a work buffer of at least max(stored, converted)
// bytes: the caller's buffer when it is large enough, else the block's result buffer.
// Blocks of temporary files come from memory, the others from their file. *pwork is set on
// success; RoutineSucceeded or the error.
int fetch_stored(DBlock* b, const StoredArray& a, const CallerArray& c, unsigned char** pwork) {
  Source src;
  const bool in_memory = b->Flags.InternalData;
  if (in_memory) {
    if (b->DataBuffer.size() < a.bytes) return CouldNotGetBinaryArray;
  } else if (!open_source(b, &src) || !source_can_hold(a, src)) {
    if (src.channel) {
      std::fprintf(stderr, "%s the file holds %lu bytes, the array needs %lu\n", kGetPrefix,
                   static_cast<unsigned long>(src.available), static_cast<unsigned long>(a.bytes));
    }
    return CouldNotGetBinaryArray;
  }
  const std::size_t work_size = std::max(a.bytes, c.need);
  unsigned char* work = nullptr;
  if (c.buf && c.size >= work_size) {
    work = c.buf;
  } else {
    try {
      if (b->ResultBuffer.size() < work_size) {
        std::vector<unsigned char>().swap(b->ResultBuffer);
        b->ResultBuffer.resize(work_size);
      }
    } catch (const std::bad_alloc&) {
      return CouldNotMallocMemory;
    }
    work = b->ResultBuffer.data();
  }
  if (in_memory) {
    if (a.bytes) std::memcpy(work, b->DataBuffer.data(), a.bytes);
  } else if (!read_stored(a, &src, work)) {
    return CouldNotGetBinaryArray;
  }
  *pwork = work;
  return RoutineSucceeded;
}

// Converts the stored items in `work` in place into the caller's form: machine byte order,
// raster configuration 1, then the caller's machine type into `dest`. RoutineSucceeded or
// the error.
int convert_to_caller(const StoredArray& a, MType mtype, unsigned char* work, unsigned char* dest) {
  ixa_swap_to_machine_order(work, a.type, a.byte_order, a.count);
  if (a.raster != 1 && a.count > 0) {
    std::vector<unsigned char> normal;
    try {
      normal.resize(a.bytes);
    } catch (const std::bad_alloc&) {
      return CouldNotMallocMemory;
    }
    int rerr = 0;
    if (raster_normalization(normal.data(), work, a.dim.data(), a.raster,
                             static_cast<long>(ixa_data_sizeof(a.type)), &rerr) != 0) {
      return DataConversionFailed;
    }
    std::memcpy(work, normal.data(), a.bytes);
  }
  if (ixa_convert_stored2machine(dest, mtype, work, a.type, a.value_offset, a.count) != 0) {
    return DataConversionFailed;
  }
  return RoutineSucceeded;
}

// Finds and describes a block for the two readers. The block, or null with the error.
DBlock* described_block(int stream, long DataNumber, int DataChain, StoredArray* a,
                        Description* description, int* perr) {
  DBlock* b = nullptr;
  if (open_read_block(stream, DataNumber, DataChain, &b, perr) != BlockLookup::kFound) {
    return nullptr;
  }
  *description = describe_block(b, a);
  return b;
}

}  // namespace

}  // namespace ixaio

namespace ixaio {

bool convert_stored(const StoredConversion& conversion, std::size_t pos, std::size_t n,
                    unsigned char* out) {
  const DType type = static_cast<DType>(conversion.type);
  const MType machine = static_cast<MType>(conversion.machine);
  const std::size_t item = ixa_data_sizeof(type);
  if (item == 0 || pos % item != 0 || n % item != 0 || (pos + n) / item > conversion.count)
    return false;
  const auto* source = static_cast<const unsigned char*>(conversion.source) +
                       pos / item * ixa_machine_sizeof(machine);
  return ixa_convert_machine2stored(out, type, source, machine, conversion.offset,
                                    static_cast<unsigned long>(n / item)) == 0;
}

bool materialize_conversion(DBlock* block) {
  if (!block->Convert.active()) return true;
  block->DataBuffer.resize(block->DataLen);
  if (!convert_stored(block->Convert, 0, block->DataLen, block->DataBuffer.data())) return false;
  block->Data = block->DataBuffer.data();
  block->Convert = StoredConversion{};
  return true;
}

}  // namespace ixaio

using namespace ixaio;

int ixa_read_data(int stream, long DataNumber, int DataChain, long** pDim,
                  std::size_t* pDataArraySize, void** ppData, int MachineType, int* pErrorValue,
                  int* pstatus) {
  try {
    int err = RoutineSucceeded;
    StoredArray a;
    Description description = Description::kOk;
    DBlock* b = described_block(stream, DataNumber, DataChain, &a, &description, &err);
    if (!b) {
      set_error(pErrorValue, pstatus, err);
      return 0;
    }
    if (description != Description::kOk) {
      set_error(pErrorValue, pstatus, CouldNotGetBinaryArray);
      return 0;
    }
    CallerArray c;
    c.dim = pDim ? *pDim : nullptr;
    c.buf = ppData ? static_cast<unsigned char*>(*ppData) : nullptr;
    c.size = c.buf && pDataArraySize ? *pDataArraySize : 0;
    c.mtype = static_cast<MType>(MachineType);
    unsigned char* work = nullptr;
    err = check_caller(a, &c);
    if (err == RoutineSucceeded) err = fetch_stored(b, a, c, &work);
    unsigned char* dest = c.buf ? c.buf : work;
    if (err == RoutineSucceeded) err = convert_to_caller(a, c.mtype, work, dest);
    if (err != RoutineSucceeded) {
      set_error(pErrorValue, pstatus, err);
      return 0;
    }
    // The library's array holds converted items now: a later read starts from the file.
    if (!b->Flags.InternalData) b->Flags.DataExternal = true;
    // A caller's dimension array was filled in by the fit.
    if (!c.dim) {
      b->DataDim = a.dim;
      if (pDim) *pDim = b->DataDim.data();
    }
    if (ppData) *ppData = dest;
    if (pDataArraySize) *pDataArraySize = dest == c.buf ? c.size : b->ResultBuffer.size();
    set_error(pErrorValue, pstatus, RoutineSucceeded);
    return 1;
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}

int ixa_read_data_dimension(int stream, long DataNumber, int DataChain, long** pDim,
                            std::size_t* pDataArraySize, int* pErrorValue, int* pstatus) {
  try {
    int err = RoutineSucceeded;
    StoredArray a;
    Description description = Description::kOk;
    DBlock* b = described_block(stream, DataNumber, DataChain, &a, &description, &err);
    if (!b) {
      set_error(pErrorValue, pstatus, err);
      return err == CouldNotFindHeader ? 0 : 1;
    }
    // The block exists (result 1); the error says whether it can be read.
    switch (description) {
      case Description::kOk:
        break;
      case Description::kNoDimensions:
        set_error(pErrorValue, pstatus, CouldNotReadDimension);
        return 1;
      case Description::kUnknownName:
        set_error(pErrorValue, pstatus, BadDataBlock);
        return 1;
      case Description::kOverflow:
        set_error(pErrorValue, pstatus, BadSizeDefinition);
        return 1;
    }
    long* caller_dim = pDim ? *pDim : nullptr;
    if (caller_dim) {
      if (!ixa_fit_dimensions(a.dim.data(), caller_dim)) {
        set_error(pErrorValue, pstatus, NotNdData);
        return 1;
      }
    } else {
      b->DataDim = a.dim;
      if (pDim) *pDim = b->DataDim.data();
    }
    if (pDataArraySize) *pDataArraySize = a.bytes;
    set_error(pErrorValue, pstatus, RoutineSucceeded);
    return 1;
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}

namespace {

bool valid_dim(const long* Dim) {
  if (!Dim || Dim[0] < 0 || Dim[0] > IxaMaxDimensions) return false;
  for (long i = 1; i <= Dim[0]; ++i) {
    if (Dim[i] < 0) return false;
  }
  return true;
}

bool store_value(DBlock* b, const char* key, const std::string& value) {
  return insert_string(b, key, value);
}

// Why the arguments of a write cannot make a block (its error value), or RoutineSucceeded
// with *pbytes the size of the stored array; has_data: the caller hands data or a conversion.
int check_write_arguments(const long* Dim, DType type, int ByteOrder, bool has_data,
                          std::size_t* pbytes) {
  if (!valid_dim(Dim)) return MissingArrayDimensions;
  if (ixa_data_sizeof(type) == 0 || !ixa_array_bytes(Dim, ixa_data_sizeof(type), pbytes))
    return BadSizeDefinition;
  if (ByteOrder != LowByteFirst && ByteOrder != HighByteFirst) return CouldNotWriteBinary;
  if (*pbytes > 0 && !has_data) return CouldNotWriteBinary;
  return RoutineSucceeded;
}

// The keys that describe the stored array: its dimensions (those of an earlier, longer array
// removed), type, value offset and raster configuration (where they are not the defaults),
// byte order and compression. Returns the error value or RoutineSucceeded.
int store_array_keys(DBlock* b, const long* Dim, DType type, long DataValueOffset, int ByteOrder,
                     long RasterConfiguration) {
  bool ok = true;
  for (long i = 1; i <= Dim[0] && ok; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%ld", "Dim_", i);
    ok = store_value(b, key, std::to_string(Dim[i]));
  }
  if (!ok) return CouldNotWriteDimension;
  // Dimensions left over from an earlier, longer array would change this array's shape.
  for (long i = Dim[0] + 1;; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%ld", "Dim_", i);
    if (!remove_string(b, key)) break;
  }
  ok = store_value(b, "DataType", ixa_datatype2string(type));
  if (DataValueOffset != 0) {
    ok = ok && store_value(b, "DataValueOffset", std::to_string(DataValueOffset));
  } else {
    remove_string(b, "DataValueOffset");
  }
  ok = ok && store_value(b, "ByteOrder", ixa_byteorder2string(static_cast<BOrder>(ByteOrder)));
  if (RasterConfiguration != 1) {
    ok = ok && store_value(b, "DataRasterConfiguration", std::to_string(RasterConfiguration));
  } else {
    remove_string(b, "DataRasterConfiguration");
  }
  ok = ok && store_value(b, "Compression",
                         ixa_compression2string(static_cast<DCompression>(b->DataCompression)));
  return ok ? RoutineSucceeded : CouldNotWriteBinary;
}

}  // namespace

namespace {

// ixa_write_data_raw, with the stored form of the data either at pData or, when
// `conversion` is given, made from the caller's array as it is written.
int write_data(int stream, long DataNumber, int DataChain, const long* Dim, const void* pData,
               const StoredConversion* conversion, int DataType, long DataValueOffset,
               int ByteOrder, long RasterConfiguration, int* pErrorValue, int* pstatus) {
  try {
    const DType type = static_cast<DType>(DataType);
    std::size_t bytes = 0;
    if (const int err =
            check_write_arguments(Dim, type, ByteOrder, pData != nullptr || conversion, &bytes)) {
      set_error(pErrorValue, pstatus, err);
      return 0;
    }
    DBlock* b = open_write_block_or_error(stream, DataNumber, DataChain, pErrorValue, pstatus);
    if (!b) return 0;
    DFile* f = b->Chain->File;
    release_block_data(b);
    b->DataLen = bytes;
    if (conversion != nullptr && bytes > 0) {
      b->Convert = *conversion;
      if (!b->Flags.InternalData) {
        b->Flags.ExternalDataAlloc = true;
      } else if (!materialize_conversion(b)) {  // a block kept in memory holds it whole
        release_block_data(b);
        set_error(pErrorValue, pstatus, DataConversionFailed);
        return 0;
      }
    } else if (b->Flags.InternalData) {
      const auto* p = static_cast<const unsigned char*>(pData);
      b->DataBuffer.assign(p, p + bytes);
      b->Data = b->DataBuffer.data();
    } else {
      b->Data = static_cast<const unsigned char*>(pData);
      b->Flags.ExternalDataAlloc = true;
    }
    b->DataType = type;
    b->DataValueOffset = DataValueOffset;
    b->DataByteOrder = ByteOrder;
    b->DataRasterConfiguration = RasterConfiguration;
    const long compression = settings().output_compression;
    b->DataCompression = compression == 0 ? static_cast<long>(UnCompressed) : compression;
    b->DataDim.assign(Dim, Dim + Dim[0] + 1);

    if (const int err =
            store_array_keys(b, Dim, type, DataValueOffset, ByteOrder, RasterConfiguration)) {
      set_error(pErrorValue, pstatus, err);
      return 0;
    }
    b->Flags.HeaderChanged = true;
    b->Flags.DataChanged = true;
    b->Flags.DataExternal = false;
    f->ActiveBlock = nullptr;
    int err = RoutineSucceeded;
    if (!disk_write_block(b, &err)) {
      set_error(pErrorValue, pstatus, err);
      return 0;
    }
    set_error(pErrorValue, pstatus, RoutineSucceeded);
    return 1;
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}

}  // namespace

int ixa_write_data_raw(int stream, long DataNumber, int DataChain, const long* Dim,
                       const void* pData, int DataType, long DataValueOffset, int ByteOrder,
                       long RasterConfiguration, int* pErrorValue, int* pstatus) {
  return write_data(stream, DataNumber, DataChain, Dim, pData, nullptr, DataType, DataValueOffset,
                    ByteOrder, RasterConfiguration, pErrorValue, pstatus);
}

int ixa_write_data(int stream, long DataNumber, int DataChain, const long* Dim, const void* pData,
                   int MachineType, int* pErrorValue, int* pstatus) {
  try {
    const MType mtype = static_cast<MType>(MachineType);
    const long offset = settings().output_value_offset;
    const DType type = ixa_output_datatype(settings().output_data_type, mtype);
    if (type == InValidDType) {
      set_error(pErrorValue, pstatus, DataConversionFailed);
      return 0;
    }
    if (!valid_dim(Dim)) {
      set_error(pErrorValue, pstatus, MissingArrayDimensions);
      return 0;
    }
    if (ixa_write_needs_no_conversion(type, mtype, offset)) {
      return ixa_write_data_raw(stream, DataNumber, DataChain, Dim, pData, type, offset,
                                ixa_byteorder(), 1, pErrorValue, pstatus);
    }
    std::size_t bytes = 0;
    const long count = ixa_dim_product(Dim);
    if (count < 0 || !ixa_array_bytes(Dim, ixa_data_sizeof(type), &bytes)) {
      set_error(pErrorValue, pstatus, BadSizeDefinition);
      return 0;
    }
    if (count > 0 && !pData) {
      set_error(pErrorValue, pstatus, CouldNotWriteBinary);
      return 0;
    }
    // A pair of types the conversion does not cover is refused before the block is touched
    // (no item is converted here).
    if (ixa_convert_machine2stored(nullptr, type, nullptr, mtype, offset, 0) != 0) {
      set_error(pErrorValue, pstatus, DataConversionFailed);
      return 0;
    }
    // The stored form is made piece by piece as the block is written: no converted copy of
    // the whole array is held (a 4096 x 4096 float image stored as unsigned short would
    // otherwise take 32 MB more).
    const StoredConversion conversion{pData, static_cast<int>(mtype), static_cast<long>(type),
                                      offset, static_cast<std::size_t>(count)};
    return write_data(stream, DataNumber, DataChain, Dim, pData, &conversion, type, offset,
                      ixa_byteorder(), 1, pErrorValue, pstatus);
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}
