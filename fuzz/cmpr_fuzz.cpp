// libFuzzer entry point: the bytes are inflated as gzip and as a zlib stream into a bounded
// buffer, from memory and from a file, and inflated as whole files into /dev/null; then they
// are compressed by both methods and must inflate back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmpr.h"

namespace {

// The bytes as an open file positioned at its start, or null.
std::FILE* as_file(const uint8_t* data, size_t size) {
  std::FILE* f = std::tmpfile();
  if (!f) return nullptr;
  if (std::fwrite(data, 1, size, f) != size || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "wb");
  if (!sink) std::abort();
  // A small buffer that fills up, and one that holds a few chunks.
  std::vector<unsigned char> small(17), large(1 << 16);
  for (int method : {2, 3}) {
    size_t converted = 0;
    int errval = 0;
    cmpr_inflate(small.data(), small.size(), data, size, method, &converted, &errval);
    if (converted > small.size()) std::abort();
    cmpr_inflate(large.data(), large.size(), data, size, method, &converted, &errval);
    if (converted > large.size()) std::abort();
    if (std::FILE* f = as_file(data, size)) {
      // An input allowance shorter than the file, then the whole file.
      cmpr_frinflate(large.data(), large.size(), f, size / 2, method, &converted, &errval);
      if (converted > large.size()) std::abort();
      std::fseek(f, 0, SEEK_SET);
      cmpr_frinflate(small.data(), small.size(), f, size, method, &converted, &errval);
      if (converted > small.size()) std::abort();
      std::fseek(f, 0, SEEK_SET);
      cmpr_inflatefile(sink, f, method, &converted, &errval);
      std::fclose(f);
    }
    // The round trip: any bytes, packed and unpacked, are the same bytes.
    std::vector<unsigned char> packed(size + size / 100 + 1024), back(size + 1);
    size_t packed_len = 0;
    if (cmpr_deflate(packed.data(), packed.size(), data, size, method, &packed_len, &errval) != 0)
      std::abort();
    if (cmpr_inflate(back.data(), back.size(), packed.data(), packed_len, method, &converted,
                     &errval) != 0 ||
        converted != size || (size != 0 && std::memcmp(back.data(), data, size) != 0))
      std::abort();
  }
  return 0;
}
