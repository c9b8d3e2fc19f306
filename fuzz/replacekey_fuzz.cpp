// libFuzzer entry point: the input after one setting byte is an option value with header-key
// references, replaced against two open data files (the output block 0 and the input block
// 1, as the image loop holds them) into buffers of several sizes, and evaluated as a float
// and as an integer expression. The setting byte chooses npar (-1..6, bits 0-2), the
// caller's block (-1..2, bits 3-4) and the current image numbers (bits 5-6).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ixaio.h"
#include "kivo_option.h"
#include "kivo_replacekey.h"

namespace {

struct Entry {
  long image;
  const char* key;
  const char* value;
};

void write_data_file(const std::string& name, const std::vector<Entry>& entries) {
  int errval = 0, status = 0;
  const int stream = ixa_open_data_file(name.c_str(), "new", &errval, &status);
  if (stream < 0) std::abort();
  for (const Entry& e : entries)
    ixa_write_header_line(stream, e.image, 1, e.key, e.value, &errval, &status);
  ixa_close_data_file(stream, &errval, &status);
  if (status != 0) std::abort();
}

int open_for_reading(const std::string& name) {
  int errval = 0, status = 0;
  const int stream = ixa_open_data_file(name.c_str(), "read", &errval, &status);
  if (stream < 0) std::abort();
  return stream;
}

// The blocks of a run with one input file, made once per process.
struct Run {
  CommandBlock cb;
  ImageBlock ib[2];
  Run() {
    const fuzz_support::WorkDir& dir = fuzz_support::work_dir();
    const std::string input = dir.file("in_003.ixa");
    write_data_file(input, {{1, "Title", "Sample A"},
                            {1, "SampleDistance", "0.1_m"},
                            {1, "Words", "a b  c"},
                            {1, "KeyName", "Title"},
                            {1, "Nested", "[Nested]"},
                            {1, "Dim_3", "1"},
                            {2, "Title", "Second image"}});
    write_data_file(dir.file("out.ixa"), {{1, "Title", "Output"}});
    InitOptions("", "", nullptr, 1, &cb, ib, 2);
    cb.Cycles = 5;
    ib[0].Stream = open_for_reading(dir.file("out.ixa"));
    ib[1].Stream = open_for_reading(input);
    ib[1].FileNumber = 3;
    ib[1].LoopNumber = 2;
    std::snprintf(ib[1].FileName, IO_len, "%s", input.c_str());
  }
  ~Run() {
    for (ImageBlock& b : ib) {
      int errval = 0, status = 0;
      if (b.Stream >= 0) ixa_close_data_file(b.Stream, &errval, &status);
    }
    FreeOptions(&cb);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Run run;
  const long npar = (data[0] & 7) - 1;
  const int blkno = ((data[0] >> 3) & 3) - 1;
  long num[2] = {1 + ((data[0] >> 5) & 1), 1 + ((data[0] >> 6) & 1)};
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  for (std::size_t len : {std::size_t{1}, std::size_t{9}, std::size_t{KIVORPK_BUFLEN}}) {
    std::vector<char> buffer(len, 'x');
    int status = 0;
    const char* out =
        replacekey(buffer.data(), len, text.c_str(), npar, &run.cb, run.ib, num, blkno, &status);
    // The result is always terminated inside the buffer.
    if (!out || std::memchr(buffer.data(), '\0', len) == nullptr) std::abort();
    linekeyvalue(buffer.data(), len, text.c_str(), npar, &run.cb, run.ib, nullptr, blkno, &status);
    if (std::memchr(buffer.data(), '\0', len) == nullptr) std::abort();
  }
  int status = 0;
  floatkeyvalue(text.c_str(), &run.cb, run.ib, num, blkno, &status);
  longkeyvalue(text.c_str(), &run.cb, run.ib, num, blkno, &status);
  hasreplacekey(text.c_str());
  return 0;
}
