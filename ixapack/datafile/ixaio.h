// ixaio: reading and writing Ixa data files.
//
// An Ixa data file is a sequence of blocks with nothing between them. Each block is a
// text header ("{" ... "}", one "key = value ;" line per symbol, padded with blanks to a
// multiple of the block boundary, 512 bytes by default) followed by a binary part holding
// one n-dimensional array. The first block may be a general block (chain "General", block
// "All") whose keys every data block inherits. Keys that begin with "IXA_" are reserved
// for the library and always come first in a header.
//
// The library keeps every open file in a table of IxaMaxFiles streams (0 to 19) and shows
// a file as chains of blocks:
//   - a block is addressed by (stream, DataNumber, DataChain): DataNumber is the image
//     number (signed), DataChain the memory number: 1 the images (chain "Image.Psd"),
//     -1 their variances ("Image.Error"), n > 1 "Image.Psd.n", n < -1 "Image.Error.|n|",
//     unless the general block names the chain of n with the key "IXA_DataKey-n";
//     memory number 0 is the general block (the image number is then ignored);
//   - at most one block per file (the active block) has its header and data in memory;
//     making another block active writes the previous one out.
//
// Status convention of every routine that takes them: *pErrorValue receives an
// ErrorValues code, *pstatus 0 on success and 100 on error; either pointer may be null.
// Routines return 1 for found/done, 0 for not found/failed, unless stated otherwise.
// Diagnostics go to standard error; nothing is ever fatal for bad file contents.
//
// The library is single-threaded: the stream table and the settings are process-wide.
#ifndef ORBIS_IXAIO_H
#define ORBIS_IXAIO_H

#include <cstddef>
#include <cstdint>

// ---- Limits ----------------------------------------------------------------------------

constexpr int IxaMaxFiles = 20;                  // streams in the stream table (0..19)
constexpr int IxaMaxKeyLen = 64;                 // longest key kept; longer keys are cut
constexpr int IxaMaxValLen = 2048;               // longest value read from a header
constexpr int IxaMaxLinLen = 1023;               // longest text line handed out by the line readers
constexpr int IxaMaxDataChains = 20;             // declared limit of chains (not enforced)
constexpr int IxaBufferSize = 512;               // stream buffer size in bytes
constexpr int IxaMaxDimensions = IxaBufferSize;  // declared largest dimension count
constexpr int IxaNDigitsFloat = 7;               // significant digits of a float header value

// ---- Error values ----------------------------------------------------------------------

// Error codes of the library; ixa_report_data_error gives each one's name as its text
// (the spellings "BlockIDDuplicaton" and "NotOlmaDataFile" are the printed names).
enum ErrorValues {
  RoutineFailed = -1,
  RoutineSucceeded = 0,
  CouldNotMallocMemory,
  CouldNotFreeHeaders,
  CouldNotGetBinaryArray,
  NoMoreStreamsAvailable,
  InvalidStream,
  CouldNotOpenFile,
  EndOfFileDetected,
  CompressionError,
  CouldNotFindHeader,
  CouldNotFindSymbol,
  BadSizeDefinition,
  BadDataBlock,
  CouldNotFindKeyword,
  WriteDataError,
  ReadDataError,
  NoFileOpen,
  NotOlmaDataFile,
  NoDataBlocksFound,
  BlockIDDuplicaton,
  ExternalData,
  FileIsNotWritable,
  FileIsNotOpened,
  IncompatibleOpeningModes,
  CouldNotCloseFile,
  CouldNotCloseBlock,
  CouldNotInsertChain,
  CouldNotInsertBlock,
  CouldNotInsertSymbol,
  MissingKeyDefinition,
  GeneralBlockNotFirst,
  ErrorCreatingGeneralBlock,
  ErrorReadingGeneralBlock,
  ErrorLocatingBlocks,
  CouldNotSetBuffer,
  NumberConversionFailed,
  DataConversionFailed,
  DataBufferTooSmall,
  MissingArrayDimensions,
  NotNdData,
  Not2dData,
  CouldNotWriteDimension,
  CouldNotReadDimension,
  CouldNotWriteBinary,
  CannotReOpenGeneralBlock,
  CannotOpenAsBslFile,
  CouldNotInsertElement,
  CouldNotDeleteString,
  CouldNotFindHeaderKey,
  CouldNotCreateHeader,
  CouldNotReadGeneralHeader,
  CouldNotReadHeader,
  CouldNotFindStatParamKey,
  CouldNotUpdateChainInfo,
  CouldNotUpdateFileInfo,
  NoKeyGiven
};

