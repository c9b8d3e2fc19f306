// libFuzzer entry point: the input is a BSL header file (title, subtitle, then indicator and
// file-name lines per memory) beside two binary files, "BIN.DAT" of 1 KB and an empty
// "EMPTY.DAT". It is opened by the BSL reader, its titles, memories and frames are listed and
// the frame description (BslDataSpec) of the first and last frames of every memory is read;
// the data-file library then opens the same file and reads its frames as blocks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bslio.h"
#include "fuzz_support.h"
#include "ixaio.h"

namespace {

void check_spec(const BslDataSpec* spec) {
  if (!spec) return;
  // A frame holds 4-byte floats of the dimensions its description names.
  if (spec->Dim[0] != 2 || spec->Dim[1] < 0 || spec->Dim[2] < 0) std::abort();
  if (spec->BinaryFileLen !=
      static_cast<std::uint64_t>(spec->Dim[1]) * static_cast<std::uint64_t>(spec->Dim[2]) * 4)
    std::abort();
}

void list_bsl(const char* name) {
  const int stream = open_bsl_file(name, "read");
  if (stream < 0) return;
  const char* title = nullptr;
  const char* subtitle = nullptr;
  if (read_bsl_file_headers(stream, &title, &subtitle) == 0 &&
      (std::strlen(title) >= BslBufferSize || std::strlen(subtitle) >= BslBufferSize))
    std::abort();
  long minmem = 0, maxmem = 0;
  if (bsl_memory_range(stream, &minmem, &maxmem) == 0) {
    for (long mem = minmem - 1; mem <= maxmem + 1 && mem <= minmem + 40; ++mem) {
      long minfra = 0, maxfra = 0;
      if (bsl_frame_range(stream, mem, &minfra, &maxfra) != 0) continue;
      check_spec(read_bsl_data_spec(stream, mem, minfra));
      check_spec(read_bsl_data_spec(stream, mem, maxfra));
      check_spec(read_bsl_data_spec(stream, mem, maxfra + 1));
    }
  }
  close_bsl_file(stream);
}

void read_as_data_file(const char* name) {
  int err = 0, status = 0;
  const int stream = ixa_open_data_file(name, "read", &err, &status);
  if (stream < 0) return;
  for (long memory = 1; memory <= 3; ++memory) {
    long first = 0, last = 0;
    if (!ixa_search_minmax_number(stream, memory, &first, &last, &err, &status)) continue;
    for (long frame : {first, last}) {
      long* dim = nullptr;
      void* data = nullptr;
      std::size_t size = 0;
      ixa_read_data(stream, frame, static_cast<int>(memory), &dim, &size, &data, MFloat, &err,
                    &status);
    }
  }
  ixa_close_data_file(stream, &err, &status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz_support::WorkDir& dir = fuzz_support::work_dir();
  static const bool binaries = [&dir] {
    const std::vector<unsigned char> bin(1024, 0x3f);
    return fuzz_support::write_file(dir.file("BIN.DAT"), bin.data(), bin.size()) &&
           fuzz_support::write_file(dir.file("EMPTY.DAT"), nullptr, 0);
  }();
  if (!binaries) std::abort();
  const std::string name = dir.file("H00.000");
  if (!fuzz_support::write_file(name, data, size)) return 0;
  list_bsl(name.c_str());
  read_as_data_file(name.c_str());
  unlink(name.c_str());
  return 0;
}
