// ixaio streams: the stream table, chains and blocks, the active block, opening and closing.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "cmpr.h"
#include "ixaio.h"
#include "ixaio_internal.h"
#include "numio.h"

namespace ixaio {

namespace {

std::array<DFile, IxaMaxFiles>& file_table() {
  static std::array<DFile, IxaMaxFiles> table;
  return table;
}

bool mode_is(const char* mode, const char* name) { return mode && std::strcmp(mode, name) == 0; }

int compression_of_name(const char* fname) { return fname ? cmpr_checkfiletype(fname) : 1; }

void refuse_compression(const char* fname) {
  std::fprintf(stderr, "%s: The file opening mode of %s does not allow compression\n",
               "ERROR: open_as_ixa_file:", fname);
}

// Opens the channel of a new stream according to the mode; false with *pErrorValue.
bool open_channel(DFile* f, const char* fname, const char* mode, int* pErrorValue) {
  const int ctype = compression_of_name(fname);
  const bool compressed = ctype != UnCompressed;
  *pErrorValue = CouldNotOpenFile;
  if (!fname && !mode_is(mode, "temp")) return false;
  if (mode_is(mode, "old")) {
    if (compressed) {
      refuse_compression(fname);
      return false;
    }
    f->Channel = std::fopen(fname, "rb+");
    f->Flags.ExistingFile = true;
  } else if (mode_is(mode, "new")) {
    if (compressed) {
      f->Channel = std::tmpfile();
      f->Flags.CompressBeforeClosing = true;
      f->CompressionMethod = ctype;
    } else {
      f->Channel = std::fopen(fname, "wb+");
    }
  } else if (mode_is(mode, "any")) {
    if (compressed) {
      refuse_compression(fname);
      return false;
    }
    f->Channel = std::fopen(fname, "rb+");
    if (f->Channel) {
      f->Flags.ExistingFile = true;
    } else {
      f->Channel = std::fopen(fname, "wb+");
    }
  } else if (mode_is(mode, "append")) {
    if (std::FILE* probe = std::fopen(fname, "rb")) {
      std::fclose(probe);
      f->Flags.ExistingFile = true;
    }
    f->Flags.AppendOnlyFile = true;
    f->Flags.NoGeneralHeader = true;
    if (compressed) {
      // Blocks go into a temporary file that is compressed onto the end of the file when
      // it is closed; the compressed members then follow each other.
      f->Channel = std::tmpfile();
      f->Flags.CompressBeforeClosing = true;
      f->CompressionMethod = ctype;
    } else {
      f->Channel = std::fopen(fname, "ab+");
    }
  } else if (mode_is(mode, "read")) {
    f->Flags.ExistingFile = true;
    f->Flags.ReadOnlyFile = true;
    if (compressed) {
      std::FILE* in = std::fopen(fname, "rb");
      if (!in) {
        std::fprintf(stderr, "%s fopen(%s,\"rb\")\n", "ERROR: open_as_ixa_file:", fname);
        return false;
      }
      f->Channel = std::tmpfile();
      if (!f->Channel) {
        std::fclose(in);
        return false;
      }
      int errval = 0;
      if (cmpr_inflatefile(f->Channel, in, ctype, nullptr, &errval) != 0) {
        std::fprintf(stderr, "%s cmpr_inflatefile errval=%d (%s)\n",
                     "ERROR: open_as_ixa_file:", errval, cmpr_errval2string(errval));
        std::fclose(in);
        *pErrorValue = CompressionError;
        return false;
      }
      std::fclose(in);
      std::rewind(f->Channel);
    } else {
      f->Channel = std::fopen(fname, "rb");
    }
  } else if (mode_is(mode, "temp")) {
    f->Flags.TemporaryFile = true;
    *pErrorValue = RoutineSucceeded;
    return true;
  } else {
    return false;
  }
  if (!f->Channel) return false;
  f->Buffer.reset(new (std::nothrow) char[IxaBufferSize]);
  if (!f->Buffer) {
    *pErrorValue = CouldNotMallocMemory;
    return false;
  }
  if (std::setvbuf(f->Channel, f->Buffer.get(), _IOFBF, IxaBufferSize) != 0) {
    *pErrorValue = CouldNotSetBuffer;
    return false;
  }
  *pErrorValue = RoutineSucceeded;
  return true;
}

// Scans an existing file into chains and blocks. 1 ok, -2 duplicated or missing ids,
// -1 error with *pErrorValue.
int scan_existing_file(DFile* f, int* pErrorValue) {
  if (!read_general_block(f)) {
    *pErrorValue = ErrorReadingGeneralBlock;
    return -1;
  }
  if (f->GeneralBlock->Flags.DiskBlockUsed) {
    f->LastBlockInFile = f->GeneralBlock;
    f->GeneralBlock->SequenceNumber = 1;
    f->NextSequenceNumber = 2;
  }
  for (;;) {
    int r = locate_block(f);
    if (r == 1) continue;
    if (r == 0) return 1;
    if (r == -2 || r == -3) {
      *pErrorValue = BlockIDDuplicaton;
      return -2;
    }
    *pErrorValue = ErrorLocatingBlocks;
    return -1;
  }
}

// Opens a file of this format on a new stream. Returns the stream, -1 on failure or -2
// when the block ids are duplicated or missing (the stream is freed in both cases).
int open_as_ixa_file(const char* fname, const char* mode, const char* sequencing_mode,
                     int* pErrorValue) {
  int stream = free_stream();
  if (stream < 0) {
    *pErrorValue = NoMoreStreamsAvailable;
    return -1;
  }
  DFile* f = file_of(stream);
  *f = DFile{};
  f->Used = true;
  f->HasName = fname != nullptr;
  f->Name = fname ? fname : "";
  f->SequencingMode = sequencing_mode;
  f->Flags.NoGeneralHeader = !settings().write_general_block;
  if (!open_channel(f, fname, mode, pErrorValue)) {
    free_stream_entry(stream);
    return -1;
  }
  if (!new_general_block(f)) {
    *pErrorValue = ErrorCreatingGeneralBlock;
    free_stream_entry(stream);
    return -1;
  }
  if (!f->Flags.ExistingFile || f->Flags.AppendOnlyFile || f->Flags.TemporaryFile) {
    f->GeneralBlock->Flags.HeaderChanged = true;
    return stream;
  }
  int r = scan_existing_file(f, pErrorValue);
  if (r < 0) {
    free_stream_entry(stream);
    return r;
  }
  if (mode_is(mode, "old") && !f->LastBlockInFile) {
    *pErrorValue = CouldNotFindHeader;
    free_stream_entry(stream);
    return -1;
  }
  return stream;
}

}  // namespace

// ---- Stream table --------------------------------------------------------------------------

DFile* file_of(int stream) {
  if (stream < 0 || stream >= IxaMaxFiles) return nullptr;
  return &file_table()[static_cast<std::size_t>(stream)];
}

DFile* used_file(int stream, int* pErrorValue) {
  DFile* f = file_of(stream);
  if (!f) {
    *pErrorValue = InvalidStream;
    return nullptr;
  }
  if (!f->Used) {
    *pErrorValue = NoFileOpen;
    return nullptr;
  }
  return f;
}

int free_stream() {
  for (int i = 0; i < IxaMaxFiles; ++i) {
    if (!file_table()[static_cast<std::size_t>(i)].Used) return i;
  }
  return -1;
}

void free_stream_entry(int stream) {
  DFile* f = file_of(stream);
  if (!f) return;
  if (f->Channel) std::fclose(f->Channel);
  f->Channel = nullptr;
  *f = DFile{};
}

bool is_general_block(const DBlock* block) {
  return block && block->Chain && block->Chain->File && block == block->Chain->File->GeneralBlock;
}

bool new_general_block(DFile* file) {
  DChain* chain = insert_data_chain(file, kGeneralChainKey);
  if (!chain) return false;
  DBlock* block = insert_data_block(chain, kGeneralBlockKey);
  if (!block) return false;
  file->GeneralBlock = block;
  file->ActiveBlock = block;
  if (file->Flags.NoGeneralHeader || file->Flags.TemporaryFile) {
    block->Flags.InternalHeader = true;
    block->Flags.InternalData = true;
  }
  return insert_string(block, "IXA_DataKey-1", kImageChainKey);
}

// ---- Chains and blocks ---------------------------------------------------------------------

namespace {

// Chains and blocks are kept sorted by compare_keys on their key (ChainKey, BlockKey) in
// mode `mode`: where `key` is or would go.
template <typename T>
auto key_position(std::vector<std::unique_ptr<T>>& items, std::string T::*name,
                  const std::string& key, int mode) {
  return std::lower_bound(items.begin(), items.end(), key,
                          [name, mode](const std::unique_ptr<T>& item, const std::string& k) {
                            return compare_keys(((*item).*name).c_str(), k.c_str(), mode) < 0;
                          });
}

template <typename T>
T* find_by_key(std::vector<std::unique_ptr<T>>& items, std::string T::*name,
               const std::string& key, int mode) {
  auto it = key_position(items, name, key, mode);
  if (it != items.end() && compare_keys(((**it).*name).c_str(), key.c_str(), mode) == 0)
    return it->get();
  return nullptr;
}

}  // namespace

DChain* search_data_chain(DFile* file, const std::string& chain_key) {
  return find_by_key(file->Chains, &DChain::ChainKey, chain_key, kUpperCase);
}

DBlock* search_data_block(DChain* chain, const std::string& block_key) {
  return find_by_key(chain->Blocks, &DBlock::BlockKey, block_key, kNumber);
}

DChain* insert_data_chain(DFile* file, const std::string& chain_key_in) {
  std::string chain_key = limit_key(chain_key_in.c_str());
  if (DChain* c = search_data_chain(file, chain_key)) return c;
  auto chain = std::make_unique<DChain>();
  chain->ChainKey = chain_key;
  chain->File = file;
  auto it = key_position(file->Chains, &DChain::ChainKey, chain_key, kUpperCase);
  return file->Chains.insert(it, std::move(chain))->get();
}

DBlock* insert_data_block(DChain* chain, const std::string& block_key_in) {
  std::string block_key = limit_key(block_key_in.c_str());
  if (DBlock* b = search_data_block(chain, block_key)) return b;
  auto block = std::make_unique<DBlock>();
  block->BlockKey = block_key;
  block->Chain = chain;
  if (chain->File && chain->File->Flags.TemporaryFile) {
    block->Flags.InternalHeader = true;
    block->Flags.InternalData = true;
  }
  auto it = key_position(chain->Blocks, &DBlock::BlockKey, block_key, kNumber);
  return chain->Blocks.insert(it, std::move(block))->get();
}

std::string default_chainkey(int DataChain) {
  if (DataChain == 0) return kGeneralChainKey;
  if (DataChain == 1) return kImageChainKey;
  if (DataChain == -1) return kErrorChainKey;
  char buf[64];
  unsigned long n = DataChain > 0 ? static_cast<unsigned long>(DataChain)
                                  : static_cast<unsigned long>(-static_cast<long>(DataChain));
  std::snprintf(buf, sizeof buf, "%s.%lu", DataChain > 0 ? kImageChainKey : kErrorChainKey, n);
  return buf;
}

bool find_chainkey(DFile* file, int DataChain, std::string* chain_key) {
  if (DataChain == 0) {
    *chain_key = kGeneralChainKey;
    return true;
  }
  char key[64];
  std::snprintf(key, sizeof key, "%s%u", kKeyDataKeyPrefix, static_cast<unsigned>(DataChain));
  const std::string* value = file->GeneralBlock ? search_string(file->GeneralBlock, key) : nullptr;
  if (value) {
    if (value->empty()) return false;
    *chain_key = *value;
    return true;
  }
  *chain_key = default_chainkey(DataChain);
  return true;
}

std::string find_blockkey(int DataChain, long DataNumber) {
  if (DataChain == 0) return kGeneralBlockKey;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", DataNumber);
  return buf;
}

std::string block_id(const std::string& block_key, const std::string& chain_key) {
  return block_key + "." + chain_key;
}

void split_block_id(const std::string& id, std::string* block_key, std::string* chain_key) {
  std::size_t dot = id.find('.');
  if (dot == std::string::npos) {
    *block_key = id;
    chain_key->clear();
  } else {
    *block_key = id.substr(0, dot);
    *chain_key = id.substr(dot + 1);
  }
}

// ---- The active block ----------------------------------------------------------------------

void release_block_data(DBlock* block) {
  block->Data = nullptr;
  std::vector<unsigned char>().swap(block->DataBuffer);
  std::vector<unsigned char>().swap(block->Raw);
  std::vector<unsigned char>().swap(block->ResultBuffer);
  block->DataLen = 0;
  block->RawLen = 0;
  block->Flags.ExternalDataAlloc = false;
}

bool load_block_header(DBlock* block) {
  DFile* f = block->Chain->File;
  if (!f->Channel) return false;
  if (std::fseek(f->Channel, block->TextPos + 1, SEEK_SET) != 0) return false;
  SymbolList symbols;
  if (!get_symbol_list(f->Channel, 1, &symbols)) return false;
  block->Symbols = std::move(symbols);
  block->Flags.HeaderExternal = false;
  return true;
}

bool disk_write_block(DBlock* block, int* pErrorValue) {
  if (!block) return true;
  DFile* f = block->Chain->File;
  const bool general = is_general_block(block);
  const bool changed = block->Flags.HeaderChanged || block->Flags.DataChanged;
  bool ok = true;
  block->RawLen = 0;
  if (changed && !block->Flags.BadBlock && block->Flags.DataChanged && !block->Flags.InternalData &&
      (block->DataCompression == GzipCompression || block->DataCompression == ZCompression) &&
      block->DataLen > 0) {
    try {
      block->Raw.resize(block->DataLen);
    } catch (const std::bad_alloc&) {
      block->Flags.BadBlock = true;
      ok = false;
    }
    std::size_t converted = 0;
    int errval = 0;
    if (ok && cmpr_deflate(block->Raw.data(), block->Raw.size(), block->Data, block->DataLen,
                           static_cast<int>(block->DataCompression), &converted, &errval) != 0) {
      std::fprintf(stderr, "%s cmpr_deflate (errval=%d)\n", "ERROR: put_compressed_block", errval);
      block->Flags.BadBlock = true;
      ok = false;
    }
    block->RawLen = converted;
  }
  const bool skip = block->Flags.BadBlock || !changed || block->Flags.InternalHeader ||
                    (general && f->Flags.NoGeneralHeader);
  if (!skip) {
    if (sync_data_block(block) && flush_data_block(block)) {
      block->Flags.HeaderChanged = false;
      block->Flags.DataChanged = false;
      if (!general) update_block_count(f);
    } else {
      block->Flags.BadBlock = true;
      ok = false;
    }
  }
  if (!general && block->Flags.DiskBlockUsed && !block->Flags.InternalHeader &&
      !block->Flags.HeaderChanged) {
    block->Symbols.clear();
    block->Flags.HeaderExternal = true;
    release_block_data(block);
    block->DataDim.clear();
    block->Flags.DataExternal = true;
  }
  // The caller's array is never referenced beyond the call that wrote it.
  if (block->Flags.ExternalDataAlloc) {
    block->Data = nullptr;
    block->DataLen = 0;
    block->Flags.ExternalDataAlloc = false;
  }
  std::vector<unsigned char>().swap(block->Raw);
  block->RawLen = 0;
  if (!ok && pErrorValue) *pErrorValue = WriteDataError;
  return ok;
}

namespace {

// Finds file, chain key and block key of an address. false with *pErrorValue.
bool address(int stream, long DataNumber, int DataChain, DFile** pfile, std::string* chain_key,
             std::string* block_key, int* pErrorValue) {
  DFile* f = used_file(stream, pErrorValue);
  if (!f) return false;
  if (!find_chainkey(f, DataChain, chain_key)) {
    *pErrorValue = MissingKeyDefinition;
    return false;
  }
  *block_key = find_blockkey(DataChain, DataNumber);
  *pfile = f;
  return true;
}

// Writes out the active block of a file when another block is to become active.
bool switch_active(DFile* f, DBlock* block, int* pErrorValue) {
  if (f->ActiveBlock == block) return true;
  DBlock* previous = f->ActiveBlock;
  f->ActiveBlock = nullptr;
  if (previous && !disk_write_block(previous, pErrorValue)) return false;
  return true;
}

}  // namespace

int open_read_block(int stream, long DataNumber, int DataChain, DBlock** pblock,
                    int* pErrorValue) {
  int err = RoutineSucceeded;
  DFile* f = nullptr;
  std::string chain_key;
  std::string block_key;
  *pblock = nullptr;
  if (!address(stream, DataNumber, DataChain, &f, &chain_key, &block_key, &err)) {
    *pErrorValue = err;
    return -1;
  }
  DChain* chain = search_data_chain(f, chain_key);
  DBlock* block = chain ? search_data_block(chain, block_key) : nullptr;
  if (!block) {
    *pErrorValue = CouldNotFindHeader;
    return 0;
  }
  if (!switch_active(f, block, &err)) {
    *pErrorValue = err;
    return -1;
  }
  if (block->Flags.HeaderExternal && !block->Flags.InternalHeader) {
    if (!load_block_header(block)) {
      *pErrorValue = ReadDataError;
      return -1;
    }
  }
  f->ActiveBlock = block;
  if (block != f->GeneralBlock) f->DataBlockActivated = true;
  *pblock = block;
  *pErrorValue = RoutineSucceeded;
  return 1;
}

int open_write_block(int stream, long DataNumber, int DataChain, DBlock** pblock,
                     int* pErrorValue) {
  int err = RoutineSucceeded;
  DFile* f = nullptr;
  std::string chain_key;
  std::string block_key;
  *pblock = nullptr;
  if (!address(stream, DataNumber, DataChain, &f, &chain_key, &block_key, &err)) {
    *pErrorValue = err;
    return -1;
  }
  if (DataChain == 0 && f->DataBlockActivated) {
    *pErrorValue = GeneralBlockNotFirst;
    return -1;
  }
  DChain* chain = nullptr;
  DBlock* block = nullptr;
  try {
    chain = insert_data_chain(f, chain_key);
  } catch (const std::bad_alloc&) {
  }
  if (!chain) {
    *pErrorValue = CouldNotInsertChain;
    return -1;
  }
  try {
    block = insert_data_block(chain, block_key);
  } catch (const std::bad_alloc&) {
  }
  if (!block) {
    *pErrorValue = CouldNotInsertBlock;
    return -1;
  }
  if (!switch_active(f, block, &err)) {
    *pErrorValue = err;
    return -1;
  }
  if (block->Flags.HeaderExternal) {
    // Writing into a block on disk starts from an empty header; its binary part stays.
    block->Symbols.clear();
    block->Flags.HeaderExternal = false;
  }
  f->ActiveBlock = block;
  if (block != f->GeneralBlock) f->DataBlockActivated = true;
  *pblock = block;
  *pErrorValue = RoutineSucceeded;
  return 1;
}

DBlock* open_write_block_or_error(int stream, long DataNumber, int DataChain, int* pErrorValue,
                                  int* pstatus) {
  int err = RoutineSucceeded;
  DBlock* block = nullptr;
  if (open_write_block(stream, DataNumber, DataChain, &block, &err) <= 0) {
    set_error(pErrorValue, pstatus, err);
    return nullptr;
  }
  return block;
}

}  // namespace ixaio