// Returns a newly allocated text of 512 bytes (release it with free()): the name of the
// error value printed with "\n%s\n", or for a value outside the table
// "\nUnknownErrorValue : <value>\n". Returns null only when memory is exhausted.
char* ixa_report_data_error(int ErrorValue);

// ---- Data types, machine types, byte orders, compressions --------------------------------

// Stored item types; the header names are those of ixa_datatype2string.
enum DType {
  InValidDType = 0,
  Unsigned8,
  Signed8,
  Unsigned16,
  Signed16,
  Unsigned32,
  Signed32,
  Unsigned64,
  Signed64,
  FloatIEEE32,
  FloatIEEE64,
  FloatIEEE128,
  Unused12,
  EndDType
};

// In-memory item types of the caller; machine type k corresponds to data type k (1..11).
enum MType {
  InValidMType = 0,
  MUnsignedChar,
  MChar,
  MUnsignedShort,
  MShort,
  MUnsignedInteger,
  MInteger,
  MUnsignedLong,
  MLong,
  MFloat,
  MDouble,
  MLongDouble,
  EndMType
};

enum BOrder { InValidBOrder = 0, LowByteFirst, HighByteFirst, EndBOrder };

enum DCompression {
  InValidDCompression = 0,
  UnCompressed,
  GzipCompression,
  ZCompression,
  EndDCompression
};

// ---- Streams: opening, closing, searching --------------------------------------------------

// Opens fname in one of the modes
//   "old"    an existing file for reading and writing (no block found: CouldNotFindHeader);
//   "new"    created, or an existing file replaced: the new file is written beside the name
//            (".<name>.XXXXXX" in the same folder) and renamed over it only when the stream
//            is closed successfully, so the old file stays whole until then; a compressed
//            name (".gz", ".Z", ...) is written into a temporary file and compressed into
//            the name (or beside it, when it replaces a file) on close;
//   "any"    the existing file, else a new one; an existing compressed file is decompressed
//            into a temporary file, and only when a block was written to it is it compressed
//            beside the name and renamed over it at closing (untouched otherwise);
//   "append" blocks are only added at the end; no general block is written;
//   "read"   read only; a compressed name is decompressed into a temporary file first;
//   "header" as "read", but a compressed file is decompressed only as far as the end of its
//            first data block's header (at most 16 MiB), so that the block's keys (its
//            dimensions, say) are read before its data are inflated; the block's data are
//            then cut short and must be read in mode "read";
//   "temp"   nothing on disk, the file lives in memory only.
// A file whose content is gzip or a zlib stream while its name has no compression extension
// is decompressed like a compressed name in mode "read"; "old", "any" and "append" refuse it
// (CouldNotOpenFile, with a message): they would write plain blocks into it.
// "old", "read" and "header" open any other file that does not start with "{" as a BSL header file.
// Reserved "IXA_" keys are read wherever they stand in a header.
// One writer per file: every mode but "read" and "temp" takes an advisory lock (flock) on
// the file it writes, held until the stream is closed. When another process holds it, the
// open prints "INFO: <name> is being written by process <pid>: waiting until it is done"
// and waits, then finds the file as that process left it. Streams of one process share a
// file without waiting. A name this stream created, or a replacement beside it, is removed
// on SIGINT and SIGTERM (handlers are installed only where the program has none) and when
// the stream is abandoned (ixa_abandon_data_file), unless a complete block reached it.
// A file that cannot be opened for writing prints the system's reason
// ("ERROR: open_as_ixa_file: cannot open <name> for writing: Permission denied").
// Returns the stream (0..19) or -1. Errors: CouldNotOpenFile, NoMoreStreamsAvailable,
// CouldNotMallocMemory, CouldNotSetBuffer, CompressionError, ErrorCreatingGeneralBlock,
// ErrorReadingGeneralBlock, ErrorLocatingBlocks, CouldNotFindHeader, CannotOpenAsBslFile.
// A file whose block ids are duplicated or missing is reopened with its blocks numbered
// by their position in the file, after a warning on standard error.
int ixa_open_data_file(const char* fname, const char* mode, int* pErrorValue, int* pstatus);

