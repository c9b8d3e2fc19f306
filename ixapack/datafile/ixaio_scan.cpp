// ixaio scanning: the first header of an existing file and the walk from block to block.
// Files come from other programs and from broken disks: every length read from a header is
// checked before it is used, and a damaged block ends the walk with a warning, leaving the
// blocks before it usable.
#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "ixaio_convert.h"
#include "ixaio_internal.h"
#include "numio.h"
#include "strlib.h"

namespace ixaio {

namespace {

const std::string* decoded(SymbolList& symbols, const char* key, std::string* scratch) {
  const SElement* e = symbols.find(key);
  if (!e) return nullptr;
  *scratch = val2str(e->Value);
  return scratch;
}

// Reads an integer value (an integer expression); false when it cannot be read.
bool read_long(const std::string& text, long* value) {
  int errval = 0;
  const char* tail = nullptr;
  long v = num_str2long(text.c_str(), &tail, &errval);
  if (errval != 0) return false;
  while (tail && *tail && (*tail == ' ' || *tail == '\t')) ++tail;
  if (tail && *tail) return false;
  *value = v;
  return true;
}

// A non-negative length or position of a key; false when present but unusable.
bool read_length(SymbolList& symbols, const char* key, bool* present, std::uint64_t* value) {
  std::string s;
  *present = false;
  if (!decoded(symbols, key, &s)) return true;
  *present = true;
  long v = 0;
  if (!read_long(s, &v) || v < 0) {
    std::fprintf(stderr, "ERROR: Bad value of %s: %s\n", key, s.c_str());
    return false;
  }
  *value = static_cast<std::uint64_t>(v);
  return true;
}

std::string last_block_id(const DFile* f) {
  const DBlock* b = f->LastBlockInFile;
  if (!b || !b->Chain) return std::string();
  return block_id(b->BlockKey, b->Chain->ChainKey);
}

// Directory of the data file including its "/", or the working directory and "/".
std::string data_file_directory(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) return name.substr(0, slash + 1);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return "./";
  return std::string(cwd) + "/";
}

// Byte size of the array described by Dim_1, Dim_2, ... and DataType, 0 if none.
std::uint64_t size_from_dimensions(SymbolList& symbols) {
  std::vector<long> dim(1, 0);
  std::string s;
  for (long n = 1; n <= kMaxDimCount; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%ld", "Dim_", n);
    if (!decoded(symbols, key, &s)) break;
    long v = 0;
    if (!read_long(s, &v)) return 0;
    dim.push_back(v);
    dim[0] = n;
  }
  if (dim[0] == 0) return 0;
  DType type = FloatIEEE32;
  if (decoded(symbols, "DataType", &s)) type = ixa_string2datatype(s.c_str());
  std::size_t bytes = 0;
  if (!ixa_array_bytes(dim.data(), ixa_data_sizeof(type), &bytes)) return 0;
  return bytes;
}

bool valid_boundary(std::uint64_t b) { return b >= 1 && b <= kMaxBlockBoundary; }

// A file that does not begin with a general header: its general block lives in memory only
// and the scan starts again at the beginning of the file.
void use_internal_general_block(DFile* f, unsigned short version_major) {
  f->Flags.NoGeneralHeader = true;
  f->VersionMajor = version_major;
  f->VersionMinor = 0;
  DBlock* g = f->GeneralBlock;
  g->Symbols.clear();
  g->Flags.InternalHeader = g->Flags.InternalData = true;
  std::rewind(f->Channel.get());
}

// Where the parts of a block are, as its header gives them.
struct BlockExtent {
  long start = 0;  // offset of the header's "{"
  long end = 0;    // behind the header's end marker: the start of the binary part
  std::uint64_t binary_len = 0;
  std::string ext_name;  // external binary file (absolute); empty: the binary part follows
  std::uint64_t ext_pos = 0;
  std::uint64_t ext_len = 0;
};

enum class ExternalPart { kNone, kFound, kMissingPosition, kBadPosition, kBadSize };

// Reads "IXA_BinaryFileName" with its position and size. A relative name is taken from the
// directory of the data file, wherever the program runs.
ExternalPart read_external_part(const DFile* f, SymbolList& symbols, BlockExtent* x) {
  if (!decoded(symbols, kKeyBinaryFileName, &x->ext_name)) {
    x->ext_name.clear();
    return ExternalPart::kNone;
  }
  bool present = false;
  if (!read_length(symbols, kKeyBinaryFilePosition, &present, &x->ext_pos)) {
    return ExternalPart::kBadPosition;
  }
  if (!present) return ExternalPart::kMissingPosition;
  if (!read_length(symbols, kKeyBinaryFileSize, &present, &x->ext_len) ||
      x->ext_pos > kMaxFilePosition) {
    return ExternalPart::kBadSize;
  }
  if (x->ext_name[0] != '/') x->ext_name = data_file_directory(f->Name) + x->ext_name;
  return ExternalPart::kFound;
}

// The end of the header that starts at `start`, searched with the file's boundary and then
// byte by byte; -1 when there is no end marker.
long locate_header_end(DFile* f, long start) {
  std::FILE* ch = f->Channel.get();
  long end = search_header_end(ch, start, f->BlockBoundary);
  if (end < 0 && f->BlockBoundary > 1) end = search_header_end(ch, start, 1);
  return end;
}

// Finds the end of the header that starts at x->start. A file written with another
// boundary than its general block claims is read with boundary 1 from here on. false when
// the end marker is missing.
bool find_header_end(DFile* f, bool data_block, BlockExtent* x) {
  const long end = locate_header_end(f, x->start);
  if (end < 0) return false;
  if (f->BlockBoundary > 1 && static_cast<std::uint64_t>(end) % f->BlockBoundary != 0) {
    if (data_block && x->binary_len != 0) {
      std::fprintf(stderr, "WARNING: The binary section of this block starts at position %lu.\n",
                   static_cast<unsigned long>(end));
      std::fprintf(stderr, "         This is not a multiple of the block boundary %lu\n",
                   static_cast<unsigned long>(f->BlockBoundary));
    }
    std::fprintf(stderr, "\nINFO: Reading the file %s with block boundary 1.\n\n", f->Name.c_str());
    f->BlockBoundary = 1;
  }
  x->end = end;
  return true;
}

// Records where a scanned block lies on disk; its header and data stay there until used.
void place_block(DBlock* block, const BlockExtent& x) {
  const bool external = !x.ext_name.empty();
  block->TextPos = x.start;
  block->TextLen = static_cast<std::uint64_t>(x.end - x.start);
  block->BinaryPos = x.end;
  block->BinaryLen = x.binary_len;
  block->BinaryFileName = x.ext_name;
  block->BinaryFilePos = external ? static_cast<long>(x.ext_pos) : x.end;
  block->BinaryFileLen = external ? x.ext_len : x.binary_len;
  block->Flags = DBFlags{};
  block->Flags.DiskBlockUsed = true;
  block->Flags.DiskBlockFixed = true;
}

// The byte behind "{" of the next header, or the reason there is none: EOF, or any other
// byte (reported as `what` in the library's form).
enum class HeaderStart { kFound, kEnd, kOther };
HeaderStart enter_header(DFile* f, long* start) {
  std::FILE* ch = f->Channel.get();
  const int c = peek_first_byte(ch);
  *start = std::ftell(ch);
  if (c == EOF) return HeaderStart::kEnd;
  if (c != '{') return HeaderStart::kOther;
  std::getc(ch);
  return HeaderStart::kFound;
}

// ---- Data blocks ----------------------------------------------------------------------------

bool scanning_by_sequence(const DFile* f) {
  static constexpr char kBySequence[] = "SequenceNumber";
  return strlib_ncasecmp(f->SequencingMode.c_str(), kBySequence, sizeof kBySequence) == 0;
}

// The id of a scanned block: its block and chain key, and the key that gave it (null when
// the file is scanned by sequence number).
struct ScannedId {
  std::string block_key;
  std::string chain_key;
  const char* id_key = nullptr;
};

// Takes the id from the first of "IXA_DataBlockID", "Image", "Image.Error" and "HeaderID"
// that the header has, or numbers the block by its position.
BlockScan read_block_id(DFile* f, SymbolList& symbols, ScannedId* sid) {
  std::string id;
  std::string value;
  char buf[128];
  if (scanning_by_sequence(f)) {
    std::snprintf(buf, sizeof buf, "%lu.%s", static_cast<unsigned long>(f->NextSequenceNumber),
                  kImageChainKey);
    id = buf;
  } else if (decoded(symbols, kKeyDataBlockID, &value)) {
    sid->id_key = kKeyDataBlockID;
    id = value;
  } else if (decoded(symbols, kKeyImage, &value)) {
    sid->id_key = kKeyImage;
    id = value + "." + kImageChainKey;
  } else if (decoded(symbols, kKeyImageError, &value)) {
    sid->id_key = kKeyImageError;
    id = value + "." + kErrorChainKey;
  } else if (decoded(symbols, kKeyHeaderID, &value)) {
    sid->id_key = kKeyHeaderID;
    long number = 0;
    const char* colon = std::strchr(value.c_str(), ':');
    if (!colon || std::sscanf(colon + 1, "%ld", &number) != 1) {
      std::fprintf(stderr, "WARNING: Missing block id\n");
      return BlockScan::kMissingId;
    }
    std::snprintf(buf, sizeof buf, "%ld.%s", number, kImageChainKey);
    id = buf;
  } else {
    std::fprintf(stderr, "WARNING: Missing block id\n");
    return BlockScan::kMissingId;
  }
  split_block_id(id, &sid->block_key, &sid->chain_key);
  if (sid->block_key.empty()) {
    std::fprintf(stderr, "WARNING: Missing block id\n");
    return BlockScan::kMissingId;
  }
  DChain* existing_chain = search_data_chain(f, sid->chain_key);
  if (existing_chain && search_data_block(existing_chain, sid->block_key)) {
    if (!sid->id_key) {
      std::fprintf(stderr, "ERROR: Duplicated %s (%s), file is corrupted.\n", kKeyDataBlockID,
                   sid->block_key.c_str());
      return BlockScan::kError;
    }
    if (sid->id_key == kKeyDataBlockID || sid->id_key == kKeyImage) {
      std::fprintf(stderr, "WARNING: Duplicated %s (%s) found\n", sid->id_key,
                   sid->block_key.c_str());
    } else {
      std::fprintf(stderr, "WARNING: Duplicated %s (%s)\n", sid->id_key, sid->block_key.c_str());
    }
    return BlockScan::kDuplicatedId;
  }
  return BlockScan::kFound;
}

// The binary length of a data block: "IXA_BinarySize", else "Size", else the size of the
// array its dimensions describe (files of the first version). false when a given length is
// unusable.
bool read_binary_length(SymbolList& symbols, std::uint64_t* binary_len) {
  bool present = false;
  if (!read_length(symbols, kKeyBinarySize, &present, binary_len)) return false;
  if (!present && !read_length(symbols, kKeySize, &present, binary_len)) return false;
  if (!present) *binary_len = size_from_dimensions(symbols);
  return true;
}

}  // namespace