using namespace ixaio;

int ixa_open_data_file(const char* fname, const char* mode, int* pErrorValue, int* pstatus) {
  int err = RoutineSucceeded;
  int stream = -1;
  try {
    const bool may_be_bsl = mode_is(mode, "old") || mode_is(mode, "read");
    if (may_be_bsl && fname && compression_of_name(fname) == UnCompressed) {
      std::FILE* probe = std::fopen(fname, "rb");
      if (!probe) {
        set_error(pErrorValue, pstatus, CouldNotOpenFile);
        return -1;
      }
      int c = peek_first_byte(probe);
      std::fclose(probe);
      if (c != EOF && c != '{') {
        stream = open_as_bsl_file(fname, mode, &err);
        set_error(pErrorValue, pstatus, stream < 0 ? (err ? err : CannotOpenAsBslFile) : 0);
        return stream < 0 ? -1 : stream;
      }
    }
    stream = open_as_ixa_file(fname, mode, "", &err);
    if (stream == -2) {
      std::fprintf(stderr, "WARNING: Using sequence number, block ids and types could be wrong.\n");
      std::fprintf(stderr, "         Error data cannot be distinguished from image data\n");
      stream = open_as_ixa_file(fname, mode, "SequenceNumber", &err);
      if (stream < 0) {
        if (err == BlockIDDuplicaton) err = ErrorLocatingBlocks;
        stream = -1;
      }
    }
  } catch (const std::bad_alloc&) {
    if (stream >= 0) free_stream_entry(stream);
    stream = -1;
    err = CouldNotMallocMemory;
  }
  if (stream < 0) {
    set_error(pErrorValue, pstatus, err ? err : CouldNotOpenFile);
    return -1;
  }
  set_error(pErrorValue, pstatus, RoutineSucceeded);
  return stream;
}