// Writes what is pending, compresses the file when required, closes and frees the stream.
// A stream outside 0..19 is accepted and nothing is done. Errors: WriteDataError (the
// pending block could not be written), CompressionError, FileIsNotWritable,
// CouldNotOpenFile, CouldNotCloseFile. The stream is freed in every case in which its
// file could be closed.
int ixa_close_data_file(int stream, int* pErrorValue, int* pstatus);

// Cuts the plain data file fname back to its complete blocks when it ends inside a block (a
// run stopped while writing it) or holds a damaged block behind them: the complete blocks
// stay byte for byte, what follows them is removed. Writers (modes "old" and "any") refuse a
// file whose last block is cut short with EndOfFileDetected after a message naming it, its
// last complete image and this recovery (a damaged tail they overwrite, as before). Waits like a
// writer for a run that writes the file. Returns 1 when the file was cut, 0 when it was whole or on
// failure; *pKept the file's length afterwards (-1 on failure). Errors: CouldNotOpenFile, those of
// opening the file for reading, WriteDataError.
int ixa_cut_to_complete_blocks(const char* fname, long* pKept, int* pErrorValue, int* pstatus);

// Closes a stream after a failed run, so that the failure changes no file: what is pending
// is dropped, a file being replaced keeps its old contents (the replacement is removed), and
// a file the stream created is removed unless a complete block reached it (a compressed one
// with complete blocks is compressed as at closing). Blocks already written in place into an
// existing file stay. Returns 1, or 0 with CompressionError or the like when the
// compression fails.
int ixa_abandon_data_file(int stream, int* pErrorValue, int* pstatus);

// Returns the stream on which a file of exactly this name is open, or -1 (status 0).
// If found and `mode` is incompatible with the open mode ("read" is always compatible,
// "old" needs an existing writable file, "new" a new writable file, "any" and "append"
// a writable file), status 100 with IncompatibleOpeningModes and the stream is returned.
int ixa_search_stream(const char* fname, const char* mode, int* pErrorValue, int* pstatus);

// 1 if the block exists, else 0 (status 0 in both cases). Errors (result 0):
// InvalidStream, NoFileOpen, MissingKeyDefinition.
int ixa_test_header(int stream, long DataNumber, int DataChain, int* pErrorValue, int* pstatus);

// 1 and the smallest and largest image number of a chain. Errors (result 0):
// CouldNotFindHeader (no such chain), NoDataBlocksFound, InvalidStream, NoFileOpen,
// MissingKeyDefinition.
int ixa_search_minmax_number(int stream, int DataChain, long* pMinNumber, long* pMaxNumber,
                             int* pErrorValue, int* pstatus);

// ---- Settings for files written later (each returns 0) ----------------------------------------

// Told how far the write of a long binary part is: the bytes of data written (or compressed)
// so far and their total, once per piece of 1 MiB, from the thread that writes; the same for
// a compressed file compressed at closing. It must be cheap and must not call this module.
using IxaWriteProgress = void (*)(std::uint64_t done, std::uint64_t total);

// Sets the progress routine of the writes that follow (process-wide); null: none.
void ixa_set_write_progress(IxaWriteProgress progress);

int ixa_general_block(int writetodisk);             // write a general block into new files (0)
int ixa_set_minimumheadersize(long size);           // minimum header length in bytes (8192)
int ixa_set_max_line_width(long width);             // header line width, 0 = no wrapping (0)
int ixa_set_datatype(int DataType);                 // output DType, 0 = from machine type (0)
int ixa_set_datacompression(int DataCompression);   // output DCompression, 0 = none (0)
int ixa_set_datavalueoffset(long DataValueOffset);  // subtracted from written items (0)
int ixa_set_bsl_input_byteorder(int ByteOrder);     // BOrder of BSL input, 0 = machine (0)

// ---- Identification ------------------------------------------------------------------------

