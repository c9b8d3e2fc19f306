// ixaio_internal: the in-memory file model shared by the sources of the ixaio module
// (streams, header text, scanning, binary data, header elements) and by the BSL reader,
// which presents BSL data sets through the same stream table.
//
// Model: a DFile (one stream) holds chains sorted by key; a chain holds blocks sorted
// numerically by block key; a block holds its header symbols and, while it is the active
// block, its data. Ownership is by value/unique_ptr; the raw back pointers (Chain, File)
// never own.
#ifndef ORBIS_IXAIO_INTERNAL_H
#define ORBIS_IXAIO_INTERNAL_H

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file_owner.h"
#include "ixaio.h"

namespace ixaio {

using datafile::OwnedFile;

// ---- Constants of the format --------------------------------------------------------------

constexpr std::uint64_t kDefaultBlockBoundary = 512;
// Largest block boundary taken from "IXA_BlockBoundary": larger values come from damaged or
// hostile headers and would make every block gigabytes long.
constexpr std::uint64_t kMaxBlockBoundary = std::uint64_t{1} << 30;
// Offsets and lengths read from a header must fit a file position (a long, 2^63 - 1), or
// fseek would see a negative or wrapped value.
constexpr std::uint64_t kMaxFilePosition = static_cast<std::uint64_t>(LONG_MAX);
constexpr std::size_t kPadLineWidth = 78;
constexpr const char* kFormatName = "IXA";
constexpr const char* kDataFormatVersion = "2.42";
constexpr int kStatusError = 100;
// Encoded text held by one symbol before the rest goes to continuation keys.
constexpr std::size_t kMaxEncodedChunk = 1021;
// Symbols kept from one header: real headers hold a few hundred; a damaged or hostile
// header must not make the library hold millions of them.
constexpr std::size_t kMaxSymbolsPerHeader = 65536;
// Largest dimension count read from a header.
constexpr long kMaxDimCount = IxaMaxDimensions;

constexpr const char* kGeneralChainKey = "General";
constexpr const char* kGeneralBlockKey = "All";
constexpr const char* kImageChainKey = "Image.Psd";
constexpr const char* kErrorChainKey = "Image.Error";

// Reserved and format keys.
constexpr const char* kKeyDataFormatVersion = "IXA_DataFormatVersion";
constexpr const char* kKeyDataBlocks = "IXA_DataBlocks";
constexpr const char* kKeyBlockBoundary = "IXA_BlockBoundary";
constexpr const char* kKeyDataKeyPrefix = "IXA_DataKey-";
constexpr const char* kKeyHeaderSize = "IXA_HeaderSize";
constexpr const char* kKeyDataBlockID = "IXA_DataBlockID";
constexpr const char* kKeyBinarySize = "IXA_BinarySize";
constexpr const char* kKeyBinaryFileName = "IXA_BinaryFileName";
constexpr const char* kKeyBinaryFilePosition = "IXA_BinaryFilePosition";
constexpr const char* kKeyBinaryFileSize = "IXA_BinaryFileSize";
constexpr const char* kKeyHeaderID = "HeaderID";
constexpr const char* kKeyImage = "Image";
constexpr const char* kKeyImageError = "Image.Error";
constexpr const char* kKeySize = "Size";
constexpr const char* kUndetermined = "Undetermined";

// ---- Key comparison -------------------------------------------------------------------------

enum KeyCompareMode { kCaseSensitive = 0, kUpperCase = 1, kNumber = 2 };
// <0, 0, >0. Keys beginning with "IXA_" come first; then the reduced texts (printable
// non-blank characters, at most 64, up to a continuation "~") in the mode; then the
// continuation depth.
int compare_keys(const char* a, const char* b, int mode);
// True when key begins with "IXA_" (case-insensitive when nocase).
bool is_format_key(const char* key, bool nocase = true);
// Continuation depth of a key: 0 without "~", the positive number after "~", -1 if invalid.
long continuation_depth(const char* key);
// Cuts a key to IxaMaxKeyLen characters with the warning of the library.
std::string limit_key(const char* key);

// ---- Model ----------------------------------------------------------------------------------

struct DFile;
struct DChain;

struct SElement {
  std::string Key;
  std::string Value;  // raw value text as it stands in the file
  long KeyPos = 0;    // file offsets, 0 when not on disk
  long ValPos = 0;
  std::string String;  // decoded value, joined from continuation keys
};

// The symbols of one header. items[0, root_count) were put at the head by insert_root
// (reserved keys, in the order the writer wants them); the rest is sorted by
// compare_keys(kUpperCase).
struct SymbolList {
  std::vector<SElement> items;
  std::size_t root_count = 0;