int ixa_close_data_file(int stream, int* pErrorValue, int* pstatus) {
  DFile* f = file_of(stream);
  if (!f || !f->Used) {
    set_error(pErrorValue, pstatus, RoutineSucceeded);
    return 0;
  }
  int err = RoutineSucceeded;
  if (f->ActiveBlock) {
    int werr = RoutineSucceeded;
    try {
      if (!disk_write_block(f->ActiveBlock, &werr)) err = werr;
    } catch (const std::bad_alloc&) {
      err = CouldNotMallocMemory;
    }
    f->ActiveBlock = nullptr;
  }
  if (f->Flags.CompressBeforeClosing) {
    const char* prefix = "ERROR: ixa_close_data_file";
    int method = compression_of_name(f->Name.c_str());
    if (method == UnCompressed) {
      std::fprintf(stderr, "%s >>%s<< is not the name of a compressed file\n", prefix,
                   f->Name.c_str());
      set_error(pErrorValue, pstatus, CompressionError);
      return 0;
    }
    if (f->Flags.ReadOnlyFile) {
      std::fprintf(stderr, "%s File is read-only %s\n", prefix, f->Name.c_str());
      set_error(pErrorValue, pstatus, FileIsNotWritable);
      return 0;
    }
    std::FILE* target = std::fopen(f->Name.c_str(), f->Flags.AppendOnlyFile ? "ab" : "wb+");
    if (!target) {
      std::fprintf(stderr, "%s fopen(%s,\"wb+\")\n", prefix, f->Name.c_str());
      set_error(pErrorValue, pstatus, CouldNotOpenFile);
      return 0;
    }
    std::fflush(f->Channel);
    std::rewind(f->Channel);
    int errval = 0;
    int rc = cmpr_deflatefile(target, f->Channel, method, nullptr, &errval);
    if (std::fclose(target) != 0 && rc == 0) {
      rc = -1;
      errval = -1;
    }
    if (rc != 0) {
      std::fprintf(stderr, "%s cmpr_deflatefile errval=%d (%s)\n", prefix, errval,
                   cmpr_errval2string(errval));
      set_error(pErrorValue, pstatus, CompressionError);
      return 0;
    }
  }
  if (f->Channel) {
    int rc = std::fclose(f->Channel);
    f->Channel = nullptr;
    if (rc != 0 && err == RoutineSucceeded) err = CouldNotCloseFile;
  }
  free_stream_entry(stream);
  set_error(pErrorValue, pstatus, err);
  return err == RoutineSucceeded ? 1 : 0;
}