int peek_first_byte(std::FILE* channel) {
  int c = std::getc(channel);
  if (c == '\r') c = std::getc(channel);
  if (c == '\n') c = std::getc(channel);
  if (c != EOF) std::ungetc(c, channel);
  return c;
}

void file_message(const DFile* f, const char* text, long position, bool is_error) {
  if (is_error) std::fprintf(stderr, "\n   %s FILE ERROR\n", kFormatName);
  if (text) std::fprintf(stderr, "   %s\n", text);
  std::fprintf(stderr, "   File name    : %s\n", f->Name.c_str());
  const unsigned long p = position < 0 ? 0UL : static_cast<unsigned long>(position);
  std::fprintf(stderr, "   File position: %lu (%#lx)\n", p, p);
  const std::string last = last_block_id(f);
  if (last.empty()) {
    std::fprintf(stderr, "   Last block ID: (no block read)\n");
  } else {
    std::fprintf(stderr, "   Last block ID: %s\n", last.c_str());
  }
  std::fprintf(stderr, "\n");
}

bool read_general_block(DFile* f) {
  std::FILE* ch = f->Channel.get();
  DBlock* g = f->GeneralBlock;
  std::rewind(ch);
  BlockExtent x;
  const HeaderStart hs = enter_header(f, &x.start);
  if (hs == HeaderStart::kEnd) {
    use_internal_general_block(f, 2);
    return true;
  }
  if (hs == HeaderStart::kOther) {
    char text[64];
    std::snprintf(text, sizeof text, "This file is not a %s file", kFormatName);
    file_message(f, text, x.start, true);
    return false;
  }
  SymbolList symbols;
  if (!get_symbol_list(ch, 1, &symbols)) {
    file_message(f, "Error reading header values", std::ftell(ch), true);
    return false;
  }
  if (!symbols.find(kKeyDataFormatVersion)) {
    // Without a block id it is a file of the first version, whose blocks are not aligned.
    const bool first_version = !symbols.find(kKeyDataBlockID);
    if (first_version) f->BlockBoundary = 1;
    use_internal_general_block(f, first_version ? 1 : 2);
    return true;
  }
  bool present = false;
  std::uint64_t boundary = f->BlockBoundary;
  if (!read_length(symbols, kKeyBlockBoundary, &present, &boundary)) return false;
  // An absurd boundary (0, or gigabytes) is a damaged header: the default is kept.
  if (present && valid_boundary(boundary)) f->BlockBoundary = boundary;
  if (!read_length(symbols, kKeyBinarySize, &present, &x.binary_len)) return false;
  switch (read_external_part(f, symbols, &x)) {
    case ExternalPart::kNone:
    case ExternalPart::kFound:
      break;
    case ExternalPart::kMissingPosition:
      std::fprintf(stderr, "ERROR: %s requires %s\n", kKeyBinaryFileName, kKeyBinaryFilePosition);
      return false;
    case ExternalPart::kBadPosition:
    case ExternalPart::kBadSize:
      return false;
  }
  if (!find_header_end(f, false, &x)) {
    file_message(f, "Header end marker not found", x.start, true);
    return false;
  }
  if (x.binary_len > kMaxFilePosition - static_cast<std::uint64_t>(x.end)) {
    file_message(f, "Cannot find start of next block", x.end, true);
    return false;
  }
  f->Flags.NoGeneralHeader = false;
  f->VersionMajor = 2;
  f->VersionMinor = 42;
  g->Symbols = std::move(symbols);
  place_block(g, x);
  return std::fseek(ch, x.end + static_cast<long>(x.binary_len), SEEK_SET) == 0;
}

