// ixaio block writer: reserved keys, header and binary lengths, key order, writing a block to
// disk and the block count of the general block.
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmpr.h"
#include "ixaio_internal.h"
#include "strlib.h"

namespace ixaio {

namespace {

// The order in which keys are written after the leading "IXA_" keys; keys matched by no
// pattern follow in list order.
constexpr const char* kKeyOrderDefaultTable[] = {
    "ByteOrder",
    "DataType",
    "DataRasterConfiguration",
    "Dim_*",
    "Title",
    "Time",
    "Intensity*",
    "ExposureTime",
    "Dummy",
    "DDummy",
    "Offset_*",
    "Center_*",
    "BSize_*",
    "PSize_*",
    "Sample*",
    "WaveLength",
    "DetectorRotation_*",
    "Projection*",
    "Raster*",
    "AxisType_*",
    "BeamCenter_*",
    "BeamDistance",
    "DetectorTilt_*",
    "Norm*",
    "Attenuator*",
    "Detector*",
    "Experiment*",
    "Gestion*",
    "Machine*",
    "Monitor*",
    "Msensi*",
    "Optics*",
    "Proposal*",
    "Psic*",
    "Session*",
    "Pslit*",
    "Slit*",
    "Station*",
    "History-*",
    "HS32*",
    "H*",
};

constexpr std::size_t kHeaderBeginLen = 3;  // "{\r\n"
constexpr std::size_t kHeaderEndLen = 4;    // "\r\n}\n"
constexpr std::size_t kSymbolFrameLen = 7;  // " = " and " ;\r\n"

std::string reduce_upper(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size() && i < static_cast<std::size_t>(IxaMaxKeyLen); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isgraph(c)) r.push_back(static_cast<char>(std::toupper(c)));
  }
  return r;
}

// "*" skips forward to the first occurrence of the character after it (no backtracking).
bool keyorder_match(const std::string& key_in, const std::string& pattern_in) {
  const std::string key = reduce_upper(key_in);
  const std::string pattern = reduce_upper(pattern_in);
  std::size_t i = 0;
  std::size_t j = 0;
  while (j < pattern.size()) {
    if (pattern[j] == '*') {
      while (j < pattern.size() && pattern[j] == '*') ++j;
      if (j == pattern.size()) return true;
      std::size_t found = key.find(pattern[j], i);
      if (found == std::string::npos) return false;
      i = found;
      continue;
    }
    if (i >= key.size() || key[i] != pattern[j]) return false;
    ++i;
    ++j;
  }
  return i == key.size();
}

std::uint64_t round_up(std::uint64_t n, std::uint64_t boundary) {
  if (boundary <= 1) return n;
  return (n + boundary - 1) / boundary * boundary;
}

std::string u64(std::uint64_t v) { return std::to_string(v); }

// A block that stays where it is in the file cannot grow: `part` needs `needed` bytes of the
// `held` ones it has there.
bool fits_in_place(const DBlock* block, const char* routine, const char* part, std::uint64_t needed,
                   std::uint64_t held) {
  if (needed <= held) return true;
  std::fprintf(stderr,
               "ERROR: %s: %s of block %s needs %" PRIu64 " bytes, the file holds %" PRIu64 "\n",
               routine, part, block->BlockKey.c_str(), needed, held);
  return false;
}

std::uint64_t netto_length(const SymbolList& symbols) {
  std::uint64_t n = kHeaderBeginLen + kHeaderEndLen;
  for (const SElement& e : symbols.items) n += e.Key.size() + e.Value.size() + kSymbolFrameLen;
  return n;
}

std::string encoded(const std::string& text) {
  std::string raw;
  str2val(text, 0, text.size() * 4 + 2, &raw);
  return raw;
}

// The key holding the block key: the chain key without a final ".Psd".
std::string blockkey_symbol(const std::string& chain_key) {
  const std::size_t n = chain_key.size();
  if (n >= 4 && strlib_ncasecmp(chain_key.c_str() + n - 4, ".Psd", 4) == 0)
    return chain_key.substr(0, n - 4);
  return chain_key;
}

void report_write_error(const char* step) {
  std::fprintf(stderr, "ERROR: flush_data_block->%s: %s\n", step, std::strerror(errno));
}

