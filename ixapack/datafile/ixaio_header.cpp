// ixaio header text: symbol lists, value encoding and decoding, continuation keys, and
// reading a header from a file.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "ixaio_internal.h"
#include "strlib.h"

namespace ixaio {

namespace {

// Matches the same six characters as the C-locale isspace, without depending on the locale.
bool is_white(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Orders elements as locate and the sort in get_symbol_list expect, so that lower_bound can search
// the sorted part of a list.
bool key_less(const SElement& e, const char* key) {
  return compare_keys(e.Key.c_str(), key, kUpperCase) < 0;
}

// Keys that the header text cannot carry: they would end the key or the header early.
bool storable_key(const std::string& key) {
  // An empty key cannot be written, and a key starting with '#' would read back as a comment line.
  if (key.empty() || key[0] == '#') return false;
  bool printable = false;
  for (unsigned char c : key) {
    if (c == '=' || c == ';' || c == '{' || c == '}' || c == '\r' || c == '\n' || c == '\0')
      return false;
    // At least one printable, non-blank character is needed: a key of blanks alone is trimmed to
    // nothing by get_key.
    if (c > ' ' && c < 127) printable = true;
  }
  return printable;
}

// Builds the key that holds chunk number depth of a long text: for example "Title" and depth 2
// give "Title~2". Callers check the length of the result against IxaMaxKeyLen.
std::string continuation_key(const std::string& key, unsigned depth) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s%c%u", key.c_str(), '~', depth);
  return buf;
}

}  // namespace

// ---- Symbol lists ----------------------------------------------------------------------------

SElement* SymbolList::find(const char* key) {
  std::size_t where = 0;
  return locate(key, &where);
}

// Root entries sit unsorted at the front and are searched one by one; the rest is sorted and
// searched by lower_bound. On a miss, where receives the position that keeps the sorted part in
// order.
SElement* SymbolList::locate(const char* key, std::size_t* where) {
  for (std::size_t i = 0; i < root_count && i < items.size(); ++i) {
    if (compare_keys(items[i].Key.c_str(), key, kUpperCase) == 0) return &items[i];
  }
  *where = items.size();
  const std::size_t first = std::min(root_count, items.size());
  // Headers are mostly built in key order: a key after the last one goes to the end without
  // a search.
  if (first == items.size() || compare_keys(items.back().Key.c_str(), key, kUpperCase) < 0)
    return nullptr;
  // The binary search starts behind the root entries, since only the part after them is sorted.
  const auto it = std::lower_bound(items.begin() + static_cast<std::ptrdiff_t>(first), items.end(),
                                   key, key_less);
  *where = static_cast<std::size_t>(it - items.begin());
  if (it != items.end() && compare_keys(it->Key.c_str(), key, kUpperCase) == 0) return &*it;
  return nullptr;
}

// An existing key keeps its place and gets the new value; its read positions are reset because
// they no longer describe this value.
SElement* SymbolList::insert(const std::string& key, const std::string& raw_value) {
  std::size_t where = 0;
  if (SElement* e = locate(key.c_str(), &where)) {
    e->Value = raw_value;
    e->KeyPos = e->ValPos = 0;
    return e;
  }
  SElement e;
  e.Key = key;
  e.Value = raw_value;
  return &*items.insert(items.begin() + static_cast<std::ptrdiff_t>(where), std::move(e));
}

// Any earlier entry of the key, whether a root entry or a sorted one, is removed first. New root
// entries go to the very front, so they end up in reverse order of insertion.
SElement* SymbolList::insert_root(const std::string& key, const std::string& raw_value) {
  remove(key.c_str());
  SElement e;
  e.Key = key;
  e.Value = raw_value;
  ++root_count;
  return &*items.insert(items.begin(), std::move(e));
}

bool SymbolList::remove(const char* key) {
  SElement* e = find(key);
  if (!e) return false;
  std::size_t index = static_cast<std::size_t>(e - items.data());
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  // Keeps root_count equal to the number of root entries still at the front.
  if (index < root_count) --root_count;
  return true;
}

// ---- Value encoding ------------------------------------------------------------------------

std::size_t str2val(const std::string& text, std::size_t pos, std::size_t limit,
                    std::string* value) {
  // Encodes text from pos onward into at most limit characters and returns the index of the first
  // character not encoded. For example, "a;b" with limit 10 gives "a\:b" and returns 3.
  std::string enc;
  std::size_t i = pos;
  // A limit of at least 2 lets any two-character escape fit, so each call encodes at least one
  // character.
  if (limit < 2) limit = 2;
  while (i < text.size()) {
    const char c = text[i];
    const char* piece = nullptr;
    char single[2] = {c, '\0'};
    switch (c) {
      case '\r':
        piece = "\\r";
        break;  // kept as CR so that CR LF reads back as it was
      case '\n':
        piece = "\\l";
        break;
      case '{':
        piece = "\\(";
        break;
      case '}':
        piece = "\\)";
        break;
      case ';':
        piece = "\\:";
        break;
      case '\\':
        piece = "\\\\";
        break;
      default:
        piece = single;
        break;
    }
    const std::size_t len = std::strlen(piece);
    // A NUL ends the text: the returned index then points at the NUL.
    if (c == '\0') break;
    // A piece that would pass the limit is left for the next chunk whole, so an escape pair is
    // never split.
    if (enc.size() + len > limit) break;
    enc += piece;
    ++i;
    // A real line break after a line feed keeps long texts readable; it is not part of
    // the value.
    if (c == '\n' && enc.size() + 2 <= limit) enc += "\r\n";
  }
  // val2str strips leading and trailing blanks and a surrounding quote; wrapping the value in
  // quotes protects such characters. These two quotes come on top of limit.
  if (!enc.empty() && (is_white(static_cast<unsigned char>(enc.front())) || enc.front() == '"' ||
                       is_white(static_cast<unsigned char>(enc.back())) || enc.back() == '"')) {
    enc = "\"" + enc + "\"";
  }
  *value = std::move(enc);
  return i;
}

// Decodes a header value. The line breaks that str2val and breakval add are dropped. kept marks
// the end of text produced by escapes, which the final trim leaves alone. For example, "\" a\s\""
// gives " a ".
std::string val2str(const std::string& value) {
  const std::size_t n = value.size();
  std::size_t i = 0;
  while (i < n && is_white(static_cast<unsigned char>(value[i]))) ++i;
  if (i < n && value[i] == '"') ++i;
  std::string out;
  out.reserve(n - i);
  std::size_t kept = 0;  // text up to here came from escapes and is never trimmed
  for (; i < n; ++i) {
    const char c = value[i];
    if (c == '\r' || c == '\n') continue;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= n) break;  // a backslash at the very end is dropped
    const char d = value[++i];
    // A backslash before a line break is a continuation written by breakval: both disappear, and
    // CR LF counts as one break.
    if (d == '\r' || d == '\n') {  // line continuation
      if (d == '\r' && i + 1 < n && value[i + 1] == '\n') ++i;
      continue;
    }
    char r = d;
    switch (d) {
      case ':':
        r = ';';
        break;
      case ')':
        r = '}';
        break;
      case '(':
        r = '{';
        break;
      case 's':
        r = ' ';
        break;
      case 't':
        r = '\t';
        break;
      case 'f':
        r = '\f';
        break;
      case 'v':
        r = '\v';
        break;
      case 'n':
        r = '\n';
        break;
      case 'r':
        r = '\r';
        break;
      case 'l':
        r = '\n';
        break;
      // Any other escaped character stands for itself, so "\\" gives a single backslash.
      default:
        break;
    }
    out += r;
    kept = out.size();
  }
  while (out.size() > kept && is_white(static_cast<unsigned char>(out.back()))) out.pop_back();
  if (out.size() > kept && out.back() == '"') out.pop_back();
  return out;
}

