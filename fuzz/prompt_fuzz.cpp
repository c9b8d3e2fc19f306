// libFuzzer entry point: prompt answers. The input is split into lines; the first setting
// byte says how many leading lines are positional arguments (bits 0-1) and whether "-p"
// forces the prompts (bit 2); the remaining bytes, line ends included, are the answer stream
// read in place of the terminal. A program with a text, a float-expression, an integer and a
// flag parameter takes its parameters, then the prompt readers read the rest of the stream
// directly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kivo_option.h"
#include "kivo_prompt.h"

namespace {

// The answers as a stream that ends after them, as a piped standard input does.
std::FILE* answer_stream(const uint8_t* data, size_t size) {
  std::FILE* f = std::tmpfile();
  if (!f) std::abort();
  if ((size > 0 && std::fwrite(data, 1, size, f) != size) || std::fseek(f, 0, SEEK_SET) != 0)
    std::abort();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int nargs = data[0] & 3;
  const bool force_prompt = (data[0] & 4) != 0;
  ++data;
  --size;

  std::vector<std::string> words{"/usr/bin/prog"};
  if (force_prompt) words.push_back("-p");
  size_t pos = 0;
  for (int i = 0; i < nargs && pos < size; ++i) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + pos, '\n', size - pos));
    const size_t len = end ? static_cast<size_t>(end - (data + pos)) : size - pos;
    words.emplace_back(reinterpret_cast<const char*>(data + pos), len);
    pos += len + (end ? 1 : 0);
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  static CommandBlock cb;
  static ImageBlock ib[1];
  InitOptions("<title> <distance> <count> <flag>", "prog V1", nullptr, 1, &cb, ib, 1);
  int arg_no = 0;
  int status = 0;
  ReadOptions(argv.data(), &arg_no, &cb, ib, &status);
  std::FILE* in = answer_stream(data + pos, size - pos);
  if (status == Success) {
    cb.infile = in;
    IO_line title{"", 0};
    IO_flexp distance{"0.2", 0};
    IO_long count{0, 0};
    IO_long flag{0, 0};
    argv_start(&cb, 1);
    argv_line(&cb, "Title", &title, "none", &status);
    if (status == Success) argv_flexp(&cb, "Distance", &distance, "0.1", &status);
    if (status == Success) argv_long(&cb, "Count", &count, 3, &status);
    if (status == Success) argv_flag(&cb, "Norm", &flag, 1, &status);
    if (status == Success) argv_end(&cb);
    if (std::memchr(title.V, '\0', sizeof title.V) == nullptr ||
        std::memchr(distance.V, '\0', sizeof distance.V) == nullptr)
      std::abort();
  }
  // The readers on what is left of the stream, until it ends.
  for (int i = 0; i < 8; ++i) {
    char value[BufLen];
    long number = 0;
    const int line_status = GetLine(in, value, i & 1, "Text", "default");
    if (line_status == Success && std::memchr(value, '\0', sizeof value) == nullptr) std::abort();
    GetLong(in, &number, i & 1, "Number", 7);
    if (std::feof(in)) break;
  }
  std::fclose(in);
  FreeOptions(&cb);
  std::fflush(stdout);
  return 0;
}