bool write_bytes(std::FILE* ch, const void* data, std::size_t len, const char* step) {
  if (len == 0) return true;
  if (std::fwrite(data, 1, len, ch) != len) {
    report_write_error(step);
    return false;
  }
  return true;
}

constexpr std::size_t kBinaryPiece = std::size_t{1} << 20;  // a whole number of items of any type

// Writes a binary part held in memory a piece at a time, telling the progress routine.
bool write_binary(std::FILE* ch, const unsigned char* data, std::size_t len) {
  const auto progress = settings().write_progress;
  if (!progress) return write_bytes(ch, data, len, "fwrite(binary)");
  for (std::size_t pos = 0; pos < len; pos += kBinaryPiece) {
    const std::size_t n = std::min(kBinaryPiece, len - pos);
    if (!write_bytes(ch, data + pos, n, "fwrite(binary)")) return false;
    progress(pos + n, len);
  }
  return true;
}

// Writes the stored form of a pending conversion, `len` bytes, made a piece at a time.
bool write_converted(std::FILE* ch, const StoredConversion& conversion, std::size_t len) {
  const auto progress = settings().write_progress;
  std::vector<unsigned char> piece(std::min(len, kBinaryPiece));
  for (std::size_t pos = 0; pos < len; pos += piece.size()) {
    const std::size_t n = std::min(piece.size(), len - pos);
    if (!convert_stored(conversion, pos, n, piece.data())) {
      std::fprintf(stderr, "ERROR: flush_data_block->conversion of the data failed\n");
      return false;
    }
    if (!write_bytes(ch, piece.data(), n, "fwrite(binary)")) return false;
    if (progress) progress(pos + n, len);
  }
  return true;
}

bool write_blanks(std::FILE* ch, std::uint64_t len) {
  static const std::string blanks(4096, ' ');
  while (len > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, blanks.size()));
    if (!write_bytes(ch, blanks.data(), n, "fwrite(padding)")) return false;
    len -= n;
  }
  return true;
}

// The order in which the symbols of a header are written.
std::vector<std::size_t> write_order(const SymbolList& symbols) {
  const auto& items = symbols.items;
  std::vector<std::size_t> order;
  std::vector<bool> taken(items.size(), false);
  order.reserve(items.size());
  for (std::size_t i = 0; i < items.size() && std::strncmp(items[i].Key.c_str(), "IXA_", 4) == 0;
       ++i) {
    order.push_back(i);
    taken[i] = true;
  }
  for (const char* pattern : kKeyOrderDefaultTable) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!taken[i] && keyorder_match(items[i].Key, pattern)) {
        order.push_back(i);
        taken[i] = true;
      }
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!taken[i]) order.push_back(i);
  }
  return order;
}

}  // namespace

