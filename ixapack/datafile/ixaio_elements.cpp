// ixaio header elements: single header values as text, float or integer, deleting keys, and
// the named header lists that carry the keys of one header into another.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ixaio.h"
#include "ixaio_internal.h"
#include "numio.h"

using namespace ixaio;

namespace {

// Finds the decoded value of a key. Result convention of the readers: 1 found (status 0) or
// block not made active (status 100); 0 block or key missing (status 100).
int read_value(int stream, long DataNumber, int DataChain, const char* keyword,
               const std::string** value, int* pErrorValue, int* pstatus) {
  *value = nullptr;
  // A null keyword is reported as NoKeyGiven before any block is looked up, so the stream is never
  // touched in that case.
  if (!keyword) {
    set_error(pErrorValue, pstatus, NoKeyGiven);
    return 0;
  }
  int err = RoutineSucceeded;
  DBlock* b = nullptr;
  const BlockLookup r = open_read_block(stream, DataNumber, DataChain, &b, &err);
  if (r == BlockLookup::kError) {
    set_error(pErrorValue, pstatus, err);
    return 1;
  }
  if (r == BlockLookup::kNotFound) {
    set_error(pErrorValue, pstatus, CouldNotFindHeader);
    return 0;
  }
  *value = search_general(b, keyword);
  if (!*value) {
    set_error(pErrorValue, pstatus, CouldNotFindSymbol);
    return 0;
  }
  set_error(pErrorValue, pstatus, RoutineSucceeded);
  return 1;
}

int write_value(int stream, long DataNumber, int DataChain, const char* keyword,
                const std::string& text, int* pErrorValue, int* pstatus) {
  if (!keyword) {
    set_error(pErrorValue, pstatus, NoKeyGiven);
    return 0;
  }
  DBlock* b = open_write_block_or_error(stream, DataNumber, DataChain, pErrorValue, pstatus);
  if (!b) return 0;
  // HeaderChanged is set only after the insert succeeds, so a failed insert leaves the block's
  // changed flag as it was.
  if (!insert_string(b, keyword, text)) {
    set_error(pErrorValue, pstatus, CouldNotInsertSymbol);
    return 0;
  }
  b->Flags.HeaderChanged = true;
  set_error(pErrorValue, pstatus, RoutineSucceeded);
  return 1;
}

// A null tail counts as all blanks; for example "12 \t" passes with tail at " \t", while "12x"
// fails at 'x'.
bool only_blanks(const char* tail) {
  while (tail && (*tail == ' ' || *tail == '\t')) ++tail;
  return !tail || !*tail;
}

// The float and integer readers: the value evaluated by parse(text, &tail, &errval), which
// must use up the text but for blanks. Same results as read_value.
template <typename T, typename Parse>
int read_number(int stream, long DataNumber, int DataChain, const char* keyword, T* Value,
                int* pErrorValue, int* pstatus, Parse parse) {
  try {
    const std::string* v = nullptr;
    int r = read_value(stream, DataNumber, DataChain, keyword, &v, pErrorValue, pstatus);
    // With no value found the reader's status is kept and its result returned unchanged; a value
    // is only parsed when one exists.
    if (!v) return r;
    int errval = 0;
    const char* tail = nullptr;
    const T number = parse(v->c_str(), &tail, &errval);
    // A conversion failure overwrites the status with NumberConversionFailed but still returns r,
    // which is 1 here, and leaves *Value untouched.
    if (errval != 0 || !only_blanks(tail)) {
      set_error(pErrorValue, pstatus, NumberConversionFailed);
      return r;
    }
    if (Value) *Value = number;
    return r;
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}

// ---- Named header lists ----------------------------------------------------------------------

struct HElement {
  std::string Key;
  std::string Value;
  bool Read = false;
  // Statistics kept per key across repeated reads into the list: the shortest and longest value
  // lengths seen, how often the key was stored, and how often its value actually changed.
  std::uint64_t StatMinValLen = 0;
  std::uint64_t StatMaxValLen = 0;
  std::uint64_t StatKeyUpdateCount = 0;
  std::uint64_t StatValueUpdateCount = 0;
};

struct HList {
  std::string Key;
  std::vector<HElement> Elements;  // sorted by compare_keys(kUpperCase)
};

// One function-local list set shared by every header list function and created on first use;
// pointers from find_list stay valid only until a list is added or erased.
std::vector<HList>& header_lists() {
  static std::vector<HList> lists;
  return lists;
}

HList* find_list(const char* name) {
  for (HList& l : header_lists()) {
    if (compare_keys(l.Key.c_str(), name, kUpperCase) == 0) return &l;
  }
  return nullptr;
}

void insert_header_element(HList* list, const std::string& key, const std::string& value) {
  auto& els = list->Elements;
  auto it =
      std::lower_bound(els.begin(), els.end(), key, [](const HElement& e, const std::string& k) {
        return compare_keys(e.Key.c_str(), k.c_str(), kUpperCase) < 0;
      });
  // A key that is new to the list is inserted at its lower_bound position, which keeps Elements
  // sorted for later binary searches.
  if (it == els.end() || compare_keys(it->Key.c_str(), key.c_str(), kUpperCase) != 0) {
    HElement e;
    e.Key = key;
    e.StatMinValLen = value.size();
    it = els.insert(it, std::move(e));
  }
  // Worked example: a new key stored with "abc" gets value count 1, key count 1, min 3, max 3;
  // storing "abcde" next gives value count 2, key count 2, min 3, max 5; storing "abcde" again
  // raises only the key count.
  if (it->Value != value) ++it->StatValueUpdateCount;
  it->Value = value;
  ++it->StatKeyUpdateCount;
  it->StatMinValLen = std::min<std::uint64_t>(it->StatMinValLen, value.size());
  it->StatMaxValLen = std::max<std::uint64_t>(it->StatMaxValLen, value.size());
}

// Copies every key of a block (continuations joined, "IXA_" keys left out) into a list.
void copy_block_keys(DBlock* b, HList* list) {
  // All key names are gathered first, and each value is then fetched by name through
  // search_string.
  std::vector<std::string> keys;
  for (const SElement& e : b->Symbols.items) {
    if (is_format_key(e.Key.c_str(), false)) continue;
    if (continuation_depth(e.Key.c_str()) > 0) continue;
    keys.push_back(e.Key);
  }
  for (const std::string& k : keys) {
    if (const std::string* v = search_string(b, k.c_str())) insert_header_element(list, k, *v);
  }
}

}  // namespace

int ixa_read_header_line(int stream, long DataNumber, int DataChain, const char* keyword,
                         char* Value, int* pErrorValue, int* pstatus) {
  try {
    const std::string* v = nullptr;
    int r = read_value(stream, DataNumber, DataChain, keyword, &v, pErrorValue, pstatus);
    if (v && Value) {
      // The copy is cut at IxaMaxLinLen characters and then terminated, so Value must have room
      // for IxaMaxLinLen + 1 chars.
      std::size_t n = std::min<std::size_t>(v->size(), IxaMaxLinLen);
      std::memcpy(Value, v->data(), n);
      Value[n] = '\0';
    }
    return r;
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}

int ixa_read_header_string(int stream, long DataNumber, int DataChain, const char* keyword,
                           const char** String, int* pErrorValue, int* pstatus) {
  try {
    const std::string* v = nullptr;
    int r = read_value(stream, DataNumber, DataChain, keyword, &v, pErrorValue, pstatus);
    // String receives a pointer into the block's own storage, or null when no value was found;
    // nothing is copied.
    if (String) *String = v ? v->c_str() : nullptr;
    return r;
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}

int ixa_read_header_float(int stream, long DataNumber, int DataChain, const char* keyword,
                          float* Value, int* pErrorValue, int* pstatus) {
  return read_number(stream, DataNumber, DataChain, keyword, Value, pErrorValue, pstatus,
                     [](const char* text, const char** tail, int* errval) {
                       // The number is parsed as a double and narrowed to float, so a value
                       // outside float range turns to infinity without any conversion error.
                       return static_cast<float>(num_str2double(text, tail, errval));
                     });
}

int ixa_read_header_long(int stream, long DataNumber, int DataChain, const char* keyword,
                         long* Value, int* pErrorValue, int* pstatus) {
  return read_number(stream, DataNumber, DataChain, keyword, Value, pErrorValue, pstatus,
                     num_str2long);
}

int ixa_write_header_line(int stream, long DataNumber, int DataChain, const char* keyword,
                          const char* Value, int* pErrorValue, int* pstatus) {
  try {
    // A null Value is written as an empty string, which creates the key with no text instead of
    // failing.
    return write_value(stream, DataNumber, DataChain, keyword, Value ? Value : "", pErrorValue,
                       pstatus);
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}

int ixa_write_header_string(int stream, long DataNumber, int DataChain, const char* keyword,
                            const char* Value, int* pErrorValue, int* pstatus) {
  return ixa_write_header_line(stream, DataNumber, DataChain, keyword, Value, pErrorValue, pstatus);
}

int ixa_write_header_unit(int stream, long DataNumber, int DataChain, const char* keyword,
                          float Value, const char* unit, int* pErrorValue, int* pstatus) {
  char buffer[IxaMaxLinLen + 1];
  int errval = 0;
  // Any failure of num_double2str is reported as NumberConversionFailed, and nothing is written to
  // the header.
  if (!num_double2str(buffer, sizeof buffer, Value, unit, IxaNDigitsFloat, &errval)) {
    set_error(pErrorValue, pstatus, NumberConversionFailed);
    return 0;
  }
  return ixa_write_header_line(stream, DataNumber, DataChain, keyword, buffer, pErrorValue,
                               pstatus);
}

int ixa_write_header_float(int stream, long DataNumber, int DataChain, const char* keyword,
                           float Value, int* pErrorValue, int* pstatus) {
  return ixa_write_header_unit(stream, DataNumber, DataChain, keyword, Value, nullptr, pErrorValue,
                               pstatus);
}

int ixa_write_header_long(int stream, long DataNumber, int DataChain, const char* keyword,
                          long Value, int* pErrorValue, int* pstatus) {
  char buffer[32];
  // 32 chars hold any long written with "%ld", since a 64-bit long needs at most 20 chars
  // including its sign.
  std::snprintf(buffer, sizeof buffer, "%ld", Value);
  return ixa_write_header_line(stream, DataNumber, DataChain, keyword, buffer, pErrorValue,
                               pstatus);
}

int ixa_delete_key(int stream, long DataNumber, int DataChain, const char* keyword,
                   int* pErrorValue, int* pstatus) {
  try {
    if (!keyword) {
      set_error(pErrorValue, pstatus, NoKeyGiven);
      return 0;
    }
    // Keys that is_format_key accepts are refused with CouldNotDeleteString, so they cannot be
    // deleted through this call.
    if (is_format_key(keyword)) {
      set_error(pErrorValue, pstatus, CouldNotDeleteString);
      return 0;
    }
    int err = RoutineSucceeded;
    DBlock* b = nullptr;
    const BlockLookup r = open_read_block(stream, DataNumber, DataChain, &b, &err);
    if (r == BlockLookup::kError) {
      set_error(pErrorValue, pstatus, err);
      return 0;
    }
    // On a read-only file the delete is refused only when the key exists; deleting a missing key
    // there still succeeds.
    if (r == BlockLookup::kFound && b->Chain->File->Flags.ReadOnlyFile &&
        search_string(b, keyword)) {
      // Taken from memory only, the key would come back with the next reader of the file.
      set_error(pErrorValue, pstatus, FileIsNotWritable);
      return 0;
    }
    // A missing block or a missing key still returns 1 with success status, so deleting is
    // idempotent; HeaderChanged is raised only when something was actually removed.
    if (r == BlockLookup::kFound && remove_string(b, keyword)) b->Flags.HeaderChanged = true;
    set_error(pErrorValue, pstatus, RoutineSucceeded);
    return 1;
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}

int ixa_new_header(const char* header_key) {
  if (!header_key) return 0;
  try {
    // Calling this for a name that already exists empties that list and keeps its entry, so a
    // second call acts as a reset.
    if (HList* l = find_list(header_key)) {
      l->Elements.clear();
      return 1;
    }
    HList l;
    l.Key = header_key;
    header_lists().push_back(std::move(l));
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int ixa_free_header(const char* header_key) {
  auto& lists = header_lists();
  // A null name drops every list; otherwise the first list that matches under compare_keys is
  // erased, and 0 means none matched.
  if (!header_key) {
    lists.clear();
    return 1;
  }
  for (auto it = lists.begin(); it != lists.end(); ++it) {
    if (compare_keys(it->Key.c_str(), header_key, kUpperCase) == 0) {
      lists.erase(it);
      return 1;
    }
  }
  return 0;
}

int ixa_read_header(int stream, long DataNumber, int DataChain, const char* header_key,
                    int* pErrorValue, int* pstatus) {
  HList* list = nullptr;
  try {
    DBlock* b = open_header_block_or_error(stream, DataNumber, DataChain, header_key != nullptr,
                                           pErrorValue, pstatus);
    if (!b) return 0;
    list = find_list(header_key);
    if (!list) {
      // find_list is called again after ixa_new_header, because push_back may move the lists and
      // invalidate any pointer held from before.
      if (!ixa_new_header(header_key) || !(list = find_list(header_key))) {
        set_error(pErrorValue, pstatus, CouldNotCreateHeader);
        return 0;
      }
    }
    // The neighbouring general block is copied first and the block itself second, so a key present
    // in both ends up holding the block's own value.
    if (DBlock* general = general_block_beside(b)) copy_block_keys(general, list);
    copy_block_keys(b, list);
    set_error(pErrorValue, pstatus, RoutineSucceeded);
    return 1;
  } catch (const std::bad_alloc&) {
    // On allocation failure the list is emptied so it never holds a partial copy, and the error is
    // reported as CouldNotReadHeader.
    if (list) list->Elements.clear();
    set_error(pErrorValue, pstatus, CouldNotReadHeader);
    return 0;
  }
}

int ixa_write_header(int stream, long DataNumber, int DataChain, const char* header_key,
                     int* pErrorValue, int* pstatus) {
  try {
    HList* list = header_key ? find_list(header_key) : nullptr;
    if (!list) {
      set_error(pErrorValue, pstatus, CouldNotFindHeaderKey);
      return 0;
    }
    DBlock* b = open_write_block_or_error(stream, DataNumber, DataChain, pErrorValue, pstatus);
    if (!b) return 0;
    // Elements are written in their sorted order; HeaderChanged is set after each successful
    // insert, so a failure partway leaves the keys already written marked as changed.
    for (const HElement& e : list->Elements) {
      if (!insert_string(b, e.Key.c_str(), e.Value)) {
        set_error(pErrorValue, pstatus, CouldNotInsertSymbol);
        return 0;
      }
      b->Flags.HeaderChanged = true;
    }
    set_error(pErrorValue, pstatus, RoutineSucceeded);
    return 1;
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}
