// ixaio streams: the stream table, chains and blocks, the active block, opening and closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string_view>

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

constexpr const char* kOpenPrefix = "ERROR: open_as_ixa_file:";

void refuse_compression(const char* fname) {
  std::fprintf(stderr, "%s: The file opening mode of %s does not allow compression\n", kOpenPrefix,
               fname);
}

// What each opening mode does with a file. One row per mode; open_channel follows the row.
enum class Existing { kAlways, kNever, kIfOpened, kIfPresent };
enum class WhenCompressed {
  kRefuse,           // the mode rewrites the file in place, which a compressed file cannot
  kCompressOnClose,  // blocks go into a temporary file, compressed onto the file at closing
  kInflate,          // the file is inflated into a temporary file and read from there
  kInflateHead,      // as kInflate, but only as far as the end of the first data block's header
  kInflateReplace,   // inflated into a temporary file, written whole beside the name at closing
};
struct OpenMode {
  const char* name;
  const char* fopen_mode;     // of an uncompressed file; null: no file at all
  const char* fallback_mode;  // when fopen_mode fails (null: none)
  Existing existing;
  WhenCompressed compressed;
  bool read_only;
  bool append_only;
  bool temporary;
};
constexpr OpenMode kOpenModes[] = {
    {"old", "rb+", nullptr, Existing::kAlways, WhenCompressed::kRefuse, false, false, false},
    {"new", "wb+", nullptr, Existing::kNever, WhenCompressed::kCompressOnClose, false, false,
     false},
    {"any", "rb+", "wb+", Existing::kIfOpened, WhenCompressed::kRefuse, false, false, false},
    // Appended compressed members follow each other in the file.
    {"append", "ab+", nullptr, Existing::kIfPresent, WhenCompressed::kCompressOnClose, false, true,
     false},
    {"read", "rb", nullptr, Existing::kAlways, WhenCompressed::kInflate, true, false, false},
    {"header", "rb", nullptr, Existing::kAlways, WhenCompressed::kInflateHead, true, false, false},
    {"temp", nullptr, nullptr, Existing::kNever, WhenCompressed::kRefuse, false, false, true},
};

const OpenMode* find_open_mode(const char* mode) {
  for (const OpenMode& m : kOpenModes) {
    if (mode_is(mode, m.name)) return &m;
  }
  return nullptr;
}

// Whether `head`, the start of a file, holds the whole first header of a data block: the
// general block (a header with the format version, and its binary part) is passed over. Also
// true when the bytes are no header at all, so that the scan says what it finds there.
bool holds_first_data_header(std::span<const unsigned char> head) {
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  std::size_t pos = 0;
  for (;;) {
    // The scan skips one line end before a header, so this does too.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    if (pos >= text.size()) return false;
    if (text[pos] != '{') return true;
    const std::size_t end = text.find("\r\n}\n", pos);
    if (end == std::string_view::npos) return false;
    const std::string_view header = text.substr(pos, end + 4 - pos);
    if (header.find(kKeyDataFormatVersion) == std::string_view::npos) return true;
    // The general block: its binary part, normally none, lies between it and the next header.
    std::uint64_t binary = 0;
    const std::size_t key = header.find(kKeyBinarySize);
    if (key != std::string_view::npos) {
      std::size_t i = header.find('=', key);
      while (i != std::string_view::npos && ++i < header.size() && header[i] == ' ') {
      }
      while (i != std::string_view::npos && i < header.size() && header[i] >= '0' &&
             header[i] <= '9' && binary < text.size()) {
        binary = binary * 10 + static_cast<std::uint64_t>(header[i++] - '0');
      }
    }
    if (binary >= text.size()) return false;
    pos = end + 4 + static_cast<std::size_t>(binary);
  }
}

// Largest start of a compressed file inflated to find its first data header: far more than
// any header holds, far less than an image.
constexpr std::uint64_t kMaxHeadBytes = std::uint64_t{16} << 20;