namespace {

// What a block will look like on disk: its header symbols with the reserved keys in place
// and its lengths.
struct Layout {
  SymbolList symbols;
  std::uint64_t boundary = kDefaultBlockBoundary;
  std::uint64_t sequence = 0;
  std::uint64_t binary_len = 0;
  std::uint64_t text_len = 0;
  std::uint64_t netto = 0;
};

// The keys that place a block in its file, with their final values where they are known:
// for a data block its sizes, its identifier and its chain's block key; for the general
// block the file's sizes and block boundary (the boundary the file states, when it is
// sensible, in *pboundary).
void insert_block_keys(const DBlock* block, std::uint64_t binary_len, SymbolList* psymbols,
                       std::uint64_t* pboundary) {
  SymbolList& symbols = *psymbols;
  if (!is_general_block(block)) {
    if (settings().write_header_size) symbols.insert_root(kKeyHeaderSize, kUndetermined);
    symbols.insert_root(kKeyBinarySize, u64(binary_len));
    symbols.insert_root(kKeyDataBlockID,
                        encoded(block_id(block->BlockKey, block->Chain->ChainKey)));
    symbols.insert(blockkey_symbol(block->Chain->ChainKey), encoded(block->BlockKey));
  } else {
    symbols.insert_root(kKeyHeaderSize, kUndetermined);
    if (const SElement* b = symbols.find(kKeyBlockBoundary)) {
      const std::string text = val2str(b->Value);
      char* end = nullptr;
      unsigned long long v = std::strtoull(text.c_str(), &end, 10);
      if (end != text.c_str() && v >= 1 && v <= kMaxBlockBoundary) *pboundary = v;
    } else {
      symbols.insert_root(kKeyBlockBoundary, u64(*pboundary));
    }
    symbols.insert_root(kKeyDataBlocks, kUndetermined);
    symbols.insert_root(kKeyDataFormatVersion, kDataFormatVersion);
  }
}

// Lays out a block without changing it or its file, so that the write calls can ask whether a
// header still fits before anything is written. `routine` names the caller in the message
// printed when a block on disk would have to grow. false: it would.
bool lay_out_block(const DBlock* block, SymbolList symbols, const char* routine, Layout* out,
                   std::uint64_t min_text_len = 0) {
  const DFile* f = block->Chain->File;
  const bool fixed = block->Flags.DiskBlockFixed;
  out->boundary = f->BlockBoundary;

  std::uint64_t binary_len = block->BinaryLen;
  if (block->Flags.DataChanged) {
    binary_len = round_up(block->RawLen > 0 ? block->RawLen : block->DataLen, out->boundary);
  } else if (!fixed) {
    binary_len = 0;
  }
  if (fixed) {
    if (!fits_in_place(block, routine, "binary part", binary_len, block->BinaryLen)) return false;
    binary_len = block->BinaryLen;
  }
  if (block->Flags.DataChanged && !block->Flags.InternalData) {
    // New data go into the data file itself: keys pointing to a separate binary file would
    // make the next reader take the old data from there.
    for (const char* key : {kKeyBinaryFileName, kKeyBinaryFilePosition, kKeyBinaryFileSize})
      symbols.remove(key);
  }

  insert_block_keys(block, binary_len, &symbols, &out->boundary);
  out->sequence = fixed ? block->SequenceNumber : f->NextSequenceNumber;
  char id[64];
  std::snprintf(id, sizeof id, "EH:%6lu:%6u:%6u", static_cast<unsigned long>(out->sequence), 0u,
                0u);
  for (char* p = id; *p; ++p) {
    if (*p == ' ') *p = '0';
  }
  symbols.insert(kKeyHeaderID, id);
  symbols.insert(kKeySize, u64(binary_len));

  std::uint64_t netto = netto_length(symbols);
  std::uint64_t text_len =
      round_up(std::max({netto, settings().minimum_header_size, min_text_len}), out->boundary);
  if (fixed) {
    if (!fits_in_place(block, routine, "header", text_len, block->TextLen)) return false;
    text_len = block->TextLen;
  }
  if (SElement* e = symbols.find(kKeyHeaderSize)) {
    e->Value = u64(text_len);
    netto = netto_length(symbols);
  }
  // The length's own digits may push a header that just fitted over its space.
  if (netto > text_len) {
    fits_in_place(block, routine, "header", netto, text_len);
    return false;
  }
  out->symbols = std::move(symbols);
  out->binary_len = binary_len;
  out->text_len = text_len;
  out->netto = netto;
  return true;
}

}  // namespace

bool sync_data_block(DBlock* block, std::uint64_t min_text_len) {
  Layout layout;
  if (!lay_out_block(block, block->Symbols, "sync_data_block", &layout, min_text_len)) return false;
  DFile* f = block->Chain->File;
  if (is_general_block(block)) f->BlockBoundary = layout.boundary;
  block->SequenceNumber = layout.sequence;
  block->Symbols = std::move(layout.symbols);
  block->TextLen = layout.text_len;
  block->BinaryLen = layout.binary_len;
  block->PadLen = layout.text_len - layout.netto;
  return true;
}

bool laid_out_symbols(const DBlock* block, SymbolList* out) {
  Layout layout;
  if (!lay_out_block(block, block->Symbols, "ixa_header_keys", &layout)) return false;
  *out = std::move(layout.symbols);
  return true;
}

bool header_fits_in_place(const DBlock* block) {
  if (!block->Flags.DiskBlockFixed || block->Flags.InternalHeader) return true;
  Layout layout;
  return lay_out_block(block, block->Symbols, "insert_string", &layout);
}