const char* ixa_dataformat_version(void);  // "2.42"
const char* ixa_libversion(void);          // "E2.269_linux64"
const char* ixaio_version(void);           // "ixaio : V2.55 2016-03-30 (E2.269_linux64)"
// Switches developer trace output on standard output on (non-zero) or off, also in the
// compression, raster and expression modules.
void ixaio_debug(int flag);

// ---- Binary data -----------------------------------------------------------------------------
//
// A dimension array holds the count n in element 0 and the sizes in elements 1..n.

// Reads the block's array converted to MachineType (MType) in the normal raster
// configuration, with the stored value offset added.
// In:  *pDim null, or a caller dimension array whose element 0 is the wanted count n
//      (the stored dimensions must fit: further stored sizes must be 1);
//      *ppData null, or a caller buffer of *pDataArraySize bytes.
// Out: *pDim the dimensions (the caller's array filled in, or an array of the library);
//      *ppData the result: the caller's buffer when it is large enough, else an array of
//      the library valid until another block of the file becomes active or the file is
//      closed; *pDataArraySize the size of the buffer holding the result.
// Errors: those of making the block active, CouldNotFindHeader, CouldNotGetBinaryArray
// (dimensions, sizes or the binary part unreadable), NotNdData, MissingArrayDimensions,
// CouldNotMallocMemory, DataConversionFailed.
int ixa_read_data(int stream, long DataNumber, int DataChain, long** pDim,
                  std::size_t* pDataArraySize, void** ppData, int MachineType, int* pErrorValue,
                  int* pstatus);

// 1 if the block exists (0 and CouldNotFindHeader if not): reads its dimensions into
// *pDim (as ixa_read_data) and returns in *pDataArraySize the stored array's byte size.
// The block is described as ixa_read_data describes it, so a block that this routine
// accepts is refused by the reader only for what its file holds. Errors:
// CouldNotReadDimension, NotNdData, BadSizeDefinition (size overflows), BadDataBlock (an
// unknown "DataType", "ByteOrder" or "Compression").
int ixa_read_data_dimension(int stream, long DataNumber, int DataChain, long** pDim,
                            std::size_t* pDataArraySize, int* pErrorValue, int* pstatus);

// Writes an array of MachineType items as the block's binary part, converted to the
// output data type (ixa_set_datatype) with the output value offset subtracted, in this
// machine's byte order and raster configuration 1. The block is written out at once.
// Errors: those of making the block active, CouldNotMallocMemory, DataConversionFailed,
// CouldNotWriteDimension, CouldNotWriteBinary, WriteDataError.
int ixa_write_data(int stream, long DataNumber, int DataChain, const long* Dim, const void* pData,
                   int MachineType, int* pErrorValue, int* pstatus);

// Writes an array that is already in its stored form (DType, value offset, BOrder, raster
// configuration) as the block's binary part and writes the block out at once. The array
// is not referenced after the call.
int ixa_write_data_raw(int stream, long DataNumber, int DataChain, const long* Dim,
                       const void* pData, int DataType, long DataValueOffset, int ByteOrder,
                       long RasterConfiguration, int* pErrorValue, int* pstatus);

// ---- Item conversion and name tables (defined in ixaio_convert.cpp) ---------------------------

// Header name of a data type ("FloatValue", ...), "Invalid" out of range. Static text.
const char* ixa_datatype2string(DType data_type);
// Data type of a header name (written names, then the two aliases; case and blanks are
// ignored), InValidDType when unknown.
DType ixa_string2datatype(const char* string);
// "None", "GzipCompression", "ZCompression"; "Invalid" out of range.
const char* ixa_compression2string(DCompression compression);
// Also accepts "UnCompressed", "NoSpecificValue", "Gzip", "Z" and the numbers 1 to 3.
DCompression ixa_string2compression(const char* string);
// "LowByteFirst", "HighByteFirst" ("FixedByteOrder" for EndBOrder), "Invalid" out of range.
const char* ixa_byteorder2string(BOrder byte_order);
// Byte order of a header name; "FixedByteOrder" gives EndBOrder; InValidBOrder if unknown.
BOrder ixa_string2byteorder(const char* string);
const char* ixa_machinetype2string(MType machine_type);
std::size_t ixa_data_sizeof(DType data_type);        // item size, 0 outside 1..12
std::size_t ixa_machine_sizeof(MType machine_type);  // item size, 0 outside 1..11
MType ixa_datatype2machinetype(DType data_type);     // 0 for none
DType ixa_machinetype2datatype(MType machine_type);  // 0 for none
// 1 when floats can be converted into stored type data_type (so a block of that type can be
// written from float data), else 0.
int ixa_datatype_writable(DType data_type);
// Byte order of this machine (LowByteFirst on little-endian hosts).
BOrder ixa_byteorder();
// Lists the data types on standard output (full: all, with a title line).
void ixa_showdatatypes(int full);
// Product of a dimension array: 1 for n = 0, 0 if any size is <= 0 or the product does not
// fit into a long, else the product.
long ixa_dim_product(const long* dim);
// Converts n items of mtype_src at src into mtype_dest at dest, adding value_offset and
// clipping to the destination's range; dest and src may be one buffer. 0, or -1 refused.
int ixa_machine2machine(void* dest, MType mtype_dest, const void* src, long value_offset,
                        MType mtype_src, unsigned long n);
