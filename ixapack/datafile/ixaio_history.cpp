// ixaio_history: the command-line history of the data-file library.
//
// A history block collects the command line of the current run word by word and keeps the
// history lines read from an input header ("History-1", "History-2", ...). Writing puts the
// command line under the next free history key and the read lines under their own keys, so
// that every output header carries the processing history of its data.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ixaio.h"
#include "ixaio_convert.h"
#include "ixaio_internal.h"

namespace {

// A history line holds at most IxaMaxValLen characters: the longest value a header gives
// back. The command-line buffer is that plus its terminator.
constexpr std::size_t kMaxHistoryLen = IxaMaxValLen;
constexpr std::size_t kArgvLineSize = kMaxHistoryLen + 1;
constexpr const char* kArgvKey = "_argv_key";
constexpr const char* kHistoryKeyPrefix = "History-";
constexpr const char* kNeedQuotes = "()[]{}*";

// One history line. `line` never holds more than size - 1 characters.
struct HSymb {
  std::string key;
  std::string line;
  std::size_t size = 0;      // buffer size in bytes, terminator included
  int required = 1;          // the next word added is required
  std::size_t shortlen = 0;  // length up to the last required word added
};

struct HBlock {
  std::string key;
  std::vector<HSymb> history_line_root;    // read lines, in key number order
  std::optional<HSymb> history_argv_root;  // the command line of this run
  std::string current_history_line_key;    // where the command line will be written
};

// The history blocks of the process (single-threaded library).
std::vector<HBlock>& history_blocks() {
  static std::vector<HBlock> blocks;
  return blocks;
}

HBlock* search_history_block(const char* history_key) {
  if (history_key == nullptr) return nullptr;
  for (HBlock& block : history_blocks())
    if (ixaio::compare_keys(block.key.c_str(), history_key, ixaio::kUpperCase) == 0) return &block;
  return nullptr;
}

HSymb* argv_line(const char* history_key) {
  HBlock* block = search_history_block(history_key);
  return (block != nullptr && block->history_argv_root) ? &*block->history_argv_root : nullptr;
}

// Appends a word: a separating blank when the line has text and room, then as much of the
// word as fits. A word added while `required` is set moves the shortening mark behind it;
// the flag then returns to required.
void history_line_add(HSymb* symb, const char* word, std::size_t word_len) {
  const std::size_t capacity = symb->size > 0 ? symb->size - 1 : 0;
  if (!symb->line.empty() && symb->line.size() < capacity) symb->line.push_back(' ');
  const std::size_t room = capacity - std::min(capacity, symb->line.size());
  symb->line.append(word, std::min(word_len, room));
  if (symb->required) symb->shortlen = symb->line.size();
  symb->required = 1;
}

bool needs_quotes(const char* argument) {
  if (argument[0] == '"') return false;
  if (argument[0] == '\0') return true;
  for (const char* p = argument; *p != '\0'; ++p)
    if (std::isspace(static_cast<unsigned char>(*p)) || std::strchr(kNeedQuotes, *p) != nullptr)
      return true;
  return false;
}

void trace(const char* routine, const char* history_key, int result) {
  if (ixaio::debug_level())
    std::printf("%s (%s) END (result=%d)\n", routine, history_key ? history_key : "(null)", result);
}

}  // namespace

int ixa_history_new(const char* history_key) {
  if (history_key == nullptr) return 0;
  try {
    HBlock* block = search_history_block(history_key);
    if (block == nullptr) {
      history_blocks().push_back(HBlock{});
      block = &history_blocks().back();
      block->key = history_key;
    }
    block->history_line_root.clear();
    HSymb argv;
    argv.key = kArgvKey;
    argv.size = kArgvLineSize;
    argv.line.reserve(kMaxHistoryLen);
    block->history_argv_root = std::move(argv);
    block->current_history_line_key = std::string(kHistoryKeyPrefix) + "1";
  } catch (const std::bad_alloc&) {
    trace("ixa_history_new", history_key, 0);
    return 0;
  }
  trace("ixa_history_new", history_key, 1);
  return 1;
}

