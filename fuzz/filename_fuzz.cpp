// libFuzzer entry point: every routine of the file-name module on the input text, with
// buffers of 1, 7 and FILENAME_BUFLEN bytes. The text is cut at its first NUL byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filename.h"

namespace {

// A produced text must be terminated inside its buffer.
void check(const char* result, const std::vector<char>& buffer) {
  if (result && std::memchr(buffer.data(), '\0', buffer.size()) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the number and the field of the patterns.
  const long number = static_cast<long>(data[0]) * 1234567L - 100000000L;
  const int parno = data[0] % 6 - 2;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // The text also repeated beyond FILENAME_BUFLEN, where the routines cut it.
  std::string long_text;
  while (!text.empty() && long_text.size() <= FILENAME_BUFLEN + 8) long_text += text;
  for (size_t len : {size_t{1}, size_t{7}, FILENAME_BUFLEN, 2 * FILENAME_BUFLEN}) {
    const char* s = len > FILENAME_BUFLEN ? long_text.c_str() : text.c_str();
    std::vector<char> buffer(len, 'x');
    check(filename_parameter(buffer.data(), len, s, parno), buffer);
    check(filename_pattern(buffer.data(), len, s, number), buffer);
    check(env_subst(buffer.data(), len, s), buffer);
    check(filename_unix(buffer.data(), len, s), buffer);
    check(filename_full(buffer.data(), len, s), buffer);
    check(filename_path(buffer.data(), len, s), buffer);
    check(filename_name(buffer.data(), len, s), buffer);
    check(filename_body(buffer.data(), len, s), buffer);
    check(filename_extension(buffer.data(), len, s), buffer);
    check(filename_base(buffer.data(), len, s), buffer);
  }
  const char* s = text.c_str();
  filename_has_pattern(s);
  filename_exists(s);
  filename_compare(s, "/tmp/x");
  filename_compare(s, long_text.c_str());
  return 0;
}
