// Listing every key of a block's header with its value, for the writers of other formats
// that carry a header over whole.
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ixaio.h"
#include "ixaio_internal.h"

using namespace ixaio;

int ixa_header_keys(int stream, long DataNumber, int DataChain, IxaKeyVisitor visit, void* user,
                    int* pErrorValue, int* pstatus) {
  try {
    DBlock* b = open_header_block_or_error(stream, DataNumber, DataChain, visit != nullptr,
                                           pErrorValue, pstatus);
    if (!b) return 0;
    // A block of a stream in memory is never laid out for a file: it is listed as writing
    // would lay it out, so that its keys are those of the same block in a file.
    struct Restore {
      DBlock* block = nullptr;
      SymbolList kept;
      Restore() = default;
      Restore(const Restore&) = delete;
      Restore& operator=(const Restore&) = delete;
      ~Restore() {
        if (block) block->Symbols = std::move(kept);
      }
    } restore;
    if (b->Chain->File->Flags.TemporaryFile) {
      SymbolList laid;
      if (laid_out_symbols(b, &laid)) {
        restore.kept = std::move(b->Symbols);
        restore.block = b;
        b->Symbols = std::move(laid);
      }
    }
    // The symbols are copied first: a visitor may call into the library.
    const auto keys_of = [](DBlock* block) {
      std::vector<std::string> keys;
      for (const SElement& e : block->Symbols.items) {
        if (is_format_key(e.Key.c_str(), false) || continuation_depth(e.Key.c_str()) > 0) continue;
        keys.push_back(e.Key);
      }
      return keys;
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& k : keys_of(b))
      if (const std::string* v = search_string(b, k.c_str())) pairs.emplace_back(k, *v);
    if (DBlock* general = general_block_beside(b)) {
      for (const std::string& k : keys_of(general)) {
        if (search_string(b, k.c_str())) continue;  // the block's own value wins
        if (const std::string* v = search_string(general, k.c_str())) pairs.emplace_back(k, *v);
      }
    }
    for (const auto& [key, value] : pairs) visit(key.c_str(), value.c_str(), user);
    set_error(pErrorValue, pstatus, RoutineSucceeded);
    return 1;
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotReadHeader);
    return 0;
  }
}