// Reverses the bytes of each of n items of `item` bytes (in place when dest == src).
void ixa_bswap(void* dest, const void* src, std::size_t item, unsigned long n);

// ---- Header elements -------------------------------------------------------------------------
//
// All take (stream, DataNumber, DataChain, keyword, value, pErrorValue, pstatus); a null
// keyword gives NoKeyGiven. Readers return 1 when the value was found (status 0) and also
// when the block could not be made active (status 100 with the error); 0 with
// CouldNotFindHeader when the block does not exist, or CouldNotFindSymbol when the key is
// missing in the block and (keys not beginning with "IXA_") in the general block.

// Copies at most 1023 characters of the decoded value and a NUL into Value (1024 bytes).
int ixa_read_header_line(int stream, long DataNumber, int DataChain, const char* keyword,
                         char* Value, int* pErrorValue, int* pstatus);
// *String: the decoded value held by the library, valid while the block stays active.
int ixa_read_header_string(int stream, long DataNumber, int DataChain, const char* keyword,
                           const char** String, int* pErrorValue, int* pstatus);
// The value evaluated as a floating-point / integer expression (units allowed);
// NumberConversionFailed if it cannot be evaluated.
int ixa_read_header_float(int stream, long DataNumber, int DataChain, const char* keyword,
                          float* Value, int* pErrorValue, int* pstatus);
int ixa_read_header_long(int stream, long DataNumber, int DataChain, const char* keyword,
                         long* Value, int* pErrorValue, int* pstatus);

// Store a text under a key (escaped, wrapped and continued over keys "key~1", ... as
// needed) and mark the header changed. 1 or 0 (CouldNotInsertSymbol and the errors of
// making the block active).
// A block already on disk keeps the keys that describe its binary part (the other old keys
// are dropped) and is rewritten in place: a key that would make its header outgrow the space
// it has there is refused (CouldNotInsertSymbol) and the header stays as it was. In a file
// opened for reading every write is refused (FileIsNotWritable).
int ixa_write_header_line(int stream, long DataNumber, int DataChain, const char* keyword,
                          const char* Value, int* pErrorValue, int* pstatus);
int ixa_write_header_string(int stream, long DataNumber, int DataChain, const char* keyword,
                            const char* Value, int* pErrorValue, int* pstatus);
// The value with 7 significant digits (NumberConversionFailed if it cannot be written).
int ixa_write_header_float(int stream, long DataNumber, int DataChain, const char* keyword,
                           float Value, int* pErrorValue, int* pstatus);
// The value expressed in `unit` with 7 significant digits, followed by the unit.
int ixa_write_header_unit(int stream, long DataNumber, int DataChain, const char* keyword,
                          float Value, const char* unit, int* pErrorValue, int* pstatus);
int ixa_write_header_long(int stream, long DataNumber, int DataChain, const char* keyword,
                          long Value, int* pErrorValue, int* pstatus);
// Removes a key and its continuation keys; all other keys of the block are kept. Keys
// beginning with "IXA_" cannot be removed (CouldNotDeleteString); a missing block or key
// is success; a key present in a file opened for reading is not (FileIsNotWritable).
int ixa_delete_key(int stream, long DataNumber, int DataChain, const char* keyword,
                   int* pErrorValue, int* pstatus);

