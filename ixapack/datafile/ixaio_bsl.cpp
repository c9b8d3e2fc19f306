// ixaio_bsl: shows a BSL data set as a read-only stream of the data-file library.
// Every memory becomes a chain, every frame a block whose header is made here in memory
// and whose binary part points into the memory's binary file.
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "bslio.h"
#include "ixaio.h"
#include "ixaio_internal.h"

namespace ixaio {
namespace {

// Closes a BSL header file when going out of scope.
class BslStream {
 public:
  explicit BslStream(int stream) : stream_(stream) {}
  BslStream(const BslStream&) = delete;
  BslStream& operator=(const BslStream&) = delete;
  ~BslStream() { close(); }
  int get() const { return stream_; }
  bool close() {
    if (stream_ < 0) return true;
    const int rc = close_bsl_file(stream_);
    stream_ = -1;
    return rc == 0;
  }

 private:
  int stream_;
};

bool mode_is(const char* mode, const char* name) { return mode && std::strcmp(mode, name) == 0; }

std::string long_text(long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", v);
  return buf;
}

// The block of frame `frame` of memory `memnum`, with its generated header. All frames of a
// memory share one header: when `like` is given (an earlier frame of the same memory) its
// symbols are copied instead of built again, which keeps sets of many frames quick to open.
DBlock* add_frame_block(DChain* chain, int bsl, long memnum, long frame, const DBlock* like) {
  const BslDataSpec* spec = read_bsl_data_spec(bsl, memnum, frame);
  if (spec == nullptr) return nullptr;
  DBlock* block = insert_data_block(chain, find_blockkey(static_cast<int>(memnum), frame));
  if (block == nullptr) return nullptr;
  // The header exists only in memory and is never written; the data are on disk.
  block->Flags = DBFlags{};
  block->Flags.InternalHeader = true;
  block->Flags.DataExternal = true;
  block->BinaryFileName = spec->BinaryFileName;
  block->BinaryFilePos = spec->BinaryFilePos;
  block->BinaryFileLen = spec->BinaryFileLen;
  if (like != nullptr) {
    block->Symbols = like->Symbols;
    return block;
  }

  const int byte_order = settings().bsl_input_byte_order != 0 ? settings().bsl_input_byte_order
                                                              : static_cast<int>(spec->ByteOrder);
  bool ok =
      insert_string(block, "Dim_1", long_text(spec->Dim[1])) &&
      insert_string(block, "Dim_2", long_text(spec->Dim[2])) &&
      insert_string(block, "DataType", ixa_datatype2string(static_cast<DType>(spec->DataType))) &&
      insert_string(block, "ByteOrder", ixa_byteorder2string(static_cast<BOrder>(byte_order)));
  if (ok && spec->RasterConfiguration != 1) {
    ok = insert_string(block, "DataRasterConfiguration", long_text(spec->RasterConfiguration));
  }
  ok = ok && insert_string(block, "Compression",
                           ixa_compression2string(static_cast<DCompression>(spec->Compression)));
  return ok ? block : nullptr;
}

// Titles into the general block, then one chain per memory and one block per frame.
bool build_chains(DFile* f, int bsl) {
  const char* title = nullptr;
  const char* subtitle = nullptr;
  if (read_bsl_file_headers(bsl, &title, &subtitle) != 0) return false;
  if (!insert_string(f->GeneralBlock, "Title", title) ||
      !insert_string(f->GeneralBlock, "SubTitle", subtitle)) {
    return false;
  }
  long minmem = 0;
  long maxmem = 0;
  if (bsl_memory_range(bsl, &minmem, &maxmem) != 0) return true;  // a set without memories
  // Memory numbers address chains as ints.
  if (maxmem > static_cast<long>(INT_MAX)) return false;
  for (long mem = minmem; mem <= maxmem; ++mem) {
    DChain* chain = insert_data_chain(f, default_chainkey(static_cast<int>(mem)));
    if (chain == nullptr) return false;
    long minfra = 0;
    long maxfra = 0;
    if (bsl_frame_range(bsl, mem, &minfra, &maxfra) != 0) continue;  // no frames: empty chain
    const DBlock* first = nullptr;
    for (long frame = minfra; frame <= maxfra; ++frame) {
      const DBlock* block = add_frame_block(chain, bsl, mem, frame, first);
      if (block == nullptr) return false;
      if (first == nullptr) first = block;
    }
  }
  return true;
}

// After the header file is parsed it is reopened read-only as the stream's channel.
bool attach_channel(DFile* f, const char* fname) {
  f->Channel = OwnedFile::open(fname, "rb");
  return f->Channel.set_buffer(IxaBufferSize) == OwnedFile::Buffering::kSet;
}

int fail(int stream, int error, int* pErrorValue) {
  if (stream >= 0) free_stream_entry(stream);
  *pErrorValue = error;
  if (debug_level()) std::printf("open_as_bsl_file END (error=%d)\n", error);
  return -1;
}

}  // namespace

int open_as_bsl_file(const char* fname, const char* mode, int* pErrorValue) {
  int unused = 0;
  if (pErrorValue == nullptr) pErrorValue = &unused;
  if (debug_level()) std::printf("open_as_bsl_file BEGIN\n");
  if (fname == nullptr ||
      !(mode_is(mode, "old") || mode_is(mode, "read") || mode_is(mode, "header"))) {
    return fail(-1, CannotOpenAsBslFile, pErrorValue);
  }
  const int stream = free_stream();
  if (stream < 0) return fail(-1, NoMoreStreamsAvailable, pErrorValue);
  DFile* f = file_of(stream);
  try {
    *f = DFile{};
    f->Used = true;
    f->HasName = true;
    f->Name = fname;
    f->Flags.NoGeneralHeader = true;
    if (!new_general_block(f)) return fail(stream, ErrorCreatingGeneralBlock, pErrorValue);

    BslStream bsl(open_bsl_file(fname, "read"));
    if (bsl.get() < 0) return fail(stream, CannotOpenAsBslFile, pErrorValue);
    if (!build_chains(f, bsl.get())) return fail(stream, CannotOpenAsBslFile, pErrorValue);
    if (!bsl.close() || !attach_channel(f, fname)) {
      return fail(stream, CannotOpenAsBslFile, pErrorValue);
    }
    f->Flags.ExistingFile = true;
    f->Flags.ReadOnlyFile = true;
  } catch (const std::bad_alloc&) {
    return fail(stream, CannotOpenAsBslFile, pErrorValue);
  }
  *pErrorValue = RoutineSucceeded;
  if (debug_level()) std::printf("open_as_bsl_file END (stream=%d)\n", stream);
  return stream;
}

}  // namespace ixaio