// The compressed file inflated into a temporary file, whole or (`head_only`) as far as the
// end of its first data header; null with *pErrorValue.
OwnedFile inflate_to_temporary(const char* fname, int ctype, bool head_only, int* pErrorValue) {
  OwnedFile in = OwnedFile::open(fname, "rb");
  if (!in) {
    std::fprintf(stderr, "%s fopen(%s,\"rb\")\n", kOpenPrefix, fname);
    return OwnedFile();
  }
  OwnedFile tmp = OwnedFile::temporary();
  if (!tmp) return OwnedFile();
  // No real deflate data expand further than this; a file that would is a bomb, refused
  // before it fills the temporary file's disk.
  const long packed = file_size(in.get());
  std::uint64_t limit =
      packed < 0 ? 0 : static_cast<std::uint64_t>(packed) * CmprMaxInflateRatio + 1024;
  int errval = 0;
  int rc = 0;
  if (head_only) {
    limit = std::min(limit, kMaxHeadBytes);
    rc = cmpr_inflatefile_head(tmp.get(), in.get(), ctype, limit, holds_first_data_header, nullptr,
                               &errval);
  } else {
    rc = cmpr_inflatefile_bounded(tmp.get(), in.get(), ctype, limit, nullptr, &errval);
  }
  if (rc != 0) {
    if (errval == -5) {
      std::fprintf(stderr,
                   "%s %s inflates to more than %llu times its size: refused as damaged or "
                   "hostile\n",
                   kOpenPrefix, fname, static_cast<unsigned long long>(CmprMaxInflateRatio));
    } else {
      std::fprintf(stderr, "%s cmpr_inflatefile errval=%d (%s)\n", kOpenPrefix, errval,
                   cmpr_errval2string(errval));
    }
    *pErrorValue = CompressionError;
    return OwnedFile();
  }
  std::rewind(tmp.get());
  return tmp;
}

// The compression of a file recognised by its first bytes: the gzip magic with the deflate
// method, or the zlib header that deflate writers put first (32K window, one of the four
// check-bit forms). A plain name does not make a compressed file plain; reading it as
// headers would find none and give an empty data set. UnCompressed when the file cannot be
// read or is anything else (an Ixa file begins with "{" or a line end).
int compression_of_content(const char* fname) {
  OwnedFile file = OwnedFile::open(fname, "rb");
  unsigned char b[3] = {};
  if (!file || std::fread(b, 1, sizeof b, file.get()) != sizeof b) return UnCompressed;
  if (b[0] == 0x1f && b[1] == 0x8b && b[2] == 8) return GzipCompression;
  if (b[0] == 0x78 && (b[1] == 0x01 || b[1] == 0x5e || b[1] == 0x9c || b[1] == 0xda)) {
    return ZCompression;
  }
  return UnCompressed;
}

// The channel of a plain file on the guard's locked descriptor: the file the lock holds is
// the file written, whatever happens to the name meanwhile. A file that "new" would
// truncate is replaced instead: written beside the name and renamed over it at closing.
OwnedFile open_guarded(DFile* f, const OpenMode& m) {
  const int fd = f->Guard.lock.get();
  const bool found = guard_finds_file(f);
  switch (m.existing) {
    case Existing::kNever:
      if (found) {
        f->Guard.replace = true;
        OwnedFile replacement = open_replacement(f);
        if (replacement) return replacement;
        // A folder that takes no new file: the file is rewritten in place, as it always was.
        f->Guard.replace = false;
        if (ftruncate(fd, 0) != 0) return OwnedFile();
      }
      break;
    case Existing::kAlways:
      f->Flags.ExistingFile = true;
      break;
    case Existing::kIfOpened:
    case Existing::kIfPresent:
      f->Flags.ExistingFile = found;
      break;
  }
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return OwnedFile();
  std::FILE* ch = fdopen(copy, m.append_only ? "a+b" : "r+b");
  if (!ch) close(copy);
  return OwnedFile(ch);
}

// The channel of a plain file in the mode's row: existing flag and fallback.
OwnedFile open_plain(DFile* f, const char* fname, const OpenMode& m) {
  if (f->Guard.lock) return open_guarded(f, m);
  OwnedFile ch = OwnedFile::open(fname, m.fopen_mode);
  bool opened_first = static_cast<bool>(ch);
  if (!ch && m.fallback_mode) ch = OwnedFile::open(fname, m.fallback_mode);
  if (!ch && !m.read_only) {
    std::fprintf(stderr, "%s cannot open %s for writing: %s\n", kOpenPrefix, fname,
                 std::strerror(errno));
  }
  switch (m.existing) {
    case Existing::kAlways:
      f->Flags.ExistingFile = true;
      break;
    case Existing::kNever:
      break;
    case Existing::kIfOpened:
      f->Flags.ExistingFile = opened_first;
      break;
    case Existing::kIfPresent:
      f->Flags.ExistingFile = static_cast<bool>(OwnedFile::open(fname, "rb"));
      break;
  }
  return ch;
}

