// ixaio scanning: the first header of an existing file and the walk from block to block.
// Files come from other programs and from broken disks: every length read from a header is
// checked before it is used, and a damaged block ends the walk with a warning, leaving the
// blocks before it usable.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "ixaio_convert.h"
#include "ixaio_internal.h"
#include "numio.h"

namespace ixaio {

namespace {

constexpr std::uint64_t kMaxBlockBoundary = 1ULL << 30;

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

// A file that does not begin with a general header: its general block lives in memory only
// and the scan starts again at the beginning of the file.
static void use_internal_general_block(DFile* f, unsigned short version_major) {
  f->Flags.NoGeneralHeader = true;
  f->VersionMajor = version_major;
  f->VersionMinor = 0;
  DBlock* g = f->GeneralBlock;
  g->Symbols.clear();
  g->Flags.InternalHeader = g->Flags.InternalData = true;
  std::rewind(f->Channel);
}

bool read_general_block(DFile* f) {
  std::FILE* ch = f->Channel;
  DBlock* g = f->GeneralBlock;
  std::rewind(ch);
  const int c = peek_first_byte(ch);
  const long start = std::ftell(ch);
  if (c == EOF) {
    use_internal_general_block(f, 2);
    return true;
  }
  if (c != '{') {
    char text[64];
    std::snprintf(text, sizeof text, "This file is not a %s file", kFormatName);
    file_message(f, text, start, true);
    return false;
  }
  std::getc(ch);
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
  if (present && valid_boundary(boundary)) f->BlockBoundary = boundary;
  std::uint64_t binary_len = 0;
  if (!read_length(symbols, kKeyBinarySize, &present, &binary_len)) return false;
  std::string name;
  if (decoded(symbols, kKeyBinaryFileName, &name)) {
    std::uint64_t pos = 0;
    std::uint64_t len = 0;
    if (!read_length(symbols, kKeyBinaryFilePosition, &present, &pos)) return false;
    if (!present) {
      std::fprintf(stderr, "ERROR: %s requires %s\n", kKeyBinaryFileName, kKeyBinaryFilePosition);
      return false;
    }
    if (!read_length(symbols, kKeyBinaryFileSize, &present, &len)) return false;
    if (pos > static_cast<std::uint64_t>(LONG_MAX)) return false;
    g->BinaryFileName = name[0] == '/' ? name : data_file_directory(f->Name) + name;
    g->BinaryFilePos = static_cast<long>(pos);
    g->BinaryFileLen = len;
  }
  long end = search_header_end(ch, start, f->BlockBoundary);
  if (end < 0) end = search_header_end(ch, start, 1);
  if (end < 0) {
    file_message(f, "Header end marker not found", start, true);
    return false;
  }
  if (f->BlockBoundary > 1 && static_cast<std::uint64_t>(end) % f->BlockBoundary != 0) {
    std::fprintf(stderr, "\nINFO: Reading the file %s with block boundary 1.\n\n", f->Name.c_str());
    f->BlockBoundary = 1;
  }
  if (binary_len > static_cast<std::uint64_t>(LONG_MAX - end)) {
    file_message(f, "Cannot find start of next block", end, true);
    return false;
  }
  f->Flags.NoGeneralHeader = false;
  f->VersionMajor = 2;
  f->VersionMinor = 42;
  g->Symbols = std::move(symbols);
  g->TextPos = start;
  g->TextLen = static_cast<std::uint64_t>(end - start);
  g->BinaryPos = end;
  g->BinaryLen = binary_len;
  g->Flags = DBFlags{};
  g->Flags.DiskBlockUsed = true;
  g->Flags.DiskBlockFixed = true;
  if (g->BinaryFileName.empty()) {
    g->BinaryFilePos = end;
    g->BinaryFileLen = binary_len;
  }
  return std::fseek(ch, end + static_cast<long>(binary_len), SEEK_SET) == 0;
}

int locate_block(DFile* f) {
  std::FILE* ch = f->Channel;
  const int c = peek_first_byte(ch);
  const long start = std::ftell(ch);
  if (c == EOF) return 0;
  if (c != '{') {
    file_message(f, "Expecting EOF or header start", start, false);
    return 0;
  }
  std::getc(ch);
  const bool old_format = f->VersionMajor < 2;
  SymbolList symbols;
  if (!get_symbol_list(ch, old_format ? 1 : 0, &symbols)) {
    file_message(f, old_format ? "Error reading header values V1.xx" : "Error reading header values",
                 start, false);
    return 0;
  }

  // Block id.
  std::string id;
  std::string value;
  const char* id_key = nullptr;
  char buf[128];
  const bool by_sequence = strcasecmp(f->SequencingMode.c_str(), "SequenceNumber") == 0;
  if (by_sequence) {
    std::snprintf(buf, sizeof buf, "%lu.%s", static_cast<unsigned long>(f->NextSequenceNumber),
                  kImageChainKey);
    id = buf;
  } else if (decoded(symbols, kKeyDataBlockID, &value)) {
    id_key = kKeyDataBlockID;
    id = value;
  } else if (decoded(symbols, kKeyImage, &value)) {
    id_key = kKeyImage;
    id = value + "." + kImageChainKey;
  } else if (decoded(symbols, kKeyImageError, &value)) {
    id_key = kKeyImageError;
    id = value + "." + kErrorChainKey;
  } else if (decoded(symbols, kKeyHeaderID, &value)) {
    id_key = kKeyHeaderID;
    long number = 0;
    const char* colon = std::strchr(value.c_str(), ':');
    if (!colon || std::sscanf(colon + 1, "%ld", &number) != 1) {
      std::fprintf(stderr, "WARNING: Missing block id\n");
      return -3;
    }
    std::snprintf(buf, sizeof buf, "%ld.%s", number, kImageChainKey);
    id = buf;
  } else {
    std::fprintf(stderr, "WARNING: Missing block id\n");
    return -3;
  }
  std::string block_key;
  std::string chain_key;
  split_block_id(id, &block_key, &chain_key);
  if (block_key.empty()) {
    std::fprintf(stderr, "WARNING: Missing block id\n");
    return -3;
  }
  DChain* existing_chain = search_data_chain(f, chain_key);
  if (existing_chain && search_data_block(existing_chain, block_key)) {
    if (by_sequence) {
      std::fprintf(stderr, "ERROR: Duplicated %s (%s), file is corrupted.\n", kKeyDataBlockID,
                   block_key.c_str());
      return -1;
    }
    if (id_key == kKeyDataBlockID || id_key == kKeyImage) {
      std::fprintf(stderr, "WARNING: Duplicated %s (%s) found\n", id_key, block_key.c_str());
    } else {
      std::fprintf(stderr, "WARNING: Duplicated %s (%s)\n", id_key, block_key.c_str());
    }
    return -2;
  }
  if (!by_sequence) f->SequencingMode = id_key;

  // Binary length.
  bool present = false;
  std::uint64_t binary_len = 0;
  bool ok = read_length(symbols, kKeyBinarySize, &present, &binary_len);
  if (ok && !present) ok = read_length(symbols, kKeySize, &present, &binary_len);
  if (ok && !present) binary_len = size_from_dimensions(symbols);
  if (!ok) {
    file_message(f, "Bad binary size", start, false);
    return 0;
  }

  // External binary file.
  std::string ext_name;
  std::uint64_t ext_pos = 0;
  std::uint64_t ext_len = 0;
  if (decoded(symbols, kKeyBinaryFileName, &ext_name)) {
    if (!read_length(symbols, kKeyBinaryFilePosition, &present, &ext_pos) || !present) {
      if (!present) {
        std::fprintf(stderr, "ERROR: The key \"%s\" requires the key \"%s\"\n", kKeyBinaryFileName,
                     kKeyBinaryFilePosition);
      }
      file_message(f, "Missing binary file position", start, false);
      return 0;
    }
    if (!read_length(symbols, kKeyBinaryFileSize, &present, &ext_len) ||
        ext_pos > static_cast<std::uint64_t>(LONG_MAX)) {
      file_message(f, "Bad binary file size", start, false);
      return 0;
    }
    if (ext_name[0] != '/') ext_name = data_file_directory(f->Name) + ext_name;
  }

  // End of the header.
  long end = search_header_end(ch, start, f->BlockBoundary);
  if (end < 0 && f->BlockBoundary > 1) end = search_header_end(ch, start, 1);
  if (end < 0) {
    file_message(f, "Header end marker not found", start, false);
    return 0;
  }
  if (f->BlockBoundary > 1 && static_cast<std::uint64_t>(end) % f->BlockBoundary != 0) {
    if (binary_len != 0) {
      std::fprintf(stderr, "WARNING: The binary section of this block starts at position %lu.\n",
                   static_cast<unsigned long>(end));
      std::fprintf(stderr, "         This is not a multiple of the block boundary %lu\n",
                   static_cast<unsigned long>(f->BlockBoundary));
    }
    std::fprintf(stderr, "\nINFO: Reading the file %s with block boundary 1.\n\n", f->Name.c_str());
    f->BlockBoundary = 1;
  }

  DChain* chain = insert_data_chain(f, chain_key);
  DBlock* block = chain ? insert_data_block(chain, block_key) : nullptr;
  if (!block) return -1;
  block->TextPos = start;
  block->TextLen = static_cast<std::uint64_t>(end - start);
  block->BinaryPos = end;
  block->BinaryLen = binary_len;
  block->BinaryFileName = ext_name;
  block->BinaryFilePos = ext_name.empty() ? end : static_cast<long>(ext_pos);
  block->BinaryFileLen = ext_name.empty() ? binary_len : ext_len;
  block->Flags = DBFlags{};
  block->Flags.DiskBlockUsed = true;
  block->Flags.DiskBlockFixed = true;
  block->Flags.HeaderExternal = true;
  block->Flags.DataExternal = true;
  block->SequenceNumber = f->NextSequenceNumber++;
  f->LastBlockInFile = block;

  if (binary_len > static_cast<std::uint64_t>(LONG_MAX - end) ||
      std::fseek(ch, end + static_cast<long>(binary_len), SEEK_SET) != 0) {
    file_message(f, "Cannot find start of next block", end, false);
    std::fseek(ch, 0, SEEK_END);
    return 1;
  }
  return 1;
}

}  // namespace ixaio