int ixa_search_stream(const char* fname, const char* mode, int* pErrorValue, int* pstatus) {
  const bool no_name = !fname || !*fname;
  for (int i = 0; i < IxaMaxFiles; ++i) {
    const DFile* f = file_of(i);
    if (!f->Used) continue;
    const bool match = no_name ? (!f->HasName || f->Name.empty())
                               : (f->HasName && f->Name == fname);
    if (!match) continue;
    bool compatible = false;
    if (mode_is(mode, "read")) {
      compatible = true;
    } else if (mode_is(mode, "old")) {
      compatible = f->Flags.ExistingFile && !f->Flags.ReadOnlyFile;
    } else if (mode_is(mode, "new")) {
      compatible = !f->Flags.ExistingFile && !f->Flags.ReadOnlyFile;
    } else if (mode_is(mode, "any") || mode_is(mode, "append")) {
      compatible = !f->Flags.ReadOnlyFile;
    }
    set_error(pErrorValue, pstatus, compatible ? RoutineSucceeded : IncompatibleOpeningModes);
    return i;
  }
  set_error(pErrorValue, pstatus, RoutineSucceeded);
  return -1;
}

int ixa_test_header(int stream, long DataNumber, int DataChain, int* pErrorValue, int* pstatus) {
  int err = RoutineSucceeded;
  DFile* f = used_file(stream, &err);
  std::string chain_key;
  if (f && !find_chainkey(f, DataChain, &chain_key)) err = MissingKeyDefinition;
  if (err != RoutineSucceeded) {
    set_error(pErrorValue, pstatus, err);
    return 0;
  }
  set_error(pErrorValue, pstatus, RoutineSucceeded);
  DChain* chain = search_data_chain(f, chain_key);
  return chain && search_data_block(chain, find_blockkey(DataChain, DataNumber)) ? 1 : 0;
}

