// libFuzzer entry point: an existing file, ours but damaged or someone else's, is opened for
// writing as the image loop opens an output ("any", "old" or "append"), given a key in its
// first block and a new image behind its last one, and closed; then it is opened for reading
// and its blocks are read. Only the public interface is used, so the target follows whatever
// checks the open and the writers make before they touch a file.
//
// The first input byte chooses:
//   bits 0-1  the mode: 0 and 3 "any", 1 "old", 2 "append";
//   bit 2     a compressed name "f.ixa.gz" instead of "f.ixa";
//   bit 3     the rest deflated by the library first (a well-formed .gz around any content);
//   bit 4     the new image's binary part gzip compressed;
//   bit 5     a general block in files the library creates.
// The rest is the file's content.
//
// With ORBIS_FUZZ_READBACK set (the corpus replay sets it), a new image that the library says it
// wrote, in a mode that scans the file ("any", "old"), must read back as written: otherwise the
// write was lost or corrupted silently, and the target aborts. Without it, the target looks for
// crashes, leaks and undefined behaviour only: writing into some damaged files still loses the
// new image (the inputs are kept apart until the write route checks such files first).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmpr.h"
#include "fuzz_support.h"
#include "ixaio.h"

namespace {

using fuzz_support::write_file;

constexpr long kDim[] = {2, 4, 3};
constexpr std::size_t kItems = 12;
constexpr long kMaxBlocksRead = 64;

struct Setup {
  const char* mode;
  bool compressed_name;
  bool deflate_content;
  bool gzip_part;
  bool general_block;
};

Setup setup_of(std::uint8_t b) {
  static const char* const kModes[] = {"any", "old", "append", "any"};
  return {kModes[b & 3], (b & 4) != 0, (b & 8) != 0, (b & 16) != 0, (b & 32) != 0};
}

// Writes the content, deflated first when asked; false when the file cannot be made.
bool make_file(const std::string& name, const Setup& s, const std::uint8_t* data, size_t size) {
  if (!s.deflate_content) return write_file(name, data, size);
  std::vector<unsigned char> packed(size + size / 100 + 1024);
  size_t packed_len = 0;
  int errval = 0;
  if (cmpr_deflate(packed.data(), packed.size(), data, size, 2, &packed_len, &errval) != 0)
    return false;
  return write_file(name, packed.data(), packed_len);
}

// The new image: its values depend on its number, so a block read in its place shows.
std::vector<float> image_of(long number) {
  std::vector<float> v(kItems);
  for (std::size_t i = 0; i < kItems; ++i)
    v[i] = static_cast<float>(number) + 0.25f * static_cast<float>(i);
  return v;
}

// Writes a key into the first image, if there is one, and a new image behind the last. True
// when the library reports the new image, numbered *number, written.
bool write_into(int stream, const Setup& s, long* number) {
  int err = 0, status = 0;
  long first = 0, last = 0;
  const bool has_images = ixa_search_minmax_number(stream, 1, &first, &last, &err, &status) == 1;
  if (has_images) ixa_write_header_line(stream, first, 1, "Title", "rewritten", &err, &status);
  if (has_images && (last < -1000000 || last > 1000000)) return false;
  *number = has_images ? last + 1 : 1;
  ixa_set_datacompression(s.gzip_part ? GzipCompression : UnCompressed);
  const std::vector<float> v = image_of(*number);
  const bool wrote =
      ixa_write_header_line(stream, *number, 1, "Title", "new", &err, &status) == 1 &&
      ixa_write_data(stream, *number, 1, kDim, v.data(), MFloat, &err, &status) == 1;
  ixa_set_datacompression(UnCompressed);
  return wrote;
}

// Reads image n of the file as floats: true when it holds `want`.
bool image_holds(int stream, long n, const std::vector<float>* want) {
  int err = 0, status = 0;
  long* dim = nullptr;
  std::size_t size = 0;
  void* data = nullptr;
  if (ixa_read_data(stream, n, 1, &dim, &size, &data, MFloat, &err, &status) != 1) return false;
  return want && dim && dim[0] == 2 && dim[1] == kDim[1] && dim[2] == kDim[2] &&
         std::memcmp(data, want->data(), kItems * sizeof(float)) == 0;
}

// Reads the images of the file; when `check` is set, the image written must be among them: as
// image `written`, or elsewhere when the file holds duplicated ids and its images are numbered
// by their position (a damaged file whose scan stopped early keeps the blocks behind the new
// one, with the ids they had).
void read_back(const std::string& name, bool check, long written) {
  int err = 0, status = 0;
  const int stream = ixa_open_data_file(name.c_str(), "read", &err, &status);
  if (stream < 0) {
    if (!check) return;
    std::fprintf(stderr, "ixaio_writeopen_fuzz: image %ld was written, the file cannot be read\n",
                 written);
    std::abort();
  }
  const std::vector<float> want = image_of(written);
  bool found = check && image_holds(stream, written, &want);
  long first = 0, last = 0;
  if (ixa_search_minmax_number(stream, 1, &first, &last, &err, &status) == 1) {
    for (long n = first, count = 0; n <= last && count < kMaxBlocksRead; ++n, ++count)
      found = image_holds(stream, n, check ? &want : nullptr) || found;
  }
  if (check && !found) {
    std::fprintf(stderr, "ixaio_writeopen_fuzz: image %ld was written but does not read back\n",
                 written);
    std::abort();
  }
  ixa_close_data_file(stream, &err, &status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Setup s = setup_of(data[0]);
  const std::string name = fuzz_support::work_dir().file(s.compressed_name ? "f.ixa.gz" : "f.ixa");
  if (!make_file(name, s, data + 1, size - 1)) return 0;

  ixa_general_block(s.general_block ? 1 : 0);
  int err = 0, status = 0;
  const int stream = ixa_open_data_file(name.c_str(), s.mode, &err, &status);
  long number = 0;
  bool written = false;
  if (stream >= 0) {
    written = write_into(stream, s, &number);
    ixa_close_data_file(stream, &err, &status);
    written = written && status == 0;
  }
  ixa_general_block(0);
  // Appending does not scan the file: the new image may share its number with an old one.
  static const bool check = std::getenv("ORBIS_FUZZ_READBACK") != nullptr;
  read_back(name, check && written && std::strcmp(s.mode, "append") != 0, number);
  unlink(name.c_str());
  return 0;
}
