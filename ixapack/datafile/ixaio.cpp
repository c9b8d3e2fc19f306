// ixaio: error texts, settings, identification and the key comparison used by every list.
#include "ixaio.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cmpr.h"
#include "ixaio_convert.h"
#include "ixaio_internal.h"
#include "numio.h"
#include "raster.h"
#include "strlib.h"

namespace {

// Names of the error values, indexed by value + 1 (RoutineFailed is -1).
constexpr const char* kErrorNames[] = {
    "RoutineFailed",
    "RoutineSucceeded",
    "CouldNotMallocMemory",
    "CouldNotFreeHeaders",
    "CouldNotGetBinaryArray",
    "NoMoreStreamsAvailable",
    "InvalidStream",
    "CouldNotOpenFile",
    "EndOfFileDetected",
    "CompressionError",
    "CouldNotFindHeader",
    "CouldNotFindSymbol",
    "BadSizeDefinition",
    "BadDataBlock",
    "CouldNotFindKeyword",
    "WriteDataError",
    "ReadDataError",
    "NoFileOpen",
    "NotOlmaDataFile",
    "NoDataBlocksFound",
    "BlockIDDuplicaton",
    "ExternalData",
    "FileIsNotWritable",
    "FileIsNotOpened",
    "IncompatibleOpeningModes",
    "CouldNotCloseFile",
    "CouldNotCloseBlock",
    "CouldNotInsertChain",
    "CouldNotInsertBlock",
    "CouldNotInsertSymbol",
    "MissingKeyDefinition",
    "GeneralBlockNotFirst",
    "ErrorCreatingGeneralBlock",
    "ErrorReadingGeneralBlock",
    "ErrorLocatingBlocks",
    "CouldNotSetBuffer",
    "NumberConversionFailed",
    "DataConversionFailed",
    "DataBufferTooSmall",
    "MissingArrayDimensions",
    "NotNdData",
    "Not2dData",
    "CouldNotWriteDimension",
    "CouldNotReadDimension",
    "CouldNotWriteBinary",
    "CannotReOpenGeneralBlock",
    "CannotOpenAsBslFile",
    "CouldNotInsertElement",
    "CouldNotDeleteString",
    "CouldNotFindHeaderKey",
    "CouldNotCreateHeader",
    "CouldNotReadGeneralHeader",
    "CouldNotReadHeader",
    "CouldNotFindStatParamKey",
    "CouldNotUpdateChainInfo",
    "CouldNotUpdateFileInfo",
    "NoKeyGiven",
};
static_assert(std::size(kErrorNames) == NoKeyGiven + 2, "one name per error value");

constexpr std::size_t kErrorTextSize = 512;

// The header character set is ASCII and no locale is ever set, so the tests are spelled out
// here: key comparison sits under every header lookup and must stay cheap.
bool graph_char(unsigned char c) { return c > ' ' && c < 127; }
unsigned char upper_char(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// Walks a key as it is compared: the printable non-blank characters of its first 64, up to a
// continuation "~", one at a time, so that two keys compare without being copied. next()
// gives 0 at the end of the kept text; the continuation is then known: depth 0 without "~",
// the number after it, or -1 when malformed, and the tail after "~" (to order malformed ones
// among themselves).
class KeyWalker {
 public:
  KeyWalker(const char* key, bool upper) : key_(key), upper_(upper) {}
  unsigned char next() {
    while (key_ && !done_) {
      if (!key_[i_] || i_ >= static_cast<std::size_t>(IxaMaxKeyLen)) break;
      const unsigned char c = static_cast<unsigned char>(key_[i_++]);
      if (c == '~') {
        tail_ = key_ + i_;
        depth_ = ixaio::continuation_depth(key_);
        break;
      }
      if (graph_char(c)) return upper_ ? upper_char(c) : c;
    }
    done_ = true;
    return 0;
  }
  long depth() const { return depth_; }
  const char* tail() const { return tail_; }

 private:
  const char* key_;
  bool upper_;
  bool done_ = false;
  std::size_t i_ = 0;
  long depth_ = 0;
  const char* tail_ = nullptr;
};

// The kept text of a key, copied whole: block numbers compare on it as numbers.
struct ReducedKey {
  char text[IxaMaxKeyLen + 1];
  std::size_t len = 0;
};

void reduce_key(KeyWalker* walker, ReducedKey* r) {
  r->len = 0;
  for (unsigned char c; (c = walker->next()) != 0;) r->text[r->len++] = static_cast<char>(c);
  r->text[r->len] = '\0';
}

int sign_of(int v) { return (v > 0) - (v < 0); }

// Compares two block keys as signed decimal numbers of any length: after the sign and the
// leading zeros, the shorter digit string counts as padded on the left with "0", so digit
// strings compare by value; keys with other characters still get a consistent order.
int compare_numbers(const char* a, const char* b) {
  auto split = [](const char* s, bool* negative) {
    *negative = false;
    if (*s == '+' || *s == '-') {
      *negative = *s == '-';
      ++s;
    }
    while (*s == '0') ++s;
    return *s ? s : "0";
  };
  bool neg_a = false;
  bool neg_b = false;
  const char* da = split(a, &neg_a);
  const char* db = split(b, &neg_b);
  if (neg_a != neg_b) return neg_a ? -1 : 1;
  std::size_t la = std::strlen(da);
  std::size_t lb = std::strlen(db);
  int r = 0;
  if (la != lb) {
    // The longer text does not start with "0", so the first position decides: a digit there
    // makes the longer number the larger, a character below "0" (such as "." or a second
    // sign) the smaller.
    std::size_t n = std::max(la, lb);
    for (std::size_t i = 0; i < n; ++i) {
      char ca = i < n - la ? '0' : da[i - (n - la)];
      char cb = i < n - lb ? '0' : db[i - (n - lb)];
      if (ca != cb) {
        r = static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        break;
      }
    }
  } else {
    r = sign_of(std::strcmp(da, db));
  }
  return neg_a ? -r : r;
}

}  // namespace

namespace ixaio {

Settings& settings() {
  static Settings s;
  return s;
}

int& debug_level() {
  static int level = 0;
  return level;
}

bool is_format_key(const char* key, bool nocase) {
  if (!key) return false;
  return nocase ? strlib_ncasecmp(key, "IXA_", 4) == 0 : std::strncmp(key, "IXA_", 4) == 0;
}

long continuation_depth(const char* key) {
  if (!key) return 0;
  const char* tilde = std::strchr(key, '~');
  if (!tilde) return 0;
  const char* p = tilde + 1;
  if (!*p) return -1;
  long depth = 0;
  for (; *p; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    if (depth > 100000000) return -1;
    depth = depth * 10 + (*p - '0');
  }
  return depth > 0 ? depth : -1;
}

int compare_keys(const char* a, const char* b, int mode) {
  if (mode < kCaseSensitive || mode > kNumber) {
    std::fprintf(stderr, "ERROR: Unknown sortmode\n");
    std::exit(-1);
  }
  bool fa = is_format_key(a);
  bool fb = is_format_key(b);
  if (fa != fb) return fa ? -1 : 1;
  KeyWalker wa(a, mode != kCaseSensitive);
  KeyWalker wb(b, mode != kCaseSensitive);
  if (mode == kNumber) {
    ReducedKey ra;
    ReducedKey rb;
    reduce_key(&wa, &ra);
    reduce_key(&wb, &rb);
    const int r = compare_numbers(ra.text, rb.text);
    if (r != 0) return r;
  } else {
    for (;;) {
      const unsigned char ca = wa.next();
      const unsigned char cb = wb.next();
      if (ca != cb) return ca < cb ? -1 : 1;
      if (ca == 0) break;
    }
  }
  const long depth_a = wa.depth();
  const long depth_b = wb.depth();
  const char* tail_a = wa.tail();
  const char* tail_b = wb.tail();
  if (depth_a == depth_b) {
    if (depth_a < 0) return sign_of(std::strcmp(tail_a, tail_b));
    return 0;
  }
  if (depth_a < 0) return 1;
  if (depth_b < 0) return -1;
  return depth_a < depth_b ? -1 : 1;
}

std::string limit_key(const char* key) {
  std::string k = key ? key : "";
  if (k.size() > static_cast<std::size_t>(IxaMaxKeyLen)) {
    std::fprintf(stderr, "\nWARNING: The length %lu of %10s... exceeds %lu\n",
                 static_cast<unsigned long>(k.size()), k.c_str(),
                 static_cast<unsigned long>(IxaMaxKeyLen));
    k.resize(IxaMaxKeyLen);
  }
  return k;
}

}  // namespace ixaio

char* ixa_report_data_error(int ErrorValue) {
  char* text = static_cast<char*>(std::malloc(kErrorTextSize));
  if (!text) return nullptr;
  if (ErrorValue >= RoutineFailed && ErrorValue <= NoKeyGiven) {
    std::snprintf(text, kErrorTextSize, "\n%s\n", kErrorNames[ErrorValue + 1]);
  } else {
    std::snprintf(text, kErrorTextSize, "\n%s : %d\n", "UnknownErrorValue", ErrorValue);
  }
  return text;
}

int ixa_general_block(int writetodisk) {
  ixaio::settings().write_general_block = writetodisk != 0;
  return 0;
}

int ixa_set_minimumheadersize(long size) {
  ixaio::settings().minimum_header_size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  return 0;
}

void ixa_set_write_progress(IxaWriteProgress progress) {
  ixaio::settings().write_progress = progress;
  cmpr_set_progress(progress);
}

int ixa_set_max_line_width(long width) {
  ixaio::settings().max_line_width = width > 0 ? width : 0;
  return 0;
}

int ixa_set_datatype(int DataType) {
  ixaio::settings().output_data_type = DataType;
  return 0;
}

int ixa_set_datacompression(int DataCompression) {
  ixaio::settings().output_compression = DataCompression;
  return 0;
}

int ixa_set_datavalueoffset(long DataValueOffset) {
  ixaio::settings().output_value_offset = DataValueOffset;
  return 0;
}

int ixa_set_bsl_input_byteorder(int ByteOrder) {
  ixaio::settings().bsl_input_byte_order = ByteOrder;
  return 0;
}

const char* ixa_dataformat_version(void) { return ixaio::kDataFormatVersion; }
const char* ixa_libversion(void) { return "E2.269_linux64"; }
const char* ixaio_version(void) { return "ixaio : V2.55 2016-03-30 (E2.269_linux64)"; }

void ixaio_debug(int flag) {
  ixaio::debug_level() = flag;
  cmpr_debug(flag);
  raster_debug(flag);
  numio_debug(flag);
}