// ---- Named header lists ----------------------------------------------------------------------

// Creates the named list, or empties it when it exists. 1 or 0.
int ixa_new_header(const char* header_key);
// Removes the named list, or all lists when header_key is null. 1 or 0 (no such list).
int ixa_free_header(const char* header_key);
// Fills the named list (created if missing) with every key of the general block and then
// of the block (a block value replaces a general one), except keys beginning with "IXA_";
// continuation keys are joined. 1 when the block exists; 0 with CouldNotFindHeader if not.
// Errors: CouldNotCreateHeader, CouldNotReadGeneralHeader, CouldNotReadHeader.
int ixa_read_header(int stream, long DataNumber, int DataChain, const char* header_key,
                    int* pErrorValue, int* pstatus);
// Stores every element of the named list into the block's header, in list order.
// Errors: CouldNotFindHeaderKey (unknown list), CouldNotInsertSymbol.
int ixa_write_header(int stream, long DataNumber, int DataChain, const char* header_key,
                     int* pErrorValue, int* pstatus);

// Calls visit(key, value, user) for every key of the block's header in the order the block
// holds them (the reserved "IXA_" keys and continuation keys left out, continued values
// joined), then for the general block's keys the block does not hold itself. 1 when the
// block exists; 0 with CouldNotFindHeader if not, or the error of reading it. A block of a
// "temp" stream (in memory) is listed as writing it into a file would lay it out, with the
// keys the writing adds ("HeaderID", "Size", the block key such as "Image").
using IxaKeyVisitor = void (*)(const char* key, const char* value, void* user);
int ixa_header_keys(int stream, long DataNumber, int DataChain, IxaKeyVisitor visit, void* user,
                    int* pErrorValue, int* pstatus);

// --- command-line history ---
// (implemented in ixaio_history.cpp)
//
// A history block, named by its history key (compared like header keys: case and blanks
// ignored), collects the command line of the current run word by word and keeps the
// history lines read from an input header. Writing puts the command line under the next
// free key "History-<n>" and the read lines under their own keys. A history line holds at
// most IxaMaxValLen (2048) characters: words that do not fit are cut, read values are cut
// to that length. The history blocks are process-wide.

// Creates the history block `history_key`, or empties it (command line and read lines); the
// next command line will be written under "History-1". 1, or 0 for a null key or when
// memory is exhausted.
int ixa_history_new(const char* history_key);
// Appends a word to the command line (after a blank), in double quotes when it is empty or
// contains white space or one of "()[]{}*", unless it already starts with a double quote.
// 1, or 0 for an unknown history key or a null word.
int ixa_history_argv(const char* history_key, const char* argument);
// Appends a word as it is. 1 or 0 as ixa_history_argv.
int ixa_history_argv_noquotes(const char* history_key, const char* argument);
// The next word appended is optional (skip) or required (take); the flag applies to one
// word and then returns to required. Optional words at the end of the line are dropped by
// shortening; an optional word followed later by a required one is kept. 1, or 0 for an
// unknown history key.
int ixa_history_skip(const char* history_key);
int ixa_history_take(const char* history_key);
// Cuts the command line after its last required word. 1, or 0 for an unknown history key.
int ixa_history_argv_shorten(const char* history_key);
// Replaces the history block's read lines by the values of "History-1", "History-2", ...
// of the block (a key missing in the block is taken from the general block), up to the
// first missing number, whose key becomes the key of the next command line. 1 on success.
// 0 with status 100: an unknown history key (error value 0), or the error of a failed read
// (for example CouldNotFindHeader when the block does not exist); the read lines are then
// empty.
int ixa_read_header_history(int stream, long DataNumber, int DataChain, const char* history_key,
                            int* pErrorValue, int* pstatus);
// Writes the command line, cut after its last required word, under the current history key
// (nothing when the line is empty) and then every read line under its own key into the
// block. 1 on success; 0 with status 100: an unknown history key (error value 0), or the
// error of the first failed write (CouldNotInsertSymbol, errors of making the block active).
int ixa_write_header_history(int stream, long DataNumber, int DataChain, const char* history_key,
                             int* pErrorValue, int* pstatus);
// --- end of command-line history ---

#endif