int ixa_search_minmax_number(int stream, int DataChain, long* pMinNumber, long* pMaxNumber,
                             int* pErrorValue, int* pstatus) {
  int err = RoutineSucceeded;
  DFile* f = used_file(stream, &err);
  std::string chain_key;
  if (f && !find_chainkey(f, DataChain, &chain_key)) err = MissingKeyDefinition;
  DChain* chain = err == RoutineSucceeded ? search_data_chain(f, chain_key) : nullptr;
  if (err == RoutineSucceeded && !chain) err = CouldNotFindHeader;
  if (chain && chain->Blocks.empty()) err = NoDataBlocksFound;
  if (err != RoutineSucceeded) {
    set_error(pErrorValue, pstatus, err);
    return 0;
  }
  int e1 = 0;
  int e2 = 0;
  long mn = num_str2long(chain->Blocks.front()->BlockKey.c_str(), nullptr, &e1);
  long mx = num_str2long(chain->Blocks.back()->BlockKey.c_str(), nullptr, &e2);
  if (e1 || e2) {
    set_error(pErrorValue, pstatus, NumberConversionFailed);
    return 0;
  }
  if (pMinNumber) *pMinNumber = mn;
  if (pMaxNumber) *pMaxNumber = mx;
  set_error(pErrorValue, pstatus, RoutineSucceeded);
  return 1;
}