// The compression of the file to open: by its name, else by the content of a file that is
// there. UnCompressed also when the file cannot be written as it is (a message then says why
// and *refused is set).
int compression_to_open(DFile* f, const char* fname, const OpenMode& m, bool* refused) {
  *refused = false;
  int ctype = compression_of_name(fname);
  if (ctype != UnCompressed || m.existing == Existing::kNever || !guard_finds_file(f)) return ctype;
  ctype = compression_of_content(fname);
  // Only a reader can take such a file as it is: the writing modes would put plain blocks
  // into (or behind) a compressed stream.
  if (ctype != UnCompressed && m.compressed != WhenCompressed::kInflate &&
      m.compressed != WhenCompressed::kInflateHead) {
    std::fprintf(stderr,
                 "%s The file %s is compressed (%s) but its name does not say so: mode \"%s\" "
                 "cannot write it\n",
                 kOpenPrefix, fname, ctype == GzipCompression ? "gzip" : "zlib", m.name);
    *refused = true;
  }
  return ctype;
}

// What "any" does with a compressed name. A name that does not exist yet is created, as "new"
// does: nothing is rewritten in place, the file is written whole at closing. A compressed file
// that exists is read whole; what the run adds is written with it into a new file beside the
// name at closing, so the file stays as it was until then (and stays untouched when nothing is
// added, an image refused as already there, say). An empty file holds nothing to keep: it is
// written as a new one, in place, so that a run that created it and waits for the lock finds
// this run's images in it.
WhenCompressed compressed_any(const DFile* f, bool empty) {
  if (!guard_finds_file(f)) return WhenCompressed::kCompressOnClose;
  if (!f->Guard.lock) return WhenCompressed::kRefuse;
  return empty ? WhenCompressed::kCompressOnClose : WhenCompressed::kInflateReplace;
}

// The channel of a compressed file: a temporary file, the file's content inflated into it
// where the mode reads the file. False when the mode refuses a compressed file.
bool open_compressed(DFile* f, const char* fname, const OpenMode& m, int ctype, int* pErrorValue) {
  struct stat st {};
  const bool empty = f->Guard.lock && fstat(f->Guard.lock.get(), &st) == 0 && st.st_size == 0;
  WhenCompressed how = m.compressed;
  if (how == WhenCompressed::kRefuse && m.existing == Existing::kIfOpened)
    how = compressed_any(f, empty);
  switch (how) {
    case WhenCompressed::kRefuse:
      refuse_compression(fname);
      return false;
    case WhenCompressed::kCompressOnClose:
      if (m.existing == Existing::kIfPresent) f->Flags.ExistingFile = guard_finds_file(f);
      // A compressed file that was there is replaced whole at closing, never cut first.
      if (m.existing != Existing::kIfPresent && f->Guard.lock && guard_finds_file(f) && !empty)
        f->Guard.replace = true;
      f->Channel = OwnedFile::temporary();
      f->Flags.CompressBeforeClosing = true;
      break;
    case WhenCompressed::kInflateReplace:
      f->Flags.ExistingFile = true;
      f->Flags.CompressBeforeClosing = true;
      f->Guard.replace = true;
      f->Channel = inflate_to_temporary(fname, ctype, false, pErrorValue);
      break;
    case WhenCompressed::kInflate:
    case WhenCompressed::kInflateHead:
      f->Flags.ExistingFile = true;
      f->Channel =
          inflate_to_temporary(fname, ctype, how == WhenCompressed::kInflateHead, pErrorValue);
      break;
  }
  return static_cast<bool>(f->Channel);
}

// Gives the open channel the stream's buffer; false with *pErrorValue.
bool set_channel_buffer(DFile* f, int* pErrorValue) {
  switch (f->Channel.set_buffer(IxaBufferSize)) {
    case OwnedFile::Buffering::kSet:
      return true;
    case OwnedFile::Buffering::kNoMemory:
      *pErrorValue = CouldNotMallocMemory;
      return false;
    case OwnedFile::Buffering::kRefused:
      *pErrorValue = CouldNotSetBuffer;
      return false;
  }
  return false;
}

