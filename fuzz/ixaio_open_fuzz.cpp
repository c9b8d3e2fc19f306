// libFuzzer entry point: a file from another program or a broken disk is opened in "read"
// mode, scanned, and every block's header keys and data are read; then it is closed.
// The first input byte chooses how the rest reaches the library:
//   0  as an Ixa file "f.ixa" (a file that does not start with "{" is read as BSL header);
//   1  as the bytes of a compressed file "f.ixa.gz" (they are inflated before the scan);
//   2  deflated by the library into "f.ixa.gz", so that the scan sees the bytes again;
//   3  as the lines of a BSL header after a title and a subtitle, beside a binary file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bslio.h"
#include "cmpr.h"
#include "fuzz_support.h"
#include "ixaio.h"
#include "ixaio_internal.h"

namespace {

using fuzz_support::write_file;

struct BlockRef {
  int chain;
  long number;
};

// Every block of the open stream as (memory number, image number), the general block first.
std::vector<BlockRef> all_blocks(int stream) {
  std::vector<BlockRef> refs;
  ixaio::DFile* file = ixaio::file_of(stream);
  if (!file || !file->Used) return refs;
  for (const auto& chain : file->Chains) {
    int memory = 0;
    bool known = chain->ChainKey == ixaio::kGeneralChainKey;
    for (int m = -IxaMaxDataChains; !known && m <= IxaMaxDataChains; ++m) {
      std::string key;
      if (m != 0 && ixaio::find_chainkey(file, m, &key) && key == chain->ChainKey) {
        memory = m;
        known = true;
      }
    }
    if (!known) continue;
    for (const auto& block : chain->Blocks) {
      char* end = nullptr;
      const long number = std::strtol(block->BlockKey.c_str(), &end, 10);
      refs.push_back({memory, number});
      if (refs.size() >= 64) return refs;  // enough to reach every code path
    }
  }
  return refs;
}

void read_block(int stream, const BlockRef& ref) {
  int err = 0, status = 0;
  if (!ixa_read_header(stream, ref.number, ref.chain, "fuzz", &err, &status)) return;
  // The keys of the active block, copied before the readers change it.
  std::vector<std::string> keys;
  if (ixaio::DFile* file = ixaio::file_of(stream); file && file->ActiveBlock)
    for (const ixaio::SElement& e : file->ActiveBlock->Symbols.items) keys.push_back(e.Key);
  for (const std::string& key : keys) {
    char line[1024];
    const char* text = nullptr;
    float fvalue = 0;
    long lvalue = 0;
    ixa_read_header_line(stream, ref.number, ref.chain, key.c_str(), line, &err, &status);
    ixa_read_header_string(stream, ref.number, ref.chain, key.c_str(), &text, &err, &status);
    ixa_read_header_float(stream, ref.number, ref.chain, key.c_str(), &fvalue, &err, &status);
    ixa_read_header_long(stream, ref.number, ref.chain, key.c_str(), &lvalue, &err, &status);
  }
  ixa_read_header_history(stream, ref.number, ref.chain, "fuzz", &err, &status);

  long* dim = nullptr;
  size_t size = 0;
  ixa_read_data_dimension(stream, ref.number, ref.chain, &dim, &size, &err, &status);
  // Once into library memory as float, once into a small caller buffer as double.
  dim = nullptr;
  void* data = nullptr;
  size = 0;
  ixa_read_data(stream, ref.number, ref.chain, &dim, &size, &data, MFloat, &err, &status);
  long own_dim[3] = {2, 0, 0};
  long* pdim = own_dim;
  double small[16];
  data = small;
  size = sizeof small;
  ixa_read_data(stream, ref.number, ref.chain, &pdim, &size, &data, MDouble, &err, &status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int how = data[0] % 4;
  ++data;
  --size;
  const std::string& dir = fuzz_support::work_dir().path();
  std::string name = dir + "/f.ixa";
  switch (how) {
    case 0:
      if (!write_file(name, data, size)) return 0;
      break;
    case 1:
      name += ".gz";
      if (!write_file(name, data, size)) return 0;
      break;
    case 2: {
      name += ".gz";
      std::vector<unsigned char> packed(size + size / 2 + 64);
      size_t packed_len = 0;
      int errval = 0;
      if (cmpr_deflate(packed.data(), packed.size(), data, size, 2, &packed_len, &errval) != 0)
        return 0;
      if (!write_file(name, packed.data(), packed_len)) return 0;
      break;
    }
    default: {
      std::string text = "title\nsubtitle\n";
      text.append(reinterpret_cast<const char*>(data), size);
      if (!write_file(name, text.data(), text.size())) return 0;
      std::vector<unsigned char> binary(1024, 0x41);
      if (!write_file(dir + "/BIN.DAT", binary.data(), binary.size())) return 0;
      break;
    }
  }

  int err = 0, status = 0;
  const int stream = ixa_open_data_file(name.c_str(), "read", &err, &status);
  if (stream >= 0) {
    long minimum = 0, maximum = 0;
    ixa_search_minmax_number(stream, 1, &minimum, &maximum, &err, &status);
    ixa_search_minmax_number(stream, -1, &minimum, &maximum, &err, &status);
    for (const BlockRef& ref : all_blocks(stream)) read_block(stream, ref);
    ixa_close_data_file(stream, &err, &status);
  }
  ixa_free_header(nullptr);
  unlink(name.c_str());
  return 0;
}
