// libFuzzer entry point: the input is split into command-line words (at NUL bytes and
// newlines, so that words may hold blanks) and read as the program's command line; the
// option tables are released afterwards, as the program does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kivo_option.h"
#include "orbiscat_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CommandBlock cb;
  static ImageBlock ib[1];
  std::vector<std::string> words{"orbiscat"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0' || c == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.size() > 200) return 0;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int arg_no = 0;
  orbiscat_read_command_line(argv.data(), &arg_no, &cb, ib);
  FreeOptions(&cb);
  std::fflush(stdout);
  return 0;
}