// Wraps an encoded value into lines no longer than width, joined by backslash CR LF. The first
// line is shortened by key_len + 3. For example, width 80 and a key of 10 characters allow 67
// characters first and 80 after that.
std::string breakval(const std::string& value, std::size_t key_len, long width) {
  if (width <= 0) return value;
  // Tokens: escape pairs stay together; existing breaks and continuations are dropped.
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '\\' && i + 1 < value.size()) {
      const char d = value[i + 1];
      if (d == '\r' || d == '\n') {
        ++i;
        if (d == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
        continue;
      }
      tokens.push_back(value.substr(i, 2));
      ++i;
      continue;
    }
    tokens.push_back(std::string(1, c));
  }
  long first = width - static_cast<long>(key_len) - 3;
  std::size_t cap = static_cast<std::size_t>(first < 2 ? 2 : first);
  const std::size_t next_cap = static_cast<std::size_t>(width < 2 ? 2 : width);
  std::string out;
  std::string line;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const std::string& t = tokens[k];
    const bool last = k + 1 == tokens.size();
    // The last token never starts a break, so a value never ends in a continuation. A line is cut
    // after its last blank, or whole if it has none. The +1 leaves room for the backslash, and the
    // loop repeats while the rest is still too long.
    while (!last && !line.empty() && line.size() + t.size() + 1 > cap) {
      std::size_t blank = line.rfind(' ');
      std::size_t cut = blank == std::string::npos ? line.size() : blank + 1;
      out += line.substr(0, cut);
      out += "\\\r\n";
      line.erase(0, cut);
      cap = next_cap;
    }
    line += t;
  }
  out += line;
  return out;
}

