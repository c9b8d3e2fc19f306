// ixaio damaged files: a file whose last block was cut short (a run stopped while writing
// it, a full disk) must not take new blocks behind the cut, where the gap would be read back
// as the missing data of a "valid" block. Writers refuse such a file;
// ixa_cut_to_complete_blocks cuts it back to its complete blocks (dropping a damaged tail too).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ixaio_internal.h"

namespace ixaio {

namespace {

std::uint64_t block_end(const DBlock* b) {
  return static_cast<std::uint64_t>(b->TextPos) + b->TextLen + b->BinaryLen;
}

// The blocks on disk in file order.
std::vector<const DBlock*> blocks_in_file(const DFile* f) {
  std::vector<const DBlock*> blocks;
  for (const auto& chain : f->Chains)
    for (const auto& b : chain->Blocks)
      if (b->Flags.DiskBlockUsed) blocks.push_back(b.get());
  std::sort(blocks.begin(), blocks.end(),
            [](const DBlock* a, const DBlock* b) { return a->TextPos < b->TextPos; });
  return blocks;
}

std::string image_name(const DBlock* b) {
  if (is_general_block(b)) return "the general block";
  std::string name = "image " + b->BlockKey;
  if (b->Chain && b->Chain->ChainKey != kImageChainKey) name += " of " + b->Chain->ChainKey;
  return name;
}

}  // namespace

bool find_damage(const DFile* f, Damage* d, bool damaged_tail) {
  *d = Damage{};
  std::FILE* ch = f->Channel.get();
  if (!ch) return false;
  struct stat st {};
  if (fstat(fileno(ch), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  d->size = size;
  for (const DBlock* b : blocks_in_file(f)) {
    if (block_end(b) > size) {
      d->cut = image_name(b);
      d->declared = block_end(b);
      break;
    }
    d->keep = block_end(b);
    if (!is_general_block(b)) d->last_complete = image_name(b);
  }
  if (!d->cut.empty()) return true;
  if (!damaged_tail || d->keep >= size) return false;
  // Bytes behind the last block: line ends are harmless, anything else is a damaged block
  // that the scan could not take.
  if (size - d->keep <= 2) {
    char tail[2] = {};
    const long n = static_cast<long>(size - d->keep);
    if (std::fseek(ch, static_cast<long>(d->keep), SEEK_SET) == 0 &&
        std::fread(tail, 1, static_cast<std::size_t>(n), ch) == static_cast<std::size_t>(n)) {
      bool line_ends = true;
      for (long i = 0; i < n; ++i) line_ends = line_ends && (tail[i] == '\r' || tail[i] == '\n');
      if (line_ends) return false;
    }
  }
  d->cut = "a damaged block";
  d->declared = size;
  return true;
}

void report_damage(const DFile* f, const Damage& d) {
  std::fprintf(stderr,
               "ERROR: %s ends inside %s (%llu bytes declared, %llu in the file): a run stopped "
               "while writing it. New images behind it would make it read as complete, so the "
               "file is not written. Its last complete image is %s. Cut it back to its complete "
               "images (%llu bytes, kept byte for byte) with: orbiscat --repair %s\n",
               f->Name.c_str(), d.cut.c_str(), static_cast<unsigned long long>(d.declared),
               static_cast<unsigned long long>(d.size),
               d.last_complete.empty() ? "none" : d.last_complete.c_str(),
               static_cast<unsigned long long>(d.keep), f->Name.c_str());
}

}  // namespace ixaio

using namespace ixaio;

int ixa_cut_to_complete_blocks(const char* fname, long* pKept, int* pErrorValue, int* pstatus) {
  if (pKept) *pKept = -1;
  if (!fname) {
    set_error(pErrorValue, pstatus, CouldNotOpenFile);
    return 0;
  }
  try {
    // The cut waits for a run that writes the file, as every writer does.
    DFile guard;
    guard.Name = fname;
    int err = RoutineSucceeded;
    if (!take_guard(&guard, fname, false, &err) || !guard.Guard.lock) {
      set_error(pErrorValue, pstatus, err ? err : CouldNotOpenFile);
      return 0;
    }
    const int stream = ixa_open_data_file(fname, "read", &err, nullptr);
    if (stream < 0) {
      release_guard(&guard);
      set_error(pErrorValue, pstatus, err);
      return 0;
    }
    Damage d;
    const bool damaged =
        find_damage(file_of(stream), &d, true) && !file_of(stream)->Flags.TemporaryFile;
    ixa_close_data_file(stream, nullptr, nullptr);
    int result = 0;
    if (damaged) {
      if (ftruncate(guard.Guard.lock.get(), static_cast<off_t>(d.keep)) != 0) {
        release_guard(&guard);
        set_error(pErrorValue, pstatus, WriteDataError);
        return 0;
      }
      result = 1;
    }
    if (pKept) *pKept = static_cast<long>(damaged ? d.keep : d.size);
    release_guard(&guard);
    set_error(pErrorValue, pstatus, RoutineSucceeded);
    return result;
  } catch (const std::bad_alloc&) {
    set_error(pErrorValue, pstatus, CouldNotMallocMemory);
    return 0;
  }
}