  SElement* find(const char* key);
  // The symbol of key, or null with *where the index a new one takes in the sorted part.
  SElement* locate(const char* key, std::size_t* where);
  // Inserts or replaces the raw value of key; returns the symbol.
  SElement* insert(const std::string& key, const std::string& raw_value);
  // Removes key and puts it (with raw_value) at the head.
  SElement* insert_root(const std::string& key, const std::string& raw_value);
  bool remove(const char* key);
  void clear() {
    items.clear();
    root_count = 0;
  }
};

struct DBFlags {
  bool InternalHeader = false;
  bool InternalData = false;
  bool DiskBlockUsed = false;
  bool DiskBlockFixed = false;
  bool HeaderExternal = false;
  bool HeaderChanged = false;
  bool DataExternal = false;
  bool DataChanged = false;
  bool ExternalDataAlloc = false;
  bool BadBlock = false;
};

// An allocator that leaves new bytes uninitialised: the room for compressed data is sized
// for the worst case, and only the pages deflate writes should count as memory in use.
template <typename T>
struct UninitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <typename U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using RawBytes = std::vector<unsigned char, UninitAllocator<unsigned char>>;

// A caller's array to be stored in another type: `count` items of machine type `machine` at
// `source`, stored as `type` with `offset` subtracted. Inactive while source is null.
struct StoredConversion {
  const void* source = nullptr;
  int machine = 0;
  long type = 0;
  long offset = 0;
  std::size_t count = 0;
  bool active() const { return source != nullptr; }
};

struct DBlock {
  std::string BlockKey;
  long TextPos = 0;
  long BinaryPos = 0;
  std::uint64_t TextLen = 0;
  std::uint64_t BinaryLen = 0;
  std::uint64_t PadLen = 0;
  std::string BinaryFileName;  // empty: the binary part is in the data file
  long BinaryFilePos = 0;
  std::uint64_t BinaryFileLen = 0;
  // Data: the caller's array (ExternalDataAlloc, only while it is written) or DataBuffer,
  // which holds the stored form of blocks that live in memory only (temporary files).
  const unsigned char* Data = nullptr;
  // Instead of Data, while ixa_write_data writes a caller's array whose stored type differs
  // from its machine type: the stored form is made piece by piece as it is written
  // (convert_stored), so no converted copy of the whole array is held.
  StoredConversion Convert;
  std::vector<unsigned char> DataBuffer;
  // Converted array handed to the caller by the data reader; valid while the block is active.
  std::vector<unsigned char> ResultBuffer;
  std::size_t DataLen = 0;
  long DataByteOrder = 0;
  long DataRasterConfiguration = 1;
  long DataCompression = UnCompressed;
  long DataType = 0;
  long DataValueOffset = 0;
  std::vector<long> DataDim;  // element 0 the count
  RawBytes Raw;               // compressed image of Data for writing
  std::size_t RawLen = 0;
  DBFlags Flags;
  std::uint64_t SequenceNumber = 0;
  SymbolList Symbols;
  DChain* Chain = nullptr;
};

struct DChain {
  std::string ChainKey;
  std::vector<std::unique_ptr<DBlock>> Blocks;  // sorted by compare_keys(kNumber)
  DFile* File = nullptr;
};

struct DFFlags {
  bool ExistingFile = false;
  bool ReadOnlyFile = false;
  bool AppendOnlyFile = false;
  bool TemporaryFile = false;
  bool CompressBeforeClosing = false;
  bool NoGeneralHeader = false;
};

// How a stream that writes reaches its file name (ixaio_guard.cpp). While the stream is
// open it holds an advisory lock on the name's file, so that two runs never write one file
// at once; a file it replaces is written beside the name and renamed over it only at a
// successful close.
struct WriteGuard {
  datafile::UniqueFd lock;  // the locked file of the name; none for devices and FIFOs
  bool created = false;     // the name did not exist: removed again without a complete block
  bool complete = false;    // a data block reached the file completely
  bool replace = false;     // the name holds a file that is replaced only at a successful close
  std::string temp;         // the replacement beside the name while it is written
  int created_slot = -1;    // entries of the clean-up on SIGINT and SIGTERM
  int temp_slot = -1;
};

struct DFile {
  bool Used = false;
  bool HasName = false;
  std::string Name;
  OwnedFile Channel;  // with its IxaBufferSize buffer
  unsigned short VersionMajor = 2;
  unsigned short VersionMinor = 42;
  std::uint64_t BlockBoundary = kDefaultBlockBoundary;
  DFFlags Flags;
  DBlock* GeneralBlock = nullptr;
  DBlock* ActiveBlock = nullptr;
  bool DataBlockActivated = false;  // a block other than the general one became active
  std::string SequencingMode;
  std::uint64_t NextSequenceNumber = 1;
  DBlock* LastBlockInFile = nullptr;
  std::vector<std::unique_ptr<DChain>> Chains;  // sorted by compare_keys(kUpperCase)
  WriteGuard Guard;
};

// ---- Settings (process-wide, set by the ixa_set_* routines) ----------------------------------

struct Settings {
  bool write_general_block = false;
  std::uint64_t minimum_header_size = 8192;
  long max_line_width = 0;
  long output_data_type = 0;
  long output_compression = 0;
  long output_value_offset = 0;
  int bsl_input_byte_order = 0;
  bool write_header_size = true;
  void (*write_progress)(std::uint64_t done, std::uint64_t total) = nullptr;
};
Settings& settings();

// Trace level of the module (ixaio_debug); 0 is silent.
int& debug_level();

// ---- Status helpers ------------------------------------------------------------------------

// The one status setter of the module: stores the error value and the status. The status
// goes with the error value (0 for RoutineSucceeded, kStatusError otherwise) unless a
// routine passes on a status it was given or reports a failure without an error value.
inline void set_error(int* pErrorValue, int* pstatus, int error, int status) {
  if (pErrorValue) *pErrorValue = error;
  if (pstatus) *pstatus = status;
}
inline void set_error(int* pErrorValue, int* pstatus, int error) {
  set_error(pErrorValue, pstatus, error, error == RoutineSucceeded ? 0 : kStatusError);
}

// ---- Stream table and chains (ixaio_stream.cpp) ----------------------------------------------

DFile* file_of(int stream);  // the entry 0..19, null outside
// Finds the used file of a stream: InvalidStream or NoFileOpen otherwise.
DFile* used_file(int stream, int* pErrorValue);
// Lowest free stream, or -1.
int free_stream();
// Releases everything of a stream (closes the channel without writing) and marks it free.
void free_stream_entry(int stream);
// Creates the general block of a file in memory and makes it active.
bool new_general_block(DFile* file);

DChain* search_data_chain(DFile* file, const std::string& chain_key);
DBlock* search_data_block(DChain* chain, const std::string& block_key);
DChain* insert_data_chain(DFile* file, const std::string& chain_key);
DBlock* insert_data_block(DChain* chain, const std::string& block_key);
// Chain key of a memory number (general block key "IXA_DataKey-n" or the default).
bool find_chainkey(DFile* file, int DataChain, std::string* chain_key);
std::string default_chainkey(int DataChain);
std::string find_blockkey(int DataChain, long DataNumber);
std::string block_id(const std::string& block_key, const std::string& chain_key);
void split_block_id(const std::string& id, std::string* block_key, std::string* chain_key);
bool is_general_block(const DBlock* block);

enum class BlockLookup { kFound, kNotFound, kError };
// Makes a block active for reading (header loaded). kNotFound leaves *pErrorValue
// CouldNotFindHeader; kError the reason.
BlockLookup open_read_block(int stream, long DataNumber, int DataChain, DBlock** pblock,
                            int* pErrorValue);
// The block whose header a reader takes (made active for reading): null with the error in
// *pErrorValue and *pstatus when the caller gave no key or visitor (`given` false:
// NoKeyGiven) or when the block cannot be read.
DBlock* open_header_block_or_error(int stream, long DataNumber, int DataChain, bool given,
                                   int* pErrorValue, int* pstatus);
// The general block of a block's file, when it is another block than this one; else null.
// Its keys stand for those the block itself does not hold.
DBlock* general_block_beside(DBlock* block);
// Makes a block active for writing (created when missing). false with *pErrorValue.
bool open_write_block(int stream, long DataNumber, int DataChain, DBlock** pblock,
                      int* pErrorValue);
// open_write_block for the public writers: the block, or null with the error in *pErrorValue
// and *pstatus.
DBlock* open_write_block_or_error(int stream, long DataNumber, int DataChain, int* pErrorValue,
                                  int* pstatus);
// Writes a block out when needed and releases its header and data. true or false with
// *pErrorValue (WriteDataError).
bool disk_write_block(DBlock* block, int* pErrorValue);
// Loads the header symbols of a block from the file (all symbols).
bool load_block_header(DBlock* block);
// Releases the data of a block (not its header).
void release_block_data(DBlock* block);
// Makes the stored form of bytes [pos, pos + n) of a block's pending conversion into `out`;
// pos and n are whole items of the stored type. false when the conversion fails.
bool convert_stored(const StoredConversion& conversion, std::size_t pos, std::size_t n,
                    unsigned char* out);
// Makes the whole stored form of a pending conversion into DataBuffer and points Data at it,
// for the routes that need the block's data in memory. false when it fails.
bool materialize_conversion(DBlock* block);

// ---- Writing guard (ixaio_guard.cpp) ---------------------------------------------------------

// Opens the name of a stream that writes and takes the lock on it, waiting (with a message
// naming the file and the process that holds it) while another process writes it. create:
// a missing name is created (empty). A name that is not a regular file gets no guard.
// false with *pErrorValue (CouldNotOpenFile, after a message with the system's reason).
bool take_guard(DFile* f, const char* fname, bool create, int* pErrorValue);
// True when the guarded name holds something that was there before this stream (a file
// that existed, or one another run wrote before the lock was ours).
bool guard_finds_file(const DFile* f);
// A new file beside the name (same folder, same permissions) for a replacement; it is
// removed on SIGINT and SIGTERM until commit_replacement. Null when it cannot be made.
OwnedFile open_replacement(DFile* f);
// Renames the replacement over the name; false (with a message) when that fails.
bool commit_replacement(DFile* f);
// A data block of the stream reached the file completely.
void note_complete_block(DFile* f);
// Gives the guard up after a failure or at closing: a replacement still beside the name is
// removed, a name this stream created is removed unless it received a complete block, and
// the lock is released.
void release_guard(DFile* f);

// ---- Damaged files (ixaio_damage.cpp) -------------------------------------------------------

// Where a file stops being whole: its first block cut short by the end of the file (or a
// damaged block behind its last complete one).
struct Damage {
  std::string cut;             // "image 3", "a damaged block"
  std::string last_complete;   // "image 2", empty when there is none
  std::uint64_t declared = 0;  // where the cut block says it ends
  std::uint64_t size = 0;      // the file's size
  std::uint64_t keep = 0;      // the end of its complete blocks
};
// True, with *d, when the scanned file f (a plain file on disk) ends inside a block or, with
// damaged_tail, holds a damaged block behind its last complete one. Writers look only for
// the cut block: a damaged tail is overwritten by the next block, while the gap behind a
// cut block would be read back as its missing data.
bool find_damage(const DFile* f, Damage* d, bool damaged_tail);
// The refusal of a writer, naming the file, its last complete image and the recovery.
void report_damage(const DFile* f, const Damage& d);

// ---- Header text (ixaio_header.cpp) -----------------------------------------------------------

// Encodes text from `pos` into one value text of at most `limit` encoded characters
// (quoted when needed, wrapped when a line width is set) and returns where it stopped.
std::size_t str2val(const std::string& text, std::size_t pos, std::size_t limit,
                    std::string* value);
// Decodes a raw value text.
std::string val2str(const std::string& value);
// Wraps an encoded value for a key of key_len characters at width (0: nothing).
std::string breakval(const std::string& value, std::size_t key_len, long width);

// Stores a text under a key (continuation keys as needed). false: the key cannot be stored.
bool insert_string(DBlock* block, const char* key, const std::string& text);
// The decoded text of a key joined from its continuation keys, or null.
const std::string* search_string(DBlock* block, const char* key);
// As search_string, falling back to the general block for keys not beginning with "IXA_".
const std::string* search_general(DBlock* block, const char* key);
// Removes a key and its continuation keys. true if the key was there.
bool remove_string(DBlock* block, const char* key);
// Keeps only the keys that describe a binary part ("Dim_n", "DataType", "ByteOrder",
// "DataRasterConfiguration", "DataValueOffset", "Compression", the binary-file keys).
void keep_binary_part_keys(SymbolList* symbols);

// Reads the symbols of a header from the current position of `channel` (just behind "{")
// into `symbols`: level 0 stops before the first key not beginning with "IXA_" (the scan then
// gathers the reserved keys further down with gather_reserved_keys), level 1 reads them all.
bool get_symbol_list(std::FILE* channel, int level, SymbolList* symbols);
// Adds to `symbols` the "IXA_" keys of the rest of a header, read from the current position
// of `channel` up to `end` (the offset behind the header's end marker): writers that sort
// their keys put them anywhere. A key already in `symbols` keeps its value; a damaged rest
// ends the search without a message, as the block's reserved keys are then what was found.
void gather_reserved_keys(std::FILE* channel, long end, SymbolList* symbols);
// End of the header starting at `start` (offset behind its "\r\n}\n"), or -1.
long search_header_end(std::FILE* channel, long start, std::uint64_t boundary);
// Size of the file behind channel (-1 on error); keeps the position.
long file_size(std::FILE* channel);

// Room for a compressed binary part of `len` bytes: deflate can make data longer (few
// values, noise), so there is room for stored blocks (5 bytes per 16 KiB) and the gzip or
// zlib framing, and such data are written, not refused.
inline std::size_t compressed_room(std::size_t len) { return len + len / 1000 + 128; }

// Computes reserved keys and lengths of a block before it is written; the header takes at
// least min_text_len bytes.
bool sync_data_block(DBlock* block, std::uint64_t min_text_len = 0);
// The symbols of a block as writing it would lay them out (the reserved keys, "HeaderID",
// "Size" and the block key among them), the block unchanged. false: it cannot be laid out.
bool laid_out_symbols(const DBlock* block, SymbolList* out);
// True when a block on disk, rewritten in place with its current symbols, still fits its
// header and binary space (always for a block not yet on disk); prints why not.
bool header_fits_in_place(const DBlock* block);
// Writes header and (changed) data of a block.
bool flush_data_block(DBlock* block);
// True when a block's compressed data can go straight into the file (write_compressed_block):
// a block not yet on disk, with its header in the file, in a file that is not append-only,
// with data to read from.
bool can_stream_into_file(const DBlock* block);
// Writes a new block whose changed data are to be compressed (gzip or Z) and lays it out:
// the compressed data go from block->Data (or the pending conversion, piece by piece)
// straight into the file, behind a header laid out
// for the largest they may take, and the header is then written with their real length.
// Only for a block not yet on disk, in a file that is not append-only. false on failure,
// and the file is as it was.
bool write_compressed_block(DBlock* block);
// Overwrites "IXA_DataBlocks" of the general block in place.
void update_block_count(DFile* file);

// ---- Scanning (ixaio_scan.cpp) -----------------------------------------------------------------

// Reads the first header of an existing file. false: ErrorReadingGeneralBlock.
bool read_general_block(DFile* file);
enum class BlockScan {
  kFound,         // a block was placed; the channel stands behind its binary part
  kEnd,           // end of file, or a damaged block that ends the scan (with a warning)
  kDuplicatedId,  // the file's ids cannot address its blocks: scan again by position
  kMissingId,
  kError,  // the file cannot be used
};
// Scans one block from the current position.
BlockScan locate_block(DFile* file);
// Skips one leading CR and then one LF and returns the next byte (EOF at the end) without
// consuming it.
int peek_first_byte(std::FILE* channel);
// Prints a file warning or error in the library's form.
void file_message(const DFile* file, const char* text, long position, bool is_error);

// ---- BSL data sets (ixaio_bsl.cpp) -------------------------------------------------------------

// Opens a BSL header file as a read-only stream: the stream, or -1 and *pErrorValue.
int open_as_bsl_file(const char* fname, const char* mode, int* pErrorValue);

}  // namespace ixaio

#endif