// Opens the channel of a new stream according to the mode; false with *pErrorValue.
bool open_channel(DFile* f, const char* fname, const char* mode, int* pErrorValue) {
  *pErrorValue = CouldNotOpenFile;
  const OpenMode* m = find_open_mode(mode);
  if (!m) return false;
  f->Flags.ReadOnlyFile = m->read_only;
  f->Flags.AppendOnlyFile = m->append_only;
  // An appended block cannot rewrite a general header at the beginning of the file.
  if (m->append_only) f->Flags.NoGeneralHeader = true;
  if (m->temporary) {
    f->Flags.TemporaryFile = true;
    *pErrorValue = RoutineSucceeded;
    return true;
  }
  if (!fname) return false;
  // A writer takes the file's lock before it looks at the file: what it finds is then what
  // the run before it left.
  if (!m->read_only && !take_guard(f, fname, m->existing != Existing::kAlways, pErrorValue))
    return false;
  bool refused = false;
  const int ctype = compression_to_open(f, fname, *m, &refused);
  if (refused) return false;
  if (ctype == UnCompressed) {
    f->Channel = open_plain(f, fname, *m);
    if (!f->Channel) return false;
  } else if (!open_compressed(f, fname, *m, ctype, pErrorValue)) {
    return false;
  }
  if (!set_channel_buffer(f, pErrorValue)) return false;
  *pErrorValue = RoutineSucceeded;
  return true;
}

enum class OpenResult {
  kOpened,
  kFailed,       // *pErrorValue says why
  kUnusableIds,  // block ids duplicated or missing: open again numbering blocks by position
};

// Scans an existing file into chains and blocks.
OpenResult scan_existing_file(DFile* f, int* pErrorValue) {
  if (!read_general_block(f)) {
    *pErrorValue = ErrorReadingGeneralBlock;
    return OpenResult::kFailed;
  }
  if (f->GeneralBlock->Flags.DiskBlockUsed) {
    f->LastBlockInFile = f->GeneralBlock;
    f->GeneralBlock->SequenceNumber = 1;
    f->NextSequenceNumber = 2;
  }
  for (;;) {
    switch (locate_block(f)) {
      case BlockScan::kFound:
        continue;
      case BlockScan::kEnd:
        return OpenResult::kOpened;
      case BlockScan::kDuplicatedId:
      case BlockScan::kMissingId:
        *pErrorValue = BlockIDDuplicaton;
        return OpenResult::kUnusableIds;
      case BlockScan::kError:
        *pErrorValue = ErrorLocatingBlocks;
        return OpenResult::kFailed;
    }
  }
}