namespace {

// Where a block goes: its own place when it is on disk, else behind the last block of the
// file (its end for an append-only file). false when that place is beyond the file offsets.
bool block_position(const DBlock* block, std::FILE* ch, long* pos) {
  const DFile* f = block->Chain->File;
  *pos = 0;
  if (block->Flags.DiskBlockFixed) {
    *pos = block->TextPos;
  } else if (f->Flags.AppendOnlyFile) {
    if (std::fseek(ch, 0, SEEK_END) != 0) return false;
    *pos = std::ftell(ch);
  } else if (const DBlock* last = f->LastBlockInFile) {
    std::uint64_t end = static_cast<std::uint64_t>(last->TextPos) + last->TextLen + last->BinaryLen;
    if (end > kMaxFilePosition) return false;
    *pos = static_cast<long>(end);
  }
  return *pos >= 0;
}

// After a failed write: a new block that could not be written completely must not leave a
// half block behind. What was added beyond the old end of the file is cut off again, so the
// file stays readable up to its last complete block (and never grows by the cut).
void cut_back(const DBlock* block, std::FILE* ch, long pos, long size_before) {
  const DFile* f = block->Chain->File;
  __fpurge(ch);  // bytes still in the stream buffer must not reach the file later
  std::clearerr(ch);
  if (!block->Flags.DiskBlockFixed && !f->Flags.ReadOnlyFile && size_before >= 0) {
    if (ftruncate(fileno(ch), std::max(pos, size_before)) != 0) report_write_error("ftruncate");
  }
}

// The header text of a laid-out block written at pos: its keys in write order, each
// remembering where its key and value land, then the padding, in lines of kPadLineWidth.
std::string header_text(DBlock* block, long pos) {
  std::string text;
  text.reserve(static_cast<std::size_t>(block->TextLen));
  text += "{\r\n";
  for (std::size_t i : write_order(block->Symbols)) {
    SElement& e = block->Symbols.items[i];
    e.KeyPos = pos + static_cast<long>(text.size());
    text += e.Key;
    text += " = ";
    e.ValPos = pos + static_cast<long>(text.size());
    text += e.Value;
    text += " ;\r\n";
  }
  std::uint64_t remaining = block->PadLen;
  std::size_t column = 0;
  while (remaining > 0) {
    if (column == kPadLineWidth && remaining >= 3) {
      text += "\r\n";
      remaining -= 2;
      column = 0;
      continue;
    }
    text += ' ';
    --remaining;
    ++column;
  }
  text += "\r\n}\n";
  return text;
}

// Writes the header of a laid-out block at pos, then its changed data unless they are
// already in the file behind the header (data_written), and records where the block is.
bool write_block_at(DBlock* block, long pos, long size_before, bool data_written) {
  DFile* f = block->Chain->File;
  std::FILE* ch = f->Channel.get();
  const bool fixed = block->Flags.DiskBlockFixed;
  if (std::fseek(ch, pos, SEEK_SET) != 0) {
    report_write_error("fseek");
    if (data_written) cut_back(block, ch, pos, size_before);
    return false;
  }

  const std::string text = header_text(block, pos);
  bool ok =
      text.size() == block->TextLen && write_bytes(ch, text.data(), text.size(), "fwrite(header)");
  const bool write_data = block->Flags.DataChanged && !block->Flags.InternalData;
  if (ok && write_data && !data_written) {
    const std::size_t len = block->RawLen > 0 ? block->RawLen : block->DataLen;
    if (block->RawLen == 0 && block->Convert.active()) {
      ok = write_converted(ch, block->Convert, len);
    } else {
      const unsigned char* data = block->RawLen > 0 ? block->Raw.data() : block->Data;
      ok = write_binary(ch, data, len);
    }
    ok = ok && write_blanks(ch, block->BinaryLen - len);
  }
  if (ok && std::fflush(ch) != 0) {
    report_write_error("fflush");
    ok = false;
  }
  if (!ok) {
    cut_back(block, ch, pos, size_before);
    return false;
  }
  block->TextPos = pos;
  block->BinaryPos = pos + static_cast<long>(block->TextLen);
  if (write_data) {
    block->BinaryFileName.clear();
    block->BinaryFilePos = block->BinaryPos;
    block->BinaryFileLen = block->BinaryLen;
  }
  if (!fixed && block->SequenceNumber == f->NextSequenceNumber) {
    f->LastBlockInFile = block;
    ++f->NextSequenceNumber;
  }
  block->Flags.DiskBlockUsed = true;
  block->Flags.DiskBlockFixed = true;
  return true;
}

}  // namespace