namespace {

// Reads the symbols of the header that starts at `start` (the file is behind its "{"): for
// current files the reserved keys, wherever they stand; false, after the file warning, when
// the header is damaged.
bool read_scanned_header(DFile* f, long start, SymbolList* symbols) {
  std::FILE* ch = f->Channel.get();
  const bool old_format = f->VersionMajor < 2;
  if (!get_symbol_list(ch, old_format ? 1 : 0, symbols)) {
    file_message(f,
                 old_format ? "Error reading header values V1.xx" : "Error reading header values",
                 start, false);
    return false;
  }
  if (old_format) return true;
  // The leading read stopped at the first other key; a writer that sorts its keys puts the
  // reserved ones further down.
  const long here = std::ftell(ch);
  const long end = locate_header_end(f, start);
  // A value that runs on over the end marker (a "}" and a line end inside it, no ";" before
  // the marker) was read from the bytes behind the header: the block's id and sizes would
  // change with whatever is written there, so a new block behind it would be swallowed by it.
  // Such a header is damaged and ends the scan, as a missing end marker does.
  if (here >= 0 && end >= 0 && here > end) {
    file_message(f, "Header value runs on over the header end marker", start, false);
    return false;
  }
  if (here >= 0 && end >= 0 && std::fseek(ch, here, SEEK_SET) == 0) {
    gather_reserved_keys(ch, end, symbols);
  }
  return true;
}

// The binary length, the external binary part and the header's end of the block; false,
// after the messages, when one of them cannot be found.
bool read_block_extent(DFile* f, SymbolList& symbols, BlockExtent* x) {
  if (!read_binary_length(symbols, &x->binary_len)) {
    file_message(f, "Bad binary size", x->start, false);
    return false;
  }
  switch (read_external_part(f, symbols, x)) {
    case ExternalPart::kNone:
    case ExternalPart::kFound:
      break;
    case ExternalPart::kMissingPosition:
      std::fprintf(stderr, "ERROR: The key \"%s\" requires the key \"%s\"\n", kKeyBinaryFileName,
                   kKeyBinaryFilePosition);
      file_message(f, "Missing binary file position", x->start, false);
      return false;
    case ExternalPart::kBadPosition:
      file_message(f, "Missing binary file position", x->start, false);
      return false;
    case ExternalPart::kBadSize:
      file_message(f, "Bad binary file size", x->start, false);
      return false;
  }
  if (!find_header_end(f, true, x)) {
    file_message(f, "Header end marker not found", x->start, false);
    return false;
  }
  return true;
}

// Creates the block found, as the file's last, and moves behind its binary part.
BlockScan register_block(DFile* f, const ScannedId& sid, const BlockExtent& x) {
  std::FILE* ch = f->Channel.get();
  DChain* chain = insert_data_chain(f, sid.chain_key);
  DBlock* block = chain ? insert_data_block(chain, sid.block_key) : nullptr;
  if (!block) return BlockScan::kError;
  place_block(block, x);
  block->Flags.HeaderExternal = true;
  block->Flags.DataExternal = true;
  block->SequenceNumber = f->NextSequenceNumber++;
  f->LastBlockInFile = block;

  // A binary part that runs past what a file position can address ends the scan; the block
  // itself stays, and reading it reports how much the file really holds.
  if (x.binary_len > kMaxFilePosition - static_cast<std::uint64_t>(x.end) ||
      std::fseek(ch, x.end + static_cast<long>(x.binary_len), SEEK_SET) != 0) {
    file_message(f, "Cannot find start of next block", x.end, false);
    std::fseek(ch, 0, SEEK_END);
  }
  return BlockScan::kFound;
}

}  // namespace

BlockScan locate_block(DFile* f) {
  BlockExtent x;
  const HeaderStart hs = enter_header(f, &x.start);
  if (hs == HeaderStart::kEnd) return BlockScan::kEnd;
  if (hs == HeaderStart::kOther) {
    file_message(f, "Expecting EOF or header start", x.start, false);
    return BlockScan::kEnd;
  }
  SymbolList symbols;
  if (!read_scanned_header(f, x.start, &symbols)) return BlockScan::kEnd;
  ScannedId sid;
  const BlockScan id_result = read_block_id(f, symbols, &sid);
  if (id_result != BlockScan::kFound) return id_result;
  if (sid.id_key) f->SequencingMode = sid.id_key;
  if (!read_block_extent(f, symbols, &x)) return BlockScan::kEnd;
  return register_block(f, sid, x);
}

}  // namespace ixaio