// ---- Strings under keys ----------------------------------------------------------------------

bool insert_string(DBlock* block, const char* key_in, const std::string& text) {
  // The key is shortened by limit_key before it is checked and stored.
  if (!key_in) return false;
  const std::string key = limit_key(key_in);
  if (!storable_key(key)) return false;
  // A block on disk is rewritten where it stands: a header that outgrows its space is refused
  // here, while the caller can still react, and the header stays as it was.
  const bool in_place = block->Flags.DiskBlockFixed && !block->Flags.InternalHeader;
  SymbolList before;
  if (in_place) before = block->Symbols;
  const long width = settings().max_line_width;
  // A key that already contains '~' could collide with continuation keys, so it gets no
  // continuations: only its first chunk is stored.
  const bool can_continue = key.find('~') == std::string::npos;
  std::size_t pos = 0;
  unsigned depth = 0;
  // Each pass stores one chunk: under the key, then key~1, key~2 and so on, until the text or a
  // NUL in it ends.
  do {
    const std::string k = depth == 0 ? key : continuation_key(key, depth);
    if (depth > 0 && (!can_continue || k.size() > static_cast<std::size_t>(IxaMaxKeyLen))) break;
    // The raw value must stay readable (IxaMaxValLen) after quoting and wrapping.
    std::size_t limit = kMaxEncodedChunk;
    std::string raw;
    std::size_t next = pos;
    for (;;) {
      next = str2val(text, pos, limit, &raw);
      raw = breakval(raw, k.size(), width);
      // When quoting and wrapping make a chunk too long, the limit shrinks in proportion to the
      // overshoot and the chunk is encoded again. The floor of 16 guarantees the loop ends.
      if (raw.size() + 2 <= static_cast<std::size_t>(IxaMaxValLen) || limit <= 16) break;
      limit = limit * (IxaMaxValLen - 8) / (raw.size() + 2);
      if (limit < 16) limit = 16;
    }
    block->Symbols.insert(k, raw);
    pos = next;
    ++depth;
  } while (pos < text.size() && text[pos] != '\0');
  // Continuations left from an earlier, longer text are removed. For example, if the old text used
  // ~1 to ~3 and the new one uses only ~1, then ~2 and ~3 go, and the loop stops at the first key
  // that is missing.
  if (can_continue) {
    // A continuation key past the key length would compare equal to the key itself (only
    // the first IxaMaxKeyLen characters count) and remove it: none can exist, stop there.
    for (unsigned d = depth;; ++d) {
      const std::string old = continuation_key(key, d);
      if (old.size() > static_cast<std::size_t>(IxaMaxKeyLen) ||
          !block->Symbols.remove(old.c_str()))
        break;
    }
  }
  // The whole earlier list, continuations included, comes back, so a refused header is left
  // exactly as it was.
  if (in_place && !header_fits_in_place(block)) {
    block->Symbols = std::move(before);
    return false;
  }
  // String caches the part of text that was actually stored, which may be shorter than text.
  if (SElement* e = block->Symbols.find(key.c_str())) e->String = text.substr(0, pos);
  return true;
}