// An append writes at the end of the file without taking its blocks in, but a new block
// behind a cut one completes the cut block with its own bytes, and one behind a damaged
// block is never reached by a scan: either way the image is lost. The file is scanned here
// into a stream of its own, numbering blocks by position (their ids do not matter), on a
// second descriptor of the file the append writes; a file that cannot be scanned at all is
// appended to as it always was. True, with *d, when the file ends inside a block or holds a
// damaged block behind its complete ones.
bool find_damage_before_append(const DFile* f, Damage* d) {
  std::FILE* ch = f->Channel.get();
  if (!ch || f->Flags.CompressBeforeClosing) return false;
  const int copy = fcntl(fileno(ch), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DFile scan;
  scan.Channel = OwnedFile(fdopen(copy, "rb"));
  if (!scan.Channel) {
    close(copy);
    return false;
  }
  scan.HasName = true;
  scan.Name = f->Name;
  scan.SequencingMode = "SequenceNumber";
  int err = RoutineSucceeded;
  if (!new_general_block(&scan) || scan_existing_file(&scan, &err) != OpenResult::kOpened)
    return false;
  return find_damage(&scan, d, true);
}

// Opens a file of this format on a new stream, *pstream. On any result but kOpened the
// stream is free again.
OpenResult open_as_ixa_file(const char* fname, const char* mode, const char* sequencing_mode,
                            int* pstream, int* pErrorValue) {
  *pstream = -1;
  const int stream = free_stream();
  if (stream < 0) {
    *pErrorValue = NoMoreStreamsAvailable;
    return OpenResult::kFailed;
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
    return OpenResult::kFailed;
  }
  if (!new_general_block(f)) {
    *pErrorValue = ErrorCreatingGeneralBlock;
    free_stream_entry(stream);
    return OpenResult::kFailed;
  }
  Damage damage;
  if (f->Flags.ExistingFile && f->Flags.AppendOnlyFile && find_damage_before_append(f, &damage)) {
    report_damage(f, damage);
    *pErrorValue = EndOfFileDetected;
    free_stream_entry(stream);
    return OpenResult::kFailed;
  }
  if (!f->Flags.ExistingFile || f->Flags.AppendOnlyFile || f->Flags.TemporaryFile) {
    f->GeneralBlock->Flags.HeaderChanged = true;
    *pstream = stream;
    return OpenResult::kOpened;
  }
  const OpenResult r = scan_existing_file(f, pErrorValue);
  if (r != OpenResult::kOpened) {
    free_stream_entry(stream);
    return r;
  }
  if (mode_is(mode, "old") && !f->LastBlockInFile) {
    *pErrorValue = CouldNotFindHeader;
    free_stream_entry(stream);
    return OpenResult::kFailed;
  }
  // A writer never adds blocks behind a block cut short: the gap would complete it.
  if (!f->Flags.ReadOnlyFile && !f->Flags.CompressBeforeClosing && find_damage(f, &damage, false)) {
    report_damage(f, damage);
    *pErrorValue = EndOfFileDetected;
    free_stream_entry(stream);
    return OpenResult::kFailed;
  }
  *pstream = stream;
  return OpenResult::kOpened;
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
  f->Channel.reset();
  release_guard(f);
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
T* find_by_key(std::vector<std::unique_ptr<T>>& items, std::string T::*name, const std::string& key,
               int mode) {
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
  auto& blocks = chain->Blocks;
  // Blocks mostly arrive in increasing order (a scan, a series being written, the frames of
  // a BSL set): one after the last is appended without a search.
  auto it = blocks.end();
  if (!blocks.empty() &&
      compare_keys(blocks.back()->BlockKey.c_str(), block_key.c_str(), kNumber) >= 0) {
    it = key_position(blocks, &DBlock::BlockKey, block_key, kNumber);
    if (it != blocks.end() &&
        compare_keys((*it)->BlockKey.c_str(), block_key.c_str(), kNumber) == 0)
      return it->get();
  }
  auto block = std::make_unique<DBlock>();
  block->BlockKey = block_key;
  block->Chain = chain;
  if (chain->File && chain->File->Flags.TemporaryFile) {
    block->Flags.InternalHeader = true;
    block->Flags.InternalData = true;
  }
  return blocks.insert(it, std::move(block))->get();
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
  block->Convert = StoredConversion{};
  std::vector<unsigned char>().swap(block->DataBuffer);
  RawBytes().swap(block->Raw);
  std::vector<unsigned char>().swap(block->ResultBuffer);
  block->DataLen = 0;
  block->RawLen = 0;
  block->Flags.ExternalDataAlloc = false;
}

bool load_block_header(DBlock* block) {
  DFile* f = block->Chain->File;
  std::FILE* ch = f->Channel.get();
  if (!ch) return false;
  if (std::fseek(ch, block->TextPos + 1, SEEK_SET) != 0) return false;
  SymbolList symbols;
  if (!get_symbol_list(ch, 1, &symbols)) return false;
  block->Symbols = std::move(symbols);
  block->Flags.HeaderExternal = false;
  return true;
}

namespace {

// Compresses the block's data into memory (block->Raw, block->RawLen); false, with the block
// marked bad, when they cannot be converted or compressed.
bool compress_into_memory(DBlock* block) {
  bool ok = true;
  try {
    block->Raw.resize(compressed_room(block->DataLen));
    // Compressed into memory: the stored form is needed whole.
    if (!materialize_conversion(block)) {
      std::fprintf(stderr, "%s conversion of the data failed\n", "ERROR: put_compressed_block");
      block->Flags.BadBlock = true;
      ok = false;
    }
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
  return ok;
}

// After a write: a data block on disk forgets its header and data (they are read again when
// needed), and the caller's array is never referenced beyond the call that wrote it.
void release_written_block(DBlock* block, bool general) {
  if (!general && block->Flags.DiskBlockUsed && !block->Flags.InternalHeader &&
      !block->Flags.HeaderChanged) {
    block->Symbols.clear();
    block->Flags.HeaderExternal = true;
    release_block_data(block);
    block->DataDim.clear();
    block->Flags.DataExternal = true;
  }
  if (block->Flags.ExternalDataAlloc) {
    block->Data = nullptr;
    block->Convert = StoredConversion{};
    std::vector<unsigned char>().swap(block->DataBuffer);
    block->DataLen = 0;
    block->Flags.ExternalDataAlloc = false;
  }
  RawBytes().swap(block->Raw);
  block->RawLen = 0;
}

}  // namespace

bool disk_write_block(DBlock* block, int* pErrorValue) {
  if (!block) return true;
  DFile* f = block->Chain->File;
  const bool general = is_general_block(block);
  const bool changed = block->Flags.HeaderChanged || block->Flags.DataChanged;
  bool ok = true;
  block->RawLen = 0;
  const bool compressed =
      changed && !block->Flags.BadBlock && block->Flags.DataChanged && !block->Flags.InternalData &&
      (block->DataCompression == GzipCompression || block->DataCompression == ZCompression) &&
      block->DataLen > 0;
  // A new block goes straight from the caller's array into the file, compressed on the way;
  // a block rewritten in place, or one at the end of an append-only file, is compressed into
  // memory first, as its header must be known before the data are written.
  const bool streamed = compressed && !general && can_stream_into_file(block);
  if (compressed && !streamed) ok = compress_into_memory(block);
  const bool skip = block->Flags.BadBlock || !changed || block->Flags.InternalHeader ||
                    (general && f->Flags.NoGeneralHeader);
  if (!skip) {
    if (streamed ? write_compressed_block(block)
                 : sync_data_block(block) && flush_data_block(block)) {
      block->Flags.HeaderChanged = false;
      block->Flags.DataChanged = false;
      if (!general) {
        update_block_count(f);
        note_complete_block(f);
      }
    } else {
      block->Flags.BadBlock = true;
      ok = false;
    }
  }
  release_written_block(block, general);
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

BlockLookup open_read_block(int stream, long DataNumber, int DataChain, DBlock** pblock,
                            int* pErrorValue) {
  int err = RoutineSucceeded;
  DFile* f = nullptr;
  std::string chain_key;
  std::string block_key;
  *pblock = nullptr;
  if (!address(stream, DataNumber, DataChain, &f, &chain_key, &block_key, &err)) {
    *pErrorValue = err;
    return BlockLookup::kError;
  }
  DChain* chain = search_data_chain(f, chain_key);
  DBlock* block = chain ? search_data_block(chain, block_key) : nullptr;
  if (!block) {
    *pErrorValue = CouldNotFindHeader;
    return BlockLookup::kNotFound;
  }
  if (!switch_active(f, block, &err)) {
    *pErrorValue = err;
    return BlockLookup::kError;
  }
  if (block->Flags.HeaderExternal && !block->Flags.InternalHeader) {
    if (!load_block_header(block)) {
      *pErrorValue = ReadDataError;
      return BlockLookup::kError;
    }
  }
  f->ActiveBlock = block;
  if (block != f->GeneralBlock) f->DataBlockActivated = true;
  *pblock = block;
  *pErrorValue = RoutineSucceeded;
  return BlockLookup::kFound;
}

bool open_write_block(int stream, long DataNumber, int DataChain, DBlock** pblock,
                      int* pErrorValue) {
  int err = RoutineSucceeded;
  DFile* f = nullptr;
  std::string chain_key;
  std::string block_key;
  *pblock = nullptr;
  if (!address(stream, DataNumber, DataChain, &f, &chain_key, &block_key, &err)) {
    *pErrorValue = err;
    return false;
  }
  if (f->Flags.ReadOnlyFile) {
    // Refused here, where the caller sees it: a change kept only in memory (or in the
    // inflated copy of a compressed file) would be lost without a word at close.
    *pErrorValue = FileIsNotWritable;
    return false;
  }
  if (DataChain == 0 && f->DataBlockActivated) {
    *pErrorValue = GeneralBlockNotFirst;
    return false;
  }
  DChain* chain = nullptr;
  DBlock* block = nullptr;
  try {
    chain = insert_data_chain(f, chain_key);
  } catch (const std::bad_alloc&) {
  }
  if (!chain) {
    *pErrorValue = CouldNotInsertChain;
    return false;
  }
  try {
    block = insert_data_block(chain, block_key);
  } catch (const std::bad_alloc&) {
  }
  if (!block) {
    *pErrorValue = CouldNotInsertBlock;
    return false;
  }
  if (!switch_active(f, block, &err)) {
    *pErrorValue = err;
    return false;
  }
  if (block->Flags.HeaderExternal) {
    // Writing into a block on disk starts from an empty header, but its binary part stays and
    // so do the keys that describe it: without them the kept data could not be read back. A
    // header that cannot be read is not replaced, as that would lose the data's description.
    if (!load_block_header(block)) {
      *pErrorValue = ReadDataError;
      return false;
    }
    keep_binary_part_keys(&block->Symbols);
  }
  f->ActiveBlock = block;
  if (block != f->GeneralBlock) f->DataBlockActivated = true;
  *pblock = block;
  *pErrorValue = RoutineSucceeded;
  return true;
}

DBlock* open_header_block_or_error(int stream, long DataNumber, int DataChain, bool given,
                                   int* pErrorValue, int* pstatus) {
  if (!given) {
    set_error(pErrorValue, pstatus, NoKeyGiven);
    return nullptr;
  }
  int err = RoutineSucceeded;
  DBlock* block = nullptr;
  if (open_read_block(stream, DataNumber, DataChain, &block, &err) != BlockLookup::kFound) {
    set_error(pErrorValue, pstatus, err);
    return nullptr;
  }
  return block;
}

DBlock* general_block_beside(DBlock* block) {
  DBlock* general = block->Chain->File->GeneralBlock;
  return general != block ? general : nullptr;
}

DBlock* open_write_block_or_error(int stream, long DataNumber, int DataChain, int* pErrorValue,
                                  int* pstatus) {
  int err = RoutineSucceeded;
  DBlock* block = nullptr;
  if (!open_write_block(stream, DataNumber, DataChain, &block, &err)) {
    set_error(pErrorValue, pstatus, err);
    return nullptr;
  }
  return block;
}

}  // namespace ixaio

using namespace ixaio;

namespace {

// The first byte of a plain file that may be a BSL header, or EOF; false when the file
// cannot be opened.
bool first_byte_of(const char* fname, int* c) {
  OwnedFile probe = OwnedFile::open(fname, "rb");
  if (!probe) return false;
  *c = peek_first_byte(probe.get());
  return true;
}

// Compresses the temporary image of a file opened compressed onto the file itself.
int compress_onto_file(DFile* f) {
  const char* prefix = "ERROR: ixa_close_data_file";
  const int method = compression_of_name(f->Name.c_str());
  if (method == UnCompressed) {
    std::fprintf(stderr, "%s >>%s<< is not the name of a compressed file\n", prefix,
                 f->Name.c_str());
    return CompressionError;
  }
  if (f->Flags.ReadOnlyFile) {
    std::fprintf(stderr, "%s File is read-only %s\n", prefix, f->Name.c_str());
    return FileIsNotWritable;
  }
  // A file that was there is replaced: compressed beside it and renamed over it.
  OwnedFile target = f->Guard.replace
                         ? open_replacement(f)
                         : OwnedFile::open(f->Name.c_str(), f->Flags.AppendOnlyFile ? "ab" : "wb+");
  if (!target) {
    // One string, not "%s" on the name: GCC 12 at -O3 wrongly sees a null argument there.
    const std::string message = std::string(prefix) + " fopen(" + f->Name + ",\"wb+\")\n";
    std::fputs(message.c_str(), stderr);
    return CouldNotOpenFile;
  }
  // Appending adds a member after the file's last one: on failure the file is cut back to
  // this length, as it was, instead of ending in part of a member.
  long keep = -1;
  if (f->Flags.AppendOnlyFile && std::fseek(target.get(), 0, SEEK_END) == 0) {
    keep = std::ftell(target.get());
  }
  std::FILE* image = f->Channel.get();
  std::fflush(image);
  std::rewind(image);
  int errval = 0;
  int rc = cmpr_deflatefile(target.get(), image, method, nullptr, &errval);
  if (rc == 0 && f->Guard.replace &&
      (std::fflush(target.get()) != 0 || fsync(fileno(target.get())) != 0)) {
    rc = -1;
    errval = -1;
  }
  if (target.close() != 0 && rc == 0) {
    rc = -1;
    errval = -1;
  }
  if (rc != 0 && keep >= 0 && truncate(f->Name.c_str(), keep) != 0) {
    std::fprintf(stderr, "%s could not cut %s back to %ld bytes\n", prefix, f->Name.c_str(), keep);
  }
  if (rc != 0) {
    std::fprintf(stderr, "%s cmpr_deflatefile errval=%d (%s)\n", prefix, errval,
                 cmpr_errval2string(errval));
    return CompressionError;
  }
  if (!commit_replacement(f)) return CouldNotCloseFile;
  return RoutineSucceeded;
}

}  // namespace

int ixa_open_data_file(const char* fname, const char* mode, int* pErrorValue, int* pstatus) {
  int err = RoutineSucceeded;
  int stream = -1;
  try {
    const bool may_be_bsl =
        mode_is(mode, "old") || mode_is(mode, "read") || mode_is(mode, "header");
    if (may_be_bsl && fname && compression_of_name(fname) == UnCompressed &&
        compression_of_content(fname) == UnCompressed) {
      int c = EOF;
      if (!first_byte_of(fname, &c)) {
        set_error(pErrorValue, pstatus, CouldNotOpenFile);
        return -1;
      }
      if (c != EOF && c != '{') {
        stream = open_as_bsl_file(fname, mode, &err);
        set_error(pErrorValue, pstatus, stream < 0 ? (err ? err : CannotOpenAsBslFile) : 0);
        return stream < 0 ? -1 : stream;
      }
    }
    if (open_as_ixa_file(fname, mode, "", &stream, &err) == OpenResult::kUnusableIds) {
      std::fprintf(stderr, "WARNING: Using sequence number, block ids and types could be wrong.\n");
      std::fprintf(stderr, "         Error data cannot be distinguished from image data\n");
      if (open_as_ixa_file(fname, mode, "SequenceNumber", &stream, &err) != OpenResult::kOpened &&
          err == BlockIDDuplicaton) {
        err = ErrorLocatingBlocks;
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
  // An existing compressed file that received no block is left as it was, not compressed
  // anew.
  const bool untouched = f->Flags.ExistingFile && f->Guard.replace && !f->Guard.complete;
  if (f->Flags.CompressBeforeClosing && !untouched) {
    const int cerr = compress_onto_file(f);
    if (cerr != RoutineSucceeded) {
      set_error(pErrorValue, pstatus, cerr);
      return 0;
    }
  }
  // A replacement reaches the disk before it takes the name.
  if (!f->Guard.temp.empty() && !f->Flags.CompressBeforeClosing && err == RoutineSucceeded &&
      (std::fflush(f->Channel.get()) != 0 || fsync(fileno(f->Channel.get())) != 0))
    err = CouldNotCloseFile;
  if (f->Channel.close() != 0 && err == RoutineSucceeded) err = CouldNotCloseFile;
  if (err == RoutineSucceeded && !f->Flags.CompressBeforeClosing && !commit_replacement(f))
    err = CouldNotCloseFile;
  // Closed as asked: a file this stream created stays, also without a block.
  if (err == RoutineSucceeded) f->Guard.created = false;
  free_stream_entry(stream);
  set_error(pErrorValue, pstatus, err);
  return err == RoutineSucceeded ? 1 : 0;
}

int ixa_abandon_data_file(int stream, int* pErrorValue, int* pstatus) {
  DFile* f = file_of(stream);
  if (!f || !f->Used) {
    set_error(pErrorValue, pstatus, RoutineSucceeded);
    return 0;
  }
  int err = RoutineSucceeded;
  f->ActiveBlock = nullptr;  // what is pending belongs to the image that failed
  // A compressed file of its own with complete blocks keeps them: they are compressed as at
  // closing. A compressed file that replaces another one is dropped with the old one kept.
  if (f->Flags.CompressBeforeClosing && f->Guard.complete && !f->Guard.replace) {
    err = compress_onto_file(f);
    if (err == RoutineSucceeded) f->Guard.created = false;
  } else if (f->Guard.complete && f->Guard.temp.empty()) {
    f->Guard.created = false;  // written in place: its complete blocks stay
  }
  f->Channel.reset();
  free_stream_entry(stream);
  set_error(pErrorValue, pstatus, err);
  return err == RoutineSucceeded ? 1 : 0;
}

int ixa_search_stream(const char* fname, const char* mode, int* pErrorValue, int* pstatus) {
  const bool no_name = !fname || !*fname;
  for (int i = 0; i < IxaMaxFiles; ++i) {
    const DFile* f = file_of(i);
    if (!f->Used) continue;
    const bool match =
        no_name ? (!f->HasName || f->Name.empty()) : (f->HasName && f->Name == fname);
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