int ixa_history_argv(const char* history_key, const char* argument) {
  HSymb* symb = argv_line(history_key);
  if (symb == nullptr || argument == nullptr) return 0;
  try {
    if (needs_quotes(argument)) {
      // Built by appends: GCC 12 at -O3 warns (-Wrestrict, a false positive) on the
      // "\"" + std::string + "\"" chain.
      std::string quoted;
      quoted.reserve(std::strlen(argument) + 2);
      quoted.append(1, '"').append(argument).append(1, '"');
      history_line_add(symb, quoted.c_str(), quoted.size());
    } else {
      history_line_add(symb, argument, std::strlen(argument));
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int ixa_history_argv_noquotes(const char* history_key, const char* argument) {
  HSymb* symb = argv_line(history_key);
  if (symb == nullptr || argument == nullptr) return 0;
  try {
    history_line_add(symb, argument, std::strlen(argument));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int ixa_history_skip(const char* history_key) {
  HSymb* symb = argv_line(history_key);
  if (symb == nullptr) return 0;
  symb->required = 0;
  return 1;
}

int ixa_history_take(const char* history_key) {
  HSymb* symb = argv_line(history_key);
  if (symb == nullptr) return 0;
  symb->required = 1;
  return 1;
}

int ixa_history_argv_shorten(const char* history_key) {
  HSymb* symb = argv_line(history_key);
  if (symb == nullptr) return 0;
  symb->line.resize(std::min(symb->shortlen, symb->line.size()));
  return 1;
}

const char* ixa_history_argv_text(const char* history_key) {
  const HSymb* symb = argv_line(history_key);
  return symb != nullptr ? symb->line.c_str() : nullptr;
}

const char* ixa_history_current_key(const char* history_key) {
  const HBlock* block = search_history_block(history_key);
  return block != nullptr ? block->current_history_line_key.c_str() : nullptr;
}

int ixa_read_header_history(int stream, long DataNumber, int DataChain, const char* history_key,
                            int* pErrorValue, int* pstatus) {
  ixaio::set_error(pErrorValue, pstatus, RoutineSucceeded);
  HBlock* block = search_history_block(history_key);
  if (block == nullptr) {
    ixaio::set_error(pErrorValue, pstatus, RoutineSucceeded, ixaio::kStatusError);
    trace("ixa_read_header_history", history_key, 0);
    return 0;
  }
  block->history_line_root.clear();
  try {
    for (unsigned long n = 1;; ++n) {
      char key[IxaMaxKeyLen + 1];
      std::snprintf(key, sizeof key, "%s%lu", kHistoryKeyPrefix, n);
      const char* value = nullptr;
      int error_value = RoutineSucceeded;
      int status = 0;
      const int found =
          ixa_read_header_string(stream, DataNumber, DataChain, key, &value, &error_value, &status);
      if (found && status == 0) {
        HSymb line;
        line.key = key;
        if (value != nullptr) line.line.assign(value, strnlen(value, kMaxHistoryLen));
        line.size = line.line.size() + 1;
        block->history_line_root.push_back(std::move(line));
        continue;
      }
      if (!found && error_value == CouldNotFindSymbol) {
        // The first missing number is where this run's line goes.
        block->current_history_line_key = key;
        break;
      }
      block->history_line_root.clear();
      ixaio::set_error(pErrorValue, pstatus, error_value,
                       status != 0 ? status : ixaio::kStatusError);
      trace("ixa_read_header_history", history_key, 0);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    block->history_line_root.clear();
    ixaio::set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    trace("ixa_read_header_history", history_key, 0);
    return 0;
  }
  trace("ixa_read_header_history", history_key, 1);
  return 1;
}

int ixa_write_header_history(int stream, long DataNumber, int DataChain, const char* history_key,
                             int* pErrorValue, int* pstatus) {
  ixaio::set_error(pErrorValue, pstatus, RoutineSucceeded);
  const HBlock* block = search_history_block(history_key);
  if (block == nullptr) {
    ixaio::set_error(pErrorValue, pstatus, RoutineSucceeded, ixaio::kStatusError);
    trace("ixa_write_header_history", history_key, 0);
    return 0;
  }
  auto write = [&](const std::string& key, const std::string& text) {
    int error_value = RoutineSucceeded;
    int status = 0;
    const int done = ixa_write_header_line(stream, DataNumber, DataChain, key.c_str(), text.c_str(),
                                           &error_value, &status);
    if (done && status == 0) return true;
    ixaio::set_error(pErrorValue, pstatus, error_value, status != 0 ? status : ixaio::kStatusError);
    return false;
  };
  try {
    const std::optional<HSymb>& argv = block->history_argv_root;
    if (argv && !block->current_history_line_key.empty() && !argv->line.empty()) {
      // Optional words at the end of the command line are not recorded.
      const std::string shortened =
          argv->line.substr(0, std::min(argv->shortlen, argv->line.size()));
      if (!write(block->current_history_line_key, shortened)) {
        trace("ixa_write_header_history", history_key, 0);
        return 0;
      }
    }
    for (const HSymb& line : block->history_line_root) {
      if (!write(line.key, line.line)) {
        trace("ixa_write_header_history", history_key, 0);
        return 0;
      }
    }
  } catch (const std::bad_alloc&) {
    ixaio::set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    trace("ixa_write_header_history", history_key, 0);
    return 0;
  }
  trace("ixa_write_header_history", history_key, 1);
  return 1;
}