namespace {

// The keys that describe a block's binary part (as the data writer and the scan write and read
// them), apart from the dimensions "Dim_1", "Dim_2", ...
constexpr const char* kBinaryPartKeys[] = {
    "DataType",    "ByteOrder",        "DataRasterConfiguration", "DataValueOffset",
    "Compression", kKeyBinaryFileName, kKeyBinaryFilePosition,    kKeyBinaryFileSize,
};

bool describes_binary_part(const std::string& key_in) {
  // Continuation keys such as "Compression~1" are judged by the part before '~'.
  const std::string key = key_in.substr(0, key_in.find('~'));  // continuations go with it
  for (const char* k : kBinaryPartKeys) {
    if (compare_keys(key.c_str(), k, kUpperCase) == 0) return true;
  }
  constexpr std::size_t kDimLen = 4;  // "Dim_"
  // The "Dim_" prefix is compared without regard to case and must be followed by digits only:
  // "Dim_1" counts, but "Dim_" and "Dim_x" do not.
  if (key.size() <= kDimLen || strlib_ncasecmp(key.c_str(), "Dim_", kDimLen) != 0) return false;
  return std::all_of(key.begin() + kDimLen, key.end(),
                     [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Builds a new list in the same order. Root entries come first, so counting the kept ones among
// them leaves root_count a count of front entries.
void keep_binary_part_keys(SymbolList* symbols) {
  SymbolList kept;
  for (std::size_t i = 0; i < symbols->items.size(); ++i) {
    if (!describes_binary_part(symbols->items[i].Key)) continue;
    if (i < symbols->root_count) ++kept.root_count;
    kept.items.push_back(std::move(symbols->items[i]));
  }
  *symbols = std::move(kept);
}

// Joins the decoded values of the key and its continuations key~1, key~2 and so on, up to the
// first that is missing. Each chunk is decoded on its own, which works because str2val never
// splits an escape. The returned pointer refers to the element's String.
const std::string* search_string(DBlock* block, const char* key) {
  if (!block || !key) return nullptr;
  SElement* e = block->Symbols.find(key);
  if (!e) return nullptr;
  std::string s = val2str(e->Value);
  if (!std::strchr(key, '~')) {
    const std::string base = limit_key(key);
    for (unsigned d = 1;; ++d) {
      const std::string k = continuation_key(base, d);
      if (k.size() > static_cast<std::size_t>(IxaMaxKeyLen)) break;
      const SElement* c = block->Symbols.find(k.c_str());
      if (!c) break;
      s += val2str(c->Value);
    }
    e = block->Symbols.find(key);  // still valid: find does not change the list
  }
  e->String = std::move(s);
  return &e->String;
}

const std::string* search_general(DBlock* block, const char* key) {
  const std::string* s = search_string(block, key);
  // Format keys, and keys the block itself has, are never looked up in the file's general block.
  if (s || !block || is_format_key(key, false)) return s;
  DFile* f = block->Chain ? block->Chain->File : nullptr;
  // Also stops the general block from searching itself a second time.
  if (!f || !f->GeneralBlock || f->GeneralBlock == block) return nullptr;
  return search_string(f->GeneralBlock, key);
}

// Continuations are removed even when the key itself was missing. The result only tells whether
// the key was there.
bool remove_string(DBlock* block, const char* key) {
  if (!block || !key) return false;
  const bool found = block->Symbols.remove(key);
  if (!std::strchr(key, '~')) {
    const std::string base = limit_key(key);
    for (unsigned d = 1;; ++d) {
      if (!block->Symbols.remove(continuation_key(base, d).c_str())) break;
    }
  }
  return found;
}

// ---- Reading a header ------------------------------------------------------------------------

namespace {

struct Reader {
  std::FILE* f;
  long pos;               // offset of the next character
  // Lets a scan stop at a given offset as if the file ended there.
  long limit = LONG_MAX;  // reads end here as at the end of the file
  bool quiet = false;     // no messages: the caller treats a damaged text as its end
  // The last character read. A '#' starts a comment only right after a line feed read through this
  // reader.
  int prev = 0;
  int get() {
    if (pos >= limit) return EOF;
    // The library is single-threaded; the unlocked form keeps long headers cheap to read.
    int c = getc_unlocked(f);
    if (c != EOF) ++pos;
    return c;
  }
};

enum class KeyResult { kKey, kEnd, kError };

// Replaces EOF and NUL with a blank in error messages.
int shown(int c) { return c == EOF || c == '\0' ? ' ' : c; }

// Skips blanks, comment lines and stray ';'. A '}' ends the header only when LF or CR LF follows.
// Text ended by ';' or a line break before any '=' is skipped as a whole. Keys are cut silently at
// IxaMaxKeyLen characters, and white characters inside them become blanks.
KeyResult get_key(Reader& r, std::string* key, long* keypos) {
  for (;;) {
    int c = r.get();
    while (c != EOF && is_white(c)) {
      r.prev = c;
      c = r.get();
    }
    if (c == '#' && r.prev == '\n') {
      while ((c = r.get()) != EOF && c != '\n' && c != '\r') {
      }
      // A CR ending a comment is taken to be followed by LF, so one more character is consumed.
      if (c == '\r') r.get();
      r.prev = '\n';
      continue;
    }
    if (c == ';') {
      r.prev = c;
      continue;
    }
    if (c == '}') {
      int d = r.get();
      if (d == '\r') d = r.get();
      if (d != '\n') {
        if (!r.quiet) {
          std::fprintf(stderr, "\nERROR: position %ld, end marker \xB4%c\xB4 not followed by eol\n",
                       r.pos, '}');
        }
        return KeyResult::kError;
      }
      return KeyResult::kEnd;
    }
    key->clear();
    *keypos = r.pos - 1;
    bool ignored = false;
    for (;;) {
      if (c == '=') break;
      if (c == ';' || c == '\r' || c == '\n') {
        ignored = true;
        break;
      }
      if (c == '}' || c == EOF) {
        if (!r.quiet) {
          std::fprintf(stderr, "\nERROR: position %ld, '%c' read, separator '%c' not found\n",
                       r.pos, shown(c), '=');
        }
        return KeyResult::kError;
      }
      if (key->size() < static_cast<std::size_t>(IxaMaxKeyLen)) {
        key->push_back(is_white(c) ? ' ' : static_cast<char>(c));
      }
      c = r.get();
    }
    r.prev = c;
    if (ignored) continue;
    // Only one trailing blank is removed, the one before '='.
    if (!key->empty() && is_white(static_cast<unsigned char>(key->back()))) key->pop_back();
    return KeyResult::kKey;
  }
}

// Reads up to ';', which therefore can never appear inside a value. Characters past IxaMaxValLen
// are read but dropped. Reaching EOF before the ';' is an error.
bool get_val(Reader& r, std::string* value, long* valpos) {
  int c = r.get();
  while (c != EOF && is_white(c)) c = r.get();
  *valpos = r.pos - 1;
  value->clear();
  for (;;) {
    if (c == EOF) {
      if (!r.quiet) {
        std::fprintf(stderr, "\nERROR: position %ld,'%c' read, terminator '%c' not found\n", r.pos,
                     shown(c), ';');
      }
      return false;
    }
    if (c == ';') break;
    if (value->size() < static_cast<std::size_t>(IxaMaxValLen))
      value->push_back(static_cast<char>(c));
    c = r.get();
  }
  if (!value->empty() && is_white(static_cast<unsigned char>(value->back()))) value->pop_back();
  r.prev = ';';
  return true;
}

}  // namespace

bool get_symbol_list(std::FILE* channel, int level, SymbolList* symbols) {
  // pos starts at the stream position, so KeyPos and ValPos are offsets in the file.
  Reader r{channel, std::ftell(channel)};
  if (r.pos < 0) return false;
  std::vector<SElement> read;
  std::string key;
  std::string value;
  for (;;) {
    long keypos = 0;
    long valpos = 0;
    KeyResult k = get_key(r, &key, &keypos);
    if (k == KeyResult::kError) return false;
    if (k == KeyResult::kEnd) break;
    // At level 0, reading stops at the first key that is not a format key. The stream goes back to
    // that key so the caller can read on from there.
    if (level == 0 && !is_format_key(key.c_str())) {
      if (std::fseek(channel, keypos, SEEK_SET) != 0) return false;
      break;
    }
    if (!get_val(r, &value, &valpos)) return false;
    if (read.size() >= kMaxSymbolsPerHeader) {
      std::fprintf(stderr, "\nERROR: position %ld, more than %lu header values\n", r.pos,
                   static_cast<unsigned long>(kMaxSymbolsPerHeader));
      return false;
    }
    SElement e;
    e.Key = key;
    e.Value = value;
    e.KeyPos = keypos;
    e.ValPos = valpos;
    read.push_back(std::move(e));
  }
  // Sorting once keeps a header of many values from costing quadratic time; a later value
  // of an equal key replaces the earlier one.
  std::stable_sort(read.begin(), read.end(), [](const SElement& a, const SElement& b) {
    return compare_keys(a.Key.c_str(), b.Key.c_str(), kUpperCase) < 0;
  });
  std::vector<SElement> unique;
  unique.reserve(read.size());
  for (SElement& e : read) {
    if (!unique.empty() &&
        compare_keys(unique.back().Key.c_str(), e.Key.c_str(), kUpperCase) == 0) {
      // Of two entries whose keys compare equal, the value and positions of the later one are
      // kept: "A=1; A=2;" leaves "2".
      unique.back().Value = std::move(e.Value);
      unique.back().KeyPos = e.KeyPos;
      unique.back().ValPos = e.ValPos;
    } else {
      unique.push_back(std::move(e));
    }
  }
  // An empty list takes the sorted entries as they are; otherwise each entry is merged in,
  // replacing the value of a key that is already present.
  if (symbols->items.empty()) {
    symbols->items = std::move(unique);
    symbols->root_count = 0;
  } else {
    for (SElement& e : unique) {
      SElement* s = symbols->insert(e.Key, e.Value);
      s->KeyPos = e.KeyPos;
      s->ValPos = e.ValPos;
    }
  }
  return true;
}

// Scans quietly up to end and adds only format keys not yet in symbols, so existing values are
// never replaced. It stops at the first damaged text or end marker, and after at most
// kMaxSymbolsPerHeader pairs.
void gather_reserved_keys(std::FILE* channel, long end, SymbolList* symbols) {
  Reader r{channel, std::ftell(channel)};
  if (r.pos < 0 || r.pos >= end) return;
  r.limit = end;
  r.quiet = true;
  std::string key;
  std::string value;
  for (std::size_t read = 0; read < kMaxSymbolsPerHeader; ++read) {
    long keypos = 0;
    long valpos = 0;
    if (get_key(r, &key, &keypos) != KeyResult::kKey) return;
    if (!get_val(r, &value, &valpos)) return;
    if (!is_format_key(key.c_str()) || symbols->find(key.c_str())) continue;
    SElement* e = symbols->insert(key, value);
    e->KeyPos = keypos;
    e->ValPos = valpos;
  }
}

// Restores the stream position. Returns -1 if any ftell or fseek fails.
long file_size(std::FILE* channel) {
  long here = std::ftell(channel);
  if (here < 0 || std::fseek(channel, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(channel);
  if (std::fseek(channel, here, SEEK_SET) != 0) return -1;
  return size;
}

long search_header_end(std::FILE* channel, long start, std::uint64_t boundary) {
  if (start < 0) return -1;
  // With a boundary, a header may only end on a multiple of boundary past start, and its last four
  // bytes must be "\r\n}\n". For example, start 0 and boundary 512 check bytes 508 to 511, then
  // 1020 to 1023. A NUL in those bytes ends the search.
  if (boundary >= 4) {
    const long size = file_size(channel);
    if (size < 0) return -1;
    for (std::uint64_t end = static_cast<std::uint64_t>(start) + boundary;
         end <= static_cast<std::uint64_t>(size); end += boundary) {
      unsigned char tail[4];
      if (std::fseek(channel, static_cast<long>(end) - 4, SEEK_SET) != 0) return -1;
      if (std::fread(tail, 1, 4, channel) != 4) return -1;
      if (std::memchr(tail, 0, 4)) return -1;
      if (std::memcmp(tail, "\r\n}\n", 4) == 0) return static_cast<long>(end);
    }
    return -1;
  }
  // Without a boundary, bytes are scanned for '}' followed by LF or CR LF, and the offset just
  // past the LF is returned. For example, "a}\r\n" from 0 returns 4. A NUL or EOF ends the search
  // with -1.
  if (std::fseek(channel, start, SEEK_SET) != 0) return -1;
  long pos = start;
  int c = getc_unlocked(channel);
  while (c != EOF && c != '\0') {
    ++pos;
    if (c != '}') {
      c = getc_unlocked(channel);
      continue;
    }
    c = getc_unlocked(channel);
    if (c == EOF || c == '\0') return -1;
    ++pos;
    if (c == '\r') {
      c = getc_unlocked(channel);
      if (c == EOF || c == '\0') return -1;
      ++pos;
    }
    if (c == '\n') return pos;
    // not an end marker: look at this character again
    --pos;
  }
  return -1;
}

}  // namespace ixaio