bool flush_data_block(DBlock* block) {
  std::FILE* ch = block->Chain->File->Channel.get();
  if (!ch || block->Flags.InternalHeader) return false;
  long pos = 0;
  if (!block_position(block, ch, &pos)) {
    report_write_error("fseek");
    return false;
  }
  return write_block_at(block, pos, file_size(ch), false);
}

bool can_stream_into_file(const DBlock* block) {
  const DFile* f = block->Chain->File;
  return f->Channel && !block->Flags.InternalHeader && !block->Flags.DiskBlockFixed &&
         !f->Flags.AppendOnlyFile && (block->Data != nullptr || block->Convert.active());
}

bool write_compressed_block(DBlock* block) {
  std::FILE* ch = block->Chain->File->Channel.get();
  if (!can_stream_into_file(block)) return false;
  // The header is laid out for the most the compressed data may take; their real length has
  // no more digits, so the real header fits the same space.
  const std::size_t room = compressed_room(block->DataLen);
  block->RawLen = room;
  if (!sync_data_block(block)) return false;
  const std::uint64_t reserved = block->TextLen;
  long pos = 0;
  if (!block_position(block, ch, &pos) ||
      static_cast<std::uint64_t>(pos) + reserved + room > kMaxFilePosition ||
      std::fseek(ch, pos + static_cast<long>(reserved), SEEK_SET) != 0) {
    report_write_error("fseek");
    return false;
  }
  const long size_before = file_size(ch);
  std::size_t converted = 0;
  int errval = 0;
  const int method = static_cast<int>(block->DataCompression);
  bool ok = false;
  if (block->Convert.active()) {
    const StoredConversion& conversion = block->Convert;
    const CmprFill fill = [&conversion](std::size_t at, std::size_t n, unsigned char* out) {
      return convert_stored(conversion, at, n, out);
    };
    ok =
        cmpr_deflate_fill_to_file(ch, block->DataLen, fill, method, room, &converted, &errval) == 0;
  } else {
    ok = cmpr_deflate_to_file(ch, block->Data, block->DataLen, method, room, &converted, &errval) ==
         0;
  }
  if (!ok) {
    std::fprintf(stderr, "%s cmpr_deflate (errval=%d)\n", "ERROR: put_compressed_block", errval);
  } else {
    block->RawLen = converted;
    ok = sync_data_block(block, reserved) && block->TextLen == reserved &&
         write_blanks(ch, block->BinaryLen - converted);
  }
  if (!ok) {
    cut_back(block, ch, pos, size_before);
    return false;
  }
  return write_block_at(block, pos, size_before, true);
}

void update_block_count(DFile* f) {
  DBlock* g = f->GeneralBlock;
  if (!g || !g->Flags.DiskBlockUsed || f->Flags.NoGeneralHeader || !f->Channel) return;
  std::FILE* ch = f->Channel.get();
  SElement* e = g->Symbols.find(kKeyDataBlocks);
  // A value that spans lines runs on over the header's end marker (a damaged header): never
  // overwritten.
  if (!e || e->ValPos <= 0 || e->Value.empty() ||
      e->Value.find_first_of("\r\n{}") != std::string::npos)
    return;
  std::string count = u64(f->NextSequenceNumber >= 2 ? f->NextSequenceNumber - 2 : 0);
  count.resize(e->Value.size(), ' ');
  if (std::fseek(ch, e->ValPos, SEEK_SET) != 0 ||
      std::fwrite(count.data(), 1, count.size(), ch) != count.size() || std::fflush(ch) != 0) {
    report_write_error("fwrite(IXA_DataBlocks)");
    std::clearerr(ch);
  } else {
    e->Value = count;
  }
  if (!f->Flags.TemporaryFile) std::fseek(ch, 0, SEEK_END);
}

}  // namespace ixaio
